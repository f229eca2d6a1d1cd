// The launcher on its own, in a pseudo-terminal: the inbox it makes or
// refuses, session directories in order of arrival, and what it keeps.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hosting_support.h"
#include "screens.h"

namespace {

PtyOptions launcher(const std::string& inbox) {
    PtyOptions options;
    options.program = launcher_path();
    options.arguments = {inbox};
    return options;
}

TEST(Launcher, MakesAMissingInboxForItsAccountAlone) {
    const std::string inbox = make_temporary_directory() + "/inbox";
    PtySession session(launcher(inbox));
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    struct stat made{};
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

}  // namespace
