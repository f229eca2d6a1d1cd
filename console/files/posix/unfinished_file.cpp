/*
 * Unlinks the recorded temporary name, then empties it so a repeated call does nothing.
 */
#include "unfinished_file.h"

#include <unistd.h>

char unfinished_file_name[unfinished_name_capacity] = {};

void discard_unfinished_file() {
    if (unfinished_file_name[0] != '\0') {
        ::unlink(unfinished_file_name);
        unfinished_file_name[0] = '\0';
    }
}
