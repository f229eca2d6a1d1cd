#pragma once
// ByteString, the program's one string type: a field value, a label or a
// file name of at most 255 bytes, kept in place with no heap. Its own
// header, as every layer from the console up passes it.
#include <cstdint>
#include <string_view>

// A string of at most 255 bytes kept in place, with no heap: the one string
// type of the program. The bytes are code page 437 characters and pass
// through unchanged between keyboard, field values and file.
struct ByteString {
    static constexpr int capacity = 255;

    std::uint8_t length = 0;
    unsigned char bytes[capacity] = {};

    constexpr ByteString() = default;
    // Implicit, so that literals read naturally: ByteString s = "--";
    ByteString(std::string_view text) { assign(text); }

    void assign(std::string_view text);
    void clear() { length = 0; }
    // Appends one byte; returns false (and changes nothing) when full.
    bool append(unsigned char c);
    // Appends as many bytes of text as fit.
    void append(std::string_view text);

    bool empty() const { return length == 0; }
    int size() const { return length; }
    unsigned char operator[](int i) const { return bytes[i]; }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes), length}; }

    friend bool operator==(const ByteString& a, const ByteString& b) { return a.view() == b.view(); }
    friend bool operator==(const ByteString& a, std::string_view b) { return a.view() == b; }
};
