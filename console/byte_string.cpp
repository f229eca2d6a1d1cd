// ByteString's few out-of-line operations: assigning and appending bytes,
// cut at its capacity. Kept apart, as the one string type that every layer
// from the keys to the file uses.
#include "byte_string.h"

void ByteString::assign(std::string_view text) {
    length = 0;
    append(text);
}

bool ByteString::append(unsigned char c) {
    if (length == capacity) return false;
    bytes[length++] = c;
    return true;
}

void ByteString::append(std::string_view text) {
    for (char c : text)
        if (!append(static_cast<unsigned char>(c))) return;
}
