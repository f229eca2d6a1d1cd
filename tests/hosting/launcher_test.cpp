// The launcher on its own, in a pseudo-terminal: the inbox it makes or
// refuses, session directories in order of arrival, and what it keeps.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "hosting_support.h"
#include "screens.h"

namespace {

PtyOptions launcher(const std::string& inbox, const std::vector<std::string>& options_first = {}) {
    PtyOptions options;
    options.program = launcher_path();
    options.arguments = options_first;
    options.arguments.push_back(inbox);
    return options;
}

// An empty inbox, made beforehand.
std::string made_inbox() {
    const std::string inbox = make_temporary_directory() + "/inbox";
    EXPECT_EQ(::mkdir(inbox.c_str(), 0700), 0);
    return inbox;
}

// A program for the launcher to run instead of kyxapp (KYXAPP): a shell
// script of these lines, in a fresh directory.
std::string script(const std::string& name, const std::string& lines) {
    const std::string path = make_temporary_directory() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << lines;
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
}

// A program that ends on no signal but SIGKILL: it ignores SIGHUP and
// SIGTERM, and sleeps in the session directory.
const std::string& deaf_program() {
    static const std::string path = script("deaf", "trap '' HUP TERM\nexec sleep 600\n");
    return path;
}

// The state letter of a process in /proc (R, S, T for stopped...), or 0.
char process_state(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t end_of_name = text.rfind(')');
    return end_of_name == std::string::npos || end_of_name + 2 >= text.size() ? 0 : text[end_of_name + 2];
}

std::string process_name(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// The processes of a session other than the launcher itself: kyxapp, once
// it has been started in the session directory.
std::vector<pid_t> started_in(const std::string& inbox, pid_t launcher) {
    std::vector<pid_t> found = processes_in(inbox);
    found.erase(std::remove(found.begin(), found.end(), launcher), found.end());
    return found;
}

TEST(Launcher, MakesAMissingInboxForItsAccountAlone) {
    const std::string inbox = make_temporary_directory() + "/inbox";
    PtySession session(launcher(inbox));
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    struct stat made = {};
    ASSERT_EQ(::stat(inbox.c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0700u);
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    EXPECT_TRUE(entries_below(inbox).empty()) << "Ctrl-C left its session directory";
}

TEST(Launcher, RefusesAnInboxThatOthersCouldWriteTo) {
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"group-writable", 0770}, {"world-writable", 0703}, {"sticky like /tmp", 01777}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string inbox = make_temporary_directory() + "/inbox";
        ASSERT_EQ(::mkdir(inbox.c_str(), 0700), 0);
        ::chmod(inbox.c_str(), c.mode);
        PtySession session(launcher(inbox));
        EXPECT_EQ(session.wait_exit(), 1);
        EXPECT_NE(session.output().find("writable by others"), std::string::npos) << escape_bytes(session.output());
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

// The host's limits on what applicants leave behind: the number of entries
// in the inbox, and the space left free on its file system. At a limit a
// new session says so in one sentence, makes nothing and ends with 75;
// below it, kyxapp runs.
TEST(Launcher, TurnsSessionsAwayAtTheInboxLimits) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool turned_away;
    } cases[] = {
        {"three sessions kept, three allowed", {"--max-sessions=3"}, true},
        {"three sessions kept, four allowed", {"--max-sessions=4"}, false},
        {"none allowed", {"--max-sessions=0"}, true},
        {"more free space asked than any disk has", {"--min-free=1000000T"}, true},
        {"a kilobyte free asked", {"--min-free=1K"}, false},
        {"both, the count reached", {"--min-free=1K", "--max-sessions=2"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string inbox = made_inbox();
        for (const char* kept : {"/20261201-100000.000000001-aaaaaaaa", "/20261201-100000.000000002-bbbbbbbb",
                                 "/20261201-100000.000000003-cccccccc"})
            ASSERT_EQ(::mkdir((inbox + kept).c_str(), 0700), 0);
        PtySession session(launcher(inbox, c.options));
        if (c.turned_away) {
            EXPECT_EQ(session.wait_exit(), 75);
            EXPECT_NE(session.output().find("no more applications are taken at the moment, please try again later."),
                      std::string::npos)
                << escape_bytes(session.output());
        } else {
            ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
            EXPECT_EQ(session_directories(inbox).size(), 4u);
            session.send("\x03");
            EXPECT_EQ(session.wait_exit(), 255);
        }
        EXPECT_EQ(session_directories(inbox).size(), 3u) << "the inbox changed";
    }
}

TEST(Launcher, RefusesBadOptions) {
    for (const std::string option :
         {"--max-sessions=many", "--max-sessions=2K", "--min-free=5X", "--min-free=-1", "--min-free", "--colour=blue",
          "--idle-limit=0", "--idle-limit=1e3", "--session-limit=10d", "--max-per-source=0",
          "--max-per-source=99999999999999999999999", "--session-limit=-5"}) {
        SCOPED_TRACE(option);
        const std::string inbox = made_inbox();
        PtySession session(launcher(inbox, {option}));
        EXPECT_EQ(session.wait_exit(), 1);
        EXPECT_NE(session.output().find("bad option " + option), std::string::npos) << escape_bytes(session.output());
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

// The receipt: after the closing screen, which stays as kyxapp drew it, one
// line names the file and says that nothing is to be uploaded; a session
// that wrote nothing gets none.
TEST(Launcher, ReceiptFollowsTheClosingScreen) {
    const struct {
        const char* handle;  // nullptr: Ctrl-C on the form
        const char* file;
    } cases[] = {{"Quasar", "Quasar.app"}, {"Spaceballs", "Spacebal.APP"}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.handle != nullptr ? c.handle : "Ctrl-C");
        const std::string inbox = made_inbox();
        PtySession session(launcher(inbox));
        if (c.handle == nullptr) {
            reach_form(session);
            session.send("\x03");
            EXPECT_EQ(session.wait_exit(), 255);
            EXPECT_EQ(session.output().find("has reached the group"), std::string::npos);
            continue;
        }
        fill_short_form(session, c.handle, "Anna Svensson");
        EXPECT_EQ(session.wait_exit(), 0);
        expect_receipt(session, c.file);
        const std::vector<std::string> sessions = session_directories(inbox);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(entries_below(inbox + "/" + sessions[0]), std::vector<std::string>{c.file});
    }
}

// The receipt names the file as the applicant's terminal can show it: on a
// UTF-8 terminal each printable character as it is, on a code page 437 one
// as its byte there; a control or a byte of no UTF-8 in a name (not one
// kyxapp writes, but any program run as kyxapp may) only as ?.
TEST(Launcher, ReceiptShowsTheNameAsTheTerminalCan) {
    const struct {
        const char* terminal;
        std::vector<std::string> environment;
        bool cp437;
        const char* handle;  // typed, as the terminal sends it
        const char* shown;   // the name as the receipt writes it
    } cases[] = {
        {"UTF-8", {}, false, "Bj\xC3\xB6rk", "Bj\xC3\xB6rk.app"},
        {"code page 437 locale", {"LC_ALL=C.IBM437"}, true, "Bj\x94rk", "Bj\x94rk.app"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.terminal);
        const std::string inbox = made_inbox();
        PtyOptions options = launcher(inbox);
        options.environment = c.environment;
        options.cp437_terminal = c.cp437;
        PtySession session(options);
        fill_short_form(session, c.handle, "Anna Svensson");
        EXPECT_EQ(session.wait_exit(), 0);
        expect_receipt(session, c.shown, "Bj\xC3\xB6rk.app");
        const std::vector<std::string> sessions = session_directories(inbox);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(entries_below(inbox + "/" + sessions[0]), std::vector<std::string>{"Bj\xC3\xB6rk.app"});
    }
    {
        SCOPED_TRACE("a name with ESC, C1 CSI and a byte of no UTF-8");
        const std::string inbox = made_inbox();
        PtyOptions options = launcher(inbox);
        options.environment = {"KYXAPP=" + script("odd-name", ": > \"$(printf 'A\\033[2JB\\302\\233C\\377.app')\"\n")};
        PtySession session(options);
        EXPECT_EQ(session.wait_exit(), 0);
        // All that is written: the line, and the line end as the terminal sends it.
        const std::string line = "A?[2JB?C?.app has reached the group: nothing is to be uploaded.";
        EXPECT_EQ(session.output().rfind(line, 0), 0u) << escape_bytes(session.output());
        EXPECT_EQ(session.output().find_first_not_of("\r\n", line.size()), std::string::npos)
            << escape_bytes(session.output());
    }
}

// The time limits, set short: a session without keys, also in the middle
// of an entry, and one kept busy past its whole time, each end as a hang-up
// ends them (129, nothing kept, the terminal's modes given back) with one
// line saying which limit it was. The idle time counts from the last key
// that reached the terminal.
TEST(Launcher, TimeLimitsEndASessionAsAHangUpWould) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* name;
        std::vector<std::string> options;
        // suspended: the launcher started by a shell with job control, in
        // a process group of its own that Ctrl-Z can stop (a session
        // leader's, as under sshd, ignores it), and Ctrl-Z's SIGTSTP sent
        // to that group.
        bool in_form, typing, suspended;
        const char* line;
        double least_s, most_s;  // how long the session may have run
    } cases[] = {
        {"idle on the logo", {"--idle-limit=2"}, false, false, false, "no key was pressed for 2 seconds.", 1.9, 5},
        {"idle in an entry", {"--idle-limit=2s"}, true, false, false, "no key was pressed for 2 seconds.", 1.9, 5},
        {"stopped by Ctrl-Z", {"--idle-limit=2"}, true, false, true, "no key was pressed for 2 seconds.", 1.9, 5},
        {"typing past the session limit",
         {"--idle-limit=1m", "--session-limit=3"},
         true,
         true,
         false,
         "its time limit of 3 seconds was reached.",
         2.9,
         6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string inbox = made_inbox();
        const auto start = Clock::now();
        PtyOptions options = launcher(inbox, c.options);
        if (c.suspended) {
            options.arguments.insert(options.arguments.begin(), {"-mc", "\"$0\" \"$@\"; exit $?", options.program});
            options.program = "/bin/sh";
        }
        PtySession session(options);
        if (c.in_form) {
            reach_form(session);
            session.send("Quas");
            ASSERT_TRUE(session.wait_for_text(6, "Quas"));
        }
        if (c.suspended) {
            const std::vector<pid_t> in_session = processes_in(inbox);
            ASSERT_FALSE(in_session.empty());
            ASSERT_NE(::getpgid(in_session.front()), session.pid()) << "the shell gave the launcher no group";
            ::kill(-::getpgid(in_session.front()), SIGTSTP);
        }
        int status = -1;
        for (int key = 0; status == -1 && key < 100; ++key) {
            if (c.typing) session.send(key % 2 ? "\x7f" : "x");  // a letter, then Backspace
            status = session.wait_exit(250);
        }
        const double ran_s = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(status, 129);
        EXPECT_GE(ran_s, c.least_s);
        EXPECT_LE(ran_s, c.most_s);
        EXPECT_NE(session.output().find(std::string("kyxapp-session: the session was ended: ") + c.line),
                  std::string::npos)
            << escape_bytes(session.output());
        EXPECT_EQ(session.modes().c_lflag, session.initial_modes().c_lflag) << "the terminal was left raw";
        EXPECT_TRUE(eventually([&] { return processes_in(inbox).empty(); }, 2000));
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

// Keys every half second keep a session going past its idle limit, also a
// limit shorter than any step of the terminal's access time: the limit
// counts from the last key that reached the terminal, to the moment, and
// once the keys stop the session ends when the limit says.
TEST(Launcher, KeysKeepTheIdleLimitOff) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* option;
        double limit_s;
        int keys;        // one every half second
        bool left_idle;  // after them, the limit ends the session; else Ctrl-C
    } cases[] = {{"--idle-limit=10", 10, 28, false}, {"--idle-limit=2", 2, 20, true}};
    struct Running {
        std::unique_ptr<PtySession> session;
        Clock::time_point last_key, ended;
        int status = -1;
    };
    std::vector<Running> running;
    for (const auto& c : cases) {
        running.push_back({std::make_unique<PtySession>(launcher(made_inbox(), {c.option})), {}, {}});
        reach_form(*running.back().session);
    }
    for (int key = 0; key < 28; ++key) {
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (r.status == -1 && key < cases[i].keys) {
                r.session->send(key % 2 ? "\x7f" : "x");  // a letter, then Backspace
                r.last_key = Clock::now();
            }
        }
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (r.status != -1) continue;
            r.status = r.session->wait_exit(250);
            r.ended = Clock::now();
            EXPECT_FALSE(r.status != -1 && key < cases[i].keys) << cases[i].option << " ended after " << key << " keys";
        }
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(cases[i].option);
        Running& r = running[i];
        if (!cases[i].left_idle) {
            ASSERT_EQ(r.status, -1);
            r.session->send("\x03");
            EXPECT_EQ(r.session->wait_exit(), 255);
            continue;
        }
        if (r.status == -1) {
            r.status = r.session->wait_exit(10000);
            r.ended = Clock::now();
        }
        EXPECT_EQ(r.status, 129);
        const double idle_s = std::chrono::duration<double>(r.ended - r.last_key).count();
        report_figure("launcher: an idle limit of %.0f s ended the session %.2f s after the last key", cases[i].limit_s,
                      idle_s);
        EXPECT_GE(idle_s, cases[i].limit_s - 0.1);
        EXPECT_LE(idle_s, cases[i].limit_s + 1);
        EXPECT_NE(r.session->output().find("the session was ended: no key was pressed for 2 seconds."),
                  std::string::npos)
            << escape_bytes(r.session->output());
    }
}

// A hang-up (the terminal closed, or SIGHUP) or SIGTERM for the launcher
// ends the session within the grace that a time limit gives, whatever the
// program does: kyxapp stopped from outside is continued with the signal,
// and a program that ignores both is killed once the grace is over. When the
// signal comes in a limit's grace, the status is the signal's and the line
// names the limit. Every way, the folder goes, and the source's slot.
TEST(Launcher, EveryEndingHoldsWithinTheGrace) {
    using Clock = std::chrono::steady_clock;
    enum class Ending { TerminalClosed, HangUp, Termination };
    const char* const session_limit_line =
        "kyxapp-session: the session was ended: its time limit of 1 second was reached.";
    const struct {
        const char* name;
        bool deaf;  // the program ignores SIGHUP and SIGTERM; else kyxapp, stopped by SIGSTOP
        std::vector<std::string> options;
        Ending ending;
        int after_ms;  // when the ending comes, once the program runs
        int status;
        const char* line;        // the launcher's line, or nullptr for none
        double least_s, most_s;  // how long the session may last after the ending
    } cases[] = {
        {"kyxapp stopped, the terminal closed", false, {}, Ending::TerminalClosed, 0, 129, nullptr, 0, 3},
        {"kyxapp stopped, SIGTERM", false, {}, Ending::Termination, 0, 143, nullptr, 0, 3},
        {"a deaf program, the terminal closed", true, {}, Ending::TerminalClosed, 0, 129, nullptr, 4.5, 8},
        {"a deaf program, SIGTERM", true, {}, Ending::Termination, 0, 143, nullptr, 4.5, 8},
        {"SIGHUP in the session limit's grace",
         true,
         {"--session-limit=1"},
         Ending::HangUp,
         2000,
         129,
         session_limit_line,
         2.5,
         6},
        {"SIGTERM in the session limit's grace",
         true,
         {"--session-limit=1"},
         Ending::Termination,
         2000,
         143,
         session_limit_line,
         2.5,
         6},
    };
    struct Running {
        std::string inbox;
        std::unique_ptr<PtySession> session;
        Clock::time_point ending_due, ending_sent, ended;
        bool sent = false;
        int status = -1;
    };
    std::vector<Running> running;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Running r;
        r.inbox = made_inbox();
        PtyOptions options = launcher(r.inbox, c.options);
        options.environment = {"SSH_CONNECTION=192.0.2.7 50000 127.0.0.1 22"};  // a source, which takes a slot
        if (c.deaf) options.environment.push_back("KYXAPP=" + deaf_program());
        r.session = std::make_unique<PtySession>(options);
        const pid_t launcher_pid = r.session->pid();
        pid_t program = -1;
        ASSERT_TRUE(r.session->wait_until([&] {
            const std::vector<pid_t> started = started_in(r.inbox, launcher_pid);
            program = started.size() == 1 ? started.front() : -1;
            return program > 0 && (c.deaf ? process_name(program) == "sleep" : screen_matches(*r.session, logo_screen));
        }));
        if (!c.deaf) {
            ::kill(program, SIGSTOP);
            ASSERT_TRUE(eventually([&] { return process_state(program) == 'T'; }, 2000));
        }
        r.ending_due = Clock::now() + std::chrono::milliseconds(c.after_ms);
        running.push_back(std::move(r));
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (bool waiting = true; waiting && Clock::now() < deadline;) {
        waiting = false;
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& r = running[i];
            if (!r.sent && Clock::now() >= r.ending_due) {
                if (cases[i].ending == Ending::TerminalClosed)
                    r.session->close_terminal();
                else
                    ::kill(r.session->pid(), cases[i].ending == Ending::HangUp ? SIGHUP : SIGTERM);
                r.sent = true;
                r.ending_sent = Clock::now();
            }
            if (r.status == -1) {
                r.status = r.session->wait_exit(20);
                r.ended = Clock::now();
                waiting = waiting || r.status == -1;
            }
        }
    }
    for (std::size_t i = 0; i < running.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Running& r = running[i];
        EXPECT_EQ(r.status, cases[i].status) << escape_bytes(r.session->output());
        const double lasted_s = std::chrono::duration<double>(r.ended - r.ending_sent).count();
        report_figure("launcher, %s: ended %.2f s after it, status %d", cases[i].name, lasted_s, r.status);
        EXPECT_GE(lasted_s, cases[i].least_s);
        EXPECT_LE(lasted_s, cases[i].most_s);
        if (cases[i].line != nullptr) {
            EXPECT_NE(r.session->output().find(cases[i].line), std::string::npos) << escape_bytes(r.session->output());
        } else if (cases[i].ending != Ending::TerminalClosed) {
            EXPECT_EQ(r.session->output().find("the session was ended"), std::string::npos);
        }
        EXPECT_TRUE(eventually([&] { return processes_in(r.inbox).empty(); }, 2000));
        EXPECT_TRUE(entries_below(r.inbox).empty()) << "a folder or a slot was left";
        for (const pid_t left : processes_in(r.inbox)) ::kill(left, SIGKILL);  // none, unless the test failed
    }
}

