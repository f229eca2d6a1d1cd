// The Windows program as an applicant meets it, run by Wine on a
// pseudo-terminal: the screens, the keys by scan code, the application
// file, the break request, the names that Windows would not keep, a window
// too small for the page, and a closed window.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cp437.h"
#include "fields.h"
#include "filled_forms.h"
#include "pty_session.h"
#include "screens.h"

namespace {

constexpr const char* down = "\x1b[B";
constexpr const char* f10 = "\x1b[21~";
constexpr int wine_timeout_ms = 20000;  // Wine's start, on a busy machine

PtyOptions wine_options() {
    PtyOptions options;
    options.program = KYX_WINE;
    options.arguments = {KYX_WINDOWS_EXE};
    options.environment = {"WINEPREFIX=" KYX_WINE_PREFIX, "WINEDEBUG=-all"};
    // Wine shows the console window's light grey and black as the terminal's own
    // colours; the program itself never sees them.
    options.default_colours_are_pc_colours = true;
    return options;
}

std::vector<std::string> directory_entries(const std::string& path) {
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool cursor_on_field(const PtySession& session, FieldId id) {
    return cursor_at(session, field_specs[id].input_column, field_specs[id].row);
}

// Wine takes the terminal (echo off) a moment after the program has drawn:
// a key typed before that would be echoed and shift what follows.
bool wine_owns_terminal(const PtySession& session) { return !(session.modes().c_lflag & ECHO); }

// The logo screen on show, and Wine ready for keys.
void wait_for_logo(PtySession& session) {
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen) && wine_owns_terminal(session); },
                                   wine_timeout_ms));
}

// Past both title screens to the handle field's first visit.
void reach_handle(PtySession& session) {
    ASSERT_NO_FATAL_FAILURE(wait_for_logo(session));
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, instructions_screen); }));
    session.send(" ");
    ASSERT_TRUE(session.wait_until([&] { return cursor_on_field(session, 0) && session.cell(2, 25).glyph != U' '; }));
}

// The first cell of an image whose attribute blinks.
std::pair<int, int> first_blinking_cell(const ScreenImage& image) {
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            if (image.bytes[cell_offset(x, y) + 1] & 0x80 && image.bytes[cell_offset(x, y)] != ' ') return {x, y};
    return {0, 0};
}

// The cell shows its glyph, then a blank, then the glyph again: the blink
// is emulated, not left to the console (which would show a bright
// background instead).
void expect_blinking(PtySession& session, int x, int y, char32_t glyph, int background) {
    auto shows = [&](char32_t c) { return session.cell(x, y).glyph == c; };
    EXPECT_TRUE(session.wait_until([&] { return shows(glyph); })) << x << "," << y;
    EXPECT_TRUE(session.wait_until([&] { return shows(U' '); })) << x << "," << y << " never went dark";
    EXPECT_TRUE(session.wait_until([&] { return shows(glyph); })) << x << "," << y << " never came back";
    EXPECT_EQ(session.cell(x, y).bg, background) << "the blink bit must not brighten the background";
}

TEST(WindowsProgram, ShowsEveryScreenWithItsBlinkAlternating) {
    PtySession session(wine_options());
    for (const ScreenImage* image : {&logo_screen, &instructions_screen}) {
        ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, *image) && wine_owns_terminal(session); },
                                       wine_timeout_ms));
        const auto [x, y] = first_blinking_cell(*image);
        if (x > 0) {
            const unsigned char attribute = image->bytes[cell_offset(x, y) + 1];
            expect_blinking(session, x, y, cp437_to_unicode(image->bytes[cell_offset(x, y)]), (attribute >> 4) & 7);
        }
        EXPECT_TRUE(screen_matches(session, *image));
        session.send(" ");
    }

    // The form, its handle field current: the brackets blink in yellow.
    const FieldSpec& handle_spec = field_specs[0];
    ASSERT_TRUE(session.wait_until([&] { return cursor_on_field(session, 0); }));
    EXPECT_TRUE(screen_matches_except(
        session, form_screen,
        {{handle_spec.open_column, handle_spec.row}, {handle_spec.close_column, handle_spec.row}}));
    expect_blinking(session, handle_spec.open_column, handle_spec.row, U'[', 0);
    EXPECT_EQ(session.cell(handle_spec.open_column, handle_spec.row).fg, highlight_attribute & 0x0F);

    session.send(f10);
    EXPECT_EQ(session.wait_exit(wine_timeout_ms), 0);
    // Wine 8 sends the colour change between light grey on blue and light
    // grey on black one cell late, so the closing screen's panel is checked
    // by its glyphs; its colours are the unit tests' and the terminal's.
    int glyphs_differing = 0;
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x)
            glyphs_differing += session.cell(x, y).glyph != cp437_to_unicode(closing_screen.bytes[cell_offset(x, y)]);
    EXPECT_EQ(glyphs_differing, 0);
    EXPECT_TRUE(cursor_at(session, 1, 23));
}

