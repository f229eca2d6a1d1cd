// kyxapp-session [--max-sessions=N] [--min-free=SIZE] INBOX: one applicant's
// session on a shared host.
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
// Exit status: kyxapp's own; 128 + N when signal N ended the session before
// kyxapp ran (or ended kyxapp); 1 when the session could not be set up; 64
// for an SSH connection without a terminal; 75 when the inbox is full (a
// limit below reached), in which case nothing is written.
//
// Hang-ups and terminations are blocked from the start and taken with
// sigwaitinfo, so none is lost at any moment: one that comes while the
// session is set up ends it there, and removes what was made; one that comes
// later is passed on to kyxapp. kyxapp is started with posix_spawn, which
// sets its signals to their defaults and its mask to the inherited one only
// as it runs kyxapp: a signal for it that comes meanwhile waits for it.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "session_launch.h"

extern char** environ;

namespace {

constexpr int status_setup_failed = 1;
constexpr int status_no_terminal = 64;
constexpr int status_inbox_full = 75;

[[noreturn]] void fail(const std::string& message) {
    hosting::tell("kyxapp-session", message);
    std::exit(status_setup_failed);
}

// The signals that end a session, and SIGCHLD, by which kyxapp's end is
// waited for. SIGINT and SIGQUIT come from the terminal and are kyxapp's:
// the launcher ignores them, and they are held across the start as well.
sigset_t session_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGCHLD);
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

// "1000" -> 1000, "500M" -> 500 MiB; K, M, G and T are powers of 1024.
bool parse_size(const char* text, unsigned long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *text == '-') return false;
    int shift = 0;
    switch (*end) {
        case '\0': break;
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        case 'T': shift = 40; break;
        default: return false;
    }
    if (*end != '\0' && end[1] != '\0') return false;
    if (shift != 0 && value > (~0ULL >> shift)) return false;
    value <<= shift;
    return true;
}

struct Limits {
    bool max_sessions_set = false, min_free_set = false;
    unsigned long long max_sessions = 0, min_free = 0;
};

// The number of entries in the inbox other than . and .., or -1.
long long entries_in(const std::string& directory) {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return -1;
    long long count = 0;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    ::closedir(listing);
    return count;
}

bool inbox_full(const std::string& inbox, const Limits& limits) {
    if (limits.max_sessions_set) {
        const long long sessions = entries_in(inbox);
        if (sessions < 0) fail("cannot read the inbox " + inbox);
        if (static_cast<unsigned long long>(sessions) >= limits.max_sessions) return true;
    }
    if (limits.min_free_set) {
        struct statvfs space = {};
        if (::statvfs(inbox.c_str(), &space) != 0) fail("cannot see the free space of the inbox " + inbox);
        const unsigned long long free_bytes =
            static_cast<unsigned long long>(space.f_bavail) * static_cast<unsigned long long>(space.f_frsize);
        if (free_bytes < limits.min_free) return true;
    }
    return false;
}

// The session directory's name: start time to the nanosecond, then the
// suffix that mkdtemp fills in.
std::string session_pattern(const std::string& inbox) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char stamp[64];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::snprintf(stamp + length, sizeof stamp - length, ".%09ld", static_cast<long>(now.tv_nsec));
    return inbox + "/" + stamp + "-XXXXXXXX";
}

// An application in the directory: a regular file named *.app or *.APP
// (hidden ones too). kyxapp removes its own temporary file on every way out
// it controls.
bool holds_application(const std::string& directory) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        const bool named = name.size() > 4 && (name.ends_with(".app") || name.ends_with(".APP"));
        std::error_code kind;
        if (named && entry.is_regular_file(kind)) return true;
    }
    return false;
}

void remove_session(const std::string& session) {
    if (::chdir("/") != 0) return;
    std::error_code error;
    std::filesystem::remove_all(session, error);
}

// The session's signals, held from the start on; returns the mask the
// launcher was started with, which kyxapp gets back.
sigset_t hold_session_signals(sigset_t& held) {
    held = session_signals();
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGQUIT);
    sigset_t inherited_mask;
    ::sigprocmask(SIG_BLOCK, &held, &inherited_mask);
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGQUIT, SIG_IGN);
    // kyxapp's end is waited for, not reaped by an inherited "ignore".
    ::signal(SIGCHLD, SIG_DFL);
    return inherited_mask;
}

constexpr const char* usage = "usage: kyxapp-session [--max-sessions=N] [--min-free=SIZE] INBOX";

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
        const std::string name = option.substr(0, equals),
                          value = equals == std::string::npos ? "" : option.substr(equals + 1);
        unsigned long long number = 0;
        if (equals == std::string::npos || !parse_size(value.c_str(), number)) fail("bad option " + option);
        if (name == "--max-sessions" && value.find_first_not_of("0123456789") == std::string::npos) {
            limits.max_sessions_set = true;
            limits.max_sessions = number;
        } else if (name == "--min-free") {
            limits.min_free_set = true;
            limits.min_free = number;
        } else {
            fail("bad option " + option);
        }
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

// The inbox is made on first use; one that others could write into (or
// that is someone else's) would let them plant or remove applications.
void check_inbox(const std::string& inbox) {
    struct stat inbox_status = {};
    if (::lstat(inbox.c_str(), &inbox_status) != 0) {
        if (::mkdir(inbox.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot make the inbox " + inbox);
        if (::lstat(inbox.c_str(), &inbox_status) != 0) fail("cannot make the inbox " + inbox);
    }
    if (!S_ISDIR(inbox_status.st_mode)) fail("the inbox " + inbox + " is no directory");
    if (inbox_status.st_uid != ::geteuid()) fail("the inbox " + inbox + " does not belong to this account");
    if (inbox_status.st_mode & (S_IWGRP | S_IWOTH)) fail("the inbox " + inbox + " is writable by others");
}

// Makes the session's directory and enters it; a hang-up or termination
// that has come by then ends the session with 128 + its number, and leaves
// no directory.
std::string enter_session_directory(const std::string& inbox) {
    if (const int signal_number = ending_signal()) std::exit(128 + signal_number);
    std::string session = session_pattern(inbox);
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

// Until kyxapp ends: a hang-up or termination for the launcher is passed on
// to it. Returns kyxapp's status, or 128 + the signal that ended it.
int wait_for(pid_t child) {
    const sigset_t waited = session_signals();
    for (;;) {
        siginfo_t info{};
        const int signal_number = ::sigwaitinfo(&waited, &info);
        if (signal_number == SIGHUP || signal_number == SIGTERM) {
            ::kill(child, signal_number);
            continue;
        }
        int wait_status = 0;
        const pid_t ended = ::waitpid(child, &wait_status, WNOHANG);
        if (ended == child) return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
        if (ended < 0 && errno != EINTR) return status_setup_failed;
    }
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
    check_inbox(inbox);
    if (inbox_full(inbox, limits)) {
        hosting::tell("kyxapp-session", "no more applications are taken at the moment, please try again later.");
        return status_inbox_full;
    }

    // kyxapp runs as a child so that the directory can be cleared after it.
    const std::string session = enter_session_directory(inbox);
    const int status = wait_for(start_kyxapp(program, held, inherited_mask, session));
    if (!holds_application(session)) remove_session(session);
    return status;
}
