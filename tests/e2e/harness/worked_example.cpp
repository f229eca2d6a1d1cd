/*
 * Reads the worked example from its two files: the keys, as a list of visits, and the expected
 * application file, as raw bytes. Each line of the keys file holds the keys of one visit and,
 * after a tab, the number of the next field. Key names in angle brackets become xterm bytes on the
 * way.
 */
#include "worked_example.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>

#include "pty_session.h"

namespace {

// The xterm bytes of a key's name in angle brackets; empty for an unknown one.
std::string bytes_of_key(const std::string& name) {
    // No key here has empty bytes, which lets an empty result stand for an unknown name.
    const struct {
        const char* name;
        const char* bytes;
    } keys[] = {{"Enter", "\r"}, {"Up", "\x1b[A"}, {"Down", "\x1b[B"}, {"Space", " "}, {"F10", "\x1b[21~"}};
    for (const auto& key : keys) {
        if (name == key.name) return key.bytes;
    }
    return {};
}

// Text with <Key> names in it, as bytes; false when a name is unknown or left open.
bool decode_keys(const std::string& text, std::string& bytes) {
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '<') {
            bytes += text[at++];
            continue;
        }
        // A '<' always opens a key name, so "ab<Enter>" gives "ab" and a carriage return, and a
        // plain '<' cannot be typed.
        const std::size_t end = text.find('>', at);
        if (end == std::string::npos) return false;
        const std::string key = bytes_of_key(text.substr(at + 1, end - at - 1));
        if (key.empty()) return false;
        bytes += key;
        at = end + 1;
    }
    return true;
}

}  // namespace

std::vector<FormVisit> worked_example_visits() {
    std::ifstream file(KYX_WORKED_EXAMPLE_KEYS);
    if (!file) ADD_FAILURE() << "cannot read " << KYX_WORKED_EXAMPLE_KEYS;
    std::vector<FormVisit> visits;
    std::string line;
    // Skipped lines are counted too, so that a failure names the line as an editor shows it.
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        FormVisit visit{{}, -1};
        bool readable = decode_keys(line.substr(0, tab), visit.keys) && !visit.keys.empty();
        if (tab != std::string::npos) {
            std::istringstream field(line.substr(tab + 1));
            // The number must end the line: "12" passes, "12x" and "12 " do not. Negative numbers
            // are refused, so -1 comes only from a line without a tab.
            readable = readable && (field >> visit.next_field) && field.eof() && visit.next_field >= 0;
        }
        if (!readable) {
            ADD_FAILURE() << KYX_WORKED_EXAMPLE_KEYS << ":" << number << ": cannot read " << escape_bytes(line);
            // One bad line drops the visits already read, so no test types half a form.
            return {};
        }
        visits.push_back(visit);
    }
    return visits;
}

std::string worked_example_file() { return read_file_bytes(KYX_WORKED_EXAMPLE_FILE); }
