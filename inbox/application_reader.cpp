// Reading an application file by the layout: first what no application can
// be (too large, a NUL, an overlong line), then each of the 24 lines against
// what the writer writes there, with each difference as one sentence. Its
// own file, apart from the text of the output (inbox_text.cpp), as the one
// place that knows the file's grammar.
#include "application_reader.h"

#include <algorithm>
#include <string>

#include "application_layout.h"
#include "byte_string.h"
#include "inbox_text.h"

namespace {

// A field's name in a sentence: its label in the file, or on the form for
// the lines the file shows without one.
std::string label_of(FieldId id) {
    const FieldSpec& field_spec = field_specs[id];
    return field_spec.file_label != nullptr ? field_spec.file_label : field_spec.form_label;
}

// The bytes of a line's fixed texts, as the writer writes them.
std::string separator_bytes() {
    return std::string(1, static_cast<char>(separator_end)) +
           std::string(separator_rules, static_cast<char>(separator_rule)) +
           std::string(1, static_cast<char>(separator_end));
}

// How a file converted to UTF-8 on its way starts: with a byte-order mark,
// or with the separator's single rule as UTF-8.
constexpr std::string_view utf8_bom = "\xEF\xBB\xBF";
constexpr std::string_view separator_in_utf8 = "\xE2\x94\x80\xE2\x95\x90";

std::string label_bytes(int indent, FieldId id) {
    return std::string(static_cast<std::size_t>(indent), ' ') + label_of(id) + label_end;
}

std::string roles_of(unsigned mask) {
    bool chosen[role_count];
    for (int i = 0; i < role_count; ++i) chosen[i] = (mask >> i) & 1;
    return std::string(role_list(chosen).view());
}

int longest_line(const LineSpec& line) {
    switch (line.kind) {
        case LineKind::Empty: return 0;
        case LineKind::Separator: return separator_rules + 2;
        case LineKind::Title: {
            int longest = 0;
            for (int length = 0; length <= longest_value; ++length)
                longest = std::max(longest, title_spaces(length) + static_cast<int>(sizeof title_text - 1) + length);
            return longest;
        }
        case LineKind::Labelled: return value_column(line.field) + longest_value;
        case LineKind::LabelledPair:
            return value_column(line.field) + longest_value +
                   static_cast<int>(label_bytes(line.gap, line.second).size()) + longest_value;
        case LineKind::Continued: return value_column(line.under) + longest_value;
        case LineKind::Roles: return static_cast<int>(sizeof roles_label - 1 + roles_of((1u << role_count) - 1).size());
    }
    return 0;
}

// What a quoted piece of the file looks like in a sentence: its glyphs, cut
// after 40 characters.
std::string quoted(std::string_view bytes) {
    constexpr std::size_t shown = 40;
    if (bytes.size() > shown) return "\"" + glyph_text(bytes.substr(0, shown)) + "\"...";
    return "\"" + glyph_text(bytes) + "\"";
}

std::string hex(unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[c >> 4] + digits[c & 15];
}

// Whether the form can store this value: at most longest_value bytes, a
// control byte only as the first (the entry's first key), and never CR.
bool form_takes(std::string_view value) {
    if (value.size() > static_cast<std::size_t>(longest_value)) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto byte = static_cast<unsigned char>(value[i]);
        if (byte == '\r' || (i > 0 && byte < 0x20)) return false;
    }
    return true;
}

// A line being read from left to right; columns count from 1.
struct LineCursor {
    std::string_view text;
    int number = 0;
    std::size_t pos = 0;
    bool failed = false;  // a fault was found: the rest of the line is not read
};

struct Checker {
    Reading& reading;

    void fault(int line, std::size_t column, std::string sentence) {
        reading.faults.push_back({line, static_cast<int>(column), std::move(sentence)});
    }

    // The fixed text expected at the cursor.
    bool expect(LineCursor& c, std::string_view expected, const std::string& what) {
        if (c.failed) return false;
        const std::string_view found = c.text.substr(c.pos, expected.size());
        if (found == expected) {
            c.pos += expected.size();
            return true;
        }
        std::size_t k = 0;
        while (k < found.size() && found[k] == expected[k]) ++k;
        if (k < found.size() && found[k] == '\n') {
            fault(c.number, c.pos + k + 1, "the line ends with LF alone, where kyxapp writes CR LF.");
        } else if (found.empty()) {
            fault(c.number, c.pos + 1, "expected " + what + " " + quoted(expected) + ", found the end of the line.");
        } else {
            fault(c.number, c.pos + k + 1,
                  "expected " + what + " " + quoted(expected) + ", found " + quoted(found) + ".");
        }
        c.failed = true;
        return false;
    }

    void expect_end(LineCursor& c, const std::string& after) {
        if (c.failed || c.pos == c.text.size()) return;
        const std::string_view rest = c.text.substr(c.pos);
        if (rest[0] == '\n')
            fault(c.number, c.pos + 1, "the line ends with LF alone, where kyxapp writes CR LF.");
        else
            fault(c.number, c.pos + 1, "expected the end of the line " + after + ", found " + quoted(rest) + ".");
        c.failed = true;
    }

