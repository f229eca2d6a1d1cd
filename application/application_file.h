#pragma once
#include "byte_string.h"

// The application file's name, from the handle (field 0): 5 to 12 code page
// 437 bytes.
ByteString application_file_name(const ByteString& handle);

// Writes the application file from the finished field table.
void write_application();
