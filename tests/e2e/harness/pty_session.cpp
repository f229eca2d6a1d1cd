#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "cp437.h"
#include "pc_colours.h"
#include "screens.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int elapsed_ms(Clock::time_point since) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Temporary directories made by sessions: kept while the test program runs
// (a test may read a file after its session has ended), removed at its exit.
// The list outlives every static destructor: it is read by an exit handler.
std::vector<std::string>& temporary_directories() {
    static auto* directories = new std::vector<std::string>;
    return *directories;
}

void remove_temporary_directories() {
    for (const std::string& directory : temporary_directories()) {
        std::error_code ignored;
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(directory, ignored);
    }
}

std::string make_temporary_directory() {
    static const bool registered = (std::atexit(remove_temporary_directories), true);
    (void)registered;
    std::string pattern = (std::filesystem::temp_directory_path() / "kyx-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
        return ".";
    }
    temporary_directories().push_back(pattern);
    return pattern;
}

// A copy of the program that any user may run: the build folder itself may
// sit where an unprivileged user cannot reach it (a private home or a
// temporary clone). Made once per test program.
std::string binary_for_any_user() {
    static const std::string copy = [] {
        const std::string directory = make_temporary_directory();
        const std::string path = directory + "/kyxapp";
        std::error_code error;
        std::filesystem::copy_file(KYXAPP_BINARY, path, error);
        if (error || ::chmod(directory.c_str(), 0755) != 0 || ::chmod(path.c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot copy the program for an unprivileged user: " << error.message();
            return std::string(KYXAPP_BINARY);
        }
        return path;
    }();
    return copy;
}

// The child's environment: the test's own, with TERM set for xterm, COLORTERM
// only when the test gives it, and the test's extra entries on top.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    auto given = [&](const std::string& name) {
        for (const std::string& e : extra) {
            if (name_of(e) == name) return true;
        }
        return false;
    };
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = name_of(*entry);
        if (name != "TERM" && name != "COLORTERM" && !given(name)) result.emplace_back(*entry);
    }
    if (!given("TERM")) result.emplace_back("TERM=xterm-256color");
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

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

std::string utf8_of(char32_t c) {
    char bytes[4];
    const int length = encode_utf8(c, bytes);
    return std::string(bytes, static_cast<std::size_t>(length));
}

std::string describe(char32_t glyph, int fg, int bg) {
    std::ostringstream text;
    text << "U+" << std::hex << std::uppercase << static_cast<unsigned>(glyph) << std::dec;
    if (glyph >= 0x20 && glyph != 0x7F) text << " '" << utf8_of(glyph) << "'";
    text << " fg " << fg << " bg " << bg;
    return text.str();
}

}  // namespace

// libvterm calls back through plain C function pointers; these forward to the
// session given as user data.
struct PtySessionCallbacks {
    static void output(const char* bytes, size_t length, void* user) {
        static_cast<PtySession*>(user)->replies_.append(bytes, length);
    }
    static int settermprop(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursor_visible_ = value->boolean != 0;
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<PtySession*>(user)->bells_;
        return 1;
    }
};

namespace {
// Only the callbacks in use are set; the rest stay null. Set by name, since
// the struct grows with libvterm's version (0.3 adds sb_clear).
VTermScreenCallbacks make_screen_callbacks() {
    VTermScreenCallbacks callbacks{};
    callbacks.settermprop = PtySessionCallbacks::settermprop;
    callbacks.bell = PtySessionCallbacks::bell;
    return callbacks;
}
const VTermScreenCallbacks screen_callbacks = make_screen_callbacks();
}  // namespace

