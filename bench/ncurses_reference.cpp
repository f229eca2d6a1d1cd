// The reference renderer: paints a sequence of frames with ncursesw, the
// library most full-screen terminal programs would pick, so that its bytes,
// latency, start-up time and memory can be set beside the program's.
//
//   ncurses_reference FRAMES
//
// FRAMES holds records of 4002 bytes: a 4000-byte PC screen image (code page
// 437 character and attribute per cell) and the cursor's column and row. The
// first frame is painted at start; each key read paints the next one, writing
// only the cells that change, as a program echoing a key would. After the
// last frame it ends. Each frame is read from FRAMES when it is due, and only
// it and the one before are held: a program keeps its screen, not the whole
// session, so that the reference's memory and start-up are ncurses's alone.
#include <curses.h>
#include <sys/stat.h>

#include <clocale>
#include <cstddef>
#include <cstdio>

#include "console_types.h"
#include "cp437.h"
#include "pc_colours.h"

namespace {

struct Record {
    unsigned char image[screen_cells * 2];
    unsigned char cursor_x, cursor_y;
};
static_assert(sizeof(Record) == 4002);

short curses_colour(int pc) { return static_cast<short>(ansi_from_pc(pc)); }

// Light grey on black is the terminal's own default (pair 0); every other
// combination of the sixteen foregrounds and eight backgrounds has a pair.
short pair_of(int fg, int bg) { return fg == 7 && bg == 0 ? 0 : static_cast<short>(1 + bg * 16 + fg); }

void set_up_colours() {
    start_color();
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    for (int bg = 0; bg < 8; ++bg)
        for (int fg = 0; fg < 16; ++fg)
            if (pair_of(fg, bg) != 0) init_pair(pair_of(fg, bg), curses_colour(fg), curses_colour(bg));
}

void draw_cell(int index, unsigned char code, unsigned char attribute) {
    int fg = foreground_of(attribute);
    const int bg = background_of(attribute);
    wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(code)), 0};
    attr_t attributes = A_NORMAL;
    if (text[0] == L' ' || text[0] == 0xA0 || fg == bg) {
        // A blank shows only its background: draw it as a plain space.
        text[0] = L' ';
        fg = 7;
    } else if (blinks(attribute)) {
        attributes = A_BLINK;
    }
    cchar_t cell;
    setcchar(&cell, text, attributes, pair_of(fg, bg), nullptr);
    mvadd_wch(index / screen_columns, index % screen_columns, &cell);
}

void paint(const Record& next, const Record* previous) {
    for (int i = 0; i < screen_cells; ++i) {
        const unsigned char code = next.image[i * 2], attribute = next.image[i * 2 + 1];
        if (previous != nullptr && previous->image[i * 2] == code && previous->image[i * 2 + 1] == attribute) continue;
        draw_cell(i, code, attribute);
    }
    move(next.cursor_y - 1, next.cursor_x - 1);
    refresh();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ncurses_reference FRAMES\n");
        return 2;
    }
    std::FILE* file = std::fopen(argv[1], "rb");
    // Unbuffered: each frame is one read of its own record when it is due,
    // and no buffer of the frames to come is held. The file's size says how
    // many there are, so that the last one ends the run at once.
    struct stat status = {};
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    const std::size_t count = file != nullptr && ::fstat(::fileno(file), &status) == 0
                                  ? static_cast<std::size_t>(status.st_size) / sizeof(Record)
                                  : 0;
    Record frames[2];  // the frame on show and the next one, by turns
    if (count == 0 || std::fread(&frames[0], sizeof(Record), 1, file) != 1) {
        std::fprintf(stderr, "ncurses_reference: no frames in %s\n", argv[1]);
        return 1;
    }

    std::setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    set_up_colours();
    paint(frames[0], nullptr);
    for (std::size_t shown = 0; shown + 1 < count;) {
        wint_t key;
        if (get_wch(&key) == ERR || key == KEY_RESIZE) continue;
        Record& next = frames[(shown + 1) % 2];
        if (std::fread(&next, sizeof next, 1, file) != 1) break;
        paint(next, &frames[shown % 2]);
        ++shown;
    }
    std::fclose(file);
    endwin();
    return 0;
}
