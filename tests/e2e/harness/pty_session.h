#pragma once
// The end-to-end harness: runs the real kyxapp binary on a fresh
// pseudo-terminal and reads what it writes through libvterm, a real terminal
// emulator, so that tests see cells, colours and the cursor as a user would.
// The pty and the emulator are the shared core's (pty_terminal.h); this side
// adds what the tests want around it and reports faults to GoogleTest.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console_types.h"
#include "pty_terminal.h"
#include "screen_comparison.h"

// The terminal's options (EmulatorOptions: its size, a code page 437
// terminal, ...) and the program's. The session's terminal keeps an
// alternate screen.
struct PtyOptions : EmulatorOptions {
    PtyOptions() { alternate_screen = true; }
    std::string working_directory;  // default: a fresh temporary directory made by the session
    std::vector<std::string>
        environment;  // extra NAME=VALUE; TERM=xterm-256color is set, COLORTERM is unset unless given here
    bool as_unprivileged_user =
        false;  // when the tests run as root: run the child as user nobody (for permission faults)
    std::vector<std::string> arguments;  // extra argv
    std::string program;                 // run this instead of kyxapp (a shell that starts it), with arguments
};

class PtySession {
public:
    explicit PtySession(
        PtyOptions options = {});  // starts build/kyxapp (KYXAPP_BINARY) on a new pty as its controlling terminal
    ~PtySession();                 // kills the child if it still runs, removes nothing the test still needs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    void send(std::string_view bytes);  // as typed in a terminal
    bool wait_until(const std::function<bool()>& condition,
                    int timeout_ms = 5000);                                     // pumps output into libvterm meanwhile
    bool wait_for_text(int row, std::string_view utf8, int timeout_ms = 5000);  // row (1-based) contains the text
    void settle(int quiet_ms = 150, int timeout_ms = 3000);  // pump until the program has written nothing for quiet_ms
    TermCell cell(int x, int y) const;                       // 1-based column, row
    std::string row_text(int y) const;                       // UTF-8 of the row, trailing blanks kept
    int cursor_x() const;                                    // 1-based
    int cursor_y() const;
    bool cursor_visible() const;
    int wait_exit(int timeout_ms = 5000);  // exit status, 128+N for a signal, -1 on timeout (pumps output until then)
    void resize(int columns, int rows);    // TIOCSWINSZ + the emulator
    void send_signal(int signal_number);
    void close_terminal();                     // the terminal closed under the program: it hangs up
    const std::string& output() const;         // every byte the program wrote so far
    bool doorway() const;                      // a code page 437 terminal: doorway mode is on now
    termios modes() const;                     // the pty's current termios (to check the terminal was restored)
    const std::string& directory() const;      // the working directory
    const TerminalEmulator& emulator() const;  // what the terminal shows

    // Additions beyond the core API.
    termios initial_modes() const;      // the pty's termios before the program started
    std::size_t unread_output() const;  // bytes the program wrote that the terminal has not read yet
    int bells() const;                  // how many BEL the terminal has rung so far
    bool running();                     // the child has not ended yet (reaps it if it has)
    pid_t pid() const;
    void emulate(std::string_view bytes);  // feeds bytes to the emulator as if the program wrote them
                                           // (after its end: what a shell writing next would look like)

private:
    PtyOptions options_;
    std::string directory_;
    termios initial_modes_{};
    PtyTerminal terminal_;
};

// The terminal shows the image as a user sees it (compare_screen): a blinking
// cell in either phase, since the program may blink it itself. Reports up to
// 10 differing cells.
::testing::AssertionResult screen_matches(const PtySession& session, const ScreenImage& image);

// The same, leaving out the given cells (1-based column, row), which the test checks on its own.
::testing::AssertionResult screen_matches_except(const PtySession& session, const ScreenImage& image,
                                                 const std::vector<std::pair<int, int>>& skipped);

// A fresh directory of the test's own, kept while the test program runs (a
// test may read a file after its session has ended) and removed at its exit.
std::string make_temporary_directory();

// Reading a file the program wrote, as bytes.
std::string read_file_bytes(const std::string& path);

// A readable form of bytes for failure messages: printable ASCII as it is,
// everything else as \xHH.
std::string escape_bytes(std::string_view bytes);

// The terminal's cursor stands at column x, row y.
bool cursor_at(const PtySession& session, int x, int y);

// Past the two title screens (a Space on each) to the first field of the
// form, waiting until each step has been shown.
void reach_form(PtySession& session);

// The form as its first visit leaves it: the form screen with the handle
// field's brackets in the blinking highlight.
ScreenImage form_at_first_visit();

// Options that run kyxapp under strace with one fault injected, such as
// "fsync:delay_enter=1500000" (strace's -e inject syntax): the exit status is
// kyxapp's, and strace itself holds off the terminal's signals.
PtyOptions with_injected_fault(const std::string& injection);

// How often needle occurs in haystack.
int count_of(std::string_view haystack, std::string_view needle);
