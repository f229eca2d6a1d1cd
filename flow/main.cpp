/*
 * Hands over to run_program, which exits the process and never returns.
 */
#include "program_flow.h"

int main() { run_program(); }
