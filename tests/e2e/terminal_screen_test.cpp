// The terminal as the program leaves it and keeps it: blinking, colours,
// the cursor, resizes, a terminal too small, signals from outside, and
// standard streams that are no terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"
#include "pty_session.h"
#include "screens.h"

namespace {

const FieldSpec& handle_spec = field_specs[handle_field];
const FieldSpec& real_name_spec = field_specs[real_name_field];

// The form on its first field with "Bob" typed: the handle's brackets in
// the blinking highlight, the echo in bright white.
ScreenImage form_with_bob() {
    ScreenImage image = form_at_first_visit();
    for (int i = 0; i < 3; ++i) {
        image.bytes[cell_offset(handle_spec.input_column + i, handle_spec.row)] = static_cast<unsigned char>("Bob"[i]);
        image.bytes[cell_offset(handle_spec.input_column + i, handle_spec.row) + 1] = input_attribute;
    }
    return image;
}

void type_bob(PtySession& session) {
    reach_form(session);
    session.send("Bob");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, handle_spec.input_column + 3, handle_spec.row); }));
}

void expect_modes_restored(const PtySession& session) {
    const termios before = session.initial_modes();
    const termios after = session.modes();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_TRUE(session.cursor_visible());
}

std::size_t files_in(const std::string& directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory)) ++count;
    return count;
}

TEST(Blink, CurrentFieldsBracketShowsBothPhasesAtAboutTheVgaRate) {
    PtySession session;
    reach_form(session);
    using Clock = std::chrono::steady_clock;
    auto bracket = [&](char32_t glyph) {
        return [&session, glyph] {
            const TermCell c = session.cell(handle_spec.open_column, handle_spec.row);
            return c.glyph == glyph && c.fg == (highlight_attribute & 0x0F) && c.bg == 0;
        };
    };
    ASSERT_TRUE(session.wait_until(bracket(U'[')));
    ASSERT_TRUE(session.wait_until(bracket(U' '), 2000)) << "the bracket never blinked";
    const auto blank = Clock::now();
    ASSERT_TRUE(session.wait_until(bracket(U'['), 2000));
    const auto shown = Clock::now();
    const auto phase = std::chrono::duration_cast<std::chrono::milliseconds>(shown - blank).count();
    EXPECT_GT(phase, 100);
    EXPECT_LT(phase, 600);
    // The other bracket of the field goes with it; other fields' do not blink.
    ASSERT_TRUE(session.wait_until(
        [&] { return session.cell(handle_spec.close_column, handle_spec.row).glyph == U' '; }, 2000));
    EXPECT_EQ(session.cell(real_name_spec.open_column, real_name_spec.row).glyph, U'[');
    EXPECT_FALSE(session.cell(handle_spec.open_column, handle_spec.row).blink)
        << "blinking is drawn by the program, not left to the terminal";
}

// The form as first shown and after a field move equals its image cell by
// cell in both phases of the blink: the current field's brackets show in
// yellow on black or as blanks on black, every other cell as the image has it.
TEST(Blink, FormEqualsItsImageInBothPhases) {
    PtySession session;
    reach_form(session);
    for (const int field : {0, 1}) {
        const FieldSpec& current_spec = field_specs[field];
        ScreenImage image = form_screen;
        image.bytes[cell_offset(current_spec.open_column, current_spec.row) + 1] = 0x8E;
        image.bytes[cell_offset(current_spec.close_column, current_spec.row) + 1] = 0x8E;
        const std::vector<std::pair<int, int>> brackets = {{current_spec.open_column, current_spec.row},
                                                           {current_spec.close_column, current_spec.row}};
        for (const char32_t phase : {U' ', U'['}) {
            ASSERT_TRUE(session.wait_until(
                [&] {
                    const TermCell open = session.cell(current_spec.open_column, current_spec.row);
                    const TermCell close = session.cell(current_spec.close_column, current_spec.row);
                    return open.glyph == phase && close.glyph == (phase == U' ' ? U' ' : U']');
                },
                2000))
                << "field " << field << " never showed its brackets as U+" << std::hex << static_cast<unsigned>(phase);
            EXPECT_TRUE(screen_matches_except(session, image, brackets))
                << screen_matches_except(session, image, brackets);
            for (const auto& [x, y] : brackets) {
                EXPECT_EQ(session.cell(x, y).bg, 0);
                if (phase != U' ') {
                    EXPECT_EQ(session.cell(x, y).fg, 14);
                }
            }
            EXPECT_TRUE(cursor_at(session, current_spec.input_column, current_spec.row));
        }
        session.send("\x1b[B");
    }
}

