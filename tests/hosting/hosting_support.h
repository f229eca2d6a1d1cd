#pragma once
// What the hosting tests share: real servers on loopback ports picked at run
// time, started and stopped by process id; the inbox they serve; and a look
// at the processes and files that sessions leave behind.
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "pty_session.h"

// A figure of the run: printed, and added to build/hosting-figures.txt,
// which ./build.sh test shows after the tests.
void report_figure(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The launcher as the build installs it, beside the kyxapp it starts.
std::string launcher_path();

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int free_loopback_port();

// Polls until something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, int timeout_ms);

// Polls condition every 20 ms; true as soon as it holds.
bool eventually(const std::function<bool()>& condition, int timeout_ms);

// Runs argv to its end with no terminal; its exit status (-1 when it could not run).
int run_quietly(const std::vector<std::string>& argv);

// Processes whose working directory lies inside directory (kyxapp and its
// launcher run in session directories), and their total CPU time.
std::vector<pid_t> processes_in(const std::string& directory);
double cpu_seconds(pid_t pid);  // user and system time so far; 0 when it is gone

// The directory in an inbox where the launcher keeps the slots of the
// sources' sessions, one file locked for each running session.
inline constexpr const char* slots_directory = ".locks";

// Everything inside directory, hidden entries too, as paths relative to it;
// of an inbox's slots directory only what is in it (a slot left behind).
std::vector<std::string> entries_below(const std::string& directory);

// The session directories of an inbox, sorted by name.
std::vector<std::string> session_directories(const std::string& inbox);

// An OpenSSH server on a loopback port, with a host key and a client key
// made for this run, configured with the Match block of doc/hosting.md
// (hosting/sshd_config.kyxapp) for the account that runs the tests, or for
// the account named (which logs in with its empty password, as applicants do).
// launcher_options go on the ForceCommand's launcher (" --max-per-source=20").
class SshServer {
public:
    explicit SshServer(const std::string& account = "", const std::string& launcher_options = "");
    ~SshServer();  // SIGTERM to the server's process id, then reaped
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    bool started() const { return started_; }
    const std::string& inbox() const { return inbox_; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }  // the listening sshd, parent of every connection's processes
    // ssh with this run's key and known hosts: the options, the server (as the
    // account named, if one is), the command.
    std::vector<std::string> client(const std::vector<std::string>& options,
                                    const std::vector<std::string>& command = {}) const;
    // The same client run in a pseudo-terminal of 80 x 25 by a PtySession.
    PtyOptions client_session(const std::vector<std::string>& options = {"-tt"},
                              const std::vector<std::string>& command = {}) const;

private:
    std::string directory_;
    std::string account_;
    std::string inbox_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
};

// Whether this machine's sshd accepts the configuration line in a Match
// block (a keyword that an older OpenSSH does not know is refused).
bool sshd_accepts_in_match(const std::string& line);

// Where the servers that drop privileges run kyxapp from: copies of the
// launcher and kyxapp side by side in a directory any user may read, since
// the build folder may be private. Made once per test program.
std::string launcher_for_any_user();

// The applicants' login shell as the tests build it, copied beside its own
// launcher and kyxapp in a fresh directory any user may read, with the
// configuration it reads there (hosting.conf, root's, mode 644) holding
// these lines. Its path.
std::string shell_for_any_user(const std::string& configuration);

// A system account of its own for a test, with a unique name, the given
// login shell and home, and an empty password, as doc/hosting.md sets up the
// applicants' account; removed by the destructor (and, should a test
// program have died before that, by the next one that makes one).
class TestAccount {
public:
    TestAccount(const std::string& shell, const std::string& home);
    ~TestAccount();
    TestAccount(const TestAccount&) = delete;
    TestAccount& operator=(const TestAccount&) = delete;

    bool made() const { return made_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool made_ = false;
};

// The account that servers run sessions as: nobody when the tests run as
// root (as a host would, not as root), else the account running the tests.
// An inbox for it, made empty.
struct ServingAccount {
    uid_t uid;
    gid_t gid;
    std::string name, group;
};
ServingAccount serving_account();
std::string make_inbox(const std::string& parent, const ServingAccount& account);

// inetutils-telnetd for one connection on a loopback port, as inetd or a
// systemd socket would start it, with login_program as its login program
// (the -E option), run as the serving account.
class TelnetServer {
public:
    explicit TelnetServer(const std::string& login_program);
    ~TelnetServer();  // reaps telnetd, killing it by its process id if it still runs
    TelnetServer(const TelnetServer&) = delete;
    TelnetServer& operator=(const TelnetServer&) = delete;

    int port() const { return port_; }
    bool finished();  // telnetd has ended (reaped)

private:
    int port_ = 0;
    pid_t pid_ = -1;
};

// The keys of a short form: a handle and a real name typed, then F10; and
// the file a local run with the same keys writes, for byte comparisons.
void fill_short_form(PtySession& session, const std::string& handle, const std::string& real_name);
void type_short_form(PtySession& session, const std::string& handle,
                     const std::string& real_name);  // from the first field on
std::string local_application(const std::string& handle, const std::string& real_name);

// The launcher's receipt for the file: its one line below the closing
// screen, which otherwise shows as kyxapp drew it, and the last thing written.
// file is the name as it is written to the terminal, shown as the terminal
// shows it (UTF-8), when that differs.
void expect_receipt(const PtySession& session, const std::string& file, const std::string& shown = "");