// The worked example: fields 10 and 12 marked, 11 marked and unmarked,
// every other field empty.
TEST(WindowsProgram, WritesTheWorkedExampleByteForByte) {
    PtySession session(wine_options());
    reach_handle(session);
    ASSERT_NO_FATAL_FAILURE(fill_form(session, "worked_example"));
    ASSERT_EQ(session.wait_exit(wine_timeout_ms), 0);
    EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{"Quasar.app"});
    EXPECT_EQ(read_file_bytes(session.directory() + "/Quasar.app"), form_file("worked_example"));
}

TEST(WindowsProgram, CtrlCEndsWith255AndNoFile) {
    PtySession session(wine_options());
    reach_handle(session);
    session.send("Quasar");
    ASSERT_TRUE(session.wait_until([&] { return cursor_at(session, 20, 6); }));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(wine_timeout_ms), 255);
    EXPECT_EQ(session.cell(20, 6).glyph, U'^');  // where the typing stopped
    EXPECT_EQ(session.cell(21, 6).glyph, U'C');
    EXPECT_TRUE(directory_entries(session.directory()).empty());
}

// Handles that Windows would take for a device, or a name with characters
// it forbids: the application is written as a real file all the same.
TEST(WindowsProgram, MendsNamesThatWindowsWouldNotKeepAsFiles) {
    const struct {
        const char* handle;
        const char* file;
    } cases[] = {{"CON", "CON_.app"}, {"nul", "nul_.app"}, {"a<b>?", "a_b__.app"}};
    for (const auto& c : cases) {
        PtySession session(wine_options());
        reach_handle(session);
        visit(session, std::string(c.handle) + "\r", 1);
        session.send(f10);
        ASSERT_EQ(session.wait_exit(wine_timeout_ms), 0) << c.handle;
        EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{c.file});
        const std::string bytes = read_file_bytes(session.directory() + "/" + c.file);
        EXPECT_NE(bytes.find(std::string("\r\n  HaNDLe : ") + c.handle + "\r\n"), std::string::npos) << c.handle;
    }
}

// Handles with the PC's letters and signs, typed as a UTF-8 terminal sends
// them: the file is named with the characters the handle shows (Wine keeps
// Windows's UTF-16 names as UTF-8), and holds the code page 437 bytes.
TEST(WindowsProgram, NamesTheFileWithTheCharactersOfTheHandle) {
    const struct {
        const char* typed;  // UTF-8
        const char* cp437;
        const char* file;  // UTF-8
    } cases[] = {
        {"\xC3\xA9", "\x82", "\xC3\xA9.app"},                              // e acute
        {"\xC3\x87\xE2\x96\x91", "\x80\xB0", "\xC3\x87\xE2\x96\x91.app"},  // C cedilla, light shade
        {"COM\xC2\xB2", "COM\xFD", "COM\xC2\xB2_.app"},                    // a device, superscript two
    };
    for (const auto& c : cases) {
        PtySession session(wine_options());
        reach_handle(session);
        visit(session, std::string(c.typed) + "\r", 1);
        session.send(f10);
        ASSERT_EQ(session.wait_exit(wine_timeout_ms), 0) << escape_bytes(c.typed);
        EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{c.file}) << escape_bytes(c.typed);
        const std::string bytes = read_file_bytes(session.directory() + "/" + c.file);
        EXPECT_NE(bytes.find(std::string("\r\n  HaNDLe : ") + c.cp437 + "\r\n"), std::string::npos)
            << escape_bytes(c.typed);
    }
}

// A folder of the file's name: access denied at the creation, and the folder
// stays as it was, with no temporary file beside it.
TEST(WindowsProgram, FolderOfTheNameStopsTheRunWithAccessDenied) {
    PtySession session(wine_options());
    ASSERT_EQ(::mkdir((session.directory() + "/Quasar.app").c_str(), 0755), 0);
    reach_handle(session);
    visit(session, "Quasar\r", 1);
    session.send(f10);
    EXPECT_EQ(session.wait_exit(wine_timeout_ms), 5);
    EXPECT_NE(session.output().find("Runtime error 005 at 0010:0005."), std::string::npos)
        << escape_bytes(session.output().substr(session.output().size() > 400 ? session.output().size() - 400 : 0));
    EXPECT_TRUE(std::filesystem::is_directory(session.directory() + "/Quasar.app"));
    EXPECT_EQ(directory_entries(session.directory()), std::vector<std::string>{"Quasar.app"});
}