// An earlier program left the terminal in insert mode, new-line mode and
// origin mode, with a scrolling region and the line-drawing character set.
TEST(Output, ModesLeftByAnEarlierProgramDoNotSpoilThePage) {
    PtySession session;
    session.emulate("\x1b[4h\x1b[20h\x1b[?6h\x1b[5;10r\x1b(0\x0e");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }))
        << screen_matches(session, logo_screen);
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }))
        << screen_matches(session, instructions_screen);
}

struct ColourCase {
    const char* name;
    std::vector<std::string> environment;
    bool truecolor;
    bool bright_by_bold = false;  // the terminal knows no SGR 90-97: bright colours come as SGR 1
};

// Whether any SGR sequence in the bytes sets a colour by 90-97 or 100-107.
bool uses_bright_codes(const std::string& bytes) {
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos; at = bytes.find("\x1b[", at + 2)) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        if (end == std::string::npos || bytes[end] != 'm') continue;
        std::size_t p = at + 2;
        while (p < end) {
            const std::size_t semicolon = std::min(bytes.find(';', p), end);
            const int value = semicolon > p ? std::stoi(bytes.substr(p, semicolon - p)) : 0;
            if ((value >= 90 && value <= 97) || (value >= 100 && value <= 107)) return true;
            if (value == 38 || value == 48) break;  // an extended colour's own numbers follow
            p = semicolon + 1;
        }
    }
    return false;
}

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class Colours : public ::testing::TestWithParam<ColourCase> {};

// Both ways of colouring show the screens as designed, PC black as black.
TEST_P(Colours, ScreensLookAsDesigned) {
    PtyOptions options;
    options.environment = GetParam().environment;
    options.bold_is_bright = GetParam().bright_by_bold;
    PtySession session(options);
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    EXPECT_EQ(session.output().find("\x1b[38;2;") != std::string::npos, GetParam().truecolor);
    if (!GetParam().truecolor) {
        EXPECT_EQ(uses_bright_codes(session.output()), !GetParam().bright_by_bold);
    }
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
}

INSTANTIATE_TEST_SUITE_P(Terminal, Colours,
                         ::testing::Values(ColourCase{"SixteenColours", {}, false},
                                           ColourCase{"Truecolor", {"COLORTERM=truecolor"}, true},
                                           ColourCase{"Colorterm24bit", {"COLORTERM=24bit"}, true},
                                           // shellinabox's web terminal, which has neither.
                                           ColourCase{"ShellinaboxPage",
                                                      {"SHELLINABOX_URL=http://localhost:4200/", "COLORTERM=truecolor"},
                                                      false,
                                                      true}),
                         [](const ::testing::TestParamInfo<ColourCase>& c) { return std::string(c.param.name); });

TEST(Cursor, BlinkingUnderlineWhileRunningAndTheDefaultAfter) {
    PtySession session;
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
    EXPECT_NE(session.output().find("\x1b[3 q"), std::string::npos);
    session.send("\x03");
    ASSERT_EQ(session.wait_exit(), 255);
    EXPECT_GT(session.output().rfind("\x1b[0 q"), session.output().find("\x1b[3 q"));
}

