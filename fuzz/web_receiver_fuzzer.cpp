// Gives any request to the web receiver's rule, as kyxapp-receive hands it
// over from CGI: the first four lines are the method, the content type, the
// Kyxapp-Application header (a line that starts with ! for none) and the
// source address, the rest the body. Never a crash (the sanitizers watch);
// the answer is a known status with one line of UTF-8 and no control byte;
// a refusal leaves the inbox as it was; and a 201 is given exactly for a
// well-formed request with a file the reader finds exact, stored whole, once,
// under the name rule's name.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "application_file.h"
#include "application_reader.h"
#include "byte_string.h"
#include "cp437.h"
#include "fields.h"
#include "web_receiver.h"
#include "work_directory.h"

namespace {

using fuzz_work::fault;

std::string inbox;

// Cuts the next line off text (without its LF); the rest stays in text.
std::string take_line(std::string_view& text) {
    const std::size_t end = text.find('\n');
    const std::string line(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    return line;
}

// The inbox's session folders and their files: {"FOLDER/NAME", ...}, the
// slots and records left out.
std::vector<std::string> stored_files() {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& folder : std::filesystem::directory_iterator(inbox, error)) {
        if (folder.path().filename() == hosting::locks_name) continue;
        found.push_back(folder.path().filename().string() + "/");
        for (const auto& file : std::filesystem::directory_iterator(folder.path(), error))
            found.push_back(folder.path().filename().string() + "/" + file.path().filename().string());
    }
    return found;
}

void check_line(const std::string& line) {
    for (std::size_t pos = 0; pos < line.size();) {
        char32_t c = 0;
        if (!decode_utf8(line, pos, c)) fault("an answer's line is not UTF-8");
        if (c < 0x20 || c == 0x7F) fault("a control character in an answer's line");
    }
    if (line.empty()) fault("an answer without its line");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_work::make_directory("web_receiver_fuzzer");
    inbox = fuzz_work::directory + "/inbox";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    hosting::WebRequest request;
    request.method = take_line(text);
    request.content_type = take_line(text);
    const std::string header = take_line(text);
    request.header_present = !header.starts_with("!");
    request.application_header = request.header_present ? header : "";
    request.remote_address = take_line(text);
    if (text.size() > hosting::longest_body())
        request.body_too_long = true;
    else
        request.body = std::string(text);

    hosting::InboxLimits limits;
    limits.max_per_source_hour = limits.max_per_source_day = 1000000;
    const hosting::WebAnswer answer = hosting::receive_application(request, inbox, limits);
    check_line(answer.line);
    const std::vector<std::string> stored = stored_files();

    const Reading reading = read_application(request.body);
    const bool exact = !request.body_too_long && !request.body.empty() && !reading.refused && reading.faults.empty();
    const bool well_formed = request.method == "POST" && request.header_present && request.application_header == "1";
    if (answer.status == 201) {
        if (!well_formed || !exact) fault("stored a request that is not a well-formed post of an exact file");
        const FileSystemName name = file_system_name(application_file_name(ByteString(reading.values[handle_field])));
        if (answer.stored_name != name.text || answer.line != name.text) fault("stored under another name");
        if (stored.size() != 2 || stored[1] != stored[0] + name.text) fault("not one folder with the one file");
        if (fuzz_work::read_whole(inbox + "/" + stored[1]) != request.body) fault("the stored bytes differ");
        struct stat status = {};
        if (::stat((inbox + "/" + stored[0]).c_str(), &status) != 0 || (status.st_mode & 077) != 0)
            fault("a session folder that others may read");
    } else {
        const int known[] = {400, 405, 413, 415, 422};
        bool is_known = false;
        for (const int status : known) is_known = is_known || status == answer.status;
        if (!is_known) fault("an unexpected status", std::to_string(answer.status));
        if (!stored.empty()) fault("a refusal left something in the inbox");
        if (well_formed && exact && (answer.status == 422 || answer.status == 413)) fault("an exact file refused");
    }
    std::error_code error;
    std::filesystem::remove_all(inbox, error);
    return 0;
}