// Sessions from one address (SSH_CONNECTION's first word): three at once by
// default, a fourth turned away (75, one sentence, nothing made) while
// another address still gets in; an IPv6 address counts by its /64. One
// that ends frees its slot, and no slot is left behind.
TEST(Launcher, AFourthSessionFromOneAddressIsTurnedAway) {
    const struct {
        const char* name;
        const char* address;
        const char* same_network;  // another address that counts as the same source
        const char* other;         // one that does not
    } cases[] = {
        {"IPv4", "192.0.2.7", "192.0.2.7", "192.0.2.8"},
        {"IPv6", "2001:db8::1", "2001:db8::2:3", "2001:db8:0:1::1"},
        {"IPv4 as IPv6", "::ffff:192.0.2.7", "192.0.2.7", "::ffff:192.0.2.9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string inbox = made_inbox();
        auto from = [&](const std::string& address) {
            PtyOptions options = launcher(inbox);
            options.environment = {"SSH_CONNECTION=" + address + " 50000 127.0.0.1 22"};
            return std::make_unique<PtySession>(options);
        };
        std::vector<std::unique_ptr<PtySession>> running;
        for (int i = 0; i < 3; ++i) {
            running.push_back(from(c.address));
            ASSERT_TRUE(running.back()->wait_until([&] { return screen_matches(*running.back(), logo_screen); }));
        }
        auto fourth = from(c.same_network);
        EXPECT_EQ(fourth->wait_exit(), 75);
        EXPECT_NE(fourth->output().find("too many sessions from your address at the moment, please try again later."),
                  std::string::npos)
            << escape_bytes(fourth->output());
        EXPECT_EQ(session_directories(inbox).size(), 3u);
        auto other = from(c.other);
        EXPECT_TRUE(other->wait_until([&] { return screen_matches(*other, logo_screen); }));
        running.front()->send("\x03");
        EXPECT_EQ(running.front()->wait_exit(), 255);
        auto again = from(c.same_network);
        EXPECT_TRUE(again->wait_until([&] { return screen_matches(*again, logo_screen); }));
        running.push_back(std::move(again));
        running.push_back(std::move(other));
        for (auto& session : running) {
            if (!session->running()) continue;
            session->send("\x03");
            EXPECT_EQ(session->wait_exit(), 255);
        }
        EXPECT_TRUE(entries_below(inbox).empty()) << "a slot or a session was left";
    }
}

// Fifty sessions started at once against a limit of ten, several times:
// exactly ten run, the forty others are turned away. Both limits are
// taken under a lock, never by a count read and then acted on.
TEST(Launcher, FiftySessionsAtOnceLeaveExactlyTheLimitRunning) {
    constexpr int at_once = 50, limit = 10, rounds = 4;
    const struct {
        const char* name;
        std::string option;
        const char* address;
    } cases[] = {
        {"--max-sessions", "--max-sessions=" + std::to_string(limit), nullptr},
        {"--max-per-source", "--max-per-source=" + std::to_string(limit), "198.51.100.4"},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            const std::string inbox = made_inbox();
            // Each waits at a gate, a FIFO, for a line, and then runs the
            // launcher: the fifty lines written at once let them all go at
            // the same moment (and one that came late, on its arrival).
            const std::string gate = make_temporary_directory() + "/gate";
            ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
            const int gate_fd = ::open(gate.c_str(), O_RDWR);
            std::vector<std::unique_ptr<PtySession>> group;
            for (int i = 0; i < at_once; ++i) {
                PtyOptions options;
                options.program = "/bin/sh";
                options.arguments = {
                    "-c", "read x < \"$0\"; exec \"$1\" \"$2\" \"$3\"", gate, launcher_path(), c.option, inbox};
                if (c.address != nullptr) options.environment = {"SSH_CONNECTION=" + std::string(c.address) + " 1 2 3"};
                group.push_back(std::make_unique<PtySession>(options));
            }
            ::usleep(300 * 1000);  // all at the gate, or nearly
            const std::string lines(at_once, '\n');
            ASSERT_EQ(::write(gate_fd, lines.data(), lines.size()), at_once);
            int running = 0, turned_away = 0;
            for (auto& session : group) {
                ASSERT_TRUE(session->wait_until(
                    [&] { return !session->running() || screen_matches(*session, logo_screen); }, 10000));
                if (session->running())
                    ++running;
                else
                    turned_away += session->wait_exit() == 75;
            }
            ::close(gate_fd);
            EXPECT_EQ(running, limit);
            EXPECT_EQ(turned_away, at_once - limit);
            EXPECT_EQ(session_directories(inbox).size(), static_cast<std::size_t>(limit));
            group.clear();
            EXPECT_TRUE(eventually([&] { return processes_in(inbox).empty() && entries_below(inbox).empty(); }, 5000));
        }
    }
}

