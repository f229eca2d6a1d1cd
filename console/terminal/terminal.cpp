// The Unix terminal under the console: raw mode, the wait for keys, signals,
// the terminal's size. What to send is the screen encoder's business and
// what the keys mean the key decoder's; this file owns the file descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "break_request.h"
#include "byte_builder.h"
#include "console_backend.h"
#include "key_decoder.h"
#include "screen_encoder.h"
#include "screen_model.h"
#include "terminal_profile.h"
#include "unfinished_file.h"

namespace {

// How long the terminal may take to answer the keyboard query.
constexpr int query_timeout_ms = 500;
// Reads in a row that find nothing before the terminal counts as gone.
constexpr int max_empty_reads = 64;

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
// Asks for the kitty keyboard protocol's flags, then for the device
// attributes, which every terminal answers: an answer to the second without
// one to the first means no kitty protocol.
constexpr char keyboard_query[] = "\x1b[?u\x1b[c";
// Kitty protocol: push the disambiguation mode, and pop it again.
constexpr char kitty_push[] = "\x1b[>1u";

// Everything the terminal layer keeps, in one place.
struct TerminalState {
    termios saved_modes{};  // as the terminal was found
    termios raw_modes{};
    int wake_pipe[2] = {-1, -1};  // signal handlers write here to end a poll
    TerminalProfile profile;  // what the terminal understands
    TerminalPicture picture;
    KeyDecoder decoder;
    Frame frame;
    unsigned char input[4096] = {};
    int input_used = 0;
    int input_length = 0;
    int empty_reads = 0;  // reads in a row that found nothing although the poll said input
    int columns = screen_columns;
    int rows = screen_rows;
    bool too_small = false;
    bool notice_on_show = false;  // the size notice for the current size
    bool query_pending = false;
    std::int64_t query_deadline_ms = 0;
    std::int64_t start_ms = 0;  // the blink's phases count from here
};

TerminalState terminal;

// Shared with the signal handlers.
volatile std::sig_atomic_t console_running = 0;  // from console_start until the run ends
volatile std::sig_atomic_t terminal_owned = 0;   // raw mode set and not yet restored (not while suspended)
volatile std::sig_atomic_t kitty_active = 0;    // the kitty mode was pushed and must be popped
volatile std::sig_atomic_t resize_pending = 0;
volatile std::sig_atomic_t repaint_pending = 0;  // after a resume or a flushed output queue

// The signals this layer handles, each with what it means to the run.
enum class SignalRole { interrupt, resize, termination, suspend, resume };
constexpr struct {
    int signal_number;
    SignalRole role;
} handled_signals[] = {
    {SIGINT, SignalRole::interrupt},    {SIGWINCH, SignalRole::resize},  {SIGTERM, SignalRole::termination},
    {SIGHUP, SignalRole::termination}, {SIGQUIT, SignalRole::termination}, {SIGTSTP, SignalRole::suspend},
    {SIGCONT, SignalRole::resume},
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

std::int64_t now_ms() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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

ConsoleFailure failure(ErrorSite site, int os_error) { return {dos_error_number(os_error), site, os_error}; }

// Console output that must arrive: a failure is returned, to end the run.
ConsoleFailure send(const char* bytes, int length) {
    if (const int error = write_all(bytes, length)) return failure(site_console_output, error);
    return {};
}
ConsoleFailure send(const char* text) { return send(text, static_cast<int>(std::strlen(text))); }

void wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(terminal.wake_pipe[1], &byte, 1);
}

// The restore bytes, built so that signal handlers may build them too.
using RestoreBytes = ByteBuilder<128>;

enum class CursorPlace { model, below_page };

// Whether this process holds the terminal's foreground; true also when the
// terminal does not say (then it is tried as before). Async-signal-safe.
bool in_foreground() {
    const pid_t owner = ::tcgetpgrp(STDIN_FILENO);
    return owner < 0 || owner == ::getpgrp();
}

// Gives the terminal back as it was found: every mode this layer set is
// undone, colours reset, cursor visible in its usual style, and the line
// modes restored. Every way out goes through here; async-signal-safe.
// From the background (stopped from outside, then killed) the shell holds
// the terminal: its screen and line modes are its own, so only the modes
// this layer set are undone, and SIGTTOU is held off so that the way out
// is not stopped halfway.
void restore_terminal(CursorPlace place, int cursor_x = 1, int cursor_y = 1) {
    if (!terminal_owned) return;
    terminal_owned = 0;
    sigset_t ttou, old_mask;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &old_mask);
    const bool foreground = in_foreground();
    RestoreBytes r;
    const TerminalProfile& profile = terminal.profile;
    // CAN ends any sequence that an interrupted frame left open.
    if (profile.encoder.cancel_control) r.add("\x18");
    if (profile.encoder.synchronized_update) r.add("\x1b[?2026l");
    r.add("\x1b[0m");
    if (kitty_active) r.add("\x1b[<u");
    kitty_active = 0;
    if (profile.bracketed_paste) r.add("\x1b[?2004l");
    r.add(profile.wrap == WrapControl::pc_ansi ? "\x1b[=7h" : "\x1b[?7h");
    if (profile.encoder.cursor_visibility) r.add("\x1b[?25h");
    if (profile.cursor_style) r.add("\x1b[0 q");
    if (profile.doorway) r.add("\x1b[=255l");
    if (!foreground) {
        // the shell's screen: nothing is cleared or moved
    } else if (terminal.too_small) {
        r.add("\x1b[H\x1b[2J");  // the notice goes; nothing of the page is on show
    } else if (place == CursorPlace::below_page) {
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
    if (foreground) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &terminal.saved_modes);
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

// Takes the terminal (again): raw modes and the setup sequences. Owned
// counts from before the change, so that a termination signal in the middle
// gives it back.
bool enter_terminal() {
    terminal_owned = 1;
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &terminal.raw_modes) != 0) {
        terminal_owned = 0;
        return false;
    }
    RestoreBytes r;
    const TerminalProfile& profile = terminal.profile;
    if (profile.doorway)
        r.add(bbs_setup_sequence);
    else if (profile.wrap == WrapControl::pc_ansi)
        r.add(pc_ansi_setup_sequence);
    else
        r.add(setup_sequence);
    if (profile.cursor_style) r.add(cursor_style_sequence);
    if (kitty_active) r.add(kitty_push);
    write_all(r.bytes, r.length);
    return true;
}

