#pragma once
// What the session launcher, the applicants' login shell and the web
// receiver share: where the programs installed beside them are, how they
// tell of a failure, and how the host's configuration and limits are read,
// so that the shell and the receiver refuse a bad value in it with the same
// rule the launcher applies to its options.
#include <string>
#include <utility>
#include <vector>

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
    {"max-sessions", LimitKind::Count, 0},        {"min-free", LimitKind::Size, 0},
    {"idle-limit", LimitKind::Duration, 1},       {"session-limit", LimitKind::Duration, 1},
    {"max-per-source", LimitKind::Count, 1},      {"max-waiting", LimitKind::Count, 0},
    {"max-per-source-hour", LimitKind::Count, 1}, {"max-per-source-day", LimitKind::Count, 1},
};

// The setting of that name, or nullptr.
const LimitSetting* find_limit(const std::string& name);

// Reads a limit's value; "" when it is good, else why not, as a phrase
// ("is not a whole number", "is too large").
std::string parse_limit(const LimitSetting& setting, const std::string& text, unsigned long long& value);

// The host's configuration file, one setting a line, # for comments: the
// inbox, and limits by their names, each value checked by parse_limit.
struct HostingConfiguration {
    std::string inbox;
    std::vector<std::pair<const LimitSetting*, std::string>> limits;  // in the file's order
};
// The largest file that is read as a configuration.
inline constexpr std::size_t largest_configuration = 64 * 1024;
// The path of the host's configuration file: KYX_HOSTING_CONFIG as the
// program was built, or, in the hosting tests' builds of the shell and the
// receiver, hosting.conf beside the program, where a test writes it. Inline,
// so that each program's own definitions choose; only the programs that
// read the file have it.
#if defined(KYX_HOSTING_CONFIG_BESIDE_PROGRAM) || defined(KYX_HOSTING_CONFIG)
inline std::string configuration_path() {
#ifdef KYX_HOSTING_CONFIG_BESIDE_PROGRAM
    return own_directory() + "/hosting.conf";
#else
    return KYX_HOSTING_CONFIG;
#endif
}
#endif

// Reads the file at path: only a regular file of at most
// largest_configuration bytes that root alone may write, in a directory
// root alone may write, opened without following a link or blocking on a
// FIFO. "" when it is good, else what is wrong and where (the file and its
// line).
std::string read_hosting_configuration(const std::string& path, HostingConfiguration& configuration);

// Printable ASCII as it is, every other byte as \xHH: for a message that
// quotes what a file or an option held.
std::string printable(const std::string& text);

}  // namespace hosting
