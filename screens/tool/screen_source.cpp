// Screen sources: parsing and writing the readable text form of a screen
// (glyph rows, attribute rows, legend), the raw 4000-byte form, and the byte
// tables the build makes from them. Used by the build and by screentool,
// never by the program, so it lives in the tool's folder.
#include "screen_source.h"

#include <cstdio>
#include <utility>

#include "cp437.h"
#include "pc_colours.h"

namespace {

// Converts an 80 by 25 screen between an editable UTF-8 source and its character and attribute
// bytes, and writes it as raw bytes, terminal output or a C++ table. A parse runs line by line
// through one shared Parser: glyphs go straight into the image, while attribute rows wait until
// the whole source has been read, because the legend may come after them. Errors are collected
// rather than ending the parse. An update first needs a parse without errors, then uses the line
// numbers recorded there to replace the cells while keeping comments, spacing and line ends.
constexpr char32_t nul_symbol = 0x2400;  // stands for code 0x00 in the glyph layer
constexpr int row_cells = screen_columns;

// Indexed by PC colour number, where blue is 1 and red is 4. Terminal colour codes use another
// order, so these names must not be rearranged to match them.
const char* const colour_names[16] = {
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white",
};

// The length is passed explicitly because the buffer has no terminating zero; four bytes hold the
// longest UTF-8 sequence.
std::string utf8(char32_t c) {
    char buffer[4];
    return std::string(buffer, static_cast<size_t>(encode_utf8(c, buffer)));
}

// Names a character for an error message, as in U+0041 'A'. Blanks and control characters get the
// number alone, since quoting them would show nothing or upset the terminal.
std::string code_point_name(char32_t c) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
    std::string name = buffer;
    if (c > 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0)) name += " '" + utf8(c) + "'";
    return name;
}

// The mask keeps the result at two digits, so 0x0F gives 0F and the text fits the buffer.
std::string hex_byte(unsigned value) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
    return buffer;
}

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }

// Returns -1 for anything but an ASCII hex digit, which lets callers test for a negative value,
// also when the line ends too early.
int hex_digit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

enum class Section { None, Legend, Glyphs, Attributes };

// Progress through one section. The row count includes rows that were refused, so one bad row does
// not shift the numbers of those after it.
struct Layer {
    int header_line = 0;  // 0: section not seen
    int rows = 0;
};

// Maps a symbol to its attribute byte. The line is 0 for an entry that an update adds, as it has
// no place in the source yet.
struct LegendEntry {
    char32_t symbol;
    unsigned char attribute;
    int line;
};

// An attribute row's symbols, resolved once the whole legend is known.
struct AttributeRow {
    // Counted from 1, both for error messages and for finding the line again when an update
    // rewrites it.
    int line;
    int row;
    char32_t symbols[row_cells];
};

// State of one run over a source. It outlives the parse in an update, which needs the legend
// entries and line positions as well as the image.
struct Parser {
    ParsedScreen result;
    Layer glyphs, attributes, legend;
    std::vector<LegendEntry> entries;
    std::vector<AttributeRow> attribute_rows;
    // Slot 0 is unused so that rows 1 to 25 index directly. A refused row leaves 0 behind, so the
    // array is complete only when the parse found no errors.
    int glyph_row_line[screen_rows + 1] = {};  // where each row stands, for rewriting a source
    // An update inserts its new legend lines directly after this line.
    int legend_end_line = 0;                   // the last legend line (or its header)

    void error(int line, int column, std::string message) {
        result.errors.push_back({line, column, std::move(message)});
    }
};

