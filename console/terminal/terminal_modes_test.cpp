// The raw line modes as the run sets them: each flag it needs whatever the
// saved modes had, reads that return at once, the signal keys kept or taken
// off as the profile says, and every flag it does not name kept.
#include "terminal_modes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One line-mode flag and whether the raw modes have it, whatever the saved
// modes had.
using ModeField = tcflag_t termios::*;
struct FlagCase {
    const char* name;
    ModeField field;
    tcflag_t flag;
    bool on;
};

constexpr FlagCase raw_flags[] = {
    // Keys as typed: no line editing, no echo, no special characters but the signals.
    {"ICANON", &termios::c_lflag, ICANON, false},
    {"ECHO", &termios::c_lflag, ECHO, false},
    {"ECHONL", &termios::c_lflag, ECHONL, false},
    {"IEXTEN", &termios::c_lflag, IEXTEN, false},
    {"ISIG", &termios::c_lflag, ISIG, true},
    // A signal key flushes nothing: the frame under way reaches the terminal.
    {"NOFLSH", &termios::c_lflag, NOFLSH, true},
    // Ctrl-S and Ctrl-Q reach the program; CR and NL come unchanged.
    {"IXON", &termios::c_iflag, IXON, false},
    {"IXOFF", &termios::c_iflag, IXOFF, false},
    {"ICRNL", &termios::c_iflag, ICRNL, false},
    {"INLCR", &termios::c_iflag, INLCR, false},
    {"IGNCR", &termios::c_iflag, IGNCR, false},
    {"ISTRIP", &termios::c_iflag, ISTRIP, false},
    {"IGNBRK", &termios::c_iflag, IGNBRK, false},
    {"BRKINT", &termios::c_iflag, BRKINT, false},
    {"PARMRK", &termios::c_iflag, PARMRK, false},
    // Output as sent: no LF to CR LF.
    {"OPOST", &termios::c_oflag, OPOST, false},
    {"PARENB", &termios::c_cflag, PARENB, false},
};

// Saved modes with every flag set, as a terminal at its most cooked, or none.
termios saved_modes(bool all_set) {
    termios t;
    std::memset(&t, all_set ? 0xFF : 0x00, sizeof t);
    t.c_cc[VINTR] = 0x03;
    t.c_cc[VSUSP] = 0x1A;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    return t;
}

TEST(RawTerminalModes, EachFlagIsSetAsTheRunNeedsWhateverTheSavedModesHad) {
    for (const bool all_set : {true, false}) {
        const termios raw = raw_terminal_modes(saved_modes(all_set), ControlKeys::Signals);
        for (const FlagCase& c : raw_flags)
            EXPECT_EQ((raw.*c.field & c.flag) != 0, c.on) << c.name << (all_set ? " from all set" : " from none set");
        EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8)) << (all_set ? "from all set" : "from none set");
    }
}

TEST(RawTerminalModes, ReadsReturnAtOnceAndTheSignalKeysStayAsSaved) {
    const termios raw = raw_terminal_modes(saved_modes(true), ControlKeys::Signals);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_cc[VINTR], 0x03);
    EXPECT_EQ(raw.c_cc[VSUSP], 0x1A);
}

// Flags the recipe does not name are the user's: kept as they were found.
TEST(RawTerminalModes, FlagsItDoesNotNameAreKept) {
    const termios saved = saved_modes(true);
    const termios raw = raw_terminal_modes(saved, ControlKeys::Signals);
    tcflag_t named_i = 0, named_o = 0, named_l = 0, named_c = CSIZE;
    for (const FlagCase& c : raw_flags) {
        if (c.field == &termios::c_iflag) named_i |= c.flag;
        if (c.field == &termios::c_oflag) named_o |= c.flag;
        if (c.field == &termios::c_lflag) named_l |= c.flag;
        if (c.field == &termios::c_cflag) named_c |= c.flag;
    }
    EXPECT_EQ(raw.c_iflag & ~named_i, saved.c_iflag & ~named_i);
    EXPECT_EQ(raw.c_oflag & ~named_o, saved.c_oflag & ~named_o);
    EXPECT_EQ(raw.c_lflag & ~named_l, saved.c_lflag & ~named_l);
    EXPECT_EQ(raw.c_cflag & ~named_c, saved.c_cflag & ~named_c);
    EXPECT_EQ(cfgetispeed(&raw), cfgetispeed(&saved));
    EXPECT_EQ(cfgetospeed(&raw), cfgetospeed(&saved));
}

// Control keys as bytes (the doorway terminals) take the signals off and
// change nothing else.
TEST(RawTerminalModes, ControlKeysAsBytesTakeTheSignalsOff) {
    for (const bool all_set : {true, false}) {
        const termios with_signals = raw_terminal_modes(saved_modes(all_set), ControlKeys::Signals);
        const termios raw = raw_terminal_modes(saved_modes(all_set), ControlKeys::Bytes);
        EXPECT_EQ(raw.c_lflag & ISIG, 0u);
        EXPECT_EQ(raw.c_lflag & ICANON, 0u);
        const char* from = all_set ? "from all set" : "from none set";
        EXPECT_EQ(raw.c_lflag | ISIG, with_signals.c_lflag) << from;
        EXPECT_EQ(raw.c_iflag, with_signals.c_iflag) << from;
        EXPECT_EQ(raw.c_oflag, with_signals.c_oflag) << from;
        EXPECT_EQ(raw.c_cflag, with_signals.c_cflag) << from;
        EXPECT_EQ(std::memcmp(raw.c_cc, with_signals.c_cc, sizeof raw.c_cc), 0) << from;
    }
}

}  // namespace
