/*
 * Answers questions about the processor, the system and memory use by taking raw values from the
 * Linux call layer or the registry layer and turning them into the library's types. The shaping of
 * text lies in Detail functions that work on their arguments alone, apart from the readings that
 * feed them. The processor name, computer name and system description are read once and kept for
 * the life of the process, while memory figures are read anew on each call. A failed reading shows
 * in the result, as an error text, an empty string or a default value, depending on the function.
 */
#include "sources/VerrinLib/platform/system_info.h"

#include <string>
#include <vector>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/simple_text.h"
#include "sources/VerrinLib/platform/linux/detail/system_calls.h"
#include "sources/VerrinLib/platform/windows/registry.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {
namespace {

constexpr char16_t kVersionKey[] = u"HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows NT/CurrentVersion";
constexpr char16_t kProcessorKey[] = u"HKEY_LOCAL_MACHINE/HARDWARE/DESCRIPTION/System/CentralProcessor/0";
constexpr uint32_t kQueryValue = 1;

// The index must lie in 0 to 31; shifting a 32-bit value further is undefined.
bool bit(uint32_t value, int index) { return (value >> index) & 1; }

// One figure of a fresh reading, or the reason the reading failed.
template <class Figures>
Expected<uint64_t, String> memoryFigure(bool (*read)(Figures&), uint64_t Figures::*figure) {
    // Each call takes its own reading and keeps one field of it, so two figures asked for in turn
    // can come from slightly different moments.
    Figures figures;
    // The message describes the latest error, so no other call may come between the failed reading
    // and this one.
    if (!read(figures)) return makeUnexpected(WinApi::getLastErrorMessage());
    return figures.*figure;
}

// An 8-bit number as the simple text reader reads one, or 255.
uint8_t versionPart(StringView part) {
    try {
        SimpleTextDeserializer reader{String(part)};
        return static_cast<uint8_t>(reader.deserializeInt(1));
    } catch (const Exception&) {
        return 255;
    }
}

}  // namespace

CpuIdResult cpuId(int32_t leaf, int32_t subLeaf) {
    uint32_t r[4];
    Linux::cpuIdRegisters(leaf, subLeaf, r);
    return {r[0], r[1], r[2], r[3]};
}

Flags<CpuFeatures> getCpuFeatures() {
    const CpuIdResult one = cpuId(1, 0);
    // AVX needs the system to save the wider registers as well as a processor that has them. Bit
    // 27 says that the extended control register may be read; reading it without that bit faults,
    // so the order of the tests matters. Mask 6 asks for both the SSE and the AVX state: a
    // register value of 7 passes, while 3 fails because 3 & 6 is 2.
    const bool avxSaved =
        bit(one.ecx, 26) && bit(one.ecx, 27) && (Linux::extendedControlRegister0() & 6) == 6;
    const CpuIdResult seven = cpuId(7, 0);
    Flags<CpuFeatures> f;
    const auto setIf = [&f](bool on, CpuFeatures feature) {
        if (on) f.set(feature);
    };
    // Bits tested on one are leaf 1's ecx, and those on seven are leaf 7's ebx; the same index
    // means different features in the two.
    setIf(bit(one.ecx, 0), CpuFeatures::Sse3);
    setIf(bit(one.ecx, 9), CpuFeatures::Ssse3);
    setIf(bit(one.ecx, 19), CpuFeatures::Sse41);
    setIf(bit(one.ecx, 20), CpuFeatures::Sse42);
    setIf(bit(one.ecx, 28) && avxSaved, CpuFeatures::Avx);
    setIf(bit(seven.ebx, 5) && avxSaved, CpuFeatures::Avx2);
    setIf(bit(seven.ebx, 3), CpuFeatures::Bmi1);
    setIf(bit(seven.ebx, 8), CpuFeatures::Bmi2);
    setIf(bit(one.ecx, 12), CpuFeatures::Fma);
    setIf(bit(one.ecx, 29), CpuFeatures::F16c);
    setIf(bit(one.ecx, 30), CpuFeatures::Rdrand);
    setIf(bit(seven.ebx, 4), CpuFeatures::Hle);
    return f;
}

