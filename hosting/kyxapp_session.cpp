// kyxapp-session [--max-sessions=N] [--max-waiting=N] [--min-free=SIZE]
//                [--idle-limit=TIME] [--session-limit=TIME] [--max-per-source=N]
//                [--max-per-source-hour=N] [--max-per-source-day=N] INBOX:
// one applicant's session on a shared host.
//
// Runs kyxapp in a fresh directory of its own under INBOX, named by the
// session's start time (UTC, to the nanosecond) and a unique suffix, so that
// two applicants with the same handle never replace each other's file and
// the inbox lists in arrival order. A session that wrote no application (the
// applicant pressed Ctrl-C, hung up, or the run failed) leaves nothing behind.
//
// The program is the kyxapp installed beside this one, or the one that the
// environment variable KYXAPP names; the server's configuration sets that,
// never the client.
//
// No client can hold the host: a session ends as a hang-up ends it (kyxapp
// gets SIGHUP, the status is 129, nothing unfinished is kept) once no key
// has reached the terminal for the idle limit, or once it has run for the
// session limit; one source address has at most --max-per-source sessions
// at once, and leaves at most --max-per-source-hour applications an hour
// and --max-per-source-day a day (the same rule as the web receiver's,
// inbox_admission.h). Keys are seen without standing between the applicant
// and kyxapp: the kernel signals the launcher on every byte of input, which
// it does not read (watch_applicant_terminal).
//
// When kyxapp wrote the application and ended with 0, one line after its
// closing screen tells the applicant that the group has the file, its name
// shown as the terminal can show it (receipt_name.h).
//
// Exit status: kyxapp's own; 128 + N when signal N ended the session before
// kyxapp ran, or came for the launcher and kyxapp ended without the
// application (whatever its own status), 129 also when a time limit ended
// it; 1 when the session could not be set up; 64 for an SSH connection
// without a terminal; 75 when the inbox is full or the source has its
// sessions (a limit below reached), in which case nothing is written.
//
// Hang-ups and terminations are blocked from the start and taken with
// sigwaitinfo, so none is lost at any moment: one that comes while the
// session is set up ends it there, and removes what was made; one that comes
// later is passed on to kyxapp, with SIGCONT should it be stopped, and
// SIGKILL follows after the same grace as a time limit gives, so that every
// session ends. kyxapp is started with posix_spawn, which sets its signals
// to their defaults and its mask to the inherited one only as it runs
// kyxapp: a signal for it that comes meanwhile waits for it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "inbox_admission.h"
#include "receipt_name.h"
#include "session_launch.h"

extern char** environ;

namespace {

constexpr int status_setup_failed = 1;
constexpr int status_no_terminal = 64;
constexpr int status_inbox_full = 75;
constexpr int status_hung_up = 128 + SIGHUP;

// After a hang-up, a termination or a time limit's hang-up, the time
// kyxapp has to end before it is killed.
constexpr long long hang_up_grace_ns = 5'000'000'000LL;

[[noreturn]] void fail(const std::string& message) {
    hosting::tell("kyxapp-session", message);
    std::exit(status_setup_failed);
}

// The signal that tells the launcher of input at the applicant's terminal
// (watch_applicant_terminal): a real-time one, so that each arrival is
// queued with its reason; the kernel sends SIGIO instead when that queue is
// full.
int input_signal() { return SIGRTMIN; }

// The signals that end a session, SIGCHLD, by which kyxapp's end is waited
// for, and those that tell of the terminal's input (watch_applicant_terminal).
// SIGINT and SIGQUIT come from the terminal and are kyxapp's: the launcher
// ignores them, and they are held across the start as well.
sigset_t session_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : {SIGHUP, SIGTERM, SIGCHLD, SIGIO, SIGURG, input_signal()})
        sigaddset(&set, signal_number);
    return set;
}

// A hang-up or termination that has come by now (taken), or 0.
int ending_signal() {
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGHUP);
    sigaddset(&endings, SIGTERM);
    const timespec now{0, 0};
    const int signal_number = ::sigtimedwait(&endings, nullptr, &now);
    return signal_number > 0 ? signal_number : 0;
}

