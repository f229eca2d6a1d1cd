// The I/O layer of the Windows backend, on the Windows console API: the
// model's cells written with WriteConsoleOutputW (glyphs through the code
// page 437 table, so the console window's own code page does not matter),
// key records read with ReadConsoleInputW, Ctrl-C and Ctrl-Break from the
// API's control handler, which hands a closed window's end to the main
// thread. What the
// keys mean is key_records.cpp's business.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "break_request.h"
#include "console_backend.h"
#include "cp437.h"
#include "end_hand_over.h"
#include "key_records.h"
#include "pc_colours.h"
#include "presentation.h"
#include "screen_model.h"
#include "window_cursor.h"
#include "windows_errors.h"

namespace {

// A closed console window ends the run as a hang-up does on Unix: 128 + 1.
constexpr UINT hang_up_status = 129;
constexpr int key_queue_capacity = 64;
constexpr DWORD records_per_read = 32;
constexpr WCHAR bell = 7;

// Everything the Windows backend keeps, in one place.
struct WindowsState {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE wake_event = nullptr;   // set by the control handler to end a wait
    HANDLE ended_event = nullptr;  // set by the main thread once it has ended the run
    DWORD saved_input_mode = 0;    // as the console window was found
    DWORD saved_output_mode = 0;
    CONSOLE_CURSOR_INFO saved_cursor{};
    WORD saved_attributes = 0x07;
    bool owned = false;  // modes set and not yet restored

    COORD origin{};             // the window's top left cell in the buffer: the page's home
    Presentation presentation;  // the window's size, the notice, the blink

    CHAR_INFO shown[screen_cells]{};  // what the window shows of the page
    bool picture_known = false;       // false: the next frame clears and paints all
    int cursor_x = 0, cursor_y = 0;   // where the window's cursor stands; 0: not known
    WindowCursor cursor_shown;        // the window's cursor now
    unsigned beeps = 0;               // the model's bells sounded so far

    KeyEvent keys[key_queue_capacity]{};  // read from the console window, not yet taken
    int key_head = 0, key_count = 0;
};

WindowsState windows;
EndHandOver end_hand_over;  // shared by the main thread and the control handler

ConsoleFailure failure(ErrorSite site, DWORD code) {
    return {dos_error_number_of_windows_code(code), site, static_cast<int>(code)};
}
ConsoleFailure last_failure(ErrorSite site) { return failure(site, ::GetLastError()); }

ConsoleFailure start_failed(const char* sentence) {
    const DWORD code = ::GetLastError();
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), sentence, static_cast<DWORD>(std::strlen(sentence)), &written,
                nullptr);
    return {error_invalid_handle, site_console_start, static_cast<int>(code)};
}

COORD at(int x, int y) {  // a page cell (1-based) in buffer coordinates
    return {static_cast<SHORT>(windows.origin.X + x - 1), static_cast<SHORT>(windows.origin.Y + y - 1)};
}

std::int64_t now_ms() { return static_cast<std::int64_t>(::GetTickCount64()); }

ConsoleFailure update_size() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(windows.output, &info)) return last_failure(site_console_output);
    const COORD origin = {info.srWindow.Left, info.srWindow.Top};
    // A resize (or a moved window) redraws the whole page; a notice is redone
    // for its new size.
    if (origin.X != windows.origin.X || origin.Y != windows.origin.Y) {
        windows.picture_known = false;
        forget_notice(windows.presentation);
    }
    windows.origin = origin;
    if (resize_presentation(windows.presentation, info.srWindow.Right - info.srWindow.Left + 1,
                            info.srWindow.Bottom - info.srWindow.Top + 1))
        windows.picture_known = false;
    return {};
}

// Blanks the whole window in its own colours.
ConsoleFailure clear_window() {
    const DWORD columns = static_cast<DWORD>(windows.presentation.columns);
    for (int y = 0; y < windows.presentation.rows; ++y) {
        const COORD start = {windows.origin.X, static_cast<SHORT>(windows.origin.Y + y)};
        DWORD done = 0;
        if (!::FillConsoleOutputCharacterW(windows.output, L' ', columns, start, &done) ||
            !::FillConsoleOutputAttribute(windows.output, windows.saved_attributes, columns, start, &done))
            return last_failure(site_console_output);
    }
    windows.picture_known = false;
    windows.cursor_x = windows.cursor_y = 0;
    return {};
}

