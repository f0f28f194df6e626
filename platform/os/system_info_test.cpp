/*
 * Tests the machine and process facts on two kinds of input. Made-up texts, scratch files and
 * folder trees have exact expected results; the real system is checked only for what should hold
 * on any test machine, such as a name that is not empty or at least one package. Many cases start
 * the output as "unchanged" or 7 and look at it after a failure, since callers rely on it being
 * left alone.
 */
#include "platform/os/system_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_folder_for_tests.h"

namespace kxos {
namespace {

// The process id in the name keeps test programs running at the same time apart. The temporary
// stream closes at the end of its statement, so the content is on disk before the path is
// returned; the caller removes the file.
std::string scratchFile(const char* name, const std::string& content) {
    const std::string path = scratchPath(name + ("_" + std::to_string(::getpid())));
    std::ofstream(path) << content;
    return path;
}

TEST(OsComputerName, FirstLineOfTheHostnameFileTrimmedAndLowerCased) {
    const std::string path = scratchFile("hostname", "  Render-Node7 \nsecond line\n");
    std::string name = "unchanged";
    EXPECT_TRUE(getComputerNameFrom(path.c_str(), false, name));
    EXPECT_EQ(name, "render-node7");
    std::remove(path.c_str());
}

TEST(OsComputerName, NoNameLeavesTheOutputAlone) {
    // This file opens and has a first line, but the line is empty: a different path from the
    // missing file and the null name below.
    const std::string empty = scratchFile("hostname_empty", "\n");
    std::string name = "unchanged";
    EXPECT_FALSE(getComputerNameFrom(empty.c_str(), false, name));
    EXPECT_FALSE(getComputerNameFrom("/nonexistent/hostname", false, name));
    EXPECT_FALSE(getComputerNameFrom(nullptr, false, name));
    EXPECT_EQ(name, "unchanged");
    std::remove(empty.c_str());

    // The system call stands in when the file says nothing.
    EXPECT_TRUE(getComputerNameFrom("/nonexistent/hostname", true, name));
    EXPECT_FALSE(name.empty());
    // The real name is unknown here, so only success is checked.
    EXPECT_TRUE(getComputerName(name));
}

TEST(OsPhysicalMemory, MeminfoAndSystem) {
    EXPECT_EQ(parseMemTotalBytes("MemTotal:       16384000 kB\nMemFree: 1 kB\n"), 16384000ull * 1024);
    EXPECT_EQ(parseMemTotalBytes("MemFree: 1 kB\n"), 0u);
    // The field is there but no number follows, which must give 0 like an absent field.
    EXPECT_EQ(parseMemTotalBytes("MemTotal: lots\n"), 0u);
    EXPECT_EQ(parseMemTotalBytes(nullptr), 0u);
    // A floor of 16 MiB, enough to catch a failed query or a result left in pages or KiB on small
    // figures.
    EXPECT_GT(getPhysicalMemoryBytes(), 16ull << 20);
}

TEST(ProcessExecutable, SelfAndMissing) {
    std::string path;
    ASSERT_TRUE(getProcessExecutablePath(0, path));
    char buf[PATH_MAX + 1];
    // The expected path is read straight from the link, independently of the function under test.
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    ASSERT_GT(n, 0);
    EXPECT_EQ(path, std::string(buf, static_cast<size_t>(n)));
    // The same process by its number goes through /proc/<pid>/exe and must lead to the same file.
    EXPECT_TRUE(getProcessExecutablePath(static_cast<uint32_t>(::getpid()), path));
    EXPECT_EQ(path, std::string(buf, static_cast<size_t>(n)));
    std::string untouched = "x";
    // This id, 2147483632, is above the highest process id Linux gives out (below 4194304), so no
    // such process can exist.
    EXPECT_FALSE(getProcessExecutablePath(0x7FFFFFF0u, untouched));
    EXPECT_EQ(untouched, "x");
}

TEST(ProcFields, KibLinesOfMeminfoAndStatusInBytes) {
    // The lines cover padding by spaces, a tab as in the status file, a zero and a value that is
    // no number.
    const std::string text = "MemTotal:       16 kB\nSwapTotal:    0 kB\nVmHWM:\t  3 kB\nBroken: x kB\n";
    uint64_t bytes = 7;
    EXPECT_TRUE(procKibField(text, "MemTotal", bytes));
    EXPECT_EQ(bytes, 16u * 1024);
    // Zero is a valid figure, so the return value has to tell it from an absent field.
    EXPECT_TRUE(procKibField(text, "SwapTotal", bytes));
    EXPECT_EQ(bytes, 0u);
    EXPECT_TRUE(procKibField(text, "VmHWM", bytes));
    EXPECT_EQ(bytes, 3u * 1024);
    // Set again because the successes above overwrote it; the three failures that follow must
    // leave it at 7.
    bytes = 7;
    EXPECT_FALSE(procKibField(text, "Broken", bytes));
    EXPECT_FALSE(procKibField(text, "Total", bytes));  // a line's start, not a suffix
    EXPECT_FALSE(procKibField(text, "MemAvailable", bytes));
    EXPECT_EQ(bytes, 7u);

    // The real files carry the figures the memory report reads.
    std::string meminfo, status;
    ASSERT_TRUE(readSmallFile("/proc/meminfo", meminfo));
    ASSERT_TRUE(readSmallFile("/proc/self/status", status));
    for (const char* field : {"MemTotal", "MemAvailable", "SwapTotal", "SwapFree"})
        EXPECT_TRUE(procKibField(meminfo, field, bytes)) << field;
    EXPECT_TRUE(procKibField(status, "VmHWM", bytes));
    EXPECT_GT(bytes, 0u);
    EXPECT_FALSE(readSmallFile("/nonexistent/meminfo", meminfo));
}

TEST(OsRelease, PrettyNameWithOrWithoutQuotes) {
    struct Case {
        const char* text;
        const char* name;  // null: none
    };
    // Covers double, single and no quotes, a last line without a line end, a quoted empty value, a
    // key that only ends in PRETTY_NAME, and an empty text.
    const Case cases[] = {{"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
                           "Debian GNU/Linux 12 (bookworm)"},
                          {"PRETTY_NAME=Arch Linux", "Arch Linux"},
                          {"PRETTY_NAME='Gentoo'\n", "Gentoo"},
                          {"PRETTY_NAME=\"\"\n", nullptr},
                          {"NAME=Debian\nXPRETTY_NAME=x\n", nullptr},
                          {"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string name = "unchanged";
        EXPECT_EQ(osReleasePrettyName(c.text, name), c.name != nullptr);
        EXPECT_EQ(name, c.name ? c.name : "unchanged");
    }
    std::string real, name;
    // Some systems have no such file, so the real one is checked only where it can be read.
    if (readSmallFile("/etc/os-release", real)) {
        EXPECT_TRUE(osReleasePrettyName(real, name));
    }
    EXPECT_FALSE(kernelRelease().empty());
}

TEST(UserLocale, FirstSetVariableWrittenAsALocaleName) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* name;  // null: no locale
    };
    // The rows check the order LC_ALL, LC_MESSAGES, LANG, with empty values passed over: {"", "",
    // "zh_TW.Big5"} gives "zh-TW". In {"POSIX", null, "en_US"} the first variable ends the search,
    // so there is no locale.
    const Case cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", "en-US"}, {nullptr, "de_AT@euro", "en_US.UTF-8", "de-AT"},
        {"fil_PH", "de_AT", "en_US", "fil-PH"},     {"", "", "zh_TW.Big5", "zh-TW"},
        {nullptr, nullptr, "C.UTF-8", nullptr},     {"POSIX", nullptr, "en_US", nullptr},
        {nullptr, nullptr, nullptr, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang ? c.lang : "(unset)");
        // Each case controls all three variables, so the locale of the machine running the tests
        // does not decide the result.
        ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        std::string name = "unchanged";
        EXPECT_EQ(getUserLocaleName(name), c.name != nullptr);
        EXPECT_EQ(name, c.name ? c.name : "unchanged");
    }
}

