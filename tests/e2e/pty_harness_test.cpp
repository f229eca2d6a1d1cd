// The harness itself: what a program writes after it has closed its
// terminal and opened it again is still read, as a login does when it
// hangs up its terminal (vhangup) before it starts the shell on it.
#include <string>

#include "pty_session.h"

namespace {

TEST(Harness, ReadsAProgramThatClosesItsTerminalAndOpensItAgain) {
    PtyOptions options;
    options.program = "/bin/sh";
    // For the sleep no one holds the terminal: the master reads EIO.
    options.arguments = {"-c", "exec </dev/null >/dev/null 2>&1; sleep 0.3; echo opened again >/dev/tty"};
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(5000), 0);
    EXPECT_NE(session.output().find("opened again"), std::string::npos) << escape_bytes(session.output());
}

}  // namespace
