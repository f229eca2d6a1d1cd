// The end's hand-over between the control thread and the main thread, on
// every platform: a bounded wait, a run already over, and two real threads
// handing the end over.
#include "end_hand_over.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "break_request.h"

namespace {

constexpr int hang_up = 129;

// One wait of the control thread as the test has it go: how long it takes,
// whether the main thread ends the run meanwhile (with which status), and
// whether the wait reports a signal.
struct Wait {
    int takes_ms;
    bool main_ends;
    int main_status;
    bool signalled;
};

// The system as a script: a clock that only the waits move, and a main
// thread that ends the run where the script says.
class ScriptedCalls : public HandOverCalls {
public:
    ScriptedCalls(EndHandOver& hand_over, std::vector<Wait> waits) : hand_over_(hand_over), waits_(std::move(waits)) {}

    void wake_main_thread() override { ++wakes; }
    bool wait_for_end(int timeout_ms) override {
        timeouts.push_back(timeout_ms);
        if (next_ >= waits_.size()) {  // nothing more happens: the whole time passes
            clock_ += timeout_ms;
            return false;
        }
        const Wait& wait = waits_[next_++];
        clock_ += std::min(wait.takes_ms, timeout_ms);
        if (wait.main_ends) mark_run_ended(hand_over_, wait.main_status);
        return wait.signalled;
    }
    std::int64_t now_ms() override { return clock_; }

    static constexpr std::int64_t start_ms = 1'000'000;
    int wakes = 0;
    std::vector<int> timeouts;

private:
    EndHandOver& hand_over_;
    std::vector<Wait> waits_;
    std::size_t next_ = 0;
    std::int64_t clock_ = start_ms;
};

TEST(EndHandOver, TheMainThreadEndsTheRunAndTheControlThreadWaitsForItBounded) {
    const struct {
        const char* what;
        std::vector<Wait> waits;
        bool ended_by_main;
        int status;
        int waits_made;
    } cases[] = {
        {"the main thread ends at once", {{40, true, hang_up, true}}, true, hang_up, 1},
        {"an error stop under way ends with its own status", {{10, true, 5, true}}, true, 5, 1},
        {"a wake meant for nothing waits on for the rest",
         {{1000, false, 0, true}, {300, true, hang_up, true}},
         true,
         hang_up,
         2},
        {"the end just as the time runs out still counts",
         {{end_hand_over_wait_ms, true, hang_up, false}},
         true,
         hang_up,
         1},
        {"a main thread busy too long: the time runs out", {}, false, hang_up, 1},
        {"woken again and again, the time still runs out",
         {{1000, false, 0, true}, {1000, false, 0, true}, {1000, false, 0, true}},
         false,
         hang_up,
         3},
    };
    for (const auto& c : cases) {
        (void)take_end_request();
        EndHandOver hand_over;
        ScriptedCalls calls(hand_over, c.waits);
        const HandOverOutcome outcome = hand_over_end(hand_over, hang_up, calls);
        EXPECT_EQ(outcome.ended_by_main, c.ended_by_main) << c.what;
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(take_end_request(), hang_up) << c.what << ": the main thread is asked to end the run";
        EXPECT_EQ(calls.wakes, 1) << c.what;
        EXPECT_EQ(static_cast<int>(calls.timeouts.size()), c.waits_made) << c.what;
        const std::int64_t waited = calls.now_ms() - ScriptedCalls::start_ms;
        EXPECT_LE(waited, end_hand_over_wait_ms) << c.what << ": well inside the 5 s Windows gives";
        if (!c.ended_by_main) {
            EXPECT_EQ(waited, end_hand_over_wait_ms) << c.what << ": the whole time";
        }
    }
}

TEST(EndHandOver, ARunAlreadyOverIsNotAskedAgain) {
    (void)take_end_request();
    EndHandOver hand_over;
    mark_run_ended(hand_over, 0);  // the main thread is on its way out with 0
    ScriptedCalls calls(hand_over, {});
    const HandOverOutcome outcome = hand_over_end(hand_over, hang_up, calls);
    EXPECT_TRUE(outcome.ended_by_main);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(calls.wakes, 0);
    EXPECT_FALSE(end_requested());
}

// The two halves on two real threads: the main thread finds the request
// where it takes a break, ends the run and signals; the control thread's
// wait returns with it, long before the time would run out.
class ThreadCalls : public HandOverCalls {
public:
    void wake_main_thread() override {
        std::lock_guard lock(mutex);
        woken = true;
        changed.notify_all();
    }
    bool wait_for_end(int timeout_ms) override {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return ended; });
    }
    std::int64_t now_ms() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool woken = false, ended = false;
};

TEST(EndHandOver, HandsTheEndToARealMainThread) {
    (void)take_end_request();
    EndHandOver hand_over;
    ThreadCalls calls;
    int main_status = -1;
    std::thread main_thread([&] {
        {
            std::unique_lock lock(calls.mutex);
            calls.changed.wait(lock, [&] { return calls.woken; });
        }
        main_status = take_end_request();  // as take_break_or_end_request does
        mark_run_ended(hand_over, main_status);
        std::lock_guard lock(calls.mutex);
        calls.ended = true;
        calls.changed.notify_all();
    });
    const HandOverOutcome outcome = hand_over_end(hand_over, hang_up, calls);
    main_thread.join();
    EXPECT_TRUE(outcome.ended_by_main);
    EXPECT_EQ(outcome.status, hang_up);
    EXPECT_EQ(main_status, hang_up);
}

}  // namespace