// Takes the terminal back after a stop, from a signal handler. Continued in
// the background (the shell's bg), the change of modes stops the run again
// (SIGTTOU) until the shell brings it forward; kill must end it meanwhile,
// so the termination signals, which the handler holds, get through while it
// waits.
void retake_terminal() {
    if (!console_running) return;
    sigset_t ending, old_mask;
    sigemptyset(&ending);
    add_signals(ending, SignalRole::termination);
    ::sigprocmask(SIG_UNBLOCK, &ending, &old_mask);
    enter_terminal();
    ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
}

void on_interrupt(int) {
    const int saved_errno = errno;
    request_break();
    // From the keyboard, the kernel also drops output not yet shown: the
    // last frame may be incomplete on the terminal.
    repaint_pending = 1;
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
    restore_terminal(CursorPlace::below_page);
    discard_unfinished_file();
    ::_exit(128 + signal_number);
}

void on_fatal(int signal_number) {
    restore_terminal(CursorPlace::below_page);
    discard_unfinished_file();
    ::raise(signal_number);  // the default action now: the usual report of the crash
}

void on_suspend(int) {
    const int saved_errno = errno;
    restore_terminal(CursorPlace::below_page);
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop, &ours);
    // While stopped, the shell's kill (SIGTERM, then SIGCONT) must end the
    // run as soon as it goes on: the termination signals get through.
    sigset_t stop_and_end, old_mask;
    sigemptyset(&stop_and_end);
    sigaddset(&stop_and_end, SIGTSTP);
    add_signals(stop_and_end, SignalRole::termination);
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
        case SignalRole::interrupt: return on_interrupt;
        case SignalRole::resize: return on_resize;
        case SignalRole::termination: return on_termination;
        case SignalRole::suspend: return on_suspend;
        case SignalRole::resume: return on_continue;
    }
    return SIG_DFL;
}

