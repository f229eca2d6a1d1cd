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
        {"COM\xFD.app", "COM\xFD_.app"},  // COM with code page 437's superscript two
        {"con.txt.app", "con_.txt.app"},  // any extension
        {"CON .app", "CON _.app"},        // spaces before the extension do not count
        {"CON", "CON_"},
        {"COM0.app", "COM0.app"},  // not devices
        {"COM10.app", "COM10.app"},
        {"CONSOLE.APP", "CONSOLE.APP"},
        {"LPT.app", "LPT.app"},
        {"xCON.app", "xCON.app"},
        {"name.", "name_"},
        {"name. .", "name___"},
        {"name ", "name_"},
    };
    for (const auto& c : cases) EXPECT_EQ(mended(c.name), c.mended) << c.name;
}

TEST(WindowsNames, GoesToTheSystemAsUtf16WithCodePage437Glyphs) {
    const WindowsName wide = windows_name_utf16("Bj\x94rk \xE1\x7F.app");  // o diaeresis, sharp s, DEL
    const std::u16string expected = u"Bj\u00F6rk \u00DF\u007F.app";
    EXPECT_EQ(std::u16string(wide.units, static_cast<std::size_t>(wide.length)), expected);
    EXPECT_EQ(wide.units[wide.length], 0);
}

TEST(WindowsErrors, MapOntoTheDosNumbers) {
    const struct {
        unsigned long code;
        int number;
    } cases[] = {
        {2, 2},      {3, 3},     {4, 4},      {5, 5},     {6, 6},     {15, 15},   // DOS numbers as they are
        {19, 150},   {21, 152},  {29, 160},   {31, 162},                          // critical errors
        {32, 5},     {33, 5},    {80, 5},     {183, 5},                           // sharing, exists
        {39, 101},   {112, 101},                                                  // disk full
        {123, 3},    {206, 3},   {267, 3},                                        // bad names
        {0, 162},    {87, 162},  {1450, 162},                                     // anything else
    };
    for (const auto& c : cases) EXPECT_EQ(dos_error_number_of_windows_code(c.code), c.number) << c.code;
}

}  // namespace