// Checks the framing of a row and hands back its 80 cells; reports and
// returns false when the row is not exactly '|', 80 cells, '|'.
bool split_row(Parser& p, int line, const std::u32string& chars, char32_t (&cells)[row_cells]) {
    // The line arrives untrimmed, so an indented row is refused here. Columns in later messages
    // rely on the frame standing in column 1.
    if (chars.empty() || chars[0] != '|') {
        p.error(line, 1, "a row begins with '|'");
        return false;
    }
    // Index 81: the opening bar is at 0 and the cells are at 1 to 80.
    const size_t close = row_cells + 1;
    // The fixed position is tested before any search for a bar, because '|' is also a valid glyph
    // and may stand inside the cells.
    if (chars.size() > close && chars[close] == '|') {
        size_t i = close + 1;
        while (i < chars.size() && is_blank(chars[i])) ++i;
        if (i == chars.size() || chars[i] == '#') {
            for (int c = 0; c < row_cells; ++c) cells[c] = chars[static_cast<size_t>(c) + 1];
            return true;
        }
        p.error(line, static_cast<int>(i) + 1, "only blanks or a '#' comment may follow a row's closing '|'");
        return false;
    }
    const size_t last = chars.find_last_of(U'|');
    // Only the opening bar was found. The search cannot come back empty, since the first character
    // is known to be a bar.
    if (last == 0) {
        p.error(line, static_cast<int>(chars.size()) + 1, "the row lacks its closing '|'");
        return false;
    }
    const int count = static_cast<int>(last) - 1;
    // A long row is reported at column 82, where its closing bar belongs, and a short one at the
    // bar it has. With 78 cells the last bar is at index 79, so the message points to column 80.
    if (count > row_cells)
        p.error(line, row_cells + 2, "the row has " + std::to_string(count) + " cells; a row holds 80");
    else
        p.error(line, static_cast<int>(last) + 1, "the row has " + std::to_string(count) + " cells; a row holds 80");
    return false;
}

void parse_glyph_row(Parser& p, int line, const std::u32string& chars) {
    // Counted before any check, so a refused row still uses up its number. Rows past 25 are
    // reported and dropped before they could index beyond the arrays.
    const int row = ++p.glyphs.rows;
    if (row > screen_rows) {
        p.error(line, 1, "a layer holds 25 rows; this is row " + std::to_string(row) + " of [glyphs]");
        return;
    }
    char32_t cells[row_cells];
    if (!split_row(p, line, chars, cells)) return;
    p.glyph_row_line[row] = line;
    for (int x = 1; x <= row_cells; ++x) {
        const char32_t c = cells[x - 1];
        // U+2400 is taken out before the lookup and gives code 0; a negative code means the
        // character has no place in the code page.
        const int code = c == nul_symbol ? 0 : unicode_to_cp437(c);
        if (code < 0) {
            // The column is x + 1 because the opening bar takes the first. The loop goes on, so
            // one pass reports all the bad glyphs of a row.
            p.error(line, x + 1, code_point_name(c) + " is not a code page 437 glyph");
            continue;
        }
        p.result.image.bytes[cell_offset(x, row)] = static_cast<unsigned char>(code);
    }
}

// Keeps the symbols unresolved, as the legend may stand further down. Only rows with sound framing
// are stored; the others have already been reported.
void parse_attribute_row(Parser& p, int line, const std::u32string& chars) {
    const int row = ++p.attributes.rows;
    if (row > screen_rows) {
        p.error(line, 1, "a layer holds 25 rows; this is row " + std::to_string(row) + " of [attributes]");
        return;
    }
    AttributeRow parsed{line, row, {}};
    if (split_row(p, line, chars, parsed.symbols)) p.attribute_rows.push_back(parsed);
}

// Reads a line such as "A = 1F  white on blue" into symbol A and byte 0x1F. The caller must have
// dropped blank lines, since the first nonblank character is read without a bounds check. It also
// drops lines that begin with '#', so '#' cannot be a legend symbol.
void parse_legend_line(Parser& p, int line, const std::u32string& chars) {
    static const char* const form = "a legend line reads: <symbol> = <two hex digits> [description]";
    size_t i = 0;
    while (i < chars.size() && is_blank(chars[i])) ++i;
    const char32_t symbol = chars[i];
    if (symbol == '|') {
        p.error(line, static_cast<int>(i) + 1, "'|' frames the rows and cannot be a legend symbol");
        return;
    }
    const int symbol_column = static_cast<int>(i) + 1;
    ++i;
    while (i < chars.size() && is_blank(chars[i])) ++i;
    if (i == chars.size() || chars[i] != '=') {
        p.error(line, static_cast<int>(i) + 1, form);
        return;
    }
    ++i;
    while (i < chars.size() && is_blank(chars[i])) ++i;
    const int high = i < chars.size() ? hex_digit(chars[i]) : -1;
    const int low = i + 1 < chars.size() ? hex_digit(chars[i + 1]) : -1;
    // A third character right after the digits must be a blank, so "1F3" is refused instead of
    // being read as 1F.
    if (high < 0 || low < 0 || (i + 2 < chars.size() && !is_blank(chars[i + 2]))) {
        p.error(line, static_cast<int>(i) + 1, form);
        return;
    }
    // A symbol may be defined once only; otherwise the attribute of a cell would depend on which
    // entry is found first.
    for (const LegendEntry& entry : p.entries) {
        if (entry.symbol == symbol) {
            p.error(line, symbol_column,
                    "legend symbol " + code_point_name(symbol) + " is already defined on line " +
                        std::to_string(entry.line));
            return;
        }
    }
    p.entries.push_back({symbol, static_cast<unsigned char>(high * 16 + low), line});
    p.legend_end_line = line;
}

