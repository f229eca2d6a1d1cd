#pragma once
// What the session launcher and the applicants' login shell share: where
// the programs installed beside them are, how they tell of a failure, and
// how the host's limits are read, so that the shell refuses a bad value in
// its configuration with the same rule the launcher applies to its options.
#include <string>

namespace hosting {

// The directory of the running program (from /proc/self/exe, not argv[0],
// which the caller chooses), "" when it cannot be read.
std::string own_directory();

// Writes "NAME: MESSAGE" and CR LF (the terminal may be in raw mode, or
// read as a code page 437 one) on standard error.
void tell(const char* name, const std::string& message);
// The same without the name: a line for the applicant that is no fault.
void say(const std::string& message);

// The kinds of value a limit takes:
//   Count     a whole number: "1000"
//   Size      a number of bytes, or with K, M, G or T (powers of 1024): "1G"
//   Duration  a number of seconds, or with s, m or h: "90", "10m", "1h"
enum class LimitKind { Count, Size, Duration };

// The limits of a session, each with the name it has as an option
// (--NAME=VALUE) and as a setting of the configuration (NAME VALUE).
struct LimitSetting {
    const char* name;
    LimitKind kind;
    unsigned long long least;  // the smallest value allowed
};
inline constexpr LimitSetting limit_settings[] = {
    {"max-sessions", LimitKind::Count, 0},   {"min-free", LimitKind::Size, 0},
    {"idle-limit", LimitKind::Duration, 1},  {"session-limit", LimitKind::Duration, 1},
    {"max-per-source", LimitKind::Count, 1},
};

// The setting of that name, or nullptr.
const LimitSetting* find_limit(const std::string& name);

// Reads a limit's value; "" when it is good, else why not, as a phrase
// ("is not a whole number", "is too large").
std::string parse_limit(const LimitSetting& setting, const std::string& text, unsigned long long& value);

// Printable ASCII as it is, every other byte as \xHH: for a message that
// quotes what a file or an option held.
std::string printable(const std::string& text);

}  // namespace hosting
