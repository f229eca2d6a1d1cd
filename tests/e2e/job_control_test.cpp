// The program under an interactive shell with job control, as a user runs
// it: Ctrl-Z stops it and gives the terminal to the shell, fg brings it back
// repainted, and kill ends it however it was put aside.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "pty_session.h"
#include "screens.h"

namespace {

PtyOptions under_shell() {
    PtyOptions options;
    options.program = "/bin/bash";
    options.arguments = {"--norc", "--noprofile", "-i"};
    options.environment = {"PS1=$ ", "HISTFILE=/dev/null", "KYX=" KYXAPP_BINARY};
    return options;
}

std::string screen_text(const PtySession& session) {
    std::string text;
    for (int y = 1; y <= 25; ++y) text += session.row_text(y) + "\n";
    return text;
}

bool screen_shows(const PtySession& session, const std::string& text) {
    for (int y = 1; y <= 25; ++y)
        if (session.row_text(y).find(text) != std::string::npos) return true;
    return false;
}

// The process whose parent is the shell, or 0.
pid_t child_of(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        pid_t ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            return static_cast<pid_t>(std::stoi(name));
    }
    return 0;
}

// The process's state letter (R, S, T...), or 0 once it is gone or a zombie.
char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    const char state = line[close + 2];
    return state == 'Z' || state == 'X' ? 0 : state;
}

// Starts the program from the shell and waits for its logo; gives its pid.
pid_t start_from_shell(PtySession& session) {
    EXPECT_TRUE(session.wait_until([&] { return screen_shows(session, "$ "); })) << "no shell prompt";
    session.send("\"$KYX\"\r");
    EXPECT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    pid_t pid = 0;
    session.wait_until([&] { return (pid = child_of(session.pid())) != 0; });
    return pid;
}

// bash can miss a change of its job's state: a SIGCHLD that comes while it
// prints job news is put off and then forgotten, and a run that ends just
// after a continue leaves its wait for the continue empty-handed. It collects
// what it missed the next time it waits for a child (the kernel reports the
// older child, the run, first), so where the test needs the shell to know,
// it gives it a command that starts a process.
constexpr char collect_job_changes[] = "/bin/true\r";

bool output_shows(const PtySession& session, std::size_t from, const std::string& text) {
    return session.output().find(text, from) != std::string::npos;
}

void suspend(PtySession& session, pid_t pid) {
    session.send("\x1a");
    EXPECT_TRUE(session.wait_until([&] { return state_of(pid) == 'T' && screen_shows(session, "Stopped"); }))
        << "Ctrl-Z did not stop the run";
}

}  // namespace

TEST(JobControl, SuspendedRunComesBackRepaintedWithFg) {
    PtySession session(under_shell());
    const pid_t pid = start_from_shell(session);
    ASSERT_NE(pid, 0);
    suspend(session, pid);
    EXPECT_FALSE(screen_matches(session, logo_screen)) << "the shell did not get the terminal";
    session.send("fg\r");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); })) << "not repainted";
    session.send(" ");
    EXPECT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }))
        << "keys no longer read";
}

// How the run was put aside before the shell's kill %1 (SIGTERM, then
// SIGCONT to the stopped job).
enum class Aside { CtrlZ, CtrlZThenBg, StoppedFromOutside };

struct KillCase {
    const char* name;
    Aside aside;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class KillOfAStoppedRun : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillOfAStoppedRun, EndsIt) {
    PtySession session(under_shell());
    const pid_t pid = start_from_shell(session);
    ASSERT_NE(pid, 0);
    switch (GetParam().aside) {
        case Aside::CtrlZ: suspend(session, pid); break;
        case Aside::CtrlZThenBg: {
            suspend(session, pid);
            const std::size_t before_bg = session.output().size();
            session.send("bg\r");
            // The shell shows the job running, continues it, then prompts:
            // from that prompt on, a stop is the new one. In the background
            // the run stops again, at its first touch of the terminal.
            ASSERT_TRUE(session.wait_until([&] {
                const std::size_t shown = session.output().find("\" &", before_bg);
                return shown != std::string::npos && output_shows(session, shown, "$ ");
            })) << screen_text(session);
            ASSERT_TRUE(session.wait_until([&] { return state_of(pid) == 'T'; })) << "the run did not stop again";
            // kill continues the job only when the shell knows it stopped.
            session.send(collect_job_changes);
            ASSERT_TRUE(session.wait_until([&] { return output_shows(session, before_bg, "Stopped"); }))
                << screen_text(session);
            break;
        }
        case Aside::StoppedFromOutside:
            ::kill(pid, SIGSTOP);
            ASSERT_TRUE(session.wait_until([&] { return state_of(pid) == 'T'; }));
            session.send("\r");  // the shell reports the stop at its next prompt
            ASSERT_TRUE(session.wait_until([&] { return screen_shows(session, "Stopped"); }));
            break;
    }
    const std::size_t output_before_kill = session.output().size();
    session.send("kill %1\r");
    EXPECT_TRUE(session.wait_until([&] { return state_of(pid) == 0; }, 3000)) << "the run stays stopped";
    // The shell reports the end at its next prompt, once it has collected it.
    session.send(collect_job_changes);
    EXPECT_TRUE(session.wait_until([&] { return screen_shows(session, "Exit 143"); })) << screen_text(session);
    if (GetParam().aside == Aside::StoppedFromOutside) {
        // Stopped where it could not give the terminal back, it does so on its way out.
        EXPECT_NE(session.output().find("\x1b[?2004l", output_before_kill), std::string::npos);
        EXPECT_NE(session.output().find("\x1b[?7h", output_before_kill), std::string::npos);
    }
    session.send("exit\r");
    session.wait_exit();
}

