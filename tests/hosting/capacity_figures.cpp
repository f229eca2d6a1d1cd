// What hosted sessions cost the server, as figures for doc/hosting.md (printed
// and added to build/hosting-figures.txt, never asserted): one idle and one
// busy session through the real sshd (its processes, their memory and CPU,
// the key echo), and many sessions of the launcher at once, each on a
// pseudo-terminal of its own as sshd would give it, with the key echo at 100,
// 500 and 1,000 sessions while every applicant types.
//
// The sessions are driven through bare pseudo-terminals, without a terminal
// emulator on the tests' side, so that a thousand of them measure the
// server's side and not the tests'.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "hosting_support.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A program on a pseudo-terminal of 80 x 25, its controlling terminal; the
// test reads what it writes and types into it.
class BareSession {
public:
    BareSession(const std::vector<std::string>& argv, const std::string& directory) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const std::string slave = ::ptsname(master_);
        const winsize size{25, 80, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            const int terminal = ::open(slave.c_str(), O_RDWR);
            if (terminal < 0) ::_exit(126);
            for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal, fd);
            if (terminal > 2) ::close(terminal);
            if (::chdir(directory.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", "xterm-256color", 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::fcntl(master_, F_SETFL, O_NONBLOCK);
    }
    ~BareSession() {
        hang_up();
        if (pid_ > 0) {
            for (int i = 0; i < 250 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i) ::usleep(20 * 1000);
            if (::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
        }
    }
    BareSession(const BareSession&) = delete;
    BareSession& operator=(const BareSession&) = delete;

    void hang_up() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    int fd() const { return master_; }
    bool started() const { return master_ >= 0 && pid_ > 0; }
    void send(const char* keys) {
        if (::write(master_, keys, std::strlen(keys)) < 0) return;
        sent_at = Clock::now();
        awaiting_echo = true;
    }
    // Reads what has come; true when anything did. The echo of the letter
    // typed is the first output that holds it (the form's blinking fields
    // are repainted on their own meanwhile, but never with a letter x).
    bool read_output() {
        char buffer[65536];
        bool any = false;
        for (ssize_t n; (n = ::read(master_, buffer, sizeof buffer)) > 0;) {
            any = true;
            bytes += static_cast<std::size_t>(n);
            if (std::memchr(buffer, 'x', static_cast<std::size_t>(n)) != nullptr) echo_seen = true;
        }
        if (any) last_output = Clock::now();
        return any;
    }

    std::size_t bytes = 0;
    Clock::time_point last_output{}, sent_at{};
    bool awaiting_echo = false, echo_seen = false;

private:
    int master_ = -1;
    pid_t pid_ = -1;
};

// Reads every session's output for the given time, and calls on_output for
// each that wrote something.
template <typename OnOutput>
void pump(std::vector<std::unique_ptr<BareSession>>& sessions, int ms, OnOutput on_output) {
    std::vector<pollfd> fds;
    for (auto& session : sessions) fds.push_back({session->fd(), POLLIN, 0});
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        const int left = static_cast<int>(std::max(0.0, ms_between(Clock::now(), end)));
        if (::poll(fds.data(), fds.size(), std::min(left, 5)) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & POLLIN) && sessions[i]->read_output()) on_output(*sessions[i]);
    }
}

// Until every session has written more than `more` bytes beyond `from`
// (theirs, by session): a screen drawn. False after the timeout.
bool until_all_drew(std::vector<std::unique_ptr<BareSession>>& sessions, const std::vector<std::size_t>& from,
                    std::size_t more, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < deadline) {
        pump(sessions, 50, [](BareSession&) {});
        bool all = true;
        for (std::size_t i = 0; i < sessions.size(); ++i) all = all && sessions[i]->bytes > from[i] + more;
        if (all) {
            pump(sessions, 300, [](BareSession&) {});  // and the rest of the screen
            return true;
        }
    }
    return false;
}

// The logo, a key, the instructions, a key: every session on the form. The
// screens are thousands of bytes each, their blinking a few dozen.
bool reach_forms(std::vector<std::unique_ptr<BareSession>>& sessions, int timeout_ms) {
    std::vector<std::size_t> from(sessions.size(), 0);
    if (!until_all_drew(sessions, from, 4000, timeout_ms)) return false;
    for (int screen = 0; screen < 2; ++screen) {
        for (std::size_t i = 0; i < sessions.size(); ++i) from[i] = sessions[i]->bytes;
        for (auto& session : sessions) session->send(" ");
        if (!until_all_drew(sessions, from, 2000, timeout_ms)) return false;
    }
    for (auto& session : sessions) session->awaiting_echo = false;
    return true;
}

