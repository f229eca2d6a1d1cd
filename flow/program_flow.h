#pragma once
// The whole run, from the first screen to the exit. Never returns.
[[noreturn]] void run_program();

// The pause after a title screen: one key press, any key, discarded.
void wait_for_key();