// Reports missing rows at the section's header. Surplus rows were reported as they were read, and
// a section that never began is left to the caller.
void end_layer(Parser& p, const Layer& layer, const char* name) {
    if (layer.header_line != 0 && layer.rows < screen_rows)
        p.error(layer.header_line, 1,
                std::string(name) + " has " + std::to_string(layer.rows) + " rows; a layer holds 25");
}

// Second half of the attribute parse, run once the legend is complete. The attribute goes into the
// byte after the cell's character, and an unknown symbol is reported at its own cell.
void resolve_attributes(Parser& p) {
    for (const AttributeRow& row : p.attribute_rows) {
        for (int x = 1; x <= row_cells; ++x) {
            const char32_t symbol = row.symbols[x - 1];
            const LegendEntry* found = nullptr;
            for (const LegendEntry& entry : p.entries)
                if (entry.symbol == symbol) found = &entry;
            if (found == nullptr)
                p.error(row.line, x + 1, "attribute symbol " + code_point_name(symbol) + " is not in the legend");
            else
                p.result.image.bytes[cell_offset(x, row.row) + 1] = found->attribute;
        }
    }
}

// A comment line for lining up columns: '+' at 5, 15 and so on, and the tens digit at 10, 20, up
// to 8 at 80. Its '#' stands above the opening bar, so the marks fall on the cells, and the parser
// skips the line.
std::string ruler() {
    std::string text = "#";
    for (int x = 1; x <= screen_columns; ++x)
        text += x % 10 == 0 ? static_cast<char>('0' + (x / 10) % 10) : x % 5 == 0 ? '+' : '-';
    return text + "\n";
}

// The symbols for attributes that are not steady on black, in order of use.
std::vector<char32_t> symbol_pool() {
    // Digits and a to f are left out because they stand for attributes below 0x10. The pool holds
    // 26 + 20 + 27 + 190 = 263 symbols, enough for the 240 other attribute values.
    std::vector<char32_t> pool;
    for (char32_t c = 'A'; c <= 'Z'; ++c) pool.push_back(c);
    for (char32_t c = 'g'; c <= 'z'; ++c) pool.push_back(c);
    // '#' is missing because it would start a comment, '|' because it frames the rows, and the
    // square brackets because they mark section headers.
    for (char c : std::string_view("!\"$%&'()*+,-./:;<=>?@^_`{}~")) pool.push_back(static_cast<char32_t>(c));
    for (char32_t c = 0xC0; c <= 0x17F; ++c)
        if (c != 0xD7 && c != 0xF7) pool.push_back(c);
    return pool;
}

// One source line as written, and its line end.
struct SourceLine {
    // The text is held without its line end; the two flags record what was cut off, so that
    // untouched lines can be put back byte for byte.
    std::string text;
    bool carriage_return;
    bool newline;
};

// Splits so that join_source_lines restores the same bytes. "a\r\nb" gives a with both flags set
// and b with neither; a newline at the very end adds no empty line.
std::vector<SourceLine> split_source_lines(std::string_view text) {
    std::vector<SourceLine> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool newline = end != std::string_view::npos;
        if (!newline) end = text.size();
        std::string_view line = text.substr(start, end - start);
        const bool carriage_return = !line.empty() && line.back() == '\r';
        if (carriage_return) line.remove_suffix(1);
        lines.push_back({std::string(line), carriage_return, newline});
        start = end + 1;
    }
    return lines;
}

