// The whole benchmark session through the program's own flow with the
// scripted console: the same work on every run, for counting instructions
// under callgrind. Writes the application file into the current directory.
#include "session.h"

int main() {
    run_scripted_session(session_steps());
    return 0;
}
