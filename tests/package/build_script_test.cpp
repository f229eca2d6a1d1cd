// ./build.sh run as the README gives it, started from another folder: it
// builds in the project's own build/ and runs kyxapp in the folder it was
// started from, where the application file lands; and everything
// `cmake --install build` and `cpack` install is built by then. And
// ./build.sh test with a stage named: that stage alone.
#include <sys/stat.h>
#include <sys/wait.h>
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

// A copy of the project's sources, as a fresh clone holds them, in a new
// temporary folder.
fs::path copy_of_project() {
    const fs::path project = fs::path(make_temporary_directory()) / "kyxapp";
    const std::string copy =
        std::string("'" KYX_PACKAGE_TESTS "/copy_tree.sh' '" KYX_SOURCE_DIR "' '") + project.string() + "'";
    EXPECT_EQ(std::system(copy.c_str()), 0) << copy;
    return project;
}

struct ScriptRun {
    int status = -1;  // exit status, or -1 when it did not exit
    std::string output;
};

// ./build.sh with these arguments in project, its standard output and error
// together.
ScriptRun build_script(const fs::path& project, const std::string& arguments) {
    const std::string log = (project.parent_path() / "build-script.log").string();
    const std::string command = "cd '" + project.string() + "' && ./build.sh " + arguments + " >'" + log + "' 2>&1";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file_bytes(log)};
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

// The format stage alone: it runs, the summary counts it alone, and none of
// the build folders that the other stages need is made.
TEST(BuildScript, TestWithAStageRunsThatStageAlone) {
    const fs::path project = copy_of_project();
    const ScriptRun run = build_script(project, "test format");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(count_of(run.output, "stage format   passed"), 1) << run.output;
    EXPECT_EQ(count_of(run.output, "stage "), 1) << run.output;
    EXPECT_EQ(count_of(run.output, "stages: 1 passed, 0 failed"), 1) << run.output;
    for (const char* folder : {"build", "build-windows", "build-emscripten", "build-asan"})
        EXPECT_FALSE(fs::exists(project / folder)) << folder << " made for the format stage";
}

// A stage that does not exist is refused, naming those that do, before
// anything is installed or built.
TEST(BuildScript, TestWithAnUnknownStageNamesTheStages) {
    const fs::path project = copy_of_project();
    const ScriptRun run = build_script(project, "test unit nonesuch");
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_EQ(count_of(run.output, "no stage nonesuch"), 1) << run.output;
    EXPECT_EQ(count_of(run.output, "format unit e2e wine hosting web package asan fuzz"), 1) << run.output;
    EXPECT_EQ(count_of(run.output, "passed"), 0) << run.output;
    EXPECT_FALSE(fs::exists(project / "build")) << run.output;
}

}  // namespace
