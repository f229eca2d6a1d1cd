// The applicants' login shell, kyxapp-shell: an account with it and an
// empty password, as doc/hosting.md sets up kyx, gives kyxapp and nothing
// else, whichever way one logs in (su from another account, login on a
// terminal, sshd with a command of the client's own). And the shell on its
// own: it runs only with a configuration that root alone may have written.
// These tests make system accounts: they run as root, and skip otherwise.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include <string>
#include <vector>

#include "hosting_support.h"
#include "screens.h"

namespace {

// A host: its configuration beside the tests' shell, the inbox the account
// owns, and the account.
struct ApplicantHost {
    std::string directory = make_temporary_directory();
    std::string inbox = directory + "/inbox";
    std::string shell = shell_for_any_user("# the tests' host\ninbox " + inbox + "\nmax-sessions 10\n");
    TestAccount account{shell, directory};

    ApplicantHost() {
        ::chmod(directory.c_str(), 0755);
        if (::mkdir(inbox.c_str(), 0700) != 0 || ::chown(inbox.c_str(), account.uid(), account.gid()) != 0)
            ADD_FAILURE() << "cannot make the inbox " << inbox;
    }
};

// What the account gave: kyxapp's logo, and a session directory that the
// account made in the inbox; then Ctrl-C ends it, and nothing is left.
void expect_kyxapp_only(PtySession& session, const ApplicantHost& host) {
    ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }, 10000))
        << escape_bytes(session.output());
    const std::vector<std::string> sessions = session_directories(host.inbox);
    ASSERT_EQ(sessions.size(), 1u);
    struct stat made = {};
    ASSERT_EQ(::stat((host.inbox + "/" + sessions[0]).c_str(), &made), 0);
    EXPECT_EQ(made.st_uid, host.account.uid());
    session.send("\x03");
    session.wait_exit(10000);
    EXPECT_EQ(session.output().find("shell escape"), std::string::npos) << escape_bytes(session.output());
    EXPECT_EQ(session.output().find("uid="), std::string::npos) << escape_bytes(session.output());
    EXPECT_TRUE(eventually([&] { return entries_below(host.inbox).empty(); }, 5000));
}

TEST(ApplicantShell, EveryLoginGivesKyxappOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an account";
    ApplicantHost host;
    ASSERT_TRUE(host.account.made());
    const std::string& name = host.account.name();
    const struct {
        const char* way;
        std::string program;
        std::vector<std::string> arguments;
        bool as_another_user;  // nobody, which has to pass the account's (empty) password
    } cases[] = {
        {"su from another account", "/bin/su", {name}, true},
        {"su with a command", "/bin/su", {"-c", "echo shell escape; id", name}, true},
        {"su with a shell of its own", "/bin/su", {"-s", "/bin/sh", "-c", "echo shell escape", name}, true},
        {"su -l", "/bin/su", {"-l", name}, true},
        {"login on a terminal", "/bin/login", {name}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        PtyOptions options;
        options.program = c.program;
        options.arguments = c.arguments;
        options.as_unprivileged_user = c.as_another_user;
        // A client's own choice of program, which must not count.
        options.environment = {"KYXAPP=/bin/sh"};
        PtySession session(options);
        expect_kyxapp_only(session, host);
    }
}

// sshd with the Match block of doc/hosting.md: the account's own shell runs
// the ForceCommand, and a client's command changes nothing.
TEST(ApplicantShell, SshWithACommandGivesKyxappOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make an account";
    ApplicantHost host;
    ASSERT_TRUE(host.account.made());
    SshServer server(host.account.name());
    ASSERT_TRUE(server.started());
    {
        PtySession client(server.client_session({"-tt"}, {"sh", "-c", "'echo shell escape; id'"}));
        expect_kyxapp_only(client, host);
    }
    {
        PtySession client(server.client_session({"-T"}, {"sh", "-c", "'echo shell escape; id'"}));
        EXPECT_EQ(client.wait_exit(10000), 64);
        EXPECT_NE(client.output().find("connect with ssh -t."), std::string::npos) << escape_bytes(client.output());
        EXPECT_EQ(client.output().find("uid="), std::string::npos) << escape_bytes(client.output());
    }
    EXPECT_TRUE(entries_below(host.inbox).empty());
}

// The shell run directly, as sshd or su would run it: its arguments never
// count, its configuration does, and only one that is root's alone.
TEST(ApplicantShell, RunsOnlyWithASafeConfiguration) {
    if (::geteuid() != 0) GTEST_SKIP() << "the configuration must be root's";
    const std::string inbox = make_temporary_directory() + "/inbox";
    const struct {
        const char* name;
        std::string configuration;
        mode_t mode, directory_mode;
        const char* refusal;  // nullptr: kyxapp runs
    } cases[] = {
        {"a command of the client's", "inbox " + inbox + "\n", 0644, 0755, nullptr},
        {"writable by the group", "inbox " + inbox + "\n", 0664, 0755, "is not a regular file written by root alone"},
        {"in a directory others may write to", "inbox " + inbox + "\n", 0644, 0777, "is not root's alone"},
        {"no inbox named", "# nothing\n", 0644, 0755, "names no inbox"},
        {"a relative inbox", "inbox inbox\n", 0644, 0755, "the inbox must be an absolute path"},
        {"an unknown setting", "inbox " + inbox + "\nprogram /bin/sh\n", 0644, 0755, "unknown setting program"},
        {"a limit reached", "inbox " + inbox + "\nmax-sessions 0\n", 0644, 0755, "please try again later."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shell = shell_for_any_user(c.configuration);
        const std::string directory = shell.substr(0, shell.rfind('/'));
        ::chmod((directory + "/hosting.conf").c_str(), c.mode);
        ::chmod(directory.c_str(), c.directory_mode);
        PtyOptions options;
        options.program = shell;
        options.arguments = {"-c", "echo shell escape"};
        PtySession session(options);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }));
            session.send("\x03");
            EXPECT_EQ(session.wait_exit(), 255);
        } else {
            EXPECT_NE(session.wait_exit(), 0);
            EXPECT_NE(session.output().find(c.refusal), std::string::npos) << escape_bytes(session.output());
        }
        EXPECT_EQ(session.output().find("shell escape"), std::string::npos);
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

