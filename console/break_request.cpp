// The break request and the end request: two lock-free atomics that signal
// handlers and the Windows control thread set, and the console operations
// take. Its own file at the bottom of the console layer, as the one fact
// shared by code that may run at any moment.
#include "break_request.h"

#include <atomic>

namespace {

// Set by a signal handler on Unix and by the Windows console API's control
// thread on Windows: a lock-free atomic is safe for both.
std::atomic<bool> break_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The exit status of an end asked for from another thread; 0: none.
std::atomic<int> end_status{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void request_break() { break_pending.store(true); }

bool break_requested() { return break_pending.load(); }

void clear_break_request() { break_pending.store(false); }

void request_end(int status) { end_status.store(status); }

bool end_requested() { return end_status.load() != 0; }

int take_end_request() { return end_status.exchange(0); }
