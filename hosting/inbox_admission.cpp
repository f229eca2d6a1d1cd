// The inbox's admission rule, shared by the launcher and the web receiver
// (inbox_admission.h): its checks and lock, its room, the session folder's
// name, and each source's slots and record. Apart from either program, so
// that both apply the same rule to the same files.
#include "inbox_admission.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

namespace hosting {

namespace {

// A session takes three inodes (its folder, the application and the
// temporary file while it is written); with min-free the inbox is full
// below this many free ones.
constexpr unsigned long long least_free_inodes = 64;

// A record longer than this holds more than any limit can use: the rest is
// not read.
constexpr std::size_t largest_record = 1 << 20;
constexpr long long hour = 3600, day = 24 * hour;

bool named_application(const char* name) {
    const std::size_t length = std::strlen(name);
    return length > 4 && (std::strcmp(name + length - 4, ".app") == 0 || std::strcmp(name + length - 4, ".APP") == 0);
}

// Whether the entry of the inbox (open as inbox_fd) is a folder holding an
// application; a folder that cannot be read counts as none.
bool holds_application(int inbox_fd, const char* name) {
    const int fd = ::openat(inbox_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return false;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(listing)) {
        if (!named_application(entry->d_name)) continue;
        struct stat status = {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
            found = true;
            break;
        }
    }
    ::closedir(listing);
    return found;
}

// Whether the inbox's sessions under way (entries other than ., .. and the
// locks that hold no application) or its applications waiting reach their
// bounds; false when it cannot be read. A folder is read only while its
// kind can still decide: once the entries left cannot bring either count
// to its bound, the rest need not be told apart.
bool counts_reach_bounds(const std::string& inbox, unsigned long long max_sessions, unsigned long long max_waiting,
                         bool& reached) {
    DIR* listing = ::opendir(inbox.c_str());
    if (listing == nullptr) return false;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            std::strcmp(entry->d_name, locks_name) != 0)
            names.emplace_back(entry->d_name);
    unsigned long long sessions = 0, waiting = 0, left = names.size();
    reached = max_sessions == 0 || max_waiting == 0;
    for (const std::string& name : names) {
        if (reached) break;
        if (sessions + left < max_sessions && waiting + left < max_waiting) break;
        ++(holds_application(::dirfd(listing), name.c_str()) ? waiting : sessions);
        --left;
        if (sessions >= max_sessions || waiting >= max_waiting) {
            reached = true;
            break;
        }
    }
    ::closedir(listing);
    return true;
}

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

bool set_inbox_limit(InboxLimits& limits, const std::string& name, unsigned long long value) {
    if (name == "max-sessions") {
        limits.max_sessions_set = true;
        limits.max_sessions = value;
    } else if (name == "max-waiting") {
        limits.max_waiting_set = true;
        limits.max_waiting = value;
    } else if (name == "min-free") {
        limits.min_free_set = true;
        limits.min_free = value;
    } else if (name == "max-per-source") {
        limits.max_per_source = value;
    } else if (name == "max-per-source-hour") {
        limits.max_per_source_hour = value;
    } else if (name == "max-per-source-day") {
        limits.max_per_source_day = value;
    } else {
        return false;
    }
    return true;
}

std::string check_inbox(const std::string& inbox) {
    struct stat inbox_status = {};
    if (::lstat(inbox.c_str(), &inbox_status) != 0) {
        if (::mkdir(inbox.c_str(), 0700) != 0 && errno != EEXIST) return "cannot make the inbox " + inbox;
        if (::lstat(inbox.c_str(), &inbox_status) != 0) return "cannot make the inbox " + inbox;
    }
    if (!S_ISDIR(inbox_status.st_mode)) return "the inbox " + inbox + " is no directory";
    if (inbox_status.st_uid != ::geteuid()) return "the inbox " + inbox + " does not belong to this account";
    if (inbox_status.st_mode & (S_IWGRP | S_IWOTH)) return "the inbox " + inbox + " is writable by others";
    return "";
}

int lock_inbox(const std::string& inbox, std::string& fault) {
    const int fd = ::open(inbox.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        if (fd >= 0) ::close(fd);
        fault = "cannot lock the inbox " + inbox;
        return -1;
    }
    return fd;
}

InboxRoom inbox_room(const std::string& inbox, const InboxLimits& limits, std::string& fault) {
    if (limits.max_sessions_set || limits.max_waiting_set) {
        bool reached = false;
        if (!counts_reach_bounds(inbox, limits.max_sessions_set ? limits.max_sessions : ~0ULL,
                                 limits.max_waiting_set ? limits.max_waiting : ~0ULL, reached)) {
            fault = "cannot read the inbox " + inbox;
            return InboxRoom::Unknown;
        }
        if (reached) return InboxRoom::Full;
    }
    if (limits.min_free_set) {
        struct statvfs space = {};
        if (::statvfs(inbox.c_str(), &space) != 0) {
            fault = "cannot see the free space of the inbox " + inbox;
            return InboxRoom::Unknown;
        }
        const unsigned long long free_bytes =
            static_cast<unsigned long long>(space.f_bavail) * static_cast<unsigned long long>(space.f_frsize);
        if (free_bytes < limits.min_free) return InboxRoom::Full;
        // A file system that counts no inodes (f_files 0) has no such limit.
        if (space.f_files != 0 && space.f_favail < least_free_inodes) return InboxRoom::Full;
    }
    return InboxRoom::Open;
}

std::string session_pattern(const std::string& inbox) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    ::gmtime_r(&now.tv_sec, &utc);
    char stamp[64];
    const std::size_t length = std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::snprintf(stamp + length, sizeof stamp - length, ".%09ld", static_cast<long>(now.tv_nsec));
    return inbox + "/" + stamp + "-XXXXXX";
}

