// The program's ends through the scripted console: a break at a read, inside
// read_line and before a write, an end asked for by another thread (with its
// status and no file), and the error stop's message and exit status.
#include "runtime.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "console_fixture.h"
#include "line_editor.h"
#include "screen_model.h"
#include "unfinished_file.h"

namespace {

// Gives the status the run ended with, or -1 when it returned normally, which no test here
// expects. ScriptExhausted is not caught, so a read that goes on past the script fails its test.
int ended_status(void (*run)()) {
    try {
        run();
    } catch (const ProgramEnded& end) {
        return end.status;
    }
    return -1;
}

TEST(BreakRequest, AtAWaitingReadDropsPendingKeysWritesCaretCAndEndsWith255) {
    reset_console();
    set_attribute(0x0F);
    move_cursor(20, 10);
    // The waiting read consumes the break marker itself, so just the three letters after it count
    // as dropped.
    script_break();
    script_text("abc");  // typed after the break: dropped
    EXPECT_EQ(ended_status([] { (void)read_key(); }), 255);
    EXPECT_EQ(dropped_key_count(), 3);
    EXPECT_EQ(cell_char(screen, 20, 10), '^');
    EXPECT_EQ(cell_char(screen, 21, 10), 'C');
    EXPECT_EQ(screen.cursor_x, 1);  // then CR LF
    EXPECT_EQ(screen.cursor_y, 11);
}

TEST(BreakRequest, InsideReadLineEndsTheRun) {
    reset_console();
    script_text("ab");
    script_break();
    EXPECT_EQ(ended_status([] { (void)read_line(); }), 255);
}

TEST(BreakRequest, PendingBeforeAWriteIsTakenByTheWrite) {
    using Write = void (*)();
    const Write writes[] = {[] { write_char('x'); }, [] { write_text("xy"); }, [] { (void)read_key(); }};
    for (Write write : writes) {
        reset_console();
        move_cursor(5, 5);
        // With a key queued, read_key would have something to return if it missed the break.
        script_text("k");
        request_break();
        EXPECT_EQ(ended_status(write), 255);
        EXPECT_EQ(cell_char(screen, 5, 5), '^') << "the break comes before what was to be written";
        EXPECT_EQ(scripted_keys_left(), 0);
    }
}

TEST(BreakRequest, OtherOperationsDoNotTakeIt) {
    reset_console();
    request_break();
    move_cursor(3, 3);
    set_attribute(0x1F);
    clear_screen();
    const ScreenImage image{};
    show_image(image);
    EXPECT_TRUE(break_requested());
    // The write takes the request that the calls above left pending.
    EXPECT_EQ(ended_status([] { write_char('z'); }), 255);
}

// An end asked for from another thread (a closed Windows console window) is
// taken where a break is: the run ends with its status, nothing written, the
// temporary file gone; it comes before a break pending at the same time.
TEST(EndRequest, IsTakenAtTheNextReadOrWriteWithItsStatusAndNoFile) {
    using Operation = void (*)();
    const Operation operations[] = {[] { write_char('x'); }, [] { write_text("xy"); }, [] { (void)read_key(); },
                                    [] { (void)read_line(); }};
    const std::string temporary = testing::TempDir() + "end_request_unfinished";
    for (Operation operation : operations) {
        reset_console();
        move_cursor(5, 5);
        script_text("k");
        // A real file on disk, so that its removal can be observed.
        std::FILE* file = std::fopen(temporary.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
        std::snprintf(unfinished_file_name, sizeof unfinished_file_name, "%s", temporary.c_str());
        // With both pending, status 129 instead of 255 shows that the end request is looked at
        // first.
        request_break();
        request_end(129);
        EXPECT_EQ(ended_status(operation), 129);
        EXPECT_EQ(cell_char(screen, 5, 5), ' ') << "no ^C, nothing of the operation";
        // An end, unlike a break, does not drop the pending keys.
        EXPECT_EQ(scripted_keys_left(), 1);
        EXPECT_FALSE(std::filesystem::exists(temporary));
        EXPECT_EQ(unfinished_file_name[0], '\0');
        EXPECT_FALSE(end_requested());
    }
}

// The message shows site and os_error as four hex digits each: ENOSPC is 28 on Linux, hence 001C.
struct StopCase {
    int number;
    ErrorSite site;
    int os_error;
    const char* message;
};

TEST(ErrorStop, WritesTheMessageAndEndsWithTheErrorNumber) {
    const StopCase cases[] = {
        {5, site_file_create, EACCES, "Runtime error 005 at 0010:000D.\r\n"},
        {101, site_file_write, ENOSPC, "Runtime error 101 at 0011:001C.\r\n"},
        {150, site_file_close, EROFS, "Runtime error 150 at 0012:001E.\r\n"},
        {6, site_console_start, ENOTTY, "Runtime error 006 at 0001:0019.\r\n"},
    };
    // The file sites go through console_present first, the console start does not. error_stop
    // resets its static flag before it exits, so one case does not change the next.
    for (const StopCase& c : cases) {
        reset_console();
        ::testing::internal::CaptureStdout();
        int status = -1;
        try {
            error_stop(c.number, c.site, c.os_error);
        } catch (const ProgramEnded& end) {
            status = end.status;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(status, c.number);
    }
}

TEST(ErrorStop, MapsSystemErrorsToDosNumbers) {
    const int cases[][2] = {
        {EACCES, 5}, {EPERM, 5},   {EISDIR, 5},   {ENOENT, 3},   {ENOTDIR, 3}, {EMFILE, 4},
        {ENFILE, 4}, {EROFS, 150}, {ENOSPC, 101}, {EDQUOT, 101}, {EFBIG, 101}, {ENXIO, 152},
    };
    for (const auto& c : cases) EXPECT_EQ(dos_error_number(c[0]), c[1]) << "errno " << c[0];
}

}  // namespace