// Two applicants one after the other, both "Quasar": two directories, in
// the order they came, each with its own file.
TEST(Launcher, SessionsSortInOrderOfArrivalAndKeepTheirOwnFiles) {
    const std::string inbox = make_temporary_directory() + "/inbox";
    for (const std::string name : {"First", "Second"}) {
        PtySession session(launcher(inbox));
        fill_short_form(session, "Quasar", name);
        EXPECT_EQ(session.wait_exit(), 0);
    }
    const std::vector<std::string> sessions = session_directories(inbox);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_NE(read_file_bytes(inbox + "/" + sessions[0] + "/Quasar.app").find("ReaL NaMe : First\r\n"),
              std::string::npos);
    EXPECT_NE(read_file_bytes(inbox + "/" + sessions[1] + "/Quasar.app").find("ReaL NaMe : Second\r\n"),
              std::string::npos);
}

// Applications left by one address are counted per hour (and per day), over
// every session and whatever is collected meanwhile: at the limit its next
// session is turned away (75, one sentence, nothing made), in the same /64
// too, while another address still gets in.
TEST(Launcher, AnAddressLeavesAtMostItsApplicationsAnHour) {
    const std::string inbox = made_inbox();
    auto from = [&](const std::string& address, const std::string& option) {
        PtyOptions options = launcher(inbox, {option});
        options.environment = {"SSH_CONNECTION=" + address + " 50000 127.0.0.1 22"};
        return std::make_unique<PtySession>(options);
    };
    for (const char* address : {"2001:db8::1", "2001:db8::2"}) {
        auto session = from(address, "--max-per-source-hour=2");
        fill_short_form(*session, "Quasar", address);
        EXPECT_EQ(session->wait_exit(), 0);
    }
    // The finished sessions collected: they still count.
    const std::string collected = make_temporary_directory();
    for (const std::string& session : session_directories(inbox))
        ASSERT_EQ(::rename((inbox + "/" + session).c_str(), (collected + "/" + session).c_str()), 0);
    for (const char* option : {"--max-per-source-hour=2", "--max-per-source-day=2"}) {
        SCOPED_TRACE(option);
        auto third = from("2001:db8::3", option);
        EXPECT_EQ(third->wait_exit(), 75);
        EXPECT_NE(third->output().find("your address has left as many applications as it may for now, please try "
                                       "again later."),
                  std::string::npos)
            << escape_bytes(third->output());
        EXPECT_TRUE(session_directories(inbox).empty());
    }
    auto other = from("2001:db8:0:1::1", "--max-per-source-hour=2");
    EXPECT_TRUE(other->wait_until([&] { return screen_matches(*other, logo_screen); }));
    other->send("\x03");
    EXPECT_EQ(other->wait_exit(), 255);
}

