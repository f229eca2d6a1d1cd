#pragma once
// A closed console window (or the end of the session) reaches the program
// on the control thread of the Windows console API, while the main thread
// may be waiting for a key or writing the application file. The control
// thread never ends the run itself: it asks the main thread to
// (request_end, the wake event), and waits for it a bounded time, so that
// the temporary file and the console window are only ever touched by the
// main thread. Pure code, the waiting left to the caller, so that it is
// tested on every platform.
#include <atomic>
#include <cstdint>

// How long the control thread waits: Windows ends a process whose close
// handler has not returned after 5 seconds.
constexpr int end_hand_over_wait_ms = 2500;

// What the two threads share: the status the process ends with once the
// main thread has ended the run.
struct EndHandOver {
    static constexpr int running = -1;
    std::atomic<int> ended_status{running};
};

// What the control thread does with the system.
class HandOverCalls {
public:
    virtual void wake_main_thread() = 0;
    // Waits up to timeout_ms for the main thread's signal that the run has
    // ended; false when the time ran out.
    virtual bool wait_for_end(int timeout_ms) = 0;
    virtual std::int64_t now_ms() = 0;

protected:
    ~HandOverCalls() = default;
};

struct HandOverOutcome {
    bool ended_by_main = false;  // false: the time ran out with the main thread still busy
    int status = 0;              // what the process ends with
};

// The control thread's half: asks for the end with this status (unless the
// main thread is already past the end of the run: then its own status
// stands), wakes the main thread and waits until it has ended the run or
// end_hand_over_wait_ms have passed.
HandOverOutcome hand_over_end(EndHandOver& hand_over, int status, HandOverCalls& calls);

// The main thread's half, as the process ends with status: the caller then
// signals the end to a control thread that may be waiting.
void mark_run_ended(EndHandOver& hand_over, int status);