// The vendor text is twelve characters spread over three registers in the order ebx, edx, ecx,
// lowest byte first.
CpuVendor getCpuVendor() {
    const CpuIdResult zero = cpuId(0, 0);
    char text[13] = {};
    const uint32_t parts[3] = {zero.ebx, zero.edx, zero.ecx};
    // Character 5 comes from parts[1] shifted by 8, the second byte of edx: the first 'n' of
    // "ineI" in "GenuineIntel".
    for (int i = 0; i < 12; ++i) text[i] = static_cast<char>(parts[i / 4] >> (8 * (i % 4)));
    const std::string vendor(text, 12);
    if (vendor == "AMDisbetter!" || vendor == "AuthenticAMD") return CpuVendor::Amd;
    if (vendor == "GenuineIntel") return CpuVendor::Intel;
    return CpuVendor::Other;
}

String getCpuInfo() {
    // Initialised once, even when several threads ask together. A missing value is kept too, as
    // the empty string, and not looked up again.
    static const String name = [] {
        const Optional<String> value =
            WinApi::Registry::getStringValue(String(kProcessorKey), String(u"ProcessorNameString"));
        return value ? Detail::withSingleSpaces(value.value()) : String();
    }();
    return name;
}

Flags<GpuVendor> getGpuVendors() {
    const std::vector<String> adapters = Linux::displayAdapterDescriptions();
    return Detail::gpuVendorsOf(
        ArrayView<const String>(adapters.data(), static_cast<int64_t>(adapters.size())));
}

String getComputerName() {
    // Kept from the first call, so a host renamed while the process runs still shows its old name
    // here.
    static const String name = Detail::computerNameOf(Linux::computerName());
    return name;
}

String getLoggedInUserName() { return Linux::loggedInUserName(); }

// Prefers the two numeric values and falls back to the "major.minor" text. When the key or the
// text is missing, or the text has the wrong form, the default OsVersion is returned.
OsVersion getOsVersion() {
    OsVersion version;
    const Optional<WinApi::Registry::Key> key = WinApi::Registry::openKey(String(kVersionKey), kQueryValue);
    if (!key) return version;
    const Optional<int32_t> major = key.value().getIntValue(String(u"CurrentMajorVersionNumber"));
    const Optional<int32_t> minor = key.value().getIntValue(String(u"CurrentMinorVersionNumber"));
    // One number alone is not used; the text then supplies both parts.
    if (major && minor) {
        version.major = static_cast<uint8_t>(major.value());
        version.minor = static_cast<uint8_t>(minor.value());
        return version;
    }
    const Optional<String> text = key.value().getStringValue(String(u"CurrentVersion"));
    if (!text) return version;
    // "6.3" gives 6 and 3. Empty parts are kept, so "6." still counts as two, whereas "10" and
    // "6.1.2" fail the count below and leave the default.
    const auto parts = text.value().view().explode(u".", StringView::ExplodeMode::KeepEmptyParts);
    if (parts.size() != 2) return version;
    version.major = versionPart(parts[0]);
    version.minor = versionPart(parts[1]);
    return version;
}

// Returns a value on every path: describeSystem copes with an empty name or release itself.
Expected<String, String> getOsInfoString() {
    static const String description =
        Detail::describeSystem(Linux::distributionName(), Linux::kernelRelease());
    return description;
}

// Two errors are possible: the locale name cannot be read, or its language part has the wrong
// length.
Expected<String, String> getOsUserLanguage() {
    String name;
    if (!Linux::userLocaleName(name))
        return makeUnexpected(
            String(u"Failed to retrieve user default locale with GetUserDefaultLocaleName."));
    return Detail::languageOfLocaleName(name);
}

