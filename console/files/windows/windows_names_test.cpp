// The Windows name rules and error numbers, run on every platform: what
// Windows would not keep as a file is mended, names reach the system as
// UTF-16, and system error codes map onto the DOS numbers.
#include "windows_names.h"

#include <gtest/gtest.h>

#include <string>

#include "windows_errors.h"

namespace {

std::string mended(const std::string& name) {
    char buffer[windows_name_capacity + 2] = {};
    name.copy(buffer, name.size());
    mend_windows_name(buffer);
    return buffer;
}

TEST(WindowsNames, MendsWhatWindowsWouldNotKeepAsAFile) {
    const struct {
        const char* name;
        const char* mended;
    } cases[] = {
        {"Quasar.app", "Quasar.app"},
        {"iamlame.app", "iamlame.app"},
        {"a<b>c\"d.app", "a_b_c_d.app"},
        {"a|b?c*d.APP", "a_b_c_d.APP"},
        {"a/b\\c:d.app", "a_b_c_d.app"},
        {"CON.app", "CON_.app"},
        {"con.app", "con_.app"},
        {"Nul.APP", "Nul_.APP"},
        {"PRN.app", "PRN_.app"},
        {"AUX.app", "AUX_.app"},
        {"COM1.app", "COM1_.app"},
        {"lpt9.app", "lpt9_.app"},
        {"COM\xC2\xB2.app", "COM\xC2\xB2_.app"},  // COM and LPT with a superscript digit, in UTF-8
        {"lpt\xC2\xB9.app", "lpt\xC2\xB9_.app"},
        {"COM\xC2\xB3.app", "COM\xC2\xB3_.app"},
        {"COM\xC2\xB4.app", "COM\xC2\xB4.app"},  // an acute accent: no digit
        {"COM\xFD.app", "COM_.app"},             // a code page 437 byte is no UTF-8
        {"con.txt.app", "con_.txt.app"},         // any extension
        {"CON .app", "CON _.app"},               // spaces before the extension do not count
        {"CON", "CON_"},
        {"COM0.app", "COM0.app"},  // not devices
        {"COM10.app", "COM10.app"},
        {"CONSOLE.APP", "CONSOLE.APP"},
        {"LPT.app", "LPT.app"},
        {"xCON.app", "xCON.app"},
        {"name.", "name_"},
        {"name. .", "name___"},
        {"name ", "name_"},
        {"\xC3\xA9.app", "\xC3\xA9.app"},  // characters beyond ASCII as they are
        {"\xC3\x87\xE2\x96\x91\xF0\x9F\x98\x80.app", "\xC3\x87\xE2\x96\x91\xF0\x9F\x98\x80.app"},
        {"a\xFF\x82.app", "a__.app"},       // bytes of no UTF-8 character
        {"a\xC3.app", "a_.app"},            // a character cut short
        {"a\xC0\xAF.app", "a__.app"},       // an overlong slash
        {"a\xED\xA0\x80.app", "a___.app"},  // a surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(mended(c.name), c.mended) << c.name;
}

std::u16string utf16(const std::string& name) {
    const WindowsName wide = windows_name_utf16(name.c_str());
    EXPECT_EQ(wide.units[wide.length], 0) << name;
    return std::u16string(wide.units, static_cast<std::size_t>(wide.length));
}

TEST(WindowsNames, GoToTheSystemAsUtf16) {
    const struct {
        std::string name;  // UTF-8
        std::u16string wide;
    } cases[] = {
        {"Quasar.app", u"Quasar.app"},
        {"Bj\xC3\xB6rk \xC3\x9F\x7F.app", u"Bj\u00F6rk \u00DF\u007F.app"},  // o diaeresis, sharp s, DEL
        {"\xC3\x87\xE2\x96\x91.app", u"\u00C7\u2591.app"},                  // C cedilla, light shade
        {"\xF0\x9F\x98\x80.app", u"\U0001F600.app"},                        // a surrogate pair
        {"a\xFF.app", u"a_.app"},                                           // no UTF-8: as the mend has it
    };
    for (const auto& c : cases) EXPECT_EQ(utf16(c.name), c.wide) << c.name;
}

TEST(WindowsErrors, MapOntoTheDosNumbers) {
    const struct {
        unsigned long code;
        int number;
    } cases[] = {
        {2, 2},    {3, 3},     {4, 4},      {5, 5},    {6, 6}, {15, 15},  // DOS numbers as they are
        {19, 150}, {21, 152},  {29, 160},   {31, 162},                    // critical errors
        {32, 5},   {33, 5},    {80, 5},     {183, 5},                     // sharing, exists
        {39, 101}, {112, 101},                                            // disk full
        {123, 3},  {206, 3},   {267, 3},                                  // bad names
        {0, 162},  {87, 162},  {1450, 162},                               // anything else
    };
    for (const auto& c : cases) EXPECT_EQ(dos_error_number_of_windows_code(c.code), c.number) << c.code;
}

}  // namespace
