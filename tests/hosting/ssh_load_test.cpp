// Many applicants at once on one OpenSSH server: twenty sessions with the
// same handle each keep their own complete application, and twenty sessions
// hung up at random moments leave no process and no file. The figures are
// printed, and shown by ./build.sh test.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "hosting_support.h"
#include "screens.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int sessions_at_once = 20;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(SshLoad, TwentySessionsWithTheSameHandleKeepTwentyApplications) {
    SshServer server("", " --max-per-source=" + std::to_string(sessions_at_once));
    ASSERT_TRUE(server.started());
    const auto start = Clock::now();
    std::vector<std::unique_ptr<PtySession>> clients;
    for (int i = 0; i < sessions_at_once; ++i) clients.push_back(std::make_unique<PtySession>(server.client_session()));
    // All twenty on the form at the same time, then each types its own real
    // name under the same handle.
    for (auto& client : clients) reach_form(*client);
    EXPECT_EQ(processes_in(server.inbox()).size(), 2u * sessions_at_once) << "a launcher and a kyxapp per session";
    for (int i = 0; i < sessions_at_once; ++i) type_short_form(*clients[i], "Quasar", "Applicant " + std::to_string(i));
    int completed = 0;
    for (auto& client : clients) completed += client->wait_exit(20000) == 0;
    const double elapsed = seconds_since(start);
    clients.clear();

    const std::vector<std::string> sessions = session_directories(server.inbox());
    std::set<std::string> contents;
    int complete_files = 0;
    for (const std::string& session : sessions) {
        const std::vector<std::string> entries = entries_below(server.inbox() + "/" + session);
        EXPECT_EQ(entries, std::vector<std::string>{"Quasar.app"}) << session;
        const std::string bytes = read_file_bytes(server.inbox() + "/" + session + "/Quasar.app");
        contents.insert(bytes);
        // Complete: the last separator line ends the file.
        complete_files += bytes.size() > 700 && bytes.back() == '\xC4';
    }
    report_figure("ssh load: %d sessions at once, same handle: %d completed, %zu session directories, "
                  "%d complete files, %zu distinct, %.1f s in all",
                  sessions_at_once, completed, sessions.size(), complete_files, contents.size(), elapsed);
    EXPECT_EQ(completed, sessions_at_once);
    EXPECT_EQ(sessions.size(), static_cast<std::size_t>(sessions_at_once));
    EXPECT_EQ(complete_files, sessions_at_once);
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(sessions_at_once));
    EXPECT_TRUE(processes_in(server.inbox()).empty());
}

TEST(SshLoad, TwentySessionsHungUpAtRandomMomentsLeaveNothing) {
    SshServer server("", " --max-per-source=" + std::to_string(sessions_at_once));
    ASSERT_TRUE(server.started());
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moment_ms(0, 4000);
    std::vector<std::unique_ptr<PtySession>> clients;
    std::vector<int> moments;
    for (int i = 0; i < sessions_at_once; ++i) {
        clients.push_back(std::make_unique<PtySession>(server.client_session()));
        moments.push_back(moment_ms(random));
    }
    // Each client is driven towards the form (a key on each title screen,
    // then typing) and killed at its own moment, wherever it is then:
    // logging in, on a title screen, in the middle of an entry.
    const auto start = Clock::now();
    std::vector<bool> killed(sessions_at_once, false);
    int left = sessions_at_once;
    std::vector<int> keys_sent(sessions_at_once, 0);
    int logging_in = 0, on_title = 0, on_form = 0;
    while (left > 0) {
        for (int i = 0; i < sessions_at_once; ++i) {
            if (killed[i]) continue;
            if (seconds_since(start) * 1000 >= moments[i]) {
                PtySession& client = *clients[i];
                if (client.row_text(25).find("F10") != std::string::npos || client.cell(2, 25).glyph != U' ')
                    ++on_form;
                else if (screen_matches(client, logo_screen) || screen_matches(client, instructions_screen))
                    ++on_title;
                else
                    ++logging_in;
                client.send_signal(SIGKILL);
                killed[i] = true;
                --left;
                continue;
            }
            // A key every 400 ms or so, as a person types.
            clients[i]->settle(5, 5);
            if (static_cast<int>(seconds_since(start) * 1000) / 400 > keys_sent[i]) {
                clients[i]->send(" ");
                ++keys_sent[i];
            }
        }
    }
    const auto hung_up = Clock::now();
    const bool no_process = eventually([&] { return processes_in(server.inbox()).empty(); }, 10000);
    const double gone = seconds_since(hung_up);
    // And none comes later from a connection still being torn down.
    ::usleep(500 * 1000);
    const bool no_file = eventually([&] { return entries_below(server.inbox()).empty(); }, 2000);
    report_figure("ssh load: %d sessions hung up between 0 and 4 s (%d logging in, %d on a title "
                  "screen, %d on the form): last process gone %.0f ms after the last hang-up; %zu processes and "
                  "%zu entries left in the inbox",
                  sessions_at_once, logging_in, on_title, on_form, gone * 1000, processes_in(server.inbox()).size(),
                  entries_below(server.inbox()).size());
    EXPECT_TRUE(no_process);
    EXPECT_TRUE(processes_in(server.inbox()).empty());
    EXPECT_TRUE(no_file);
}

}  // namespace
