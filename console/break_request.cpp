#include "break_request.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t break_pending = 0;

}  // namespace

void request_break() { break_pending = 1; }

bool break_requested() { return break_pending != 0; }

void clear_break_request() { break_pending = 0; }