// Sessions under way are counted apart from applications waiting: an inbox
// full of finished applications does not hold up a session under
// --max-sessions, only under --max-waiting.
TEST(Launcher, ApplicationsWaitingDoNotCountAsSessions) {
    const std::string inbox = made_inbox();
    for (const std::string name : {"First", "Second"}) {
        PtySession session(launcher(inbox));
        fill_short_form(session, "Quasar", name);
        EXPECT_EQ(session.wait_exit(), 0);
    }
    {
        PtySession session(launcher(inbox, {"--max-sessions=2"}));
        EXPECT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }))
            << escape_bytes(session.output());
        session.send("\x03");
        EXPECT_EQ(session.wait_exit(), 255);
    }
    PtySession session(launcher(inbox, {"--max-waiting=2"}));
    EXPECT_EQ(session.wait_exit(), 75);
    EXPECT_NE(session.output().find("no more applications are taken at the moment"), std::string::npos)
        << escape_bytes(session.output());
    EXPECT_EQ(session_directories(inbox).size(), 2u);
}

// The launcher under strace, which holds the given system calls up (the
// tracer in a session of its own, so that a hang-up sent to the launcher's
// process group does not reach it).
PtyOptions launcher_held_up(const std::string& inbox, const std::string& syscalls, const std::string& delay) {
    PtyOptions options;
    options.program = "/usr/bin/strace";
    // clang-format off
    options.arguments = {"-DDD", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscalls,
                         "-e", "inject=" + syscalls + ":" + delay, launcher_path(), inbox};
    // clang-format on
    // In the sanitized build: LeakSanitizer cannot run under a tracer, and
    // would fail the launcher's end.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    options.environment = {"ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"};
    return options;
}

