// The signals of the run and what they do to the terminal: the handlers,
// the restore routine that every way out shares (handlers, crashes and the
// normal end alike), and taking the terminal back after a suspension. The
// handlers use only write, the terminal calls and volatile flags.
#include "terminal_signals.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "break_request.h"
#include "byte_builder.h"
#include "terminal_state.h"
#include "unfinished_file.h"

namespace terminal_io {

// Shared with the signal handlers.
volatile std::sig_atomic_t console_running = 0;  // from console_start until the run ends
volatile std::sig_atomic_t terminal_owned = 0;   // raw mode set and not yet restored (not while suspended)
volatile std::sig_atomic_t kitty_active = 0;     // the kitty mode was pushed and must be popped
volatile std::sig_atomic_t resize_pending = 0;
volatile std::sig_atomic_t repaint_pending = 0;     // after a resume
volatile std::sig_atomic_t keyboard_query_due = 0;  // the terminal was taken back: ask it again

namespace {

// Sent when the terminal is taken over, and again after a suspension:
// auto-wrap off (the bottom-right cell must not scroll), bracketed paste on,
// and modes that an earlier program may have left set and that would spoil
// drawing put right: insert mode, new-line mode, origin mode, a scrolling
// region, a line-drawing character set.
constexpr char setup_sequence[] = "\x1b[?7l\x1b[?2004h\x1b[?25h\x1b[4l\x1b[20l\x1b[?6l\x1b[r\x1b(B\x0f";
// The same for a BBS terminal of CTerm's kind, with the functions it knows
// (it has no character sets to shift and draws SI as a glyph): auto-wrap
// off, bracketed paste, the cursor shown, origin mode off, the whole screen
// to scroll, and doorway mode, which shows NUL and a byte as its glyph and
// sends the extended keys as NUL and their scan code.
constexpr char bbs_setup_sequence[] = "\x1b[?7l\x1b[?2004h\x1b[?25h\x1b[?6l\x1b[r\x1b[=255h";
// A PC ANSI terminal knows a single mode worth setting: line wrap off.
constexpr char pc_ansi_setup_sequence[] = "\x1b[=7l";
// The cursor as on the PC: a blinking underline.
constexpr char cursor_style_sequence[] = "\x1b[3 q";

// The signals this layer handles, each with what it means to the run.
enum class SignalRole { Interrupt, Resize, Termination, Suspend, Resume };
constexpr struct {
    int signal_number;
    SignalRole role;
} handled_signals[] = {
    {SIGINT, SignalRole::Interrupt},   {SIGWINCH, SignalRole::Resize},     {SIGTERM, SignalRole::Termination},
    {SIGHUP, SignalRole::Termination}, {SIGQUIT, SignalRole::Termination}, {SIGTSTP, SignalRole::Suspend},
    {SIGCONT, SignalRole::Resume},
};
// Crashes: the terminal is given back, then the signal takes its course.
constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Adds the handled signals to a set: all of them, or those of one role.
void add_signals(sigset_t& set) {
    for (const auto& entry : handled_signals) sigaddset(&set, entry.signal_number);
}
void add_signals(sigset_t& set, SignalRole role) {
    for (const auto& entry : handled_signals)
        if (entry.role == role) sigaddset(&set, entry.signal_number);
}

void wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(terminal.wake_pipe[1], &byte, 1);
}

// The control sequences that take the terminal and give it back, built
// without the C library so that signal handlers may build them too.
using ControlBytes = ByteBuilder<128>;

// Whether this process holds the terminal's foreground; true also when the
// terminal does not say (then it is tried as before). Async-signal-safe.
bool in_foreground() {
    const pid_t owner = ::tcgetpgrp(STDIN_FILENO);
    return owner < 0 || owner == ::getpgrp();
}

}  // namespace

