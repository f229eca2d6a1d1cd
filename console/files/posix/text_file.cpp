// The file layer on Unix: the file written under a temporary name from
// mkstemp beside its real name, flushed to disk and renamed over it only
// when complete, with an earlier file replaced only when it is a regular,
// writable one. Its own room beside the Windows one, as everything here
// is a POSIX call.
#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime.h"
#include "unfinished_file.h"

namespace {

int descriptor(const TextFile& file) { return static_cast<int>(file.os_file); }

[[noreturn]] void fail(ErrorSite site, int os_error) { error_stop(dos_error_number(os_error), site, os_error); }

bool is_plain_name(const char* name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr;
}

// Whether an existing file may be replaced: 0, or the system error that
// refuses it. Only a regular file that is not read-only may go: read-only by
// its mode (which stops root too), or for this user. A symbolic link is not
// followed, and counts as not replaceable.
int replaceable(const char* name, const struct stat& existing) {
    if (!S_ISREG(existing.st_mode)) return S_ISDIR(existing.st_mode) ? EISDIR : EACCES;
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    if (::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

}  // namespace

// Writes all of the bytes. A write that stores only some of them is tried
// again with the rest, so that a full disk or a size limit reports its own
// error code; a write that stores nothing at all is a full disk.
void file_write_block(TextFile& file, const unsigned char* bytes, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(descriptor(file), bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(site_file_write, errno);
        }
        if (n == 0) error_stop(error_disk_full, site_file_write, 0);
        done += static_cast<int>(n);
    }
}

void file_create(TextFile& file, const char* name) {
    file = TextFile{};
    if (!is_plain_name(name) || std::strlen(name) + TextFile::temp_name_extra > sizeof file.name)
        fail(site_file_create, EINVAL);
    std::snprintf(file.name, sizeof file.name, "%s", name);

    mode_t mode;
    struct stat existing;
    if (::lstat(name, &existing) == 0) {
        if (const int refused = replaceable(name, existing)) fail(site_file_create, refused);
        // The new file keeps the old one's permissions, as a file cut to
        // length 0 would; set-id bits are not carried over.
        mode = existing.st_mode & 0777;
    } else if (errno == ENOENT) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        fail(site_file_create, errno);
    }

    // mkstemp writes the name straight into the unfinished file's name, so
    // there is no moment in which the file exists and every way out does not
    // know to remove it.
    std::snprintf(unfinished_file_name, sizeof unfinished_file_name, ".%s.XXXXXX", name);
    const int fd = ::mkstemp(unfinished_file_name);
    if (fd < 0) {
        const int error = errno;
        unfinished_file_name[0] = '\0';
        fail(site_file_create, error);
    }
    file.os_file = fd;
    std::memcpy(file.temp_name, unfinished_file_name, sizeof file.temp_name);
    if (::fchmod(fd, mode) != 0) fail(site_file_create, errno);
}

void file_close(TextFile& file) {
    if (file.count > 0) file_write_block(file, file.buffer, file.count);
    file.count = 0;
    if (::fsync(descriptor(file)) != 0) fail(site_file_close, errno);
    const int closed = ::close(descriptor(file));
    file.os_file = -1;
    if (closed != 0) fail(site_file_close, errno);
    // Whatever took the real name since file_create is checked again: the
    // rename would replace a read-only file or a symbolic link just the same.
    struct stat existing;
    if (::lstat(file.name, &existing) == 0) {
        if (const int refused = replaceable(file.name, existing)) fail(site_file_close, refused);
    }
    // A break that came while the file was written (flushing it to disk may
    // take long) ends the run before the file is in place: no file, as at
    // any other moment of the run.
    take_break_or_end_request();
    // Only now does the real name change: from the old file to the whole new one.
    if (::rename(file.temp_name, file.name) != 0) fail(site_file_close, errno);
    unfinished_file_name[0] = '\0';
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);  // best effort: the rename itself has happened
        ::close(directory);
    }
}