struct EchoFigures {
    std::size_t keys = 0;
    double median_ms = 0, p99_ms = 0, max_ms = 0;
};

// Each session types a letter, then Backspace, and so on, one key every
// interval_ms, their phases spread at random over the interval, for
// duration_ms: the echo is the time from a letter to the first output that
// shows it.
EchoFigures type_everywhere(std::vector<std::unique_ptr<BareSession>>& sessions, int interval_ms, int duration_ms) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> phase(0, interval_ms - 1);
    const auto start = Clock::now();
    std::vector<Clock::time_point> due;
    std::vector<int> typed(sessions.size(), 0);
    for (std::size_t i = 0; i < sessions.size(); ++i) due.push_back(start + std::chrono::milliseconds(phase(random)));
    std::vector<double> echoes;
    const auto record = [&](BareSession& session) {
        if (!session.awaiting_echo || !session.echo_seen) return;
        session.awaiting_echo = false;
        echoes.push_back(ms_between(session.sent_at, session.last_output));
    };
    const auto end = start + std::chrono::milliseconds(duration_ms);
    while (Clock::now() < end) {
        const auto now = Clock::now();
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            if (now < due[i] || sessions[i]->awaiting_echo) continue;
            const bool letter = typed[i]++ % 2 == 0;
            sessions[i]->echo_seen = false;
            sessions[i]->send(letter ? "x" : "\x7f");
            sessions[i]->awaiting_echo = letter;
            due[i] += std::chrono::milliseconds(interval_ms);
        }
        pump(sessions, 2, record);
    }
    pump(sessions, 1000, record);
    EchoFigures figures;
    figures.keys = echoes.size();
    if (echoes.empty()) return figures;
    std::sort(echoes.begin(), echoes.end());
    figures.median_ms = echoes[echoes.size() / 2];
    figures.p99_ms = echoes[std::min(echoes.size() - 1, echoes.size() * 99 / 100)];
    figures.max_ms = echoes.back();
    return figures;
}

// A process's proportional share of memory (Pss, shared pages divided among
// their users) and its resident memory, in KiB; and its name and parent.
struct ProcessFigures {
    double pss_kib = 0, rss_kib = 0;
};

ProcessFigures memory_of(pid_t pid) {
    ProcessFigures figures;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(rollup, line);) {
        std::istringstream fields(line);
        std::string key;
        double value = 0;
        if (!(fields >> key >> value)) continue;
        if (key == "Pss:") figures.pss_kib = value;
        if (key == "Rss:") figures.rss_kib = value;
    }
    return figures;
}

// The time a process has run on a processor so far, to the nanosecond
// (the scheduler's own count; the clock ticks of /proc/PID/stat miss most of
// a process that runs a fraction of a tick at a time).
double run_seconds(pid_t pid) {
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double nanoseconds = 0;
    schedstat >> nanoseconds;
    return nanoseconds / 1e9;
}

pid_t parent_of(pid_t pid, std::string& name) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return -1;
    name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// The processes below root (not root itself), with their names.
std::vector<std::pair<pid_t, std::string>> descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> tree;
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string command;
        const pid_t pid = std::stoi(name);
        tree.emplace_back(pid, parent_of(pid, command));
        names.push_back(command);
    }
    std::vector<std::pair<pid_t, std::string>> found;
    std::vector<pid_t> frontier{root};
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        for (std::size_t i = 0; i < tree.size(); ++i)
            if (tree[i].second == parent) {
                found.emplace_back(tree[i].first, names[i]);
                frontier.push_back(tree[i].first);
            }
    }
    return found;
}

// A session's processes on the server: how many, what, their memory and CPU so far.
struct Cost {
    std::size_t processes = 0;
    std::string names;
    double pss_kib = 0, rss_kib = 0, sshd_pss_kib = 0;
    double cpu_s = 0;
};

