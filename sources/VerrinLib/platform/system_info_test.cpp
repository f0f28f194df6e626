/*
 * Checks the system queries in two ways: the steps in Detail run on fixed inputs with known
 * answers, and the public functions run on the real machine, compared with what the kernel reports
 * or with plausible bounds. The version test instead seeds a registry held in memory before it
 * asks. /proc/cpuinfo and /etc/os-release are parsed here a second time, so the live comparisons
 * need a Linux system, and the processor test an x86 one.
 */
#include "sources/VerrinLib/platform/system_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/os/scoped_env_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sources/VerrinLib/platform/windows/registry_for_tests.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::utf8;
using Verrin::CpuFeatures;
using Verrin::GpuVendor;
using Verrin::String;
namespace Reg = Verrin::WinApi::Registry;

const String kVersionKey(u"HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows NT/CurrentVersion");

// The size passed on is in bytes and takes in the terminating null: "6.1" becomes 4 units and so 8
// bytes. A failed ASSERT leaves only this helper, not the test, and it compiles only because the
// function returns void.
void seedText(const char16_t* name, const std::u16string& value) {
    std::u16string bytes = value + u'\0';
    ASSERT_TRUE(Reg::seedValue(kVersionKey, String(name), 1, bytes.data(), int32_t(bytes.size() * 2)));
}

// Covers which source wins and how a text is split. Exactly two parts are required, so "6" and
// "6.1.2" leave both numbers at 255. With two parts each is judged alone: "6.x" keeps the 6, and
// "300.1" keeps the 1, as 300 does not fit in a uint8_t.
TEST(OsVersion, NumbersElseTheVersionTextOfTwoParts) {
    kxos::ScratchHome home;
    struct Case {
        const char16_t* currentVersion;  // null: the numbers stand (10.0 as seeded)
        int major;
        int minor;
    };
    const Case cases[] = {{nullptr, 10, 0}, {u"6.1", 6, 1},     {u"6", 255, 255}, {u"6.1.2", 255, 255},
                          {u"6.x", 6, 255}, {u"300.1", 255, 1}, {u".", 255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currentVersion ? utf8(String(c.currentVersion)) : "numbers");
        kestrix::testing::InMemoryRegistry memory;
        if (c.currentVersion) {
            // A text shadows the seeded number, which then reads as missing.
            seedText(u"CurrentMajorVersionNumber", u"10");
            seedText(u"CurrentVersion", c.currentVersion);
        } else {
            // The text says 6.3 while 10.0 is expected, so this case fails if the text is ever
            // preferred to the numbers.
            seedText(u"CurrentVersion", u"6.3");
        }
        const Verrin::OsVersion v = Verrin::getOsVersion();
        EXPECT_EQ(v.major, c.major);
        EXPECT_EQ(v.minor, c.minor);
    }
}

TEST(OsInfoString, TheDistributionAndTheKernelRelease) {
    const Verrin::Expected<String, String> info = Verrin::getOsInfoString();
    ASSERT_TRUE(info.hasValue());
    std::ifstream release("/etc/os-release");
    std::string line, pretty;
    // Cuts the 12 characters of PRETTY_NAME= from the line. A missing file or entry leaves pretty
    // empty, and the prefix expected below is then "Linux".
    while (std::getline(release, line))
        if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = line.substr(12);
    // Values in os-release may come without quotes; the size check keeps a lone quote from being
    // taken for a pair.
    if (pretty.size() >= 2 && pretty.front() == '"') pretty = pretty.substr(1, pretty.size() - 2);
    const std::string text = utf8(info.value());
    // With position 0, rfind can match only at the start, which makes this a prefix test.
    EXPECT_EQ(text.rfind(pretty.empty() ? "Linux" : pretty, 0), 0u) << text;
    EXPECT_EQ(text.find("Microsoft"), std::string::npos);
    EXPECT_EQ(text.back(), ')');

    EXPECT_EQ(utf8(Verrin::Detail::describeSystem(String(u"Debian GNU/Linux 12 (bookworm)"),
                                                  String(u"6.1.0-18-amd64"))),
              "Debian GNU/Linux 12 (bookworm) (6.1.0-18-amd64)");
    // An empty release takes its parentheses with it, and an empty distribution becomes "Linux".
    EXPECT_EQ(utf8(Verrin::Detail::describeSystem(String(u"Arch Linux"), String())), "Arch Linux");
    EXPECT_EQ(utf8(Verrin::Detail::describeSystem(String(), String(u"6.1"))), "Linux (6.1)");
}

