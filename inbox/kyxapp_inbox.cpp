// kyxapp-inbox: the group's reader of application files, wherever they come
// from (a host's inbox, the web page's downloads, uploads to a board). Its
// commands and their arguments are the table `commands` below, which the
// usage, the messages and the dispatch are all made from.
//
// The files are read by the layout the writer writes by (application_layout.h)
// and nothing of them is trusted: no byte of a file or of a file name reaches
// the terminal as a control, a file is read no further than the largest
// application, and no symbolic link is followed but to a folder named on the
// command line. Every argument after the command and its options is a file or
// a folder, a name starting with "-" too; "--" may end the options.
//
// Exit status: 0; 1 when a file could not be read, is no application or
// (check) differs from what kyxapp writes; 2 for a wrong command line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "application_layout.h"
#include "application_reader.h"
#include "inbox_text.h"

namespace {

constexpr int status_faults = 1;
constexpr int status_usage = 2;
int exit_status = 0;

enum class CommandId { List, Show, Export, Check };

// The commands, each with the arguments it takes, in the order the usage
// gives them: the one place that names them.
struct Command {
    CommandId id;
    const char* name;
    const char* arguments;
};
constexpr Command commands[] = {
    {CommandId::List, "list", "[DIR...]"},
    {CommandId::Show, "show", "FILE|DIR..."},
    {CommandId::Export, "export", "--csv|--json [DIR...]"},
    {CommandId::Check, "check", "FILE|DIR..."},
};

// "usage: kyxapp-inbox list [DIR...]" and a line for each other command.
std::string usage_text() {
    std::string text;
    for (const Command& command : commands)
        text += std::string(text.empty() ? "usage: " : "       ") + "kyxapp-inbox " + command.name + " " +
                command.arguments + "\n";
    return text;
}

// "list, show, export or check".
std::string command_names() {
    std::string names;
    for (std::size_t i = 0; i < std::size(commands); ++i)
        names += std::string(i == 0 ? "" : i + 1 == std::size(commands) ? " or " : ", ") + commands[i].name;
    return names;
}

void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// "kyxapp-inbox: NAME: MESSAGE" on standard error; the status becomes 1.
void complain(const std::string& path, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "kyxapp-inbox: %s: %s\n", shown_name(path).c_str(), message.c_str());
    exit_status = status_faults;
}

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "kyxapp-inbox: %s\n%s", message.c_str(), usage_text().c_str());
    std::exit(status_usage);
}

// A file to read, as named or as found in a folder, or the sentence that
// says why it is not read (a folder that cannot be listed, a session folder
// that is a symbolic link).
struct FoundFile {
    std::string path;
    // A file found in a folder: the folder as it was listed, which the file
    // is opened through only while it is still that folder.
    bool in_listed_folder = false;
    dev_t folder_device = 0;
    ino_t folder_inode = 0;
    std::string not_read;
};

struct LoadedFile {
    std::string path;
    std::string bytes;
    timespec modified{};
    Reading reading;
};

