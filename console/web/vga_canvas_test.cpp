// The VGA canvas on Linux: glyphs in their colours with the ninth column
// rule, the blink and the cursor in their phases, only changed cells drawn
// again; and the page's text mirror of the screen and its fields.
#include "vga_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "fields.h"
#include "pc_colours.h"
#include "screen_model.h"
#include "screens.h"

namespace {

// A font whose every glyph is its own code on every scan line, so that each
// pixel says which glyph and which column it came from.
VgaFont code_font() {
    VgaFont font{};
    for (int c = 0; c < 256; ++c)
        for (int y = 0; y < cell_height; ++y) font.rows[c][y] = static_cast<unsigned char>(c);
    return font;
}

std::uint32_t colour(int pc) {
    return static_cast<std::uint32_t>(vga_red(pc)) | static_cast<std::uint32_t>(vga_green(pc)) << 8 |
           static_cast<std::uint32_t>(vga_blue(pc)) << 16 | 0xFF000000u;
}

struct Canvas : ::testing::Test {
    std::unique_ptr<VgaCanvas> canvas = std::make_unique<VgaCanvas>();
    VgaFont font = code_font();
    ScreenModel model;
    CanvasSpan spans[screen_rows];

    void put(int x, int y, unsigned char code, unsigned char attribute) {
        model.page.bytes[cell_offset(x, y)] = code;
        model.page.bytes[cell_offset(x, y) + 1] = attribute;
    }
    std::uint32_t pixel(int x, int y, int px, int py) const {
        return canvas->pixels[((y - 1) * cell_height + py) * canvas_width + (x - 1) * cell_width + px];
    }
    // The nine columns of one scan line of a cell: 1 where the foreground is.
    std::string line(int x, int y, int py, int foreground) const {
        std::string bits;
        for (int px = 0; px < cell_width; ++px) bits += pixel(x, y, px, py) == colour(foreground) ? '1' : '0';
        return bits;
    }
    int draw(bool text_on = true, bool cursor_on = false) {
        return draw_canvas(*canvas, model, font, text_on, cursor_on, spans);
    }
};

TEST_F(Canvas, GlyphsInTheirColoursWithTheNinthColumnRule) {
    model.cursor_x = 80;
    model.cursor_y = 25;
    put(1, 1, 0xC5, 0x1E);  // line drawing: the eighth column repeated
    put(2, 1, 0xB3, 0x1E);  // not line drawing: the ninth column blank
    put(3, 1, 0xDF, 0x6C);  // the last of the range
    put(4, 1, 0xE0, 0x6C);  // past it
    draw();
    EXPECT_EQ(line(1, 1, 0, 14), "110001011");
    EXPECT_EQ(line(2, 1, 0, 14), "101100110");
    EXPECT_EQ(line(3, 1, 7, 12), "110111111");
    EXPECT_EQ(line(4, 1, 15, 12), "111000000");
    EXPECT_EQ(pixel(2, 1, 8, 3), colour(1));  // the background, blue
    EXPECT_EQ(pixel(3, 1, 2, 0), colour(6));  // brown
    EXPECT_EQ(colour(6), 0xFF0055AAu);        // #AA5500 in RGBA byte order
}

TEST_F(Canvas, BlinkingCellsAndTheCursorFollowTheirPhases) {
    put(5, 3, 0xFF, 0x8E);  // blinking yellow on black
    model.cursor_x = 6;
    model.cursor_y = 3;
    put(6, 3, 0x00, 0x07);
    draw(true, true);
    EXPECT_EQ(line(5, 3, 4, 14), "111111110");
    EXPECT_EQ(line(6, 3, 13, 7), "000000000");
    EXPECT_EQ(line(6, 3, 14, 7), "111111111");
    EXPECT_EQ(line(6, 3, 15, 7), "111111111");
    // The dark phase: a blank, over the background; no cursor.
    ASSERT_EQ(draw(false, false), 1);
    EXPECT_EQ(spans[0].row, 2);
    EXPECT_EQ(spans[0].first, 4);
    EXPECT_EQ(spans[0].last, 5);
    EXPECT_EQ(line(5, 3, 4, 14), "000000000");
    EXPECT_EQ(line(6, 3, 14, 7), "000000000");
}

TEST_F(Canvas, TheCursorsColourAndWhetherAnythingBlinks) {
    model_clear(model);
    model.cursor_x = 6;
    model.cursor_y = 3;
    put(6, 3, 'a', 0x1E);  // yellow on blue
    EXPECT_EQ(cursor_colour(model), colour(14));
    EXPECT_FALSE(any_cell_blinks(model));
    put(80, 25, ' ', 0x87);
    EXPECT_TRUE(any_cell_blinks(model));
}

TEST_F(Canvas, OnlyCellsThatChangedAreDrawnAgain) {
    model.cursor_x = 1;
    model.cursor_y = 1;
    EXPECT_EQ(draw(), screen_rows);  // the first frame: everything
    EXPECT_EQ(draw(), 0);
    put(10, 7, 'x', 0x07);
    put(30, 7, 'y', 0x07);
    put(80, 25, 'z', 0x07);
    ASSERT_EQ(draw(), 2);
    EXPECT_EQ(spans[0].row, 6);
    EXPECT_EQ(spans[0].first, 9);
    EXPECT_EQ(spans[0].last, 29);
    EXPECT_EQ(spans[1].row, 24);
    EXPECT_EQ(spans[1].first, 79);
    // A blinking cell in its steady phase does not change either.
    put(40, 12, 'b', 0x8F);
    EXPECT_EQ(draw(), 1);
    EXPECT_EQ(draw(), 0);
}

void write(ScreenModel& m, int x, int y, const std::string& text, unsigned char attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        m.page.bytes[cell_offset(x + static_cast<int>(i), y)] = static_cast<unsigned char>(text[i]);
        m.page.bytes[cell_offset(x + static_cast<int>(i), y) + 1] = attribute;
    }
}

