#pragma once
// A fixed buffer for building terminal bytes without the C library's
// formatting, so that signal handlers may use it too. What does not fit is
// dropped.
template <int Capacity>
struct ByteBuilder {
    char bytes[Capacity];
    int length = 0;

    void add(char c) {
        if (length < Capacity) bytes[length++] = c;
    }
    void add(const char* text) {
        while (*text) add(*text++);
    }
    void add(const ByteBuilder& other) {
        for (int i = 0; i < other.length; ++i) add(other.bytes[i]);
    }
    void add_number(int n) {  // n >= 0
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0);
        while (count > 0) add(digits[--count]);
    }
};
