// Runs the benchmark session against the program and the ncursesw reference
// on pseudo-terminals, side by side, and prints one table of figures.
//
// A response counts as complete when the emulator shows exactly the frame
// the program's own flow produces for the keys so far (computed beforehand
// through the scripted console), cursor included: a deterministic marker
// that needs nothing from the program. Latency runs from the write of the
// key to the read that completed the frame. The bytes of a step are all that
// arrive from the key until the output has been quiet for 15 ms after the
// frame was complete.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "paint_floor.h"
#include "pc_colours.h"
#include "pty_screen.h"
#include "session.h"

namespace {

struct Options {
    std::string program, reference, scripted, echo, valgrind;
    int rounds = 3;
    bool keep = false;  // leave the work directory (callgrind's files) in place
};

struct StepResult {
    long long bytes = 0;
    double latency_us = 0;
    bool matched = false;
    bool blink_dark = false;  // the frame was complete with its blinking cells blank
};

// What the break costs on one screen: the bytes written after Ctrl-C is typed
// there, all of them and those after the "^C" that it shows.
struct BreakCost {
    double after_key = NAN, after_caret = NAN;
};

struct RunResult {
    std::vector<StepResult> steps;
    double first_frame_ms = 0;
    Memory memory;
    double idle_bytes_per_second = 0;
    int exit_status = -1;
    std::string error;  // empty when every frame was seen
};

constexpr int quiet_ms = 15;
// How long the form is watched, untouched, for what the program writes idle.
constexpr int idle_ms = 2000;

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: kyx_bench --program KYXAPP --reference NCURSES_REFERENCE [--scripted SCRIPTED_RUN]\n"
                         "                 [--echo ECHO_FLOOR] [--valgrind VALGRIND] [--rounds N] [--keep]\n");
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep") {
            o.keep = true;
            continue;
        }
        if (i + 1 >= argc) usage();
        const std::string v = argv[++i];
        if (a == "--program")
            o.program = v;
        else if (a == "--reference")
            o.reference = v;
        else if (a == "--scripted")
            o.scripted = v;
        else if (a == "--echo")
            o.echo = v;
        else if (a == "--valgrind")
            o.valgrind = v;
        else if (a == "--rounds")
            o.rounds = std::max(1, std::atoi(v.c_str()));
        else
            usage();
    }
    if (o.program.empty() || o.reference.empty()) usage();
    return o;
}

std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[4096];
    return std::string(::getcwd(here, sizeof here) ? here : ".") + "/" + path;
}

void drain_until_quiet(PtyTerminal& pty) {
    while (pty_pump(pty, quiet_ms) >= 0) continue;
}

// Pumps until the frame shows; returns the time of the read that completed
// it, or -1 on timeout or hang-up.
std::int64_t wait_for_frame(PtyTerminal& pty, const ShownFrame& frame, int timeout_ms) {
    const std::int64_t deadline = monotonic_ns() + static_cast<std::int64_t>(timeout_ms) * 1000000;
    if (pty_shows(pty, frame)) return monotonic_ns();
    while (monotonic_ns() < deadline && !pty.hung_up()) {
        const std::int64_t at = pty_pump(pty, 20);
        if (at >= 0 && pty_shows(pty, frame)) return at;
    }
    return -1;
}

// Whether the emulator shows the frame's blinking cells blank.
bool blink_dark(const PtyTerminal& pty, const ShownFrame& frame) {
    for (int i = 0; i < screen_cells; ++i)
        if (blinks(frame.image.bytes[i * 2 + 1]) && frame.image.bytes[i * 2] != ' ')
            return pty_glyph(pty, i % screen_columns + 1, i / screen_columns + 1) == U' ';
    return false;
}

// Bytes written while nobody types, per second.
double idle_output(PtyTerminal& pty) {
    const long long before = pty_bytes_read(pty);
    const std::int64_t end = monotonic_ns() + static_cast<std::int64_t>(idle_ms) * 1000000;
    while (monotonic_ns() < end) pty_pump(pty, 10);
    return static_cast<double>(pty_bytes_read(pty) - before) * 1000.0 / idle_ms;
}