void install_handlers() {
    sigset_t terminal_signals;
    sigemptyset(&terminal_signals);
    add_signals(terminal_signals);

    struct sigaction action {};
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

void block_terminal_signals() {
    sigset_t set;
    sigemptyset(&set);
    add_signals(set);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

ConsoleFailure start_failed(const char* sentence) {
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, sentence, std::strlen(sentence));
    return {error_invalid_handle, site_console_start, ENOTTY};
}

void read_settings() {
    TerminalSettings settings;
    settings.term = std::getenv("TERM");
    settings.colorterm = std::getenv("COLORTERM");
    settings.tmux = std::getenv("TMUX");
    settings.shellinabox = std::getenv("SHELLINABOX_URL");
    // Read from the environment rather than through setlocale, which would
    // take heap memory and change the C library's character rules.
    settings.locale = character_type_locale(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    terminal.profile = choose_profile(settings);
}

void update_size() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        terminal.columns = size.ws_col;
        terminal.rows = size.ws_row;
    } else {  // a terminal that does not say: take it to be big enough
        terminal.columns = screen_columns;
        terminal.rows = screen_rows;
    }
    terminal.too_small = terminal.columns < screen_columns || terminal.rows < screen_rows;
    terminal.profile.encoder.page_fills_terminal = terminal.columns == screen_columns && terminal.rows == screen_rows;
}

void take_signal_news() {
    if (resize_pending) {
        resize_pending = 0;
        const int old_columns = terminal.columns, old_rows = terminal.rows;
        update_size();
        // A resize redraws the whole page; a notice is redone for its new size.
        if (terminal.columns != old_columns || terminal.rows != old_rows) {
            forget_picture(terminal.picture);
            terminal.notice_on_show = false;
        }
    }
    if (repaint_pending) {
        repaint_pending = 0;
        forget_picture(terminal.picture);
        terminal.notice_on_show = false;
    }
}

bool blink_visible(std::int64_t now) { return ((now - terminal.start_ms) / blink_phase_ms) % 2 == 0; }

// Makes the terminal show the model, or the size notice when it is too small.
ConsoleFailure show(const ScreenModel& model) {
    if (!terminal_owned) return {};
    terminal.frame.length = 0;
    terminal.frame.overflowed = false;
    if (terminal.too_small) {
        if (terminal.notice_on_show) return {};
        // The notice forgets the picture: the page comes back whole.
        encode_size_notice(terminal.picture, terminal.columns, terminal.rows, terminal.profile.encoder, terminal.frame);
        terminal.notice_on_show = true;
    } else {
        terminal.notice_on_show = false;
        encode_frame(terminal.picture, model, blink_visible(now_ms()), terminal.profile.encoder, terminal.frame);
    }
    if (terminal.frame.length > 0) return send(terminal.frame.bytes, terminal.frame.length);
    return {};
}

// The terminal's answers to the keyboard query. The kitty mode is pushed at
// most once, however many answers come, so that the one pop at the end
// undoes it; and only for an answer read before the query's deadline.
ConsoleFailure handle_reply(const InputEvent& event) {
    if (terminal.query_pending && now_ms() >= terminal.query_deadline_ms) terminal.query_pending = false;
    if (event.kind == InputKind::kitty_flags && terminal.query_pending && !kitty_active) {
        kitty_active = 1;
        return send(kitty_push);
    }
    if (event.kind == InputKind::device_attributes) terminal.query_pending = false;
    return {};
}