Cost cost_of(const std::vector<std::pair<pid_t, std::string>>& processes) {
    Cost cost;
    cost.processes = processes.size();
    for (const auto& [pid, name] : processes) {
        const ProcessFigures memory = memory_of(pid);
        cost.pss_kib += memory.pss_kib;
        cost.rss_kib += memory.rss_kib;
        if (name.rfind("sshd", 0) == 0) cost.sshd_pss_kib += memory.pss_kib;
        cost.names += (cost.names.empty() ? "" : ", ") + name;
        cost.cpu_s += run_seconds(pid);
    }
    return cost;
}

double mem_available_kib() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    double value = 0;
    while (meminfo >> key >> value >> unit)
        if (key == "MemAvailable:") return value;
    return 0;
}

// As root, the applicants' own kind of account (sshd keeps a privileged
// monitor and the account's process for each connection, where a login as
// root is served by one); otherwise the account running the tests.
struct FiguresHost {
    std::string directory = make_temporary_directory();
    std::string inbox = directory + "/inbox";
    std::unique_ptr<TestAccount> account;
    std::unique_ptr<SshServer> server;

    FiguresHost() {
        if (::geteuid() != 0) {
            server = std::make_unique<SshServer>();
            return;
        }
        ::chmod(directory.c_str(), 0755);
        account = std::make_unique<TestAccount>(shell_for_any_user("inbox " + inbox + "\n"), directory);
        if (::mkdir(inbox.c_str(), 0700) != 0 || ::chown(inbox.c_str(), account->uid(), account->gid()) != 0)
            ADD_FAILURE() << "cannot make the inbox " << inbox;
        server = std::make_unique<SshServer>(account->name());
    }
};

// One client through the host's sshd, on the form and left idle for two
// seconds: what its processes on the server cost (none if it did not get
// there).
Cost idle_session(const SshServer& server, std::vector<std::unique_ptr<BareSession>>& client) {
    client.push_back(std::make_unique<BareSession>(server.client({"-tt"}), make_temporary_directory()));
    if (!client.front()->started() || !reach_forms(client, 20000)) {
        ADD_FAILURE() << "the session did not reach the form";
        return {};
    }
    pump(client, 2000, [](BareSession&) {});
    return cost_of(descendants(server.pid()));
}

TEST(HostingFigures, OneIdleAndOneBusySessionThroughSshd) {
    FiguresHost host;
    const SshServer& server = *host.server;
    ASSERT_TRUE(server.started());
    const std::string here = make_temporary_directory();
    std::vector<std::unique_ptr<BareSession>> client;
    const Cost idle = idle_session(server, client);
    ASSERT_EQ(client.size(), 1u);
    report_figure("cost, one idle session through sshd (on the form): %zu processes (%s), PSS %.1f MiB "
                  "(sshd's %.1f MiB), RSS %.1f MiB",
                  idle.processes, idle.names.c_str(), idle.pss_kib / 1024.0, idle.sshd_pss_kib / 1024.0,
                  idle.rss_kib / 1024.0);
    const EchoFigures echo = type_everywhere(client, 100, 5000);
    const Cost busy = cost_of(descendants(server.pid()));
    report_figure("cost, one busy session through sshd (10 keys/s for 5 s): %zu processes, PSS %.1f MiB, "
                  "CPU %.1f%% of one core; key echo median %.2f ms, 99th percentile %.2f ms (%zu keys)",
                  busy.processes, busy.pss_kib / 1024.0, (busy.cpu_s - idle.cpu_s) / 5.0 * 100, echo.median_ms,
                  echo.p99_ms, echo.keys);
    // The same keys into the launcher alone, for sshd's share of the echo.
    const std::string inbox = make_temporary_directory() + "/inbox";
    std::vector<std::unique_ptr<BareSession>> direct;
    direct.push_back(std::make_unique<BareSession>(std::vector<std::string>{launcher_path(), inbox}, here));
    ASSERT_TRUE(reach_forms(direct, 20000));
    const EchoFigures alone = type_everywhere(direct, 100, 5000);
    report_figure("key echo, one session of the launcher on a pty without sshd: median %.2f ms, 99th percentile "
                  "%.2f ms (%zu keys)",
                  alone.median_ms, alone.p99_ms, alone.keys);
}