    // The value from the cursor to end, checked against what the form takes.
    void take_value(LineCursor& c, FieldId id, std::size_t end) {
        if (c.failed) return;
        const std::string_view value = c.text.substr(c.pos, end - c.pos);
        const std::string name = "the value of " + label_of(id);
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto byte = static_cast<unsigned char>(value[i]);
            if (byte == '\n' && i > 0) {
                fault(c.number, c.pos + i + 1, "the line ends with LF alone, where kyxapp writes CR LF.");
                break;
            }
            if (byte == '\r') {
                fault(c.number, c.pos + i + 1, "a CR inside " + name + ", which kyxapp never keeps in a value.");
                break;
            }
            if (i > 0 && byte < 0x20) {
                fault(c.number, c.pos + i + 1,
                      "a control character (" + hex(byte) + ") inside " + name +
                          ", where kyxapp keeps one only as a value's first character.");
                break;
            }
        }
        if (value.size() > static_cast<std::size_t>(longest_value))
            fault(c.number, c.pos + static_cast<std::size_t>(longest_value) + 1,
                  name + " is " + std::to_string(value.size()) + " characters long, where kyxapp takes at most " +
                      std::to_string(longest_value) + ".");
        reading.values[id] = std::string(value);
        c.pos = end;
    }

    // One line as its row of the layout gives it; the title waits for the handle's line.
    void read_line(const LineSpec& line, LineCursor& c) {
        switch (line.kind) {
            case LineKind::Empty: read_empty(c); break;
            case LineKind::Separator:
                expect(c, separator_bytes(), "the separator");
                expect_end(c, "after the separator");
                break;
            case LineKind::Title: break;  // read after the handle's line, which it repeats
            case LineKind::Labelled:
                if (expect(c, label_bytes(line_indent, line.field), "the label"))
                    take_value(c, line.field, c.text.size());
                break;
            case LineKind::LabelledPair: read_pair(line, c); break;
            case LineKind::Continued:
                if (expect(c, std::string(static_cast<std::size_t>(value_column(line.under)), ' '),
                           "the spaces under the value of " + label_of(line.under)))
                    take_value(c, line.field, c.text.size());
                break;
            case LineKind::Roles: read_roles(c); break;
        }
    }

    void read_empty(LineCursor& c) {
        if (!c.text.empty() && c.text[0] == '\n') {
            fault(c.number, 1, "the line ends with LF alone, where kyxapp writes CR LF.");
        } else if (!c.text.empty()) {
            fault(c.number, 1, "expected an empty line, found " + quoted(c.text) + ".");
        }
    }

    // Two labelled values: the second label where it first stands, or,
    // should the first value hold its text too, where both values are as
    // the form takes them.
    void read_pair(const LineSpec& line, LineCursor& c) {
        if (!expect(c, label_bytes(line_indent, line.field), "the label")) return;
        const std::string middle = label_bytes(line.gap, line.second);
        std::size_t found = c.text.find(middle, c.pos);
        for (std::size_t at = found; at != std::string_view::npos; at = c.text.find(middle, at + 1)) {
            if (form_takes(c.text.substr(c.pos, at - c.pos)) && form_takes(c.text.substr(at + middle.size()))) {
                found = at;
                break;
            }
        }
        if (found == std::string_view::npos) {
            fault(c.number, c.pos + 1,
                  "expected " + quoted(middle) + " after the value of " + label_of(line.field) + ", found none in " +
                      quoted(c.text.substr(c.pos)) + ".");
            return;
        }
        take_value(c, line.field, found);
        if (c.failed) return;
        c.pos += middle.size();
        take_value(c, line.second, c.text.size());
    }

    // The roles' line: exactly one of the lists kyxapp writes, one for each
    // choice of roles; the fault's column is where the nearest one parts.
    void read_roles(LineCursor& c) {
        if (!expect(c, roles_label, "the label")) return;
        const std::string_view rest = c.text.substr(c.pos);
        std::size_t longest_match = 0;
        for (unsigned mask = 0; mask < (1u << role_count); ++mask) {
            const std::string roles = roles_of(mask);
            if (rest == roles) {
                for (int i = 0; i < role_count; ++i) reading.values[role_fields[i]] = (mask >> i) & 1 ? "X" : "";
                return;
            }
            std::size_t k = 0;
            while (k < rest.size() && k < roles.size() && rest[k] == roles[k]) ++k;
            longest_match = std::max(longest_match, k);
        }
        fault(c.number, c.pos + longest_match + 1,
              "expected the roles as kyxapp marks them (" + quoted(roles_of((1u << role_count) - 1)) +
                  " with the roles not applied for left out), found " + quoted(rest) + ".");
    }

    // The title repeats the handle, centred by the spaces before it.
    void read_title(LineCursor& c, bool handle_known) {
        std::size_t spaces = 0;
        while (spaces < c.text.size() && c.text[spaces] == ' ') ++spaces;
        c.pos = spaces;
        if (!expect(c, title_text, "the title")) return;
        const std::string_view title_handle = c.text.substr(c.pos);
        if (!handle_known) return;
        const std::string& handle = reading.values[handle_field];
        if (title_handle != handle) {
            std::size_t k = 0;
            while (k < title_handle.size() && k < handle.size() && title_handle[k] == handle[k]) ++k;
            fault(c.number, c.pos + k + 1,
                  "the title names the handle " + quoted(title_handle) + ", where the HaNDLe line holds " +
                      quoted(handle) + ".");
            return;
        }
        const int expected = title_spaces(static_cast<int>(handle.size()));
        if (spaces != static_cast<std::size_t>(expected))
            fault(c.number, 1,
                  std::to_string(spaces) + " spaces before the title, where kyxapp centres it with " +
                      std::to_string(expected) + " for a handle of " + std::to_string(handle.size()) + " characters.");
    }
};