std::string error_text(int error) {
    std::string text = std::strerror(error);
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

constexpr const char* not_regular = "not a regular file (a FIFO, a device or a socket): not read.";

// The file opened to read, through its folder, without following a
// symbolic link: not the file's own name, nor a named file's folder; a
// listed folder must be the one listed. A FIFO, a device or a socket is
// never opened. -1, with the sentence that says why, when it is no file to
// read.
int open_file(const FoundFile& found, std::string& why) {
    const std::size_t slash = found.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : found.path.substr(0, slash);
    const std::string name = slash == std::string::npos ? found.path : found.path.substr(slash + 1);
    const int folder_fd =
        ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | (found.in_listed_folder ? 0 : O_NOFOLLOW));
    struct stat status = {};
    if (folder_fd < 0) {
        const int error = errno;
        const bool link = error == ENOTDIR && ::lstat(folder.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        why = link ? "its folder is a symbolic link, which is not followed."
                   : "cannot be opened: " + error_text(error) + ".";
        return -1;
    }
    int fd = -1;
    if (found.in_listed_folder && (::fstat(folder_fd, &status) != 0 || status.st_dev != found.folder_device ||
                                   status.st_ino != found.folder_inode)) {
        why = "its folder was replaced while it was read: not read.";
    } else if (::fstatat(folder_fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        why = "cannot be opened: " + error_text(errno) + ".";
    } else if (S_ISLNK(status.st_mode)) {
        why = "a symbolic link, which is not followed.";
    } else if (S_ISDIR(status.st_mode)) {
        why = "a directory, not an application file.";
    } else if (!S_ISREG(status.st_mode)) {
        why = not_regular;
    } else if ((fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW)) <
               0) {
        // Replaced since it was looked at: a link or a socket now.
        why = errno == ELOOP   ? "a symbolic link, which is not followed."
              : errno == ENXIO ? not_regular
                               : "cannot be opened: " + error_text(errno) + ".";
    }
    ::close(folder_fd);
    return fd;
}

// Reads at most one byte more than the largest application. false, with
// the sentence that says why, when it is no file to read.
bool load(const FoundFile& found, LoadedFile& file, std::string& why) {
    file.path = found.path;
    if (!found.not_read.empty()) {
        why = found.not_read;
        return false;
    }
    const int fd = open_file(found, why);
    if (fd < 0) return false;
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        why = "cannot be read: " + error_text(errno) + ".";
        ::close(fd);
        return false;
    }
    file.modified = status.st_mtim;
    const std::size_t limit = longest_application_file() + 1;
    file.bytes.resize(limit);
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t n = ::read(fd, file.bytes.data() + got, limit - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot be read: " + error_text(errno) + ".";
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    file.bytes.resize(got);
    if (got == limit) {
        why = "it is " + std::to_string(std::max<long long>(status.st_size, static_cast<long long>(got))) +
              " bytes long, larger than any application file (at most " + std::to_string(limit - 1) +
              " bytes): not an application file.";
        return false;
    }
    file.reading = read_application(file.bytes);
    return true;
}

bool named_as_application(const std::string& name) {
    if (name.size() <= 4) return false;
    std::string end = name.substr(name.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".app";
}

std::string joined(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

constexpr const char* linked_folder = "a symbolic link to a folder, which is not followed";

// The files named *.app (in any case) in a folder named on the command line
// (depth 1), and in the folders in it one level down (depth 2): an inbox's
// session folders. A symbolic link to a folder is named, not followed.
void scan(const std::string& folder, int depth, std::vector<FoundFile>& found) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    struct stat listed = {};
    DIR* listing = fd < 0 || ::fstat(fd, &listed) != 0 ? nullptr : ::fdopendir(fd);
    if (listing == nullptr) {
        found.push_back({folder, false, 0, 0, "cannot be listed: " + error_text(errno) + "."});
        if (fd >= 0) ::close(fd);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = joined(folder, name);
        if (named_as_application(name)) {
            found.push_back({path, true, listed.st_dev, listed.st_ino, ""});
            continue;
        }
        struct stat status = {};
        if (depth != 1 || ::lstat(path.c_str(), &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            scan(path, 2, found);
        } else if (S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            found.push_back({path, false, 0, 0, std::string(linked_folder) + " inside a folder."});
        }
    }
}

// The files that the arguments name, a folder's read with scan, in the
// order of the arguments; the current folder when there are none. A
// symbolic link named is not followed, unless a "/" after its name asks
// for the folder it leads to.
std::vector<FoundFile> files_named(std::vector<std::string> arguments) {
    if (arguments.empty()) arguments.push_back(".");
    std::vector<FoundFile> found;
    for (const std::string& argument : arguments) {
        struct stat status = {};
        if (::lstat(argument.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            scan(argument, 1, found);
        } else if (S_ISLNK(status.st_mode) && ::stat(argument.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            found.push_back({argument, false, 0, 0,
                             std::string(linked_folder) + ": a / after its name reads the folder it leads to."});
        } else {
            found.push_back({argument, false, 0, 0, ""});
        }
    }
    return found;
}

// The applications of the folders and files named, each read; the ones that
// are not exactly kyxapp's are named on standard error and left out. In the
// order of their times.
std::vector<LoadedFile> applications_in(const std::vector<std::string>& arguments) {
    std::vector<LoadedFile> applications;
    for (const FoundFile& found : files_named(arguments)) {
        LoadedFile file;
        std::string why;
        if (!load(found, file, why)) {
            complain(found.path, why);
        } else if (file.reading.refused) {
            complain(found.path, fault_text(file.reading.faults.front()));
        } else if (!file.reading.faults.empty()) {
            complain(found.path, "not exactly as kyxapp writes it, left out (kyxapp-inbox check says where).");
        } else {
            applications.push_back(std::move(file));
        }
    }
    std::stable_sort(applications.begin(), applications.end(), [](const LoadedFile& a, const LoadedFile& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.path < b.path;
    });
    return applications;
}

// The file's time, UTC: 2026-12-22T14:30:05Z.
std::string time_text(const timespec& time) {
    tm utc{};
    ::gmtime_r(&time.tv_sec, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

bool chosen(const LoadedFile& file, FieldId id) { return file.reading.values[id] == "X"; }

std::string roles_text(const LoadedFile& file) {
    std::string roles;
    for (const FieldId id : role_fields) {
        if (!chosen(file, id)) continue;
        if (!roles.empty()) roles += ", ";
        roles += field_specs[id].file_label;
    }
    return roles;
}

std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

int list(const std::vector<std::string>& arguments) {
    std::vector<std::vector<std::string>> rows;
    for (const LoadedFile& file : applications_in(arguments)) {
        const std::string* values = file.reading.values;
        rows.push_back({time_text(file.modified), glyph_text(values[handle_field]), glyph_text(values[real_name_field]),
                        glyph_text(values[board_name_field]), roles_text(file), shown_name(file.path)});
    }
    if (rows.empty()) return exit_status;
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], characters(row[i]));
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - characters(row[i]) + 2, ' ');
        }
        put(line + "\n");
    }
    return exit_status;
}

int show(const std::vector<std::string>& arguments) {
    const std::vector<FoundFile> files = files_named(arguments);
    bool first = true;
    for (const FoundFile& found : files) {
        LoadedFile file;
        std::string why;
        if (!load(found, file, why)) {
            complain(found.path, why);
            continue;
        }
        if (file.reading.refused) {
            complain(found.path, fault_text(file.reading.faults.front()));
            continue;
        }
        if (files.size() > 1) put(std::string(first ? "" : "\n") + "==> " + shown_name(found.path) + " <==\n");
        first = false;
        put(shown_text(file.bytes) + "\n");
        if (!file.reading.faults.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "kyxapp-inbox: %s: not exactly as kyxapp writes it (kyxapp-inbox check says where).\n",
                         shown_name(found.path).c_str());
        }
    }
    return exit_status;
}

int check(const std::vector<std::string>& arguments) {
    for (const FoundFile& found : files_named(arguments)) {
        const std::string name = shown_name(found.path);
        LoadedFile file;
        std::string why;
        if (!load(found, file, why)) {
            put(name + ": " + why + "\n");
            exit_status = status_faults;
            continue;
        }
        if (file.reading.faults.empty()) {
            put(name + ": exactly as kyxapp writes it.\n");
            continue;
        }
        for (const Fault& fault : file.reading.faults) put(name + ": " + fault_text(fault) + "\n");
        exit_status = status_faults;
    }
    return exit_status;
}

int export_csv(const std::vector<LoadedFile>& applications) {
    std::string header = csv_field("time") + "," + csv_field("file");
    for (FieldId id = 0; id < field_count; ++id) header += "," + csv_field(export_label(id));
    put(header + "\r\n");
    for (const LoadedFile& file : applications) {
        std::string row = csv_field(time_text(file.modified)) + "," + csv_field(shown_name(file.path));
        for (FieldId id = 0; id < field_count; ++id) row += "," + csv_field(glyph_text(file.reading.values[id]));
        put(row + "\r\n");
    }
    return exit_status;
}

int export_json(const std::vector<LoadedFile>& applications) {
    put("[");
    for (std::size_t i = 0; i < applications.size(); ++i) {
        const LoadedFile& file = applications[i];
        std::string object = std::string(i == 0 ? "\n" : ",\n") + "  {" + json_string("time") + ": " +
                             json_string(time_text(file.modified)) + ", " + json_string("file") + ": " +
                             json_string(shown_name(file.path));
        for (FieldId id = 0; id < field_count; ++id) {
            object += ", " + json_string(export_label(id)) + ": ";
            if (field_specs[id].kind == FieldKind::Checkbox)
                object += chosen(file, id) ? "true" : "false";
            else
                object += json_string(glyph_text(file.reading.values[id]));
        }
        put(object + "}");
    }
    put(applications.empty() ? "]\n" : "\n]\n");
    return exit_status;
}

// The arguments after the command; a first "--" ends the options.
std::vector<std::string> operands(int argc, char** argv, int first) {
    if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
    return std::vector<std::string>(argv + first, argv + argc);
}

// The status to exit with, once the output is written: 1 when it could not be.
int finished(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kyxapp-inbox: cannot write the output: %s.\n", error_text(errno).c_str());
        return status_faults;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage_error("a command is missing: " + command_names() + ".");
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        put(usage_text());
        return finished(0);
    }
    const Command* command =
        std::find_if(std::begin(commands), std::end(commands), [&](const Command& each) { return name == each.name; });
    if (command == std::end(commands)) usage_error("no command " + shown_name(name) + ": " + command_names() + ".");
    int status = 0;
    switch (command->id) {
        case CommandId::List: status = list(operands(argc, argv, 2)); break;
        case CommandId::Show:
        case CommandId::Check: {
            const std::vector<std::string> files = operands(argc, argv, 2);
            if (files.empty()) usage_error(name + " needs the application files or folders to read.");
            status = command->id == CommandId::Show ? show(files) : check(files);
            break;
        }
        case CommandId::Export: {
            int first = 2;
            std::string format;
            for (; first < argc && (std::strcmp(argv[first], "--csv") == 0 || std::strcmp(argv[first], "--json") == 0);
                 ++first) {
                if (!format.empty() && format != argv[first]) usage_error("export takes --csv or --json, not both.");
                format = argv[first];
            }
            if (format.empty()) usage_error("export needs --csv or --json.");
            const std::vector<LoadedFile> applications = applications_in(operands(argc, argv, first));
            status = format == "--csv" ? export_csv(applications) : export_json(applications);
            break;
        }
    }
    return finished(status);
}