// 100, 500 and 1,000 sessions of the launcher at once, every applicant
// typing a key a second (a fast typist's pace over a whole form) for ten
// seconds.
TEST(HostingFigures, ManySessionsOfTheLauncherOnPtys) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    const double available_kib = mem_available_kib();
    const std::string here = make_temporary_directory();
    // sshd's share of one session, for what the machine holds.
    double sshd_session_pss_kib = 0;
    {
        FiguresHost host;
        ASSERT_TRUE(host.server->started());
        std::vector<std::unique_ptr<BareSession>> client;
        sshd_session_pss_kib = idle_session(*host.server, client).sshd_pss_kib;
    }
    for (const int count : {100, 500, 1000}) {
        if (files.rlim_cur < static_cast<rlim_t>(count) + 64) {
            report_figure("launcher on ptys, %d sessions: not run, %llu files open at most", count,
                          static_cast<unsigned long long>(files.rlim_cur));
            continue;
        }
        const std::string inbox = make_temporary_directory() + "/inbox";
        ASSERT_EQ(::mkdir(inbox.c_str(), 0700), 0);
        std::vector<std::unique_ptr<BareSession>> sessions;
        const auto start = Clock::now();
        for (int i = 0; i < count; ++i) {
            sessions.push_back(std::make_unique<BareSession>(std::vector<std::string>{launcher_path(), inbox}, here));
            if (!sessions.back()->started()) {
                report_figure("launcher on ptys: no pseudo-terminal or process for session %d", i + 1);
                sessions.pop_back();
                break;
            }
        }
        ASSERT_TRUE(reach_forms(sessions, 120000)) << count << " sessions did not all reach the form";
        const double start_s = ms_between(start, Clock::now()) / 1000;
        const std::vector<pid_t> processes = processes_in(inbox);
        double cpu_before = 0;
        for (const pid_t pid : processes) cpu_before += run_seconds(pid);
        const EchoFigures echo = type_everywhere(sessions, 1000, 10000);
        Cost cost;
        for (const pid_t pid : processes) {
            const ProcessFigures memory = memory_of(pid);
            cost.pss_kib += memory.pss_kib;
            cost.rss_kib += memory.rss_kib;
            cost.cpu_s += run_seconds(pid);
        }
        const double per_session_kib = cost.pss_kib / static_cast<double>(sessions.size());
        report_figure("launcher on ptys, %zu sessions typing 1 key/s each: key echo median %.2f ms, 99th percentile "
                      "%.2f ms, slowest %.1f ms (%zu keys); %zu processes, PSS %.0f KiB a session (%.1f MiB in all); "
                      "CPU %.0f%% of one core; all on the form in %.1f s",
                      sessions.size(), echo.median_ms, echo.p99_ms, echo.max_ms, echo.keys, processes.size(),
                      per_session_kib, cost.pss_kib / 1024.0, (cost.cpu_s - cpu_before) / 10.0 * 100, start_s);
        if (count == 1000 && per_session_kib > 0) {
            report_figure("memory: %.1f GiB available before the runs; at %.0f KiB a session (launcher and kyxapp) "
                          "and %.0f KiB of sshd's, about %.0f sessions fit in it",
                          available_kib / 1048576.0, per_session_kib, sshd_session_pss_kib,
                          available_kib / (per_session_kib + sshd_session_pss_kib));
            const double cores = static_cast<double>(::sysconf(_SC_NPROCESSORS_ONLN));
            const double core_share = (cost.cpu_s - cpu_before) / 10.0;
            report_figure("processor: %.0f cores; at %.0f%% of one core per 1,000 typing sessions (sshd's "
                          "encryption not counted), about %.0f sessions typing at once would fill them",
                          cores, core_share * 100, core_share > 0 ? cores / core_share * 1000 : 0.0);
            std::ifstream max_file("/proc/sys/kernel/pty/max"), reserve_file("/proc/sys/kernel/pty/reserve");
            long long max = 0, reserve = 0;
            max_file >> max;
            reserve_file >> reserve;
            report_figure("pseudo-terminals: at most %lld on the machine (kernel.pty.max), %lld of them held back "
                          "for the first devpts instance (kernel.pty.reserve)",
                          max, reserve);
        }
        for (auto& session : sessions) session->hang_up();  // all at once, then reaped
        sessions.clear();
        EXPECT_TRUE(eventually([&] { return processes_in(inbox).empty(); }, 20000));
        EXPECT_TRUE(entries_below(inbox).empty());
    }
}

}  // namespace
