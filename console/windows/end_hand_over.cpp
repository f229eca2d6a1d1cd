// How a closed console window's end passes from the control thread to the
// main thread: ask, wake, wait a bounded time for the run to end. Pure code,
// with the system's waits behind an interface, so that both threads' timing
// is tested on every platform.
#include "end_hand_over.h"

#include "break_request.h"

HandOverOutcome hand_over_end(EndHandOver& hand_over, int status, HandOverCalls& calls) {
    if (hand_over.ended_status.load() == EndHandOver::running) {
        request_end(status);
        calls.wake_main_thread();
    }
    const std::int64_t deadline = calls.now_ms() + end_hand_over_wait_ms;
    for (;;) {
        const int ended = hand_over.ended_status.load();
        if (ended != EndHandOver::running) return {true, ended};
        const std::int64_t left = deadline - calls.now_ms();
        // A wake without the end (a signal meant for an earlier wait) waits
        // on for the rest of the time.
        if (left <= 0 || !calls.wait_for_end(static_cast<int>(left))) break;
    }
    const int ended = hand_over.ended_status.load();  // it may have come just as the time ran out
    if (ended != EndHandOver::running) return {true, ended};
    return {false, status};
}

void mark_run_ended(EndHandOver& hand_over, int status) { hand_over.ended_status.store(status); }
