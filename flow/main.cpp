// The program's entry point: the whole run is run_program's. Apart from
// program_flow.cpp so that the unit tests link the flow without a main.
#include "program_flow.h"

int main() { run_program(); }
