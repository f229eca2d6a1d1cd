#pragma once
// Helpers for the tests of the file layer and the application file: a fresh
// working directory per test, file bytes, and running code that ends the
// program in a child process (optionally as an unprivileged user, for faults
// that root would not see).
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_console.h"

namespace file_test {

inline bool running_as_root() { return ::geteuid() == 0; }

// Makes a fresh directory (mode 0777, so that an unprivileged child may work
// in it), makes it the working directory, and removes it again afterwards.
class WorkingDirectory {
public:
    WorkingDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kyx-file-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        ::chmod(path_.c_str(), 0777);
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~WorkingDirectory() {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
            if (!entry.is_symlink()) ::chmod(entry.path().c_str(), 0755);
        ::chmod(path_.c_str(), 0755);
        std::filesystem::remove_all(path_, ignored);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::filesystem::path previous_;
};

inline std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    ::chmod(path.c_str(), mode);
}

// The names in a directory (the working one by default), sorted, hidden ones
// included: what a failed run must not add to.
inline std::vector<std::string> entries(const std::string& directory = ".") {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct ChildResult {
    int status = -1;     // exit status; 128 + N for a signal
    std::string output;  // what it wrote on standard output
};

// Runs body in a child process with standard output captured. An end of the
// program (ProgramEnded) becomes the child's exit status; returning gives 0.
// With unprivileged set and when running as root, the child first becomes
// user and group nobody.
inline ChildResult run_in_child(const std::function<void()>& body, bool unprivileged = false) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[1]);
        if (unprivileged && running_as_root()) {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                ::setresuid(nobody, nobody, nobody) != 0)
                ::_exit(120);
        }
        int status = 0;
        try {
            body();
        } catch (const ProgramEnded& ended) {
            status = ended.status;
        } catch (...) {
            status = 121;
        }
        ::_exit(status);
    }
    ::close(out[1]);
    ChildResult result;
    char chunk[512];
    ssize_t n;
    while ((n = ::read(out[0], chunk, sizeof chunk)) > 0) result.output.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    int wait_status = 0;
    ::waitpid(pid, &wait_status, 0);
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return result;
}

}  // namespace file_test
