// The filled-in forms under tests/data, NAME.keys and NAME.app, and typing
// one into a running program field by field. Shared by the end-to-end, Wine
// and web tests, so that all of them fill a form the same way.
#include "filled_forms.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>

namespace {

// The xterm bytes of a key's name in angle brackets; empty for an unknown one.
std::string bytes_of_key(const std::string& name) {
    const struct {
        const char* name;
        const char* bytes;
    } keys[] = {{"Enter", "\r"}, {"Up", "\x1b[A"}, {"Down", "\x1b[B"}, {"Space", " "}, {"F10", "\x1b[21~"}};
    for (const auto& key : keys) {
        if (name == key.name) return key.bytes;
    }
    // Empty means unknown to decode_keys, so no key in the table may map to an empty string.
    return {};
}

// Text with <Key> names in it, as bytes; false when a name is unknown or left open.
bool decode_keys(const std::string& text, std::string& bytes) {
    // "Quasar<Enter>" becomes "Quasar\r"; a literal '<' cannot be written, since it always opens a
    // name.
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != '<') {
            bytes += text[at++];
            continue;
        }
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

std::vector<FormVisit> form_visits(const std::string& name) {
    const std::string path = std::string(KYX_TEST_DATA) + "/" + name + ".keys";
    std::ifstream file(path);
    // Not fatal here: the loop reads nothing, and fill_form stops on the empty result.
    if (!file) ADD_FAILURE() << "cannot read " << path;
    std::vector<FormVisit> visits;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        FormVisit visit{{}, -1};
        // Without a tab, substr takes the whole line and next_field stays -1.
        bool readable = decode_keys(line.substr(0, tab), visit.keys) && !visit.keys.empty();
        if (tab != std::string::npos) {
            std::istringstream field(line.substr(tab + 1));
            // eof() rejects trailing characters, such as "3x"; the range check keeps the later
            // field_specs index valid.
            readable = readable && (field >> visit.next_field) && field.eof() && visit.next_field >= 0 &&
                       visit.next_field < field_count;
        }
        if (!readable) {
            ADD_FAILURE() << path << ":" << number << ": cannot read " << escape_bytes(line);
            return {};
        }
        visits.push_back(visit);
    }
    return visits;
}

std::string form_file(const std::string& name) {
    return read_file_bytes(std::string(KYX_TEST_DATA) + "/" + name + ".app");
}

void visit(PtySession& session, const std::string& keys, FieldId next) {
    session.send(keys);
    const FieldSpec& field_spec = field_specs[next];
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, field_spec.input_column, field_spec.row); }))
        << "field " << next << " did not become current after " << escape_bytes(keys);
}

void fill_form(PtySession& session, const std::string& name) {
    const std::vector<FormVisit> visits = form_visits(name);
    ASSERT_FALSE(visits.empty()) << name << ".keys holds no visit";
    for (const FormVisit& step : visits) {
        if (step.next_field < 0) {
            session.send(step.keys);
        } else {
            ASSERT_NO_FATAL_FAILURE(visit(session, step.keys, static_cast<FieldId>(step.next_field)));
        }
    }
}