// A window smaller than the page: the notice stands in for it and says
// both sizes; the break request still ends the run. (Wine keeps the console
// window at the terminal's first size, so the way back to the page is the
// terminal's end-to-end test.)
TEST(WindowsProgram, TooSmallWindowShowsTheNotice) {
    PtyOptions options = wine_options();
    options.columns = 60;
    options.rows = 20;
    PtySession session(options);
    auto shown = [&] {
        std::string text;
        for (int y = 1; y <= options.rows; ++y) text += session.row_text(y) + " ";
        return text;
    };
    // The notice's words, each one cell after the last. The program clears
    // the window before it writes them, but on its first runs after being
    // installed, Debian 13's Wine left in a few of the cells between them
    // what the terminal held before (seen: "ThisrterminalNisM60D×R20s..."),
    // as if its terminal output left out cells it took to be blank already.
    // So the cell between two words may hold anything.
    auto notice_says = [&](const std::vector<std::string>& words) {
        const std::string text = shown();
        for (std::size_t start = text.find(words[0]); start != std::string::npos;
             start = text.find(words[0], start + 1)) {
            std::size_t at = start + words[0].size();
            bool whole = true;
            for (std::size_t i = 1; i < words.size() && whole; ++i) {
                if (at >= text.size()) {
                    whole = false;
                    break;
                }
                const unsigned char lead = static_cast<unsigned char>(text[at]);
                at += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;  // one cell's UTF-8
                whole = text.compare(at, words[i].size(), words[i]) == 0;
                at += words[i].size();
            }
            if (whole) return true;
        }
        return false;
    };
    const std::string times = "\xC3\x97";
    EXPECT_TRUE(session.wait_until(
        [&] {
            return notice_says({"This", "terminal", "is", "60", times, "20", "characters;"}) &&
                   notice_says({"80", times, "25."}) && wine_owns_terminal(session);
        },
        wine_timeout_ms))
        << "shown: " << shown() << "\nfirst bytes: " << escape_bytes(session.output().substr(0, 800));
    session.send("\x03");
    EXPECT_EQ(session.wait_exit(wine_timeout_ms), 255);
}

// The program run by the console closer, which closes its console window
// (sends it CTRL_CLOSE_EVENT as Windows does) when close_window says so.
PtyOptions closable(PtyOptions options) {
    options.arguments = {KYX_CONSOLE_CLOSER, KYX_WINDOWS_EXE};
    return options;
}

void close_window(const PtySession& session) { std::ofstream(session.directory() + "/close-window").put('\n'); }

// Closed while it waits for a key, in the blink's dark phase: the run ends
// like a hang-up, 129, and the main thread gives the console back showing
// the page, every cell with its glyph.
TEST(WindowsProgram, ClosingTheWindowEndsLikeAHangUpWithThePageGivenBack) {
    PtySession session(closable(wine_options()));
    reach_handle(session);
    visit(session, "Quasar\r", 1);
    const FieldSpec& field_spec = field_specs[1];
    ASSERT_TRUE(session.wait_until([&] { return session.cell(field_spec.open_column, field_spec.row).glyph == U' '; }))
        << "the bracket never went dark";
    close_window(session);
    EXPECT_EQ(session.wait_exit(wine_timeout_ms), 129);
    EXPECT_EQ(session.cell(field_spec.open_column, field_spec.row).glyph, U'[');
    EXPECT_EQ(session.cell(field_spec.close_column, field_spec.row).glyph, U']');
    EXPECT_TRUE(directory_entries(session.directory()).empty());
}

// Closed while the application file is being written, each write held up.
// For a moment the main thread finishes writing, then ends the run before
// the file takes its name; held up longer than the control handler waits,
// the process ends without it, and the system removes the temporary file.
// Either way neither the file nor the temporary file is left.
TEST(WindowsProgram, ClosingTheWindowDuringTheWriteLeavesNoFile) {
    for (const char* write_ms : {"200", "5000"}) {
        PtyOptions options = closable(wine_options());
        options.environment.push_back("LD_PRELOAD=" KYX_SLOW_FILE_WRITES);
        options.environment.push_back(std::string("KYX_SLOW_WRITE_MS=") + write_ms);
        PtySession session(options);
        reach_handle(session);
        visit(session, "Quasar\r", 1);
        session.send(f10);
        ASSERT_TRUE(session.wait_until(
            [&] {
                const auto entries = directory_entries(session.directory());
                return entries.size() == 1 && entries[0].rfind(".Quasar.app.", 0) == 0;
            },
            wine_timeout_ms))
            << "no temporary file";
        close_window(session);
        EXPECT_EQ(session.wait_exit(wine_timeout_ms), 129) << write_ms;
        EXPECT_TRUE(directory_entries(session.directory()).empty()) << write_ms;
    }
}

}  // namespace
