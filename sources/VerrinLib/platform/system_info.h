// What the machine, the operating system and the running process are: versions and names,
// the processor's identity and features, display adapters, memory figures, processor topology.
// Nothing throws: a failed query falls back to a fixed value or returns the error text.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

struct CpuIdResult {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};

enum class CpuFeatures : uint32_t {
    Sse3 = 0x1,
    Ssse3 = 0x2,
    Sse41 = 0x4,
    Sse42 = 0x8,
    Avx = 0x10,
    Avx2 = 0x20,
    Bmi1 = 0x40,
    Bmi2 = 0x80,
    Fma = 0x100,
    F16c = 0x200,
    Rdrand = 0x400,
    Hle = 0x800,
};

enum class CpuVendor { Other = 0, Intel = 1, Amd = 2 };

enum class GpuVendor : uint32_t { Other = 0x1, Nvidia = 0x2, Amd = 0x4 };

// 255 marks a number that could not be determined.
struct OsVersion {
    uint8_t major = 255;
    uint8_t minor = 255;
};

struct SystemProcessorInformation {
    int32_t packageCount = 0;
    int32_t coreCount = 0;
    int32_t logicalProcessorCount = 0;
};

VERRIN_API CpuIdResult cpuId(int32_t leaf, int32_t subLeaf);
VERRIN_API Flags<CpuFeatures> getCpuFeatures();
VERRIN_API CpuVendor getCpuVendor();
// The processor's name with runs of spaces made single; computed once.
VERRIN_API String getCpuInfo();
VERRIN_API Flags<GpuVendor> getGpuVendors();
// At most 15 characters, "[---]" when the machine has no name; computed once.
VERRIN_API String getComputerName();
// Empty when the user has no name.
VERRIN_API String getLoggedInUserName();
// The Windows version the registry's CurrentVersion key answers (what requirement readers see).
VERRIN_API OsVersion getOsVersion();
// The real system for diagnostics: the distribution's name and, in parentheses, the kernel's
// release; computed once, never an error.
VERRIN_API Expected<String, String> getOsInfoString();
// The user's language code in lower case ("en" for "en-US").
VERRIN_API Expected<String, String> getOsUserLanguage();
VERRIN_API Expected<uint64_t, String> getSystemPhysicalMemorySize();
VERRIN_API Expected<uint64_t, String> getSystemVirtualMemorySize();
VERRIN_API Expected<uint64_t, String> getSystemUsedVirtualMemory();
VERRIN_API Expected<uint64_t, String> getProcessUsedVirtualMemory();
VERRIN_API Expected<uint64_t, String> getProcessPeakUsedVirtualMemory();
VERRIN_API SystemProcessorInformation getSystemProcessorInformation();
// The memory figures as lines of text, the process's named by name.
VERRIN_API String getFormattedMemoryStatistics(const String& name);

namespace Detail {

// The steps behind the functions above, on given inputs.
VERRIN_API String computerNameOf(String hostName);
VERRIN_API Expected<String, String> languageOfLocaleName(const String& localeName);
VERRIN_API String withSingleSpaces(String text);
VERRIN_API Flags<GpuVendor> gpuVendorsOf(ArrayView<const String> adapterDescriptions);
VERRIN_API String describeSystem(const String& distribution, const String& kernelRelease);

}  // namespace Detail
}  // namespace Verrin
