// The web receiver's rule (web_receiver.h): the request's checks in the
// order a client can mend them, the reader's verdict on the body, then the
// inbox's admission and the file written whole or not at all. Its own file,
// apart from the CGI program, so that the fuzzer drives it directly.
#include "web_receiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "application_file.h"
#include "application_reader.h"
#include "byte_string.h"
#include "fields.h"

namespace hosting {

namespace {

// How long a client over a limit is asked to wait when no count says it.
constexpr long long full_retry_seconds = 300;

WebAnswer refused(int status, const std::string& line, long long retry_after = 0) {
    WebAnswer answer;
    answer.status = status;
    answer.line = line;
    answer.retry_after = retry_after;
    return answer;
}

// The media type without parameters, in lower case: "application/octet-stream".
std::string media_type(const std::string& content_type) {
    std::string type = content_type.substr(0, content_type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void remove_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}

// The file into the new session folder: a temporary name, fsync, then the
// rename to its own name, and the folder synced; false (and the folder
// gone) when any step fails.
bool store(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string temporary = folder + "/.receiving-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool good = write_all(fd, bytes) && ::fsync(fd) == 0;
    good = ::close(fd) == 0 && good;
    good = good && ::rename(temporary.c_str(), (folder + "/" + name).c_str()) == 0;
    if (good) {
        const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        good = folder_fd >= 0 && ::fsync(folder_fd) == 0;
        if (folder_fd >= 0) ::close(folder_fd);
    }
    if (!good) remove_folder(folder);
    return good;
}

// The inbox's lock from the room and the source's count until the new
// folder is made, so that those are one step for every program.
struct InboxLock {
    int fd = -1;
    ~InboxLock() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

std::size_t longest_body() { return longest_application_file(); }

WebAnswer receive_application(const WebRequest& request, const std::string& inbox, const InboxLimits& limits) {
    if (request.method != "POST") return refused(405, "only POST is taken here.");
    if (media_type(request.content_type) != "application/octet-stream")
        return refused(415, "the application is taken as application/octet-stream only.");
    if (!request.header_present || request.application_header != "1")
        return refused(400, "the request lacks the header Kyxapp-Application: 1.");
    if (request.body_too_long || request.body.size() > longest_body())
        return refused(413, "the body is longer than any application file (at most " + std::to_string(longest_body()) +
                                " bytes).");
    if (request.body.empty()) return refused(422, "the body is empty: no application file.");
    const Reading reading = read_application(request.body);
    if (reading.refused || !reading.faults.empty())
        return refused(422,
                       "not an application file exactly as kyxapp writes it: " + fault_text(reading.faults.front()));

    std::string fault = check_inbox(inbox);
    const auto not_available = [&fault] {
        WebAnswer answer = refused(500, "the group's inbox is not available at the moment, please try again later.");
        answer.fault = fault;
        return answer;
    };
    if (!fault.empty()) return not_available();
    InboxLock lock;
    lock.fd = lock_inbox(inbox, fault);
    if (lock.fd < 0) return not_available();

    const std::string key = source_key(request.remote_address);
    const long long now = std::time(nullptr);
    SourceRecord record;
    if (!open_record(inbox, key, false, record, fault)) return not_available();
    const long long wait = seconds_until_allowed(record, limits, now);
    close_record(record);
    if (wait > 0)
        return refused(429, "your address has sent as many applications as it may for now, please try again later.",
                       wait);
    const InboxRoom room = inbox_room(inbox, limits, fault);
    if (room == InboxRoom::Unknown) return not_available();
    const std::string full = "no more applications are taken at the moment, please try again later.";
    if (room == InboxRoom::Full) return refused(503, full, full_retry_seconds);

    std::string folder = session_pattern(inbox);
    if (::mkdtemp(folder.data()) == nullptr) return refused(503, full, full_retry_seconds);
    // The new folder counts as a session under way from here on: the file
    // is written without holding up the others.
    ::close(lock.fd);
    lock.fd = -1;
    const FileSystemName name = file_system_name(application_file_name(ByteString(reading.values[handle_field])));
    if (!store(folder, name.text, request.body)) return refused(503, full, full_retry_seconds);
    if (open_record(inbox, key, true, record, fault)) fault = add_to_record(record, now);
    close_record(record);
    WebAnswer answer;
    answer.fault = fault;
    answer.status = 201;
    answer.line = name.text;
    answer.stored_name = name.text;
    return answer;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 201: return "Created";
        case 400: return "Bad Request";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        case 415: return "Unsupported Media Type";
        case 422: return "Unprocessable Content";
        case 429: return "Too Many Requests";
        case 503: return "Service Unavailable";
        default: return "Internal Server Error";
    }
}

}  // namespace hosting
