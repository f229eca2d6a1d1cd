#include "pty_terminal.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pc_colours.h"

extern char** environ;

namespace {

int elapsed_ms(std::int64_t since_ns) { return static_cast<int>((monotonic_ns() - since_ns) / 1000000); }

int pc_colour_of_rgb(unsigned rgb) {
    for (int i = 0; i < 16; ++i) {
        if (vga_palette[i] == rgb) return i;
    }
    return -2;
}

// The RGB value of an xterm 256-colour index from 16 up: the 6x6x6 cube,
// then the grey ramp.
unsigned rgb_of_xterm_index(int index) {
    if (index >= 232) {
        const unsigned grey = static_cast<unsigned>(8 + 10 * (index - 232));
        return grey << 16 | grey << 8 | grey;
    }
    const int cube = index - 16;
    auto level = [](int v) { return static_cast<unsigned>(v == 0 ? 0 : 55 + 40 * v); };
    return level(cube / 36) << 16 | level(cube / 6 % 6) << 8 | level(cube % 6);
}

int resolve_colour(const VTermColor& colour, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        const int index = colour.indexed.idx;
        if (index < 16) return pc_from_ansi(index);
        return pc_colour_of_rgb(rgb_of_xterm_index(index));
    }
    if (VTERM_COLOR_IS_RGB(&colour)) {
        return pc_colour_of_rgb(static_cast<unsigned>(colour.rgb.red) << 16 |
                                static_cast<unsigned>(colour.rgb.green) << 8 | colour.rgb.blue);
    }
    return -2;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

// libvterm calls back through plain C function pointers; these forward to the
// terminal given as user data.
struct PtyTerminalCallbacks {
    static void output(const char* bytes, size_t length, void* user) {
        static_cast<PtyTerminal*>(user)->pending_.append(bytes, length);
    }
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtyTerminal*>(user)->cursor_visible_ = value->boolean != 0;
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<PtyTerminal*>(user)->bells_;
        return 1;
    }
};

namespace {
// Only the callbacks in use are set; the rest stay null. Set by name, since
// the struct grows with libvterm's version.
VTermScreenCallbacks make_screen_callbacks() {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = PtyTerminalCallbacks::settermprop;
    callbacks.bell = PtyTerminalCallbacks::bell;
    return callbacks;
}
const VTermScreenCallbacks screen_callbacks = make_screen_callbacks();
}  // namespace

std::vector<std::string> terminal_environment(const std::vector<std::string>& extra,
                                              const std::vector<std::string>& removed) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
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

PtyTerminal::PtyTerminal(PtyTerminalOptions options) : options_(options) {
    vterm_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, PtyTerminalCallbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    if (options_.cp437_terminal || options_.bold_is_bright) vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), 1);
    if (options_.alternate_screen) vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);
}

