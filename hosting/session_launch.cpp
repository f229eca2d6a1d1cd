// What the session launcher and the applicants' login shell share: the
// directory of the installed programs and the one-line failure message.
// Apart from both, so that each of them stays one job.
#include "session_launch.h"

#include <unistd.h>

#include <climits>

namespace hosting {

std::string own_directory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash == 0 ? 1 : slash);
}

void tell(const char* name, const std::string& message) {
    const std::string line = std::string(name) + ": " + message + "\r\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

}  // namespace hosting
