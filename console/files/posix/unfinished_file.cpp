// The unfinished file on Unix: its name in static storage and its removal
// with unlink, which a signal handler may call. Apart from text_file.cpp, as
// the one part of the file layer that runs inside signal handlers.
#include "unfinished_file.h"

#include <unistd.h>

char unfinished_file_name[unfinished_name_capacity] = {};

void discard_unfinished_file() {
    if (unfinished_file_name[0] != '\0') {
        ::unlink(unfinished_file_name);
        unfinished_file_name[0] = '\0';
    }
}
