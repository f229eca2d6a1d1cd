// kyxapp-shell: the login shell of the applicants' account. Whatever it is
// asked to run (-c and a command from sshd, a login shell's own arguments),
// it runs nothing but the session launcher beside it, with the inbox and the
// limits of the host's own configuration file, a root-owned file, never
// anything from the client. The client's KYXAPP is dropped: the launcher
// starts the kyxapp installed beside it.
//
// The configuration, one setting a line, # for comments:
//     inbox /srv/kyx/inbox
//     max-sessions 1000      (each of these optional)
//     min-free 1G
//     idle-limit 10m
//     session-limit 60m
//     max-per-source 3
//
// A fault in the configuration (or a configuration that is missing or
// unsafe) is the administrator's: what and where (the file and its line) go
// to the system log, and to standard error when the administrator runs the
// shell to try the configuration; the applicant, whose terminal standard
// error is otherwise, reads only that the service is not available.
//
// Exit status: the launcher's, or 1 when the configuration is missing,
// unsafe or faulty, or the launcher cannot run.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "session_launch.h"

namespace {

// A configuration is a few lines; a file larger than this is no configuration.
constexpr std::size_t largest_configuration = 64 * 1024;

// Whoever runs the shell is the administrator, not an applicant: root, or
// a run with neither a terminal nor an SSH connection (a script, a check
// with standard input from /dev/null). Every way an applicant comes in
// gives one or the other.
bool run_by_administrator() {
    return ::getuid() == 0 || (!::isatty(STDIN_FILENO) && std::getenv("SSH_CONNECTION") == nullptr &&
                               std::getenv("SSH_CLIENT") == nullptr);
}

[[noreturn]] void fail(const std::string& message) {
    ::openlog("kyxapp-shell", LOG_PID, LOG_DAEMON);
    ::syslog(LOG_ERR, "%s", message.c_str());
    ::closelog();
    if (run_by_administrator()) hosting::tell("kyxapp-shell", message);
    hosting::tell("kyxapp-shell", "the service is not available at the moment, please try again later.");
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

// The whole file. It is opened without blocking (a FIFO or a device in its
// place would otherwise hold the login for ever) and read only when it is
// a regular file, root's alone, of at most largest_configuration bytes.
std::string read_configuration(const std::string& path) {
    const std::string directory = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
    struct stat directory_status = {};
    if (::stat(directory.c_str(), &directory_status) != 0) fail("cannot read " + path + ": " + std::strerror(errno));
    if (!safe(directory_status)) fail("the directory of " + path + " is not root's alone");
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("cannot read " + path + ": " + std::strerror(errno));
    struct stat file_status = {};
    if (::fstat(fd, &file_status) != 0 || !S_ISREG(file_status.st_mode) || !safe(file_status)) {
        ::close(fd);
        fail(path + " is not a regular file written by root alone");
    }
    if (static_cast<unsigned long long>(file_status.st_size) > largest_configuration) {
        ::close(fd);
        fail(path + " is larger than 64 KiB, more than any configuration needs");
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= largest_configuration)
        text.append(buffer, static_cast<std::size_t>(n));
    const int error = errno;
    ::close(fd);
    if (n < 0) fail("cannot read " + path + ": " + std::strerror(error));
    if (text.size() > largest_configuration) fail(path + " is larger than 64 KiB, more than any configuration needs");
    return text;
}

// The configuration into the launcher's arguments: its options, then the inbox.
std::vector<std::string> launcher_arguments(const std::string& path, const std::string& text) {
    std::string inbox;
    std::vector<std::string> options;
    std::size_t line_start = 0;
    for (int line_number = 1; line_start < text.size(); ++line_number) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        const std::string where = path + ", line " + std::to_string(line_number);
        if (line_number == 1 && line.starts_with("\xEF\xBB\xBF"))
            fail(where + ": a byte-order mark starts the file; save it as plain text without one");
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r')
                fail(where + ": a control character (byte " + std::to_string(static_cast<unsigned char>(c)) +
                     ") in the line");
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
        if (value.empty()) fail(where + ": " + hosting::printable(key) + " without a value");
        if (key == "inbox") {
            if (value[0] != '/') fail(where + ": the inbox must be an absolute path");
            inbox = value;
        } else if (const hosting::LimitSetting* setting = hosting::find_limit(key)) {
            unsigned long long number = 0;
            const std::string fault = hosting::parse_limit(*setting, value, number);
            if (!fault.empty()) fail(where + ": " + key + " " + hosting::printable(value) + " " + fault);
            options.push_back("--" + key + "=" + value);
        } else {
            fail(where + ": unknown setting " + hosting::printable(key));
        }
    }
    if (inbox.empty()) fail(path + " names no inbox");
    options.push_back("--");
    options.push_back(inbox);
    return options;
}

}  // namespace

int main() {
    const std::string path = configuration_path();
    std::vector<std::string> arguments = launcher_arguments(path, read_configuration(path));

    ::unsetenv("KYXAPP");
    const std::string launcher = hosting::own_directory() + "/kyxapp-session";
    std::vector<char*> argv{const_cast<char*>(launcher.c_str())};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(launcher.c_str(), argv.data());
    fail("cannot run " + launcher + ": " + std::strerror(errno));
}