// What the terminal receives for a keystroke and for the move to the next
// field that ends the entry: a handful of cells, far from a redraw of the
// page (which is over a thousand bytes).
TEST(Output, EchoAndFieldMoveSendFewBytes) {
    PtySession session;
    reach_form(session);
    session.settle();
    std::size_t before = session.output().size();
    session.send("Q");
    ASSERT_TRUE(
        session.wait_until([&] { return session.cell(handle_spec.input_column, handle_spec.row).glyph == U'Q'; }));
    const std::size_t echo = session.output().size() - before;
    EXPECT_LT(echo, 64u) << escape_bytes(session.output().substr(before));
    session.settle();
    before = session.output().size();
    session.send("\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    const std::size_t move = session.output().size() - before;
    EXPECT_LT(move, 160u) << escape_bytes(session.output().substr(before));
    std::printf("[ measured ] echo %zu bytes, field move %zu bytes\n", echo, move);
}

// The glyphs of a row of the terminal, one a cell.
std::u32string glyphs_of_row(const PtySession& session, int y) {
    std::u32string glyphs;
    for (int x = 1; x <= screen_columns; ++x) glyphs += session.cell(x, y).glyph;
    return glyphs;
}

// Ctrl-C costs the terminal only what it changes: the "^C", the way back to
// the terminal's own modes and the cursor below the page, not a repaint of
// the page (thousands of bytes, half a minute at 2400 bit/s).
constexpr std::size_t break_bytes_limit = 64;

TEST(BreakOutput, OnTheFormIsTheCaretAndTheWayBack) {
    PtySession session;
    type_bob(session);
    session.settle();
    const int x = session.cursor_x(), y = session.cursor_y();
    std::vector<std::u32string> rows;
    for (int row = 1; row <= screen_rows; ++row) rows.push_back(glyphs_of_row(session, row));
    rows[y - 1].replace(static_cast<std::size_t>(x - 1), 2, U"^C");
    const std::size_t before = session.output().size();
    session.send("\x03");
    ASSERT_EQ(session.wait_exit(), 255);
    const std::string after = session.output().substr(before);
    EXPECT_LE(after.size(), break_bytes_limit) << escape_bytes(after);
    std::printf("[ measured ] break on the form: %zu bytes\n", after.size());
    // The page stays as it was, with the "^C" where the cursor stood, and
    // the line below it scrolled it up one row.
    for (int row = 2; row <= screen_rows; ++row)
        EXPECT_TRUE(glyphs_of_row(session, row - 1) == rows[row - 1])
            << "row " << row << ": " << session.row_text(row - 1);
    expect_modes_restored(session);
}

// Ctrl-C while the logo is still on its way to the terminal (written, not
// yet read, the program held up in its write): the signal flushes none of
// it, so the page arrives whole and the break adds only its own bytes.
TEST(BreakOutput, OnAFrameStillOnItsWayLeavesTheFrameWhole) {
    // The terminal's answers to the start-up query would come only after
    // the end, echoed by the line modes given back: a terminal that never
    // answers keeps the count to the program's own bytes.
    PtyOptions options;
    options.answer_queries = false;
    std::size_t before = 0;  // what the program writes up to its wait on the logo, read along
    {
        PtySession reading(options);
        ASSERT_TRUE(reading.wait_until([&] { return screen_matches(reading, logo_screen); }));
        reading.settle();
        before = reading.output().size();
    }
    PtySession session(options);
    // The program is held up once the output stops growing unread.
    std::size_t unread = 0;
    for (int quiet = 0, i = 0; quiet < 10 && i < 1000; ++i) {
        ::usleep(5000);
        const std::size_t now = session.unread_output();
        quiet = now == unread && now > 0 ? quiet + 1 : 0;
        unread = now;
    }
    ASSERT_GT(unread, 0u) << "the program wrote nothing";
    session.send("\x03");
    ASSERT_EQ(session.wait_exit(), 255);
    ASSERT_GE(session.output().size(), before) << "the signal flushed the frame on its way";
    const std::string after = session.output().substr(before);
    EXPECT_LE(after.size(), break_bytes_limit) << escape_bytes(after);
    std::printf("[ measured ] break on the logo: %zu bytes\n", after.size());
    // The logo with its "^C" on the first row, which the line below the page
    // scrolled away.
    ScreenImage scrolled{};
    std::memcpy(scrolled.bytes, logo_screen.bytes + 2 * screen_columns, 2 * screen_columns * (screen_rows - 1));
    std::vector<std::pair<int, int>> last_row;
    for (int x = 1; x <= screen_columns; ++x) last_row.emplace_back(x, screen_rows);
    EXPECT_TRUE(screen_matches_except(session, scrolled, last_row));
    expect_modes_restored(session);
}

TEST(Resize, RedrawsTheWholePageAtTheTopLeft) {
    PtySession session;
    type_bob(session);
    session.emulate("\x1b[0m\x1b[H\x1b[2J");  // forget what the terminal showed
    session.resize(100, 30);
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, form_with_bob()); }))
        << screen_matches(session, form_with_bob());
    EXPECT_TRUE(cursor_at(session, handle_spec.input_column + 3, handle_spec.row));
    for (const auto& [x, y] : {std::pair{90, 3}, {1, 28}, {100, 30}}) {
        EXPECT_EQ(session.cell(x, y).glyph, U' ');
        EXPECT_EQ(session.cell(x, y).bg, -1) << "outside the page the terminal keeps its own colours";
    }
}

