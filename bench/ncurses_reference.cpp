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
// last frame it ends.
#include <curses.h>

#include <clocale>
#include <cstddef>
#include <cstdio>
#include <vector>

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
    std::vector<Record> frames;
    if (std::FILE* file = std::fopen(argv[1], "rb")) {
        Record record;
        while (std::fread(&record, sizeof record, 1, file) == 1) frames.push_back(record);
        std::fclose(file);
    }
    if (frames.empty()) {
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
    for (std::size_t shown = 1; shown < frames.size();) {
        wint_t key;
        if (get_wch(&key) == ERR || key == KEY_RESIZE) continue;
        paint(frames[shown], &frames[shown - 1]);
        ++shown;
    }
    endwin();
    return 0;
}
