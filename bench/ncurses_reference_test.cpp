// The ncursesw reference run on the bench's pseudo-terminal: it paints each
// frame of its file at its key and ends after the last, and it holds no more
// of the file than the frames it shows, so that the memory and start-up that
// the bench sets beside kyxapp's are ncurses's and not the session's. A file
// of its own, as these tests run the reference's binary where the bench's
// other tests run none.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_test_support.h"
#include "pty_screen.h"
#include "screen_comparison.h"
#include "session.h"

namespace {

// A blank frame with "frame N" on row 1 and the cursor after it.
ShownFrame numbered_frame(int n) {
    ShownFrame frame = blank_frame();
    const std::string text = "frame " + std::to_string(n);
    for (std::size_t i = 0; i < text.size(); ++i) {
        frame.image.bytes[i * 2] = static_cast<unsigned char>(text[i]);
        frame.image.bytes[i * 2 + 1] = 0x1E;  // yellow on blue
    }
    frame.cursor_x = static_cast<int>(text.size()) + 1;
    return frame;
}

class NcursesReference : public ::testing::Test {
protected:
    // Starts the reference on a file of these frames.
    void start(PtyTerminal& pty, const std::vector<ShownFrame>& frames) {
        write_reference_frames(directory.path() + "/frames", frames);
        pty_start(pty, {NCURSES_REFERENCE, directory.path() + "/frames"}, directory.path());
    }

    static bool shows(PtyTerminal& pty, const ShownFrame& frame) {
        const std::int64_t deadline = monotonic_ns() + 5'000'000'000;
        while (!pty_shows(pty, frame) && monotonic_ns() < deadline && !pty.hung_up()) pty_pump(pty, 20);
        return pty_shows(pty, frame);
    }

    const file_test::WorkingDirectory directory;
};

TEST_F(NcursesReference, PaintsEachFrameAtItsKeyAndEndsAfterTheLast) {
    const std::vector<ShownFrame> frames = {numbered_frame(0), numbered_frame(1), numbered_frame(2)};
    PtyTerminal pty(pty_options());
    start(pty, frames);
    ASSERT_TRUE(shows(pty, frames[0])) << pty_first_difference(pty, frames[0]);
    for (std::size_t k = 1; k + 1 < frames.size(); ++k) {
        pty_send(pty, "x");
        ASSERT_TRUE(shows(pty, frames[k])) << "frame " << k << ": " << pty_first_difference(pty, frames[k]);
    }
    // The last frame, then the end at once: its cells stay, the cursor goes.
    pty_send(pty, "x");
    EXPECT_EQ(pty_finish(pty, 5000), 0);
    while (pty_pump(pty, 20) >= 0) continue;
    const ScreenDifferences last = compare_screen(pty.emulator(), frames.back().image);
    EXPECT_TRUE(last.none()) << last.report;
}

TEST_F(NcursesReference, HoldsNoMoreOfTheFileThanItShows) {
    // The same first frame, then 2 frames or 2000 (8 MB) in the file: its
    // memory at the first frame must not grow with the file.
    Memory memory[2];
    for (const int count : {2, 2000}) {
        std::vector<ShownFrame> frames(static_cast<std::size_t>(count), numbered_frame(1));
        frames[0] = numbered_frame(0);
        PtyTerminal pty(pty_options());
        start(pty, frames);
        ASSERT_TRUE(shows(pty, frames[0])) << pty_first_difference(pty, frames[0]);
        memory[count == 2 ? 0 : 1] = memory_of(pty.pid());
        pty.send_signal(SIGKILL);
        pty_finish(pty, 5000);
    }
    ASSERT_GT(memory[0].private_dirty_kib, 0) << "no memory read from /proc";
    // The 2000 frames are 8,000 KiB: a reference that holds them shows it
    // at once. The bound leaves room for the sanitizers' own bookkeeping,
    // which adds about 900 KiB between the two runs.
    constexpr long bound_kib = 2048;
    EXPECT_LT(memory[1].private_dirty_kib - memory[0].private_dirty_kib, bound_kib)
        << "private dirty KiB with 2 frames: " << memory[0].private_dirty_kib
        << ", with 2000: " << memory[1].private_dirty_kib;
    EXPECT_LT(memory[1].peak_resident_kib - memory[0].peak_resident_kib, bound_kib)
        << "VmHWM KiB with 2 frames: " << memory[0].peak_resident_kib << ", with 2000: " << memory[1].peak_resident_kib;
}

}  // namespace
