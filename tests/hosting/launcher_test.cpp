// The launcher on its own, in a pseudo-terminal: the inbox it makes or
// refuses, session directories in order of arrival, and what it keeps.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// The time limits, set short: a session without keys, also in the middle
// of an entry, and one kept busy past its whole time, each end as a hang-up
// ends them (129, nothing kept, the terminal's modes given back) with one
// line saying which limit it was. The idle time counts from the last key
// read, which the terminal's access time gives to within 8 s.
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
        {"idle on the logo", {"--idle-limit=2"}, false, false, false, "no key was pressed for 2 seconds.", 1.9, 12},
        {"idle in an entry", {"--idle-limit=2s"}, true, false, false, "no key was pressed for 2 seconds.", 1.9, 12},
        {"stopped by Ctrl-Z", {"--idle-limit=2"}, true, false, true, "no key was pressed for 2 seconds.", 1.9, 12},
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

// Keys every half second keep a session going past its idle limit: the
// limit counts from the last key, not from the start.
TEST(Launcher, KeysKeepTheIdleLimitOff) {
    const std::string inbox = made_inbox();
    PtySession session(launcher(inbox, {"--idle-limit=10"}));
    reach_form(session);
    for (int key = 0; key < 28; ++key) {
        session.send(key % 2 ? "\x7f" : "x");
        ASSERT_EQ(session.wait_exit(500), -1) << "ended after " << key << " keys: " << escape_bytes(session.output());
    }
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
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

// The processes of a session other than the launcher itself: kyxapp, once
// it has been started in the session directory.
std::vector<pid_t> started_in(const std::string& inbox, pid_t launcher) {
    std::vector<pid_t> found = processes_in(inbox);
    found.erase(std::remove(found.begin(), found.end(), launcher), found.end());
    return found;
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
    } cases[] = {
        {"as it runs kyxapp", "execve", "delay_enter=400000"},
        {"at its first system call", "set_robust_list", "delay_exit=400000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.moment);
        const std::string inbox = made_inbox();
        PtySession session(launcher_held_up(inbox, c.syscalls, c.delay));
        ASSERT_TRUE(session.wait_until([&] { return !started_in(inbox, session.pid()).empty(); }, 10000));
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