std::string text_of(const ScreenModel& m, int (*f)(const ScreenModel&, char*, int)) {
    char out[8000];
    const int n = f(m, out, sizeof out);
    return std::string(out, static_cast<std::size_t>(n));
}

TEST(TextMirror, TheScreenAsText) {
    ScreenModel m;
    model_clear(m);
    write(m, 3, 1, "Hi \x82", 0x07);
    write(m, 10, 1, "hidden", 0x77);  // foreground as background
    write(m, 80, 2, "\xc4", 0x07);
    write(m, 1, 3, "\xb3 x \xb0\xb1\xb2\xdb\xdf y \xba", 0x07);  // frames, shades, blocks
    write(m, 1, 4, "\xe0\xfe\x01", 0x07);                        // letters and signs stay
    const std::string text = text_of(m, screen_text);
    EXPECT_EQ(text.substr(0, text.find('\n')), "  Hi \xc3\xa9");
    EXPECT_EQ(text.substr(text.find('\n'), 14), "\n\n  x       y\n");
    EXPECT_EQ(text.substr(text.find('\n') + 14, 9), "\xce\xb1\xe2\x96\xa0\xe2\x98\xba\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), screen_rows - 1);
}

TEST(TextMirror, TheFieldUnderTheCursor) {
    struct Case {
        const char* row;
        int cursor_x;
        bool blinking;
        const char* expected;
    } cases[] = {
        {"\xb3  ReaL NaMe [Bob\xf0\xf0\xf0]\xb3", 16, true, "ReaL NaMe: Bob"},
        {"\xb3  NuMBeR [12\xf0] SToRaGe SPaCe [\xf0\xf0]", 32, true, "SToRaGe SPaCe: empty"},
        {"\xb3  Dist Site   [X] \xb3", 17, true, "Dist Site: X"},
        {"\xb3  City, St, Zip [Ume\x86]", 20, true, "City, St, Zip: Ume\xc3\xa5"},
        {"\xb3  NaMe [Bob]", 10, false, ""},  // no blinking brackets: no field
    };
    // Row 6 stands in a box whose title is on row 3: "Board, NaMe: Bob".
    const char* titled = "\xb3  NaMe [Bob]";
    for (const Case& c : cases) {
        ScreenModel m;
        model_clear(m);
        write(m, 1, 6, c.row, 0x0E);
        const std::string row = c.row;
        const unsigned char bracket = c.blinking ? 0x8E : 0x0E;
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i] == '[' || row[i] == ']') m.page.bytes[cell_offset(1 + static_cast<int>(i), 6) + 1] = bracket;
        // Only the pair around the cursor blinks.
        if (c.blinking && row.find(']') < static_cast<std::size_t>(c.cursor_x - 1))
            m.page.bytes[cell_offset(1 + static_cast<int>(row.find(']')), 6) +
                         1] = 0x0E,
                         m.page.bytes[cell_offset(1 + static_cast<int>(row.find('[')), 6) + 1] = 0x0E;
        m.cursor_x = c.cursor_x;
        m.cursor_y = 6;
        EXPECT_EQ(text_of(m, field_text), c.expected) << c.row;
    }
    ScreenModel m;
    model_clear(m);
    write(m, 1, 3, "\xd5\xb5 BoaRD \xc6\xcd\xcd\xb8", 0x0E);
    write(m, 1, 4, "\xb3", 0x0E);
    write(m, 1, 5, "\xb3", 0x0E);
    write(m, 1, 6, titled, 0x0E);
    m.page.bytes[cell_offset(9, 6) + 1] = m.page.bytes[cell_offset(13, 6) + 1] = 0x8E;
    m.cursor_x = 10;
    m.cursor_y = 6;
    EXPECT_EQ(text_of(m, field_text), "BoaRD, NaMe: Bob");
    write(m, 1, 4, " ", 0x0E);  // a box that does not reach the field: no title
    EXPECT_EQ(text_of(m, field_text), "NaMe: Bob");
}