bool same_frame(const ShownFrame& a, const ShownFrame& b) {
    return std::memcmp(a.image.bytes, b.image.bytes, sizeof a.image.bytes) == 0 && a.cursor_x == b.cursor_x &&
           a.cursor_y == b.cursor_y;
}

// The closing screen, then everything up to the program's end.
void take_closing_frame(PtyTerminal& pty, const ShownFrame& frame, std::int64_t sent, int timeout_ms,
                        StepResult& step) {
    const std::int64_t at = wait_for_frame(pty, frame, timeout_ms);
    step.matched = at >= 0;
    step.latency_us = at >= 0 ? static_cast<double>(at - sent) / 1e3 : 0;
    while (!pty.hung_up() && pty_pump(pty, timeout_ms) >= 0) continue;
}

RunResult run_session(const std::vector<std::string>& argv, const std::vector<SessionStep>& steps,
                      const std::vector<ShownFrame>& frames, const std::string& directory, int timeout_ms,
                      bool last_frame_required) {
    RunResult result;
    result.steps.resize(steps.size());
    PtyTerminal pty(pty_options());
    const std::int64_t started = pty_start(pty, argv, directory);
    const std::int64_t first = wait_for_frame(pty, frames[0], timeout_ms);
    if (first < 0) {
        result.error = "first frame never complete: " + pty_first_difference(pty, frames[0]);
    } else {
        result.first_frame_ms = static_cast<double>(first - started) / 1e6;
        drain_until_quiet(pty);
        result.steps[0] = {pty_bytes_read(pty), 0, true};
    }
    for (std::size_t k = 1; k < steps.size() && result.error.empty(); ++k) {
        // The memory of the whole run but the file and the closing screen:
        // read before the last key, while the program still runs.
        if (k + 1 == steps.size()) result.memory = memory_of(pty.pid());
        const long long before = pty_bytes_read(pty);
        const std::int64_t sent = pty_send(pty, steps[k].bytes);
        StepResult& step = result.steps[k];
        if (k + 1 == steps.size()) {  // the closing screen, then the end
            take_closing_frame(pty, frames[k], sent, timeout_ms, step);
            if (!step.matched && last_frame_required)
                result.error = "closing frame never complete: " + pty_first_difference(pty, frames[k]);
        } else if (same_frame(frames[k - 1], frames[k])) {
            // Nothing to see changes: no completion to wait for, only quiet.
            step.latency_us = NAN;
            drain_until_quiet(pty);
        } else {
            const std::int64_t at = wait_for_frame(pty, frames[k], timeout_ms);
            if (at < 0) {
                result.error =
                    "frame " + std::to_string(k) + " never complete: " + pty_first_difference(pty, frames[k]);
                break;
            }
            step.matched = true;
            step.latency_us = static_cast<double>(at - sent) / 1e3;
            step.blink_dark = blink_dark(pty, frames[k]);
            drain_until_quiet(pty);
        }
        step.bytes = pty_bytes_read(pty) - before;
        if (steps[k].group == StepGroup::Form) result.idle_bytes_per_second = idle_output(pty);
    }
    result.exit_status = pty_finish(pty, timeout_ms);
    if (result.error.empty() && result.exit_status != 0)
        result.error = "ended with status " + std::to_string(result.exit_status);
    return result;
}

// kyxapp started and taken to a screen by the session's first keys, then
// Ctrl-C typed there: what it writes from then to its end (status 255).
// Fails when the screen never shows or the break ends otherwise.
std::optional<BreakCost> break_cost(const std::vector<std::string>& argv, const std::vector<SessionStep>& steps,
                                    const std::vector<ShownFrame>& frames, std::size_t keys,
                                    const std::string& directory, int timeout_ms) {
    PtyTerminal pty(pty_options());
    pty_start(pty, argv, directory);
    bool shown = wait_for_frame(pty, frames[0], timeout_ms) >= 0;
    for (std::size_t k = 1; k <= keys && shown; ++k) {
        drain_until_quiet(pty);
        pty_send(pty, steps[k].bytes);
        shown = wait_for_frame(pty, frames[k], timeout_ms) >= 0;
    }
    if (!shown) {
        pty_finish(pty, 200);
        return std::nullopt;
    }
    drain_until_quiet(pty);
    const std::size_t before = pty.output().size();
    pty_send(pty, "\x03");
    while (!pty.hung_up() && pty_pump(pty, timeout_ms) >= 0) continue;
    if (pty_finish(pty, timeout_ms) != 255) return std::nullopt;
    const std::string after = pty.output().substr(before);
    const std::size_t caret = after.find("^C");
    BreakCost cost;
    cost.after_key = static_cast<double>(after.size());
    if (caret != std::string::npos) cost.after_caret = static_cast<double>(after.size() - caret - 2);
    return cost;
}

