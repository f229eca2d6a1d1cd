// The bench's session checked against the form it drives: a lap of Down
// goes once around every field and comes back to the one it left, so that
// the moves the bench counts are whole laps of the form as it is.
#include "session.h"

#include <gtest/gtest.h>

#include <cstring>

#include "file_test_support.h"

namespace {

TEST(BenchSession, ALapOfMovesComesBackToTheFieldItLeft) {
    const file_test::WorkingDirectory directory;  // the session writes its application file
    const std::vector<SessionStep> steps = session_steps(1, 1);
    const std::vector<ShownFrame> frames = expected_frames(steps);
    std::size_t enter = 0, last_move = 0;
    for (std::size_t k = 0; k < steps.size(); ++k) {
        if (steps[k].group == StepGroup::Enter) enter = k;
        if (steps[k].group == StepGroup::Move) last_move = k;
    }
    ASSERT_GT(last_move, enter);
    for (std::size_t k = enter + 1; k < last_move; ++k)
        EXPECT_NE(frames[k].cursor_y * 100 + frames[k].cursor_x, frames[enter].cursor_y * 100 + frames[enter].cursor_x)
            << "the lap came back early, at move " << k - enter;
    EXPECT_EQ(frames[last_move].cursor_x, frames[enter].cursor_x);
    EXPECT_EQ(frames[last_move].cursor_y, frames[enter].cursor_y);
    EXPECT_EQ(std::memcmp(frames[last_move].image.bytes, frames[enter].image.bytes, sizeof frames[enter].image.bytes),
              0);
}

}  // namespace
