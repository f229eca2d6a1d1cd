// What the hosting tests share: real servers (sshd, telnetd, web terminals)
// on loopback ports picked at run time and stopped by process id, the inbox
// they serve, test accounts, and a look at what sessions leave behind.
#include "hosting_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fields.h"
#include "screens.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, with no error; cpu_seconds relies on that
// for a process that has gone.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed at the end of the first statement.
// The explicit chmod then gives the exact mode, whatever the umask.
void write_text(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// Text without a match stays as it is, and the caller is not told. The string to look for must not
// be empty.
void replace_all(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text, because a replacement may contain what it
    // replaces: "Match User kyx" becomes "Match User kyxt12-1", and searching from the same place
    // would find it again without end.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Starts a program and returns at once; the caller has to reap the process. The result is -1 if
// the fork failed, while a program that cannot be executed shows up only later, as exit status
// 127. The first argument has to be a path, since execv does not search PATH.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    const pid_t pid = ::fork();
    // In a process group of its own the child is spared the signals a terminal sends to the tests'
    // group, such as an interrupt.
    if (pid == 0) {
        ::setpgid(0, 0);
        const int null = ::open("/dev/null", O_RDWR);
        // Opened for appending, so standard output and standard error share one log without
        // overwriting each other or what it already holds.
        const int out = log.empty() ? null : ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(null, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // execv wants pointers to non-const characters but does not alter them. They point into
        // argv, which stays alive in the child until the program is replaced.
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

// The launcher takes a session's source address from SSH_CONNECTION: the
// tests' sessions come from none unless a test says so, whatever the shell
// that runs the tests was reached by.
[[maybe_unused]] const bool ssh_environment_dropped = [] {
    ::unsetenv("SSH_CONNECTION");
    ::unsetenv("SSH_CLIENT");
    // Nothing needs the value: the lambda runs for its effect, as part of initialising this file's
    // static variables.
    return true;
}();

}  // namespace

// Takes a printf format, whose arguments must match it. The same line goes to the test output and
// to the end of the figures file; whatever exceeds 511 characters is cut off.
void report_figure(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    std::printf("[ figures  ] %s\n", line);
    std::ofstream(KYX_FIGURES_FILE, std::ios::app) << line << "\n";
}

std::string launcher_path() { return KYXAPP_LAUNCHER; }

// Binding to port 0 lets the kernel choose, and getsockname tells what it chose. The socket is
// closed again because the server has to bind the port itself. A failure gives 0.
int free_loopback_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(s);
    return port;
}

// Each attempt needs a fresh socket, as one whose connect failed cannot be relied on for another.
// The attempt that succeeds is a real connection, closed at once, so this does not suit a server
// that serves a single connection, like TelnetServer.
bool wait_for_port(int port, int timeout_ms) {
    return eventually(
        [&] {
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(port));
            const bool open = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(s);
            return open;
        },
        timeout_ms);
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep. With 50 ms and a quick condition the tests fall at about 0, 20,
// 40 and 60 ms, and the last one decides. The steady clock keeps changes of the system time out of
// it.
bool eventually(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Waits for the program, whose output is discarded and whose input is empty. Returns its exit
// status, 128 plus the signal number if a signal ended it (137 for SIGKILL), or -1 if it could not
// be forked or waited for.
int run_quietly(const std::vector<std::string>& argv) {
    const pid_t pid = spawn(argv, "");
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Finds processes by their working directory, at or below the given one, which must exist.
std::vector<pid_t> processes_in(const std::string& directory) {
    std::vector<pid_t> found;
    std::error_code error;
    // The links in /proc hold resolved paths, so the directory is resolved as well. The slash
    // added to both sides makes "/tmp/a" match itself and "/tmp/a/b" but not "/tmp/ab".
    const std::string prefix = fs::canonical(directory, error).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // An error code for each process: one that ended meanwhile, or whose link this user may
        // not read, is passed over without ending the walk.
        std::error_code gone;
        const std::string cwd = fs::read_symlink(entry.path() / "cwd", gone).string() + "/";
        if (!gone && cwd.compare(0, prefix.size(), prefix) == 0) found.push_back(std::stoi(name));
    }
    return found;
}

// User and system time of the process itself, without its children. A process that has gone counts
// as 0.
double cpu_seconds(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may itself hold spaces and parentheses, so only
    // the last one marks its end reliably.
    const std::size_t end_of_name = stat.rfind(')');
    if (end_of_name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(end_of_name + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Counts as proc(5) does: the process id is field 1, the name field 2, so the first word left
    // is field 3. Fields 14 and 15 are the user and system time.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    // Both times are in clock ticks: 150 and 100 at 100 ticks a second give 2.5 seconds.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Paths relative to the directory at every depth, sorted because the order of a directory walk is
// unspecified. Only the slots directory itself is left out; anything inside it would be listed.
std::vector<std::string> entries_below(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(directory, error); !error && it != fs::end(it);
         it.increment(error)) {
        // no look-up: entries may vanish meanwhile
        const std::string name = it->path().lexically_relative(directory).string();
        if (name != slots_directory) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Unlike entries_below this looks at the top level only. An inbox that cannot be read gives an
// empty list.
std::vector<std::string> session_directories(const std::string& inbox) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(inbox, error))
        if (entry.path().filename() != slots_directory) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// An empty account means the one running the tests. The launcher options are appended to the
// launcher's path as they are, so they have to begin with a space. A constructor cannot use ASSERT
// macros, so each failure is recorded and the constructor returns before sshd is started.
SshServer::SshServer(const std::string& account, const std::string& launcher_options) : account_(account) {
    directory_ = make_temporary_directory();
    inbox_ = directory_ + "/inbox";
    const passwd* me = ::getpwuid(::getuid());
    if (me == nullptr) {
        ADD_FAILURE() << "the account running the tests has no name";
        return;
    }
    const std::string user = account.empty() ? std::string(me->pw_name) : account;
    // Keys of this run only.
    for (const char* key : {"host_key", "client_key"}) {
        if (run_quietly({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", directory_ + "/" + key}) != 0) {
            ADD_FAILURE() << "ssh-keygen failed";
            return;
        }
    }
    // Chosen before the files are written, since both known_hosts and the configuration name the
    // port.
    port_ = free_loopback_port();
    write_text(directory_ + "/authorized_keys", read_text(directory_ + "/client_key.pub"), 0600);
    // The client checks host keys strictly and may not ask, so the key has to be known beforehand.
    // For a port other than 22, ssh looks it up as "[address]:port".
    write_text(directory_ + "/known_hosts",
               "[127.0.0.1]:" + std::to_string(port_) + " " + read_text(directory_ + "/host_key.pub"), 0600);

    // The Match block of doc/hosting.md, for this account, this build's launcher and
    // this run's inbox; above it what a test server needs: its port, its keys,
    // and room for twenty connections at once.
    std::string match = read_text(KYX_SOURCE_DIR "/hosting/sshd_config.kyxapp");
    // These texts must stand in the configuration file word for word, or the replacement silently
    // does nothing. The block goes last in the finished file because each line after a Match line
    // belongs to it, so the global settings have to come first.
    replace_all(match, "Match User kyx", "Match User " + user);
    replace_all(match, "/usr/bin/kyxapp-session", launcher_path() + launcher_options);
    replace_all(match, "/srv/kyx/inbox", inbox_);
    // clang-format off
    const std::string config = "Port " + std::to_string(port_) +
                               "\n"
                               "ListenAddress 127.0.0.1\n"
                               "HostKey " + directory_ + "/host_key\n"
                               "PidFile none\n"
                               "AuthorizedKeysFile " + directory_ + "/authorized_keys\n"
                               "StrictModes no\n"
                               "UsePAM no\n"
                               "KbdInteractiveAuthentication no\n"
                               "PermitRootLogin prohibit-password\n"
                               "MaxStartups 100:30:200\n"
                               // The sessions' shell reads no start-up files of
                               // the account running the tests: a hang-up in
                               // the middle of them could leave its locks behind.
                               "SetEnv HOME=" + directory_ + "\n"
                               "LogLevel ERROR\n" +
                               match;
    // clang-format on
    write_text(directory_ + "/sshd_config", config, 0600);
    // sshd run by root wants its privilege separation directory.
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);

    // -D keeps sshd in the foreground, so pid_ is the server itself and the destructor can signal
    // and reap it. -e sends its messages to standard error and so to the log, which is quoted if
    // the start fails.
    pid_ = spawn({"/usr/sbin/sshd", "-D", "-e", "-f", directory_ + "/sshd_config"}, directory_ + "/sshd.log");
    started_ = pid_ > 0 && wait_for_port(port_, 10000);
    if (!started_) ADD_FAILURE() << "sshd did not start: " << read_text(directory_ + "/sshd.log");
}

// The test of pid_ matters: kill with 0 or -1 would reach the tests' own group or every process it
// may signal. Waiting afterwards leaves no zombie behind.
SshServer::~SshServer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

// Builds the command line only. The options go before the destination and the command after it,
// because ssh takes what follows the host as the remote command. The user's own configuration and
// agent keys are kept out, and BatchMode makes ssh fail where it would otherwise wait for an
// answer.
std::vector<std::string> SshServer::client(const std::vector<std::string>& options,
                                           const std::vector<std::string>& command) const {
    // clang-format off
    std::vector<std::string> argv = {"/usr/bin/ssh", "-F", "/dev/null",
                                     "-i", directory_ + "/client_key",
                                     "-o", "IdentitiesOnly=yes",
                                     "-o", "BatchMode=yes",
                                     "-o", "UserKnownHostsFile=" + directory_ + "/known_hosts",
                                     "-o", "StrictHostKeyChecking=yes",
                                     "-o", "LogLevel=ERROR",
                                     "-p", std::to_string(port_)};
    // clang-format on
    argv.insert(argv.end(), options.begin(), options.end());
    // Without a name ssh logs in as the local user, which is the one the Match block names when
    // the account is empty.
    argv.push_back(account_.empty() ? "127.0.0.1" : account_ + "@127.0.0.1");
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
}

// The same command line as client gives, split for a pseudo-terminal: the program on its own, then
// the arguments without it.
PtyOptions SshServer::client_session(const std::vector<std::string>& options,
                                     const std::vector<std::string>& command) const {
    std::vector<std::string> argv = client(options, command);
    PtyOptions session;
    session.program = argv.front();
    session.arguments.assign(argv.begin() + 1, argv.end());
    return session;
}

// sshd -t only checks the configuration and exits, but it wants a usable host key for that, hence
// the key made here. Within the Match block it also refuses keywords that are allowed only
// globally. False can also mean that the key could not be made.
bool sshd_accepts_in_match(const std::string& line) {
    const std::string directory = make_temporary_directory();
    if (run_quietly({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", directory + "/host_key"}) != 0)
        return false;
    write_text(directory + "/sshd_config",
               "HostKey " + directory + "/host_key\nPidFile none\nUsePAM no\nMatch User nobody\n    " + line + "\n",
               0600);
    return run_quietly({"/usr/sbin/sshd", "-t", "-f", directory + "/sshd_config"}) == 0;
}

// The copies are made at the first call and shared by the whole test program. Directory and files
// are opened to everyone, so another account can run them whatever the permissions of the build
// directory.
std::string launcher_for_any_user() {
    static const std::string copy = [] {
        const std::string directory = make_temporary_directory();
        std::error_code error;
        fs::copy_file(KYXAPP_BINARY, directory + "/kyxapp", error);
        fs::copy_file(KYXAPP_LAUNCHER, directory + "/kyxapp-session", error);
        if (error || ::chmod(directory.c_str(), 0755) != 0)
            ADD_FAILURE() << "cannot copy the launcher for another user: " << error.message();
        ::chmod((directory + "/kyxapp").c_str(), 0755);
        ::chmod((directory + "/kyxapp-session").c_str(), 0755);
        return directory + "/kyxapp-session";
    }();
    return copy;
}

// Root serves sessions as nobody, looked up by name first and by number 65534 otherwise. Any other
// user cannot switch accounts and serves as itself.
ServingAccount serving_account() {
    const passwd* user = ::getpwuid(::geteuid() == 0 ? 65534 : ::geteuid());
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody != nullptr) user = nobody;
    }
    if (user == nullptr) {
        ADD_FAILURE() << "no account to serve sessions as";
        return {::geteuid(), ::getegid(), "", ""};
    }
    const group* g = ::getgrgid(user->pw_gid);
    // A group without an entry is given by its number, as text.
    return {user->pw_uid, user->pw_gid, user->pw_name, g != nullptr ? g->gr_name : std::to_string(user->pw_gid)};
}

// The account must be able to pass through the parent, hence its 0755, while the inbox is open to
// its owner alone. The chown to another account needs root; without it serving_account names the
// current user, for whom it succeeds. An inbox that already exists is reported as a failure.
std::string make_inbox(const std::string& parent, const ServingAccount& account) {
    ::chmod(parent.c_str(), 0755);
    const std::string inbox = parent + "/inbox";
    if (::mkdir(inbox.c_str(), 0700) != 0 || ::chown(inbox.c_str(), account.uid, account.gid) != 0)
        ADD_FAILURE() << "cannot make the inbox " << inbox << ": " << std::strerror(errno);
    return inbox;
}

// Serves exactly one connection, in the way inetd starts a server. The socket listens before the
// fork, so a client may connect as soon as the constructor returns: the kernel holds the
// connection until the child accepts it.
TelnetServer::TelnetServer(const std::string& login_program) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot listen for telnet: " << std::strerror(errno);
        ::close(listener);
        return;
    }
    port_ = ntohs(address.sin_port);
    // Looked up before the fork so that a failure is recorded in the test process; in the child it
    // would be lost.
    const ServingAccount account = serving_account();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        const int connection = ::accept(listener, nullptr, nullptr);
        if (connection < 0) ::_exit(126);
        // telnetd expects its connection on the standard descriptors. The listening socket closes
        // by itself at the exec.
        for (int fd = 0; fd <= 2; ++fd) ::dup2(connection, fd);
        // The order matters: once the user id is given up, the process may no longer change its
        // groups.
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0))
            ::_exit(126);
        ::execl("/usr/sbin/telnetd", "telnetd", "-h", "-E", login_program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(listener);
}

// Does not block: waitpid gives 0 while the child runs. Once the child is reaped, pid_ becomes -1,
// so later calls answer true and the destructor cannot signal a process that was given the same
// number since.
bool TelnetServer::finished() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
}

TelnetServer::~TelnetServer() {
    if (!finished()) {
        ::kill(pid_, SIGTERM);
        // finished reaps the child as soon as it ends. One that outlasts SIGTERM by two seconds is
        // killed, and the wait after that is certain to end.
        if (!eventually([&] { return finished(); }, 2000)) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
}

void fill_short_form(PtySession& session, const std::string& handle, const std::string& real_name) {
    reach_form(session);
    type_short_form(session, handle, real_name);
}

// Waits after each entry until the cursor stands in the next field, so that no key is sent before
// the program is ready for it. A failed ASSERT leaves this function only; the caller carries on
// and has to expect an unfinished form.
void type_short_form(PtySession& session, const std::string& handle, const std::string& real_name) {
    session.send(handle + "\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, field_specs[1].input_column, field_specs[1].row); }));
    session.send(real_name + "\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, field_specs[2].input_column, field_specs[2].row); }));
    session.send("\x1b[21~");  // F10
}

// Runs the program in a plain pseudo-terminal session and returns the bytes of the one file it
// leaves. EXPECT does not stop the test, so the case of no file is handled and gives an empty
// string.
std::string local_application(const std::string& handle, const std::string& real_name) {
    PtySession session;
    fill_short_form(session, handle, real_name);
    EXPECT_EQ(session.wait_exit(), 0);
    const std::vector<std::string> files = entries_below(session.directory());
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : read_file_bytes(session.directory() + "/" + files.front());
}

// Checks the raw output and the screen separately. The third argument is the file name as the
// screen shows it, for when that differs from the bytes sent; empty means they are the same.
void expect_receipt(const PtySession& session, const std::string& file, const std::string& shown) {
    const std::string words = " has reached the group: nothing is to be uploaded.";
    const std::string receipt = file + words, shown_receipt = (shown.empty() ? file : shown) + words;
    // The last occurrence counts, and nothing but line ends may follow it.
    const std::size_t at = session.output().rfind(receipt);
    ASSERT_NE(at, std::string::npos) << escape_bytes(session.output());
    EXPECT_EQ(session.output().find_first_not_of("\r\n", at + receipt.size()), std::string::npos)
        << "written after the receipt: " << escape_bytes(session.output().substr(at));
    int row = 0;
    for (int y = 1; y <= 25 && row == 0; ++y)
        if (session.row_text(y).find(shown_receipt) != std::string::npos) row = y;
    ASSERT_NE(row, 0) << "no receipt on the screen";
    // The cells from the receipt's row down are exempt from the comparison with the closing
    // screen. With the receipt in row 23 that is 3 rows of 80, or 240 cells, and rows 1 to 22 have
    // to match.
    std::vector<std::pair<int, int>> below;
    for (int y = row; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) below.emplace_back(x, y);
    EXPECT_TRUE(screen_matches_except(session, closing_screen, below));
}

// Each call makes a directory of its own, so each shell has its own configuration beside it and
// tests do not disturb one another.
std::string shell_for_any_user(const std::string& configuration) {
    const std::string directory = make_temporary_directory();
    const std::string bin = launcher_for_any_user().substr(0, launcher_for_any_user().rfind('/'));
    std::error_code error;
    fs::copy_file(bin + "/kyxapp", directory + "/kyxapp", error);
    // Each copy depends on the one before, because a successful copy_file clears the error code
    // and would hide an earlier failure.
    if (!error) fs::copy_file(bin + "/kyxapp-session", directory + "/kyxapp-session", error);
    if (!error) fs::copy_file(KYXAPP_TEST_SHELL, directory + "/kyxapp-shell", error);
    if (error) ADD_FAILURE() << "cannot copy the login shell for another user: " << error.message();
    for (const char* program : {"/kyxapp", "/kyxapp-session", "/kyxapp-shell"})
        ::chmod((directory + program).c_str(), 0755);
    ::chmod(directory.c_str(), 0755);
    write_text(directory + "/hosting.conf", configuration, 0644);
    return directory + "/kyxapp-shell";
}

namespace {

// Marks the accounts made here; remove_abandoned_test_accounts deletes none without it.
constexpr const char* test_account_comment = "kyxapp hosting test";

// useradd and userdel wait for each other's lock on the account files: a
// few tries when another test holds it.
bool run_account_tool(const std::vector<std::string>& argv) {
    // Any failure is retried, not only a held lock, so a call that cannot succeed takes at least
    // five seconds to return false.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (run_quietly(argv) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Accounts of test programs that died before they could remove them: named
// kyxt<pid>, with the tests' comment, and no such process any more.
void remove_abandoned_test_accounts() {
    // Names are collected first and removed after the walk, since userdel changes the very
    // database that getpwent is reading.
    std::vector<std::string> abandoned;
    ::setpwent();
    while (const passwd* entry = ::getpwent()) {
        const std::string name = entry->pw_name;
        if (name.rfind("kyxt", 0) != 0 || entry->pw_gecos == nullptr ||
            test_account_comment != std::string(entry->pw_gecos))
            continue;
        // From "kyxt1234-2" this takes the four characters between the prefix and the dash,
        // "1234". A name without a dash gives all that follows the prefix.
        const std::string number = name.substr(4, name.find('-') - 4);
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) continue;
        // Signal 0 only asks whether the process exists. Another error, such as a lack of
        // permission, means that it does, so only ESRCH marks the account as abandoned.
        if (::kill(std::stoi(number), 0) != 0 && errno == ESRCH) abandoned.push_back(name);
    }
    ::endpwent();
    for (const std::string& name : abandoned) run_account_tool({"/usr/sbin/userdel", name});
}

}  // namespace

// Needs the right to change the system's accounts. The user and group ids are set only when every
// step has succeeded.
TestAccount::TestAccount(const std::string& shell, const std::string& home) {
    // The process id keeps the names of test programs running at once apart, the counter those
    // within one program.
    static int made_so_far = 0;
    remove_abandoned_test_accounts();
    name_ = "kyxt" + std::to_string(::getpid()) + "-" + std::to_string(++made_so_far);
    if (!run_account_tool({"/usr/sbin/useradd", "--system", "--user-group", "--no-create-home", "--home-dir", home,
                           "--shell", shell, "--comment", test_account_comment, name_})) {
        ADD_FAILURE() << "useradd " << name_ << " failed";
        return;
    }
    // Set before the remaining steps, so the destructor removes the account even if one of them
    // fails.
    made_ = true;
    const passwd* entry = ::getpwnam(name_.c_str());
    // useradd leaves the password locked, and sshd without PAM turns a locked account away even
    // when the key is right. Deleting the password lifts the lock.
    if (entry == nullptr || !run_account_tool({"/usr/bin/passwd", "--quiet", "--delete", name_})) {
        ADD_FAILURE() << "cannot set up the account " << name_;
        return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
}

// userdel refuses while the account still has processes running; the repeated tries give ending
// sessions time to go.
TestAccount::~TestAccount() {
    if (made_ && !run_account_tool({"/usr/sbin/userdel", name_})) ADD_FAILURE() << "userdel " << name_ << " failed";
}
