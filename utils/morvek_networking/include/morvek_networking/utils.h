// Small utilities of the networking library: the lock of a fixed set of numbered threads and
// path and number functions.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"
#include "platform/os/critical_section.h"

namespace Morvek::Networking {

// A lock for up to 31 numbered threads (slots) that never blocks: a shared request adds its
// slot's bit, an exclusive one needs an empty mask; the caller retries with busyWaitInternal.
class MORVEK_API NThreadRWLock {
public:
    NThreadRWLock();
    ~NThreadRWLock();
    NThreadRWLock(const NThreadRWLock&) = delete;
    NThreadRWLock& operator=(const NThreadRWLock&) = delete;

    mvbool tryGetLock(mvbool exclusive, int slot);
    void release(int slot);
    uint32_t holders() const { return m_holders; }

    static constexpr uint32_t kExclusive = 0x80000000u;

private:
    kxos::CriticalSection m_lock;
    uint32_t m_holders = 0;
};

class MORVEK_API MiscUtils {
public:
    // When the text starts with a digit: out = its base-10 value, true when nothing was left
    // over. A sign, a blank or a value out of range gives false.
    static mvbool int64FromString(int64_t& out, const char* text);
    static mvbool uint64FromString(uint64_t& out, const char* text);
    // True for a leading '/' (or '\'), and for a drive letter, ':' and a separator; a leading
    // "\\?\" is skipped first.
    static mvbool pathIsAbsolute(const char* path);
    // The path with every '\' turned into '/', the native separator.
    static TsUtils::CharString pathToNativeForm(const char* path);
    // Deletes everything below the directory and keeps it; -813 names how many entries stayed.
    static mvbool eraseSubdirectoryContents(Err& err, const char* path);
};

}  // namespace Morvek::Networking