// Decodes a line's UTF-8 into chars; false at the first malformed sequence,
// with chars holding the characters before it.
bool decode_line(std::string_view text, std::u32string& chars) {
    chars.clear();
    // The loop has no step of its own because decode_utf8 moves the position forward.
    for (size_t pos = 0; pos < text.size();) {
        char32_t c;
        if (!decode_utf8(text, pos, c)) return false;
        chars.push_back(c);
    }
    return true;
}

// A section header such as "[glyphs]" at the given column: the section that
// follows, or none after an error (an unknown or repeated section).
Section open_section(Parser& p, int line, int column, const std::u32string& name) {
    using LayerField = Layer Parser::*;
    struct Known {
        std::u32string_view name;
        LayerField layer;
        Section section;
    };
    // Pairs a header with the Parser member that tracks it, so the three sections share one check
    // for repeats.
    static constexpr Known known[] = {{U"[legend]", &Parser::legend, Section::Legend},
                                      {U"[glyphs]", &Parser::glyphs, Section::Glyphs},
                                      {U"[attributes]", &Parser::attributes, Section::Attributes}};
    for (const Known& k : known) {
        if (name != k.name) continue;
        Layer& layer = p.*k.layer;
        // After a repeated or unknown header no section is open, so the lines below it are
        // reported as well and cannot add to the earlier section.
        if (layer.header_line != 0) {
            p.error(line, column, "this section already began on line " + std::to_string(layer.header_line));
            return Section::None;
        }
        layer.header_line = line;
        if (k.section == Section::Legend) p.legend_end_line = line;
        return k.section;
    }
    p.error(line, column, "unknown section; the sections are [legend], [glyphs] and [attributes]");
    return Section::None;
}

// One line of a section's body, its blanks trimmed (chars from first).
void parse_section_line(Parser& p, Section section, int line, int first, const std::u32string& chars) {
    // The section parsers get the whole line, leading blanks included, so that their columns count
    // from its start.
    switch (section) {
        case Section::None:
            p.error(line, first + 1, "text outside a section; a source begins with [legend], [glyphs] or [attributes]");
            break;
        case Section::Legend: parse_legend_line(p, line, chars); break;
        case Section::Glyphs: parse_glyph_row(p, line, chars); break;
        case Section::Attributes: parse_attribute_row(p, line, chars); break;
    }
}

// Drives the parse: decode a line, skip blanks and comments, then either switch section or hand
// the line to the open one. Checks that need the whole source come after the loop.
void run_parser(Parser& p, std::string_view text) {
    Section section = Section::None;
    int line = 0;
    std::u32string chars;
    for (const SourceLine& source : split_source_lines(text)) {
        ++line;
        if (!decode_line(source.text, chars)) {
            // The decoder leaves the characters before the fault in chars, so their number plus
            // one is the column at fault.
            p.error(line, static_cast<int>(chars.size()) + 1, "malformed UTF-8");
            // Keep the row count right so that later rows are not misreported.
            if (section == Section::Glyphs && !chars.empty() && chars[0] == '|') ++p.glyphs.rows;
            if (section == Section::Attributes && !chars.empty() && chars[0] == '|') ++p.attributes.rows;
            continue;
        }

        size_t first = 0, last = chars.size();
        while (first < last && is_blank(chars[first])) ++first;
        while (last > first && is_blank(chars[last - 1])) --last;
        if (first == last || chars[first] == '#') continue;

        // The closing bracket must be the last nonblank character, so "[glyphs] # note" is not
        // taken as a header.
        if (chars[first] == '[' && chars[last - 1] == ']')
            section = open_section(p, line, static_cast<int>(first) + 1, chars.substr(first, last - first));
        else
            parse_section_line(p, section, line, static_cast<int>(first), chars);
    }

    end_layer(p, p.glyphs, "[glyphs]");
    end_layer(p, p.attributes, "[attributes]");
    // A missing section has no line of its own, so it is reported just past the end of the source.
    if (p.glyphs.header_line == 0) p.error(line + 1, 1, "the source has no [glyphs] section");
    if (p.attributes.header_line == 0) p.error(line + 1, 1, "the source has no [attributes] section");
    resolve_attributes(p);
}