PtySession::PtySession(PtyOptions options) : options_(std::move(options)) {
    directory_ = options_.working_directory.empty() ? make_temporary_directory() : options_.working_directory;

    vterm_ = vterm_new(options_.rows, options_.columns);
    vterm_set_utf8(vterm_, 1);
    vterm_output_set_callback(vterm_, PtySessionCallbacks::output, this);
    screen_ = vterm_obtain_screen(vterm_);
    if (options_.cp437_terminal) vterm_state_set_bold_highbright(vterm_obtain_state(vterm_), 1);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &screen_callbacks, this);
    vterm_screen_reset(screen_, 1);

    // Everything the child needs is made before the fork.
    const bool unprivileged = options_.as_unprivileged_user && ::geteuid() == 0;
    const std::string binary = !options_.program.empty() ? options_.program
                               : unprivileged            ? binary_for_any_user()
                                                         : std::string(KYXAPP_BINARY);
    std::vector<std::string> arguments{binary};
    arguments.insert(arguments.end(), options_.arguments.begin(), options_.arguments.end());
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = child_environment(options_.environment);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    bool drop_privileges = false;
    uid_t user_id = 0;
    gid_t group_id = 0;
    if (unprivileged) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            ADD_FAILURE() << "no user nobody to run the program as";
        } else {
            drop_privileges = true;
            user_id = nobody->pw_uid;
            group_id = nobody->pw_gid;
            // A directory the session made belongs to that user, so that the
            // test decides what it may do there.
            if (options_.working_directory.empty() && ::chown(directory_.c_str(), user_id, group_id) != 0) {
                ADD_FAILURE() << "cannot hand " << directory_ << " to nobody: " << std::strerror(errno);
            }
        }
    }

    // A cooked, echoing terminal as a shell leaves it: what the program must
    // give back at its end.
    termios modes{};
    modes.c_iflag = ICRNL | IXON | IUTF8;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD | B38400;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    const cc_t control[][2] = {{VINTR, 3}, {VQUIT, 0x1C}, {VERASE, 0x7F}, {VKILL, 0x15}, {VEOF, 4},
                               {VSTART, 0x11}, {VSTOP, 0x13}, {VSUSP, 0x1A}, {VWERASE, 0x17},
                               {VLNEXT, 0x16}, {VREPRINT, 0x12}, {VMIN, 1}, {VTIME, 0}};
    for (const auto& c : control) modes.c_cc[c[0]] = c[1];
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options_.rows);
    size.ws_col = static_cast<unsigned short>(options_.columns);

    pid_ = ::forkpty(&master_, nullptr, &modes, &size);
    if (pid_ < 0) {
        ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
        master_closed_ = true;
        exited_ = true;
        return;
    }
    if (pid_ == 0) {
        // The child: forkpty made it a session leader with the pty as its
        // controlling terminal on fds 0-2.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGWINCH, SIGCHLD}) signal(s, SIG_DFL);
        const char* failure = nullptr;
        if (::chdir(directory_.c_str()) != 0) {
            failure = "chdir";
        } else if (drop_privileges &&
                   (::setgroups(0, nullptr) != 0 || ::setgid(group_id) != 0 || ::setuid(user_id) != 0)) {
            failure = "dropping privileges";
        } else {
            ::execve(binary.c_str(), argv.data(), envp.data());
            failure = "execve";
        }
        char message[512];
        const int length = std::snprintf(message, sizeof message, "harness: %s failed for %s: %s\r\n", failure,
                                         binary.c_str(), std::strerror(errno));
        [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, message, static_cast<std::size_t>(length));
        ::_exit(127);
    }
    initial_modes_ = modes;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    if (pid_ > 0 && !reap(false)) {
        ::kill(pid_, SIGTERM);
        const auto start = Clock::now();
        while (!reap(false) && elapsed_ms(start) < 1000) pump(20);
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    if (master_ >= 0) ::close(master_);
    if (vterm_ != nullptr) vterm_free(vterm_);
}

void PtySession::feed(const char* bytes, std::size_t length) {
    output_.append(bytes, length);
    if (options_.cp437_terminal) {
        const std::string shown = cp437_reader_.read(std::string_view(bytes, length));
        vterm_input_write(vterm_, shown.data(), shown.size());
    } else {
        vterm_input_write(vterm_, bytes, length);
    }
    flush_replies();
}

