#pragma once
// Shared set-up of the form's unit tests: a fresh console showing a stand-in
// for the form screen, a fresh form, and helpers to see which cells changed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "console_fixture.h"
#include "form.h"
#include "line_editor.h"
#include "screen_model.h"

constexpr unsigned char filler_char = 0xF0;
constexpr unsigned char filler_attribute = 0x08;

struct CellPosition {
    int x, y;
    friend bool operator==(CellPosition, CellPosition) = default;
};

inline std::ostream& operator<<(std::ostream& out, CellPosition c) { return out << "(" << c.x << "," << c.y << ")"; }

// Every cell outside the fields holds a glyph that varies with its position,
// so a stray write, a shift or a scroll shows up; each field is drawn as the
// form screen draws it: yellow brackets around dark grey filler.
inline void draw_stand_in_form() {
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            screen.page.bytes[cell_offset(x, y)] = static_cast<unsigned char>(0xC0 + (x + 3 * y) % 16);
            screen.page.bytes[cell_offset(x, y) + 1] = 0x07;
        }
    for (const FieldSpec& spec : field_specs) {
        auto put = [&](int x, unsigned char c, unsigned char a) {
            screen.page.bytes[cell_offset(x, spec.row)] = c;
            screen.page.bytes[cell_offset(x, spec.row) + 1] = a;
        };
        put(spec.open_column, '[', bracket_attribute);
        for (int x = spec.open_column + 1; x < spec.close_column; ++x) put(x, filler_char, filler_attribute);
        put(spec.close_column, ']', bracket_attribute);
    }
}

inline std::vector<CellPosition> changed_cells(const ScreenImage& before) {
    std::vector<CellPosition> changed;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const int at = cell_offset(x, y);
            if (before.bytes[at] != screen.page.bytes[at] || before.bytes[at + 1] != screen.page.bytes[at + 1])
                changed.push_back({x, y});
        }
    return changed;
}

inline std::vector<CellPosition> cells_in_attribute(unsigned char attribute) {
    std::vector<CellPosition> found;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if (cell_attribute(screen, x, y) == attribute) found.push_back({x, y});
    return found;
}

// The characters of a row from column x on, as a string.
inline std::string row_chars(int x, int y, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(cell_char(screen, x + i, y)));
    return s;
}

// Key scripts written as sums: typed("ab") + up + typed("\r").
using Keys = std::vector<KeyEvent>;

inline Keys typed(std::string_view text) {
    Keys keys;
    for (char c : text) keys.push_back(plain_key(static_cast<unsigned char>(c)));
    return keys;
}

inline Keys operator+(Keys a, const Keys& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline const Keys up = {extended_key(ScanCode::Up)};
inline const Keys down = {extended_key(ScanCode::Down)};
inline const Keys f10 = {extended_key(ScanCode::F10)};
inline const Keys left = {extended_key(ScanCode::Left)};

inline void script(const Keys& keys) {
    for (KeyEvent key : keys) script_keys({key});
}

// Names parameterised cases after their table entry.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param_info) {
    return param_info.param.name;
}

inline std::string value_of(FieldId id) { return std::string(field_table[id].view()); }

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_console();
        reset_form();
        draw_stand_in_form();
        before = screen.page;
    }

    // Starts the form at a later field, as if earlier steps had run.
    void visit_later(FieldId id) {
        form_state.current_field = id;
        form_state.first_step = false;
    }

    // Runs form steps as the program's loop does until the script is used up
    // or the form is done.
    void run_steps() {
        while (!form_state.done && scripted_keys_left() > 0) form_step();
    }

    ScreenImage before{};
};
