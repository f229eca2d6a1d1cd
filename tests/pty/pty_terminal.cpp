// A program on a fresh pseudo-terminal, its output fed to libvterm: fork,
// environment, resize, sending and reading with deadlines. The core that the
// end-to-end tests and the benchmarks share; it knows no test framework, so
// that the benchmarks need none.
#include "pty_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

extern char** environ;

namespace {

int elapsed_ms(std::int64_t since_ns) { return static_cast<int>((monotonic_ns() - since_ns) / 1000000); }

// The pointers lead into the strings' own buffers, so the strings must outlive the result and stay
// unchanged. execve finds the end of each list by the closing null.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::vector<std::string> terminal_environment(const std::vector<std::string>& extra,
                                              const std::vector<std::string>& removed) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    // An inherited variable that extra sets again counts as given and is dropped, so the child
    // never gets two entries for one name from that overlap.
    auto given = [&](const std::string& name) {
        for (const std::string& e : extra) {
            if (name_of(e) == name) return true;
        }
        for (const std::string& r : removed) {
            if (r == name) return true;
        }
        return false;
    };
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = name_of(*entry);
        // TERM and COLORTERM describe the terminal the harness itself runs in, not the emulator,
        // so they are never inherited.
        if (name != "TERM" && name != "COLORTERM" && !given(name)) result.emplace_back(*entry);
    }
    bool term_given = false;
    for (const std::string& e : extra) term_given = term_given || name_of(e) == "TERM";
    if (!term_given) result.emplace_back("TERM=xterm-256color");
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

std::int64_t monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

PtyTerminal::PtyTerminal(EmulatorOptions options) : emulator_(options) {}

PtyTerminal::~PtyTerminal() {
    // Reaping first collects a child that has already ended, so it gets no signal. After a failed
    // fork pid_ is negative and there is nothing to end.
    if (pid_ > 0 && !reap(false)) {
        ::kill(pid_, SIGTERM);
        // Waiting by pump rather than by sleeping keeps emptying the pty, so a child that still
        // writes while it shuts down is not stuck on a full buffer.
        const std::int64_t start = monotonic_ns();
        while (!reap(false) && elapsed_ms(start) < 1000) pump(20);
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait may block.
            reap(true);
        }
    }
    if (master_ >= 0) ::close(master_);
}

std::string PtyTerminal::start(const PtyChild& child) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> arguments = child.arguments;
    std::vector<std::string> environment = child.environment;
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment);
    // The size is set as the pty is made, so the child's first size query already agrees with the
    // emulator.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(emulator_.rows());
    size.ws_col = static_cast<unsigned short>(emulator_.columns());

    pid_ = ::forkpty(&master_, nullptr, child.modes, &size);
    if (pid_ < 0) {
        // With both flags set, later calls do not wait for a child that never was: wait_exit gives
        // -1 at once and write_bytes reports an ended program.
        hung_up_ = true;
        exited_ = true;
        return std::string("forkpty failed: ") + std::strerror(errno);
    }
    if (pid_ == 0) {
        // The child: forkpty made it a session leader with the pty as its
        // controlling terminal on fds 0-2.
        sigset_t none;
        // The signal mask and ignored signals survive execve, so both are reset here lest the
        // harness's own settings change how the program behaves.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGCHLD}) signal(s, SIG_DFL);
        const char* failure = nullptr;
        // The order matters: chdir still has the harness's rights, and the user id goes last,
        // because without it the process may no longer change its groups.
        if (::chdir(child.directory.c_str()) != 0) {
            failure = "chdir";
        } else if (child.drop_privileges &&
                   (::setgroups(0, nullptr) != 0 || ::setgid(child.group_id) != 0 || ::setuid(child.user_id) != 0)) {
            failure = "dropping privileges";
        } else {
            ::execve(child.program.c_str(), argv.data(), envp.data());
            failure = "execve";
        }
        // The message goes to the pty, so the parent meets this failure as program output followed
        // by exit status 127, not as a text from start.
        char message[512];
        const int length = std::snprintf(message, sizeof message, "harness: %s failed for %s: %s\r\n", failure,
                                         child.program.c_str(), std::strerror(errno));
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        ::_exit(127);
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return {};
}

// Sends what the emulator wrote back to the program, as a real terminal
// would: its answers to terminal queries, or the keys typed on it.
void PtyTerminal::send_to_program() {
    const std::string bytes = emulator_.take_sent();
    // read_once calls this, so reading meanwhile would re-enter it; hence the false. After a
    // hang-up the bytes are taken and dropped.
    if (!bytes.empty() && !hung_up_) write_bytes(bytes, 1000, false);
}

