// kyxapp-shell: the login shell of the applicants' account. Whatever it is
// asked to run (-c and a command from sshd, a login shell's own arguments),
// it runs nothing but the session launcher beside it, with the inbox and the
// limits of the host's own configuration file, a root-owned file, never
// anything from the client. The client's KYXAPP is dropped: the launcher
// starts the kyxapp installed beside it.
//
// The configuration, one setting a line, # for comments:
//     inbox /srv/kyx/inbox
//     max-sessions 1000      (optional)
//     min-free 1G            (optional)
//
// Exit status: the launcher's, or 1 when the configuration is missing or
// unsafe, or the launcher cannot run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "session_launch.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    hosting::tell("kyxapp-shell", message);
    std::exit(1);
}

std::string configuration_path() {
#ifdef KYX_HOSTING_CONFIG_BESIDE_PROGRAM
    // The hosting tests' own build: its configuration lies beside it.
    return hosting::own_directory() + "/hosting.conf";
#else
    return KYX_HOSTING_CONFIG;
#endif
}

// Only root may have written the file or the directory that holds it.
bool safe(const struct stat& status) { return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

std::string read_configuration(const std::string& path) {
    const std::string directory = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
    struct stat directory_status = {};
    if (::stat(directory.c_str(), &directory_status) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
    if (!safe(directory_status)) fail("the directory of " + path + " is not root's alone");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail("cannot read " + path + ": " + std::strerror(errno));
    struct stat file_status = {};
    if (::fstat(fd, &file_status) != 0 || !S_ISREG(file_status.st_mode) || !safe(file_status)) {
        ::close(fd);
        fail(path + " is not a file written by root alone");
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

}  // namespace

int main() {
    const std::string path = configuration_path();
    const std::string text = read_configuration(path);
    std::string inbox;
    std::vector<std::string> options;
    std::size_t line_start = 0;
    for (int line_number = 1; line_start < text.size(); ++line_number) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::size_t key_start = line.find_first_not_of(" \t\r");
        if (key_start == std::string::npos) continue;
        const std::size_t key_end = line.find_first_of(" \t", key_start);
        const std::string key = line.substr(key_start, key_end - key_start);
        const std::size_t value_start =
            key_end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", key_end);
        const std::size_t value_end = line.find_last_not_of(" \t\r");
        const std::string value =
            value_start == std::string::npos ? "" : line.substr(value_start, value_end + 1 - value_start);
        const std::string where = path + ", line " + std::to_string(line_number);
        if (value.empty()) fail(where + ": " + key + " without a value");
        if (key == "inbox") {
            if (value[0] != '/') fail(where + ": the inbox must be an absolute path");
            inbox = value;
        } else if (key == "max-sessions" || key == "min-free") {
            options.push_back("--" + key + "=" + value);
        } else {
            fail(where + ": unknown setting " + key);
        }
    }
    if (inbox.empty()) fail(path + " names no inbox");

    ::unsetenv("KYXAPP");
    const std::string launcher = hosting::own_directory() + "/kyxapp-session";
    std::vector<char*> argv{const_cast<char*>(launcher.c_str())};
    for (std::string& option : options) argv.push_back(option.data());
    argv.push_back(const_cast<char*>("--"));
    argv.push_back(inbox.data());
    argv.push_back(nullptr);
    ::execv(launcher.c_str(), argv.data());
    fail("cannot run " + launcher + ": " + std::strerror(errno));
}
