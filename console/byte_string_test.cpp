// ByteString at its capacity: 255 bytes held, the next refused, the ones held
// kept.
#include "byte_string.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

// The length is one byte: at the capacity it must stop, not wrap round to 0.
TEST(ByteString, HoldsAtMost255BytesAndKeepsThemWhenFull) {
    const struct {
        std::size_t given;
        int kept;
    } cases[] = {{0, 0}, {1, 1}, {254, 254}, {255, 255}, {256, 255}, {600, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        std::string text(c.given, 'a');
        // Marks the last byte, so that keeping the wrong end shows: of 256 bytes given, the 255
        // kept must all be a.
        if (!text.empty()) text.back() = 'z';
        const ByteString s(text);
        EXPECT_EQ(s.size(), c.kept);
        EXPECT_EQ(s.view(), std::string_view(text).substr(0, static_cast<std::size_t>(c.kept)));
    }

    // Leaves room for exactly one more byte.
    ByteString full(std::string(254, 'a'));
    EXPECT_TRUE(full.append('\xFF'));
    EXPECT_FALSE(full.append('b'));
    full.append(std::string_view("more"));
    EXPECT_EQ(full.size(), 255);
    EXPECT_EQ(full[254], 0xFF);
}

}  // namespace
