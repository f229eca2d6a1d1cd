// Whether a terminal shows a PC page: the emulator's cells compared with a
// ScreenImage, glyph, colours and blink, with a readable list of the cells
// that differ. One comparison for the end-to-end tests, the benchmarks and
// the encoder's tests.
#include "screen_comparison.h"

#include <sstream>

#include "cp437.h"
#include "pc_colours.h"

namespace {

// U+00A0 is what code page 437 has at byte 0xFF; it draws nothing, so it counts as empty just like
// the space.
bool is_blank(char32_t glyph) { return glyph == U' ' || glyph == 0x00A0; }

std::string describe(char32_t glyph, int fg, int bg) {
    std::ostringstream text;
    text << "U+" << std::hex << std::uppercase << static_cast<unsigned>(glyph) << std::dec;
    // Control characters are given by number alone, as raw ones would act on the terminal that
    // prints the report.
    if (glyph >= 0x20 && glyph != 0x7F) {
        // Four bytes hold the longest UTF-8 sequence; the returned length bounds the string, so no
        // terminator is needed.
        char utf8[4];
        text << " '" << std::string(utf8, static_cast<std::size_t>(encode_utf8(glyph, utf8))) << "'";
    }
    text << " fg " << fg << " bg " << bg;
    return text.str();
}

const char* blinking_phase(BlinkShown blink) {
    switch (blink) {
        case BlinkShown::Glyph: return " (blinking, glyph phase)";
        case BlinkShown::Blank: return " (blinking, blank phase)";
        case BlinkShown::Attribute: return " (blinking by attribute)";
        case BlinkShown::EitherPhase: break;
    }
    return " (blinking)";
}

bool cell_matches(const TermCell& seen, unsigned char code, unsigned char attribute, const ScreenCheck& check) {
    const int fg = foreground_of(attribute), bg = background_of(attribute);
    const bool blinking = blinks(attribute);
    const char32_t glyph = cp437_to_unicode(code);
    // What shows only the background.
    const bool hidden = fg == bg || (blinking && check.blink == BlinkShown::Blank);
    // Checked in both modes, since even a blank cell shows its background. A cell that reads -1
    // (terminal default) or -2 (no PC colour) fails here, as bg is 0 to 7.
    if (seen.bg != bg) return false;
    if (check.exact) {
        const char32_t want = hidden ? U' ' : glyph;
        const bool blank = is_blank(want);
        // The foreground of a blank is ignored because nothing is drawn in it, but the glyph must
        // still match: U+00A0 does not pass for U+0020.
        if (seen.glyph != want || (!blank && seen.fg != fg) || seen.reverse) return false;
        const bool pc_terminal = check.blink == BlinkShown::Attribute;
        // Where the terminal blinks, a blank may carry the attribute or not, while a glyph must
        // carry it exactly when bit 7 is set. In the other modes the attribute must be absent.
        const bool blink_ok = (blank && pc_terminal) || seen.blink == (pc_terminal && blinking && !blank);
        // Bold is allowed, not required: on a terminal that blinks itself, a glyph with attribute
        // 0x0F may be bold, one with 0x07 may not.
        const bool bold_ok = !seen.bold || (pc_terminal && (blank || (attribute & 0x08) != 0));
        return blink_ok && bold_ok;
    }
    // A visible glyph also passes here when drawn in its own background colour.
    if (hidden || is_blank(glyph)) return is_blank(seen.glyph) || seen.fg == seen.bg;
    if (seen.glyph == glyph && seen.fg == fg) return true;
    // Only a blinking cell that may be caught in either phase can still pass, by showing a blank.
    return blinking && check.blink == BlinkShown::EitherPhase && is_blank(seen.glyph);
}

}  // namespace

ScreenDifferences compare_screen(const TerminalEmulator& terminal, const ScreenImage& image, const ScreenCheck& check) {
    ScreenDifferences differences;
    std::ostringstream report;
    for (int y = 1; y <= screen_rows; ++y) {
        for (int x = 1; x <= screen_columns; ++x) {
            bool skip = false;
            for (const auto& [sx, sy] : check.skipped) skip = skip || (sx == x && sy == y);
            if (skip) continue;
            const unsigned char code = image.bytes[cell_offset(x, y)];
            const unsigned char attribute = image.bytes[cell_offset(x, y) + 1];
            const TermCell seen = terminal.cell(x, y);
            if (cell_matches(seen, code, attribute, check)) continue;
            // Every difference is counted, but only the first check.reported are described; with
            // 10, an eleventh adds just the closing dots.
            if (++differences.count <= check.reported) {
                report << "\n  column " << x << ", row " << y << ": expected "
                       << describe(cp437_to_unicode(code), foreground_of(attribute), background_of(attribute))
                       << (blinks(attribute) ? blinking_phase(check.blink) : "") << ", shown "
                       << describe(seen.glyph, seen.fg, seen.bg) << (seen.blink ? " blink" : "")
                       << (seen.bold ? " bold" : "") << (seen.reverse ? " reverse" : "");
            }
        }
    }
    if (differences.count > check.reported) report << "\n  ...";
    differences.report = report.str();
    return differences;
}