// A hang-up while the session directory is being made (its mkdir done, the
// return held up): the directory goes again, no message is written to the
// terminal that hung up, and the status is that of a hang-up.
TEST(Launcher, HangUpWhileTheSessionDirectoryIsMadeLeavesNothing) {
    const std::string inbox = made_inbox();
    PtySession session(launcher_held_up(inbox, "mkdir,mkdirat", "delay_exit=400000"));
    ASSERT_TRUE(session.wait_until([&] { return !session_directories(inbox).empty(); }, 10000));
    ::kill(-session.pid(), SIGHUP);
    EXPECT_EQ(session.wait_exit(10000), 129);
    EXPECT_EQ(session.output().find("kyxapp-session"), std::string::npos) << escape_bytes(session.output());
    EXPECT_TRUE(entries_below(inbox).empty());
}

// A hang-up that reaches kyxapp's process while it is being started: held
// up on the way into running kyxapp, and on its first system call of its
// own. The session ends all the same.
TEST(Launcher, HangUpWhileKyxappIsStartedEndsTheSession) {
    const struct {
        const char* moment;
        const char* syscalls;
        const char* delay;
        // The terminal closed, rather than a hang-up sent to the group: only
        // the launcher gets SIGHUP, and kyxapp may meet the terminal gone
        // (and end with its own status) before it gets the hang-up passed on.
        bool terminal_closed;
    } cases[] = {
        {"as it runs kyxapp", "execve", "delay_enter=400000", false},
        {"at its first system call", "set_robust_list", "delay_exit=400000", false},
        {"the terminal closed as it runs kyxapp, the hang-up passed on late", "execve,kill", "delay_enter=400000",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        const std::string inbox = made_inbox();
        PtySession session(launcher_held_up(inbox, c.syscalls, c.delay));
        ASSERT_TRUE(session.wait_until([&] { return !started_in(inbox, session.pid()).empty(); }, 10000));
        if (c.terminal_closed)
            session.close_terminal();
        else
            ::kill(-session.pid(), SIGHUP);
        EXPECT_EQ(session.wait_exit(10000), 129) << "the session is still up";
        EXPECT_TRUE(eventually([&] { return processes_in(inbox).empty(); }, 2000));
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

// Hang-ups sent to the whole process group in the first moments of many
// sessions, fifty at a time: every session ends, none is left
// waiting for a hang-up it lost.
TEST(Launcher, EarlyHangUpsAtRandomMomentsAreNeverLost) {
    using Clock = std::chrono::steady_clock;
    constexpr int at_once = 50, rounds = 10;
    std::mt19937 random(std::random_device{}());
    // Half of them in the first 6 ms, while the launcher sets the session
    // up and starts kyxapp; half in the first 25 ms.
    std::uniform_int_distribution<int> early_us(0, 6000), moment_us(0, 25000);
    int sessions = 0, left_running = 0, wrong_status = 0, before_kyxapp_drew = 0;
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        const std::string inbox = made_inbox();
        std::vector<std::unique_ptr<PtySession>> group;
        std::vector<Clock::time_point> moments;
        std::vector<bool> sent;
        auto send_due = [&] {
            for (std::size_t i = 0; i < group.size(); ++i)
                // The group exists once the child has made its session.
                if (!sent[i] && Clock::now() >= moments[i]) sent[i] = ::kill(-group[i]->pid(), SIGHUP) == 0;
        };
        for (int i = 0; i < at_once; ++i) {
            group.push_back(std::make_unique<PtySession>(launcher(inbox)));
            moments.push_back(Clock::now() + std::chrono::microseconds(i % 2 ? early_us(random) : moment_us(random)));
            sent.push_back(false);
            send_due();
        }
        while (std::find(sent.begin(), sent.end(), false) != sent.end()) send_due();
        // Ten seconds for the whole round to end.
        const auto round_end = Clock::now() + std::chrono::seconds(10);
        for (auto& session : group) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(round_end - Clock::now()).count();
            const int status = session->wait_exit(static_cast<int>(std::max<long long>(left, 1)));
            left_running += status == -1;
            wrong_status += status != -1 && status != 129;
            before_kyxapp_drew += session->output().empty();
            ++sessions;
        }
        EXPECT_TRUE(eventually([&] { return processes_in(inbox).empty(); }, 2000));
        EXPECT_TRUE(entries_below(inbox).empty()) << "round " << round;
    }
    report_figure("launcher: %d sessions hung up 0-6 or 0-25 ms after their start, %d at once (%d before kyxapp drew "
                  "anything): %d left running, %d with another status than 129; %.1f s in all",
                  sessions, at_once, before_kyxapp_drew, left_running, wrong_status,
                  std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_EQ(left_running, 0);
    EXPECT_EQ(wrong_status, 0);
}

}  // namespace