// The form screen's four boxes, as its image draws them: the title and the
// frame's corners (left, top, right, bottom).
struct FormBox {
    const char* title;
    int left, top, right, bottom;
};
constexpr FormBox form_boxes[] = {
    {"PeRSoNaL iNFo", 5, 4, 75, 10},
    {"BoaRD iNFo", 5, 11, 75, 17},
    {"APPLYiNG FoR", 5, 18, 26, 24},
    {"aDDReSS", 28, 18, 75, 23},
};

// The box a field of the table stands in, by its cells; null when none.
const FormBox* box_of(const FieldSpec& field_spec) {
    for (const FormBox& box : form_boxes)
        if (field_spec.row > box.top && field_spec.row < box.bottom && field_spec.open_column > box.left &&
            field_spec.close_column < box.right)
            return &box;
    return nullptr;
}

// The boxes are where the form screen draws them, and each field of the
// table stands in one: when the screen or the table moves, this says which.
TEST(TextMirror, TheFormsBoxesHoldEveryField) {
    constexpr unsigned char top_left = 0xD5, bottom_right = 0xBE;
    for (const FormBox& box : form_boxes) {
        EXPECT_EQ(form_screen.bytes[cell_offset(box.left, box.top)], top_left) << box.title;
        EXPECT_EQ(form_screen.bytes[cell_offset(box.right, box.bottom)], bottom_right) << box.title;
    }
    for (const FieldSpec& field_spec : field_specs) EXPECT_NE(box_of(field_spec), nullptr) << field_spec.form_label;
}

// On the real form screen, every field visited as the form does it (its
// brackets blinking, the cursor on its input column) is named by its label
// in the field table, after the title of its box.
TEST(TextMirror, EveryFieldOfTheFormByItsLabel) {
    for (const FieldSpec& field_spec : field_specs) {
        const FormBox* box = box_of(field_spec);
        ASSERT_NE(box, nullptr) << field_spec.form_label;
        ScreenModel m;
        model_show_image(m, form_screen);
        m.page.bytes[cell_offset(field_spec.open_column, field_spec.row) + 1] = highlight_attribute;
        m.page.bytes[cell_offset(field_spec.close_column, field_spec.row) + 1] = highlight_attribute;
        m.cursor_x = field_spec.input_column;
        m.cursor_y = field_spec.row;
        const std::string name = std::string(box->title) + ", " + field_spec.form_label;
        EXPECT_EQ(text_of(m, field_text), name + ": empty") << field_spec.form_label;
        EXPECT_EQ(text_of(m, field_name), name) << field_spec.form_label;
        EXPECT_EQ(field_cells(m), field_spec.close_column - field_spec.open_column - 1) << field_spec.form_label;
    }
}

// The real form screen as the text alternative reads it: every field by its
// label and value, none of the fill, no box drawing; the title bar's and
// the legend's brackets are no fields.
TEST(TextMirror, TheFormReadsAsLabelsAndValues) {
    ScreenModel m;
    model_show_image(m, form_screen);
    const FieldSpec& handle_spec = field_specs[handle_field];
    write(m, handle_spec.input_column, handle_spec.row, "Bob", input_attribute);
    const FieldSpec& artist_spec = field_specs[artist_field];
    write(m, artist_spec.input_column, artist_spec.row, "X", input_attribute);
    m.page.bytes[cell_offset(handle_spec.open_column, handle_spec.row) + 1] = highlight_attribute;
    const std::string text = text_of(m, screen_text);
    for (const char* words :
         {"NaMe: Bob\n", "ReaL NaMe: empty\n", "NuMBeR: empty SToRaGe SPaCe: empty MaX BPS: empty", "Artist: X",
          "Programmer: empty", "City, St, Zip: empty", "KYX aPPLiCaTioN GeNeRaToR", "Next Field"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " in " << text;
    EXPECT_EQ(text.find("\xe2\x89\xa1"), std::string::npos) << "no fill (U+2261) in " << text;
    int empty = 0;
    for (std::size_t at = text.find(": empty"); at != std::string::npos; at = text.find(": empty", at + 1)) ++empty;
    EXPECT_EQ(empty, field_count - 2) << text;
    std::string words = text;
    words.erase(std::remove_if(words.begin(), words.end(), [](char c) { return c == ' ' || c == '\n'; }), words.end());
    EXPECT_LT(words.size(), 420u) << text;
}

}  // namespace
