// Drives the whole form with random key events through the scripted console,
// then writes the application file and checks it: never a crash, and the file
// always has 24 lines and the size its layout gives, and the group's reader
// reads it as exactly kyxapp's, with the form's values.
//
// Input bytes become keys: 0x00 followed by a byte is the extended key with
// that scan code, 0x03 is a break request (Ctrl-C), any other byte is the
// plain key with that code. Enter and F10 follow the input, which ends any
// form: Enter ends a line being typed, F10 then ends the form.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "application_file.h"
#include "application_reader.h"
#include "console.h"
#include "console_fixture.h"
#include "form.h"
#include "screen_model.h"
#include "screens.h"
#include "work_directory.h"

namespace {

using fuzz_work::fault;
using fuzz_work::read_whole;

void script_input(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x00) {
            if (i + 1 < size) script_keys({extended_key(data[++i])});
        } else if (data[i] == 0x03) {
            script_break();
        } else {
            script_keys({plain_key(data[i])});
        }
    }
    script_keys({plain_key(13), extended_key(ScanCode::F10)});
}

// Every file in the work directory, except . and ..
std::string directory_listing(int& count, std::string& only_name) {
    std::string listing;
    count = 0;
    DIR* directory = ::opendir(".");
    if (directory == nullptr) fault("cannot list the work directory");
    while (const dirent* entry = ::readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        ++count;
        only_name = entry->d_name;
        listing += listing.empty() ? "" : ", ";
        listing += entry->d_name;
    }
    ::closedir(directory);
    return listing;
}

// The role list: a space, then each chosen role's file label and a space,
// a comma before every role but the first in the table.
std::size_t role_list_length() {
    std::size_t length = 1;
    for (const FieldSpec& field_spec : field_specs) {
        if (field_spec.kind != FieldKind::Checkbox || !(field_table[field_spec.id] == "X")) continue;
        length += std::strlen(field_spec.file_label) + 1 + (field_spec.id == dist_site_field ? 0 : 1);
    }
    return length;
}

// Spaces that centre "KYX Application for " and the handle on 80 columns.
std::size_t title_spaces(int handle_length) {
    const int spaces = 40 - (20 + handle_length) / 2;
    return static_cast<std::size_t>(spaces > 0 ? spaces : 0);
}

// The size of everything in the file that no value changes (separators,
// labels, line ends): an application of an empty form, written once at
// start, less the title's spaces and its one-space role list.
std::size_t fixed_size = 0;

// The fixed part, the title's spaces, the handle twice (title and its own
// line), every other text field once, and the role list.
std::size_t expected_size() {
    const int handle_length = field_table[handle_field].size();
    std::size_t size = fixed_size + title_spaces(handle_length) + static_cast<std::size_t>(handle_length);
    for (const FieldSpec& field_spec : field_specs)
        if (field_spec.kind == FieldKind::Text) size += static_cast<std::size_t>(field_table[field_spec.id].size());
    return size + role_list_length();
}

void check_application_file() {
    int count = 0;
    std::string name;
    const std::string listing = directory_listing(count, name);
    if (count != 1) fault("expected exactly one file after writing, found", listing);
    const std::string bytes = read_whole(name);
    if (bytes.size() != expected_size())
        fault("wrong file size", std::to_string(bytes.size()) + " bytes, expected " + std::to_string(expected_size()));
    // Values never hold CR (Enter ends an entry), so CR LF pairs are the line ends.
    int line_ends = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == '\r' && bytes[i + 1] == '\n') ++line_ends;
    if (line_ends != 23) fault("expected 24 lines (23 line ends), found line ends", std::to_string(line_ends));
    if (static_cast<unsigned char>(bytes.back()) != 0xC4) fault("the file does not end with its last separator");
    // The group's reader finds it exactly kyxapp's, with the form's values;
    // or, where a line of two values reads two ways (the first value holds
    // the second's label), with values that the writer writes as this file.
    const Reading reading = read_application(bytes);
    if (!reading.faults.empty()) fault("the reader finds a fault in the file", fault_text(reading.faults.front()));
    bool same_values = true;
    for (const FieldSpec& field_spec : field_specs) {
        const std::string expected = field_spec.kind == FieldKind::Checkbox
                                         ? (field_table[field_spec.id] == "X" ? "X" : "")
                                         : std::string(field_table[field_spec.id].view());
        same_values = same_values && reading.values[field_spec.id] == expected;
    }
    if (!same_values) {
        for (const FieldSpec& field_spec : field_specs)
            field_table[field_spec.id] = ByteString(reading.values[field_spec.id]);
        write_application();
        if (read_whole(name) != bytes) fault("the reader reads values that the writer writes as another file");
    }
    if (::unlink(name.c_str()) != 0) fault("cannot remove the application file", name);
}

void check_nothing_left() {
    int count = 0;
    std::string name;
    const std::string listing = directory_listing(count, name);
    if (count != 0) fault("a run that wrote no file left files behind", listing);
}

void run_input(const std::uint8_t* data, std::size_t size);

void measure_fixed_size() {
    fuzz_work::enter();
    reset_console();
    reset_form();
    write_application();
    int count = 0;
    std::string name;
    directory_listing(count, name);
    if (count != 1) fault("the empty form wrote no single file");
    fixed_size = read_whole(name).size() - title_spaces(0) - role_list_length();
    if (::unlink(name.c_str()) != 0) fault("cannot remove the application file", name);
    fuzz_work::leave();
}

}  // namespace

// The application files go to one fresh directory, emptied after each input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_work::make_directory("form_fuzzer");
    measure_fixed_size();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return -1;  // the script holds 8192 keys; stay well inside it
    fuzz_work::enter();
    run_input(data, size);
    fuzz_work::leave();
    return 0;
}

namespace {

void run_input(const std::uint8_t* data, std::size_t size) {
    reset_console();
    script_input(data, size);
    reset_form();
    clear_screen();
    show_image(form_screen);
    try {
        do {
            form_step();
        } while (!form_state.done);
    } catch (const ProgramEnded& end) {
        if (end.status != 255) fault("the form ended the program with status", std::to_string(end.status));
        check_nothing_left();  // a break: the run ends before any file is written
        return;
    } catch (const ScriptExhausted&) {
        fault("the form still waited for keys after Enter and F10");
    }
    if (form_state.current_field < 0 || form_state.current_field >= field_count)
        fault("current field out of range", std::to_string(form_state.current_field));
    try {
        write_application();
    } catch (const ProgramEnded& end) {
        fault("writing the application file stopped with status", std::to_string(end.status));
    }
    check_application_file();
}

}  // namespace
