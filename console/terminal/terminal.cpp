// The I/O layer of the Unix terminal backend: raw mode, the wait for keys,
// signals, the terminal's size. What to send is the screen encoder's
// business and what the keys mean the key decoder's; this file owns the
// file descriptors.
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
#include "console_backend.h"
#include "key_decoder.h"
#include "presentation.h"
#include "screen_encoder.h"
#include "screen_model.h"
#include "terminal_modes.h"
#include "terminal_profile.h"
#include "terminal_signals.h"
#include "terminal_state.h"

namespace terminal_io {
TerminalState terminal;
}  // namespace terminal_io

using namespace terminal_io;

namespace {

// How long the terminal may take to answer the keyboard query.
constexpr int query_timeout_ms = 500;
// Reads in a row that find nothing before the terminal counts as gone.
constexpr int max_empty_reads = 64;

// Asks for the kitty keyboard protocol's flags, then for the device
// attributes, which every terminal answers: an answer to the second without
// one to the first means no kitty protocol.
constexpr char keyboard_query[] = "\x1b[?u\x1b[c";

std::int64_t now_ms() {
    timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

ConsoleFailure failure(ErrorSite site, int os_error) { return {dos_error_number(os_error), site, os_error}; }

// Console output that must arrive: a failure is returned, to end the run.
ConsoleFailure send(const char* bytes, int length) {
    if (const int error = write_all(bytes, length)) return failure(site_console_output, error);
    return {};
}
ConsoleFailure send(const char* text) { return send(text, static_cast<int>(std::strlen(text))); }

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

// The terminal's size into the presentation. True when it changed: a resize
// redraws the whole page, and a notice is redone for its new size.
bool update_size() {
    winsize size{};
    int columns = screen_columns, rows = screen_rows;  // a terminal that does not say: taken to be big enough
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
    terminal.profile.encoder.page_fills_terminal = columns == screen_columns && rows == screen_rows;
    return resize_presentation(terminal.presentation, columns, rows);
}

void take_signal_news() {
    if (resize_pending) {
        resize_pending = 0;
        if (update_size()) forget_picture(terminal.picture);
    }
    if (repaint_pending) {
        repaint_pending = 0;
        forget_picture(terminal.picture);
        forget_notice(terminal.presentation);
    }
}

// Makes the terminal show the model, or the size notice when it is too small.
ConsoleFailure show(const ScreenModel& model) {
    if (!terminal_owned) return {};
    terminal.frame.length = 0;
    terminal.frame.overflowed = false;
    const Presentation& presentation = terminal.presentation;
    switch (what_to_show(terminal.presentation)) {
        case ToShow::Nothing: return {};
        case ToShow::Notice:
            // The notice forgets the picture: the page comes back whole.
            encode_size_notice(terminal.picture, lay_out_size_notice(presentation.columns, presentation.rows),
                               terminal.profile.encoder, terminal.frame);
            break;
        case ToShow::Page:
            encode_frame(terminal.picture, model, blink_visible(presentation, now_ms()), terminal.profile.encoder,
                         terminal.frame);
            break;
    }
    if (terminal.frame.length > 0) return send(terminal.frame.bytes, terminal.frame.length);
    return {};
}

// Asks which keyboard protocol the terminal speaks; its answer counts until
// the deadline.
ConsoleFailure ask_keyboard() {
    if (!terminal.profile.keyboard_query) return {};
    terminal.query_pending = true;
    terminal.query_deadline_ms = now_ms() + query_timeout_ms;
    return send(keyboard_query);
}

// Taken back after a stop, the terminal is asked again.
ConsoleFailure ask_again_after_continue() {
    if (!keyboard_query_due) return {};
    keyboard_query_due = 0;
    return terminal_owned ? ask_keyboard() : ConsoleFailure{};
}

// The terminal's answers to the keyboard query. The kitty mode is pushed at
// most once, however many answers come, so that the one pop at the end (or
// at a suspension) undoes it; and only for an answer read before the
// query's deadline. The push and its flag go together: a suspension between
// the two would pop before the push, or leave the push unpopped.
ConsoleFailure handle_reply(const InputEvent& event) {
    if (terminal.query_pending && now_ms() >= terminal.query_deadline_ms) terminal.query_pending = false;
    if (event.kind == InputKind::KittyFlags && terminal.query_pending && !kitty_active) {
        const sigset_t old_mask = block_terminal_signals();
        kitty_active = 1;
        const ConsoleFailure failed = send(kitty_push);
        ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
        return failed;
    }
    if (event.kind == InputKind::DeviceAttributes) terminal.query_pending = false;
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
    const int blink_turn = ms_to_blink_turn(terminal.presentation, now,
                                            !terminal.profile.encoder.native_blink && model_has_blinking_cells(model));
    if (blink_turn >= 0) timeout = sooner(timeout, blink_turn);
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
        // Nothing after all: something flushed the input between the poll
        // and the read (the raw modes make such a read return at once). A hung-up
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

// Before the terminal is given back: an answer to the query that has come
// already would land in the shell's input, so it is read and dropped, with
// any keys before it. Nothing is waited for: a terminal that has not
// answered yet may never answer, and every end comes at once. This runs on
// the way out, also after a failed write, so nothing is sent.
void settle_query() {
    while (terminal.query_pending && terminal_owned) {
        InputEvent event;
        while (take_input(terminal.decoder, event))
            if (event.kind == InputKind::DeviceAttributes) terminal.query_pending = false;
        if (!terminal.query_pending) break;
        if (terminal.input_used < terminal.input_length) {
            terminal.input_used += decode_bytes(terminal.decoder, terminal.input + terminal.input_used,
                                                terminal.input_length - terminal.input_used, now_ms());
            continue;
        }
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 0) <= 0) break;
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
        return start_failed(
            "kyxapp: this terminal (TERM=dumb) cannot show the screen; start kyxapp from a terminal window.\n");
    if (::tcgetattr(STDIN_FILENO, &terminal.saved_modes) != 0) return failure(site_console_start, errno);
    if (::pipe(terminal.wake_pipe) != 0) return failure(site_console_start, errno);
    for (int fd : terminal.wake_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read_settings();
    // Ctrl-C, Ctrl-Z and Ctrl-\ stay signals: the break request arrives at
    // once, however many keys wait before it. Not in doorway
    // mode, where any byte may be the scan code after a NUL (NUL 0x1C is
    // Alt-Enter): there the decoder reads Ctrl-C as the break request, and
    // Ctrl-Z and Ctrl-\ are plain keys, as a board's door has no job control.
    const ControlKeys control_keys = terminal.profile.control_keys_as_bytes ? ControlKeys::Bytes : ControlKeys::Signals;
    terminal.raw_modes = raw_terminal_modes(terminal.saved_modes, control_keys);

    install_handlers();
    console_running = 1;
    if (!enter_terminal()) return failure(site_console_start, errno);
    const std::int64_t started = now_ms();
    start_presentation(terminal.presentation, screen_columns, screen_rows, started);
    update_size();
    forget_picture(terminal.picture);
    terminal.decoder.settings = terminal.profile.decoder;
    reset_decoder(terminal.decoder);
    return ask_keyboard();
}

ConsoleFailure console_present(const ScreenModel& model) {
    take_signal_news();
    if (const ConsoleFailure failed = ask_again_after_continue()) return failed;
    return show(model);
}

ConsoleFailure console_wait_key(const ScreenModel& model, KeyEvent& key) {
    key = KeyEvent{};
    for (;;) {
        take_signal_news();
        if (const ConsoleFailure failed = ask_again_after_continue()) return failed;
        if (const ConsoleFailure failed = show(model)) return failed;
        if (break_requested()) return {};
        InputEvent event;
        while (take_input(terminal.decoder, event)) {
            switch (event.kind) {
                case InputKind::Key:
                    // While the terminal is too small, keys are not acted on.
                    if (terminal.presentation.too_small) break;
                    key = event.key;
                    return {};
                case InputKind::BreakRequest: request_break(); return {};
                case InputKind::SuspendRequest: ::raise(SIGTSTP); break;
                case InputKind::QuitRequest: ::raise(SIGQUIT); break;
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

void console_restore(const ScreenModel& model, CursorAtEnd cursor) {
    if (!terminal_owned) return;
    // From here the run ends: a signal now would only cut the restore short.
    block_terminal_signals();
    console_running = 0;
    settle_query();
    take_signal_news();
    // The page stays on the terminal: blinking cells with their glyphs.
    terminal.frame.length = 0;
    if (!terminal.presentation.too_small) {
        encode_frame(terminal.picture, model, true, terminal.profile.encoder, terminal.frame);
        write_all(terminal.frame.bytes, terminal.frame.length);
    }
    if (cursor == CursorAtEnd::BelowPage)
        restore_terminal(CursorPlace::BelowPage);
    else
        restore_terminal(CursorPlace::Model, model.cursor_x, model.cursor_y);
}

void console_exit(int status) { ::_exit(status); }
