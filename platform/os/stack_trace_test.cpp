/*
 * Checks the stack capture and its text lines in three ways: a real stack taken through a helper,
 * single lines for addresses whose outcome is known, and lines written to a file descriptor. The
 * expected names rest on how the program is linked: its own functions are not among the dynamic
 * symbols, while those of the C and C++ libraries are. The written trace is compared with
 * formatStackLine's output, whose exact form the other cases pin down.
 */
#include "platform/os/stack_trace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <regex>
#include <string>

namespace {

// The line format, upper-case address digits included.
const std::regex kLine(R"(\[(\d+)\] \(0x[0-9A-F]+\) : .+)");

// Kept out of line so that the captured stack begins with a frame of its own, followed by the
// test's.
__attribute__((noinline)) std::vector<std::string> linesFromHere() {
    std::vector<std::string> lines = kxos::captureStackLines();
    asm volatile("");  // keeps the call from becoming a tail call
    return lines;
}

}  // namespace

TEST(OsStackTrace, OneNumberedLinePerFrameCallerFirst) {
    const std::vector<std::string> lines = linesFromHere();
    ASSERT_GT(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, kLine)) << lines[i];
        EXPECT_EQ(std::stoul(m[1].str()), i);
    }
    // The test program's functions are not dynamic symbols: they are named by module and offset.
    EXPECT_NE(lines[0].find(" : kx_os_tests+0x"), std::string::npos) << lines[0];
    bool libc = false;
    // Part of the name is enough, since the start-up function's full name can differ between C
    // library releases.
    for (const std::string& line : lines) libc = libc || line.find("__libc_start") != std::string::npos;
    EXPECT_TRUE(libc) << "the C library's start-up frame is named by its dynamic symbol";
}

TEST(OsStackTrace, LinesNameSymbolsDemangledOrNotAndUnresolvedAddresses) {
    char text[600];
    const void* terminate = reinterpret_cast<const void*>(&std::terminate);
    char address[32];
    // Upper-case digits without leading zeros, as the line is expected to show them after "0x".
    std::snprintf(address, sizeof address, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(terminate)));
    struct Case {
        int index;
        const void* address;
        bool demangle;
        std::string want;
    };
    const Case cases[] = {
        {3, terminate, true, std::string("[3] (0x") + address + ") : std::terminate()"},
        {12, terminate, false, std::string("[12] (0x") + address + ") : _ZSt9terminatev"},
        {0, nullptr, true, "[0] (0x0) : (unresolved)"},
        {1, reinterpret_cast<const void*>(uintptr_t{0x10}), true, "[1] (0x10) : (unresolved)"},
    };
    for (const Case& c : cases) {
        const size_t n = kxos::formatStackLine(text, sizeof text, c.index, c.address, c.demangle);
        // Building the string from n checks the returned length together with the text.
        EXPECT_EQ(std::string(text, n), c.want);
    }
    // Cut to the buffer, always terminated.
    const size_t n = kxos::formatStackLine(text, 8, 3, terminate, true);
    // Eight bytes hold seven characters and the terminator, and "[3] (0x" is exactly seven long.
    EXPECT_EQ(n, 7u);
    EXPECT_STREQ(text, "[3] (0x");
}

TEST(OsStackTrace, WrittenLinesAreTheFormattedOnes) {
    void* frames[8];
    const int count = kxos::captureStackFrames(frames, 8, 0);
    ASSERT_GT(count, 1);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    kxos::writeStackLines(fds[1], frames, count);
    ::close(fds[1]);
    std::string written;
    char chunk[4096];
    // Ends when read gives 0, which needs the write end closed first; with it open the loop would
    // block.
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        written.append(chunk, static_cast<size_t>(n));
    ::close(fds[0]);
    std::string want;
    char line[600];
    for (int i = 0; i < count; ++i) {
        // Not demangled, because writeStackLines must not allocate.
        want += std::string(line, kxos::formatStackLine(line, sizeof line, i, frames[i], false)) + "\n";
    }
    EXPECT_EQ(written, want);
}