// The legend as an update grows it: the symbols a source already has, and
// new ones for attributes it lacks.
struct GrowingLegend {
    // Starts as a copy of the parsed entries and only grows at the end, so the new entries are
    // those beyond the original count.
    std::vector<LegendEntry> entries;

    // Returns an int so that -1 for an unknown symbol stays distinct from attribute 0.
    int attribute_of(char32_t symbol) const {
        for (const LegendEntry& entry : entries)
            if (entry.symbol == symbol) return static_cast<int>(entry.attribute);
        return -1;
    }
    // The symbol a cell keeps: its old one while its attribute is unchanged,
    // else the first one the legend has for the new attribute, else a new one.
    char32_t symbol_for(char32_t old, unsigned char attribute) {
        // Matters when two symbols share an attribute: a cell written with the second keeps it,
        // and an unchanged row comes out as it was.
        if (attribute_of(old) == attribute) return old;
        for (const LegendEntry& entry : entries)
            if (entry.attribute == attribute) return entry.symbol;
        // Attributes below 0x10 prefer their own hex digit, so 0x0E asks for 'e'. If the source
        // already uses that digit for another attribute, the pool supplies the symbol.
        char32_t symbol = attribute < 0x10 ? static_cast<char32_t>("0123456789abcdef"[attribute]) : 0;
        if (symbol == 0 || attribute_of(symbol) >= 0) {
            for (char32_t candidate : symbol_pool()) {
                if (attribute_of(candidate) < 0) {
                    symbol = candidate;
                    break;
                }
            }
        }
        // Recorded at once, so later cells with this attribute find the same symbol.
        entries.push_back({symbol, attribute, 0});
        return symbol;
    }
};

// A row's cells replaced; whatever follows its closing '|' (a comment) stays.
void rewrite_row(SourceLine& source, const std::string& cells) {
    std::u32string chars;
    decode_line(source.text, chars);  // the source parsed: it is sound
    std::string rest;
    // Index 82 is the first character after the closing bar. The count is in characters, not
    // bytes, since one glyph can take several bytes.
    for (size_t i = row_cells + 2; i < chars.size(); ++i) rest += utf8(chars[i]);
    source.text = "|" + cells + "|" + rest;
}

std::string join_source_lines(const std::vector<SourceLine>& lines) {
    std::string text;
    for (const SourceLine& line : lines) {
        text += line.text;
        if (line.carriage_return) text += '\r';
        if (line.newline) text += '\n';
    }
    return text;
}

}  // namespace

// The image comes back even when there are errors, with the bad cells unfilled, so a caller must
// look at the error list before using it.
ParsedScreen parse_screen_source(std::string_view text) {
    Parser p;
    run_parser(p, text);
    return std::move(p.result);
}

// Returns false with the errors filled in and the updated text untouched when the source does not
// parse. On success it is the error list that is left alone.
bool update_screen_source(std::string_view text, const ScreenImage& image, std::string& updated,
                          std::vector<SourceError>& errors) {
    Parser p;
    run_parser(p, text);
    if (!p.result.errors.empty()) {
        errors = p.result.errors;
        return false;
    }
    std::vector<SourceLine> lines = split_source_lines(text);
    GrowingLegend legend{p.entries};
    // Entries from this index on were added by the update and still need legend lines.
    const size_t known = legend.entries.size();

    for (int y = 1; y <= screen_rows; ++y) {
        std::string glyphs;
        for (int x = 1; x <= screen_columns; ++x) {
            const unsigned char code = image.bytes[cell_offset(x, y)];
            glyphs += utf8(code == 0 ? nul_symbol : cp437_to_unicode(code));
        }
        rewrite_row(lines[static_cast<size_t>(p.glyph_row_line[y] - 1)], glyphs);
    }
    // This loop is also what grows the legend, so it must finish before the new legend lines are
    // put together.
    for (const AttributeRow& row : p.attribute_rows) {
        std::string symbols;
        for (int x = 1; x <= screen_columns; ++x)
            symbols += utf8(legend.symbol_for(row.symbols[x - 1], image.bytes[cell_offset(x, row.row) + 1]));
        rewrite_row(lines[static_cast<size_t>(row.line - 1)], symbols);
    }

    std::vector<SourceLine> added;
    // New lines take over the line end of the first line. There is one, because an empty source
    // fails the parse above.
    const bool carriage_return = lines.front().carriage_return;
    for (size_t i = known; i < legend.entries.size(); ++i)
        added.push_back({utf8(legend.entries[i].symbol) + " = " + hex_byte(legend.entries[i].attribute) + "  " +
                             describe_attribute(legend.entries[i].attribute),
                         carriage_return, true});
    lines.insert(lines.begin() + p.legend_end_line, added.begin(), added.end());
    updated = join_source_lines(lines);
    return true;
}

