// The benchmark's view of a program on a fresh pseudo-terminal: starting it,
// sending keys and reading its output with time stamps, and whether the
// emulator shows a given frame. Apart from bench_main.cpp, so that the
// measuring loop does not mix with the pty's plumbing.
#include "pty_screen.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "screen_comparison.h"

EmulatorOptions pty_options() {
    EmulatorOptions options;
    options.default_colours_are_pc_colours = true;
    options.bold_is_bright = true;
    return options;
}

std::int64_t pty_start(PtyTerminal& pty, const std::vector<std::string>& argv, const std::string& directory) {
    PtyChild child;
    // argv needs at least one element: the first is the program to run and also stays in place as
    // its own argument 0.
    child.program = argv[0];
    child.arguments = argv;
    child.environment = terminal_environment({"LANG=C.UTF-8"}, {"LC_ALL"});
    child.directory = directory;
    const std::int64_t started = monotonic_ns();
    const std::string failure = pty.start(child);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(1);
    }
    return started;
}

std::int64_t pty_send(PtyTerminal& pty, const std::string& bytes) {
    // Read before the keys go out, so that the cost of typing them falls inside the measured time.
    const std::int64_t now = monotonic_ns();
    pty.type_keys(bytes);
    return now;
}

std::int64_t pty_pump(PtyTerminal& pty, int timeout_ms) {
    // A hang-up, a timeout and a failed read all give -1, so a caller that loops until a frame
    // appears needs a limit of its own.
    if (pty.hung_up()) return -1;
    return pty.read_once(timeout_ms) > 0 ? pty.last_read_ns() : -1;
}

namespace {

// The cells that differ from the frame's, the first `reported` of them described.
ScreenDifferences differences_from(const PtyTerminal& pty, const ShownFrame& frame, int reported) {
    ScreenCheck check;
    check.reported = reported;
    return compare_screen(pty.emulator(), frame.image, check);
}

}  // namespace

bool pty_shows(const PtyTerminal& pty, const ShownFrame& frame) {
    const TerminalEmulator& shown = pty.emulator();
    // The cursor tests come first because they are cheap: the cells are compared only once the
    // cursor is in place.
    return shown.cursor_visible() && shown.cursor_y() == frame.cursor_y && shown.cursor_x() == frame.cursor_x &&
           differences_from(pty, frame, 0).none();
}

char32_t pty_glyph(const PtyTerminal& pty, int x, int y) { return pty.emulator().cell(x, y).glyph; }

std::string pty_first_difference(const PtyTerminal& pty, const ShownFrame& frame) {
    const TerminalEmulator& shown = pty.emulator();
    const ScreenDifferences differences = differences_from(pty, frame, 1);
    // Drops the line break and indent that lead the report. This relies on the one reported
    // difference leaving text there, since substr throws when the search finds nothing.
    if (!differences.none()) return differences.report.substr(differences.report.find_first_not_of("\n "));
    // Reached when all cells match, so only the cursor is left to describe.
    char text[80];
    std::snprintf(text, sizeof text, "cursor at %d,%d%s, expected %d,%d", shown.cursor_x(), shown.cursor_y(),
                  shown.cursor_visible() ? "" : " (hidden)", frame.cursor_x, frame.cursor_y);
    return text;
}

int pty_finish(PtyTerminal& pty, int timeout_ms) {
    if (pty.wait_exit(timeout_ms) < 0) {
        pty.send_signal(SIGKILL);
        // SIGKILL cannot be caught, but the child still has to be waited for before its exit
        // status is read.
        pty.wait_exit(timeout_ms);
    }
    return pty.exit_status();
}

long long pty_bytes_read(const PtyTerminal& pty) { return static_cast<long long>(pty.output().size()); }

namespace {

// A field of /proc/PID/status or smaps_rollup, in KiB; 0 when not there.
long proc_kib(pid_t pid, const char* file, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
    return 0;
}

}  // namespace

Memory memory_of(pid_t pid) {
    return {proc_kib(pid, "status", "VmHWM"), proc_kib(pid, "smaps_rollup", "Pss"),
            proc_kib(pid, "smaps_rollup", "Private_Dirty")};
}
