#pragma once
// What the fuzzers that write application files share: a fresh work
// directory for the files, the starting directory (where libFuzzer keeps its
// corpus and artifacts) to go back to, and a fault that goes back there
// before it aborts, so that the crashing input lands where it is looked for.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_work {

inline const char* program = "fuzzer";  // the name a fault's line starts with
inline std::string directory;
inline int starting_directory = -1;

[[noreturn]] inline void fault(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s: %s%s%s\n", program, what, detail.empty() ? "" : ": ", detail.c_str());
    if (starting_directory >= 0 && ::fchdir(starting_directory) != 0) std::perror("fchdir");
    std::abort();
}

inline void remove_directory() { ::rmdir(directory.c_str()); }  // empty unless a run failed

// The work directory under TMPDIR (or /tmp), NAME-XXXXXX; removed at exit.
inline void make_directory(const char* name) {
    program = name;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/kyx-" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fault("cannot make a work directory");
    directory = pattern;
    starting_directory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::atexit(remove_directory);
}

inline void enter() {
    if (::chdir(directory.c_str()) != 0) fault("cannot enter the work directory");
}
inline void leave() {
    if (::fchdir(starting_directory) != 0) fault("cannot go back to the starting directory");
}

inline std::string read_whole(const std::string& name) {
    std::string bytes;
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) fault("cannot open the application file", name);
    char block[4096];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0) fault("cannot read the application file", name);
        if (n == 0) break;
        bytes.append(block, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace fuzz_work
