// The application file as a real run writes it: a form typed in the
// terminal, F10, and the file in the working directory byte for byte; and a
// target that may not be replaced, which stops the run and keeps what it was.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fields.h"
#include "filled_forms.h"
#include "pty_session.h"
#include "screens.h"

namespace {

constexpr const char* f10 = "\x1b[21~";

const std::string separator = "\xC4" + std::string(77, '\xCD') + "\xC4";

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every field typed in (tests/data/typed_form.keys), the handle with an o
// with diaeresis as a UTF-8 terminal sends it: the file is typed_form.app.
TEST(ApplicationFileEndToEnd, TypedFormGivesTheFileByteForByte) {
    PtySession session;
    reach_form(session);
    ASSERT_NO_FATAL_FAILURE(fill_form(session, "typed_form"));
    ASSERT_EQ(session.wait_exit(), 0);
    EXPECT_TRUE(screen_matches(session, closing_screen));

    EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{"Bj\xC3\xB6rk.app"});
    const std::string bytes = read_file_bytes(session.directory() + "/Bj\xC3\xB6rk.app");
    EXPECT_EQ(bytes, form_file("typed_form"));
}

// F10 at once: the handle is "--", and the file is named after it.
TEST(ApplicationFileEndToEnd, ImmediateF10WritesTheDashHandle) {
    PtySession session;
    reach_form(session);
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string bytes = read_file_bytes(session.directory() + "/--.app");
    ASSERT_EQ(bytes.size(), 663u + 29 + 2 * 2 + 1);
    EXPECT_NE(bytes.find("\r\n" + std::string(29, ' ') + "KYX Application for --\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n  HaNDLe : --\r\n"), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - separator.size()), separator);
}

// A read-only file of that name: the run stops at F10 with access denied,
// readable below the form on a restored terminal, and the file is untouched.
TEST(ApplicationFileEndToEnd, ReadOnlyTargetStopsTheRunAndStaysAsItWas) {
    PtyOptions options;
    options.as_unprivileged_user = true;
    PtySession session(options);
    const std::string target = session.directory() + "/Quasar.app";
    {
        // The earlier application, which the run must leave as it is.
        std::ofstream(target, std::ios::binary) << "earlier application";
    }
    ::chmod(target.c_str(), 0444);
    reach_form(session);
    visit(session, "Quasar\r", real_name_field);
    session.send(f10);

    EXPECT_EQ(session.wait_exit(), 5);
    // The terminal is restored first, so its own line-end translation may
    // add a CR before the program's CR LF: what counts is the row it shows.
    EXPECT_NE(session.output().find("Runtime error 005 at 0010:000D.\r"), std::string::npos);
    bool shown = false;
    for (int row = 1; row <= 25; ++row)
        shown = shown || session.row_text(row).find("Runtime error 005 at 0010:000D.") == 0;
    EXPECT_TRUE(shown) << "the message does not start a row of its own";
    EXPECT_FALSE(screen_matches(session, closing_screen)) << "the closing screen was shown after the failure";
    EXPECT_EQ(read_file_bytes(target), "earlier application");
    EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{"Quasar.app"});
    const termios after = session.modes();
    EXPECT_TRUE((after.c_lflag & ICANON) && (after.c_lflag & ECHO)) << "terminal left in raw mode";
}

// The pid of the one child of a process (kyxapp under strace), or -1.
pid_t only_child_of(pid_t parent) {
    std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    pid_t child = -1;
    children >> child;
    return child;
}

// Ctrl-C while the finished file is still on its way to disk (its fsync held
// up for 1.5 s): the run ends as a break, the temporary file goes, and the
// earlier file of that name stays as it was. The key and kill -INT alike.
TEST(ApplicationFileEndToEnd, BreakWhileTheFileIsWrittenKeepsTheEarlierFile) {
    for (const bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "Ctrl-C" : "kill -INT");
        PtySession session(with_injected_fault("fsync:delay_enter=1500000"));
        const std::string target = session.directory() + "/Quasar.app";
        {
            // The earlier application, which the run must leave as it is.
            std::ofstream(target, std::ios::binary) << "earlier application";
        }
        reach_form(session);
        visit(session, "Quasar\r", 1);
        session.send(f10);
        // The temporary file beside the earlier one: the write is under way.
        ASSERT_TRUE(session.wait_until([&] { return directory_entries(session.directory()).size() == 2; }));
        session.wait_until([] { return false; }, 500);
        if (by_key) {
            session.send("\x03");
        } else {
            const pid_t kyxapp = only_child_of(session.pid());
            ASSERT_GT(kyxapp, 0);
            ::kill(kyxapp, SIGINT);
        }
        EXPECT_EQ(session.wait_exit(), 255);
        EXPECT_NE(session.output().find("^C"), std::string::npos) << "no ^C shown";
        EXPECT_FALSE(screen_matches(session, closing_screen));
        EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{"Quasar.app"});
        EXPECT_EQ(read_file_bytes(target), "earlier application");
    }
}

}  // namespace
