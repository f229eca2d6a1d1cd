// The downloads' rules on Linux: unfinished files told apart from every
// name the program gives, and the names the browsers save, mended as the
// Windows build mends them and cut at a character's end.
#include "web_files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WebFiles, TemporaryNamesApartFromTheProgramsNames) {
    for (const char* name : {".Kid.app.a1B2c3", "..app.ZZZZZZ", ".Quasar.app.000000", ".x.APP.abcdef"})
        EXPECT_TRUE(is_temporary_name(name)) << name;
    // Every name the program gives ends in .app or .APP, a dot in the
    // place of one of the six letters or digits.
    for (const char* name : {".Kid.app", "..app", ".app", ".a.b.APP", "Kid.app", ".abcdef.app", ".Kid.app.a1B2c",
                             ".Kid.app.a1B2c-", "x.app.abcdef"})
        EXPECT_FALSE(is_temporary_name(name)) << name;
}

std::string offered(const char* name) {
    char out[64];
    offered_name(name, out, sizeof out);
    return out;
}

TEST(WebFiles, TheNameTheBrowserSaves) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Quasar.app", "Quasar.app"},
        {"Bj\xC3\xB6rk.app", "Bj\xC3\xB6rk.app"},
        {".Kid.app", "_Kid.app"},  // not a hidden file, which browsers would rename
        {"..app", "_.app"},
        {"~Zed.app", "_Zed.app"},
        {"x~y.app", "x~y.app"},  // a tilde further on stays
        {" ab.app", "_ab.app"},
        {"a b.app", "a b.app"},
        {"\xC2\xA0"
         "ab.app",
         "_ab.app"},  // code page 437's no-break space, 0xFF
        {"A?b*c.app", "A_b_c.app"},
        {"a<b>c|\"d.app", "a_b_c__d.app"},
        {"CON.app", "CON_.app"},  // the Windows build's rule, the same code
        {"\xE2\x96\x91"
         "ab.app",
         "\xE2\x96\x91"
         "ab.app"},
    };
    for (const auto& c : cases) EXPECT_EQ(offered(c.name), c.expected) << c.name;
}

TEST(WebFiles, ANameThatDoesNotFitIsCutAtACharactersEnd) {
    char out[5];
    offered_name("ab\xC3\xB6"
                 "c.app",
                 out, sizeof out);
    EXPECT_STREQ(out, "ab\xC3\xB6");
    offered_name("abc\xC3\xB6.app", out, sizeof out);
    EXPECT_STREQ(out, "abc");
}

}  // namespace
