// What the library sets up while it is loaded, in this order, before any start-up call.

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "sources/VerrinLib/common/detail/emergency_reserve.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/thread/locks.h"

namespace Verrin::Detail {
namespace {

// 128 zero-filled blocks of 64 KiB, outside the statistics, freed at unload. Written to so
// that the pages are really held and really return to the heap when released.
class EmergencyReserve {
public:
    static constexpr int kBlocks = 128;
    static constexpr std::size_t kBlockBytes = 65536;

    EmergencyReserve() {
        for (void*& block : m_blocks) {
            block = std::malloc(kBlockBytes);
            if (block) std::memset(block, 0, kBlockBytes);
        }
    }
    ~EmergencyReserve() {
        for (void* block : m_blocks) std::free(block);
    }

    bool releaseOne() noexcept {
        std::lock_guard<Mutex> lock(m_mutex);
        for (void*& block : m_blocks) {
            if (block) {
                std::free(block);
                block = nullptr;
                return true;
            }
        }
        return false;
    }
    int left() noexcept {
        std::lock_guard<Mutex> lock(m_mutex);
        int n = 0;
        for (void* block : m_blocks) n += block != nullptr;
        return n;
    }

private:
    Mutex m_mutex;  // made first, on the library heap, before any block can be asked back
    void* m_blocks[kBlocks] = {};
};

EmergencyReserve g_emergencyReserve;

}  // namespace

bool releaseEmergencyReserveBlock() noexcept { return g_emergencyReserve.releaseOne(); }
int emergencyReserveBlocksLeft() noexcept { return g_emergencyReserve.left(); }

}  // namespace Verrin::Detail
