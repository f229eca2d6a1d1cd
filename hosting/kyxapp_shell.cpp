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
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "session_launch.h"

namespace {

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

// The configuration into the launcher's arguments: its options, then the inbox.
std::vector<std::string> launcher_arguments(const std::string& path) {
    hosting::HostingConfiguration configuration;
    if (const std::string fault = hosting::read_hosting_configuration(path, configuration); !fault.empty()) fail(fault);
    std::vector<std::string> options;
    for (const auto& [setting, value] : configuration.limits)
        options.push_back(std::string("--") + setting->name + "=" + value);
    options.push_back("--");
    options.push_back(configuration.inbox);
    return options;
}

}  // namespace

int main() {
    const std::string path = hosting::configuration_path();
    std::vector<std::string> arguments = launcher_arguments(path);

    ::unsetenv("KYXAPP");
    const std::string launcher = hosting::own_directory() + "/kyxapp-session";
    std::vector<char*> argv{const_cast<char*>(launcher.c_str())};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(launcher.c_str(), argv.data());
    fail("cannot run " + launcher + ": " + std::strerror(errno));
}