PtyTerminal::~PtyTerminal() {
    if (pid_ > 0 && !reap(false)) {
        ::kill(pid_, SIGTERM);
        const std::int64_t start = monotonic_ns();
        while (!reap(false) && elapsed_ms(start) < 1000) pump(20);
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    if (master_ >= 0) ::close(master_);
    vterm_free(vterm_);
}

std::string PtyTerminal::start(const PtyChild& child) {
    // Everything the child needs is made before the fork.
    std::vector<std::string> arguments = child.arguments;
    std::vector<std::string> environment = child.environment;
    const std::vector<char*> argv = pointers_to(arguments);
    const std::vector<char*> envp = pointers_to(environment);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);

    pid_ = ::forkpty(&master_, nullptr, child.modes, &size);
    if (pid_ < 0) {
        hung_up_ = true;
        exited_ = true;
        return std::string("forkpty failed: ") + std::strerror(errno);
    }
    if (pid_ == 0) {
        // The child: forkpty made it a session leader with the pty as its
        // controlling terminal on fds 0-2.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGCHLD}) signal(s, SIG_DFL);
        const char* failure = nullptr;
        if (::chdir(child.directory.c_str()) != 0) {
            failure = "chdir";
        } else if (child.drop_privileges && (::setgroups(0, nullptr) != 0 || ::setgid(child.group_id) != 0 ||
                                             ::setuid(child.user_id) != 0)) {
            failure = "dropping privileges";
        } else {
            ::execve(child.program.c_str(), argv.data(), envp.data());
            failure = "execve";
        }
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

void PtyTerminal::feed(const char* bytes, std::size_t length) {
    output_.append(bytes, length);
    if (options_.cp437_terminal) {
        const std::string shown = cp437_reader_.read(std::string_view(bytes, length));
        vterm_input_write(vterm_, shown.data(), shown.size());
    } else {
        vterm_input_write(vterm_, bytes, length);
    }
    send_pending(true);
}

// Sends what the emulator wrote back to the program, as a real terminal
// would: its answers to terminal queries, or the keys typed on it.
void PtyTerminal::send_pending(bool answers) {
    if (answers && !options_.answer_queries) pending_.clear();
    if (pending_.empty() || hung_up_) return;
    std::string bytes;
    bytes.swap(pending_);
    write_bytes(bytes, 1000, false);
}

std::string PtyTerminal::write_bytes(std::string_view bytes, int timeout_ms, bool read_meanwhile) {
    std::size_t done = 0;
    const std::int64_t start = monotonic_ns();
    while (done < bytes.size()) {
        if (hung_up_) return "the program has ended";
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return std::string("writing to the pty failed: ") + std::strerror(errno);
        }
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
        feed(buffer, static_cast<std::size_t>(n));
        return static_cast<std::size_t>(n);
    }
    // EIO (or end of file): every holder of the slave side has closed it.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) hung_up_ = true;
    return 0;
}

bool PtyTerminal::pump(int timeout_ms) {
    bool got = false;
    for (int wait = timeout_ms; read_once(wait) > 0; wait = 0) got = true;
    return got;
}

std::int64_t PtyTerminal::last_read_ns() const { return last_read_ns_; }

bool PtyTerminal::hung_up() const { return hung_up_; }

std::string PtyTerminal::write_input(std::string_view bytes, int timeout_ms) {
    return write_bytes(bytes, timeout_ms, true);
}

void PtyTerminal::type_keys(std::string_view xterm_bytes) {
    auto key = [&](VTermKey k) {
        vterm_keyboard_key(vterm_, k, VTERM_MOD_NONE);
        send_pending(false);
    };
    if (xterm_bytes == "\x1b[A") key(VTERM_KEY_UP);
    else if (xterm_bytes == "\x1b[B") key(VTERM_KEY_DOWN);
    else if (xterm_bytes == "\x1b[21~") key(static_cast<VTermKey>(VTERM_KEY_FUNCTION(10)));
    else if (xterm_bytes == "\r") key(VTERM_KEY_ENTER);
    else if (xterm_bytes == "\x7f") key(VTERM_KEY_BACKSPACE);
    else
        for (const unsigned char c : xterm_bytes) {
            vterm_keyboard_unichar(vterm_, c, VTERM_MOD_NONE);
            send_pending(false);
        }
}

void PtyTerminal::emulate(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    pending_.clear();  // answers to these bytes would reach no one
}

TermCell PtyTerminal::cell(int x, int y) const {
    VTermScreenCell c{};
    const VTermPos position{y - 1, x - 1};
    if (x < 1 || y < 1 || x > options_.columns || y > options_.rows ||
        vterm_screen_get_cell(screen_, position, &c) == 0) {
        return {U' ', -1, -1, false, false, false};
    }
    TermCell result{};
    result.glyph = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);
    result.fg = resolve_colour(c.fg, true);
    result.bg = resolve_colour(c.bg, false);
    if (options_.default_colours_are_pc_colours) {
        if (result.fg == -1) result.fg = 7;
        if (result.bg == -1) result.bg = 0;
    }
    result.blink = c.attrs.blink != 0;
    result.bold = c.attrs.bold != 0;
    result.reverse = c.attrs.reverse != 0;
    return result;
}

int PtyTerminal::cursor_x() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int PtyTerminal::cursor_y() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

bool PtyTerminal::cursor_visible() const { return cursor_visible_; }

int PtyTerminal::bells() const { return bells_; }

int PtyTerminal::columns() const { return options_.columns; }

int PtyTerminal::rows() const { return options_.rows; }

const std::string& PtyTerminal::output() const { return output_; }

bool PtyTerminal::doorway() const { return cp437_reader_.doorway(); }

std::string PtyTerminal::resize(int columns, int rows) {
    options_.columns = columns;
    options_.rows = rows;
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (!hung_up_ && ::ioctl(master_, TIOCSWINSZ, &size) != 0) {
        return std::string("TIOCSWINSZ failed: ") + std::strerror(errno);
    }
    return {};
}

void PtyTerminal::send_signal(int signal_number) {
    if (!exited_ && pid_ > 0) ::kill(pid_, signal_number);
}

bool PtyTerminal::reap(bool block) {
    if (exited_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    if (::wait4(pid_, &status, block ? 0 : WNOHANG, &usage_) != pid_) return false;
    exited_ = true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return true;
}

int PtyTerminal::wait_exit(int timeout_ms) {
    const std::int64_t start = monotonic_ns();
    while (!reap(false)) {
        const int left = timeout_ms - elapsed_ms(start);
        if (left <= 0) return -1;
        pump(left < 20 ? left : 20);
    }
    // Take what the program wrote before it ended; the slave side closes with
    // it, and the pty hands over the rest before reporting the hang-up.
    const std::int64_t drain_start = monotonic_ns();
    while (!hung_up_ && elapsed_ms(drain_start) < 1000) pump(20);
    return exit_status_;
}

int PtyTerminal::exit_status() const { return exit_status_; }

const rusage& PtyTerminal::usage() const { return usage_; }

pid_t PtyTerminal::pid() const { return pid_; }

int PtyTerminal::master() const { return master_; }
