#include "text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime.h"

namespace {

// The temporary file of the file being written, removed by every way out
// that does not reach file_close. Kept in static storage for the signal path.
char unfinished_temp_name[TextFile::name_capacity] = {};

[[noreturn]] void fail(ErrorSite site, int os_error) { error_stop(dos_error_number(os_error), site, os_error); }

bool is_plain_name(const char* name) {
    if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return std::strchr(name, '/') == nullptr;
}

// Whether an existing file may be replaced: only a regular file that is not
// read-only. A symbolic link is not followed, and counts as not replaceable.
int replaceable(const struct stat& existing) {
    if (!S_ISREG(existing.st_mode)) return S_ISDIR(existing.st_mode) ? EISDIR : EACCES;
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return EACCES;
    return 0;
}

void write_block(TextFile& file, const unsigned char* bytes, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(file.fd, bytes + done, static_cast<std::size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(site_file_write, errno);
        }
        if (n == 0) error_stop(error_disk_full, site_file_write, 0);
        done += static_cast<int>(n);
        // A short write is what a full disk looks like.
        if (done < count) error_stop(error_disk_full, site_file_write, ENOSPC);
    }
}

}  // namespace

void file_create(TextFile& file, const char* name) {
    file = TextFile{};
    if (!is_plain_name(name) || std::strlen(name) + 16 > sizeof file.name) fail(site_file_create, EINVAL);
    std::snprintf(file.name, sizeof file.name, "%s", name);

    mode_t mode;
    struct stat existing;
    if (::lstat(name, &existing) == 0) {
        if (const int refused = replaceable(existing)) fail(site_file_create, refused);
        mode = existing.st_mode & 07777;  // the new file keeps the old one's permissions
    } else if (errno == ENOENT) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        fail(site_file_create, errno);
    }

    std::snprintf(file.temp_name, sizeof file.temp_name, ".%s.XXXXXX", name);
    file.fd = ::mkstemp(file.temp_name);
    if (file.fd < 0) fail(site_file_create, errno);
    std::memcpy(unfinished_temp_name, file.temp_name, sizeof unfinished_temp_name);
    if (::fchmod(file.fd, mode) != 0) fail(site_file_create, errno);
}

void file_write_char(TextFile& file, unsigned char byte) {
    file.buffer[file.count++] = byte;
    if (file.count == TextFile::buffer_size) {
        write_block(file, file.buffer, file.count);
        file.count = 0;
    }
}

void file_write_text(TextFile& file, std::string_view text) {
    for (char c : text) file_write_char(file, static_cast<unsigned char>(c));
}

void file_write_text(TextFile& file, const ByteString& text) { file_write_text(file, text.view()); }

void file_end_line(TextFile& file) {
    file_write_char(file, 13);
    file_write_char(file, 10);
}

void file_close(TextFile& file) {
    if (file.count > 0) write_block(file, file.buffer, file.count);
    file.count = 0;
    if (::fsync(file.fd) != 0) fail(site_file_close, errno);
    if (::close(file.fd) != 0) {
        file.fd = -1;
        fail(site_file_close, errno);
    }
    file.fd = -1;
    // Only now does the real name change: from the old file to the whole new one.
    struct stat existing;
    if (::lstat(file.name, &existing) == 0) {
        if (const int refused = replaceable(existing)) fail(site_file_close, refused);
    }
    if (::rename(file.temp_name, file.name) != 0) fail(site_file_close, errno);
    unfinished_temp_name[0] = '\0';
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        ::fsync(directory);  // best effort: the rename itself has happened
        ::close(directory);
    }
}

void discard_unfinished_file() {
    if (unfinished_temp_name[0] != '\0') {
        ::unlink(unfinished_temp_name);
        unfinished_temp_name[0] = '\0';
    }
}