std::string PtyTerminal::write_bytes(std::string_view bytes, int timeout_ms, bool read_meanwhile) {
    std::size_t done = 0;
    const std::int64_t start = monotonic_ns();
    while (done < bytes.size()) {
        if (hung_up_) return "the program has ended";
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            // The pty may accept only part of the bytes; the next write goes on from done.
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return std::string("writing to the pty failed: ") + std::strerror(errno);
        }
        // The limit covers the whole call and is tested only after a write that got nowhere, so
        // even a timeout of 0 makes one attempt.
        if (elapsed_ms(start) > timeout_ms) {
            return "the program reads no input; " + std::to_string(bytes.size() - done) + " bytes not sent";
        }
        if (read_meanwhile) {
            pump(10);  // the program may be blocked writing: read it to let it go on
        } else {
            pollfd fd{master_, POLLOUT, 0};
            ::poll(&fd, 1, 10);
        }
    }
    return {};
}

std::size_t PtyTerminal::read_once(int timeout_ms) {
    if (hung_up_) {
        if (timeout_ms > 0) ::poll(nullptr, 0, timeout_ms);
        return 0;
    }
    pollfd fd{master_, POLLIN, 0};
    if (::poll(&fd, 1, timeout_ms) <= 0) return 0;
    char buffer[65536];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    last_read_ns_ = monotonic_ns();
    if (n > 0) {
        output_.append(buffer, static_cast<std::size_t>(n));
        emulator_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        send_to_program();
        return static_cast<std::size_t>(n);
    }
    // EIO (or end of file): no one holds the slave side open. While the
    // child runs, that may last a moment only: a login closes its terminal
    // and hangs it up (vhangup) before it opens it again for the shell, and
    // what the shell writes then must still be read. Once the child has
    // ended, nothing more comes.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        if (reap(false)) {
            hung_up_ = true;
        } else if (timeout_ms > 0) {
            ::poll(nullptr, 0, timeout_ms < 10 ? timeout_ms : 10);  // the master polls ready until it is reopened
        }
    }
    return 0;
}

bool PtyTerminal::pump(int timeout_ms) {
    bool got = false;
    // Only the first read waits; the later ones use 0 and take what is already there, up to 65536
    // bytes each.
    for (int wait = timeout_ms; read_once(wait) > 0; wait = 0) got = true;
    return got;
}

std::int64_t PtyTerminal::last_read_ns() const { return last_read_ns_; }

bool PtyTerminal::hung_up() const { return hung_up_; }

std::string PtyTerminal::write_input(std::string_view bytes, int timeout_ms) {
    return write_bytes(bytes, timeout_ms, true);
}

void PtyTerminal::type_keys(std::string_view xterm_bytes) {
    emulator_.type_keys(xterm_bytes);
    send_to_program();
}

void PtyTerminal::emulate(std::string_view utf8) { emulator_.feed_utf8(utf8); }

const TerminalEmulator& PtyTerminal::emulator() const { return emulator_; }

const std::string& PtyTerminal::output() const { return output_; }

std::string PtyTerminal::resize(int columns, int rows) {
    // The emulator changes first, so what the program redraws on SIGWINCH is read at the new size.
    // After a hang-up only the emulator is resized, which counts as success.
    emulator_.resize(columns, rows);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (!hung_up_ && ::ioctl(master_, TIOCSWINSZ, &size) != 0) {
        return std::string("TIOCSWINSZ failed: ") + std::strerror(errno);
    }
    return {};
}

void PtyTerminal::send_signal(int signal_number) {
    // Once the child is reaped the system may give its pid to another process, so no signal is
    // sent then.
    if (!exited_ && pid_ > 0) ::kill(pid_, signal_number);
}

void PtyTerminal::close_terminal() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    hung_up_ = true;
}

bool PtyTerminal::reap(bool block) {
    if (exited_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    // wait4 gives 0 while the child runs and -1 on an error; both read as not ended. A success is
    // remembered in exited_, since a child can be waited for only once.
    if (::wait4(pid_, &status, block ? 0 : WNOHANG, &usage_) != pid_) return false;
    exited_ = true;
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 143.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return true;
}

int PtyTerminal::wait_exit(int timeout_ms) {
    const std::int64_t start = monotonic_ns();
    while (!reap(false)) {
        // The wait is cut into slices of at most 20 ms so that the child's end is noticed even
        // when the pty stays silent: 50 ms left makes slices of about 20, 20 and 10.
        const int left = timeout_ms - elapsed_ms(start);
        if (left <= 0) return -1;
        pump(left < 20 ? left : 20);
    }
    // Take what the program wrote before it ended; the slave side closes with
    // it, and the pty hands over the rest before reporting the hang-up.
    const std::int64_t drain_start = monotonic_ns();
    while (!hung_up_ && elapsed_ms(drain_start) < 1000) pump(20);
    // A process the child left behind can hold the slave side open, so the status is returned
    // after the drain's limit even without a hang-up.
    return exit_status_;
}

int PtyTerminal::exit_status() const { return exit_status_; }

const rusage& PtyTerminal::usage() const { return usage_; }

pid_t PtyTerminal::pid() const { return pid_; }

int PtyTerminal::master() const { return master_; }
