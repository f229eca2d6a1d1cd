// screentool: works with screen sources for artists and for the build.
//
//   screentool check SOURCE...             parse, report every problem
//   screentool show FILE                   print a source or a raw .bin to this terminal
//   screentool to-bin SOURCE BIN           source -> raw 4000-byte screen
//   screentool from-bin BIN SOURCE         raw screen (metadata record allowed) -> source;
//                                          an existing SOURCE is updated, keeping its
//                                          comments, legend and symbols
//   screentool generate OUT.cpp NAME=SOURCE...
//                                          C++ byte tables for the program
//
// A FILE ending in ".bin" (any case) is raw; anything else is a source.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "screen_source.h"

namespace {

// Limits the errors printed for one source, since a single slip, such as a lost legend line, can
// produce an error for each cell that uses the symbol.
constexpr int errors_shown = 20;

int usage() {
    std::cerr << "usage: screentool check SOURCE...\n"
                 "       screentool show FILE\n"
                 "       screentool to-bin SOURCE BIN\n"
                 "       screentool from-bin BIN SOURCE\n"
                 "       screentool generate OUT.cpp NAME=SOURCE...\n"
                 "A FILE ending in .bin is a raw 4000-byte screen, anything else a screen source.\n";
    // Status 2 marks a bad command line; a file that can't be read, parsed or written gives 1.
    return 2;
}

bool read_whole_file(const std::string& path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "screentool: cannot read " << path << ": " << std::strerror(errno) << "\n";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    // The check is on in, not on buffer: an empty file inserts no characters and sets failbit on
    // buffer, yet it counts as read and gives an empty string. The caller's contents are replaced
    // only on success.
    if (in.bad()) {
        std::cerr << "screentool: cannot read " << path << "\n";
        return false;
    }
    contents = buffer.str();
    return true;
}

// Writes beside the target and renames, so a failed run never leaves a
// half-written file where the old one was.
bool write_whole_file(const std::string& path, const std::string& contents) {
    // The temporary file is in the target's own directory, because rename can't move a file across
    // file systems.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::cerr << "screentool: cannot write " << temporary << ": " << std::strerror(errno) << "\n";
            return false;
        }
        out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        // Closing flushes what is still buffered, so a full disk may show only here. The
        // destructor would close too, but its failure would go unnoticed.
        out.close();
        if (!out) {
            std::cerr << "screentool: cannot write " << temporary << "\n";
            std::remove(temporary.c_str());
            return false;
        }
    }
    // On POSIX, rename replaces an existing target in one step. If it fails, the old file is still
    // whole and only the temporary one is removed.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::cerr << "screentool: cannot write " << path << ": " << std::strerror(errno) << "\n";
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool is_raw_name(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // TITLE.BIN is raw as well. The cast keeps tolower within its allowed range for bytes above
    // 127.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".bin";
}

bool load_source(const std::string& path, ScreenImage& image) {
    std::string text;
    if (!read_whole_file(path, text)) return false;
    const ParsedScreen parsed = parse_screen_source(text);
    const int count = static_cast<int>(parsed.errors.size());
    // With 23 errors, 20 are printed in full and the next line reports the other 3.
    for (int i = 0; i < count && i < errors_shown; ++i)
        std::cerr << format_source_error(path, parsed.errors[static_cast<size_t>(i)]) << "\n";
    if (count > errors_shown) std::cerr << path << ": " << count - errors_shown << " more errors\n";
    // The image is handed over even when there were errors, so callers must go by the return value
    // before using it.
    image = parsed.image;
    return count == 0;
}

bool load_raw(const std::string& path, ScreenImage& image) {
    std::string bytes, problem;
    if (!read_whole_file(path, bytes)) return false;
    if (!read_raw_screen(bytes, image, problem)) {
        std::cerr << path << ": error: " << problem << "\n";
        return false;
    }
    return true;
}

bool load_any(const std::string& path, ScreenImage& image) {
    // Only show chooses by name; to-bin and from-bin know each file's form from its position on
    // the command line.
    return is_raw_name(path) ? load_raw(path, image) : load_source(path, image);
}