// A file that no application can be: the fault that says why, or none.
bool refuse(std::string_view bytes, Reading& reading) {
    if (bytes.size() > longest_application_file()) {
        reading.faults.push_back({0, 0,
                                  "it is larger than any application file (at most " +
                                      std::to_string(longest_application_file()) +
                                      " bytes): not an application file."});
        return true;
    }
    // Lines as kyxapp ends them, CR LF, for the position; the length of a
    // line counts up to any LF, so that a file whose line ends lost their
    // CR still reads as lines.
    const auto longest = static_cast<std::size_t>(longest_application_line());
    int line = 1;
    std::size_t column = 1, run = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\0') {
            reading.faults.push_back(
                {line, static_cast<int>(column),
                 "a NUL byte, which kyxapp never writes: a binary file, not an application file."});
            return true;
        }
        if (bytes[i] == '\n') {
            run = 0;
            if (i > 0 && bytes[i - 1] == '\r') {
                ++line;
                column = 1;
                continue;
            }
        } else if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') && ++run > longest) {
            reading.faults.push_back({line, static_cast<int>(column),
                                      "the line is longer than any line of an application file (at most " +
                                          std::to_string(longest) + " characters): not an application file."});
            return true;
        }
        ++column;
    }
    return false;
}

}  // namespace

int longest_application_line() {
    int longest = 0;
    for (const LineSpec& line : application_lines) longest = std::max(longest, longest_line(line));
    return longest;
}

std::size_t longest_application_file() {
    std::size_t total = 2 * (application_line_count - 1);  // CR LF between the lines
    for (const LineSpec& line : application_lines) total += static_cast<std::size_t>(longest_line(line));
    return total;
}

Reading read_application(std::string_view bytes) {
    Reading reading;
    if (refuse(bytes, reading)) {
        reading.refused = true;
        return reading;
    }
    // A file converted on its way differs on every line: said once.
    if (bytes.starts_with(utf8_bom) || bytes.starts_with(separator_in_utf8)) {
        reading.faults.push_back(
            {1, 1, "the text is UTF-8, where kyxapp writes code page 437: the file was converted on its way."});
        return reading;
    }
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(start));
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }

    Checker checker{reading};
    const int present = std::min<int>(static_cast<int>(lines.size()), application_line_count);
    int title_line = -1;
    bool handle_known = false;
    for (int i = 0; i < present; ++i) {
        const LineSpec& line = application_lines[i];
        LineCursor cursor{lines[static_cast<std::size_t>(i)], i + 1};
        if (line.kind == LineKind::Title) title_line = i;
        checker.read_line(line, cursor);
        if (line.kind == LineKind::Labelled && line.field == handle_field && !cursor.failed) handle_known = true;
    }
    if (title_line >= 0) {
        LineCursor cursor{lines[static_cast<std::size_t>(title_line)], title_line + 1};
        checker.read_title(cursor, handle_known);
    }

    const int count = static_cast<int>(lines.size());
    if (count < application_line_count) {
        checker.fault(count, lines.back().size() + 1,
                      "the file ends after line " + std::to_string(count) + ", where kyxapp writes " +
                          std::to_string(application_line_count) + " lines.");
    } else if (count == application_line_count + 1 && lines.back().empty()) {
        checker.fault(application_line_count, lines[application_line_count - 1].size() + 1,
                      "a line end after the last line, where kyxapp ends the file with the separator alone.");
    } else if (count > application_line_count) {
        checker.fault(
            application_line_count + 1, 1,
            "the file goes on past line " + std::to_string(application_line_count) + ", where kyxapp's file ends.");
    }
    std::stable_sort(reading.faults.begin(), reading.faults.end(), [](const Fault& a, const Fault& b) {
        return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    return reading;
}

std::string fault_text(const Fault& fault) {
    if (fault.line == 0) return fault.sentence;
    return "line " + std::to_string(fault.line) + ", column " + std::to_string(fault.column) + ": " + fault.sentence;
}