ConsoleFailure show_cursor(bool visible) {
    if (!cursor_must_be_set(windows.cursor_shown, visible)) return {};
    const WindowCursor wanted = pc_cursor(visible);
    const CONSOLE_CURSOR_INFO cursor = {static_cast<DWORD>(wanted.size_percent), wanted.visible ? TRUE : FALSE};
    if (!::SetConsoleCursorInfo(windows.output, &cursor)) return last_failure(site_console_output);
    windows.cursor_shown = wanted;
    return {};
}

// The notice that stands in for the page in a window too small for it, the
// words where the presentation lays them out.
ConsoleFailure show_size_notice() {
    if (const ConsoleFailure f = clear_window()) return f;
    if (const ConsoleFailure f = show_cursor(false)) return f;
    const SizeNotice notice = lay_out_size_notice(windows.presentation.columns, windows.presentation.rows);
    for (int i = 0; i < notice.count; ++i) {
        const NoticeWord& word = notice.words[i];
        WCHAR text[sizeof word.text];
        if (word.times_sign) {
            text[0] = L'\u00D7';
        } else {
            for (int c = 0; c < word.shown; ++c) text[c] = static_cast<WCHAR>(word.text[c]);
        }
        DWORD done = 0;
        if (!::WriteConsoleOutputCharacterW(windows.output, text, static_cast<DWORD>(word.shown), at(word.x, word.y),
                                            &done))
            return last_failure(site_console_output);
    }
    return {};
}

// A cell as the console window shows it: the glyph of its code page 437
// byte, or a blank in its colours for a blinking cell in the blink's dark
// phase. The window would show the blink bit as a bright background: it
// never gets it.
CHAR_INFO window_cell(unsigned char code, unsigned char attribute, bool blink_on) {
    CHAR_INFO cell;
    cell.Char.UnicodeChar = cell_shows_glyph(attribute, blink_on) ? static_cast<WCHAR>(cp437_to_unicode(code)) : L' ';
    cell.Attributes = static_cast<WORD>(without_blink(attribute));
    return cell;
}

bool same_cell(const CHAR_INFO& a, const CHAR_INFO& b) {
    return a.Char.UnicodeChar == b.Char.UnicodeChar && a.Attributes == b.Attributes;
}

// Makes the window show the model: the cells that changed, row by row, then
// the cursor and the model's new bells.
ConsoleFailure show_page(const ScreenModel& model, bool blink_on) {
    if (!windows.picture_known) {
        if (const ConsoleFailure f = clear_window()) return f;
    }
    for (int y = 1; y <= screen_rows; ++y) {
        CHAR_INFO row[screen_columns];
        int first = -1, last = -1;
        for (int x = 1; x <= screen_columns; ++x) {
            const int i = (y - 1) * screen_columns + (x - 1);
            row[x - 1] = window_cell(model.page.bytes[i * 2], model.page.bytes[i * 2 + 1], blink_on);
            if (!windows.picture_known || !same_cell(row[x - 1], windows.shown[i])) {
                if (first < 0) first = x - 1;
                last = x - 1;
            }
        }
        if (first < 0) continue;
        SMALL_RECT region = {static_cast<SHORT>(windows.origin.X + first), static_cast<SHORT>(windows.origin.Y + y - 1),
                             static_cast<SHORT>(windows.origin.X + last), static_cast<SHORT>(windows.origin.Y + y - 1)};
        if (!::WriteConsoleOutputW(windows.output, row, {screen_columns, 1}, {static_cast<SHORT>(first), 0}, &region))
            return last_failure(site_console_output);
        for (int x = first; x <= last; ++x) windows.shown[(y - 1) * screen_columns + x] = row[x];
    }
    windows.picture_known = true;

    if (model.cursor_x != windows.cursor_x || model.cursor_y != windows.cursor_y) {
        if (!::SetConsoleCursorPosition(windows.output, at(model.cursor_x, model.cursor_y)))
            return last_failure(site_console_output);
        windows.cursor_x = model.cursor_x;
        windows.cursor_y = model.cursor_y;
    }
    if (const ConsoleFailure f = show_cursor(true)) return f;
    while (windows.beeps != model.beeps) {
        DWORD done = 0;
        if (!::WriteConsoleW(windows.output, &bell, 1, &done, nullptr)) return last_failure(site_console_output);
        ++windows.beeps;
    }
    return {};
}

