// ./build.sh run as the README gives it, started from another folder: it
// builds in the project's own build/ and runs kyxapp in the folder it was
// started from, where the application file lands; and everything
// `cmake --install build` and `cpack` install is built by then.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_session.h"
#include "screens.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* f10 = "\x1b[21~";

std::vector<std::string> files_below(const fs::path& folder, const std::string& extension) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

TEST(BuildScript, RunFromAnotherFolderBuildsInTheProjectAndWritesTheFileWhereItStarted) {
    const fs::path scratch = make_temporary_directory();
    const fs::path project = scratch / "src" / "kyxapp";
    const fs::path elsewhere = scratch / "applications";
    const std::string copy =
        std::string("'" KYX_PACKAGE_TESTS "/copy_tree.sh' '" KYX_SOURCE_DIR "' '") + project.string() + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
    fs::create_directories(elsewhere);
    // The project's own sample files, which the run must not add to.
    const std::vector<std::string> samples = files_below(project, ".app");

    PtyOptions options;
    options.program = (project / "build.sh").string();
    options.arguments = {"run"};
    options.working_directory = elsewhere.string();
    // Started as root through sudo, it says once that it need not be.
    const bool as_root = ::geteuid() == 0;
    if (as_root) options.environment.push_back("SUDO_USER=applicant");
    PtySession session(options);

    // The build comes first, on the same terminal.
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }, 240000))
        << "no logo after the build; the terminal shows:\n"
        << session.row_text(1) << "\n"
        << session.row_text(25);
    reach_form(session);
    session.send("Quasar\r");
    session.send(f10);
    ASSERT_EQ(session.wait_exit(), 0);

    EXPECT_TRUE(fs::is_regular_file(elsewhere / "Quasar.app"));
    std::vector<std::string> in_elsewhere;
    for (const auto& entry : fs::directory_iterator(elsewhere)) in_elsewhere.push_back(entry.path().filename());
    EXPECT_EQ(in_elsewhere, std::vector<std::string>{"Quasar.app"})
        << "the build or its output landed in the start folder";
    EXPECT_EQ(files_below(project, ".app"), samples) << "an application file landed in the project";
    EXPECT_TRUE(fs::is_regular_file(project / "build" / "kyxapp"));
    if (as_root) {
        EXPECT_EQ(count_of(session.output(), "need not run as root"), 1) << escape_bytes(session.output());
    }

    // The README's install and package commands after ./build.sh run.
    const std::string install = std::string("'" KYX_PACKAGE_TESTS "/install_test.sh' '") + project.string() + "' '" +
                                (project / "build").string() + "' '" + (scratch / "install").string() + "'";
    EXPECT_EQ(std::system(install.c_str()), 0) << install;
}

}  // namespace
