// Preloaded into Wine by a Wine test: every write to a temporary application
// file (a name beginning with "." and holding ".app.") takes
// KYX_SLOW_WRITE_MS longer, so that the test can close the window while the
// program writes. The wait is an interruptible sleep: Wine's signals (a
// thread that Windows would start in the process meanwhile) get through.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool is_temporary_application_file(int fd) {
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    return name[0] == '.' && std::strstr(name, ".app.") != nullptr;
}

void pause_ms(long ms) {
    timespec left = {ms / 1000, (ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

using WriteCall = ssize_t (*)(int, const void*, std::size_t);

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, std::size_t count) {
    static const WriteCall real_write = reinterpret_cast<WriteCall>(::dlsym(RTLD_NEXT, "write"));
    const char* ms = std::getenv("KYX_SLOW_WRITE_MS");
    if (ms != nullptr && is_temporary_application_file(fd)) {
        const int saved_errno = errno;
        pause_ms(std::atol(ms));
        errno = saved_errno;
    }
    return real_write(fd, bytes, count);
}
