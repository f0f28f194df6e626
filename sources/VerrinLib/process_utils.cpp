#include "sources/VerrinLib/process_utils.h"

#include <dlfcn.h>
#include <link.h>
#include <errno.h>
#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/os/debug_output.h"
#include "platform/os/native_keys.h"
#include "platform/os/process.h"
#include "sources/VerrinLib/platform/windows/registry.h"

namespace Verrin {

namespace {

constexpr int64_t kCounterFrequency = 1'000'000'000;  // the monotonic clock counts nanoseconds

// The environment mode's key and value name are kept scrambled, so that a search of the
// library's text does not lead to them.
constexpr uint8_t kScrambledKey[40] = {0x84, 0x04, 0x3f, 0x3c, 0x21, 0xe2, 0x37, 0x5b, 0xe7, 0xac,
                                       0x4d, 0x28, 0x83, 0x68, 0xdd, 0x68, 0x5a, 0x2a, 0xf5, 0x43,
                                       0xb1, 0x48, 0x2c, 0x07, 0x6e, 0x3e, 0x73, 0xc1, 0x1d, 0x2c,
                                       0xe9, 0xac, 0x02, 0x29, 0xa9, 0x25, 0x22, 0xb7, 0x51, 0x58};
constexpr uint32_t kKeySeed = 0x7A3C91E5;
constexpr uint8_t kScrambledValueName[14] = {0x8a, 0xe5, 0x71, 0xdd, 0xd7, 0x34, 0x32,
                                             0x37, 0x0d, 0x86, 0x3f, 0x5b, 0xea, 0x67};
constexpr uint32_t kValueNameSeed = 0x1F6B2D48;

// xorshift64 (12, 25, 27); each byte is the top byte of the state times the usual multiplier.
template <size_t N>
String unscrambled(const uint8_t (&bytes)[N], uint32_t seed) {
    uint64_t x = seed;
    std::u16string text;
    for (uint8_t byte : bytes) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        text.push_back(static_cast<char16_t>(byte ^ static_cast<uint8_t>((x * 0x2545F4914F6CDD1Dull) >> 56)));
    }
    return String(text.c_str(), static_cast<int32_t>(text.size()));
}

int environmentMode() {
    static const int mode = Detail::readEnvironmentMode();
    return mode;
}

std::mutex g_dpiMutex;
double g_givenDpi = 0;

const char16_t kProductKey[] = u"HKEY_LOCAL_MACHINE/SOFTWARE/BrevikRenderer";

std::tm calendarTime(int64_t seconds, bool local) {
    std::tm record;
    std::memset(&record, 0, sizeof record);
    const std::time_t instant = static_cast<std::time_t>(seconds);
    std::tm converted;
    if ((local ? ::localtime_r(&instant, &converted) : ::gmtime_r(&instant, &converted)) != nullptr)
        record = converted;
    return record;
}

Io::Path pathOf(const std::string& file) { return Io::Path(String::fromUtf8(file.c_str(), '?')); }

}  // namespace

int64_t clockInMilliseconds() {
    return Detail::counterNanoseconds(kxos::monotonicNanoseconds(), kCounterFrequency) / 1'000'000;
}

std::tm convertToLocalCalendarTime(int64_t seconds) { return calendarTime(seconds, true); }
std::tm convertToUtcCalendarTime(int64_t seconds) { return calendarTime(seconds, false); }

Io::Path getExecutableFilePath() {
    std::string file;
    if (!kxos::currentExecutablePath(file)) return {};
    return pathOf(file);
}

Io::Path getModuleFilePath(const void* address) {
    Dl_info info;
    link_map* module = nullptr;
    if (!address || ::dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 ||
        !module)
        return {};
    // The program's own entry has no name.
    if (!module->l_name || !*module->l_name) return getExecutableFilePath();
    return pathOf(module->l_name);
}

void setScreenLogicalDpi(double dpi) {
    std::lock_guard<std::mutex> lock(g_dpiMutex);
    g_givenDpi = dpi;
}

double getFontScale() {
    static const double scale = [] {
        double dpi = 96;
        std::lock_guard<std::mutex> lock(g_dpiMutex);
        if (g_givenDpi > 0) {
            dpi = g_givenDpi;
        } else if (const char* text = std::getenv("KESTRIX_LOGICAL_DPI")) {
            const double given = std::strtod(text, nullptr);
            if (given > 0) dpi = given;
        }
        return dpi / 96;
    }();
    return scale;
}

bool isDebuggerAttached() { return kxos::debuggerAttached(); }

bool isDevelopmentEnviro() { return environmentMode() == 2; }
bool isExpertOrDevelopmentEnviro() { return environmentMode() != 0; }

Optional<int32_t> readConfigurationInt(const String& name) {
    return WinApi::Registry::getIntValue(String(kProductKey), name);
}

Optional<String> readConfigurationString(const String& name) {
    return WinApi::Registry::getStringValue(String(kProductKey), name);
}

bool secureRandom(std::byte* buffer, int count) {
    if (count < 0 || (count > 0 && !buffer)) return false;
    size_t done = 0;
    while (done < static_cast<size_t>(count)) {
        const ssize_t got = ::getrandom(buffer + done, static_cast<size_t>(count) - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

namespace Detail {

String environmentModeKey() { return unscrambled(kScrambledKey, kKeySeed); }
String environmentModeValueName() { return unscrambled(kScrambledValueName, kValueNameSeed); }

int readEnvironmentMode() {
    const Optional<int32_t> code =
        WinApi::Registry::getIntValue(environmentModeKey(), environmentModeValueName());
    if (!code) return 0;
    if (code.value() == kDevelopmentEnviroCode) return 2;
    return code.value() == kExpertEnviroCode ? 1 : 0;
}

}  // namespace Detail

}  // namespace Verrin
