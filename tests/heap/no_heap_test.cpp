// The program allocates no heap memory while it runs. The real binary runs on
// a pseudo-terminal, as users run it, with an allocator preloaded that logs
// every allocation from main on; each way a run can end is driven through.
// Under the scripted console the flow ends by throwing, which allocates, and
// the terminal code would not run at all: the real binary sees both.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

constexpr const char* down = "\x1b[B";
constexpr const char* up = "\x1b[A";
constexpr const char* f10 = "\x1b[21~";
constexpr const char* ctrl_c = "\x03";

std::string fresh_directory() {
    char pattern[] = "/tmp/kyx-heap-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return made != nullptr ? made : "";
}

bool wait_for_field(PtySession& session, FieldId id) {
    const FieldSpec& field_spec = field_specs[id];
    return session.wait_until(
        [&] { return session.cursor_x() == field_spec.input_column && session.cursor_y() == field_spec.row; });
}

// Through both title screens onto the first field of the form.
void open_form(PtySession& session) {
    ASSERT_TRUE(session.wait_until([&] { return bool(screen_matches(session, logo_screen)); }));
    session.send("x");
    ASSERT_TRUE(session.wait_until([&] { return bool(screen_matches(session, instructions_screen)); }));
    session.send(down);  // an extended key ends a pause as well
    ASSERT_TRUE(wait_for_field(session, 0));
}

// A whole application: typed fields, erasing and recalling, moves both ways,
// a checkbox, the blink running for a while, the terminal made too small and
// large again, a suspend and resume.
void complete_application(PtySession& session, const std::string&) {
    open_form(session);
    session.send("Quasar\r");
    ASSERT_TRUE(wait_for_field(session, 1));
    session.send("John Doe\x7f\x7f\x7f\x04\x06\r");
    ASSERT_TRUE(wait_for_field(session, 2));
    session.send(up);
    ASSERT_TRUE(wait_for_field(session, 1));
    for (FieldId id = 2; id <= 12; ++id) {
        session.send(down);
        ASSERT_TRUE(wait_for_field(session, id));
    }
    session.send(" ");
    session.settle(700);  // long enough for the brackets to blink
    session.resize(60, 20);
    session.settle();
    session.resize(80, 25);
    session.settle();
    session.send_signal(SIGTSTP);
    session.settle();
    session.send_signal(SIGCONT);
    session.settle();
    session.send(f10);
}

void break_on_form(PtySession& session, const std::string&) {
    open_form(session);
    session.send("ab");
    session.settle();
    session.send(ctrl_c);
}

void terminated_on_form(PtySession& session, const std::string&) {
    open_form(session);
    session.send_signal(SIGTERM);
}

// The file's name is taken by a directory: the run ends in the error stop.
void error_stop_at_file(PtySession& session, const std::string& directory) {
    ASSERT_EQ(::mkdir((directory + "/Quasar.app").c_str(), 0755), 0);
    open_form(session);
    session.send("Quasar\r");
    ASSERT_TRUE(wait_for_field(session, 1));
    session.send(f10);
}

struct HeapRun {
    const char* name;
    void (*drive)(PtySession&, const std::string& directory);
    int exit_status;
};

void PrintTo(const HeapRun& run, std::ostream* out) { *out << run.name; }

class NoHeap : public ::testing::TestWithParam<HeapRun> {};

TEST_P(NoHeap, NothingIsAllocatedFromStartToExit) {
    const HeapRun& run = GetParam();
    const std::string directory = fresh_directory();
    ASSERT_FALSE(directory.empty());
    const std::string log = directory + "/heap.log";
    PtyOptions options;
    options.working_directory = directory;
    options.environment = {std::string("LD_PRELOAD=") + KYX_HEAP_SHIM, "KYX_HEAP_LOG=" + log};
    {
        PtySession session(options);
        run.drive(session, directory);
        EXPECT_EQ(session.wait_exit(), run.exit_status);
    }
    std::ifstream in(log);
    ASSERT_TRUE(in) << "the counting allocator was not loaded";
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, "main") << "the counting allocator never saw main";
    std::stringstream rest;
    rest << in.rdbuf();
    EXPECT_EQ(rest.str(), "") << "heap allocations while the program ran";
    ASSERT_EQ(std::system(("rm -rf '" + directory + "'").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, NoHeap,
                         ::testing::Values(HeapRun{"CompleteApplication", complete_application, 0},
                                           HeapRun{"BreakOnTheForm", break_on_form, 255},
                                           HeapRun{"TerminatedOnTheForm", terminated_on_form, 128 + SIGTERM},
                                           HeapRun{"ErrorStopAtTheFile", error_stop_at_file, 5}),
                         [](const auto& run) { return std::string(run.param.name); });

}  // namespace
