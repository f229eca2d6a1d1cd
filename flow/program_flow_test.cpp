// The whole run through the scripted console: from the logo to the closing
// screen and exit status 0, the pauses and the keys they take, and where the
// cursor stands.
#include "program_flow.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "console_fixture.h"
#include "form.h"
#include "screen_model.h"
#include "screens.h"

namespace {

// Each run gets a directory of its own, since a finished run writes its file
// into the current directory.
class ProgramFlow : public ::testing::Test {
protected:
    void SetUp() override {
        reset_console();
        char name[] = "/tmp/kyxapp-flow-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        directory_ = name;
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(directory_);
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(directory_);
    }

    // Runs the program to its end; returns the exit status.
    static int run() {
        try {
            run_program();
        } catch (const ProgramEnded& end) {
            return end.status;
        }
        return -1;
    }

    // The screen equals the image everywhere but the given cells of row y.
    static bool shows(const ScreenImage& image, int y = 0, int from = 0, int to = -1) {
        for (int row = 1; row <= screen_rows; ++row)
            for (int x = 1; x <= screen_columns; ++x) {
                if (row == y && x >= from && x <= to) continue;
                const int at = cell_offset(x, row);
                if (screen.page.bytes[at] != image.bytes[at] || screen.page.bytes[at + 1] != image.bytes[at + 1])
                    return false;
            }
        return true;
    }

    std::filesystem::path directory_, previous_;
};

TEST_F(ProgramFlow, RunsFromLogoToClosingScreenAndEndsWithZero) {
    script_keys({plain_key(' '), plain_key('q'), extended_key(ScanCode::F10)});
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(shows(closing_screen));
    EXPECT_EQ(screen.cursor_x, 1);
    EXPECT_EQ(screen.cursor_y, 23);
    EXPECT_EQ(scripted_keys_left(), 0);
    EXPECT_TRUE(form_state.done);
}

TEST_F(ProgramFlow, AnExtendedKeyEndsOnlyThePauseItWasPressedIn) {
    // Up on the logo: the instructions then wait for a key of their own.
    script_keys({extended_key(ScanCode::Up)});
    script_break();
    EXPECT_EQ(run(), 255);
    EXPECT_TRUE(shows(instructions_screen, 1, 1, 2)) << "the break's ^C is the only change";
    EXPECT_EQ(cell_char(screen, 1, 1), '^');
    EXPECT_EQ(cell_char(screen, 2, 1), 'C');
}

TEST_F(ProgramFlow, TitleScreensKeepTheCursorWhereTheClearLeftIt) {
    script_break();
    EXPECT_EQ(run(), 255);
    EXPECT_TRUE(shows(logo_screen, 1, 1, 2));
    EXPECT_EQ(screen.cursor_y, 2);  // ^C written at column 1, row 1, then CR LF
    EXPECT_EQ(screen.cursor_x, 1);
}

TEST_F(ProgramFlow, TheFormStartsAfterTheSecondPauseWithNothingLeftOver) {
    script_keys({extended_key(ScanCode::F1), extended_key(ScanCode::Down)});
    script_break();
    EXPECT_EQ(run(), 255);
    EXPECT_EQ(form_state.current_field, handle_field);
    EXPECT_TRUE(form_state.first_step) << "the first visit was still waiting for its first key";
}

}  // namespace
