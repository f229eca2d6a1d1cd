// What the session launcher, the applicants' login shell and the web
// receiver share: the directory of the installed programs, the one-line
// failure message, and the host's configuration and its limits read by one
// rule. Apart from all three, so that each of them stays one job.
#include "session_launch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace hosting {

// Resolves the running program's own link in /proc, so the answer depends on neither the working
// directory nor argv[0]; an unreadable link gives "".
std::string own_directory() {
    char path[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the returned length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    // The slash is dropped except for a program in the root directory: /opt/kyx/prog gives
    // /opt/kyx, but /prog gives /.
    return slash == std::string::npos ? "" : program.substr(0, slash == 0 ? 1 : slash);
}

void tell(const char* name, const std::string& message) { say(std::string(name) + ": " + message); }

// Sends the line with plain write calls, resuming after a partial one; when a write fails it gives
// up silently, as standard error is the only place to report to.
void say(const std::string& message) {
    // The carriage return brings the cursor back to the first column even on a terminal in raw
    // mode.
    const std::string line = message + "\r\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

// The result points into limit_settings itself, or is null for an unknown name; the match is
// exact, case included.
const LimitSetting* find_limit(const std::string& name) {
    for (const LimitSetting& setting : limit_settings)
        if (name == setting.name) return &setting;
    return nullptr;
}

namespace {

// Far beyond any host's need, and small enough for every clock and count
// the launcher keeps: a billion sessions, 366 days.
constexpr unsigned long long largest_count = 1000000000ULL;
constexpr unsigned long long largest_duration = 366ULL * 24 * 3600;

}  // namespace

// Returns "" or the end of a sentence that the caller starts with the setting and its text. The
// number in value, in bytes or seconds once its unit is applied, counts only when "" is returned.
std::string parse_limit(const LimitSetting& setting, const std::string& text, unsigned long long& value) {
    std::size_t digits = 0;
    value = 0;
    bool overflow = false;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        const unsigned digit = static_cast<unsigned>(text[digits] - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap unnoticed:
        // 18446744073709551615 still fits, one more does not. The loop runs on after an overflow
        // so that the unit behind the digits is still found.
        if (value > (~0ULL - digit) / 10) overflow = true;
        value = overflow ? ~0ULL : value * 10 + digit;
    }
    const std::string unit = text.substr(digits);
    const char* what = setting.kind == LimitKind::Count  ? "is not a whole number"
                       : setting.kind == LimitKind::Size ? "is not a size (a number of bytes, or with K, M, G or T)"
                                                         : "is not a time (a number of seconds, or with s, m or h)";
    if (digits == 0) return what;
    int shift = 0;
    unsigned long long scale = 1;
    if (setting.kind == LimitKind::Size && unit.size() == 1) {
        const std::string units = "KMGT";
        const std::size_t at = units.find(unit[0]);
        if (at == std::string::npos) return what;
        // K, M, G and T shift by 10, 20, 30 and 40 bits, so 1G becomes 1073741824.
        shift = 10 * static_cast<int>(at + 1);
    } else if (setting.kind == LimitKind::Duration && unit.size() == 1) {
        if (unit == "m")
            scale = 60;
        else if (unit == "h")
            scale = 3600;
        else if (unit != "s")
            return what;
    } else if (!unit.empty()) {
        // Reached by a count with anything after its digits, and by a size or duration whose unit
        // is longer than one character.
        return what;
    }
    // Checked before the multiplication below, which could wrap: 16777215T is the largest size in
    // T that fits 64 bits.
    if (overflow || (shift != 0 && value > (~0ULL >> shift)) || value > ~0ULL / scale) return "is too large";
    value = (value << shift) * scale;
    if (setting.kind == LimitKind::Count && value > largest_count) return "is too large (at most 1000000000)";
    if (setting.kind == LimitKind::Duration && value > largest_duration) return "is too large (at most 366 days)";
    // The minimum is compared after scaling, so it is in bytes or seconds whatever unit was
    // written.
    if (value < setting.least) return "must be at least " + std::to_string(setting.least);
    return "";
}

namespace {

// Only root may have written the file or the directory that holds it.
bool root_alone(const struct stat& status) { return status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0; }

// The whole file into text; "" or the fault.
std::string read_configuration_file(const std::string& path, std::string& text) {
    const std::string directory = path.substr(0, path.rfind('/') == 0 ? 1 : path.rfind('/'));
    struct stat directory_status = {};
    if (::stat(directory.c_str(), &directory_status) != 0) return "cannot read " + path + ": " + std::strerror(errno);
    if (!root_alone(directory_status)) return "the directory of " + path + " is not root's alone";
    // A symbolic link as the last component is refused, and O_NONBLOCK keeps the open from hanging
    // on a FIFO before the type check can reject it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
    struct stat file_status = {};
    // Asks the open descriptor, not the path, so the file checked is the very one read below.
    if (::fstat(fd, &file_status) != 0 || !S_ISREG(file_status.st_mode) || !root_alone(file_status)) {
        ::close(fd);
        return path + " is not a regular file written by root alone";
    }
    const std::string too_large = path + " is larger than 64 KiB, more than any configuration needs";
    if (static_cast<unsigned long long>(file_status.st_size) > largest_configuration) {
        ::close(fd);
        return too_large;
    }
    char buffer[4096];
    ssize_t n = 0;
    // The size is bounded again here because the file may grow after fstat; text can pass the
    // limit by at most one buffer before the loop stops.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= largest_configuration)
        text.append(buffer, static_cast<std::size_t>(n));
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    if (n < 0) return "cannot read " + path + ": " + std::strerror(error);
    if (text.size() > largest_configuration) return too_large;
    return "";
}

}  // namespace

// Stops at the first fault and returns it with its line number. The configuration is reset only
// once the file has been read, and a fault in a later line leaves it partly filled, so use it only
// when "" is returned.
std::string read_hosting_configuration(const std::string& path, HostingConfiguration& configuration) {
    std::string text;
    if (std::string fault = read_configuration_file(path, text); !fault.empty()) return fault;
    configuration = {};
    std::size_t line_start = 0;
    for (int line_number = 1; line_start < text.size(); ++line_number) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        const std::string where = path + ", line " + std::to_string(line_number);
        if (line_number == 1 && line.starts_with("\xEF\xBB\xBF"))
            return where + ": a byte-order mark starts the file; save it as plain text without one";
        // Runs before comments are cut, so a control byte inside a comment is refused too. A null
        // byte in a value would cut it short once it became a program argument.
        for (const char c : line)
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r')
                return where + ": a control character (byte " + std::to_string(static_cast<unsigned char>(c)) +
                       ") in the line";
        // A # starts a comment anywhere, even inside a value: inbox /srv/a#b is read as /srv/a.
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        const std::size_t key_start = line.find_first_not_of(" \t\r");
        if (key_start == std::string::npos) continue;
        const std::size_t key_end = line.find_first_of(" \t", key_start);
        const std::string key = line.substr(key_start, key_end - key_start);
        const std::size_t value_start =
            key_end == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", key_end);
        // Takes off trailing blanks and the carriage return of a CRLF line end; blanks inside a
        // value stay, so a path may contain spaces.
        const std::size_t value_end = line.find_last_not_of(" \t\r");
        const std::string value =
            value_start == std::string::npos ? "" : line.substr(value_start, value_end + 1 - value_start);
        if (value.empty()) return where + ": " + printable(key) + " without a value";
        if (key == "inbox") {
            if (value[0] != '/') return where + ": the inbox must be an absolute path";
            configuration.inbox = value;
        } else if (const LimitSetting* setting = find_limit(key)) {
            unsigned long long number = 0;
            const std::string fault = parse_limit(*setting, value, number);
            if (!fault.empty()) return where + ": " + key + " " + printable(value) + " " + fault;
            // The number was parsed only to validate it; the text is kept as written, 10m and not
            // 600, and the shell passes it on as an option. A repeated limit adds another entry,
            // whereas a repeated inbox replaces the earlier one.
            configuration.limits.emplace_back(setting, value);
        } else {
            return where + ": unknown setting " + printable(key);
        }
    }
    if (configuration.inbox.empty()) return path + " names no inbox";
    return "";
}

// Escapes everything outside printable ASCII, so text quoted from the file cannot act on the
// terminal or the log: byte 0x9B becomes the four characters \x9B.
std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Without the cast, a byte above 0x7F would be negative where char is signed and print as
        // FFFFFF9B.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            shown += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown;
}

}  // namespace hosting
