// The end-to-end harness: the real kyxapp on a fresh pseudo-terminal, read
// through libvterm, with waits, key sending and exit status for GoogleTest.
// On top of the shared pty core (pty_terminal.cpp), which knows no test
// framework.
#include "pty_session.h"

#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "fields.h"
#include "screens.h"

namespace {

using Clock = std::chrono::steady_clock;

// The clock is steady, so a change of the system time cannot stretch or cut a wait. The cast
// truncates: 19.9 ms counts as 19.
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
        // The error_code overloads report failures here instead of throwing: an exception that
        // left an exit handler would end the process through std::terminate.
        std::error_code ignored;
        // A test may have taken the owner's write permission from its directory, and then
        // remove_all could not delete the entries in it. The rights are added to this directory
        // alone, not to subdirectories.
        std::filesystem::permissions(directory, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(directory, ignored);
    }
}

}  // namespace

std::string make_temporary_directory() {
    // The initializer of a function's static runs once, so the handler is registered a single time
    // however many directories are made. The comma expression only turns the atexit call into a
    // value for the variable.
    static const bool registered = (std::atexit(remove_temporary_directories), true);
    (void)registered;
    // mkdtemp writes the unique name over the six X characters in place, so it needs this writable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "kyx-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary directory: " << std::strerror(errno);
        // The fallback is not put on the list, so the exit handler does not delete the current
        // directory.
        return ".";
    }
    temporary_directories().push_back(pattern);
    return pattern;
}

namespace {

// A copy of the program that any user may run: the build folder itself may
// sit where an unprivileged user cannot reach it (a private home or a
// temporary clone). Made once per test program.
std::string binary_for_any_user() {
    // The result of the first call is kept, a failed one too: later calls then return the build's
    // own path without reporting again.
    static const std::string copy = [] {
        const std::string directory = make_temporary_directory();
        const std::string path = directory + "/kyxapp";
        std::error_code error;
        std::filesystem::copy_file(KYXAPP_BINARY, path, error);
        // mkdtemp makes the directory with mode 0700, so both the directory and the file need 0755
        // before another user can reach and run the copy.
        if (error || ::chmod(directory.c_str(), 0755) != 0 || ::chmod(path.c_str(), 0755) != 0) {
            ADD_FAILURE() << "cannot copy the program for an unprivileged user: " << error.message();
            return std::string(KYXAPP_BINARY);
        }
        return path;
    }();
    return copy;
}

}  // namespace