// What a soak of the shell found, as a table: a configuration the shell
// cannot use is the administrator's fault. Root, trying the configuration,
// reads what is wrong and where; the applicant reads only that the service
// is not available; neither waits. A configuration read to its end is used
// to its end.
TEST(ApplicantShell, AFaultyConfigurationIsToldToTheAdministratorOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "the configuration must be root's";
    const std::string inbox = make_temporary_directory() + "/inbox";
    const std::string padding(65000, '#');
    const struct {
        const char* name;
        std::string configuration;
        bool fifo;
        const char* fault;  // nullptr: kyxapp runs with this inbox
    } cases[] = {
        {"a setting across the 64 KiB mark", padding + "\n" + std::string(600, '#') + "\ninbox " + inbox + "\n", false,
         "is larger than 64 KiB"},
        {"a file read to its end just below 64 KiB", padding + "\ninbox " + inbox + "\n", false, nullptr},
        {"a FIFO", "", true, "is not a regular file written by root alone"},
        {"a NUL byte in a value", "inbox " + inbox + std::string(1, '\0') + "x\n", false,
         "line 1: a control character (byte 0)"},
        {"a byte-order mark", "\xEF\xBB\xBFinbox " + inbox + "\n", false, "line 1: a byte-order mark"},
        {"a limit as a float", "inbox " + inbox + "\nmax-sessions 1e3\n", false,
         "line 2: max-sessions 1e3 is not a whole number"},
        {"a negative limit", "inbox " + inbox + "\nmax-sessions -5\n", false,
         "line 2: max-sessions -5 is not a whole number"},
        {"a limit past any number", "inbox " + inbox + "\nmin-free 99999999999999999999999\n", false,
         "line 2: min-free 99999999999999999999999 is too large"},
        {"an idle limit of nothing", "inbox " + inbox + "\nidle-limit 0\n", false,
         "line 2: idle-limit 0 must be at least 1"},
        {"a time without a known unit", "inbox " + inbox + "\n\nsession-limit 2d\n", false,
         "line 3: session-limit 2d is not a time"},
        {"no sessions per source", "inbox " + inbox + "\nmax-per-source 0\n", false,
         "line 2: max-per-source 0 must be at least 1"},
    };
    constexpr const char* not_available = "the service is not available at the moment, please try again later.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shell = shell_for_any_user(c.configuration);
        const std::string configuration = shell.substr(0, shell.rfind('/')) + "/hosting.conf";
        if (c.fifo) {
            ASSERT_EQ(::unlink(configuration.c_str()), 0);
            ASSERT_EQ(::mkfifo(configuration.c_str(), 0644), 0);
        }
        for (const bool as_applicant : {false, true}) {
            SCOPED_TRACE(as_applicant ? "as the applicant" : "as root");
            if (c.fault == nullptr && as_applicant) continue;  // the inbox is root's
            PtyOptions options;
            options.program = shell;
            options.as_unprivileged_user = as_applicant;
            PtySession session(options);
            if (c.fault == nullptr) {
                ASSERT_TRUE(session.wait_until([&] { return screen_matches(session, logo_screen); }))
                    << escape_bytes(session.output());
                EXPECT_EQ(session_directories(inbox).size(), 1u);
                session.send("\x03");
                session.wait_exit();
                continue;
            }
            EXPECT_EQ(session.wait_exit(5000), 1);
            EXPECT_NE(session.output().find(not_available), std::string::npos) << escape_bytes(session.output());
            const std::string detail = configuration + (c.fault[0] == 'l' ? ", " : " ") + c.fault;
            EXPECT_EQ(session.output().find(detail) == std::string::npos, as_applicant)
                << escape_bytes(session.output());
        }
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

// The inbox on a file system with room for bytes but no inode left: with
// min-free, the applicant is turned away at once (75), not after filling in
// the whole form.
TEST(ApplicantShell, AnInboxOutOfInodesTurnsSessionsAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    const std::string mount_point = make_temporary_directory();
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=4m,nr_inodes=200,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const ServingAccount account = serving_account();
    const std::string inbox = make_inbox(mount_point, account);
    for (int i = 0;; ++i) {
        std::ofstream filler(mount_point + "/filler-" + std::to_string(i));
        if (!filler) break;
    }
    const std::string shell = shell_for_any_user("inbox " + inbox + "\nmin-free 1K\n");
    PtyOptions options;
    options.program = shell;
    options.as_unprivileged_user = true;
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(), 75);
    EXPECT_NE(session.output().find("no more applications are taken at the moment"), std::string::npos)
        << escape_bytes(session.output());
    EXPECT_TRUE(entries_below(inbox).empty());
    ::umount2(mount_point.c_str(), MNT_DETACH);
}

}  // namespace