// Sends the emulator's answers to terminal queries back to the program, as a
// real terminal would.
void PtySession::flush_replies() {
    if (!options_.answer_queries) replies_.clear();
    if (replies_.empty() || master_closed_) return;
    std::string pending;
    pending.swap(replies_);
    std::size_t done = 0;
    const auto start = Clock::now();
    while (done < pending.size() && elapsed_ms(start) < 1000) {
        const ssize_t n = ::write(master_, pending.data() + done, pending.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd fd{master_, POLLOUT, 0};
            ::poll(&fd, 1, 10);
        }
    }
}

bool PtySession::pump(int timeout_ms) {
    if (master_closed_) {
        if (timeout_ms > 0) {
            ::poll(nullptr, 0, timeout_ms);
        }
        return false;
    }
    pollfd fd{master_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, timeout_ms);
    if (ready <= 0) return false;
    bool got = false;
    for (;;) {
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            feed(buffer, static_cast<std::size_t>(n));
            got = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) break;
        // EIO (or end of file): every holder of the slave side has closed it.
        master_closed_ = true;
        break;
    }
    return got;
}

bool PtySession::reap(bool block) {
    if (exited_) return true;
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (r != pid_) return false;
    exited_ = true;
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    return true;
}

bool PtySession::running() { return !reap(false); }

void PtySession::send(std::string_view bytes) {
    std::size_t done = 0;
    const auto start = Clock::now();
    while (done < bytes.size()) {
        if (master_closed_) {
            ADD_FAILURE() << "cannot send " << escape_bytes(bytes.substr(done)) << ": the program has ended";
            return;
        }
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "writing to the pty failed: " << std::strerror(errno);
            return;
        }
        if (elapsed_ms(start) > 5000) {
            ADD_FAILURE() << "the program reads no input; " << bytes.size() - done << " bytes not sent";
            return;
        }
        pump(10);  // the program may be blocked writing: read it to let it go on
    }
}

bool PtySession::wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const auto start = Clock::now();
    for (;;) {
        while (pump(0)) {
        }
        if (condition()) return true;
        const int left = timeout_ms - elapsed_ms(start);
        if (left <= 0) return false;
        if (master_closed_ && reap(false)) {
            // Nothing more can arrive: the condition will not change.
            return condition();
        }
        pump(left < 20 ? left : 20);
    }
}

bool PtySession::wait_for_text(int row, std::string_view utf8, int timeout_ms) {
    return wait_until([&] { return row_text(row).find(utf8) != std::string::npos; }, timeout_ms);
}

void PtySession::settle(int quiet_ms, int timeout_ms) {
    const auto start = Clock::now();
    auto last_output = Clock::now();
    while (elapsed_ms(start) < timeout_ms && elapsed_ms(last_output) < quiet_ms) {
        if (master_closed_) return;
        if (pump(10)) last_output = Clock::now();
    }
}

TermCell PtySession::cell(int x, int y) const {
    VTermScreenCell c{};
    VTermPos position{y - 1, x - 1};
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

std::string PtySession::row_text(int y) const {
    std::string text;
    for (int x = 1; x <= options_.columns; ++x) text += utf8_of(cell(x, y).glyph);
    return text;
}

int PtySession::cursor_x() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.col + 1;
}

int PtySession::cursor_y() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

bool PtySession::cursor_visible() const { return cursor_visible_; }

int PtySession::wait_exit(int timeout_ms) {
    const auto start = Clock::now();
    while (!reap(false)) {
        const int left = timeout_ms - elapsed_ms(start);
        if (left <= 0) return -1;
        pump(left < 20 ? left : 20);
    }
    // Take what the program wrote before it ended; the slave side closes with
    // it, and the pty hands over the rest before reporting the hang-up.
    const auto drain_start = Clock::now();
    while (!master_closed_ && elapsed_ms(drain_start) < 1000) pump(20);
    return exit_status_;
}