// Line and column both count from 1, and the column counts characters, not bytes.
std::string format_source_error(std::string_view file_name, const SourceError& error) {
    return std::string(file_name) + ":" + std::to_string(error.line) + ":" + std::to_string(error.column) +
           ": error: " + error.message;
}

// Gives for example "white on blue" for 0x1F. The text serves as the description in legend lines,
// which the parser does not read back.
std::string describe_attribute(unsigned char attribute) {
    std::string text = blinks(attribute) ? "blinking " : "";
    return text + colour_names[foreground_of(attribute)] + " on " + colour_names[background_of(attribute)];
}

// Writes a new source that the parser can read back. Symbols are handed out in the order the cells
// use them, while the legend is sorted by attribute byte. The title must be a single line, because
// only its start gets a '#'.
std::string write_screen_source(const ScreenImage& image, std::string_view title) {
    char32_t symbol_of[256] = {};
    bool used[256] = {};
    for (int i = 0; i < screen_cells; ++i) used[image.bytes[2 * i + 1]] = true;

    const std::vector<char32_t> pool = symbol_pool();
    size_t next = 0;
    for (int i = 0; i < screen_cells; ++i) {
        const unsigned char attribute = image.bytes[2 * i + 1];
        if (symbol_of[attribute] != 0) continue;
        // Zero in symbol_of means no symbol yet. At most 240 attributes draw on the pool of 263,
        // so the index stays inside it.
        symbol_of[attribute] = attribute < 0x10 ? static_cast<char32_t>("0123456789abcdef"[attribute]) : pool[next++];
    }

    std::string out = "# " + std::string(title) + "\n#\n";
    out += "# Sections: [legend] symbol = attribute byte in hex; [glyphs] and [attributes]\n";
    out += "# 25 rows each, 80 cells framed by '|'. U+2400 stands for code 0x00.\n\n[legend]\n";
    for (int attribute = 0; attribute < 256; ++attribute) {
        if (!used[attribute]) continue;
        out += utf8(symbol_of[attribute]) + " = " + hex_byte(static_cast<unsigned>(attribute)) + "  " +
               describe_attribute(static_cast<unsigned char>(attribute)) + "\n";
    }
    out += "\n[glyphs]\n" + ruler();
    for (int y = 1; y <= screen_rows; ++y) {
        out += "|";
        for (int x = 1; x <= screen_columns; ++x) {
            const unsigned char code = image.bytes[cell_offset(x, y)];
            out += utf8(code == 0 ? nul_symbol : cp437_to_unicode(code));
        }
        out += "|\n";
    }
    out += "\n[attributes]\n" + ruler();
    for (int y = 1; y <= screen_rows; ++y) {
        out += "|";
        for (int x = 1; x <= screen_columns; ++x) out += utf8(symbol_of[image.bytes[cell_offset(x, y) + 1]]);
        out += "|\n";
    }
    return out;
}

