// kyxapp behind a real OpenSSH server with the Match block of doc/hosting.md, reached
// by the real ssh client in a pseudo-terminal: the application lands in a
// session directory of its own, a hang-up leaves nothing behind, and the
// account gives nothing but kyxapp.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hosting_support.h"
#include "screens.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class SshHosting : public ::testing::Test {
protected:
    SshServer server;
};

TEST_F(SshHosting, TypicalRunLandsOneExactFileInItsOwnSessionDirectory) {
    ASSERT_TRUE(server.started());
    const std::string expected = local_application("Quasar", "Anna Svensson");
    {
        PtySession client(server.client_session());
        fill_short_form(client, "Quasar", "Anna Svensson");
        EXPECT_EQ(client.wait_exit(10000), 0);
        // The closing screen, and below it the launcher's receipt.
        expect_receipt(client, "Quasar.app");
    }
    const std::vector<std::string> sessions = session_directories(server.inbox());
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(entries_below(server.inbox() + "/" + sessions[0]), std::vector<std::string>{"Quasar.app"});
    EXPECT_EQ(read_file_bytes(server.inbox() + "/" + sessions[0] + "/Quasar.app"), expected);
    // Made under the launcher's umask: the serving account's alone.
    struct stat directory = {}, file = {};
    ASSERT_EQ(::stat((server.inbox() + "/" + sessions[0]).c_str(), &directory), 0);
    ASSERT_EQ(::stat((server.inbox() + "/" + sessions[0] + "/Quasar.app").c_str(), &file), 0);
    EXPECT_EQ(directory.st_mode & 0777, 0700u);
    EXPECT_EQ(file.st_mode & 0077, 0u);
    EXPECT_TRUE(processes_in(server.inbox()).empty());
}

// The client killed, its pseudo-terminal closed, the connection dropped: in
// each case kyxapp ends at once, and neither a file nor a process is left.
TEST_F(SshHosting, HangUpInTheFormLeavesNothingBehind) {
    ASSERT_TRUE(server.started());
    const struct {
        const char* name;
        bool close_terminal;  // else the client is killed
    } cases[] = {{"client killed", false}, {"client's terminal closed", true}};
    for (const auto& hang_up : cases) {
        SCOPED_TRACE(hang_up.name);
        auto client = std::make_unique<PtySession>(server.client_session());
        reach_form(*client);
        client->send("Quas");  // in the middle of an entry
        ASSERT_TRUE(client->wait_for_text(6, "Quas"));
        ASSERT_FALSE(processes_in(server.inbox()).empty());
        const auto start = Clock::now();
        if (hang_up.close_terminal)
            client.reset();
        else
            client->send_signal(SIGKILL);
        EXPECT_TRUE(eventually([&] { return processes_in(server.inbox()).empty(); }, 5000))
            << "processes left: " << processes_in(server.inbox()).size();
        report_figure("ssh, %s: session gone %.0f ms after the hang-up", hang_up.name, ms_since(start));
        EXPECT_TRUE(eventually([&] { return entries_below(server.inbox()).empty(); }, 2000));
        client.reset();
    }
}

// A client that stops answering (its connection silent, not closed): kyxapp
// waits without spinning, and ends as soon as the connection does.
TEST_F(SshHosting, SilentClientCostsNoCpuAndEndsWithItsConnection) {
    ASSERT_TRUE(server.started());
    PtySession client(server.client_session());
    reach_form(client);
    client.send_signal(SIGSTOP);
    std::vector<pid_t> session = processes_in(server.inbox());
    ASSERT_FALSE(session.empty());
    double before = 0;
    for (pid_t pid : session) before += cpu_seconds(pid);
    ::usleep(2000 * 1000);
    double after = 0;
    for (pid_t pid : session) after += cpu_seconds(pid);
    report_figure("ssh, silent client: %.0f ms of CPU in 2 s", (after - before) * 1000);
    EXPECT_LT(after - before, 0.05);
    client.send_signal(SIGKILL);
    EXPECT_TRUE(eventually([&] { return processes_in(server.inbox()).empty(); }, 5000));
    EXPECT_TRUE(eventually([&] { return entries_below(server.inbox()).empty(); }, 2000));
}

// Whatever the client asks for, the account runs kyxapp or nothing: a
// command of its own, no terminal, a forwarding.
TEST_F(SshHosting, TheAccountGivesKyxappAndNothingElse) {
    ASSERT_TRUE(server.started());
    {
        PtySession client(server.client_session({"-tt"}, {"/bin/sh", "-c", "'echo shell escape'"}));
        ASSERT_TRUE(client.wait_until([&] { return screen_matches(client, logo_screen); }, 10000));
        client.send("\x03");
        EXPECT_EQ(client.wait_exit(10000), 255);
        EXPECT_EQ(client.output().find("shell escape"), std::string::npos);
    }
    {
        // Without a terminal, with or without a command: the applicant is
        // told how to connect, and kyxapp does not start.
        for (const std::vector<std::string>& command : {std::vector<std::string>{}, {"sh", "-c", "id"}}) {
            PtySession client(server.client_session({"-T"}, command));
            EXPECT_EQ(client.wait_exit(10000), 64);
            EXPECT_NE(client.output().find("connect with ssh -t."), std::string::npos) << escape_bytes(client.output());
            EXPECT_EQ(client.output().find("Runtime error"), std::string::npos) << escape_bytes(client.output());
        }
    }
    {
        // A forwarding to a port that listens (the server's own): refused.
        PtySession client(server.client_session({"-W", "127.0.0.1:" + std::to_string(server.port())}));
        EXPECT_NE(client.wait_exit(10000), 0);
        EXPECT_NE(client.output().find("forwarding failed"), std::string::npos) << escape_bytes(client.output());
    }
    EXPECT_TRUE(eventually([&] { return entries_below(server.inbox()).empty(); }, 2000))
        << "a session without an application left its directory";
}

