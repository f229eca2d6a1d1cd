#include "application_file.h"

#include "form.h"

ByteString application_file_name(const ByteString& handle) {
    if (handle.empty()) return ByteString("iamlame.app");
    ByteString name;
    for (int i = 0; i < handle.size() && i < 8; ++i) name.append(handle[i]);
    name.append(handle.size() < 8 ? ".app" : ".APP");
    return name;
}

// Placeholder until the real writer lands.
void write_application() {}