// While the terminal is too small the run waits: keys are not acted on,
// nothing typed so far is lost, and the page comes back as it was.
TEST(TooSmall, NoticeUntilLargeEnoughThenThePageAsItWas) {
    PtySession session;
    type_bob(session);
    session.resize(60, 20);
    ASSERT_TRUE(session.wait_until([&] {
        std::string all;
        for (int y = 1; y <= 20; ++y) all += session.row_text(y);
        return all.find("80 \xc3\x97 25") != std::string::npos;
    })) << session.row_text(1);
    EXPECT_FALSE(session.cursor_visible());
    session.send("xyz\r\x1b[B\x1b[21~");
    session.settle();
    ASSERT_TRUE(session.running()) << "F10 was acted on";
    session.resize(80, 25);
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, form_with_bob()); }))
        << screen_matches(session, form_with_bob());
    EXPECT_TRUE(cursor_at(session, handle_spec.input_column + 3, handle_spec.row));
    EXPECT_TRUE(session.cursor_visible());
    session.send("by\r\x1b[21~");
    ASSERT_EQ(session.wait_exit(), 0);
    const std::string file = read_file_bytes(session.directory() + "/Bobby.app");
    EXPECT_NE(file.find("Bobby"), std::string::npos) << escape_bytes(file);
}

TEST(TooSmall, CtrlCStillEndsTheRun) {
    PtyOptions options;
    options.columns = 70;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for_text(1, "terminal"));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(), 255);
    expect_modes_restored(session);
    EXPECT_EQ(session.row_text(1).find("terminal"), std::string::npos) << "the notice was left behind";
}

struct Ending {
    const char* name;
    int signal_number;
};

void PrintTo(const Ending& e, std::ostream* out) { *out << e.name; }

class EndingSignal : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingSignal, RestoresTheTerminalAndWritesNoFile) {
    PtySession session;
    type_bob(session);
    session.send("\r");
    ASSERT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
    session.send_signal(GetParam().signal_number);
    EXPECT_EQ(session.wait_exit(), 128 + GetParam().signal_number);
    expect_modes_restored(session);
    EXPECT_EQ(files_in(session.directory()), 0u);
    // What a shell writes next comes in its own colours on a line below the page.
    session.emulate("$ ");
    EXPECT_GT(session.cursor_y(), 25 - 1);
    EXPECT_EQ(session.cell(session.cursor_x() - 1, session.cursor_y()).bg, -1);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal,
                         ::testing::Values(Ending{"SIGTERM", SIGTERM}, Ending{"SIGHUP", SIGHUP},
                                           Ending{"SIGQUIT", SIGQUIT}),
                         [](const ::testing::TestParamInfo<Ending>& e) { return std::string(e.param.name); });

TEST(Signals, InterruptFromOutsideIsTheBreakRequest) {
    PtySession session;
    type_bob(session);
    session.send_signal(SIGINT);
    EXPECT_EQ(session.wait_exit(), 255);
    // The line below the page scrolled the page up one row.
    EXPECT_NE(session.row_text(handle_spec.row - 1).find("Bob^C"), std::string::npos)
        << session.row_text(handle_spec.row - 1);
    expect_modes_restored(session);
}

// Ctrl-C hard on the heels of a key: the kernel flushes the key that the
// program was just about to read. The break must still end the run at once,
// not wait for another key. The gap between the two is swept, since the
// moment that matters lasts some microseconds.
TEST(Signals, CtrlCRightAfterAKeyEndsTheRunAtOnce) {
    for (int gap_us = 0; gap_us < 200; gap_us += 5) {
        PtySession session;
        ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
        session.settle(30);  // the terminal's answers to the start-up query are in
        session.send("x");
        const auto sent = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - sent < std::chrono::microseconds(gap_us)) {
        }
        session.send("\x03");
        ASSERT_EQ(session.wait_exit(1000), 255) << "Ctrl-C " << gap_us << " us after a key";
    }
}

