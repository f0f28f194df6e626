#include "platform/os/json_switches.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/os/safe_open.h"
#include "platform/os/scratch_home_for_tests.h"

namespace kxos {
namespace {

TEST(ReadSwitchFile, ReadsTheWholeFile) {
    ScratchHome home;
    const std::string path = home.path("tmp") + "/switches.json";
    const std::string json = "{\"a\": 1,\n \"b\": \"" + std::string(10000, 'x') + "\"}";
    std::ofstream(path, std::ios::binary) << json;
    std::string text, error;
    EXPECT_TRUE(readSwitchFile(path.c_str(), text, error));
    EXPECT_EQ(text, json);
    EXPECT_EQ(error, "");
}

TEST(ReadSwitchFile, AMissingFileGivesTheSystemsReason) {
    std::string text = "kept", error;
    EXPECT_FALSE(readSwitchFile("/nonexistent/switches.json", text, error));
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_EQ(text, "kept");
}

// A FIFO without a writer would block an ordinary open for ever.
TEST(ReadSwitchFile, AFifoOrAFolderIsRefusedWithoutWaiting) {
    ScratchHome home;
    const std::string fifo = home.path("tmp") + "/switches.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string text, error;
    EXPECT_FALSE(readSwitchFile(fifo.c_str(), text, error));
    EXPECT_EQ(error, kNotRegularFileText);
    error.clear();
    EXPECT_FALSE(readSwitchFile(home.path("tmp").c_str(), text, error));
    EXPECT_EQ(error, kNotRegularFileText);
}

}  // namespace
}  // namespace kxos
