// Captures the four screens of a real run as 4000-byte screen images, the
// PC's own layout (character, attribute; 80 x 25), for the pictures of the
// documentation:
//
//   screen_capture KYXAPP OUTDIR
//
// runs KYXAPP on a pseudo-terminal read by libvterm, as a code page 437
// terminal of CTerm's kind (TERM=ansi-bbs), where every byte is its PC glyph
// and blinking is the terminal's own attribute: each cell comes back as the
// exact character and colours, never in a blank blink phase. The blink bit is
// left clear, so a renderer that reads bit 7 as a bright background draws the
// PC's steady phase. Writes OUTDIR/logo.bin, instructions.bin, form.bin and
// closing.bin. The three fixed screens must look as the images built into
// the program; a difference that shows, or a run that does not go as
// planned, is reported and ends with status 1.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "console_types.h"
#include "cp437.h"
#include "pc_colours.h"
#include "pty_terminal.h"
#include "screen_comparison.h"
#include "screens.h"

namespace {

// Reads output until the program has written nothing for a while: in a
// code page 437 terminal it writes nothing while it waits for a key.
void settle(PtyTerminal& terminal) {
    const std::int64_t quiet_ns = 300'000'000;
    const std::int64_t give_up = monotonic_ns() + 5'000'000'000;
    std::int64_t last = monotonic_ns();
    while (monotonic_ns() - last < quiet_ns && monotonic_ns() < give_up && !terminal.hung_up()) {
        if (terminal.pump(20)) last = monotonic_ns();
    }
}

int colour_or(int colour, int fallback, int mask) { return colour < 0 ? fallback : colour & mask; }

ScreenImage capture(const PtyTerminal& terminal) {
    ScreenImage image{};
    for (int y = 1; y <= screen_rows; ++y)
        for (int x = 1; x <= screen_columns; ++x) {
            const TermCell cell = terminal.emulator().cell(x, y);
            const int code = unicode_to_cp437(cell.glyph);
            int fg = colour_or(cell.fg, 7, 0x0F), bg = colour_or(cell.bg, 0, 0x07);
            if (cell.reverse) std::swap(fg, bg);
            image.bytes[cell_offset(x, y)] = code < 0 ? '?' : static_cast<unsigned char>(code);
            image.bytes[cell_offset(x, y) + 1] = static_cast<unsigned char>(attribute_of(fg, bg));
        }
    return image;
}

// The terminal shows the image built into the program as a user sees it.
bool looks_like(const PtyTerminal& terminal, const ScreenImage& built_in, const char* name) {
    ScreenCheck check;
    check.blink = BlinkShown::Attribute;
    check.reported = 5;
    const ScreenDifferences differences = compare_screen(terminal.emulator(), built_in, check);
    if (!differences.none())
        std::fprintf(stderr, "%s: %d cells differ%s\n", name, differences.count, differences.report.c_str());
    return differences.none();
}

bool save(const ScreenImage& image, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes), sizeof image.bytes);
    out.close();
    if (!out) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s KYXAPP OUTDIR\n", argv[0]);
        return 2;
    }
    // The program runs in a directory of its own: its path, made absolute.
    char* resolved = ::realpath(argv[1], nullptr);
    if (resolved == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const std::string program = resolved, out = argv[2];
    std::free(resolved);

    // The run writes its application file; it goes to a directory of its own.
    std::string directory = out + "/run-XXXXXX";
    if (::mkdir(out.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(out.c_str());
        return 1;
    }
    if (::mkdtemp(directory.data()) == nullptr) {
        std::perror(directory.c_str());
        return 1;
    }

    EmulatorOptions options;
    options.cp437_terminal = true;
    options.default_colours_are_pc_colours = true;
    PtyTerminal terminal(options);
    PtyChild child;
    child.program = program;
    child.arguments = {program};
    child.environment = terminal_environment({"TERM=ansi-bbs"}, {"LC_ALL", "LC_CTYPE", "LANG"});
    child.directory = directory;
    const std::string failure = terminal.start(child);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }

    bool ok = true;
    auto shoot = [&](const char* name, const ScreenImage* built_in) {
        settle(terminal);
        const ScreenImage shot = capture(terminal);
        ok = save(shot, out + "/" + name + ".bin") && ok;
        if (built_in != nullptr) ok = looks_like(terminal, *built_in, name) && ok;
    };
    shoot("logo", &logo_screen);
    terminal.type_keys(" ");
    shoot("instructions", &instructions_screen);
    terminal.type_keys(" ");
    settle(terminal);
    // The form as an applicant fills it: a handle, a board, the Artist role,
    // and the Programmer checkbox current with its brackets lit.
    terminal.type_keys("Quasar\r");
    terminal.type_keys("\x1b[B\x1b[B\x1b[B");
    terminal.type_keys("The Pixel Foundry\r");
    for (int i = 0; i < 7; ++i) terminal.type_keys("\x1b[B");
    terminal.type_keys(" \x1b[B");
    shoot("form", nullptr);
    terminal.type_keys("\x1b[21~");
    const int status = terminal.wait_exit(5000);
    shoot("closing", &closing_screen);
    if (status != 0) {
        std::fprintf(stderr, "the run ended with status %d, not 0\n", status);
        ok = false;
    }
    const std::string file = directory + "/Quasar.app";
    if (::access(file.c_str(), F_OK) != 0) {
        std::fprintf(stderr, "the run wrote no %s\n", file.c_str());
        ok = false;
    }
    std::remove(file.c_str());
    ::rmdir(directory.c_str());
    return ok ? 0 : 1;
}
