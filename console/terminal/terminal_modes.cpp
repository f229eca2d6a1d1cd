// The raw line modes of the run, from the modes the terminal was found in.
#include "terminal_modes.h"

termios raw_terminal_modes(const termios& saved, ControlKeys control_keys) {
    termios raw = saved;
    // Bytes as typed: no line editing, echo, flow control (Ctrl-S and Ctrl-Q
    // are editing keys here) or CR translation; output as sent.
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // As signals, Ctrl-C, Ctrl-Z and Ctrl-\ work at once: the break request
    // arrives however many keys wait before it.
    if (control_keys == ControlKeys::Signals)
        raw.c_lflag |= ISIG;
    else
        raw.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    // The signal keys flush no queue: the frame under way still reaches the
    // terminal whole, so a break costs only its "^C" and not a repaint. The
    // keys typed before it are dropped by the run itself.
    raw.c_lflag |= NOFLSH;
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    // A read returns what has come, or nothing at once: it follows a poll,
    // and the input may have been flushed meanwhile.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    return raw;
}
