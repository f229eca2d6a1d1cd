// kyxapp behind inetutils-telnetd, started for one connection with the
// launcher as its login program and run as the serving account, reached by
// the real telnet client in a pseudo-terminal.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hosting_support.h"
#include "screens.h"

namespace {

struct TelnetHost {
    std::string directory = make_temporary_directory();
    std::string inbox = make_inbox(directory, serving_account());
    std::string login_program = launcher_for_any_user() + " " + inbox;
};

// The client in its command mode first, as a user would set it up: it offers
// KYXAPP to the server, which must not let the client choose the program.
PtyOptions telnet_client(const std::string& term = "xterm-256color") {
    PtyOptions options;
    options.program = "/usr/bin/telnet";
    options.environment = {"TERM=" + term};
    return options;
}

void connect(PtySession& client, int port) {
    ASSERT_TRUE(client.wait_for_text(1, "telnet>"));
    client.send("environ define KYXAPP /bin/false\r");
    client.send("environ export KYXAPP\r");
    client.send("open 127.0.0.1 " + std::to_string(port) + "\r");
}

// As the launcher with its inbox, and as the applicants' login shell, which
// takes the inbox from the host's configuration (root's: when the tests run
// as root).
TEST(TelnetHosting, TypicalRunLandsOneExactFileInItsOwnSessionDirectory) {
    const std::string expected = local_application("Quasar", "Anna Svensson");
    for (const bool through_shell : {false, true}) {
        SCOPED_TRACE(through_shell ? "kyxapp-shell" : "kyxapp-session");
        if (through_shell && ::geteuid() != 0) continue;
        TelnetHost host;
        TelnetServer server(through_shell ? shell_for_any_user("inbox " + host.inbox + "\n") : host.login_program);
        {
            PtySession client(telnet_client());
            connect(client, server.port());
            fill_short_form(client, "Quasar", "Anna Svensson");
            // The client's own "Connection closed" scrolls the closing screen
            // away: the file is the proof.
            client.wait_exit(10000);
        }
        EXPECT_TRUE(eventually([&] { return server.finished(); }, 5000)) << "telnetd still runs";
        const std::vector<std::string> sessions = session_directories(host.inbox);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(entries_below(host.inbox + "/" + sessions[0]), std::vector<std::string>{"Quasar.app"});
        EXPECT_EQ(read_file_bytes(host.inbox + "/" + sessions[0] + "/Quasar.app"), expected);
        EXPECT_TRUE(processes_in(host.inbox).empty());
    }
}

// The terminal type that the client announces is the TERM that the program
// started by the launcher sees (a stand-in that prints it, then kyxapp, which
// Ctrl-C ends: under ansi-bbs it draws in code page 437, not for this
// emulator).
TEST(TelnetHosting, AnnouncedTerminalTypeReachesTerm) {
    TelnetHost host;
    const std::string bin = launcher_for_any_user().substr(0, launcher_for_any_user().rfind('/'));
    const std::string printer = host.directory + "/print-term";
    {
        std::ofstream script(printer);
        script << "#!/bin/sh\nprintf 'TERM=[%s]\\r\\n' \"$TERM\"\nexec " << bin << "/kyxapp\n";
    }
    ::chmod(printer.c_str(), 0755);
    for (const std::string term : {"ansi-bbs", "xterm-256color"}) {
        SCOPED_TRACE(term);
        TelnetServer server("/usr/bin/env KYXAPP=" + printer + " " + host.login_program);
        PtySession client(telnet_client(term));
        connect(client, server.port());
        ASSERT_TRUE(client.wait_until([&] { return client.output().find("TERM=[") != std::string::npos; }, 10000));
        EXPECT_TRUE(client.wait_until([&] { return client.output().find("TERM=[" + term + "]") != std::string::npos; }))
            << escape_bytes(client.output());
        client.settle(300);
        client.send("\x03");
        EXPECT_TRUE(eventually([&] { return server.finished(); }, 5000));
    }
    EXPECT_TRUE(session_directories(host.inbox).empty());
}

// The client killed in the middle of the form: kyxapp, the launcher and
// telnetd end at once, and the session leaves no file.
TEST(TelnetHosting, HangUpInTheFormLeavesNothingBehind) {
    TelnetHost host;
    TelnetServer server(host.login_program);
    PtySession client(telnet_client());
    connect(client, server.port());
    reach_form(client);
    client.send("Quas");
    ASSERT_TRUE(client.wait_for_text(6, "Quas"));
    ASSERT_FALSE(processes_in(host.inbox).empty());
    client.send_signal(SIGKILL);
    EXPECT_TRUE(eventually([&] { return processes_in(host.inbox).empty(); }, 5000));
    EXPECT_TRUE(eventually([&] { return server.finished(); }, 5000)) << "telnetd still runs";
    EXPECT_TRUE(eventually([&] { return entries_below(host.inbox).empty(); }, 2000));
}

}  // namespace
