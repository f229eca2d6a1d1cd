// Screen sources and screentool: written sources read back to the same
// image, hand-edited freedoms accepted, broken sources reported like a
// compiler's errors, updates that change only the edited lines, the raw and
// ANSI forms, and the tool's conversions and refusals.
#include "screen_source.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Every code and every attribute byte, spread so that neighbours differ.
ScreenImage busy_image() {
    ScreenImage image{};
    for (int i = 0; i < screen_cells; ++i) {
        // Codes run 0 to 255 and start again each 256 cells.
        image.bytes[2 * i] = static_cast<unsigned char>(i % 256);
        // 7 shares no factor with 256, so a run of 256 cells meets each attribute value once. The
        // added i / 256 shifts the pairing on each repeat: cell 0 has code 0 with attribute 0, and
        // cell 256 has code 0 with (1792 + 1) % 256 = 1.
        image.bytes[2 * i + 1] = static_cast<unsigned char>((i * 7 + i / 256) % 256);
    }
    return image;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the '\n' but keeps a '\r' before it, so lines of a source with Windows line
    // ends still end in '\r' and expected strings must include it.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    // The last line gets its newline too. An element that itself holds a '\n' becomes two source
    // lines, which the "symbol defined twice" case uses to add a line.
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// A small sound source: line 1 "[legend]", line 2 the one symbol, line 3
// "[glyphs]", lines 4-28 the glyph rows, line 29 "[attributes]", lines 30-54
// the attribute rows.
std::vector<std::string> blank_source() {
    // Tests address these lines by position, so adding or removing one moves the expected line
    // numbers below and the two constants that follow.
    std::vector<std::string> lines = {"[legend]", ". = 0F", "[glyphs]"};
    for (int y = 0; y < screen_rows; ++y) lines.push_back("|" + std::string(80, ' ') + "|");
    lines.push_back("[attributes]");
    for (int y = 0; y < screen_rows; ++y) lines.push_back("|" + std::string(80, '.') + "|");
    return lines;
}
constexpr int first_glyph_line = 4;
constexpr int first_attribute_line = 30;

TEST(ScreenSource, WrittenSourceReadsBackToTheSameImage) {
    const ScreenImage image = busy_image();
    const std::string text = write_screen_source(image, "every code and attribute");
    const ParsedScreen parsed = parse_screen_source(text);
    // The streamed message is evaluated only when the assertion fails, so errors[0] is not touched
    // while the list is empty.
    ASSERT_TRUE(parsed.errors.empty()) << format_source_error("busy", parsed.errors[0]);
    // ASSERT stops at the first wrong byte. An even index in the message points to a cell's code
    // and an odd one to its attribute.
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(parsed.image.bytes[i], image.bytes[i]) << "byte " << i;
}

TEST(ScreenSource, WrittenSourceShowsTheGlyphsAndReadableSymbols) {
    ScreenImage image{};
    // The blanks are set to 0x20 because a zeroed image holds code 0x00, which would be written as
    // U+2400 and not as a space.
    for (int i = 0; i < screen_cells; ++i) image.bytes[2 * i] = ' ', image.bytes[2 * i + 1] = 0x0F;
    const char word[] = "KYX";
    for (int i = 0; i < 3; ++i) {
        image.bytes[cell_offset(10 + i, 2)] = static_cast<unsigned char>(word[i]);
        // The attribute follows its code at offset + 1. 0x3B splits into background 3, cyan, and
        // foreground B, light cyan.
        image.bytes[cell_offset(10 + i, 2) + 1] = 0x3B;
    }
    image.bytes[cell_offset(1, 3)] = 0xDB;  // full block
    image.bytes[cell_offset(2, 3)] = 0x00;
    // The top bit of 0x8E is blink, the next three bits are the black background, and the low
    // digit E is yellow.
    image.bytes[cell_offset(2, 3) + 1] = 0x8E;
    const std::vector<std::string> lines = split_lines(write_screen_source(image, "t"));

    // Whole lines are compared, so the legend's spacing and a row's trailing blanks are part of
    // what is expected.
    const auto find = [&](const std::string& text) {
        for (const std::string& line : lines)
            if (line == text) return true;
        return false;
    };
    // 0x0F is steady on black and takes its foreground digit f. The other two attributes have a
    // coloured background or blink, so they take capitals.
    EXPECT_TRUE(find("f = 0F  white on black"));
    EXPECT_TRUE(find("A = 3B  light cyan on cyan"));
    EXPECT_TRUE(find("B = 8E  blinking yellow on black"));
    // 9 blanks, 3 letters and 68 blanks make 80 cells: the word starts at column 10, as
    // cell_offset(10, 2) placed it.
    EXPECT_TRUE(find("|" + std::string(9, ' ') + "KYX" + std::string(68, ' ') + "|"));
    EXPECT_TRUE(find("|\u2588\u2400" + std::string(78, ' ') + "|"));
    EXPECT_TRUE(find("|" + std::string(9, 'f') + "AAA" + std::string(68, 'f') + "|"));
}

TEST(ScreenSource, AcceptsTheUsualFreedomsOfAHandEditedFile) {
    std::vector<std::string> lines = blank_source();
    // Of the two bars, the first is the glyph of cell 80 and the second closes the row, so the
    // frame has to be found by counting cells and not by looking for the next '|'.
    lines[first_glyph_line - 1] = "|" + std::string(79, ' ') + "||   # a '|' glyph, then a comment";
    // Index 10 lies after glyph row 7, so the comment and the blank line split the layer. Neither
    // may count as a row, or the layer would hold 27.
    lines.insert(lines.begin() + 10, "# a comment inside a layer");
    lines.insert(lines.begin() + 11, "");
    lines[1] = "  . = 0f   lower-case hex, indented";
    std::string text;
    // A '\r' before the newline must be accepted after a row, a legend line and a section header
    // alike.
    for (const std::string& line : lines) text += line + "\r\n";
    // The attribute layer first, then the legend it uses, then the glyphs.
    const std::string reordered = text.substr(text.find("[attributes]")) + text.substr(0, text.find("[attributes]"));
    // The attribute rows now come before the legend, so their symbols can be looked up only after
    // the whole text has been read.
    const ParsedScreen parsed = parse_screen_source(reordered);
    ASSERT_TRUE(parsed.errors.empty()) << format_source_error("src", parsed.errors[0]);
    EXPECT_EQ(parsed.image.bytes[cell_offset(80, 1)], '|');
    EXPECT_EQ(parsed.image.bytes[cell_offset(80, 1) + 1], 0x0F);
}

// One way to spoil blank_source() by replacing or appending a line, with the place and part of the
// text of the first error it must give.
struct BrokenSource {
    const char* what;
    int line;  // the line to replace, 1-based; 0: append
    std::string replacement;
    int error_line, error_column;
    const char* message_part;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's description; otherwise
// it would dump the struct's raw bytes.
void PrintTo(const BrokenSource& c, std::ostream* out) { *out << c.what; }

class BrokenSourceTest : public ::testing::TestWithParam<BrokenSource> {};

TEST_P(BrokenSourceTest, ReportsWhereAndWhat) {
    const BrokenSource& c = GetParam();
    std::vector<std::string> lines = blank_source();
    if (c.line == 0)
        lines.push_back(c.replacement);
    else
        lines[static_cast<size_t>(c.line - 1)] = c.replacement;
    const ParsedScreen parsed = parse_screen_source(join_lines(lines));
    ASSERT_FALSE(parsed.errors.empty());
    // Only the first error is compared, so a case may lead to further ones, but the expected one
    // has to come first in the list.
    const SourceError& e = parsed.errors[0];
    EXPECT_EQ(e.line, c.error_line) << e.message;
    EXPECT_EQ(e.column, c.error_column) << e.message;
    EXPECT_NE(e.message.find(c.message_part), std::string::npos) << e.message;
}

// The width is not checked, so that cases can build rows of 79 or 81 cells.
const std::string row_of(std::string inside) { return "|" + inside + "|"; }

// Columns count the opening bar, so cell c is at column c + 1. A row of 79 cells is reported at
// column 81, where its closing bar stands, and one of 81 at column 82, its first surplus cell.
// With 80 cells the closing bar is at 82, a blank at 83 and stray text at 84. The euro sign after
// 11 blanks is cell 12, column 13, however many bytes it takes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSourceTest,
    ::testing::Values(BrokenSource{"glyph outside the code page", first_glyph_line + 2,
                                   row_of(std::string(11, ' ') + "\u20AC" + std::string(68, ' ')), first_glyph_line + 2,
                                   13, "U+20AC '\u20AC' is not a code page 437 glyph"},
                      BrokenSource{"tab in a row", first_glyph_line, row_of("\t" + std::string(79, ' ')),
                                   first_glyph_line, 2, "U+0009 is not"},
                      BrokenSource{"short row", first_glyph_line + 1, row_of(std::string(79, ' ')),
                                   first_glyph_line + 1, 81, "the row has 79 cells; a row holds 80"},
                      BrokenSource{"long row", first_attribute_line, row_of(std::string(81, '.')), first_attribute_line,
                                   82, "the row has 81 cells"},
                      BrokenSource{"closing bar lost", first_glyph_line, "|" + std::string(80, ' '), first_glyph_line,
                                   82, "lacks its closing '|'"},
                      BrokenSource{"text after the row", first_glyph_line, row_of(std::string(80, ' ')) + " x",
                                   first_glyph_line, 84, "only blanks or a '#' comment"},
                      BrokenSource{"row without its opening bar", first_glyph_line + 24, std::string(80, ' ') + "|",
                                   first_glyph_line + 24, 1, "a row begins with '|'"},
                      BrokenSource{"symbol missing from the legend", first_attribute_line + 3,
                                   row_of(std::string(39, '.') + "q" + std::string(40, '.')), first_attribute_line + 3,
                                   41, "attribute symbol U+0071 'q' is not in the legend"},
                      BrokenSource{"legend line without a value", 2, ". = F", 2, 5, "a legend line reads"},
                      BrokenSource{"legend line without '='", 2, ". 0F", 2, 3, "a legend line reads"},
                      BrokenSource{"legend value too long", 2, ". = 0F0", 2, 5, "a legend line reads"},
                      BrokenSource{"bar as a legend symbol", 2, "| = 0F", 2, 1, "cannot be a legend symbol"},
                      BrokenSource{"symbol defined twice", 2, ". = 0F\n. = 07", 3, 1, "already defined on line 2"},
                      BrokenSource{"a 26th row", 0, row_of(std::string(80, '.')), 55, 1,
                                   "this is row 26 of [attributes]"},
                      BrokenSource{"a layer one row short", first_glyph_line + 24, "# lost row", 3, 1,
                                   "[glyphs] has 24 rows; a layer holds 25"},
                      BrokenSource{"unknown section", 3, "[glyph]", 3, 1, "unknown section"},
                      BrokenSource{"section twice", 0, "[legend]", 55, 1, "already began on line 1"},
                      BrokenSource{"text before any section", 1, "hello", 1, 1, "text outside a section"},
                      BrokenSource{"malformed UTF-8", first_glyph_line + 5, "|  \xC3(" + std::string(77, ' ') + "|",
                                   first_glyph_line + 5, 4, "malformed UTF-8"}),
    [](const ::testing::TestParamInfo<BrokenSource>& param) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in a parameter name and needs
        // each to be unique, so two descriptions must not differ in punctuation alone. The cast
        // keeps isalnum's argument in the range it is defined for.
        for (const char* p = param.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(ScreenSource, MissingLayersAreNamed) {
    const ParsedScreen parsed = parse_screen_source("[legend]\n. = 0F\n");
    // The count is asserted first because the next lines index the list. The glyph layer is named
    // before the attribute layer.
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(parsed.errors[0].message, "the source has no [glyphs] section");
    EXPECT_EQ(parsed.errors[1].message, "the source has no [attributes] section");
}

TEST(ScreenSource, ErrorsReadLikeACompilersAndAllAreReported) {
    std::vector<std::string> lines = blank_source();
    lines[first_glyph_line] = row_of(std::string(79, ' '));
    lines[first_attribute_line] = row_of("x" + std::string(79, '.'));
    const ParsedScreen parsed = parse_screen_source(join_lines(lines));
    // Exactly two errors means that parsing goes on past the first, and that a row of the wrong
    // width still counts as a row: no "24 rows" error is added for the layer.
    ASSERT_EQ(parsed.errors.size(), 2u);
    EXPECT_EQ(format_source_error("logo.screen", parsed.errors[0]),
              "logo.screen:5:81: error: the row has 79 cells; a row holds 80");
    EXPECT_EQ(parsed.errors[1].line, first_attribute_line + 1);
}

// A hand-kept source: comments, two symbols for one attribute, a comment
// after a row, Windows line ends.
std::string kept_source() {
    // '.' and 'W' both stand for 0x0F with '.' first, so the tests can tell a symbol that was kept
    // from one picked anew from the legend.
    std::vector<std::string> lines = {"# The title screen", "[legend]", ". = 0F  blanks", "W = 0F  words",
                                      "y = 0E  yellow",     "",         "[glyphs]"};
    // Only row 2 has text: cell 1 is blank and "Hello" fills cells 2 to 6, matching the five W
    // symbols in the attribute layer.
    for (int y = 1; y <= screen_rows; ++y)
        lines.push_back(y == 2 ? row_of(" Hello" + std::string(74, ' ')) + "  # greeting"
                               : row_of(std::string(80, ' ')));
    lines.push_back("[attributes]");
    for (int y = 1; y <= screen_rows; ++y)
        lines.push_back(y == 2 ? row_of(".WWWWW" + std::string(74, '.')) : row_of(std::string(80, '.')));
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The lines of b that differ from a, which must have as many lines.
std::vector<std::string> changed_lines(const std::string& a, const std::string& b) {
    // Lines are paired by index, so one inserted line would make nearly all that follow look
    // changed. That is why the test that adds legend entries checks lines by position instead.
    const std::vector<std::string> old_lines = split_lines(a), new_lines = split_lines(b);
    std::vector<std::string> changed;
    for (size_t i = 0; i < new_lines.size(); ++i)
        if (i >= old_lines.size() || old_lines[i] != new_lines[i]) changed.push_back(new_lines[i]);
    return changed;
}

TEST(UpdateSource, AnEditedCellChangesOnlyItsOwnLine) {
    const std::string source = kept_source();
    const ParsedScreen parsed = parse_screen_source(source);
    ASSERT_TRUE(parsed.errors.empty());
    std::string updated;
    std::vector<SourceError> errors;

    // The source's own image goes back in, so comments, spacing, the doubled 0x0F symbols and the
    // "\r\n" line ends must all survive byte for byte.
    ASSERT_TRUE(update_screen_source(source, parsed.image, updated, errors));
    EXPECT_EQ(updated, source) << "an unchanged image leaves the source as it is";

    ScreenImage glyph_edit = parsed.image;
    // Cell 2 of row 2 is the 'H'. Its attribute stays as it was, so the attribute row must not
    // appear among the changes.
    glyph_edit.bytes[cell_offset(2, 2)] = 'J';
    ASSERT_TRUE(update_screen_source(source, glyph_edit, updated, errors));
    EXPECT_EQ(changed_lines(source, updated),
              std::vector<std::string>{row_of(" Jello" + std::string(74, ' ')) + "  # greeting\r"});

    // White on a blank cell takes the legend's first symbol for 0x0F; the
    // cells still marked W keep their W.
    ScreenImage colour_edit = parsed.image;
    // Cell 3 of row 2 goes from W to yellow, which turns ".WWWWW" into ".WyWWW".
    colour_edit.bytes[cell_offset(3, 2) + 1] = 0x0E;
    // Cell 9 gets a new glyph under its old attribute and keeps its '.'. The glyph row becomes 6
    // old cells, 2 blanks, the '!' and 71 blanks, 80 in all, so the two edits change one line in
    // each layer.
    colour_edit.bytes[cell_offset(9, 2)] = '!';
    ASSERT_TRUE(update_screen_source(source, colour_edit, updated, errors));
    EXPECT_EQ(changed_lines(source, updated),
              (std::vector<std::string>{row_of(" Hello  !" + std::string(71, ' ')) + "  # greeting\r",
                                        row_of(".WyWWW" + std::string(74, '.')) + "\r"}));
    EXPECT_TRUE(parse_screen_source(updated).errors.empty());
}

TEST(UpdateSource, NewAttributesJoinTheLegend) {
    const std::string source = kept_source();
    ScreenImage image = parse_screen_source(source).image;
    image.bytes[cell_offset(1, 1) + 1] = 0x0A;  // light green on black: its hex digit
    image.bytes[cell_offset(2, 1) + 1] = 0x1E;  // yellow on blue: a capital
    // A second cell with 0x1E must share the entry made for the first; the legend grows by two
    // lines and not three.
    image.bytes[cell_offset(3, 1) + 1] = 0x1E;
    std::string updated;
    std::vector<SourceError> errors;
    ASSERT_TRUE(update_screen_source(source, image, updated, errors));

    const std::vector<std::string> lines = split_lines(updated);
    // The legend's last entry, y, is at index 4, so the new ones take 5 and 6 and push the blank
    // line from 5 to 7. They end in '\r' like the lines around them.
    EXPECT_EQ(lines[5], "a = 0A  light green on black\r");
    EXPECT_EQ(lines[6], "A = 1E  yellow on blue\r");
    EXPECT_EQ(lines[7], "\r") << "the new entries follow the legend's last";
    const ParsedScreen reparsed = parse_screen_source(updated);
    ASSERT_TRUE(reparsed.errors.empty());
    // The raw bytes are compared because they hold both layers, so this also proves that 'a' and
    // 'A' are read back as different symbols.
    EXPECT_EQ(raw_screen_bytes(reparsed.image), raw_screen_bytes(image));
}

TEST(UpdateSource, RefusesABrokenSource) {
    std::vector<std::string> lines = blank_source();
    lines[first_glyph_line] = row_of(std::string(79, ' '));
    std::string updated = "untouched";
    std::vector<SourceError> errors;
    // The image passed in does not matter here: the source's own error is enough for the refusal.
    EXPECT_FALSE(update_screen_source(join_lines(lines), ScreenImage{}, updated, errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, first_glyph_line + 1);
}

// Builds the 128-byte trailer. Bytes 94 and 95, counted from 0, hold the data type and file type.
// With data type 5 the file type is half the width in columns: 40 means 80 columns, and 80 means
// 160.
std::string sauce_record(unsigned char data_type, unsigned char file_type) {
    std::string record(128, '\0');
    record.replace(0, 7, "SAUCE00");
    record[94] = static_cast<char>(data_type);
    record[95] = static_cast<char>(file_type);
    return record;
}

TEST(RawScreen, ReadsFourThousandBytesWithOrWithoutTheEditorsRecord) {
    const ScreenImage image = busy_image();
    const std::string raw = raw_screen_bytes(image);
    ASSERT_EQ(raw.size(), 4000u);
    // A comment block is its 5-byte mark and 64 characters for each comment line, so one line
    // takes 69 bytes.
    const std::string comment = "COMNT" + std::string(64, 'c');
    // The trailers are 0, 129, 128 and 198 bytes long (1 + 69 + 128 for the last), so the size in
    // the failure message tells which one was refused. The third shows that the 0x1A may be absent
    // and that a record with zero types is accepted.
    for (const std::string& trailer :
         {std::string(), "\x1A" + sauce_record(5, 40), sauce_record(0, 0), "\x1A" + comment + sauce_record(5, 40)}) {
        ScreenImage read{};
        std::string problem;
        ASSERT_TRUE(read_raw_screen(raw + trailer, read, problem)) << problem << " (trailer " << trailer.size() << ")";
        EXPECT_EQ(raw_screen_bytes(read), raw);
    }
}

TEST(RawScreen, RefusesWhatIsNotOneScreen) {
    const std::string raw = raw_screen_bytes(busy_image());
    // The first three cases are wrong by length alone. The fourth has a comment block of 10
    // characters where a line needs 64, so the trailer does not fit the form. The last has the
    // right length and a well-formed record, and only the width the record states rules it out.
    const struct {
        std::string bytes;
        const char* problem_part;
    } cases[] = {
        {raw.substr(0, 3999), "3999 bytes; a screen is 4000 bytes"},
        {raw + "x", "4001 bytes"},
        {raw + raw, "8000 bytes"},
        {raw + "\x1A" + "COMNT" + std::string(10, 'c') + sauce_record(5, 40), "bytes; a screen is 4000"},
        {raw + "\x1A" + sauce_record(5, 80), "width of 160 columns"},
    };
    for (const auto& c : cases) {
        ScreenImage read{};
        std::string problem;
        EXPECT_FALSE(read_raw_screen(c.bytes, read, problem));
        EXPECT_NE(problem.find(c.problem_part), std::string::npos) << problem;
    }
}

TEST(AnsiRendering, MapsPcColoursToTerminalColours) {
    ScreenImage image{};
    // The background attribute is 0x07, light grey on black, which the third cell shows as 37;40.
    for (int i = 0; i < screen_cells; ++i) image.bytes[2 * i] = ' ', image.bytes[2 * i + 1] = 0x07;
    image.bytes[cell_offset(1, 1)] = 0xB1;      // medium shade
    image.bytes[cell_offset(1, 1) + 1] = 0x3C;  // light red on cyan
    image.bytes[cell_offset(2, 1) + 1] = 0x81;  // blinking blue on black
    const std::string text = ansi_rendering(image, false);
    // PC colours keep blue in bit 0 and red in bit 2, ANSI the reverse, so those bits swap: 0x3C
    // is light red on cyan, giving 91 and 46, and the blue of 0x81 gives 34. Each sequence starts
    // with 0, which clears the blink of cell 2 before cell 3.
    EXPECT_TRUE(text.starts_with("\x1b[0;91;46m\u2592\x1b[0;34;40;5m \x1b[0;37;40m ")) << text.substr(0, 40);
    // One newline for each of the 25 rows, the last included.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    const std::string vga = ansi_rendering(image, true);
    // In true colour the light red foreground is 255, 85, 85 and the cyan background 0, 170, 170,
    // set by 38;2 and 48;2.
    EXPECT_TRUE(vga.starts_with("\x1b[0;38;2;255;85;85;48;2;0;170;170m")) << vga.substr(0, 40);
}

// screentool itself, as the build and an artist run it.
struct ToolRun {
    // The tool's exit status, or -1 when it did not end by exiting.
    int status;
    std::string errors;
};

// Runs the tool through the shell from inside the directory, so tests can use bare file names and
// error messages show them without a path. The arguments are not quoted, so the shell splits them
// at blanks. Standard output is thrown away, and standard error goes to a file that is read back
// once the command has ended.
ToolRun run_tool(const std::string& arguments, const std::filesystem::path& directory) {
    const std::filesystem::path errors = directory / "stderr.txt";
    const std::string command = "cd '" + directory.string() + "' && '" SCREENTOOL_BINARY "' " + arguments +
                                " >/dev/null 2>'" + errors.string() + "'";
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    std::stringstream text;
    text << in.rdbuf();
    // system() returns a wait status, not an exit code, so it has to be unpacked before it can be
    // compared with 0, 1 or 2.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Gives each test a new temporary directory that is removed with all its contents afterwards, so
// files left by one test cannot affect another.
class ScreenTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "screentool_test_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the string's writable
        // buffer, and the path may be taken from it only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(directory); }
    void write(const std::string& name, const std::string& contents) {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the tool runs. Binary mode keeps bytes and line ends as given.
        std::ofstream(directory / name, std::ios::binary) << contents;
    }
    // A file that does not exist reads as an empty string, so tests that care about absence ask
    // exists() instead.
    std::string read(const std::string& name) {
        std::ifstream in(directory / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path directory;
};

TEST_F(ScreenTool, ConvertsToRawAndBackWithoutLoss) {
    write("busy.bin", raw_screen_bytes(busy_image()));
    // busy.screen does not exist yet, so the tool writes a new source; the in-place test below
    // covers an existing target.
    ASSERT_EQ(run_tool("from-bin busy.bin busy.screen", directory).status, 0);
    ASSERT_EQ(run_tool("to-bin busy.screen again.bin", directory).status, 0);
    EXPECT_EQ(read("again.bin"), read("busy.bin"));
    // show takes a source as well as a raw screen. Only the status is checked, as run_tool
    // discards the output.
    EXPECT_EQ(run_tool("show busy.screen", directory).status, 0);
    EXPECT_EQ(run_tool("show again.bin", directory).status, 0);
}

TEST_F(ScreenTool, BringingARawScreenBackUpdatesTheSourceInPlace) {
    write("title.screen", kept_source());
    ScreenImage edited = parse_screen_source(kept_source()).image;
    edited.bytes[cell_offset(2, 2)] = 'J';
    write("title.bin", raw_screen_bytes(edited));
    // title.screen already exists, so from-bin merges the raw screen into it. A source written
    // from scratch would lose the comments and the W symbols and change far more than one line.
    ASSERT_EQ(run_tool("from-bin title.bin title.screen", directory).status, 0);
    EXPECT_EQ(changed_lines(kept_source(), read("title.screen")).size(), 1u);

    std::vector<std::string> lines = blank_source();
    lines[first_glyph_line] = row_of(std::string(79, ' '));
    write("broken.screen", join_lines(lines));
    // The raw screen is sound but the target is not, so the tool has to stop with the target's own
    // error and leave that file as it was.
    const ToolRun broken = run_tool("from-bin title.bin broken.screen", directory);
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.errors.find("broken.screen:5:81"), std::string::npos) << broken.errors;
    EXPECT_EQ(read("broken.screen"), join_lines(lines));
}

TEST_F(ScreenTool, BrokenSourceFailsWithLocationsAndWritesNothing) {
    std::vector<std::string> lines = blank_source();
    lines[first_glyph_line + 2] = row_of(std::string(79, ' '));
    write("bad.screen", join_lines(lines));
    write("good.screen", join_lines(blank_source()));
    write("old.cpp", "old");

    // The sound source comes first, so the test also shows that one good table is not written when
    // a later source fails.
    const ToolRun run = run_tool("generate old.cpp good_screen=good.screen bad_screen=bad.screen", directory);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("bad.screen:7:81: error: the row has 79 cells"), std::string::npos) << run.errors;
    EXPECT_EQ(read("old.cpp"), "old");
    // No temporary file may remain beside the output after a failed run.
    EXPECT_FALSE(std::filesystem::exists(directory / "old.cpp.tmp"));

    const ToolRun check = run_tool("check good.screen bad.screen", directory);
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.errors.find("bad.screen:7:81"), std::string::npos);
    EXPECT_EQ(run_tool("to-bin bad.screen bad.bin", directory).status, 1);
    // A failed conversion must not leave an empty or partial raw file, which a later step could
    // take for a result.
    EXPECT_FALSE(std::filesystem::exists(directory / "bad.bin"));
}

TEST_F(ScreenTool, RefusesUnreadableInputAndBadArguments) {
    write("short.bin", std::string(100, 'x'));
    const ToolRun short_raw = run_tool("from-bin short.bin out.screen", directory);
    EXPECT_EQ(short_raw.status, 1);
    // A raw file has no lines, so the message names the file and the problem without a line and
    // column.
    EXPECT_NE(short_raw.errors.find("short.bin: error: 100 bytes"), std::string::npos) << short_raw.errors;
    EXPECT_EQ(run_tool("show missing.screen", directory).status, 1);
    // Status 2 marks a command line that is wrong in itself, and 1 a failure with a file. A C++
    // name cannot begin with a digit, so 9lives cannot name a table.
    EXPECT_EQ(run_tool("generate out.cpp 9lives=x.screen", directory).status, 2);
    EXPECT_EQ(run_tool("frobnicate", directory).status, 2);
    // The refused from-bin at the top of this test must not have created its target.
    EXPECT_FALSE(std::filesystem::exists(directory / "out.screen"));
}

}  // namespace