struct Limits {
    hosting::InboxLimits inbox;
    // Far above what an applicant needs: the form takes a few minutes.
    unsigned long long idle_seconds = 10 * 60, session_seconds = 60 * 60;
};

void remove_session(const std::string& session) {
    if (::chdir("/") != 0) return;
    std::error_code error;
    std::filesystem::remove_all(session, error);
}

// The session's signals, held from the start on; returns the mask the
// launcher was started with, which kyxapp gets back. The launcher does not
// stop for job control either (a Ctrl-Z typed before kyxapp has the
// terminal, or while kyxapp is stopped): stopped, it could end no session
// at its limits. kyxapp gets all of these at their defaults.
sigset_t hold_session_signals(sigset_t& held) {
    held = session_signals();
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGQUIT);
    sigset_t inherited_mask;
    ::sigprocmask(SIG_BLOCK, &held, &inherited_mask);
    for (const int job_control : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        ::signal(job_control, SIG_IGN);
        sigaddset(&held, job_control);
    }
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    // kyxapp's end is waited for, not reaped by an inherited "ignore".
    ::signal(SIGCHLD, SIG_DFL);
    return inherited_mask;
}

constexpr const char* usage =
    "usage: kyxapp-session [--max-sessions=N] [--max-waiting=N] [--min-free=SIZE] [--idle-limit=TIME] "
    "[--session-limit=TIME] [--max-per-source=N] [--max-per-source-hour=N] [--max-per-source-day=N] INBOX";

// The options into limits; returns the inbox, made absolute.
std::string parse_arguments(int argc, char** argv, Limits& limits) {
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        const std::size_t equals = option.find('=');
        const hosting::LimitSetting* setting = hosting::find_limit(option.substr(2, equals - 2));
        unsigned long long number = 0;
        if (equals == std::string::npos || setting == nullptr ||
            !hosting::parse_limit(*setting, option.substr(equals + 1), number).empty())
            fail("bad option " + hosting::printable(option));
        const std::string name = setting->name;
        if (name == "idle-limit")
            limits.idle_seconds = number;
        else if (name == "session-limit")
            limits.session_seconds = number;
        else
            hosting::set_inbox_limit(limits.inbox, name, number);
    }
    if (argc - first != 1) fail(usage);
    std::string inbox = argv[first];
    if (inbox.empty()) fail(usage);
    if (inbox[0] != '/') {
        char* here = ::getcwd(nullptr, 0);
        if (here == nullptr) fail("cannot tell the current directory");
        inbox = std::string(here) + "/" + inbox;
        std::free(here);
    }
    return inbox;
}

// The kyxapp to run: KYXAPP's, or the one installed beside this program.
std::string chosen_program() {
    const char* chosen = std::getenv("KYXAPP");
    const std::string program = chosen != nullptr && *chosen != '\0' ? chosen : hosting::own_directory() + "/kyxapp";
    struct stat program_status = {};
    if (::stat(program.c_str(), &program_status) != 0 || !S_ISREG(program_status.st_mode) ||
        ::access(program.c_str(), X_OK) != 0)
        fail("no kyxapp at " + program);
    return program;
}

