// The receipt's rule for a stored name, on both kinds of terminal: what
// each kind is sent for printable characters, for characters that only the
// one can show, and for control characters and bytes of no valid UTF-8.
#include "receipt_name.h"

#include <gtest/gtest.h>

namespace {

TEST(ReceiptName, ShowsWhatEachTerminalCanAndNoControl) {
    const struct {
        const char* what;
        std::string name, on_utf8, on_cp437;
    } cases[] = {
        {"printable ASCII", "Quasar.app", "Quasar.app", "Quasar.app"},
        {"a letter of the code page", "Bj\xC3\xB6rk.app", "Bj\xC3\xB6rk.app", "Bj\x94rk.app"},
        {"box drawing", "\xE2\x96\x91\xE2\x95\x94.APP", "\xE2\x96\x91\xE2\x95\x94.APP", "\xB0\xC9.APP"},
        {"the code page's no-break space", "a\xC2\xA0z.app", "a\xC2\xA0z.app", "a\xFFz.app"},
        {"a control code's glyph", "\xE2\x98\xBA.app", "\xE2\x98\xBA.app", "?.app"},
        {"outside the code page", "\xE2\x82\xAC\xE6\xBC\xA2.app", "\xE2\x82\xAC\xE6\xBC\xA2.app", "??.app"},
        {"ESC and a sequence", "A\x1B[2J.app", "A?[2J.app", "A?[2J.app"},
        {"C0, DEL", "a\x07\x0D\x7F.app", "a???.app", "a???.app"},
        {"C1 CSI as UTF-8", "a\xC2\x9Bm.app", "a?m.app", "a?m.app"},
        {"a bidirectional override", "a\xE2\x80\xAEppa.exe", "a?ppa.exe", "a?ppa.exe"},
        {"a zero-width space and a byte-order mark", "a\xE2\x80\x8B\xEF\xBB\xBF.app", "a??.app", "a??.app"},
        {"a byte of no UTF-8", "a\xFFz.app", "a?z.app", "a?z.app"},
        {"a code page 437 byte as it is", "Bj\x94rk.app", "Bj?rk.app", "Bj?rk.app"},
        {"an overlong slash", "a\xC0\xAFz.app", "a??z.app", "a??z.app"},
        {"a surrogate", "a\xED\xA0\x80z.app", "a???z.app", "a???z.app"},
        {"a character cut off at the end", "a.app\xC3", "a.app?", "a.app?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hosting::shown_name(c.name, Charset::Utf8), c.on_utf8);
        EXPECT_EQ(hosting::shown_name(c.name, Charset::Cp437), c.on_cp437);
    }
}

}  // namespace
