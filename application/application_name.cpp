// The application file's name rule: the handle into the file's name, and
// that code page 437 name into the file system's. Apart from the writer, as
// the web receiver stores the page's files under the same name without
// linking the file layer that the writer writes through.
#include "application_file.h"
#include "cp437.h"

namespace {

constexpr int short_name_limit = 8;  // handles from this length on are cut to 8 and get ".APP"

}  // namespace

ByteString application_file_name(const ByteString& handle) {
    if (handle.empty()) return ByteString("iamlame.app");
    ByteString name;
    for (int i = 0; i < handle.size() && i < short_name_limit; ++i) {
        const unsigned char c = handle[i];
        name.append(c == '/' || c == '\\' || c == ':' ? static_cast<unsigned char>('_') : c);
    }
    name.append(handle.size() < short_name_limit ? ".app" : ".APP");
    return name;
}

FileSystemName file_system_name(const ByteString& file_name) {
    FileSystemName result;
    int length = 0;
    for (int i = 0; i < file_name.size(); ++i) {
        const unsigned char c = file_name[i];
        char utf8[4];
        int n = 1;
        if (c < 0x20 || c == 0x7F || c == '/')
            utf8[0] = '_';
        else if (c < 0x80)
            utf8[0] = static_cast<char>(c);
        else
            n = encode_utf8(cp437_to_unicode(c), utf8);
        if (length + n >= FileSystemName::capacity) break;  // longer than any name of the application
        for (int k = 0; k < n; ++k) result.text[length++] = utf8[k];
    }
    result.text[length] = '\0';
    return result;
}