// The earlier of a poll timeout (-1: none) and a wait of ms.
int sooner(int timeout, std::int64_t ms) {
    const int wait = ms < 0 ? 0 : static_cast<int>(ms);
    return timeout < 0 || wait < timeout ? wait : timeout;
}

// Waits for bytes, a signal, or the next moment something is due (the end
// of an Esc wait, a blink phase, the query's deadline), and decodes.
ConsoleFailure wait_for_input(const ScreenModel& model) {
    std::int64_t now = now_ms();
    int timeout = decoder_wait_ms(terminal.decoder, now);
    // Blink drawn on a timer, unless the terminal blinks on its own: then
    // nothing is sent while no key comes.
    if (!terminal.too_small && !terminal.profile.encoder.native_blink && model_has_blinking_cells(model))
        timeout = sooner(timeout, blink_phase_ms - (now - terminal.start_ms) % blink_phase_ms);
    if (terminal.query_pending) timeout = sooner(timeout, terminal.query_deadline_ms - now);

    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal.wake_pipe[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
        if (errno == EINTR) return {};
        return failure(site_console_input, errno);
    }
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (::read(terminal.wake_pipe[0], drain, sizeof drain) > 0) {
        }
    }
    now = now_ms();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(STDIN_FILENO, terminal.input, sizeof terminal.input);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return {};
        // Nothing after all: Ctrl-C flushed the input between the poll and
        // the read (the raw modes make such a read return at once). A hung-up
        // terminal also reads nothing, but says so in the poll, and it keeps
        // on reading nothing.
        if (n == 0 && !(fds[0].revents & (POLLHUP | POLLERR)) && ++terminal.empty_reads < max_empty_reads) return {};
        if (n <= 0) return failure(site_console_input, n < 0 ? errno : EIO);  // the terminal is gone
        terminal.empty_reads = 0;
        terminal.input_used = 0;
        terminal.input_length = static_cast<int>(n);
        return {};
    }
    decode_timeout(terminal.decoder, now);
    if (terminal.query_pending && now >= terminal.query_deadline_ms) terminal.query_pending = false;
    return {};
}

// Before the terminal is given back: a query's answer still on its way
// would land in the shell's input, so wait for it, as long as its deadline
// allows. Keys that come meanwhile are dropped, and nothing is sent: this
// runs on the way out, also after a failed write.
void settle_query() {
    while (terminal.query_pending && terminal_owned) {
        InputEvent event;
        while (take_input(terminal.decoder, event))
            if (event.kind == InputKind::device_attributes) terminal.query_pending = false;
        if (!terminal.query_pending) break;
        if (terminal.input_used < terminal.input_length) {
            terminal.input_used += decode_bytes(terminal.decoder, terminal.input + terminal.input_used,
                                                terminal.input_length - terminal.input_used, now_ms());
            continue;
        }
        const std::int64_t left = terminal.query_deadline_ms - now_ms();
        if (left <= 0) break;
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, static_cast<int>(left)) <= 0) break;
        const ssize_t n = ::read(STDIN_FILENO, terminal.input, sizeof terminal.input);
        if (n <= 0) break;
        terminal.input_used = 0;
        terminal.input_length = static_cast<int>(n);
    }
    terminal.query_pending = false;
}

}  // namespace