ConsoleFailure show(const ScreenModel& model) {
    if (!windows.owned) return {};
    switch (what_to_show(windows.presentation)) {
        case ToShow::Notice: return show_size_notice();
        case ToShow::Nothing: return {};
        case ToShow::Page: break;
    }
    return show_page(model, blink_visible(windows.presentation, now_ms()));
}

void queue_key(KeyEvent key) {
    if (windows.key_count == key_queue_capacity) return;  // typed faster than ever read: dropped
    windows.keys[(windows.key_head + windows.key_count) % key_queue_capacity] = key;
    ++windows.key_count;
}

// Takes what the console window has in its input queue: keys, and window size
// changes. While the window is too small, keys are not acted on.
ConsoleFailure read_records() {
    INPUT_RECORD records[records_per_read];
    DWORD count = 0;
    if (!::ReadConsoleInputW(windows.input, records, records_per_read, &count)) return last_failure(site_console_input);
    for (DWORD i = 0; i < count; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            windows.picture_known = false;
            forget_notice(windows.presentation);
            if (const ConsoleFailure f = update_size()) return f;
        } else if (record.EventType == KEY_EVENT && !windows.presentation.too_small) {
            const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
            KeyRecord key;
            key.key_down = k.bKeyDown != FALSE;
            key.scan_code = k.wVirtualScanCode;
            key.character = static_cast<char16_t>(k.uChar.UnicodeChar);
            key.control_state = k.dwControlKeyState;
            const KeyEvent pc_key = pc_key_of_record(key);
            if (pc_key.kind == KeyKind::None) continue;
            const int repeats = k.wRepeatCount > 0 ? k.wRepeatCount : 1;  // a key held down
            for (int n = 0; n < repeats; ++n) queue_key(pc_key);
        }
    }
    return {};
}

// The control handler's side of a closed window's end: the main thread is
// asked through the end request and woken from its wait, and signals back
// through the ended event.
class WindowsHandOver final : public HandOverCalls {
public:
    void wake_main_thread() override { ::SetEvent(windows.wake_event); }
    bool wait_for_end(int timeout_ms) override {
        return ::WaitForSingleObject(windows.ended_event, static_cast<DWORD>(timeout_ms)) == WAIT_OBJECT_0;
    }
    std::int64_t now_ms() override { return ::now_ms(); }
};

// Ctrl-C and Ctrl-Break are the break request; they arrive on a thread of
// their own, which wakes the waiting read. A closed window (or the end of
// the session) ends the run like a hang-up, with no partial file: the main
// thread ends it (between two console or file operations, or as soon as it
// wakes) while this thread waits, so that only the main thread touches the
// file and the console window. Should the main thread not get there in time, the
// process ends without it.
BOOL WINAPI on_control_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            request_break();
            ::SetEvent(windows.wake_event);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            WindowsHandOver calls;
            ::ExitProcess(static_cast<UINT>(hand_over_end(end_hand_over, hang_up_status, calls).status));
        }
        default: return FALSE;
    }
}

static_assert(right_alt_pressed == RIGHT_ALT_PRESSED && left_alt_pressed == LEFT_ALT_PRESSED &&
              right_ctrl_pressed == RIGHT_CTRL_PRESSED && left_ctrl_pressed == LEFT_CTRL_PRESSED &&
              shift_pressed == SHIFT_PRESSED);

}  // namespace

