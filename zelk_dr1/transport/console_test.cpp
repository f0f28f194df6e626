/*
 * Replaces the debug output with a recorder and checks the text the console sends there. The
 * fixture installs recordWrite before each of its tests and removes it afterwards; the writes
 * collect in g_writes, one entry per call, so tests can look at single writes or at the joined
 * line.
 */
#include "zelk_dr1/transport/console.h"

#include "platform/os/debug_output.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace zdr {
namespace {

// Global because the sink is a plain function pointer and carries no object with it.
std::vector<std::string> g_writes;

void recordWrite(const char* text) { g_writes.emplace_back(text); }

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_writes.clear();
        kxos::setDebugOutputSinkForTesting(&recordWrite);
    }
    void TearDown() override { kxos::setDebugOutputSinkForTesting(nullptr); }

    std::string joined() const {
        std::string all;
        for (const std::string& w : g_writes) all += w;
        return all;
    }
    PDebuggerConsole console;
};

TEST_F(ConsoleTest, LineLayoutByOptions) {
    struct Case {
        uint32_t options;
        const char* pattern;
    };
    // 7 sets all three options, which fixes their order in the line: number, thread id, time.
    const Case cases[] = {
        {0, "hello\r\n"},
        {PConsole::kLineNumbers, "   0:  hello\r\n"},
        {PConsole::kThreadIds, "\\[TID:0x[0-9A-F]{8}\\] hello\r\n"},
        {7,
         "   0:  \\[TID:0x[0-9A-F]{8}\\] \\[[0-9]{4}/(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)/"
         "[0-9]{1,2}\\|[0-9]{2}:[0-9]{2}:[0-9]{2}\\]    hello\r\n"},
    };
    for (const Case& c : cases) {
        // A new console starts its line counter at 0 again, which the patterns with a number rely
        // on.
        PDebuggerConsole fresh;
        fresh.setOptions(c.options);
        g_writes.clear();
        fresh.printLine("hello");
        EXPECT_TRUE(std::regex_match(joined(), std::regex(c.pattern))) << c.options << ": " << joined();
    }
}

TEST_F(ConsoleTest, LineNumbersCountUpAndFormattedTextGrows) {
    console.setOptions(PConsole::kLineNumbers);
    console.printLine("a");
    // With "-42" the text is 3003 characters, too long for printFormatted's first 1024 bytes, so
    // its second pass is used.
    const std::string longText(3000, 'x');
    console.printFormatted("%s-%d", longText.c_str(), 42);
    // Two lines of three writes each: prefix, text, line end. Entry 3 is therefore the second
    // line's prefix.
    ASSERT_EQ(g_writes.size(), 6u);
    EXPECT_EQ(g_writes[0], "   0:  ");
    EXPECT_EQ(g_writes[3], "   1:  ");
    // Each write reaches the debugger cut to 1023 bytes.
    EXPECT_EQ(g_writes[4], longText.substr(0, PDebuggerConsole::kMaxWrite));
}

TEST_F(ConsoleTest, DisabledConsoleWritesNothing) {
    console.setEnabled(false);
    console.printLine("quiet");
    console.printFormatted("%d", 1);
    EXPECT_TRUE(g_writes.empty());
    // The shared console is a separate object, so switching off the fixture's leaves it on.
    EXPECT_TRUE(debugConsole().enabled());
    EXPECT_EQ(debugConsole().options(), PConsole::kLineNumbers | PConsole::kTimeStamps);
}

TEST(ObjectNameTest, GlobalNamesAreCutTo255Characters) {
    // 7 + 250 = 257 characters, so the cut to 255 takes the last two and leaves 248.
    const std::string name250(250, 'n');
    EXPECT_EQ(globalObjectName(name250.c_str()), "Global\\" + std::string(248, 'n'));
    EXPECT_EQ(posixObjectName(name250.c_str()), "/" + std::string(248, 'n'));
    EXPECT_EQ(globalObjectName("TNetIPCBuffer1_20207"), "Global\\TNetIPCBuffer1_20207");
    EXPECT_EQ(posixObjectName("TNetIPCBuffer1_20207"), "/TNetIPCBuffer1_20207");
}

}  // namespace
}  // namespace zdr