ConsoleFailure console_start() {
    if (terminal_owned) return {};
    if (!::isatty(STDIN_FILENO))
        return start_failed("kyxapp: standard input is not a terminal; start kyxapp from a terminal window.\n");
    if (!::isatty(STDOUT_FILENO))
        return start_failed("kyxapp: standard output is not a terminal; start kyxapp from a terminal window.\n");
    // A terminal that says it understands no control sequences would print
    // every one of them.
    if (const char* term = std::getenv("TERM"); term && std::strcmp(term, "dumb") == 0)
        return start_failed("kyxapp: this terminal (TERM=dumb) cannot show the screen; start kyxapp from a terminal window.\n");
    if (::tcgetattr(STDIN_FILENO, &terminal.saved_modes) != 0) return failure(site_console_start, errno);
    if (::pipe(terminal.wake_pipe) != 0) return failure(site_console_start, errno);
    for (int fd : terminal.wake_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_settings();

    termios& raw = terminal.raw_modes;
    raw = terminal.saved_modes;
    // Bytes as typed: no line editing, echo, flow control (Ctrl-S and Ctrl-Q
    // are editing keys here) or CR translation; output as sent.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Ctrl-C, Ctrl-Z and Ctrl-\ stay signals: the break request arrives at
    // once, and the kernel drops the keys typed before it. Not in doorway
    // mode, where any byte may be the scan code after a NUL (NUL 0x1C is
    // Alt-Enter): there the decoder reads Ctrl-C as the break request, and
    // Ctrl-Z and Ctrl-\ are plain keys, as a board's door has no job control.
    if (terminal.profile.control_keys_as_bytes)
        raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    else
        raw.c_lflag |= ISIG;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read returns what has come, or nothing at once: it follows a poll,
    // and the input may have been flushed meanwhile.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;

    install_handlers();
    console_running = 1;
    if (!enter_terminal()) return failure(site_console_start, errno);
    terminal.start_ms = now_ms();
    update_size();
    forget_picture(terminal.picture);
    terminal.decoder.settings = terminal.profile.decoder;
    reset_decoder(terminal.decoder);
    if (terminal.profile.keyboard_query) {
        terminal.query_pending = true;
        terminal.query_deadline_ms = terminal.start_ms + query_timeout_ms;
        return send(keyboard_query);
    }
    return {};
}

ConsoleFailure console_present(const ScreenModel& model) {
    take_signal_news();
    return show(model);
}

ConsoleFailure console_wait_key(const ScreenModel& model, KeyEvent& key) {
    key = KeyEvent{};
    for (;;) {
        take_signal_news();
        if (const ConsoleFailure failed = show(model)) return failed;
        if (break_requested()) return {};
        InputEvent event;
        while (take_input(terminal.decoder, event)) {
            switch (event.kind) {
                case InputKind::key:
                    // While the terminal is too small, keys are not acted on.
                    if (terminal.too_small) break;
                    key = event.key;
                    return {};
                case InputKind::break_request:
                    request_break();
                    return {};
                case InputKind::suspend_request:
                    ::raise(SIGTSTP);
                    break;
                case InputKind::quit_request:
                    ::raise(SIGQUIT);
                    break;
                default:
                    if (const ConsoleFailure failed = handle_reply(event)) return failed;
                    break;
            }
        }
        if (terminal.input_used < terminal.input_length) {
            terminal.input_used += decode_bytes(terminal.decoder, terminal.input + terminal.input_used,
                                                terminal.input_length - terminal.input_used, now_ms());
            continue;
        }
        if (const ConsoleFailure failed = wait_for_input(model)) return failed;
    }
}

void console_drop_pending_keys() {
    const bool pasting = terminal.decoder.pasting;
    reset_decoder(terminal.decoder);
    terminal.decoder.pasting = pasting;  // the rest of a paste is still to come
    terminal.input_used = terminal.input_length = 0;
    if (terminal_owned) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void console_restore(const ScreenModel& model) {
    if (!terminal_owned) return;
    // From here the run ends: a signal now would only cut the restore short.
    block_terminal_signals();
    console_running = 0;
    settle_query();
    take_signal_news();
    // The page stays on the terminal: blinking cells with their glyphs.
    terminal.frame.length = 0;
    if (!terminal.too_small) {
        encode_frame(terminal.picture, model, true, terminal.profile.encoder, terminal.frame);
        write_all(terminal.frame.bytes, terminal.frame.length);
    }
    restore_terminal(CursorPlace::model, model.cursor_x, model.cursor_y);
}

void console_exit(int status) { ::_exit(status); }