// The language ends at the first '-' or '_' and must then have two or three letters: "fil-PH"
// gives "fil", while "x", "abcd" and the empty name give the length error.
TEST(OsUserLanguage, TheLanguagePartOfTheLocaleName) {
    struct Case {
        const char16_t* locale;
        const char* language;  // null: the length error
    };
    const Case cases[] = {{u"zh-Hant-TW", "zh"}, {u"fil-PH", "fil"},     {u"x", nullptr},    {u"EN", "en"},
                          {u"en-US", "en"},      {u"de_AT.UTF-8", "de"}, {u"abcd", nullptr}, {u"", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(String(c.locale)));
        const auto language = Verrin::Detail::languageOfLocaleName(String(c.locale));
        ASSERT_EQ(language.hasValue(), c.language != nullptr);
        if (c.language)
            EXPECT_EQ(utf8(language.value()), c.language);
        else
            EXPECT_EQ(utf8(language.error()),
                      "The language code retrieved from the locale name had incorrect length");
    }
    {
        // LC_ALL and LC_MESSAGES take precedence over LANG, so both are passed as null to let LANG
        // decide. The block ends these settings before the next ones are made.
        kxos::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), lang("LANG", "pt_BR.UTF-8");
        const auto language = Verrin::getOsUserLanguage();
        ASSERT_TRUE(language.hasValue());
        EXPECT_EQ(utf8(language.value()), "pt");
    }
    // The C locale names no language, so the query must report that no locale was found and not a
    // wrong length.
    kxos::ScopedEnv all("LC_ALL", "C"), messages("LC_MESSAGES", nullptr), lang("LANG", nullptr);
    const auto none = Verrin::getOsUserLanguage();
    ASSERT_FALSE(none.hasValue());
    EXPECT_EQ(utf8(none.error()), "Failed to retrieve user default locale with GetUserDefaultLocaleName.");
}

// Runs are shortened, not trimmed: the two leading spaces of the second case leave one, and so do
// the three trailing ones.
TEST(CpuInfo, RunsOfSpacesBecomeOne) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"Intel(R) Core(TM) i7   CPU  920", "Intel(R) Core(TM) i7 CPU 920"},
        {u"  AMD Ryzen   ", " AMD Ryzen "},
        {u"", ""}};
    for (const auto& [in, out] : cases) EXPECT_EQ(utf8(Verrin::Detail::withSingleSpaces(String(in))), out);
    EXPECT_FALSE(Verrin::getCpuInfo().view().find(u"  ").hasValue());
}

// The bits of the adapters are joined: NVIDIA with Intel gives 0x2 | 0x1 = 0x3. One description
// adds one bit, and NVIDIA is tried before AMD, so "nvidia amd" gives 0x2 alone. "Radeon" without
// AMD counts as Other.
TEST(GpuVendors, FromTheAdapterDescriptions) {
    struct Case {
        std::vector<const char16_t*> descriptions;
        uint32_t bits;
    };
    const Case cases[] = {{{u"AMD Radeon(TM) Graphics"}, 0x4},
                          {{u"Radeon"}, 0x1},
                          {{u"NVIDIA GeForce RTX 4090", u"Intel(R) UHD Graphics 770"}, 0x3},
                          {{u"nvidia amd"}, 0x2},
                          {{}, 0}};
    for (const Case& c : cases) {
        std::vector<String> texts;
        for (const char16_t* d : c.descriptions) texts.emplace_back(d);
        // The view points into the vector, so it is made only after the last text is added: growth
        // could move the strings.
        EXPECT_EQ(Verrin::Detail::gpuVendorsOf({texts.data(), int64_t(texts.size())}).bits(), c.bits);
    }
    // Whatever the machine has, only the three bits can appear.
    EXPECT_EQ(Verrin::getGpuVendors().bits() & ~7u, 0u);
}

