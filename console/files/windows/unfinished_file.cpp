// The unfinished file on Windows: its name, and the open OS file whose
// closing removes it (marked delete-on-close until it is complete). Apart
// from text_file.cpp, as the part that every way out of the program calls.
#include <windows.h>

#include "unfinished_file.h"
#include "unfinished_os_file.h"
#include "windows_names.h"

char unfinished_file_name[unfinished_name_capacity] = {};
void* unfinished_os_file = nullptr;

void discard_unfinished_file() {
    if (unfinished_os_file != nullptr) {
        ::CloseHandle(unfinished_os_file);
        unfinished_os_file = nullptr;
    }
    // file_close clears the handle before the name, so a stop between the two still deletes here.
    if (unfinished_file_name[0] != '\0') {
        const WindowsName wide = windows_name_utf16(unfinished_file_name);
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(wide.units));
        unfinished_file_name[0] = '\0';
    }
}