TEST(UserName, PasswordDatabaseElseTheEnvironment) {
    std::string name;
    // Passes whichever source gave the name, the password database or the environment.
    ASSERT_TRUE(getLoggedInUserName(name));
    EXPECT_FALSE(name.empty());
}

// Makes the parent folders first, since an output stream does not create them.
void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

TEST(ProcessorTopology, DistinctPackagesAndCoresOfTheOnlineProcessors) {
    const std::string root = freshScratchFolder("cpu_topology");
    // Two packages of two cores, each core with two threads; cpu8 is offline; cpufreq is no cpu.
    for (int cpu = 0; cpu < 8; ++cpu) {
        const std::string topology = root + "/cpu" + std::to_string(cpu) + "/topology/";
        // Processors 0 to 3 are in package 0 and 4 to 7 in package 1, while core ids run 0, 1, 0,
        // 1 in both. The distinct pairs are (0,0), (0,1), (1,0) and (1,1), hence four cores;
        // counting ids alone would give two.
        writeFile(topology + "physical_package_id", std::to_string(cpu / 4) + "\n");
        writeFile(topology + "core_id", std::to_string(cpu % 2) + "\n");
    }
    // A folder without topology files: its ids cannot be read, so it must add nothing.
    std::filesystem::create_directories(root + "/cpu8");
    // It has a topology folder, so it is the name, with letters after "cpu", that has to keep it
    // out.
    std::filesystem::create_directories(root + "/cpufreq/topology");
    const ProcessorTopology t = readProcessorTopology(root.c_str());
    EXPECT_EQ(t.packages, 2);
    EXPECT_EQ(t.cores, 4);
    const ProcessorTopology none = readProcessorTopology("/nonexistent");
    EXPECT_EQ(none.packages, 0);
    EXPECT_EQ(none.cores, 0);
    const ProcessorTopology real = readProcessorTopology();
    EXPECT_GE(real.packages, 1);
    // Each package counted comes with a core of its own, so there can be no fewer cores than
    // packages.
    EXPECT_GE(real.cores, real.packages);
}

TEST(DisplayAdapters, VendorIdsOfTheCardsInOrder) {
    const std::string root = freshScratchFolder("drm");
    // Written in reverse so that the order of creation cannot pass for the order of the cards.
    writeFile(root + "/card1/device/vendor", "0x1002\n");
    writeFile(root + "/card0/device/vendor", "0x10de\n");
    writeFile(root + "/card0-HDMI-A-1/device/vendor", "0x8086\n");  // a connector, not a card
    std::filesystem::create_directories(root + "/renderD128");
    // card0 comes first although it was made second; the connector and the render node add no
    // entry.
    EXPECT_EQ(displayAdapterVendors(root.c_str()), (std::vector<uint32_t>{0x10de, 0x1002}));
    // A folder that is not there gives an empty list, not an exception.
    EXPECT_TRUE(displayAdapterVendors("/nonexistent").empty());
}

}  // namespace
}  // namespace kxos
