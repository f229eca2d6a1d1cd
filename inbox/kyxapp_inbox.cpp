// kyxapp-inbox: the group's reader of application files, wherever they come
// from (a host's inbox, the web page's downloads, uploads to a board).
//
//   kyxapp-inbox list [DIR...]                 one line per application, by time
//   kyxapp-inbox show FILE...                  the text as the PC shows it
//   kyxapp-inbox export --csv|--json [DIR...]  every field by its label
//   kyxapp-inbox check FILE...                 what differs from kyxapp's file
//
// The files are read by the layout the writer writes by (application_reader.h)
// and nothing of them is trusted: no byte of a file or of a file name reaches
// the terminal as a control, and a file is read no further than the largest
// application. Every argument after the command and its options is a file or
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

constexpr const char* usage = "usage: kyxapp-inbox list [DIR...]\n"
                              "       kyxapp-inbox show FILE...\n"
                              "       kyxapp-inbox export --csv|--json [DIR...]\n"
                              "       kyxapp-inbox check FILE...\n";

void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// "kyxapp-inbox: NAME: MESSAGE" on standard error; the status becomes 1.
void complain(const std::string& path, const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "kyxapp-inbox: %s: %s\n", shown_name(path).c_str(), message.c_str());
    exit_status = status_faults;
}

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "kyxapp-inbox: %s\n%s", message.c_str(), usage);
    std::exit(status_usage);
}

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

// Reads at most one byte more than the largest application. A FIFO or a
// device is opened without waiting and then refused. In a folder, a
// symbolic link is not followed (what the folder names is what is read).
// false, with the sentence that says why, when it is no file to read.
bool load(const std::string& path, bool in_folder, LoadedFile& file, std::string& why) {
    file.path = path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (in_folder ? O_NOFOLLOW : 0));
    if (fd < 0) {
        why = errno == ELOOP && in_folder ? "a symbolic link, which is not followed inside a folder."
                                          : "cannot be opened: " + error_text(errno) + ".";
        return false;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0) {
        why = "cannot be read: " + error_text(errno) + ".";
        ::close(fd);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        why = "a directory, not an application file (kyxapp-inbox list reads the applications in a folder).";
        ::close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        why = "not a regular file (a FIFO, a device or a socket): not read.";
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

// The files named *.app (in any case) in a folder, and in the folders in it
// one level down: an inbox's session folders.
void scan(const std::string& folder, int depth, std::vector<std::string>& files) {
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        complain(folder, "cannot be listed: " + error_text(errno) + ".");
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
            files.push_back(path);
            continue;
        }
        struct stat status = {};
        if (depth == 1 && ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) scan(path, 2, files);
    }
}

// The applications of the folders and files named (the current folder when
// none is), each read; the ones that are not exactly kyxapp's are named on
// standard error and left out. In the order of their times.
std::vector<LoadedFile> applications_in(const std::vector<std::string>& arguments) {
    std::vector<std::string> named = arguments;
    if (named.empty()) named.push_back(".");
    std::vector<LoadedFile> found;
    for (const std::string& argument : named) {
        struct stat status = {};
        std::vector<std::string> files;
        bool in_folder = true;
        if (::stat(argument.c_str(), &status) != 0) {
            complain(argument, "cannot be read: " + error_text(errno) + ".");
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            scan(argument, 1, files);
        } else {
            files.push_back(argument);
            in_folder = false;
        }
        for (const std::string& path : files) {
            LoadedFile file;
            std::string why;
            if (!load(path, in_folder, file, why)) {
                complain(path, why);
            } else if (file.reading.refused) {
                complain(path, fault_text(file.reading.faults.front()));
            } else if (!file.reading.faults.empty()) {
                complain(path, "not exactly as kyxapp writes it, left out (kyxapp-inbox check says where).");
            } else {
                found.push_back(std::move(file));
            }
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const LoadedFile& a, const LoadedFile& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec < b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec < b.modified.tv_nsec;
        return a.path < b.path;
    });
    return found;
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

int show(const std::vector<std::string>& files) {
    bool first = true;
    for (const std::string& path : files) {
        LoadedFile file;
        std::string why;
        if (!load(path, false, file, why)) {
            complain(path, why);
            continue;
        }
        if (file.reading.refused) {
            complain(path, fault_text(file.reading.faults.front()));
            continue;
        }
        if (files.size() > 1) put(std::string(first ? "" : "\n") + "==> " + shown_name(path) + " <==\n");
        first = false;
        put(shown_text(file.bytes) + "\n");
        if (!file.reading.faults.empty()) {
            std::fflush(stdout);
            std::fprintf(stderr, "kyxapp-inbox: %s: not exactly as kyxapp writes it (kyxapp-inbox check says where).\n",
                         shown_name(path).c_str());
        }
    }
    return exit_status;
}

int check(const std::vector<std::string>& files) {
    for (const std::string& path : files) {
        const std::string name = shown_name(path);
        LoadedFile file;
        std::string why;
        if (!load(path, false, file, why)) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) usage_error("a command is missing: list, show, export or check.");
    const std::string command = argv[1];
    int status = 0;
    if (command == "--help" || command == "-h" || command == "help") {
        put(usage);
    } else if (command == "list") {
        status = list(operands(argc, argv, 2));
    } else if (command == "show" || command == "check") {
        const std::vector<std::string> files = operands(argc, argv, 2);
        if (files.empty()) usage_error(command + " needs the application files to read.");
        status = command == "show" ? show(files) : check(files);
    } else if (command == "export") {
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
    } else {
        usage_error("no command " + shown_name(command) + ": list, show, export or check.");
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kyxapp-inbox: cannot write the output: %s.\n", error_text(errno).c_str());
        return status_faults;
    }
    return status;
}
