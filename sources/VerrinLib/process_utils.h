// Facts about the running process and its machine: clocks, calendar time, executable and
// module paths, the font scale, the debugger, the environment mode, the product's machine-wide
// configuration and secure random bytes. Nothing here throws; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Milliseconds of a monotonic clock with an arbitrary origin.
VERRIN_API int64_t clockInMilliseconds();
// The record cleared first, then filled; an instant the C library rejects leaves it cleared.
VERRIN_API std::tm convertToLocalCalendarTime(int64_t seconds);
VERRIN_API std::tm convertToUtcCalendarTime(int64_t seconds);
VERRIN_API Io::Path getExecutableFilePath();
// The file of the library or program holding the address; the empty path when none does.
VERRIN_API Io::Path getModuleFilePath(const void* address);
// Logical pixels per inch vertically / 96, fixed at the first call: the dpi given to
// setScreenLogicalDpi before it, else KESTRIX_LOGICAL_DPI, else 96.
VERRIN_API double getFontScale();
VERRIN_API void setScreenLogicalDpi(double dpi);
VERRIN_API bool isDebuggerAttached();
// The environment mode (0 normal, 1 expert, 2 development), read once per process.
VERRIN_API bool isDevelopmentEnviro();
VERRIN_API bool isExpertOrDevelopmentEnviro();
// Values of HKEY_LOCAL_MACHINE/SOFTWARE/BrevikRenderer; empty when missing or of another type.
VERRIN_API Optional<int32_t> readConfigurationInt(const String& name);
VERRIN_API Optional<String> readConfigurationString(const String& name);
// False when the system cannot give count bytes (the buffer's content is then undefined).
VERRIN_API bool secureRandom(std::byte* buffer, int count);

namespace Detail {

// Nanoseconds of a counter ticking at frequency per second, without overflow for long uptimes.
constexpr int64_t counterNanoseconds(int64_t count, int64_t frequency) {
    if (frequency == 10'000'000) return count * 100;
    return count / frequency * 1'000'000'000 + count % frequency * 1'000'000'000 / frequency;
}

// The environment mode as the registry answers now, uncached; and where it is kept (tests).
VERRIN_API int readEnvironmentMode();
VERRIN_API String environmentModeKey();
VERRIN_API String environmentModeValueName();
constexpr int32_t kExpertEnviroCode = 0x45585054;
constexpr int32_t kDevelopmentEnviroCode = 0x44455645;

}  // namespace Detail

}  // namespace Verrin
