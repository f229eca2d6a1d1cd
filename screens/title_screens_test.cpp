// The logo, instructions and closing screens are artwork, so these tests
// check what the artwork must keep to: which characters and colours each
// region may hold, the fixed cells (rules, prompt, badge), and the blanks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <regex>
#include <string>

#include "screens.h"

namespace {

// A cell is two bytes, the character code and then its attribute. Columns and rows both count from
// 1, and the column comes first.
unsigned char code_at(const ScreenImage& image, int x, int y) { return image.bytes[cell_offset(x, y)]; }
unsigned char attribute_at(const ScreenImage& image, int x, int y) { return image.bytes[cell_offset(x, y) + 1]; }
// Looks at the code alone, so a space on a coloured background still counts as blank here;
// expect_blank is the check that also looks at the attribute.
bool is_blank(const ScreenImage& image, int x, int y) { return code_at(image, x, y) == ' '; }

// Names a cell for a failure message, with code and attribute in hex, for example "column 80, row
// 25: 20/0F".
std::string where(int x, int y, const ScreenImage& image) {
    char text[64];
    std::snprintf(text, sizeof text, "column %d, row %d: %02X/%02X", x, y, code_at(image, x, y),
                  attribute_at(image, x, y));
    return text;
}

bool one_of(unsigned char code, std::initializer_list<unsigned char> codes) {
    for (unsigned char c : codes)
        if (c == code) return true;
    return false;
}

// The code page 437 full block and its four half blocks.
bool is_block(unsigned char c) { return one_of(c, {0xDB, 0xDC, 0xDF, 0xDD, 0xDE}); }
bool is_shade(unsigned char c) { return one_of(c, {0xB0, 0xB1, 0xB2}); }

// Row y, columns x1..x2, as text.
std::string text_of(const ScreenImage& image, int y, int x1 = 1, int x2 = screen_columns) {
    std::string text;
    for (int x = x1; x <= x2; ++x) text += static_cast<char>(code_at(image, x, y));
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    // Without this return an all-space row would pass npos to substr, which throws.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A blank cell shows nothing but black: a space on a black background, not blinking.
void expect_blank(const ScreenImage& image, int x, int y) {
    // The mask keeps the background and blink bits and drops the foreground, which a space cannot
    // show: 0x0F and 0x08 pass, 0x17 and 0x8F fail.
    EXPECT_TRUE(is_blank(image, x, y) && (attribute_at(image, x, y) & 0xF0) == 0) << where(x, y, image);
}

// Holds a pointer rather than a copy, so a test can tell which picture it has by comparing
// addresses.
struct NamedImage {
    const char* name;
    const ScreenImage* image;
};
const NamedImage all_images[] = {{"logo", &logo_screen},
                                 {"instructions", &instructions_screen},
                                 {"form", &form_screen},
                                 {"closing", &closing_screen}};

TEST(ScreenImages, ColumnEightyIsBlankAndOnlyThePromptBlinks) {
    for (const NamedImage& named : all_images) {
        SCOPED_TRACE(named.name);
        const ScreenImage& image = *named.image;
        for (int y = 1; y <= screen_rows; ++y) expect_blank(image, 80, y);
        for (int y = 1; y <= screen_rows; ++y)
            for (int x = 1; x <= screen_columns; ++x) {
                // Columns 27 to 51 are 25 cells, the length of "Press Any Key to Continue". The
                // blink bit, 0x80, is refused in every cell outside that range.
                const bool prompt = &image == &instructions_screen && y == 25 && x >= 27 && x <= 51;
                if (!prompt) {
                    EXPECT_EQ(attribute_at(image, x, y) & 0x80, 0) << where(x, y, image);
                }
            }
    }
}

// Logo: the background wall of letters with its accents everywhere in rows
// 1-22, the emblem's cyan upper half and grey lower half over it.
bool logo_background_cell(unsigned char code, unsigned char attribute) {
    // Attribute 0x11 is accepted with any code because foreground and background are the same
    // colour, so the character cannot be seen.
    return (attribute == 0x08 && is_block(code)) || (attribute == 0x01 && one_of(code, {0xB2, 0xB1})) ||
           attribute == 0x11;
}

TEST(LogoScreen, KeepsEachRegionToItsCharactersAndColours) {
    const ScreenImage& image = logo_screen;
    int upper_fill = 0, lower_fill = 0, letters = 0;
    for (int y = 1; y <= 22; ++y) {
        for (int x = 1; x <= 79; ++x) {
            // Blanks are settled before the colour rules, so a space in attribute 0x11 fails on
            // its background instead of passing as a background cell.
            if (is_blank(image, x, y)) {
                expect_blank(image, x, y);
                continue;
            }
            const unsigned char code = code_at(image, x, y), attribute = attribute_at(image, x, y);
            // The two halves share no row: the upper one ends at row 12 and the lower one, which
            // starts five columns further right, begins at row 13.
            const bool upper = y >= 3 && y <= 12 && x >= 3 && x <= 75;
            const bool lower = y >= 13 && y <= 19 && x >= 8 && x <= 75;
            const bool upper_cell = upper && (((attribute == 0x0B || attribute == 0x03) && is_block(code)) ||
                                              (attribute == 0x3B && is_shade(code)));
            const bool lower_cell =
                lower && ((attribute == 0x07 && is_block(code)) || (attribute == 0x78 && is_shade(code)));
            // The emblem's colours pass only inside their own rectangle, while background cells
            // pass anywhere, so the wall may show through gaps in the emblem.
            EXPECT_TRUE(logo_background_cell(code, attribute) || upper_cell || lower_cell) << where(x, y, image);
            upper_fill += upper && attribute == 0x3B;
            lower_fill += lower && attribute == 0x78;
            letters += attribute == 0x08;
        }
    }
    // A picture of nothing but blanks would satisfy each per-cell check above; these three counts
    // make sure that the artwork is there.
    EXPECT_GT(upper_fill, 0) << "the emblem's upper half";
    EXPECT_GT(lower_fill, 0) << "the emblem's lower half";
    EXPECT_GT(letters, 0) << "the wall of letters";
}

TEST(LogoScreen, HasTheRulesAndTheNameBetweenThem) {
    const ScreenImage& image = logo_screen;
    // The rules stop at column 79 because column 80 must be blank in each picture.
    for (int y : {23, 25})
        for (int x = 1; x <= 79; ++x) {
            EXPECT_EQ(code_at(image, x, y), 0xC4) << where(x, y, image);
            EXPECT_EQ(attribute_at(image, x, y), 0x08) << where(x, y, image);
        }
    const std::string name = trimmed(text_of(image, 24));
    // The name may be left out, but a row that holds any other text fails.
    EXPECT_TRUE(name == "KYX" || name.empty()) << name;
    for (int x = 1; x <= 80; ++x)
        if (!is_blank(image, x, 24)) {
            EXPECT_EQ(attribute_at(image, x, 24), 0x0F) << where(x, 24, image);
        }
}

// Instructions: block lettering on rows 1-3 and 5-7, text on 9-17 and 19-24,
// the prompt on row 25.
bool lettering_cell(unsigned char code, unsigned char attribute, bool banner) {
    // Attribute 0x09 is allowed in the banner only; the title above it is held to the first two
    // combinations.
    return (attribute == 0x01 && one_of(code, {0xDB, 0xDC, 0xDF})) || (attribute == 0x19 && is_shade(code)) ||
           (banner && attribute == 0x09 && one_of(code, {0xDC, 0xDF}));
}

TEST(InstructionsScreen, LetteringStaysInItsBands) {
    const ScreenImage& image = instructions_screen;
    for (int y = 1; y <= 8; ++y) {
        for (int x = 1; x <= 80; ++x) {
            // Rows 4 and 8 lie in neither band, so a character there fails whatever its colour.
            // Only the banner may run the full 79 columns.
            const bool title = y <= 3 && x >= 32 && x <= 49;
            const bool banner = y >= 5 && y <= 7 && x <= 79;
            if (is_blank(image, x, y)) {
                expect_blank(image, x, y);
            } else {
                EXPECT_TRUE((title || banner) &&
                            lettering_cell(code_at(image, x, y), attribute_at(image, x, y), banner))
                    << where(x, y, image);
            }
        }
    }
}

TEST(InstructionsScreen, TextIsTwoLeftAlignedParagraphsWithinColumnsFourToSeventyFive) {
    const ScreenImage& image = instructions_screen;
    std::string text;
    for (int y = 9; y <= 24; ++y) {
        // Row 18 is the gap between the paragraphs: with this flag false, any character on it
        // fails the check below.
        const bool paragraph = y != 18;
        for (int x = 1; x <= 80; ++x) {
            if (is_blank(image, x, y)) {
                expect_blank(image, x, y);
                continue;
            }
            const unsigned char code = code_at(image, x, y);
            EXPECT_TRUE(paragraph && x >= 4 && x <= 75 && code > 0x20 && code < 0x7F) << where(x, y, image);
            EXPECT_EQ(attribute_at(image, x, y), 0x07) << where(x, y, image);
        }
        if (paragraph) {
            // Needing a character at column 4 of each paragraph row rules out both indents and
            // empty lines within a paragraph.
            EXPECT_FALSE(is_blank(image, 4, y)) << "row " << y << " starts at column 4";
            // The added space keeps the last word of one row apart from the first of the next, so
            // the file name looked for below must stand whole on one row.
            text += trimmed(text_of(image, y)) + " ";
        }
    }
    // The group, and the example of a file name made from a handle.
    EXPECT_NE(text.find("KYX"), std::string::npos);
    EXPECT_TRUE(std::regex_search(text, std::regex("[A-Z0-9]{8}\\.APP"))) << text;
}

TEST(InstructionsScreen, PromptBlinksYellowAloneOnTheLastRow) {
    const ScreenImage& image = instructions_screen;
    EXPECT_EQ(text_of(image, 25, 27, 51), "Press Any Key to Continue");
    for (int x = 27; x <= 51; ++x) {
        // 0x8E is the blink bit 0x80 plus yellow, 0x0E, on black.
        EXPECT_EQ(attribute_at(image, x, 25), 0x8E) << where(x, 25, image);
    }
    for (int x = 1; x <= 80; ++x)
        if (x < 27 || x > 51) expect_blank(image, x, 25);
}

// Closing: the badge exactly, its panel holding only the letters' colours,
// 0x0F on every other cell apart from an optional centred name on row 15.
TEST(ClosingScreen, BadgeRimEdgeAndPanel) {
    const ScreenImage& image = closing_screen;
    // Code and attribute are checked separately, so a failure shows which of the two differs.
    const auto expect_cell = [&](int x, int y, unsigned char code, unsigned char attribute) {
        EXPECT_EQ(code_at(image, x, y), code) << where(x, y, image);
        EXPECT_EQ(attribute_at(image, x, y), attribute) << where(x, y, image);
    };
    int letter_blocks = 0;
    for (int y = 1; y <= screen_rows; ++y) {
        for (int x = 1; x <= screen_columns; ++x) {
            // The rim spans columns 32 to 48 and rows 9 to 13, which leaves a panel of 15 by 3
            // cells inside it.
            const bool rim_top = y == 9 && x >= 32 && x <= 48, rim_bottom = y == 13 && x >= 32 && x <= 48;
            const bool rim_side = y >= 10 && y <= 12 && (x == 32 || x == 48);
            const bool panel = y >= 10 && y <= 12 && x >= 33 && x <= 47;
            if (rim_top) {
                expect_cell(x, y, x == 32 || x == 48 ? 0xDB : 0xDF, 0x1F);
            } else if (rim_bottom) {
                expect_cell(x, y, x == 32 || x == 48 ? 0xDB : 0xDC, 0x1F);
            } else if (rim_side) {
                expect_cell(x, y, 0xDB, 0x1F);
            } else if (y == 8 && x >= 31 && x <= 47) {
                // The dark edge lies one row above and one column left of the rim, so it ends at
                // column 47 where the rim goes on to 48.
                expect_cell(x, y, 0xDC, 0x08);
            } else if (x == 31 && y >= 9 && y <= 12) {
                expect_cell(x, y, 0xDB, 0x08);
            } else if (x == 31 && y == 13) {
                expect_cell(x, y, 0xDF, 0x08);
            } else if (panel) {
                const unsigned char code = code_at(image, x, y), attribute = attribute_at(image, x, y);
                const bool half = one_of(code, {0xDC, 0xDF, 0xDD, 0xDE});
                // Three kinds of panel cell pass: an empty one in 0x17, a full block in 0x07, and
                // a half block in 0x17 or 0x78, where two colours meet in one cell.
                EXPECT_TRUE((code == ' ' && attribute == 0x17) || (code == 0xDB && attribute == 0x07) ||
                            (half && (attribute == 0x17 || attribute == 0x78)))
                    << where(x, y, image);
                // Only full blocks are counted, so a panel left empty passes the cell check but
                // fails the count after the loop.
                letter_blocks += code == 0xDB;
            } else if (y == 15 && !is_blank(image, x, y)) {
                EXPECT_EQ(attribute_at(image, x, y), 0x0F) << where(x, y, image);
            } else {
                // Stricter than expect_blank: the attribute must be exactly 0x0F, also on the
                // blank cells of row 15.
                expect_cell(x, y, ' ', 0x0F);
            }
        }
    }
    EXPECT_GT(letter_blocks, 0) << "the panel holds the letters";

    const std::string row = text_of(image, 15);
    const std::string name = trimmed(row);
    EXPECT_TRUE(name.empty() || name == "KYX") << name;
    if (!name.empty()) {
        // left and right are the blanks on either side of the name. "KYX" leaves 77 of 80 columns,
        // so the best split is 38 and 39, and a difference of 1 has to be accepted.
        const int left = static_cast<int>(row.find_first_not_of(' '));
        const int right = screen_columns - 1 - static_cast<int>(row.find_last_not_of(' '));
        EXPECT_LE(std::abs(left - right), 1) << "the name is centred";
    }
}

}  // namespace
