#pragma once
// A program on a fresh pseudo-terminal, its output read by libvterm, a real
// terminal emulator: the core that the end-to-end tests and the benchmarks
// share. It knows no test framework; what fails comes back as text.
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal_emulator.h"

struct PtyChild {
    std::string program;                   // the file to execute
    std::vector<std::string> arguments;    // argv, the program's name first
    std::vector<std::string> environment;  // the whole environment, NAME=VALUE
    std::string directory;                 // its working directory
    const termios* modes = nullptr;        // the terminal's modes at the start; null: the pty's defaults
    bool drop_privileges = false;          // run as user_id and group_id, without supplementary groups
    uid_t user_id = 0;
    gid_t group_id = 0;
};

// This process's environment for a child on an xterm: TERM=xterm-256color
// unless extra gives TERM, COLORTERM only when extra gives it, the names in
// removed left out, and the entries of extra on top.
std::vector<std::string> terminal_environment(const std::vector<std::string>& extra,
                                              const std::vector<std::string>& removed = {});

// CLOCK_MONOTONIC in nanoseconds.
std::int64_t monotonic_ns();

class PtyTerminal {
public:
    explicit PtyTerminal(EmulatorOptions options = {});  // the emulator; no program yet
    ~PtyTerminal();                                      // ends a child still running (TERM, then KILL)
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Starts the program on a new pty as its controlling terminal. Returns an
    // empty string, or what failed (then the terminal counts as hung up).
    std::string start(const PtyChild& child);

    // One poll of at most timeout_ms and one read of what is there, fed to
    // the emulator. Returns the number of bytes read: 0 when nothing came or
    // the terminal hung up (then it waits out the timeout, or 10 ms of it
    // while the child still runs and may open the terminal again).
    std::size_t read_once(int timeout_ms);
    bool pump(int timeout_ms);          // read_once, then every read that follows at once; true when output came
    std::int64_t last_read_ns() const;  // monotonic_ns just after the latest read returned
    bool hung_up() const;  // the child has ended and every holder of the pty's other side closed it: no more output

    // Writes these bytes as typed, reading the program's output meanwhile
    // should it be blocked writing. Returns an empty string, or what failed.
    std::string write_input(std::string_view bytes, int timeout_ms);
    // Types the keys these xterm bytes stand for through the emulator's
    // keyboard (TerminalEmulator::type_keys), and sends them.
    void type_keys(std::string_view xterm_bytes);
    void emulate(std::string_view utf8);  // feeds UTF-8 to the emulator as if the program wrote it

    const TerminalEmulator& emulator() const;  // what the terminal shows
    const std::string& output() const;         // every byte the program wrote so far

    // TIOCSWINSZ and the emulator. Returns an empty string, or what failed.
    std::string resize(int columns, int rows);
    void send_signal(int signal_number);
    // Closes the pty's master side, as a terminal window that is closed:
    // the kernel hangs the terminal up, and the child is still reaped.
    void close_terminal();
    bool reap(bool block);  // the child has ended (waits for it when block)
    // Waits for the child's end, reading its output meanwhile, then for the
    // hang-up (at most a second more). Returns its exit status, 128+N for a
    // signal, or -1 on timeout.
    int wait_exit(int timeout_ms);
    int exit_status() const;      // as wait_exit returns it; -1 while it runs
    const rusage& usage() const;  // the ended child's resource usage
    pid_t pid() const;
    int master() const;  // the pty's master side, for termios queries

private:
    void send_to_program();  // what the emulator sent: answers to queries or typed keys
    std::string write_bytes(std::string_view bytes, int timeout_ms, bool read_meanwhile);

    TerminalEmulator emulator_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool hung_up_ = false;
    bool exited_ = false;
    int exit_status_ = -1;
    rusage usage_{};
    std::int64_t last_read_ns_ = 0;
    std::string output_;
};
