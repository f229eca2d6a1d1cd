#pragma once
// What a new session of the launcher and an application posted to the web
// receiver must both pass to enter the inbox: the inbox's own checks and
// lock, its room (sessions at once apart from applications waiting, and
// the free space), the session folder's name, a source's address as the
// key its limits count by, its slots of sessions at once and its record of
// applications left. One library for both programs, so that the two rules
// cannot drift apart.
#include <string>

namespace hosting {

// The folder in the inbox that holds the sources' slots and records: no
// session, and not counted as one.
inline constexpr const char* locks_name = ".locks";

// The inbox's limits. Without max-sessions, max-waiting or min-free that
// bound does not apply; the per-source ones always do.
struct InboxLimits {
    bool max_sessions_set = false, max_waiting_set = false, min_free_set = false;
    // Sessions at once (folders that hold no application yet) and
    // applications waiting (folders that hold one).
    unsigned long long max_sessions = 0, max_waiting = 0, min_free = 0;
    // Sessions at once from one source, and the applications that one
    // source may leave in an hour and in a day: far above an honest
    // applicant's, well below a full inbox.
    unsigned long long max_per_source = 3, max_per_source_hour = 20, max_per_source_day = 100;
};

// Sets the inbox limit of that name (a setting of session_launch.h's
// limit_settings); false for a limit that is none of the inbox's.
bool set_inbox_limit(InboxLimits& limits, const std::string& name, unsigned long long value);

// Makes the inbox (mode 700) when it is missing; "" when it is a directory
// of this account's that no one else may write to, else why not.
std::string check_inbox(const std::string& inbox);

// The inbox locked (flock on its directory), from the count of its entries
// until a new session folder is made, so that programs that start together
// count one after the other; -1 (and why in fault) when it cannot be.
int lock_inbox(const std::string& inbox, std::string& fault);

// Whether the inbox has room for one more: Full when a bound is reached,
// Unknown (and why in fault) when the inbox cannot be read.
enum class InboxRoom { Open, Full, Unknown };
InboxRoom inbox_room(const std::string& inbox, const InboxLimits& limits, std::string& fault);

// A new session folder's name in the inbox, for mkdtemp: the start time in
// UTC to the nanosecond, then six Xs for its random characters, so that
// folders list in order of arrival and never share a name.
std::string session_pattern(const std::string& inbox);

// The key a source's limits count by: an IPv4 address as it is, an IPv6
// address by its /64 network (one client commonly holds a whole /64), an
// IPv4 address written as IPv6 as the IPv4 one; "" for text that is no
// address.
std::string source_key(const std::string& address);

// One of a source's sessions at once: a lock file in INBOX/.locks, locked
// (flock) for as long as the session runs, so that the kernel frees it
// however the program ends.
struct SourceSlot {
    int fd = -1;
    std::string path;
};
// Takes a free one of the source's `slots`: true when taken, false when
// all are held (or, with fault set, when they cannot be made).
bool take_slot(const std::string& inbox, const std::string& source, unsigned long long slots, SourceSlot& slot,
               std::string& fault);
void release_slot(SourceSlot& slot);

// A source's record of the applications it left, INBOX/.locks/KEY.left:
// one time (seconds since the epoch) a line, locked (flock) while it is
// open, so that a check and the entry after it are one step. Only the last
// day's entries are kept.
struct SourceRecord {
    int fd = -1;
};
// Opens (with create, makes) the record and locks it: true when it is
// open, or missing without create (then fd stays -1, an empty record);
// false (and why in fault) when it cannot be.
bool open_record(const std::string& inbox, const std::string& source, bool create, SourceRecord& record,
                 std::string& fault);
// 0 when the source may leave another application now, else the seconds
// until it may.
long long seconds_until_allowed(const SourceRecord& record, const InboxLimits& limits, long long now);
// Adds an application left at `now`; "" or why not.
std::string add_to_record(SourceRecord& record, long long now);
void close_record(SourceRecord& record);

// Whether a folder holds an application: a regular file named *.app or
// *.APP (hidden ones too); returns its name, or "".
std::string application_in(const std::string& folder);

}  // namespace hosting