// Writes everything or reports the error number; async-signal-safe.
int write_all(const char* bytes, int length) {
    while (length > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, static_cast<std::size_t>(length));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {  // someone made the terminal non-blocking: wait for room
            pollfd out = {STDOUT_FILENO, POLLOUT, 0};
            ::poll(&out, 1, 100);
            continue;
        }
        if (n <= 0) return n < 0 ? errno : EIO;
        bytes += n;
        length -= static_cast<int>(n);
    }
    return 0;
}

// Gives the terminal back as it was found: every mode this layer set is
// undone, colours reset, cursor visible in its usual style, and the line
// modes restored. Every way out goes through here; async-signal-safe.
// From the background (stopped from outside, then killed) the shell holds
// the terminal: its screen and line modes are its own, so only the modes
// this layer set are undone, and SIGTTOU is held off so that the way out
// is not stopped halfway.
void restore_terminal(CursorPlace place, int cursor_x, int cursor_y) {
    if (!terminal_owned) return;
    terminal_owned = 0;
    sigset_t ttou, old_mask;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old_mask);
    const bool foreground = in_foreground();
    ControlBytes r;
    const TerminalProfile& profile = terminal.profile;
    // CAN ends any sequence that an interrupted frame left open.
    if (profile.encoder.cancel_control) r.add("\x18");
    if (profile.encoder.synchronized_update) r.add("\x1b[?2026l");
    r.add("\x1b[0m");
    if (kitty_active) r.add(kitty_pop);
    kitty_active = 0;
    if (profile.bracketed_paste) r.add("\x1b[?2004l");
    r.add(profile.wrap == WrapControl::PcAnsi ? "\x1b[=7h" : "\x1b[?7h");
    if (profile.encoder.cursor_visibility) r.add("\x1b[?25h");
    if (profile.cursor_style) r.add("\x1b[0 q");
    if (profile.doorway) r.add("\x1b[=255l");
    if (!foreground) {
        // the shell's screen: nothing is cleared or moved
    } else if (terminal.presentation.too_small) {
        r.add("\x1b[H\x1b[2J");  // the notice goes; nothing of the page is on show
    } else if (place == CursorPlace::BelowPage) {
        // The shell's next line comes below the page: the cursor to the
        // page's last row, then one line down.
        r.add("\x1b[");
        r.add_number(screen_rows);
        r.add("H\n");
    } else {
        r.add("\x1b[");
        r.add_number(cursor_y);
        r.add(";");
        r.add_number(cursor_x);
        r.add("H");
    }
    write_all(r.bytes, r.length);
    // Every end but the completed run's drops the keys typed and not read,
    // as the kernel's flush at Ctrl-C, Ctrl-Z and Ctrl-\ would (the raw
    // modes hold that flush off): they were meant for the run, not the shell.
    const int when = place == CursorPlace::BelowPage ? TCSAFLUSH : TCSADRAIN;
    if (foreground) ::tcsetattr(STDIN_FILENO, when, &terminal.saved_modes);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

// Takes the terminal (again): raw modes and the setup sequences. Owned
// counts from before the change, so that a termination signal in the middle
// gives it back. A kitty mode still pushed (stopped from outside, the
// terminal not given back) is popped: the terminal is asked afresh, and a
// second push would outlive the one pop at the end.
bool enter_terminal() {
    terminal_owned = 1;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.raw_modes) != 0) {
        terminal_owned = 0;
        return false;
    }
    ControlBytes r;
    const TerminalProfile& profile = terminal.profile;
    if (profile.doorway)
        r.add(bbs_setup_sequence);
    else if (profile.wrap == WrapControl::PcAnsi)
        r.add(pc_ansi_setup_sequence);
    else
        r.add(setup_sequence);
    if (profile.cursor_style) r.add(cursor_style_sequence);
    if (kitty_active) r.add(kitty_pop);
    kitty_active = 0;
    write_all(r.bytes, r.length);
    return true;
}

