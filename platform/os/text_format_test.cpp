/*
 * Checks that formatted text comes back whole, and in the right place, around the edge where it
 * stops fitting the buffer. Each row goes through formatWhole and, by the local variadic wrapper,
 * through formattedV.
 */
#include "platform/os/text_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = kxos::formattedV(format, args);
    va_end(args);
    return text;
}

TEST(TextFormat, TheWholeTextWhereverItFits) {
    const std::string path5000 = "/" + std::string(4998, 'p') + "\xc3\xa9";
    struct Case {
        const char* what;
        size_t size;
        std::string argument;
        bool inBuffer;
    };
    // The fixed part is "[" and "] !", four bytes: 11 more make 15, which with the NUL fill a
    // buffer of 16. With 12 the text alone is 16 bytes and moves to longText.
    const Case cases[] = {
        {"short", 64, "abc", true},
        {"empty", 64, "", true},
        // "[", the argument, "] !" and the NUL
        {"the buffer exactly", 16, std::string(11, 'x'), true},
        {"one byte over", 16, std::string(12, 'x'), false},
        {"a 5,000-byte path", 1024, path5000, false},
        {"no buffer at all", 0, "abc", false},
    };
    for (const Case& c : cases) {
        char buffer[1024];
        std::string longText;
        const std::string_view text =
            kxos::formatWhole(buffer, c.size, longText, "[%s] !", c.argument.c_str());
        EXPECT_EQ(text, "[" + c.argument + "] !") << c.what;
        // Reads one past the view on purpose, as the text must be NUL-terminated in either place.
        EXPECT_EQ(text.data()[text.size()], '\0') << c.what;
        EXPECT_EQ(text.data() == buffer, c.inBuffer) << c.what;
        EXPECT_EQ(longText.empty(), c.inBuffer) << c.what;
        EXPECT_EQ(formatted("[%s] !", c.argument.c_str()), "[" + c.argument + "] !") << c.what;
    }
    char buffer[8];
    std::string longText;
    const char* none = nullptr;
    EXPECT_EQ(kxos::formatWhole(buffer, sizeof buffer, longText, none, 0), "");
    // 14 bytes for a buffer of 8, so this call needs longText.
    EXPECT_EQ(kxos::formatWhole(buffer, sizeof buffer, longText, "%d-%s", 12345, "abcdefgh"),
              "12345-abcdefgh");
}

}  // namespace