ConsoleFailure console_start() {
    if (windows.owned) return {};
    // The error stop's message goes out as written, CR LF and all.
    ::_setmode(_fileno(stdout), _O_BINARY);
    windows.input = ::GetStdHandle(STD_INPUT_HANDLE);
    windows.output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!::GetConsoleMode(windows.input, &windows.saved_input_mode))
        return start_failed("kyxapp: standard input is not a console; start kyxapp from a console window.\n");
    if (!::GetConsoleMode(windows.output, &windows.saved_output_mode))
        return start_failed("kyxapp: standard output is not a console; start kyxapp from a console window.\n");
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(windows.output, &info) ||
        !::GetConsoleCursorInfo(windows.output, &windows.saved_cursor))
        return last_failure(site_console_start);
    windows.saved_attributes = info.wAttributes;
    windows.wake_event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    windows.ended_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (windows.wake_event == nullptr || windows.ended_event == nullptr) return last_failure(site_console_start);
    if (!::SetConsoleCtrlHandler(on_control_event, TRUE)) return last_failure(site_console_start);

    // Keys one by one, unechoed, with window size changes; Ctrl-C stays the
    // system's, for the control handler. No quick edit: a mouse selection
    // would hold the program up.
    windows.owned = true;
    if (!::SetConsoleMode(windows.input, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS) ||
        !::SetConsoleMode(windows.output, ENABLE_PROCESSED_OUTPUT))
        return last_failure(site_console_start);
    windows.cursor_shown = {windows.saved_cursor.dwSize, windows.saved_cursor.bVisible != FALSE};
    if (const ConsoleFailure f = show_cursor(true)) return f;
    start_presentation(windows.presentation, screen_columns, screen_rows, now_ms());
    windows.picture_known = false;
    return update_size();
}

ConsoleFailure console_present(const ScreenModel& model) { return show(model); }

ConsoleFailure console_wait_key(const ScreenModel& model, KeyEvent& key) {
    key = {};
    for (;;) {
        if (const ConsoleFailure f = show(model)) return f;
        if (break_requested() || end_requested()) return {};
        if (windows.key_count > 0) {
            key = windows.keys[windows.key_head];
            windows.key_head = (windows.key_head + 1) % key_queue_capacity;
            --windows.key_count;
            return {};
        }
        const int blink_turn = ms_to_blink_turn(windows.presentation, now_ms(), model_has_blinking_cells(model));
        const DWORD timeout = blink_turn < 0 ? INFINITE : static_cast<DWORD>(blink_turn);
        const HANDLE waited[] = {windows.input, windows.wake_event};
        const DWORD woken = ::WaitForMultipleObjects(2, waited, FALSE, timeout);
        if (woken == WAIT_FAILED) return last_failure(site_console_input);
        if (woken == WAIT_OBJECT_0) {
            if (const ConsoleFailure f = read_records()) return f;
        }
    }
}

void console_drop_pending_keys() {
    windows.key_head = windows.key_count = 0;
    if (windows.owned) ::FlushConsoleInputBuffer(windows.input);
}

void console_restore(const ScreenModel& model, CursorAtEnd cursor) {
    if (!windows.owned) return;
    // The page stays on show, blinking cells with their glyphs; a notice goes.
    if (windows.presentation.too_small) {
        clear_window();
        windows.cursor_x = windows.cursor_y = 1;
        ::SetConsoleCursorPosition(windows.output, windows.origin);
    } else {
        show_page(model, true);
    }
    ::SetConsoleTextAttribute(windows.output, windows.saved_attributes);
    ::SetConsoleCursorInfo(windows.output, &windows.saved_cursor);
    DWORD input_mode = windows.saved_input_mode;
    // Quick edit and insert mode are only set back along with this flag.
    if (input_mode & (ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE)) input_mode |= ENABLE_EXTENDED_FLAGS;
    ::SetConsoleMode(windows.input, input_mode);
    ::SetConsoleMode(windows.output, windows.saved_output_mode);
    // The console window's next line (the error stop's, the prompt) starts
    // at column 1: on the row below the cursor when it stands inside a row.
    // The page stays where it is, as the console window's own history.
    if (cursor == CursorAtEnd::BelowPage && !windows.presentation.too_small && model.cursor_x != 1) {
        DWORD written = 0;
        ::WriteConsoleW(windows.output, L"\r\n", 2, &written, nullptr);
    }
    windows.owned = false;
}

// A control handler waiting for the run's end learns of it, and ends the
// process with the same status.
void console_exit(int status) {
    mark_run_ended(end_hand_over, status);
    if (windows.ended_event != nullptr) ::SetEvent(windows.ended_event);
    ::ExitProcess(static_cast<UINT>(status));
}