// Accepts exactly 4000 bytes, or 4000 followed by a SAUCE metadata record with an optional comment
// block. On refusal the problem text is set and the image is left unchanged.
bool read_raw_screen(std::string_view bytes, ScreenImage& image, std::string& problem) {
    constexpr size_t size = sizeof image.bytes;
    constexpr size_t record = 128;
    const std::string what = std::to_string(bytes.size()) + " bytes; a screen is 4000 bytes (80 x 25 cells of "
                                                            "character and attribute)";
    if (bytes.size() < size) {
        problem = what;
        return false;
    }
    if (bytes.size() > size) {
        // The record is the last 128 bytes, so a file that has one is at least 4128 bytes long.
        const bool has_record = bytes.size() >= size + record && bytes.substr(bytes.size() - record, 7) == "SAUCE00";
        // What stands between the picture and the record: an optional end-of-file byte 0x1A, then
        // an optional comment block. With one comment line the file has 4000 + 1 + 69 + 128 = 4198
        // bytes.
        std::string_view between = bytes.substr(size, has_record ? bytes.size() - record - size : 0);
        if (!between.empty() && between[0] == '\x1A') between.remove_prefix(1);
        // A comment block is the mark COMNT and then lines of 64 bytes, so 69 bytes pass and 70 do
        // not.
        const bool comment_ok = between.empty() || (between.substr(0, 5) == "COMNT" && (between.size() - 5) % 64 == 0);
        if (!has_record || !comment_ok) {
            problem = what;
            return false;
        }
        const std::string_view sauce = bytes.substr(bytes.size() - record);
        const unsigned data_type = static_cast<unsigned char>(sauce[94]);
        const unsigned file_type = static_cast<unsigned char>(sauce[95]);
        // For data type 5, binary text, SAUCE stores half the width in the file type byte, so 80
        // columns appear as 40. Other data types are accepted without a width check.
        if (data_type == 5 && file_type != screen_columns / 2) {
            problem = "its metadata gives a width of " + std::to_string(2 * file_type) + " columns; a screen is 80";
            return false;
        }
    }
    // Copied only after the checks have passed, and without any trailing metadata.
    for (size_t i = 0; i < size; ++i) image.bytes[i] = static_cast<unsigned char>(bytes[i]);
    return true;
}

// The size is given explicitly because a zero byte is a valid character code and must not end the
// string.
std::string raw_screen_bytes(const ScreenImage& image) {
    return std::string(reinterpret_cast<const char*>(image.bytes), sizeof image.bytes);
}

// Renders the screen for a terminal, with a colour sequence only where the attribute changes. True
// colour sends the VGA values themselves; otherwise the terminal's own palette decides the shades.
std::string ansi_rendering(const ScreenImage& image, bool truecolor) {
    const auto rgb = [](int pc) {
        return std::to_string(vga_red(pc)) + ";" + std::to_string(vga_green(pc)) + ";" + std::to_string(vga_blue(pc));
    };
    std::string out;
    for (int y = 1; y <= screen_rows; ++y) {
        // No attribute is -1, so the first cell of a row sets its colours again, as it must after
        // the reset that ended the row before.
        int current = -1;
        for (int x = 1; x <= screen_columns; ++x) {
            const unsigned char code = image.bytes[cell_offset(x, y)];
            const int attribute = image.bytes[cell_offset(x, y) + 1];
            if (attribute != current) {
                const int fg = foreground_of(attribute), bg = background_of(attribute);
                // Begins with a reset so that blinking from the previous cell does not carry over.
                out += "\x1b[0";
                if (truecolor) {
                    out += ";38;2;" + rgb(fg) + ";48;2;" + rgb(bg);
                } else {
                    out += ";" + std::to_string(sgr_foreground(fg));
                    out += ";" + std::to_string(sgr_background(bg));
                }
                if (blinks(attribute)) out += ";5";
                out += "m";
                current = attribute;
            }
            out += utf8(cp437_to_unicode(code));
        }
        // Reset before the newline, or the last background colour could spill over the rest of the
        // terminal line.
        out += "\x1b[0m\n";
    }
    return out;
}

// Writes the C++ definition of an image; the name goes in as given and must be a valid identifier.
// The extern matters because a const object at namespace scope is otherwise visible only in its
// own source file.
std::string image_table_definition(std::string_view name, const ScreenImage& image) {
    std::string out = "extern const ScreenImage " + std::string(name) + " = {{\n";
    for (int y = 1; y <= screen_rows; ++y) {
        out += "    // row " + std::to_string(y) + "\n";
        // Eight cells make sixteen bytes, so a screen row takes ten lines of the table.
        for (int x = 1; x <= screen_columns; x += 8) {
            out += "   ";
            for (int i = 0; i < 16; ++i) out += " 0x" + hex_byte(image.bytes[cell_offset(x, y) + i]) + ",";
            out += "\n";
        }
    }
    return out + "}};\n";
}
