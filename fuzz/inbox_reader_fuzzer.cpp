// Gives any bytes to the group's reader as a file's content, as kyxapp-inbox
// does: never a crash or a read out of bounds (the sanitizers watch), the
// text it shows holds no control byte but its line ends, what it writes is
// UTF-8 throughout, and a file it reads as exactly kyxapp's is what the
// writer writes for the values it read, byte for byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "application_file.h"
#include "application_reader.h"
#include "cp437.h"
#include "form.h"
#include "inbox_text.h"
#include "work_directory.h"

namespace {

using fuzz_work::fault;

void check_utf8(std::string_view text, const char* what) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t c = 0;
        if (!decode_utf8(text, pos, c)) fault(what, "not UTF-8");
    }
}

// Shown text: UTF-8 with no control byte but "\n".
void check_shown(std::string_view text, const char* what) {
    check_utf8(text, what);
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\n') || c == 0x7F) fault(what, "a control byte");
}

// The values read, written again by the writer.
void check_written_again(std::string_view bytes, const Reading& reading) {
    fuzz_work::enter();
    reset_form();
    for (FieldId id = 0; id < field_count; ++id) {
        if (reading.values[id].size() > ByteString::capacity) fault("a value longer than a field holds");
        field_table[id] = ByteString(reading.values[id]);
    }
    write_application();
    const FileSystemName name = file_system_name(application_file_name(field_table[handle_field]));
    const std::string written = fuzz_work::read_whole(name.text);
    if (::unlink(name.text) != 0) fault("cannot remove the written file", name.text);
    fuzz_work::leave();
    if (written != bytes) fault("a file read as exactly kyxapp's is not what the writer writes for its values");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_work::make_directory("inbox_reader_fuzzer");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // kyxapp-inbox reads one byte more than the largest application, no more.
    if (size > longest_application_file() + 1) return -1;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Reading reading = read_application(bytes);
    if (reading.refused !=
        (reading.faults.size() == 1 && reading.faults[0].sentence.ends_with("not an application file.")))
        fault("a refusal without its one sentence");
    for (const Fault& f : reading.faults) {
        check_shown(fault_text(f), "a fault's sentence");
        if (f.line < 0 || f.column < 0 || (f.line > 0 && f.column == 0)) fault("a fault without its place");
    }
    check_shown(shown_text(bytes), "shown text");
    check_shown(shown_name(bytes), "a shown name");
    for (const std::string& value : reading.values) {
        check_shown(glyph_text(value), "a value's glyphs");
        check_utf8(csv_field(glyph_text(value)), "a CSV field");
        check_shown(json_string(glyph_text(value)), "a JSON string");
    }
    if (!reading.refused && reading.faults.empty()) check_written_again(bytes, reading);
    return 0;
}
