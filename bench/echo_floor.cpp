// The floor of key latency: a program that does the least a terminal program
// can do with a key. It puts the terminal in raw mode, says it is ready with
// one cursor-home sequence, then writes every byte it reads straight back,
// until the terminal hangs up. The benchmark times a key from its write to
// its echo, beside kyxapp's and ncursesw's frames.
#include <termios.h>
#include <unistd.h>

int main() {
    termios modes;
    if (::tcgetattr(STDIN_FILENO, &modes) != 0) return 1;
    ::cfmakeraw(&modes);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0) return 1;
    if (::write(STDOUT_FILENO, "\x1b[H", 3) != 3) return 1;
    char bytes[256];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) return 0;
        if (::write(STDOUT_FILENO, bytes, static_cast<size_t>(n)) != n) return 1;
    }
}