INSTANTIATE_TEST_SUITE_P(JobControl, KillOfAStoppedRun,
                         ::testing::Values(KillCase{"CtrlZ", Aside::CtrlZ}, KillCase{"CtrlZThenBg", Aside::CtrlZThenBg},
                                           KillCase{"StoppedFromOutside", Aside::StoppedFromOutside}),
                         [](const ::testing::TestParamInfo<KillCase>& c) { return std::string(c.param.name); });

// The kitty keyboard mode across a suspension, in a terminal that answers the
// kitty query (the test answers for it; its other answers never come). The
// mode is popped when the run stops and asked for afresh when it goes on: an
// answer within the query's 500 ms pushes it once, a later one not at all.
// However the run was put aside, it is never pushed twice without a pop
// between, and the end pops what is left.
enum class KittyAnswer { AtOnce, Twice, Late };

struct KittyCase {
    const char* name;
    bool stopped_from_outside;  // SIGSTOP: the terminal is not given back before the stop
    KittyAnswer answer;
};

void PrintTo(const KittyCase& c, std::ostream* out) { *out << c.name; }

class KittyModeAfterContinue : public ::testing::TestWithParam<KittyCase> {};

constexpr char kitty_query[] = "\x1b[?u";
constexpr char kitty_answer[] = "\x1b[?1u";
constexpr char kitty_push[] = "\x1b[>1u";
constexpr char kitty_pop[] = "\x1b[<u";

// How deep the terminal's stack of kitty modes gets: -1 when a pop comes
// with nothing pushed, 2 or more when a push comes on top of one.
int deepest_kitty_stack(const std::string& output, int& left) {
    int depth = 0, deepest = 0;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (output.compare(at, sizeof kitty_push - 1, kitty_push) == 0) deepest = std::max(deepest, ++depth);
        if (output.compare(at, sizeof kitty_pop - 1, kitty_pop) == 0 && --depth < 0) return -1;
    }
    left = depth;
    return deepest;
}

// The kitty mode's pushes and pops in what the program wrote, for failure
// messages.
std::string kitty_sequence(const std::string& output) {
    std::string seen;
    for (std::size_t at = 0; at < output.size(); ++at) {
        if (output.compare(at, sizeof kitty_push - 1, kitty_push) == 0) seen += " push";
        if (output.compare(at, sizeof kitty_pop - 1, kitty_pop) == 0) seen += " pop";
    }
    return seen;
}

// Waits for the program's kitty query after `from` and answers it.
bool answer_query(PtySession& session, std::size_t from, KittyAnswer answer) {
    if (!session.wait_until([&] { return output_shows(session, from, kitty_query); })) return false;
    if (answer == KittyAnswer::Late) session.wait_until([] { return false; }, 800);
    session.send(kitty_answer);
    if (answer == KittyAnswer::Twice) session.send(kitty_answer);
    return true;
}

TEST_P(KittyModeAfterContinue, IsAskedForAgainAndPushedAtMostOnce) {
    PtyOptions options = under_shell();
    options.answer_queries = false;
    PtySession session(options);
    ASSERT_TRUE(session.wait_until([&] { return screen_shows(session, "$ "); })) << "no shell prompt";
    session.send("\"$KYX\"\r");
    ASSERT_TRUE(answer_query(session, 0, KittyAnswer::AtOnce)) << "no kitty query at the start";
    ASSERT_TRUE(session.wait_until(
        [&] { return screen_matches(session, logo_screen) && output_shows(session, 0, kitty_push); }));
    pid_t pid = 0;
    ASSERT_TRUE(session.wait_until([&] { return (pid = child_of(session.pid())) != 0; }));

    if (GetParam().stopped_from_outside) {
        ::kill(pid, SIGSTOP);
        ASSERT_TRUE(session.wait_until([&] { return state_of(pid) == 'T'; }));
        session.send("\r");  // the shell reports the stop at its next prompt
        ASSERT_TRUE(session.wait_until([&] { return screen_shows(session, "Stopped"); })) << screen_text(session);
    } else {
        suspend(session, pid);
    }
    const std::size_t before_fg = session.output().size();
    session.send("fg\r");
    ASSERT_TRUE(answer_query(session, before_fg, GetParam().answer)) << "not asked again after the continue";
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); })) << "not repainted";
    session.settle(600);  // past the query's deadline
    const bool in_time = GetParam().answer != KittyAnswer::Late;
    EXPECT_EQ(count_of(session.output().substr(before_fg), kitty_push), in_time ? 1 : 0)
        << "after the continue:" << kitty_sequence(session.output().substr(before_fg));
    if (in_time) {
        session.send("\x1b[27u");  // Esc as the mode sends it: no wait for more
        EXPECT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    }
    session.send("\x03");
    EXPECT_TRUE(session.wait_until([&] { return state_of(pid) == 0; })) << "Ctrl-C did not end the run";
    int left = -1;
    EXPECT_EQ(deepest_kitty_stack(session.output(), left), 1) << kitty_sequence(session.output());
    EXPECT_EQ(left, 0) << "the kitty mode was left on";
    session.send("exit\r");
    session.wait_exit();
}

INSTANTIATE_TEST_SUITE_P(JobControl, KittyModeAfterContinue,
                         ::testing::Values(KittyCase{"CtrlZAnsweredAtOnce", false, KittyAnswer::AtOnce},
                                           KittyCase{"CtrlZAnsweredTwice", false, KittyAnswer::Twice},
                                           KittyCase{"CtrlZAnsweredLate", false, KittyAnswer::Late},
                                           KittyCase{"StoppedFromOutsideAnsweredAtOnce", true, KittyAnswer::AtOnce}),
                         [](const ::testing::TestParamInfo<KittyCase>& c) { return std::string(c.param.name); });