// One client that opens session after session and types nothing (as
// `sleep 60 | ssh -tt` does) holds three at most, and only until the idle
// limit: a second client, from another address, gets in meanwhile and
// completes its application, and the first one's sessions end, each with
// its line, and leave nothing.
TEST(SshLimits, IdleSessionsFromOneClientCannotLockOutASecondClient) {
    SshServer server("", " --max-sessions=5 --idle-limit=5");
    ASSERT_TRUE(server.started());
    std::vector<std::unique_ptr<PtySession>> idle;
    int on_logo = 0, turned_away = 0;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(std::make_unique<PtySession>(server.client_session()));
        PtySession& client = *idle.back();
        ASSERT_TRUE(client.wait_until([&] { return !client.running() || screen_matches(client, logo_screen); }, 10000));
        if (client.running()) {
            ++on_logo;
        } else {
            turned_away += client.wait_exit() == 75;
            EXPECT_NE(client.output().find("too many sessions from your address"), std::string::npos)
                << escape_bytes(client.output());
        }
    }
    EXPECT_EQ(on_logo, 3);
    EXPECT_EQ(turned_away, 2);
    {
        PtySession second(server.client_session({"-tt", "-b", "127.0.0.2"}));
        fill_short_form(second, "Quasar", "Anna Svensson");
        EXPECT_EQ(second.wait_exit(10000), 0);
        expect_receipt(second, "Quasar.app");
    }
    for (auto& client : idle) {
        if (!client->running()) continue;
        EXPECT_EQ(client->wait_exit(20000), 129);
        EXPECT_NE(client->output().find("no key was pressed for 5 seconds."), std::string::npos)
            << escape_bytes(client->output());
    }
    idle.clear();
    PtySession again(server.client_session());
    EXPECT_TRUE(again.wait_until([&] { return screen_matches(again, logo_screen); }, 10000));
    again.send("\x03");
    EXPECT_EQ(again.wait_exit(10000), 255);
    const std::vector<std::string> sessions = session_directories(server.inbox());
    ASSERT_EQ(sessions.size(), 1u);
    // The second client's application is in its source's record of applications left.
    EXPECT_EQ(entries_below(server.inbox()),
              (std::vector<std::string>{".locks/127.0.0.2.left", sessions[0], sessions[0] + "/Quasar.app"}));
}

// A client that logs in and opens no session (ssh -N) starts no launcher,
// so none of its limits holds it, and MaxStartups counts it no more: the
// Match block's UnusedConnectionTimeout closes it, with its sshd processes,
// and it leaves nothing in the inbox. A few at once, while an applicant's
// session goes on beside them.
TEST(SshLimits, AConnectionThatOpensNoSessionIsClosed) {
    std::ifstream block(KYX_SOURCE_DIR "/hosting/sshd_config.kyxapp");
    std::string line, setting;
    while (std::getline(block, line))
        if (line.find("UnusedConnectionTimeout") != std::string::npos && line.find('#') == std::string::npos)
            setting = line.substr(line.find_first_not_of(' '));
    ASSERT_FALSE(setting.empty()) << "no UnusedConnectionTimeout in the Match block";
    if (!sshd_accepts_in_match(setting))
        GTEST_SKIP() << "this sshd does not accept " << setting << " (before OpenSSH 9.2)";
    const double timeout_s = std::stod(setting.substr(setting.find(' ') + 1));

    SshServer server;
    ASSERT_TRUE(server.started());
    const auto start = Clock::now();
    std::vector<std::unique_ptr<PtySession>> unused;
    for (int i = 0; i < 3; ++i) unused.push_back(std::make_unique<PtySession>(server.client_session({"-N"})));
    PtySession applicant(server.client_session());
    reach_form(applicant);
    for (auto& client : unused) EXPECT_EQ(client->wait_exit(1000), -1) << "not logged in: " << client->output();
    for (auto& client : unused) {
        EXPECT_NE(client->wait_exit(static_cast<int>(timeout_s * 1000) + 15000), -1) << "still connected";
        const double lasted_s = ms_since(start) / 1000;
        EXPECT_GE(lasted_s, timeout_s - 1);
        EXPECT_LE(lasted_s, timeout_s + 10);
    }
    report_figure("ssh -N: three connections that opened no session closed after %.1f s", ms_since(start) / 1000);
    EXPECT_TRUE(applicant.running()) << "the applicant's session ended with them";
    applicant.send("\x03");
    EXPECT_EQ(applicant.wait_exit(10000), 255);
    EXPECT_TRUE(eventually([&] { return entries_below(server.inbox()).empty(); }, 2000));
}

}  // namespace