// Where the session comes from: sshd's SSH_CONNECTION ("address port
// address port"), else the peer of standard input when that is a network
// connection (a launcher started by inetd on the socket itself); "" when
// neither tells (telnetd and web terminals hand over a terminal, not the
// connection).
std::string session_source() {
    if (const char* connection = std::getenv("SSH_CONNECTION"); connection != nullptr) {
        const std::string text = connection;
        const std::string key = hosting::source_key(text.substr(0, text.find(' ')));
        if (!key.empty()) return key;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return "";
    char text[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
    else if (peer.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, text, sizeof text);
    return hosting::source_key(text);
}

// The session's slot of its source's sessions at once, held for the
// launcher's life and released at its exit.
hosting::SourceSlot held_slot;
void release_held_slot() { hosting::release_slot(held_slot); }

// Whether the source may leave another application now; the record is
// not held for the session, which ends when the applicant likes.
bool source_may_leave(const std::string& inbox, const std::string& source, const Limits& limits) {
    hosting::SourceRecord record;
    std::string fault;
    if (!hosting::open_record(inbox, source, false, record, fault)) fail(fault);
    const bool allowed = hosting::seconds_until_allowed(record, limits.inbox, std::time(nullptr)) == 0;
    hosting::close_record(record);
    return allowed;
}

// The application the session left, added to its source's record.
void record_application(const std::string& inbox, const std::string& source) {
    hosting::SourceRecord record;
    std::string fault;
    if (hosting::open_record(inbox, source, true, record, fault))
        fault = hosting::add_to_record(record, std::time(nullptr));
    hosting::close_record(record);
    if (!fault.empty()) hosting::tell("kyxapp-session", fault);
}

// Makes the session's directory and enters it; a hang-up or termination
// that has come by then ends the session with 128 + its number, and leaves
// no directory.
std::string enter_session_directory(const std::string& inbox) {
    if (const int signal_number = ending_signal()) std::exit(128 + signal_number);
    std::string session = hosting::session_pattern(inbox);
    if (::mkdtemp(session.data()) == nullptr) {
        if (const int signal_number = ending_signal()) std::exit(128 + signal_number);
        fail("cannot make a session directory in " + inbox);
    }
    if (const int signal_number = ending_signal()) {
        remove_session(session);
        std::exit(128 + signal_number);
    }
    if (::chdir(session.c_str()) != 0) {
        remove_session(session);
        fail("cannot enter " + session);
    }
    return session;
}

// kyxapp as a child, with the held signals at their defaults and the
// inherited mask, both set only as it starts.
pid_t start_kyxapp(const std::string& program, const sigset_t& held, const sigset_t& inherited_mask,
                   const std::string& session) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigdefault(&attributes, &held);
    posix_spawnattr_setsigmask(&attributes, &inherited_mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    char* child_argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, &attributes, child_argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        remove_session(session);
        fail("cannot start " + program + ": " + std::strerror(spawned));
    }
    return child;
}

long long nanoseconds(const timespec& time) { return time.tv_sec * 1'000'000'000LL + time.tv_nsec; }

long long clock_now(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return nanoseconds(now);
}

// The terminal the applicant types into, or -1: the first of standard
// input, output and error that is one.
int applicant_terminal() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd)
        if (::isatty(fd)) return fd;
    return -1;
}

// The applicant's terminal and how its input is seen. The launcher never
// reads it nor stands between the applicant and kyxapp: it opens the
// terminal once more, a file of its own so that no flag of the one kyxapp
// reads changes, and asks the kernel for a signal on every byte that
// reaches it (O_ASYNC). Where that cannot be set up, the device's access
// time tells when it was last read.
struct ApplicantTerminal {
    int fd = -1;     // the terminal kyxapp reads, or -1: there is none
    int watch = -1;  // the launcher's own open file of it, or -1: only the access time tells
} applicant;

// Set up before kyxapp starts: turning O_ASYNC on makes the terminal's
// foreground process group the owner until F_SETOWN names the launcher, and
// for that moment the signal is SIGURG, which every process ignores unless
// it asks for it. A pseudo-terminal's master side is not opened again:
// that would make a new pseudo-terminal.
void watch_applicant_terminal() {
    applicant.fd = applicant_terminal();
    unsigned int pty_number = 0;
    if (applicant.fd < 0 || ::ioctl(applicant.fd, TIOCGPTN, &pty_number) == 0) return;
    const std::string path = "/proc/self/fd/" + std::to_string(applicant.fd);
    const int watch = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (watch < 0) return;
    const int flags = ::fcntl(watch, F_GETFL);
    if (flags < 0 || ::fcntl(watch, F_SETSIG, SIGURG) != 0 || ::fcntl(watch, F_SETFL, flags | O_ASYNC) != 0 ||
        ::fcntl(watch, F_SETOWN, ::getpid()) != 0 || ::fcntl(watch, F_SETSIG, input_signal()) != 0) {
        ::close(watch);
        return;
    }
    applicant.watch = watch;
}

