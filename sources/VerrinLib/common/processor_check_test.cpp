#include "sources/VerrinLib/common/processor_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Verrin::Detail::checkProcessor;

bool withSse41() { return true; }
bool withoutSse41() { return false; }

std::string markName() { return "Verrin_FirstTimeInProcess" + std::to_string(::getpid()); }

// Used as a regular expression, hence the escaped dots and brackets; the anchors added around it
// make a second copy of the message fail the match.
const char* const kMessage =
    "Application error: Your processor doesn't support required features \\(SSE 4\\.1\\)\\. Morvek Brevik won't "
    "work on this PC\\. Contact our support for more info\\.\n";

TEST(ProcessorCheckDeathTest, ASupportedProcessorShowsNothingAndLeavesNoMark) {
    EXPECT_EXIT(
        {
            const int answer = checkProcessor(withSse41);
            std::fprintf(stderr, "%d %s", answer, std::getenv(markName().c_str()) ? "marked" : "unmarked");
            std::fflush(stderr);
            ::_exit(0);
        },
        testing::ExitedWithCode(0), "^0 unmarked$");
}

TEST(ProcessorCheckDeathTest, ARefusalShowsTheMessageOncePerProcess) {
    // Two modules of one process check: both refuse, one message.
    EXPECT_EXIT(
        {
            const int first = checkProcessor(withoutSse41);
            const int second = checkProcessor(withoutSse41);
            std::fprintf(stderr, "%d %d", first, second);
            std::fflush(stderr);
            ::_exit(0);
        },
        testing::ExitedWithCode(0), std::string("^") + kMessage + "-1 -1$");
    EXPECT_EXIT(Verrin::Detail::runProcessorCheckAtLoad(withoutSse41), testing::ExitedWithCode(1),
                std::string("^") + kMessage + "$");
}

}  // namespace
