// The form screen, cell by cell: an image painted here from the layout
// tables (frame, title bar, boxes, labels, brackets, filler, key legend) must
// equal the built-in one exactly, and the field table must agree with it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fields.h"
#include "screens.h"

namespace {

// Text-mode attribute bytes: the low four bits are the foreground colour, and the high bits are
// zero here, which gives a black background.
constexpr unsigned char white = 0x0F, light_blue = 0x09, blue = 0x01, light_grey = 0x07, yellow = 0x0E,
                        dark_grey = 0x08;
// A cell that nothing paints is expected to be a space with this attribute, so the built-in image
// must carry it even where nothing shows.
constexpr unsigned char blank_attribute = white;

// Code page 437 codes of the frame and decoration.
constexpr unsigned char horizontal = 0xCD, vertical = 0xB3, top_left = 0xD5, top_right = 0xB8, bottom_left = 0xD4,
                        bottom_right = 0xBE, tee_down = 0xD1, tee_up = 0xCF, title_left = 0xB5, title_right = 0xC6,
                        square = 0xFE, filler = 0xF0, arrow_up = 0x18, arrow_down = 0x19, light_shade = 0xB0,
                        medium_shade = 0xB1, dark_shade = 0xB2;

// Columns and rows count from 1, as cell_offset takes them. A later put replaces both bytes of an
// earlier one, so whatever overlaps must be painted from the back to the front.
struct Painter {
    ScreenImage image{};

    Painter() {
        // Character and attribute alternate, so cell i takes bytes 2i and 2i + 1; here i counts
        // from 0 over the whole screen.
        for (int i = 0; i < screen_cells; ++i) image.bytes[2 * i] = ' ', image.bytes[2 * i + 1] = blank_attribute;
    }
    void put(int x, int y, unsigned char code, unsigned char attribute) {
        image.bytes[cell_offset(x, y)] = code;
        image.bytes[cell_offset(x, y) + 1] = attribute;
    }
    void text(int x, int y, std::string_view s, unsigned char attribute) {
        for (char c : s) put(x++, y, static_cast<unsigned char>(c), attribute);
    }
    // Both ends are included, and a run whose x1 is greater than x2 paints nothing; column below
    // works the same way downwards.
    void run(int x1, int x2, int y, unsigned char code, unsigned char attribute) {
        for (int x = x1; x <= x2; ++x) put(x, y, code, attribute);
    }
    void column(int x, int y1, int y2, unsigned char code, unsigned char attribute) {
        for (int y = y1; y <= y2; ++y) put(x, y, code, attribute);
    }
};

// A title has a bright part and a dim part. The dim one may follow directly (PeRSo fills columns 8
// to 12, NaL starts at 13) or after a gap (BoaRD ends at 12, iNFo starts at 14). With an empty dim
// part, dim_x is not used to place anything.
struct BoxTitle {
    int x;  // first column of the title
    std::string_view bright, dim;
    int dim_x;
};

// A box: its frame in blue, the title set into the top edge as
// ╡, blank, title, blank, ╞.
void paint_box(Painter& p, int left, int right, int top, int bottom, const BoxTitle& title) {
    p.put(left, top, top_left, blue);
    p.put(right, top, top_right, blue);
    p.put(left, bottom, bottom_left, blue);
    p.put(right, bottom, bottom_right, blue);
    p.run(left + 1, right - 1, top, horizontal, blue);
    p.run(left + 1, right - 1, bottom, horizontal, blue);
    p.column(left, top + 1, bottom - 1, vertical, blue);
    p.column(right, top + 1, bottom - 1, vertical, blue);
    // The last column of the title. For the first box it is 13 + 8 - 1 = 20, so the blanks run
    // from 7 to 21 and the closing piece stands at 22.
    const int title_end = title.dim.empty() ? title.x + static_cast<int>(title.bright.size()) - 1
                                            : title.dim_x + static_cast<int>(title.dim.size()) - 1;
    p.put(left + 1, top, title_left, blue);
    // The blanks replace the edge painted above, and also fill a gap between the two parts, so
    // they must come before the title's text.
    p.run(left + 2, title_end + 1, top, ' ', blank_attribute);
    p.put(title_end + 2, top, title_right, blue);
    p.text(title.x, top, title.bright, white);
    p.text(title.dim_x, top, title.dim, light_grey);
}

// The column where a field's label starts, from the field table: a text
// field's label ends one blank before its bracket; the checkboxes' labels
// stand in one column at the left of their box, their brackets aligned.
constexpr int checkbox_label_column = 8;

int label_column(const FieldSpec& field_spec) {
    if (field_spec.kind == FieldKind::Checkbox) return checkbox_label_column;
    return field_spec.open_column - 1 - static_cast<int>(std::strlen(field_spec.form_label));
}

ScreenImage expected_form_screen() {
    Painter p;

    // Outer frame: top edge with the title bar, sides with the shade bars, bottom edge with the legend.
    p.put(1, 3, top_left, white);
    p.put(2, 3, horizontal, white);
    p.put(3, 3, tee_down, white);
    p.run(4, 20, 3, horizontal, white);
    p.run(61, 76, 3, horizontal, white);
    p.put(77, 3, tee_down, white);
    p.put(78, 3, horizontal, white);
    p.put(79, 3, top_right, white);

    p.put(21, 3, square, blue);
    p.text(22, 3, "[ ", light_blue);
    p.text(24, 3, "\xFE KYX aPPLiCaTioN GeNeRaToR v1.0 \xFE", white);
    p.put(58, 3, ' ', white);
    p.put(59, 3, ']', light_blue);
    p.put(60, 3, square, blue);

    for (int y = 4; y <= 24; ++y) {
        const unsigned char shade = y <= 7    ? light_shade
                                    : y <= 11 ? medium_shade
                                    : y <= 16 ? dark_shade
                                    : y <= 20 ? medium_shade
                                              : light_shade;
        for (int x : {1, 3, 77, 79}) p.put(x, y, vertical, white);
        for (int x : {2, 78}) p.put(x, y, shade, light_blue);
    }

    p.put(1, 25, bottom_left, white);
    p.put(2, 25, horizontal, white);
    p.put(3, 25, tee_up, white);
    p.run(4, 14, 25, horizontal, white);
    p.run(66, 76, 25, horizontal, white);
    p.put(77, 25, tee_up, white);
    p.put(78, 25, horizontal, white);
    p.put(79, 25, bottom_right, white);

    p.put(15, 25, square, blue);
    p.text(16, 25, "[ ", light_blue);
    p.put(18, 25, arrow_down, yellow);
    p.put(19, 25, ' ', yellow);
    p.text(20, 25, "Next Field ", white);
    p.put(31, 25, arrow_up, yellow);
    p.put(32, 25, ' ', yellow);
    p.text(33, 25, "Previous Field ", white);
    p.text(48, 25, "F10 ", yellow);
    p.text(52, 25, "Exit & Save ", white);
    p.put(64, 25, ']', light_blue);
    p.put(65, 25, square, blue);

    // The four boxes.
    paint_box(p, 5, 75, 4, 10, {8, "PeRSo", "NaL iNFo", 13});
    paint_box(p, 5, 75, 11, 17, {8, "BoaRD", "iNFo", 14});
    paint_box(p, 5, 26, 18, 24, {8, "APPLYi", "NG FoR", 14});
    paint_box(p, 28, 75, 18, 23, {31, "aDDReSS", "", 0});

    // The applying-for box's divider and shade column.
    p.put(24, 18, tee_down, blue);
    p.put(24, 24, tee_up, blue);
    p.column(24, 19, 23, vertical, blue);
    const unsigned char shades[] = {dark_shade, medium_shade, light_shade, medium_shade, dark_shade};
    for (int i = 0; i < 5; ++i) p.put(25, 19 + i, shades[i], light_blue);

    for (const FieldSpec& field_spec : field_specs) {
        p.text(label_column(field_spec), field_spec.row, field_spec.form_label, light_blue);
        p.put(field_spec.open_column, field_spec.row, '[', yellow);
        p.run(field_spec.open_column + 1, field_spec.close_column - 1, field_spec.row, filler, dark_grey);
        p.put(field_spec.close_column, field_spec.row, ']', yellow);
    }
    return p.image;
}

// Gives both bytes in hex, character first: a blue horizontal edge reads CD/01.
std::string describe_cell(const ScreenImage& image, int x, int y) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X/%02X", image.bytes[cell_offset(x, y)], image.bytes[cell_offset(x, y) + 1]);
    return text;
}