std::string source_key(const std::string& address) {
    char text[INET6_ADDRSTRLEN] = "";
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? text : "";
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1) return "";
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
        return ::inet_ntop(AF_INET, &v4, text, sizeof text) != nullptr ? text : "";
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    return ::inet_ntop(AF_INET6, &v6, text, sizeof text) != nullptr ? std::string(text) + "-64" : "";
}

// Taking a slot is a single atomic step (a lock that is free or not), so
// that sessions that start together never hold more slots than there are.
// The name is removed while it is still locked, so that a source's files
// do not pile up; a program that locked the file under an old name sees
// that the name no longer leads to it, and tries again.
bool take_slot(const std::string& inbox, const std::string& source, unsigned long long slots, SourceSlot& slot,
               std::string& fault) {
    const std::string directory = inbox + "/" + locks_name;
    for (unsigned long long k = 0; k < slots; ++k) {
        const std::string path = directory + "/" + source + "-" + std::to_string(k);
        for (int attempt = 0; attempt < 100; ++attempt) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno == ENOENT) {  // not made yet, or removed by a clean-up of empty directories
                if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
                    fault = "cannot make " + directory;
                    return false;
                }
                continue;
            }
            if (fd < 0) {
                fault = "cannot open " + path + ": " + error_text(errno);
                return false;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                if (error != EWOULDBLOCK) {
                    fault = "cannot lock " + path + ": " + error_text(error);
                    return false;
                }
                break;  // a running session's: the next slot
            }
            struct stat locked = {}, named = {};
            if (::fstat(fd, &locked) == 0 && ::lstat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino) {
                slot = {fd, path};
                return true;
            }
            ::close(fd);
        }
    }
    return false;
}

void release_slot(SourceSlot& slot) {
    if (slot.fd < 0) return;
    ::unlink(slot.path.c_str());
    ::close(slot.fd);
    slot.fd = -1;
}

namespace {

// The record's times of the last day, oldest first; a line that is no
// time is left out.
std::vector<long long> recorded_times(int fd, long long now) {
    std::string text;
    char buffer[8192];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
        if (text.size() >= largest_record) break;
    }
    std::vector<long long> times;
    long long value = 0;
    bool digits = false, good = true;
    for (const char c : text) {
        if (c >= '0' && c <= '9' && value < 1'000'000'000'000LL) {
            value = value * 10 + (c - '0');
            digits = true;
        } else if (c == '\n') {
            if (digits && good && value > now - day && value <= now) times.push_back(value);
            value = 0;
            digits = false;
            good = true;
        } else {
            good = false;
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

// The seconds until the oldest entry within `span` that keeps the count at
// `limit` has left it.
long long wait_for_span(const std::vector<long long>& times, long long now, long long span, unsigned long long limit) {
    const auto first = std::lower_bound(times.begin(), times.end(), now - span + 1);
    const auto count = static_cast<unsigned long long>(times.end() - first);
    if (count < limit) return 0;
    const long long leaving = *(first + static_cast<long long>(count - limit));
    return std::max(1LL, leaving + span - now);
}

}  // namespace

bool open_record(const std::string& inbox, const std::string& source, bool create, SourceRecord& record,
                 std::string& fault) {
    const std::string directory = inbox + "/" + locks_name;
    const std::string path = directory + "/" + (source.empty() ? "unknown" : source) + ".left";
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (fd < 0 && errno == ENOENT && !create) return true;
        if (fd < 0 && errno == ENOENT && attempt == 0) {
            if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) break;
            continue;
        }
        if (fd < 0) break;
        struct stat status = {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            break;
        }
        record.fd = fd;
        return true;
    }
    fault = "cannot open " + path + ": " + error_text(errno);
    return false;
}

long long seconds_until_allowed(const SourceRecord& record, const InboxLimits& limits, long long now) {
    if (record.fd < 0) return 0;
    const std::vector<long long> times = recorded_times(record.fd, now);
    return std::max(wait_for_span(times, now, hour, limits.max_per_source_hour),
                    wait_for_span(times, now, day, limits.max_per_source_day));
}

std::string add_to_record(SourceRecord& record, long long now) {
    std::vector<long long> times = recorded_times(record.fd, now);
    times.push_back(now);
    std::string text;
    for (const long long time : times) text += std::to_string(time) + "\n";
    if (::ftruncate(record.fd, 0) != 0) return "cannot write the source's record: " + error_text(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::pwrite(record.fd, text.data() + written, text.size() - written, static_cast<off_t>(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return "cannot write the source's record: " + error_text(errno);
        written += static_cast<std::size_t>(n);
    }
    return "";
}

void close_record(SourceRecord& record) {
    if (record.fd < 0) return;
    ::close(record.fd);
    record.fd = -1;
}

std::string application_in(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code kind;
        if (named_application(name.c_str()) && entry.is_regular_file(kind)) return name;
    }
    return "";
}

}  // namespace hosting