void PtySession::resize(int columns, int rows) {
    options_.columns = columns;
    options_.rows = rows;
    vterm_set_size(vterm_, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (!master_closed_ && ::ioctl(master_, TIOCSWINSZ, &size) != 0) {
        ADD_FAILURE() << "TIOCSWINSZ failed: " << std::strerror(errno);
    }
}

void PtySession::send_signal(int signal_number) {
    if (!exited_ && pid_ > 0) ::kill(pid_, signal_number);
}

const std::string& PtySession::output() const { return output_; }

bool PtySession::doorway() const { return cp437_reader_.doorway(); }

termios PtySession::modes() const {
    termios now{};
    if (::tcgetattr(master_, &now) != 0) ADD_FAILURE() << "tcgetattr failed: " << std::strerror(errno);
    return now;
}

termios PtySession::initial_modes() const { return initial_modes_; }

const std::string& PtySession::directory() const { return directory_; }

int PtySession::bells() const { return bells_; }

pid_t PtySession::pid() const { return pid_; }

void PtySession::emulate(std::string_view bytes) {
    vterm_input_write(vterm_, bytes.data(), bytes.size());
    replies_.clear();  // answers to these bytes would reach no one
}

::testing::AssertionResult screen_matches(const PtySession& session, const ScreenImage& image) {
    return screen_matches_except(session, image, {});
}

::testing::AssertionResult screen_matches_except(const PtySession& session, const ScreenImage& image,
                                                 const std::vector<std::pair<int, int>>& skipped) {
    int differences = 0;
    std::ostringstream report;
    for (int y = 1; y <= screen_rows; ++y) {
        for (int x = 1; x <= screen_columns; ++x) {
            bool skip = false;
            for (const auto& [sx, sy] : skipped) skip = skip || (sx == x && sy == y);
            if (skip) continue;
            const int offset = cell_offset(x, y);
            const char32_t glyph = cp437_to_unicode(image.bytes[offset]);
            const unsigned char attribute = image.bytes[offset + 1];
            const int fg = attribute & 0x0F;
            const int bg = (attribute >> 4) & 0x07;
            const TermCell seen = session.cell(x, y);
            // A blinking cell may be caught in its off phase, shown blank; a
            // glyph in its own background colour shows only the background.
            const bool glyph_ok = seen.glyph == glyph || ((attribute & 0x80) != 0 && seen.glyph == U' ') ||
                                  (fg == bg && seen.glyph == U' ');
            // A blank shows only its background: its foreground may be any.
            const bool blank = seen.glyph == U' ' || seen.glyph == 0x00A0;
            const bool colours = (blank || seen.fg == fg) && seen.bg == bg;
            if (colours && glyph_ok) continue;
            if (++differences <= 10) {
                report << "\n  column " << x << ", row " << y << ": expected " << describe(glyph, fg, bg)
                       << ((attribute & 0x80) != 0 ? " (blinking)" : "") << ", shown "
                       << describe(seen.glyph, seen.fg, seen.bg);
            }
        }
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " cells differ" << report.str()
                                         << (differences > 10 ? "\n  ..." : "");
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string escape_bytes(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}

bool cursor_at(const PtySession& session, int x, int y) { return session.cursor_x() == x && session.cursor_y() == y; }

PtyOptions with_injected_fault(const std::string& injection) {
    PtyOptions options;
    options.program = "/usr/bin/strace";
    // With its output going to a file, strace blocks the signals that would
    // end it, so that Ctrl-C and the like reach kyxapp alone.
    // Only the system call with the fault is traced: the others run at full speed.
    const std::string system_call = injection.substr(0, injection.find(':'));
    options.arguments = {"-o", "/dev/null", "-e", "trace=" + system_call, "-e", "inject=" + injection, KYXAPP_BINARY};
    return options;
}

int count_of(std::string_view haystack, std::string_view needle) {
    int count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1)) ++count;
    return count;
}

void reach_form(PtySession& session) {
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, 14, 6) && session.cell(2, 25).glyph != U' '; }));
}