TEST(FormScreen, EqualsTheLayoutCellByCell) {
    const ScreenImage expected = expected_form_screen();
    int differences = 0;
    for (int y = 1; y <= screen_rows; ++y) {
        for (int x = 1; x <= screen_columns; ++x) {
            const int at = cell_offset(x, y);
            if (form_screen.bytes[at] == expected.bytes[at] && form_screen.bytes[at + 1] == expected.bytes[at + 1])
                continue;
            // Every difference is counted but only the first 20 are printed. ADD_FAILURE does not
            // stop the test, so with 25 wrong cells the check at the end still reports the full
            // 25.
            if (++differences <= 20)
                ADD_FAILURE() << "column " << x << ", row " << y << ": has " << describe_cell(form_screen, x, y)
                              << ", wants " << describe_cell(expected, x, y) << " (character/attribute)";
        }
    }
    EXPECT_EQ(differences, 0);
}

// The form writes over the screen at the places its field table gives, so the
// table and the picture must agree field by field.
TEST(FormScreen, AgreesWithTheFieldTable) {
    for (const FieldSpec& field_spec : field_specs) {
        SCOPED_TRACE("field " + std::to_string(field_spec.id) + " \"" + field_spec.form_label + "\"");
        const auto code = [&](int x) { return form_screen.bytes[cell_offset(x, field_spec.row)]; };
        const auto attribute = [&](int x) { return form_screen.bytes[cell_offset(x, field_spec.row) + 1]; };

        EXPECT_EQ(code(field_spec.open_column), '[');
        EXPECT_EQ(attribute(field_spec.open_column), bracket_attribute);
        EXPECT_EQ(code(field_spec.close_column), ']');
        EXPECT_EQ(attribute(field_spec.close_column), bracket_attribute);
        for (int x = field_spec.open_column + 1; x < field_spec.close_column; ++x) {
            EXPECT_EQ(code(x), filler) << "column " << x;
            EXPECT_EQ(attribute(x), dark_grey) << "column " << x;
        }
        EXPECT_EQ(field_spec.input_column, field_spec.open_column + 1) << "the input column is the first filler cell";
        EXPECT_LT(field_spec.input_column, field_spec.close_column);
        if (field_spec.kind == FieldKind::Checkbox) {
            EXPECT_EQ(field_spec.close_column - field_spec.open_column, 2) << "a checkbox has one filler cell";
        }

        // The label stands left of the bracket on the same row, in light blue.
        const std::string_view label = field_spec.form_label;
        int found = 0;
        for (int x = 1; x + static_cast<int>(label.size()) <= field_spec.open_column; ++x) {
            bool match = true;
            for (size_t i = 0; i < label.size(); ++i) {
                const int at = x + static_cast<int>(i);
                match = match && code(at) == static_cast<unsigned char>(label[i]) && attribute(at) == light_blue;
            }
            if (match) found = x;
        }
        EXPECT_NE(found, 0) << "label not found left of the bracket";
    }
}

}  // namespace