// The reader and the field passed here select what memoryFigure reads and returns, and the four
// functions below follow the same pattern.
Expected<uint64_t, String> getSystemPhysicalMemorySize() {
    return memoryFigure(Linux::readSystemMemory, &Linux::SystemMemory::physical);
}
Expected<uint64_t, String> getSystemVirtualMemorySize() {
    return memoryFigure(Linux::readSystemMemory, &Linux::SystemMemory::commitLimit);
}
Expected<uint64_t, String> getSystemUsedVirtualMemory() {
    return memoryFigure(Linux::readSystemMemory, &Linux::SystemMemory::used);
}
Expected<uint64_t, String> getProcessUsedVirtualMemory() {
    return memoryFigure(Linux::readProcessMemory, &Linux::ProcessMemory::used);
}
Expected<uint64_t, String> getProcessPeakUsedVirtualMemory() {
    return memoryFigure(Linux::readProcessMemory, &Linux::ProcessMemory::peak);
}

SystemProcessorInformation getSystemProcessorInformation() {
    SystemProcessorInformation info;
    info.logicalProcessorCount = getLogicalProcessorCount();
    Linux::processorTopology(info.packageCount, info.coreCount);
    return info;
}

String getFormattedMemoryStatistics(const String& name) {
    // Failed readings are handed on to the formatter as they are, so one failure does not suppress
    // the other lines.
    const Expected<uint64_t, String> physical = getSystemPhysicalMemorySize();
    const Expected<uint64_t, String> virtualSize = getSystemVirtualMemorySize();
    const Expected<uint64_t, String> processUsed = getProcessUsedVirtualMemory();
    const Expected<uint64_t, String> systemUsed = getSystemUsedVirtualMemory();
    String text;
    text << Str::getFormattedMemorySize(processUsed).view() << " of virtualized* RAM used by " << name.view()
         << u'\n';
    text << Str::getFormattedMemorySize(systemUsed).view()
         << " of virtualized* RAM used by all running applications\n";
    text << Str::getFormattedMemorySize(physical).view() << " of physical RAM installed on system\n";
    text << Str::getFormattedMemorySize(virtualSize).view() << " of virtualized* RAM provided by OS\n";
    text << "\n* virtualized RAM means physical RAM + swap file on HDD/SSD\n";
    return text;
}

namespace Detail {

// The system's names hold 15 characters; a host name may be longer.
String computerNameOf(String hostName) {
    if (hostName.length() > 15) hostName.erase(15);
    // Callers get a visible placeholder instead of an empty name.
    return hostName.empty() ? String(u"[---]") : hostName;
}

// Takes what stands before the first separator: "en_US.UTF-8" gives "en" and "fil-PH" gives "fil".
// Without a separator the whole name counts, so "C" is too short, "POSIX" too long, and both
// return the error.
Expected<String, String> languageOfLocaleName(const String& localeName) {
    const Optional<int> cut = localeName.view().findFirstOf(u"_.@-", 0);
    String code(localeName.view().sub(0, cut ? cut.value() : localeName.length()));
    if (code.length() < 2 || code.length() > 3)
        return makeUnexpected(
            String(u"The language code retrieved from the locale name had incorrect length"));
    code.toLowerCase();
    return code;
}

String withSingleSpaces(String text) {
    // Removes one space of the first pair and searches again from the start, so four spaces shrink
    // to three, two and then one. A single space at either end stays.
    for (Optional<int> at = text.view().find(u"  "); at; at = text.view().find(u"  "))
        text.erase(at.value(), 1);
    return text;
}

Flags<GpuVendor> gpuVendorsOf(ArrayView<const String> adapterDescriptions) {
    Flags<GpuVendor> vendors;
    // Each adapter sets exactly one flag and flags add up over adapters; an empty list gives no
    // flags. The first match decides, so a description holding both names counts as Nvidia.
    for (const String& description : adapterDescriptions) {
        String lower = description;
        lower.toLowerCase();
        if (lower.view().find(u"nvidia"))
            vendors.set(GpuVendor::Nvidia);
        else if (lower.view().find(u"amd"))
            vendors.set(GpuVendor::Amd);
        else
            vendors.set(GpuVendor::Other);
    }
    return vendors;
}

// An empty distribution with release "6.1.0" gives "Linux (6.1.0)"; an empty release leaves out
// the brackets.
String describeSystem(const String& distribution, const String& kernelRelease) {
    String text = distribution.empty() ? String(u"Linux") : distribution;
    if (!kernelRelease.empty()) text << " (" << kernelRelease.view() << ")";
    return text;
}

}  // namespace Detail
}  // namespace Verrin