bool is_identifier(const std::string& name) {
    // The name becomes a variable in the generated C++, so an empty one, or one like 9lives, is
    // refused.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

std::string base_name(const std::string& path) {
    // art/title.bin gives title.bin. The result goes into comments, which therefore don't depend
    // on the directory the tool was given.
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Brings a raw screen back into a source. An existing source keeps its
// layout, so that the diff shows only the cells that changed.
int from_bin(const std::string& raw_path, const std::string& source_path) {
    ScreenImage image{};
    // The raw screen is read first, so a bad one ends the run before the source is opened or
    // created.
    if (!load_raw(raw_path, image)) return 1;
    // Opened only to learn whether there is a source to update; the text itself is read further
    // down.
    std::ifstream existing(source_path, std::ios::binary);
    if (!existing) {
        const std::string fresh = write_screen_source(image, "Imported from " + base_name(raw_path));
        return write_whole_file(source_path, fresh) ? 0 : 1;
    }
    existing.close();

    std::string text, updated;
    if (!read_whole_file(source_path, text)) return 1;
    std::vector<SourceError> errors;
    // The cells can only be merged into a source that parses, so a broken one is reported and not
    // replaced by a fresh one, which would lose its comments and legend.
    if (!update_screen_source(text, image, updated, errors)) {
        for (size_t i = 0; i < errors.size() && i < errors_shown; ++i)
            std::cerr << format_source_error(source_path, errors[i]) << "\n";
        std::cerr << source_path << ": left as it is; mend it, or give a new name to write a fresh source\n";
        return 1;
    }
    return write_whole_file(source_path, updated) ? 0 : 1;
}

int generate(int argc, char** argv) {
    // argv[2] is the output and the pairs start at argv[3], so at least four arguments are needed.
    if (argc < 4) return usage();
    std::string out = "// Generated by screentool from the screen sources; edit those, not this file.\n"
                      "#include \"console_types.h\"\n";
    bool sound = true;
    for (int i = 3; i < argc; ++i) {
        const std::string argument = argv[i];
        // The first '=' splits the pair, so the path may contain more of them. Without any, substr
        // takes the whole argument and the test for npos refuses it.
        const size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (equals == std::string::npos || !is_identifier(name)) {
            std::cerr << "screentool: '" << argument << "' is not NAME=SOURCE\n";
            return 2;
        }
        const std::string path = argument.substr(equals + 1);
        ScreenImage image{};
        if (!load_source(path, image)) {
            // The loop goes on after a broken source, so one run reports the problems of each; a
            // malformed pair, by contrast, ends it at once.
            sound = false;
            continue;
        }
        out += "\n// " + base_name(path) + "\n" + image_table_definition(name, image);
    }
    // The output is written only if each source was sound, so a failed build step keeps the
    // previous file.
    return sound && write_whole_file(argv[2], out) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];

    if (command == "check" && argc >= 3) {
        bool sound = true;
        for (int i = 2; i < argc; ++i) {
            ScreenImage image{};
            // load_source stands on the left so that it runs even when sound is already false.
            // Swapped, the && would skip the files after the first broken one.
            sound = load_source(argv[i], image) && sound;
        }
        return sound ? 0 : 1;
    }
    if (command == "show" && argc == 3) {
        ScreenImage image{};
        if (!load_any(argv[2], image)) return 1;
        const char* colorterm = std::getenv("COLORTERM");
        // Terminals announce 24-bit colour through COLORTERM; when it is unset or has another
        // value, the 16 ANSI colours are used.
        const bool truecolor =
            colorterm != nullptr && (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
        std::cout << ansi_rendering(image, truecolor) << std::flush;
        return 0;
    }
    if (command == "to-bin" && argc == 4) {
        ScreenImage image{};
        // The && keeps the raw file from being written when the source has errors.
        return load_source(argv[2], image) && write_whole_file(argv[3], raw_screen_bytes(image)) ? 0 : 1;
    }
    if (command == "from-bin" && argc == 4) return from_bin(argv[2], argv[3]);
    if (command == "generate") return generate(argc, argv);
    // A known command with the wrong number of arguments also ends up here, as its condition above
    // fails.
    return usage();
}
