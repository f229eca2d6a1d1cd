// What the session launcher and the applicants' login shell share: the
// directory of the installed programs and the one-line failure message.
// Apart from both, so that each of them stays one job.
#include "session_launch.h"

#include <unistd.h>

#include <climits>
#include <cstdio>

namespace hosting {

std::string own_directory() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    const std::string program(path, static_cast<std::size_t>(length));
    const std::size_t slash = program.rfind('/');
    return slash == std::string::npos ? "" : program.substr(0, slash == 0 ? 1 : slash);
}

void tell(const char* name, const std::string& message) { say(std::string(name) + ": " + message); }

void say(const std::string& message) {
    const std::string line = message + "\r\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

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

std::string parse_limit(const LimitSetting& setting, const std::string& text, unsigned long long& value) {
    std::size_t digits = 0;
    value = 0;
    bool overflow = false;
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        const unsigned digit = static_cast<unsigned>(text[digits] - '0');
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
        shift = 10 * static_cast<int>(at + 1);
    } else if (setting.kind == LimitKind::Duration && unit.size() == 1) {
        if (unit == "m")
            scale = 60;
        else if (unit == "h")
            scale = 3600;
        else if (unit != "s")
            return what;
    } else if (!unit.empty()) {
        return what;
    }
    if (overflow || (shift != 0 && value > (~0ULL >> shift)) || value > ~0ULL / scale) return "is too large";
    value = (value << shift) * scale;
    if (setting.kind == LimitKind::Count && value > largest_count) return "is too large (at most 1000000000)";
    if (setting.kind == LimitKind::Duration && value > largest_duration) return "is too large (at most 366 days)";
    if (value < setting.least) return "must be at least " + std::to_string(setting.least);
    return "";
}

std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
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
