// The line editor through the scripted console: echo and the line returned,
// each editing key as a table of cases, the length limit and the recall of
// the previous line; and read_key, which the editor is built on.
#include "line_editor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "console_fixture.h"
#include "screen_model.h"

namespace {

constexpr KeyEvent ctrl(char letter) { return plain_key(static_cast<std::uint8_t>(letter - 'a' + 1)); }

std::string row_text(int y, int from, int to) {
    std::string text;
    for (int x = from; x <= to; ++x) text += static_cast<char>(cell_char(screen, x, y));
    return text;
}

class ReadLine : public ::testing::Test {
protected:
    void SetUp() override {
        reset_console();
        move_cursor(10, 5);
    }
};

TEST_F(ReadLine, EchoesAndReturnsTheLineThenEndsWithCarriageReturnLineFeed) {
    script_text("abc\r");
    EXPECT_EQ(read_line(), "abc");
    EXPECT_EQ(row_text(5, 10, 13), "abc ");
    EXPECT_EQ(screen.cursor_x, 1);
    EXPECT_EQ(screen.cursor_y, 6);
}

struct EditCase {
    const char* name;
    std::string keys;  // plain key codes
    const char* line;
    const char* shown;  // row 5 from column 10, 8 cells
};

// clang-format off
const EditCase edit_cases[] = {
    {"backspace_removes_last", "abc\b\r", "ab", "ab      "},
    {"ctrl_s_is_backspace", "abc\x13\r", "ab", "ab      "},
    {"backspace_on_empty_line_does_nothing", "\b\bx\r", "x", "x       "},
    {"esc_removes_all", "abc\x1b" "d\r", "d", "d       "},
    {"ctrl_a_removes_all", "abc\x01" "d\r", "d", "d       "},
    {"other_control_codes_ignored", "a\tb\x02\x0a\r", "ab", "ab      "},
    {"high_codes_are_characters", "\x82\xff\xc4\r", "\x82\xff\xc4", "\x82\xff\xc4     "},
    {"ctrl_d_takes_back_a_removed_character", "abc\b\b\x04\r", "ab", "ab      "},
    {"ctrl_f_takes_back_all_removed", "abcdef\x1b\x06\r", "abcdef", "abcdef  "},
    {"recall_stops_at_furthest_position", "abc\b\x06\x06\x04\r", "abc", "abc     "},
};
// clang-format on

void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class ReadLineEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(ReadLineEditing, EditsAsTheConsoleDoes) {
    const EditCase& c = GetParam();
    reset_console();
    move_cursor(10, 5);
    script_text(c.keys);
    EXPECT_EQ(read_line(), c.line);
    EXPECT_EQ(row_text(5, 10, 17), c.shown);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadLineEditing, ::testing::ValuesIn(edit_cases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ReadLine, ExtendedKeysAreIgnored) {
    script_keys({plain_key('a'), extended_key(ScanCode::Up), extended_key(ScanCode::F10), extended_key(ScanCode::Left),
                 plain_key('b'), plain_key(13)});
    EXPECT_EQ(read_line(), "ab");
}

TEST_F(ReadLine, HoldsAtMost126Characters) {
    script_text(std::string(130, 'x') + "\r");
    EXPECT_EQ(read_line(), std::string(126, 'x'));
    EXPECT_EQ(scripted_keys_left(), 0);
}

// What the editor holds while it waits for each key, as the model tells a
// backend: the characters taken so far, none past the limit, and -1 once
// the line has ended.
TEST_F(ReadLine, TellsTheModelHowManyCharactersItHoldsAtEachKey) {
    script_text("ab\b\bc\r");
    ASSERT_EQ(read_line(), "c");
    const int expected[] = {0, 1, 2, 1, 0, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(line_length_at_key(i), expected[i]) << i;
    EXPECT_EQ(screen.line_length, -1);

    reset_console();
    script_text(std::string(128, 'x') + "\r");
    ASSERT_EQ(read_line(), std::string(LineBuffer::capacity, 'x'));
    EXPECT_EQ(line_length_at_key(127), LineBuffer::capacity);
    EXPECT_EQ(line_length_at_key(128), LineBuffer::capacity);
}

TEST_F(ReadLine, RecallTakesBackThePreviousLineInTheNextCall) {
    script_text("hello\r");
    ASSERT_EQ(read_line(), "hello");
    move_cursor(10, 5);
    script_keys({ctrl('d'), ctrl('d')});
    script_text("\r");
    EXPECT_EQ(read_line(), "he");

    move_cursor(10, 5);
    script_keys({ctrl('f')});  // the previous line is now "he"; the buffer still holds "hello"
    script_text("\r");
    EXPECT_EQ(read_line(), "he");
}

TEST_F(ReadLine, RecallReachesThePreviousLineOrThisCallsFurthestWhicheverIsFurther) {
    script_text("ab\r");
    ASSERT_EQ(read_line(), "ab");
    script_text("wxyz\x1b");  // furthest 4, beyond the previous line's 2
    script_keys({ctrl('f')});
    script_text("\r");
    EXPECT_EQ(read_line(), "wxyz");

    script_text("q");  // overwrites position 0 of the buffer "wxyz"
    script_keys({ctrl('f')});
    script_text("\r");
    EXPECT_EQ(read_line(), "qxyz");
}

TEST(ReadKey, ReturnsKeysInOrderWithoutEcho) {
    reset_console();
    script_keys({plain_key('a'), extended_key(ScanCode::Down)});
    const ScreenImage before = screen.page;
    EXPECT_EQ(read_key(), plain_key('a'));
    EXPECT_EQ(read_key(), extended_key(ScanCode::Down));
    EXPECT_EQ(0, std::memcmp(before.bytes, screen.page.bytes, 4000));
}

}  // namespace
