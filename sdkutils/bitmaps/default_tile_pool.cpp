#include "sdkutils/bitmaps/default_tile_pool.h"

#include <cstring>
#include <new>

#include "sdkutils/base/allocator.h"

namespace TsUtils {

struct DefaultTilePool::SlotAllocator {
    int32_t tileBytes = 0;
    int32_t slotBytes = 0;
    Slab* slabs = nullptr;
    Slab* current = nullptr;
    int32_t slabCount = 0;
    int64_t slabBytes = 0;
    int32_t capacity = 0;

    ~SlotAllocator();
};

// The head of a slab; the slots follow it. A slot is a 4-byte header and the block: while
// the slot is handed out its header holds the slot's index in the slab (so that a block
// finds its slab), while it is free the index of the next free slot (-1 ends the list).
struct DefaultTilePool::Slab {
    int32_t capacity;
    int32_t used;
    int32_t freeHead;
    int32_t freshIndex;  // the first slot never handed out
    Slab* prev;          // the allocator's list of all its slabs
    Slab* next;
    Slab* prevFree;  // the chain of slabs with a free slot; its head is the current slab
    Slab* nextFree;
    SlotAllocator* owner;

    unsigned char* slot(int32_t i) {
        return reinterpret_cast<unsigned char*>(this) + sizeof(Slab) + int64_t(i) * owner->slotBytes;
    }
};

DefaultTilePool::SlotAllocator::~SlotAllocator() {
    for (Slab* s = slabs; s;) {
        Slab* next = s->next;
        vfree(s);
        s = next;
    }
}

namespace {

int32_t readHeader(const unsigned char* slot) {
    int32_t v;
    std::memcpy(&v, slot, 4);
    return v;
}
void writeHeader(unsigned char* slot, int32_t v) { std::memcpy(slot, &v, 4); }

}  // namespace

DefaultTilePool::SlabLayout DefaultTilePool::layoutFor(int32_t tileBytes) {
    static_assert(sizeof(void*) != 8 || sizeof(Slab) == 56, "the slab head of 64-bit builds");
    SlabLayout l;
    l.slotBytes = tileBytes + 4;
    const int64_t fit = 0x500000 / l.slotBytes;
    l.slabBytes = fit < 16      ? 16 * int64_t(l.slotBytes)
                  : fit > 65536 ? 65536 * int64_t(l.slotBytes)
                                : 0x500000;
    const int64_t slot = l.slotBytes > 4 ? l.slotBytes : 4;
    l.capacity = int32_t((l.slabBytes - int64_t(sizeof(Slab))) / slot);
    return l;
}

DefaultTilePool::~DefaultTilePool() {
    for (auto entry : m_sizes) delete entry.value;
}

DefaultTilePool::SlotAllocator* DefaultTilePool::sizeClass(int64_t bytes, bool make) {
    const uint32_t key = uint32_t(bytes);
    const uint32_t found = m_sizes.find(key);
    if (found != m_sizes.capacity()) return m_sizes.valueAt(found);
    if (!make) return nullptr;
    auto* a = new (std::nothrow) SlotAllocator();
    if (!a) return nullptr;
    const SlabLayout l = layoutFor(int32_t(bytes));
    a->tileBytes = int32_t(bytes);
    a->slotBytes = l.slotBytes;
    a->slabBytes = l.slabBytes;
    a->capacity = l.capacity;
    m_sizes.insert(key, a);
    return a;
}

void* DefaultTilePool::allocTile(int64_t bytes) {
    if (bytes <= 0 || bytes > INT32_MAX - 4) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SlotAllocator* a = sizeClass(bytes, true);
    if (!a) return nullptr;
    if (!a->current) {
        auto* s = static_cast<Slab*>(vmalloc(size_t(a->slabBytes + 63)));
        if (!s) return nullptr;
        s->capacity = a->capacity;
        s->used = 0;
        s->freeHead = -1;
        s->freshIndex = 0;
        s->owner = a;
        s->prev = nullptr;
        s->next = a->slabs;
        if (a->slabs) a->slabs->prev = s;
        a->slabs = s;
        s->prevFree = s->nextFree = nullptr;
        a->current = s;
        ++a->slabCount;
    }
    Slab* s = a->current;
    int32_t index;
    if (s->freeHead != -1) {
        index = s->freeHead;
        s->freeHead = readHeader(s->slot(index));
    } else {
        index = s->freshIndex++;
    }
    ++s->used;
    writeHeader(s->slot(index), index);
    if (s->used == s->capacity) {
        // Full: it leaves the free chain, whose next slab serves from now on.
        a->current = s->nextFree;
        if (a->current) a->current->prevFree = nullptr;
        s->nextFree = nullptr;
    }
    return s->slot(index) + 4;
}

void DefaultTilePool::freeTile(void* block, int64_t bytes) {
    if (!block || bytes <= 0 || bytes > INT32_MAX - 4) return;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SlotAllocator* a = sizeClass(bytes, false);
    if (!a) return;
    unsigned char* slot = static_cast<unsigned char*>(block) - 4;
    const int32_t index = readHeader(slot) & 0xffff;
    auto* s = reinterpret_cast<Slab*>(slot - int64_t(index) * a->slotBytes - int64_t(sizeof(Slab)));
    // A block of another size would name a slab of another allocator.
    if (s->owner != a || index >= s->capacity) return;
    if (s->used == s->capacity) {
        s->prevFree = nullptr;
        s->nextFree = a->current;
        if (a->current) a->current->prevFree = s;
        a->current = s;
    }
    writeHeader(slot, s->freeHead);
    s->freeHead = index;
    if (--s->used > 0) return;
    // Empty: back to the general allocator.
    if (s->prev)
        s->prev->next = s->next;
    else
        a->slabs = s->next;
    if (s->next) s->next->prev = s->prev;
    if (a->current == s) a->current = s->nextFree;
    if (s->prevFree) s->prevFree->nextFree = s->nextFree;
    if (s->nextFree) s->nextFree->prevFree = s->prevFree;
    --a->slabCount;
    vfree(s);
}

int32_t DefaultTilePool::slabCount(int64_t bytes) {
    if (bytes <= 0 || bytes > INT32_MAX - 4) return 0;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    SlotAllocator* a = sizeClass(bytes, false);
    return a ? a->slabCount : 0;
}

}  // namespace TsUtils
