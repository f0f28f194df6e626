// The progress lines of a console job: the real program behind the console wrapper renders a
// still of the render sample; with console status on (the console's default), its standard
// output holds at most one "Job …% done..." line per whole percent of the job and ends with the
// 100 % line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/child_process_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "src/app/testdata/app_test_support.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

TEST(RenderProgressProcess, TheConsoleGetsOneLinePerWholePercentAndTheHundred) {
    kxos::ScratchHome home;
    const std::string dir = home.root() + "/job";
    for (const char* sub : {"data", "config/Kestrix", "run", "tmp"}) fs::create_directories(dir + "/" + sub);
    fs::copy_file(std::string(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene", dir + "/scene.tsscene");
    const kxos::ChildResult run = kxos::runChild(
        KESTRIX_CONSOLE_PATH,
        {"kestrix_console", "-ow=160", "-oh=128", "-samples=150", "-headless", dir + "/scene.tsscene",
         "-o=" + dir + "/still.png"},
        testing::offlineJobEnvironment(dir));
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(fs::exists(dir + "/still.png"));

    std::vector<double> percents;
    std::istringstream out(run.out);
    std::string line;
    while (std::getline(out, line)) {
        double percent = 0.0;
        char rest[16] = {};
        if (std::sscanf(line.c_str(), "Job %lf%% done%15s", &percent, rest) == 2 && std::string(rest) == "...")
            percents.push_back(percent);
    }
    ASSERT_GE(percents.size(), 2u) << run.out;
    EXPECT_EQ(percents.back(), 100.0) << run.out;
    EXPECT_LE(percents.size(), 101u);
    for (size_t i = 1; i < percents.size(); ++i)
        EXPECT_TRUE(percents[i] - percents[i - 1] >= 1.0 - 1e-4 || percents[i] >= 100.0)
            << percents[i - 1] << " then " << percents[i];
    // Nothing after the last line of the job's progress but the job's own reports.
    EXPECT_EQ(run.out.find("Job 100.00% done...\n"), run.out.rfind("Job "));
}

}  // namespace
}  // namespace kestrix