TEST(CpuFeatures, AgreeWithTheKernelsProcessorFlags) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(cpuinfo, line))
        if (line.rfind("flags", 0) == 0) {
            // The text after the colon starts with a space and gets one at its end, so every flag
            // has a space on both sides and a search for avx cannot match inside avx2.
            flags = line.substr(line.find(':') + 1) + " ";
            break;
        }
    ASSERT_FALSE(flags.empty());
    const auto has = [&flags](const char* flag) {
        return flags.find(std::string(" ") + flag + " ") != std::string::npos;
    };
    // The kernel lists SSE3 as pni; the other names follow the enum's.
    const std::pair<CpuFeatures, const char*> table[] = {
        {CpuFeatures::Sse3, "pni"},     {CpuFeatures::Ssse3, "ssse3"},   {CpuFeatures::Sse41, "sse4_1"},
        {CpuFeatures::Sse42, "sse4_2"}, {CpuFeatures::Avx, "avx"},       {CpuFeatures::Avx2, "avx2"},
        {CpuFeatures::Bmi1, "bmi1"},    {CpuFeatures::Bmi2, "bmi2"},     {CpuFeatures::Fma, "fma"},
        {CpuFeatures::F16c, "f16c"},    {CpuFeatures::Rdrand, "rdrand"}, {CpuFeatures::Hle, "hle"}};
    const Verrin::Flags<CpuFeatures> features = Verrin::getCpuFeatures();
    for (const auto& [feature, flag] : table) EXPECT_EQ(features.has(feature), has(flag)) << flag;

    const Verrin::CpuVendor vendor = Verrin::getCpuVendor();
    std::ifstream again("/proc/cpuinfo");
    std::string vendorLine;
    while (std::getline(again, line))
        if (line.rfind("vendor_id", 0) == 0) vendorLine = line;
    // Two truth values are compared, so Other passes only when the line holds neither name.
    EXPECT_EQ(vendor == Verrin::CpuVendor::Intel, vendorLine.find("GenuineIntel") != std::string::npos);
    EXPECT_EQ(vendor == Verrin::CpuVendor::Amd, vendorLine.find("AuthenticAMD") != std::string::npos);
    const Verrin::CpuIdResult zero = Verrin::cpuId(0, 0);
    EXPECT_GE(zero.eax, 1u);  // the highest basic leaf
}

// The first host name has 21 characters and is cut after 15, which leaves "render-node-sev".
TEST(SystemNames, ComputerAndUser) {
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"render-node-seventeen", "render-node-sev"}, {u"box", "box"}, {u"", "[---]"}};
    for (const auto& [host, name] : cases)
        EXPECT_EQ(utf8(Verrin::Detail::computerNameOf(String(host))), name);
    const String computer = Verrin::getComputerName();
    EXPECT_FALSE(computer.empty());
    EXPECT_LE(computer.length(), 15);
    EXPECT_FALSE(Verrin::getLoggedInUserName().empty());
    const Verrin::SystemProcessorInformation p = Verrin::getSystemProcessorInformation();
    EXPECT_GE(p.packageCount, 1);
    EXPECT_GE(p.coreCount, p.packageCount);
    EXPECT_GE(p.logicalProcessorCount, 1);  // those the process may use, fewer under an affinity mask
}

// Live figures change between calls, so the test checks relations and the form of the report, not
// exact numbers.
TEST(MemoryFigures, ReadFromTheSystemAndReported) {
    const auto physical = Verrin::getSystemPhysicalMemorySize();
    const auto virtualSize = Verrin::getSystemVirtualMemorySize();
    const auto used = Verrin::getSystemUsedVirtualMemory();
    const auto process = Verrin::getProcessUsedVirtualMemory();
    const auto peak = Verrin::getProcessPeakUsedVirtualMemory();
    // Ends the test when one query failed, since the lines below take the values without asking
    // again.
    ASSERT_TRUE(physical && virtualSize && used && process && peak);
    EXPECT_GT(physical.value(), 16ull << 20);
    // Virtual memory is physical memory plus swap, so the two are equal on a system without swap.
    EXPECT_GE(virtualSize.value(), physical.value());
    EXPECT_LE(used.value(), virtualSize.value());
    EXPECT_GT(process.value(), 0u);
    EXPECT_GT(peak.value(), 0u);

    const std::string report = utf8(Verrin::getFormattedMemoryStatistics(String(u"application")));
    const size_t firstLine = report.find('\n');
    ASSERT_NE(firstLine, std::string::npos);
    const std::string first = report.substr(0, firstLine + 1);
    const std::string tail = " of virtualized* RAM used by application\n";
    // Keeps the subtraction below from wrapping round when the line is shorter than the expected
    // ending.
    ASSERT_GT(first.size(), tail.size());
    EXPECT_EQ(first.substr(first.size() - tail.size()), tail);
    // isdigit is defined for unsigned char values and EOF, and a plain char can be negative.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(first[0]))) << first;
    for (const char* line :
         {" of virtualized* RAM used by all running applications\n", " of physical RAM installed on system\n",
          " of virtualized* RAM provided by OS\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line;
    const std::string end = "\n\n* virtualized RAM means physical RAM + swap file on HDD/SSD\n";
    ASSERT_GT(report.size(), end.size());
    EXPECT_EQ(report.substr(report.size() - end.size()), end);
}

}  // namespace