// Whether a signal tells of input at the terminal: the watch's own with
// POLL_IN (not POLL_OUT, which output draining gives), SIGURG's while it is
// set up, or SIGIO, which comes when the queue of signals was full and so
// may stand for input.
bool tells_of_input(int signal_number, const siginfo_t& info) {
    if (signal_number == SIGIO) return true;
    return (signal_number == input_signal() || signal_number == SIGURG) && info.si_code == POLL_IN;
}

// The kernel moves a terminal's access time only once it is 8 seconds out
// of date, so the last read may lie up to that much after it.
constexpr long long access_time_step_ns = 8'000'000'000LL;

// How long no key has come, at the latest, in nanoseconds: exactly, from
// the last input the watch saw (on CLOCK_MONOTONIC); without the watch,
// from the terminal's access time (CLOCK_REALTIME) and its step, so that
// the idle limit never ends a session early, only up to 8 seconds late.
long long idle_for(long long started, long long started_real, long long last_input) {
    if (applicant.watch >= 0) return clock_now(CLOCK_MONOTONIC) - std::max(started, last_input);
    struct stat status = {};
    const long long last_read = ::fstat(applicant.fd, &status) == 0 ? nanoseconds(status.st_atim) : 0;
    return clock_now(CLOCK_REALTIME) - std::max(started_real, last_read + access_time_step_ns);
}

enum class LimitReached { None, Idle, Session };

// Why the session ended, besides kyxapp's own end: a time limit reached, a
// hang-up or termination for the launcher (its number), or both.
struct SessionEnd {
    LimitReached limit = LimitReached::None;
    int signal_number = 0;
};

// Ends kyxapp as a hang-up does: the signal, and SIGCONT should it be stopped.
void end_kyxapp(pid_t child, int signal_number) {
    ::kill(child, signal_number);
    ::kill(child, SIGCONT);
}

// Until kyxapp ends: a time limit reached sends it a hang-up of the
// launcher's own; a hang-up or termination for the launcher is passed on to
// it; each with SIGCONT, and SIGKILL should it not have ended after the
// grace time. No limit counts once one of them is on its way. Returns
// kyxapp's status, or 128 + the signal that ended it.
int wait_for(pid_t child, const Limits& limits, SessionEnd& end) {
    const sigset_t waited = session_signals();
    const long long started = clock_now(CLOCK_MONOTONIC), started_real = clock_now(CLOCK_REALTIME);
    const long long session_ns = static_cast<long long>(limits.session_seconds) * 1'000'000'000LL,
                    idle_ns = static_cast<long long>(limits.idle_seconds) * 1'000'000'000LL;
    long long last_input = started, kill_at = -1;  // -1: no SIGKILL due
    bool killed = false;
    for (;;) {
        long long wait_ns = -1;  // for ever
        if (kill_at < 0) {
            const long long session_left = session_ns - (clock_now(CLOCK_MONOTONIC) - started);
            const long long idle_left =
                applicant.fd < 0 ? session_left : idle_ns - idle_for(started, started_real, last_input);
            if (session_left <= 0 || idle_left <= 0) {
                end.limit = session_left <= 0 ? LimitReached::Session : LimitReached::Idle;
                end_kyxapp(child, SIGHUP);
                kill_at = clock_now(CLOCK_MONOTONIC) + hang_up_grace_ns;
            } else {
                wait_ns = std::min(session_left, idle_left);
            }
        }
        if (kill_at >= 0 && !killed) {
            wait_ns = std::max(0LL, kill_at - clock_now(CLOCK_MONOTONIC));
            if (wait_ns == 0) {
                ::kill(child, SIGKILL);
                killed = true;
                wait_ns = -1;
            }
        }
        const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000LL),
                               static_cast<long>(wait_ns % 1'000'000'000LL)};
        siginfo_t info{};
        const int signal_number = ::sigtimedwait(&waited, &info, wait_ns < 0 ? nullptr : &timeout);
        if (signal_number < 0) continue;  // a limit may be due
        if (signal_number == SIGHUP || signal_number == SIGTERM) {
            end_kyxapp(child, signal_number);
            if (end.signal_number == 0) end.signal_number = signal_number;
            if (kill_at < 0) kill_at = clock_now(CLOCK_MONOTONIC) + hang_up_grace_ns;
            continue;
        }
        if (signal_number != SIGCHLD) {
            if (tells_of_input(signal_number, info)) last_input = clock_now(CLOCK_MONOTONIC);
            continue;
        }
        int wait_status = 0;
        const pid_t ended = ::waitpid(child, &wait_status, WNOHANG);
        if (ended == child) {
            // A hang-up that came with kyxapp's end, which it may have
            // caused (a terminal gone before kyxapp could use it), counts.
            if (end.signal_number == 0) end.signal_number = ending_signal();
            return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        }
        if (ended < 0 && errno != EINTR) return status_setup_failed;
    }
}