// Stopped and continued from outside: the terminal is taken back (someone
// may have changed it meanwhile) and the page repainted.
TEST(Signals, ContinueAfterStopRepaints) {
    PtySession session;
    type_bob(session);
    session.send_signal(SIGSTOP);
    session.emulate("\x1b[0m\x1b[H\x1b[2J");
    session.send_signal(SIGCONT);
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, form_with_bob()); }));
    EXPECT_FALSE(session.modes().c_lflag & ICANON);
    session.send("\r");
    EXPECT_TRUE(session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }))
        << "keys no longer read";
}

// Ctrl-Z gives the terminal back; here no shell with job control holds the
// program, so it is not stopped and goes on at once, with the page repainted.
TEST(Signals, SuspendWithoutJobControlGoesOn) {
    PtySession session;
    type_bob(session);
    session.emulate("\x1b[0m\x1b[H\x1b[2J");
    session.send("\x1a");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, form_with_bob()); }));
    EXPECT_FALSE(session.modes().c_lflag & ICANON);
    EXPECT_NE(session.output().find("\x1b[?2004l"), std::string::npos) << "the terminal was not given back";
    session.send("\r");
    EXPECT_TRUE(
        session.wait_until([&] { return cursor_at(session, real_name_spec.input_column, real_name_spec.row); }));
}

struct ProgramRun {
    int status;
    std::string out, err;
};

// Runs the program with stdin and stdout as given (a pty's other end stands
// in for a terminal) and collects what it writes.
ProgramRun run_without_terminal(bool stdin_is_terminal) {
    int out_pipe[2], err_pipe[2];
    EXPECT_EQ(::pipe(out_pipe), 0);
    EXPECT_EQ(::pipe(err_pipe), 0);
    int master = -1, slave = -1;
    if (stdin_is_terminal) {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = stdin_is_terminal ? slave : ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::execl(KYXAPP_BINARY, KYXAPP_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (slave >= 0) ::close(slave);
    ProgramRun run;
    for (auto [fd, text] : {std::pair{out_pipe[0], &run.out}, {err_pipe[0], &run.err}}) {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (master >= 0) ::close(master);
    return run;
}

TEST(NotATerminal, FailedConsoleStartWithOneSentence) {
    for (const bool stdin_is_terminal : {false, true}) {
        const ProgramRun run = run_without_terminal(stdin_is_terminal);
        EXPECT_EQ(run.status, 6);
        EXPECT_EQ(run.out, "Runtime error 006 at 0001:0019.\r\n");
        EXPECT_NE(
            run.err.find(stdin_is_terminal ? "standard output is not a terminal" : "standard input is not a terminal"),
            std::string::npos)
            << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "terminal sequences on a stream that is no terminal";
    }
}

// A terminal that cannot show the screen (an editor's shell buffer): the run
// stops as it would with no terminal, and writes no control sequence to it.
TEST(NotATerminal, DumbTerminalIsLeftAsItWas) {
    PtyOptions options;
    options.environment = {"TERM=dumb"};
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(), 6);
    const std::string& output = session.output();
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << escape_bytes(output);
    EXPECT_NE(output.find("TERM=dumb"), std::string::npos) << escape_bytes(output);
    // The terminal's own line-end translation may add a CR to the program's CR LF.
    EXPECT_NE(output.find("\nRuntime error 006 at 0001:0019.\r"), std::string::npos) << escape_bytes(output);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 2) << "more than one sentence before the message";
    const termios after = session.modes();
    const termios before = session.initial_modes();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// Standard input is no terminal but standard output is: the message is all
// that reaches the terminal, from where the shell left the cursor.
TEST(NotATerminal, MessageOnATerminalStartsWhereTheCursorIs) {
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(slave, &raw), 0);
    ::cfmakeraw(&raw);  // no output translation: the program's own bytes
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &raw), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(slave, 1);
        ::dup2(::open("/dev/null", O_WRONLY), 2);
        ::execl(KYXAPP_BINARY, KYXAPP_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 6);
    EXPECT_EQ(out, "Runtime error 006 at 0001:0019.\r\n");
}

}  // namespace