// The floor of key latency: each typing key of the session sent to the echo
// program, timed from its write to the read that brought all of its echo.
// Empty when the echo program cannot be run.
std::vector<double> echo_latencies(const std::string& echo, const std::vector<SessionStep>& steps,
                                   const std::string& directory, int timeout_ms) {
    std::vector<double> latencies;
    if (echo.empty()) return latencies;
    PtyTerminal pty;
    pty_start(pty, {echo}, directory);
    const auto wait_for_bytes = [&](long long count) {
        std::int64_t at = -1;
        while (pty_bytes_read(pty) < count)
            if ((at = pty_pump(pty, timeout_ms)) < 0) return std::int64_t{-1};
        return at;
    };
    if (wait_for_bytes(3) >= 0) {  // its ready mark: raw mode is on
        for (const SessionStep& step : steps) {
            if (step.group != StepGroup::Echo && step.group != StepGroup::Erase) continue;
            const long long before = pty_bytes_read(pty);
            const std::int64_t sent = pty_send(pty, step.bytes);
            const std::int64_t at = wait_for_bytes(before + static_cast<long long>(step.bytes.size()));
            if (at < 0) break;
            latencies.push_back(static_cast<double>(at - sent) / 1e3);
            // The same pause before the next key as in the sessions: keys
            // sent back to back would find both processes still awake.
            drain_until_quiet(pty);
        }
    }
    pty_finish(pty, 200);
    return latencies;
}

double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(values.size())));
    return values[std::max<std::size_t>(rank, 1) - 1];
}

// Which steps of a group count: all, or those completed in one blink phase.
enum class Phase { Any, Shown, Dark };

std::vector<double> pick(const std::vector<RunResult>& runs, const std::vector<SessionStep>& steps,
                         std::initializer_list<StepGroup> groups, bool latency, Phase phase = Phase::Any) {
    std::vector<double> values;
    for (const RunResult& run : runs)
        for (std::size_t k = 0; k < steps.size(); ++k)
            if (std::find(groups.begin(), groups.end(), steps[k].group) != groups.end())
                if (phase == Phase::Any || run.steps[k].blink_dark == (phase == Phase::Dark))
                    if (!latency || !std::isnan(run.steps[k].latency_us))
                        values.push_back(latency ? run.steps[k].latency_us : static_cast<double>(run.steps[k].bytes));
    return values;
}

std::vector<double> floors(const std::vector<long>& floor_of_step, const std::vector<SessionStep>& steps,
                           StepGroup group) {
    std::vector<double> values;
    for (std::size_t k = 0; k < steps.size(); ++k)
        if (steps[k].group == group) values.push_back(static_cast<double>(floor_of_step[k]));
    return values;
}

// Instructions counted by callgrind, from its output file.
std::optional<double> callgrind_total(const std::string& out_file) {
    std::ifstream in(out_file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            double total = 0;
            if (fields >> total) return total;
        }
    }
    return std::nullopt;
}

