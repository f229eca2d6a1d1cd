// The one session that every benchmarked program runs, as steps of keys and
// the screen each must end on, the screens taken from the program's own flow
// through the scripted console. Its own file, so that the programs compared
// (kyxapp, the ncurses reference) are driven by the same keys.
#include "session.h"
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "console_fixture.h"
#include "fields.h"
#include "program_flow.h"
#include "screen_model.h"

std::vector<SessionStep> session_steps(int erase_pairs, int move_laps) {
    std::vector<SessionStep> steps;
    steps.push_back({"", {}, StepGroup::Start});
    steps.push_back({"x", plain_key('x'), StepGroup::Instructions});
    steps.push_back({"x", plain_key('x'), StepGroup::Form});
    steps.push_back({"Q", plain_key('Q'), StepGroup::Echo});  // the entry's first character
    for (int i = 0; i < erase_pairs; ++i) {
        const char letter = static_cast<char>('a' + i % 26);
        steps.push_back({std::string(1, letter), plain_key(static_cast<std::uint8_t>(letter)), StepGroup::Echo});
        steps.push_back({"\x7f", plain_key(8), StepGroup::Erase});
    }
    steps.push_back({"\r", plain_key(13), StepGroup::Enter});
    for (int i = 0; i < move_laps * field_count; ++i)
        steps.push_back({"\x1b[B", extended_key(ScanCode::Down), StepGroup::Move});
    steps.push_back({"\x1b[21~", extended_key(ScanCode::F10), StepGroup::Closing});
    return steps;
}

namespace {

ShownFrame current_frame() {
    ShownFrame frame;
    frame.image = screen.page;
    frame.cursor_x = screen.cursor_x;
    frame.cursor_y = screen.cursor_y;
    return frame;
}

// Runs the flow with the first `count` keys of the session (after the start
// step) and returns the screen it then waits on, or ends with.
ShownFrame frame_after(const std::vector<SessionStep>& steps, std::size_t count) {
    reset_console();
    // Starts at 1 because step 0 carries no key. count must stay below steps.size().
    for (std::size_t i = 1; i <= count; ++i) script_keys({steps[i].key});
    // Both exceptions are normal ends here: the script ran out of keys, or the program finished.
    try {
        run_program();
    } catch (const ScriptExhausted&) {
    } catch (const ProgramEnded&) {
    }
    return current_frame();
}

}  // namespace

std::vector<ShownFrame> expected_frames(const std::vector<SessionStep>& steps) {
    std::vector<ShownFrame> frames;
    for (std::size_t k = 0; k < steps.size(); ++k) frames.push_back(frame_after(steps, k));
    return frames;
}

// Needs at least the start step, as size() - 1 wraps round on an empty list.
void run_scripted_session(const std::vector<SessionStep>& steps) { frame_after(steps, steps.size() - 1); }

void write_reference_frames(const std::string& path, const std::vector<ShownFrame>& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const ShownFrame& f : frames) {
        out.write(reinterpret_cast<const char*>(f.image.bytes), sizeof f.image.bytes);
        const char cursor[2] = {static_cast<char>(f.cursor_x), static_cast<char>(f.cursor_y)};
        out.write(cursor, 2);
    }
}