// "10 minutes", "1 hour", "90 seconds".
std::string duration_text(unsigned long long seconds) {
    const auto plural = [](unsigned long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (seconds % 3600 == 0) return plural(seconds / 3600, "hour");
    if (seconds % 60 == 0) return plural(seconds / 60, "minute");
    return plural(seconds, "second");
}

}  // namespace

int main(int argc, char** argv) {
    sigset_t held;
    const sigset_t inherited_mask = hold_session_signals(held);
    ::umask(077);  // the directories and files of a session belong to the serving account alone

    Limits limits;
    const std::string inbox = parse_arguments(argc, argv, limits);

    // Over SSH without a terminal kyxapp cannot run: the applicant is told
    // what to type instead.
    if ((std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_CLIENT") != nullptr) && !::isatty(STDIN_FILENO)) {
        hosting::tell("kyxapp-session", "this needs a terminal: connect with ssh -t.");
        return status_no_terminal;
    }

    const std::string program = chosen_program();
    if (const std::string fault = hosting::check_inbox(inbox); !fault.empty()) fail(fault);
    std::atexit(release_held_slot);
    const std::string source = session_source();
    std::string fault;
    if (!source.empty() && !hosting::take_slot(inbox, source, limits.inbox.max_per_source, held_slot, fault)) {
        if (!fault.empty()) fail(fault);
        hosting::tell("kyxapp-session", "too many sessions from your address at the moment, please try again later.");
        return status_inbox_full;
    }
    if (!source.empty() && !source_may_leave(inbox, source, limits)) {
        hosting::tell("kyxapp-session",
                      "your address has left as many applications as it may for now, please try again later.");
        return status_inbox_full;
    }
    const bool counted = limits.inbox.max_sessions_set || limits.inbox.max_waiting_set;
    const int inbox_lock = counted ? hosting::lock_inbox(inbox, fault) : -1;
    if (counted && inbox_lock < 0) fail(fault);
    const hosting::InboxRoom room = hosting::inbox_room(inbox, limits.inbox, fault);
    if (room == hosting::InboxRoom::Unknown) fail(fault);
    if (room == hosting::InboxRoom::Full) {
        hosting::tell("kyxapp-session", "no more applications are taken at the moment, please try again later.");
        return status_inbox_full;
    }

    // kyxapp runs as a child so that the directory can be cleared after it.
    const std::string session = enter_session_directory(inbox);
    if (inbox_lock >= 0) ::close(inbox_lock);
    watch_applicant_terminal();
    SessionEnd end;
    const int status = wait_for(start_kyxapp(program, held, inherited_mask, session), limits, end);
    const std::string application = hosting::application_in(session);
    if (application.empty())
        remove_session(session);
    else if (!source.empty())
        record_application(inbox, source);
    // Whatever kyxapp's status says of an end it did not choose (a signal, a
    // terminal gone), the session's is that of why it ended; only an
    // application written is kyxapp's own 0.
    if (status != 0 && end.limit != LimitReached::None)
        hosting::tell("kyxapp-session",
                      end.limit == LimitReached::Idle
                          ? "the session was ended: no key was pressed for " + duration_text(limits.idle_seconds) + "."
                          : "the session was ended: its time limit of " + duration_text(limits.session_seconds) +
                                " was reached.");
    if (status != 0 && end.signal_number != 0) return 128 + end.signal_number;
    if (status != 0 && end.limit != LimitReached::None) return status_hung_up;
    if (status == 0 && !application.empty())
        hosting::say(hosting::shown_name(application, hosting::environment_charset()) +
                     " has reached the group: nothing is to be uploaded.");
    return status;
}