std::vector<std::string> under_callgrind(const Options& o, const std::string& directory, const std::string& name,
                                         std::vector<std::string> argv) {
    std::vector<std::string> wrapped = {o.valgrind, "--tool=callgrind",
                                        "--callgrind-out-file=" + directory + "/" + name + ".callgrind",
                                        "--log-file=" + directory + "/" + name + ".valgrind-log"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

std::string format(double v, int decimals = 0) {
    if (std::isnan(v)) return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string ratio(double a, double b) {
    if (std::isnan(a) || std::isnan(b) || b == 0) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

void row(const char* what, double program, double reference, double floor, int decimals = 0) {
    std::printf("%-54s %12s %12s %9s %9s %9s\n", what, format(program, decimals).c_str(),
                format(reference, decimals).c_str(), format(floor, decimals).c_str(), ratio(program, floor).c_str(),
                ratio(program, reference).c_str());
}

void remove_tree(const std::string& directory) {
    const std::string command = "rm -rf '" + directory + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "kyx_bench: could not remove %s\n", directory.c_str());
}

// What every phase shares: the session, the frames it must show, their floors.
struct Plan {
    Options options;
    std::string directory;  // the work directory, the programs' current one
    std::vector<SessionStep> steps;
    std::vector<ShownFrame> frames;
    std::string frames_file;               // the frames for the ncursesw reference to paint
    std::vector<long> floor_of_step;       // bytes at the floor, blinking cells with their glyphs
    std::vector<long> dark_floor_of_step;  // the same with blinking cells blank
    // The floor with more vocabulary than kyxapp sends, one per addition and all together.
    std::vector<std::array<long, 4>> vocabulary_floor_of_step;
};

// The additions to the floor's vocabulary, in the order of vocabulary_floor_of_step.
struct VocabularyColumn {
    const char* name;
    FloorVocabulary vocabulary;
};
const VocabularyColumn vocabulary_columns[4] = {{"+REP", {true, false, false}},
                                                {"+SGR 0", {false, true, false}},
                                                {"+bold", {false, false, true}},
                                                {"all", {true, true, true}}};

struct Measurements {
    std::vector<RunResult> program_runs, reference_runs;
    std::vector<BreakCost> logo_breaks, form_breaks;  // one per round
    std::vector<double> echo_latencies;               // the latency floor, one per typing key
    std::optional<double> scripted_instructions, program_instructions, reference_instructions;
};

// Phase 1: the work directory, the session and its frames, and the bytes at
// the floor of each step.
bool prepare(Plan& plan) {
    Options& o = plan.options;
    o.program = absolute(o.program);
    o.reference = absolute(o.reference);
    o.scripted = absolute(o.scripted);
    o.echo = absolute(o.echo);

    const char* base = std::getenv("TMPDIR");
    plan.directory = std::string(base && *base ? base : "/tmp") + "/kyx-bench-XXXXXX";
    if (::mkdtemp(plan.directory.data()) == nullptr) {
        std::perror("kyx_bench: mkdtemp");
        return false;
    }
    if (::chdir(plan.directory.c_str()) != 0) return false;

    plan.steps = session_steps();
    plan.frames = expected_frames(plan.steps);
    plan.frames_file = plan.directory + "/frames";
    write_reference_frames(plan.frames_file, plan.frames);
    // The same frames as the blink's dark phase shows them.
    auto dark = [](ShownFrame f) {
        for (int i = 0; i < screen_cells; ++i)
            if (blinks(f.image.bytes[i * 2 + 1])) f.image.bytes[i * 2] = ' ';
        return f;
    };
    const std::size_t n = plan.steps.size();
    plan.dark_floor_of_step.assign(n, 0);
    plan.floor_of_step.assign(n, 0);
    plan.vocabulary_floor_of_step.assign(n, {});
    for (std::size_t k = 0; k < n; ++k) {
        // The logo on a fresh terminal, every later frame over the one before.
        const ShownFrame& before = k == 0 ? blank_frame() : plan.frames[k - 1];
        plan.floor_of_step[k] = paint_floor(before, plan.frames[k], k > 0);
        if (k > 0) plan.dark_floor_of_step[k] = paint_floor(dark(plan.frames[k - 1]), dark(plan.frames[k]), true);
        for (int v = 0; v < 4; ++v)
            plan.vocabulary_floor_of_step[k][v] =
                paint_floor(before, plan.frames[k], k > 0, vocabulary_columns[v].vocabulary);
    }
    return true;
}

std::vector<std::string> program_argv(const Plan& plan) { return {plan.options.program}; }
std::vector<std::string> reference_argv(const Plan& plan) { return {plan.options.reference, plan.frames_file}; }

// Phase 2: rounds of kyxapp and the reference side by side, each round
// followed by the echo floor, so that all three meet the same load.
bool measure(const Plan& plan, Measurements& m) {
    for (int r = 0; r < plan.options.rounds; ++r) {
        for (bool reference : {false, true}) {
            RunResult run = run_session(reference ? reference_argv(plan) : program_argv(plan), plan.steps, plan.frames,
                                        plan.directory, 5000, !reference);
            if (!run.error.empty()) {
                std::fprintf(stderr, "kyx_bench: %s: %s\n", reference ? "ncurses_reference" : "kyxapp",
                             run.error.c_str());
                return false;
            }
            (reference ? m.reference_runs : m.program_runs).push_back(run);
        }
        // The break, on the logo (no key yet) and on the form (two keys).
        for (const std::size_t keys : {std::size_t{0}, std::size_t{2}}) {
            const std::optional<BreakCost> cost =
                break_cost(program_argv(plan), plan.steps, plan.frames, keys, plan.directory, 5000);
            if (!cost) {
                std::fprintf(stderr, "kyx_bench: kyxapp: Ctrl-C after %zu keys did not end the run with 255\n", keys);
                return false;
            }
            (keys == 0 ? m.logo_breaks : m.form_breaks).push_back(*cost);
        }
        const std::vector<double> echo = echo_latencies(plan.options.echo, plan.steps, plan.directory, 5000);
        m.echo_latencies.insert(m.echo_latencies.end(), echo.begin(), echo.end());
    }
    return true;
}

// Phase 3: instructions counted by callgrind, when valgrind is there.
void count_instructions(const Plan& plan, Measurements& m) {
    const Options& o = plan.options;
    if (o.valgrind.empty() || ::access(o.valgrind.c_str(), X_OK) != 0) return;
    if (!o.scripted.empty()) {
        const std::string command = "'" + o.valgrind + "' --tool=callgrind --callgrind-out-file='" + plan.directory +
                                    "/scripted.callgrind' --log-file='" + plan.directory + "/scripted.valgrind-log' '" +
                                    o.scripted + "'";
        if (std::system(command.c_str()) == 0)
            m.scripted_instructions = callgrind_total(plan.directory + "/scripted.callgrind");
    }
    for (bool reference : {false, true}) {
        const std::string name = reference ? "reference" : "program";
        const RunResult run =
            run_session(under_callgrind(o, plan.directory, name, reference ? reference_argv(plan) : program_argv(plan)),
                        plan.steps, plan.frames, plan.directory, 60000, false);
        if (!run.error.empty()) {
            std::fprintf(stderr, "kyx_bench: %s under callgrind: %s\n", name.c_str(), run.error.c_str());
            continue;
        }
        (reference ? m.reference_instructions : m.program_instructions) =
            callgrind_total(plan.directory + "/" + name + ".callgrind");
    }
}

// Phase 4: the table, a section at a time.
struct Single {
    const char* what;
    StepGroup group;
};
const Single screens[] = {{"logo, on a blank terminal", StepGroup::Start},
                          {"instructions, over the logo", StepGroup::Instructions},
                          {"form, over the instructions", StepGroup::Form},
                          {"closing, over the form, and the exit", StepGroup::Closing}};

void report_header(const Plan& plan) {
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    std::printf("kyxapp benchmarks, %s, %ld cores, %d rounds, %zu keys a round\n\n", date,
                ::sysconf(_SC_NPROCESSORS_ONLN), plan.options.rounds, plan.steps.size() - 1);
    std::printf("%-54s %12s %12s %9s %9s %9s\n", "", "kyxapp", "ncursesw", "floor", "/floor", "/ncursesw");
}

// Bytes of each screen and of the typing and moving steps, with their floors.
void report_bytes(const Plan& plan, const Measurements& m) {
    const auto bytes_row = [&](const char* what, StepGroup group) {
        row(what, median(pick(m.program_runs, plan.steps, {group}, false)),
            median(pick(m.reference_runs, plan.steps, {group}, false)),
            median(floors(plan.floor_of_step, plan.steps, group)));
    };
    for (const Single s : screens) bytes_row(("bytes: " + std::string(s.what)).c_str(), s.group);
    bytes_row("bytes: typed character echo (median)", StepGroup::Echo);
    bytes_row("bytes: Backspace erase (median)", StepGroup::Erase);
    // kyxapp's field moves in both blink phases together, with the floor of
    // the phase each was complete in, then each phase alone. The reference
    // leaves blink to the terminal: its moves cost the same in either phase,
    // so all of them stand beside each of kyxapp's rows.
    std::vector<double> phase_floors;
    for (const RunResult& run : m.program_runs)
        for (std::size_t k = 0; k < plan.steps.size(); ++k)
            if (plan.steps[k].group == StepGroup::Move)
                phase_floors.push_back(
                    static_cast<double>(run.steps[k].blink_dark ? plan.dark_floor_of_step[k] : plan.floor_of_step[k]));
    const double reference_moves = median(pick(m.reference_runs, plan.steps, {StepGroup::Move}, false));
    row("bytes: field move, both blink phases (median)",
        median(pick(m.program_runs, plan.steps, {StepGroup::Move}, false)), reference_moves, median(phase_floors));
    row("bytes: field move, brackets shown (median)",
        median(pick(m.program_runs, plan.steps, {StepGroup::Move}, false, Phase::Shown)), reference_moves,
        median(floors(plan.floor_of_step, plan.steps, StepGroup::Move)));
    row("bytes: field move, brackets blank (median)",
        median(pick(m.program_runs, plan.steps, {StepGroup::Move}, false, Phase::Dark)), reference_moves,
        median(floors(plan.dark_floor_of_step, plan.steps, StepGroup::Move)));
    // Idle, the program redraws the blinking brackets at each phase; the
    // reference sends SGR 5 once and leaves the blinking to the terminal.
    std::vector<double> program_idle, reference_idle;
    for (const RunResult& r : m.program_runs) program_idle.push_back(r.idle_bytes_per_second);
    for (const RunResult& r : m.reference_runs) reference_idle.push_back(r.idle_bytes_per_second);
    row("bytes per second: the form idle", median(program_idle), median(reference_idle), NAN, 1);
    // The reference reads Ctrl-C as a key: it has no break to set beside kyxapp's.
    for (const bool form : {false, true}) {
        std::vector<double> after_key, after_caret;
        for (const BreakCost& b : form ? m.form_breaks : m.logo_breaks) {
            after_key.push_back(b.after_key);
            after_caret.push_back(b.after_caret);
        }
        row(form ? "bytes: Ctrl-C on the form, from the key" : "bytes: Ctrl-C on the logo, from the key",
            median(after_key), NAN, NAN);
        row(form ? "bytes: Ctrl-C on the form, after the ^C" : "bytes: Ctrl-C on the logo, after the ^C",
            median(after_caret), NAN, NAN);
    }
}

// The screens' bytes as time on a serial line, which carries ten bits a
// byte (start, eight data bits, stop).
void report_serial_times(const Plan& plan, const Measurements& m) {
    for (const int rate : {2400, 9600, 38400})
        for (const Single s : screens) {
            const double per_byte = 10.0 / rate;
            char what[64];
            std::snprintf(what, sizeof what, "s at %d bit/s: %s", rate, s.what);
            row(what, median(pick(m.program_runs, plan.steps, {s.group}, false)) * per_byte,
                median(pick(m.reference_runs, plan.steps, {s.group}, false)) * per_byte,
                median(floors(plan.floor_of_step, plan.steps, s.group)) * per_byte, 2);
        }
}

// Latencies, with the echo program's as the floor of a key's: its round trip
// through the pseudo-terminal and one process that answers at once.
void report_latencies(const Plan& plan, const Measurements& m) {
    const auto typing = {StepGroup::Echo, StepGroup::Erase};
    const auto moving = {StepGroup::Move};
    const double echo_median = median(m.echo_latencies), echo_99 = percentile(m.echo_latencies, 99);
    struct LatencyRow {
        const char* what;
        std::initializer_list<StepGroup> groups;
        bool median;
    };
    for (const LatencyRow& r : {LatencyRow{"latency us: echo and erase, median", typing, true},
                                LatencyRow{"latency us: echo and erase, 99th percentile", typing, false},
                                LatencyRow{"latency us: field move, median", moving, true},
                                LatencyRow{"latency us: field move, 99th percentile", moving, false}}) {
        const std::vector<double> program = pick(m.program_runs, plan.steps, r.groups, true);
        const std::vector<double> reference = pick(m.reference_runs, plan.steps, r.groups, true);
        if (r.median)
            row(r.what, median(program), median(reference), echo_median);
        else
            row(r.what, percentile(program, 99), percentile(reference, 99), echo_99);
    }
    std::vector<double> program_start, reference_start;
    for (const RunResult& r : m.program_runs) program_start.push_back(r.first_frame_ms);
    for (const RunResult& r : m.reference_runs) reference_start.push_back(r.first_frame_ms);
    row("ms: start to first complete frame, median", median(program_start), median(reference_start), NAN, 2);
}

void report_memory_and_instructions(const Measurements& m) {
    using MemoryField = long Memory::*;
    struct MemoryRow {
        const char* what;
        MemoryField field;
    };
    for (const MemoryRow mr : {MemoryRow{"KiB: peak resident memory (VmHWM)", &Memory::peak_resident_kib},
                               MemoryRow{"KiB: proportional memory (Pss)", &Memory::proportional_kib},
                               MemoryRow{"KiB: private dirty memory", &Memory::private_dirty_kib}}) {
        long program = 0, reference = 0;
        for (const RunResult& r : m.program_runs) program = std::max(program, r.memory.*mr.field);
        for (const RunResult& r : m.reference_runs) reference = std::max(reference, r.memory.*mr.field);
        row(mr.what, static_cast<double>(program), static_cast<double>(reference), NAN);
    }
    row("instructions: whole session on the terminal", m.program_instructions.value_or(NAN),
        m.reference_instructions.value_or(NAN), NAN);
    row("instructions: whole session, scripted console", m.scripted_instructions.value_or(NAN), NAN, NAN);
}

// What kyxapp would gain with more vocabulary: the floor of each screen and
// of the whole session with each addition, beside kyxapp's own bytes.
void report_vocabulary(const Plan& plan, const Measurements& m) {
    std::printf("\n%-54s %9s", "bytes at the floor, with more vocabulary", "floor");
    for (const VocabularyColumn& c : vocabulary_columns) std::printf(" %9s", c.name);
    std::printf(" %9s %9s\n", "kyxapp", "all/floor");
    const auto vocabulary_row = [&](const std::string& what, const std::vector<std::size_t>& steps, double kyxapp) {
        long floor = 0;
        std::array<long, 4> more = {};
        for (const std::size_t k : steps) {
            floor += plan.floor_of_step[k];
            for (int v = 0; v < 4; ++v) more[v] += plan.vocabulary_floor_of_step[k][v];
        }
        std::printf("%-54s %9ld", what.c_str(), floor);
        for (const long f : more) std::printf(" %9ld", f);
        std::printf(" %9s %9s\n", format(kyxapp).c_str(),
                    ratio(static_cast<double>(more[3]), static_cast<double>(floor)).c_str());
    };
    std::vector<std::size_t> all_steps;
    for (std::size_t k = 0; k < plan.steps.size(); ++k) all_steps.push_back(k);
    for (const Single s : screens) {
        std::vector<std::size_t> of_screen;
        for (const std::size_t k : all_steps)
            if (plan.steps[k].group == s.group) of_screen.push_back(k);
        vocabulary_row(s.what, of_screen, median(pick(m.program_runs, plan.steps, {s.group}, false)));
    }
    // kyxapp's whole session: the median of its runs' sums, idle blink not counted.
    std::vector<double> sums;
    for (const RunResult& run : m.program_runs) {
        double sum = 0;
        for (const StepResult& step : run.steps) sum += static_cast<double>(step.bytes);
        sums.push_back(sum);
    }
    vocabulary_row("the whole session", all_steps, median(sums));
}

void report(const Plan& plan, const Measurements& m) {
    report_header(plan);
    report_bytes(plan, m);
    report_serial_times(plan, m);
    report_latencies(plan, m);
    report_memory_and_instructions(m);
    report_vocabulary(plan, m);
}

// Phase 5: the work directory goes, unless asked to keep it.
void clean_up(const Plan& plan) {
    if (plan.options.keep)
        std::printf("\nkept: %s (callgrind's files: callgrind_annotate FILE)\n", plan.directory.c_str());
    else
        remove_tree(plan.directory);
}

}  // namespace

int main(int argc, char** argv) {
    Plan plan;
    plan.options = parse(argc, argv);
    if (!prepare(plan)) return 1;
    Measurements measurements;
    if (!measure(plan, measurements)) {
        remove_tree(plan.directory);
        return 1;
    }
    count_instructions(plan, measurements);
    report(plan, measurements);
    clean_up(plan);
    return 0;
}