namespace {

// Takes the terminal back after a stop, from a signal handler. Continued in
// the background (the shell's bg), the change of modes stops the run again
// (SIGTTOU) until the shell brings it forward; kill must end it meanwhile,
// so the termination signals, which the handler holds, get through while it
// waits. The run then asks the terminal again, as at the start: whoever had
// it meanwhile may have changed its keyboard mode, or it is another one.
void retake_terminal() {
    if (!console_running) return;
    sigset_t ending, old_mask;
    sigemptyset(&ending);
    add_signals(ending, SignalRole::Termination);
    ::sigprocmask(SIG_UNBLOCK, &ending, &old_mask);
    if (enter_terminal()) keyboard_query_due = 1;
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void on_interrupt(int) {
    const int saved_errno = errno;
    // The terminal's output is not flushed (NOFLSH): what was sent stays
    // shown, and the break adds only its "^C".
    request_break();
    wake();
    errno = saved_errno;
}

void on_resize(int) {
    const int saved_errno = errno;
    resize_pending = 1;
    wake();
    errno = saved_errno;
}

void on_termination(int signal_number) {
    restore_terminal(CursorPlace::BelowPage);
    discard_unfinished_file();
    ::_exit(128 + signal_number);
}

void on_fatal(int signal_number) {
    restore_terminal(CursorPlace::BelowPage);
    discard_unfinished_file();
    ::raise(signal_number);  // the default action now: the usual report of the crash
}

void on_suspend(int) {
    const int saved_errno = errno;
    restore_terminal(CursorPlace::BelowPage);
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    struct sigaction ours = {};
    ::sigaction(SIGTSTP, &stop, &ours);
    // While stopped, the shell's kill (SIGTERM, then SIGCONT) must end the
    // run as soon as it goes on: the termination signals get through.
    sigset_t stop_and_end, old_mask;
    sigemptyset(&stop_and_end);
    sigaddset(&stop_and_end, SIGTSTP);
    add_signals(stop_and_end, SignalRole::Termination);
    ::sigprocmask(SIG_UNBLOCK, &stop_and_end, &old_mask);
    ::raise(SIGTSTP);  // stops here until continued
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    ::sigaction(SIGTSTP, &ours, nullptr);
    // Continued, or never stopped: with no job control over the process
    // group (no shell to resume it) the kernel drops the stop. Either way the
    // run goes on, so take the terminal back and repaint.
    if (!terminal_owned) retake_terminal();
    repaint_pending = 1;
    resize_pending = 1;
    wake();
    errno = saved_errno;
}

void on_continue(int) {
    const int saved_errno = errno;
    // Whoever had the terminal meanwhile may have changed anything. (After
    // a suspension of our own, on_suspend has taken it back already.)
    retake_terminal();
    repaint_pending = 1;
    resize_pending = 1;
    wake();
    errno = saved_errno;
}

using SignalHandler = void (*)(int);

SignalHandler handler_for(SignalRole role) {
    switch (role) {
        case SignalRole::Interrupt: return on_interrupt;
        case SignalRole::Resize: return on_resize;
        case SignalRole::Termination: return on_termination;
        case SignalRole::Suspend: return on_suspend;
        case SignalRole::Resume: return on_continue;
    }
    return SIG_DFL;
}

}  // namespace

void install_handlers() {
    sigset_t terminal_signals;
    sigemptyset(&terminal_signals);
    add_signals(terminal_signals);

    struct sigaction action = {};
    action.sa_mask = terminal_signals;  // one handler at a time
    action.sa_flags = SA_RESTART;
    for (const auto& entry : handled_signals) {
        action.sa_handler = handler_for(entry.role);
        ::sigaction(entry.signal_number, &action, nullptr);
    }
    action.sa_handler = on_fatal;
    action.sa_flags = SA_RESETHAND;
    for (int s : fatal_signals) ::sigaction(s, &action, nullptr);
}

sigset_t block_terminal_signals() {
    sigset_t set, old_mask;
    sigemptyset(&set);
    add_signals(set);
    ::sigprocmask(SIG_BLOCK, &set, &old_mask);
    return old_mask;
}

}  // namespace terminal_io