// Members are initialized in the order of their declaration, so options_ must be declared before
// terminal_, which is constructed from it.
PtySession::PtySession(PtyOptions options) : options_(std::move(options)), terminal_(options_) {
    // A directory passed in by the test is used as it is and is not registered for removal; only
    // one made here goes at exit.
    directory_ = options_.working_directory.empty() ? make_temporary_directory() : options_.working_directory;

    // The option takes effect only when the tests run as root; for any other user the program runs
    // as that user.
    const bool unprivileged = options_.as_unprivileged_user && ::geteuid() == 0;
    PtyChild child;
    // A program named by the test comes first, even in an unprivileged run. with_injected_fault
    // relies on this to start strace, with kyxapp among its arguments.
    child.program = !options_.program.empty() ? options_.program
                    : unprivileged            ? binary_for_any_user()
                                              : std::string(KYXAPP_BINARY);
    // By convention the first argument is the program itself; the test's own arguments follow it.
    child.arguments = {child.program};
    child.arguments.insert(child.arguments.end(), options_.arguments.begin(), options_.arguments.end());
    child.environment = terminal_environment(options_.environment);
    child.directory = directory_;
    if (unprivileged) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            ADD_FAILURE() << "no user nobody to run the program as";
        } else {
            child.drop_privileges = true;
            // getpwnam returns static storage that a later lookup may overwrite, so the ids are
            // copied out at once.
            child.user_id = nobody->pw_uid;
            child.group_id = nobody->pw_gid;
            // A directory the session made belongs to that user, so that the
            // test decides what it may do there.
            if (options_.working_directory.empty() && ::chown(directory_.c_str(), child.user_id, child.group_id) != 0) {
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
    // Each pair is an index into c_cc and its byte. A control character is its letter's place in
    // the alphabet: Ctrl-C is 3, Ctrl-U is 21 (0x15).
    const cc_t control[][2] = {{VINTR, 3},       {VQUIT, 0x1C}, {VERASE, 0x7F}, {VKILL, 0x15},   {VEOF, 4},
                               {VSTART, 0x11},   {VSTOP, 0x13}, {VSUSP, 0x1A},  {VWERASE, 0x17}, {VLNEXT, 0x16},
                               {VREPRINT, 0x12}, {VMIN, 1},     {VTIME, 0}};
    for (const auto& c : control) modes.c_cc[c[0]] = c[1];
    cfsetispeed(&modes, B38400);
    cfsetospeed(&modes, B38400);
    // This points to a local of the constructor, so it must not be used after the constructor has
    // returned.
    child.modes = &modes;

    const std::string failure = terminal_.start(child);
    // A constructor has no result to return, so a failed start is recorded as a test failure and
    // the session object still exists, without its initial modes set.
    if (!failure.empty()) {
        ADD_FAILURE() << failure;
        return;
    }
    // Tests compare these with modes() after the exit to see that the program gave the terminal
    // back.
    initial_modes_ = modes;
}

PtySession::~PtySession() = default;

bool PtySession::running() { return !terminal_.reap(false); }

void PtySession::send(std::string_view bytes) {
    // A failure does not stop the test here; it shows up as a recorded failure, and the caller's
    // next wait usually times out.
    const std::string failure = terminal_.write_input(bytes, 5000);
    if (!failure.empty()) ADD_FAILURE() << "cannot send " << escape_bytes(bytes) << ": " << failure;
}

// The condition runs at least once, even with a timeout of 0, and often many times after that, so
// it must bear repeated calls. One that always returns false turns this into a watch over the
// whole timeout, as only_current_brackets_blink uses it.
bool PtySession::wait_until(const std::function<bool()>& condition, int timeout_ms) {
    const auto start = Clock::now();
    for (;;) {
        // All output already waiting is taken in first, so that the condition judges the newest
        // screen and not one in the middle of a backlog.
        while (terminal_.pump(0)) {
        }
        if (condition()) return true;
        const int left = timeout_ms - elapsed_ms(start);
        if (left <= 0) return false;
        if (terminal_.hung_up() && terminal_.reap(false)) {
            // Nothing more can arrive: the condition will not change.
            return condition();
        }
        // One step lasts at most 20 ms, or what is left: with 7 ms to go it waits 7. Conditions
        // are thus checked again even when no output comes.
        terminal_.pump(left < 20 ? left : 20);
    }
}

bool PtySession::wait_for_text(int row, std::string_view utf8, int timeout_ms) {
    return wait_until([&] { return row_text(row).find(utf8) != std::string::npos; }, timeout_ms);
}

// Returns after quiet_ms without output, after timeout_ms in all, or on a hang-up, and does not
// tell which. With settle(700, 1500), output at 500 ms moves the earliest end to 1200 ms, while
// steady output ends it at 1500 ms.
void PtySession::settle(int quiet_ms, int timeout_ms) {
    const auto start = Clock::now();
    auto last_output = Clock::now();
    while (elapsed_ms(start) < timeout_ms && elapsed_ms(last_output) < quiet_ms) {
        if (terminal_.hung_up()) return;
        if (terminal_.pump(10)) last_output = Clock::now();
    }
}

TermCell PtySession::cell(int x, int y) const { return terminal_.emulator().cell(x, y); }

std::string PtySession::row_text(int y) const { return terminal_.emulator().row_text(y); }

int PtySession::cursor_x() const { return terminal_.emulator().cursor_x(); }

int PtySession::cursor_y() const { return terminal_.emulator().cursor_y(); }

bool PtySession::cursor_visible() const { return terminal_.emulator().cursor_visible(); }

int PtySession::wait_exit(int timeout_ms) { return terminal_.wait_exit(timeout_ms); }

void PtySession::resize(int columns, int rows) {
    options_.columns = columns;
    options_.rows = rows;
    const std::string failure = terminal_.resize(columns, rows);
    if (!failure.empty()) ADD_FAILURE() << failure;
}

void PtySession::send_signal(int signal_number) { terminal_.send_signal(signal_number); }

void PtySession::close_terminal() { terminal_.close_terminal(); }

const std::string& PtySession::output() const { return terminal_.output(); }

bool PtySession::doorway() const { return terminal_.emulator().doorway(); }

termios PtySession::modes() const {
    termios now{};
    // On Linux the master side reports the modes of the terminal the program uses, so this also
    // works once the program has ended. On failure the zeroed structure is returned.
    if (::tcgetattr(terminal_.master(), &now) != 0) ADD_FAILURE() << "tcgetattr failed: " << std::strerror(errno);
    return now;
}

termios PtySession::initial_modes() const { return initial_modes_; }

std::size_t PtySession::unread_output() const {
    int waiting = 0;
    // FIONREAD counts the bytes waiting on the master without reading them, so the emulator's
    // screen stays as it was.
    if (::ioctl(terminal_.master(), FIONREAD, &waiting) != 0) ADD_FAILURE() << "FIONREAD: " << std::strerror(errno);
    return static_cast<std::size_t>(waiting);
}

const std::string& PtySession::directory() const { return directory_; }

int PtySession::bells() const { return terminal_.emulator().bells(); }

const TerminalEmulator& PtySession::emulator() const { return terminal_.emulator(); }

pid_t PtySession::pid() const { return terminal_.pid(); }

void PtySession::emulate(std::string_view bytes) { terminal_.emulate(bytes); }

::testing::AssertionResult screen_matches(const PtySession& session, const ScreenImage& image) {
    // With no cell skipped, the whole screen is compared.
    return screen_matches_except(session, image, {});
}

::testing::AssertionResult screen_matches_except(const PtySession& session, const ScreenImage& image,
                                                 const std::vector<std::pair<int, int>>& skipped) {
    ScreenCheck check;
    // The pairs are column, then row, counted from 1 as in cell(): {18, 25} is column 18 of the
    // bottom row.
    check.skipped = skipped;
    const ScreenDifferences differences = compare_screen(session.emulator(), image, check);
    if (differences.none()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences.count << " cells differ" << differences.report;
}

std::string read_file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    // A missing file and an empty one both give an empty string, but only the missing one is
    // recorded as a failure.
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string escape_bytes(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0x94 would be negative and print as FFFFFF94
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that a literal one cannot be taken for the start of
        // an escape. ESC [ A comes out as \x1B[A.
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
    // strace takes the first word that is not an option as the command to run, so kyxapp stands
    // last. An injection of "write:error=EIO" gives trace=write and inject=write:error=EIO.
    options.arguments = {"-o", "/dev/null", "-e", "trace=" + system_call, "-e", "inject=" + injection, KYXAPP_BINARY};
    return options;
}

int count_of(std::string_view haystack, std::string_view needle) {
    int count = 0;
    // The search goes on one byte after each match, so overlapping matches count: "aa" is found
    // twice in "aaa".
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
        ++count;
    return count;
}

void reach_form(PtySession& session) {
    // Each key waits for its screen. A failed ASSERT returns from this function only; the calling
    // test goes on unless it checks for fatal failures.
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send(" ");
    const FieldSpec& handle_spec = field_specs[handle_field];
    // Only the cursor and one cell of the bottom row are checked, not the whole image; a test that
    // needs every cell compares with form_at_first_visit().
    ASSERT_TRUE(session.wait_until([&] {
        return cursor_at(session, handle_spec.input_column, handle_spec.row) && session.cell(2, 25).glyph != U' ';
    }));
}

ScreenImage form_at_first_visit() {
    ScreenImage form = form_screen;
    const FieldSpec& handle_spec = field_specs[handle_field];
    // A cell is two bytes, the character and then its attribute, so the + 1 changes the colour and
    // leaves the bracket itself.
    form.bytes[cell_offset(handle_spec.open_column, handle_spec.row) + 1] = highlight_attribute;
    form.bytes[cell_offset(handle_spec.close_column, handle_spec.row) + 1] = highlight_attribute;
    return form;
}
