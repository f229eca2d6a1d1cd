#include <windows.h>

#include "unfinished_file.h"
#include "unfinished_handle.h"
#include "windows_names.h"

char unfinished_file_name[unfinished_name_capacity] = {};
void* unfinished_file_handle = nullptr;

void discard_unfinished_file() {
    if (unfinished_file_handle != nullptr) {
        ::CloseHandle(unfinished_file_handle);
        unfinished_file_handle = nullptr;
    }
    if (unfinished_file_name[0] != '\0') {
        const WindowsName wide = windows_name_utf16(unfinished_file_name);
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(wide.units));
        unfinished_file_name[0] = '\0';
    }
}
