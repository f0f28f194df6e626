// The per-sample fragments of a region: handed out from pools that are reused from pass to
// pass, filtered into the pixels of every channel, and compared for object, normal and depth.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/allocator.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/region_data.h"

namespace TsUtils {

namespace {

constexpr int32_t kRecordsPerBlock = 16000;
constexpr int32_t kDataPerBlock = 1000;
// Stands for "no element of the current block handed out yet", the state after a reset or a new
// layout.
constexpr int32_t kNoIndex = 2147483647;

// The first 8 bytes of a data block link to the next block; its elements start right after them.
uint8_t*& nextDataBlock(uint8_t* block) { return *reinterpret_cast<uint8_t**>(block); }
void freeDataBlocks(uint8_t* first) {
    for (uint8_t* b = first; b;) {
        uint8_t* next = nextDataBlock(b);
        vfree(b);
        b = next;
    }
}
// A free element holds the next free one in its first bytes; elements are as long as the
// channels make them, so that word may lie at any address.
uint8_t* nextFreeData(const uint8_t* element) {
    uint8_t* next;
    std::memcpy(&next, element, sizeof next);
    return next;
}
void setNextFreeData(uint8_t* element, uint8_t* next) { std::memcpy(element, &next, sizeof next); }

void clearValues(RegionFragment* f) {
    std::memset(f->shading, 0, sizeof f->shading);
    std::memset(f->reserved, 0, sizeof f->reserved);
}

}  // namespace

// Comes from malloc without construction, so newFragment() sets next and used by hand. Records
// from index used onward hold no valid values.
struct TsRegionData::RecordBlock {
    RecordBlock* next;
    int32_t used;
    RegionFragment records[kRecordsPerBlock];
};

int32_t TsRegionData::fragmentDataBlocks() const {
    int32_t n = 0;
    for (uint8_t* b = m_dataBlocks; b; b = nextDataBlock(b)) ++n;
    return n;
}

// Spare blocks count too, so the number does not drop when resetFragments() moves the chain over
// to them.
int32_t TsRegionData::fragmentRecordBlocks() const {
    int32_t n = 0;
    for (RecordBlock* b = m_records; b; b = b->next) ++n;
    for (RecordBlock* b = m_spareRecords; b; b = b->next) ++n;
    return n;
}

// Adds up the channels' fragment sizes, fits the data pool to the sum and writes templates 0 to 2.
// Colour (12) and a pair of floats (8) give 20 bytes. When the size changes, the pool is freed or
// rewound, so fragments handed out earlier lose their data and must be finished with first.
void TsRegionData::buildFragmentLayout() {
    int32_t size = 0;
    for (const RegionChannel& c : m_channels) size += c.fragmentSize;
    // A free element has to hold a pointer, so 8 bytes are the least, even if no channel keeps a
    // fragment value.
    if (size < 8) size = 8;
    const bool changed = size != m_fragmentDataSize;
    if (changed) {
        if (m_dataElementSize == size && m_dataPerBlock == kDataPerBlock) {
            m_dataCurrent = m_dataBlocks;
        } else {
            freeDataBlocks(m_dataBlocks);
            m_dataBlocks = m_dataCurrent = nullptr;
            m_dataElementSize = size;
            m_dataPerBlock = kDataPerBlock;
        }
        m_dataIndex = kNoIndex;
        m_dataFree = nullptr;
    }
    for (int32_t j = 0; j < 3; ++j) {
        if (!m_templates[j] || changed) {
            vfree(m_templates[j]);
            m_templates[j] = static_cast<uint8_t*>(vmalloc(size_t(size)));
            if (!m_templates[j]) throw ExceptionMsg("[TsRegionData] Could not allocate fragment templates");
        }
        // Bytes that no callback writes are zero in each template.
        std::memset(m_templates[j], 0, size_t(size));
        for (int32_t i = m_channels.count() - 1; i >= 0; --i) {
            const RegionChannel& c = m_channels[i];
            if (c.fragmentSize != 0 && c.callback)
                c.callback->writeTemplate(m_templates[j] + c.fragmentOffset, j);
        }
    }
    // Set last: if a template allocation throws, a repeated call with the same channels still sees
    // a change and builds the templates again, while the pool keeps its blocks.
    m_fragmentDataSize = size;
}

// Gives back all pools and templates; fragments still held elsewhere become invalid. Record blocks
// come from malloc and data blocks from vmalloc, so each kind needs its own release.
void TsRegionData::freeFragmentMemory() {
    for (RecordBlock* chain : {m_records, m_spareRecords})
        for (RecordBlock* b = chain; b;) {
            RecordBlock* next = b->next;
            std::free(b);
            b = next;
        }
    m_records = m_currentRecords = m_spareRecords = nullptr;
    m_freeFragments = nullptr;
    m_liveFragments = 0;
    freeDataBlocks(m_dataBlocks);
    m_dataBlocks = m_dataCurrent = m_dataFree = nullptr;
    m_dataIndex = kNoIndex;
    // With an element size of 0, newFragmentData() returns null until buildFragmentLayout() has
    // run again.
    m_dataElementSize = m_dataPerBlock = 0;
    for (uint8_t*& t : m_templates) {
        vfree(t);
        t = nullptr;
    }
    m_fragmentDataSize = 0;
}

// Takes the element returned last, else the next one of the current block, else the first one of
// the next block. The contents are left over from earlier use; newFragment() copies the template
// in.
uint8_t* TsRegionData::newFragmentData() {
    if (m_dataElementSize == 0) return nullptr;
    if (m_dataFree) {
        uint8_t* element = m_dataFree;
        m_dataFree = nextFreeData(element);
        return element;
    }
    if (m_dataIndex == kNoIndex && m_dataCurrent) {
        m_dataIndex = 0;
    } else if (m_dataIndex == kNoIndex || m_dataIndex >= m_dataPerBlock) {
        m_dataIndex = 0;
        // After a reset the chain still has the blocks of earlier passes, so memory is allocated
        // only at its end. With 1000 elements to a block, the 1001st request moves to the second
        // block.
        uint8_t* next = m_dataCurrent ? nextDataBlock(m_dataCurrent) : nullptr;
        if (!next) {
            next = static_cast<uint8_t*>(vmalloc(8 + size_t(m_dataPerBlock) * size_t(m_dataElementSize)));
            if (!next) throw ExceptionMsg("[TsRegionData] Could not allocate fragment data");
            nextDataBlock(next) = nullptr;
            if (m_dataCurrent)
                nextDataBlock(m_dataCurrent) = next;
            else
                m_dataBlocks = next;
        }
        m_dataCurrent = next;
    }
    return m_dataCurrent + 8 + size_t(m_dataIndex++) * size_t(m_dataElementSize);
}

RegionFragment* TsRegionData::newFragment() {
    ++m_liveFragments;
    RegionFragment* f = m_freeFragments;
    if (f) {
        m_freeFragments = f->nextFree;
    } else {
        // A full block is followed by a spare one if resetFragments() left any, and by a new one
        // otherwise.
        if (!m_currentRecords || m_currentRecords->used >= kRecordsPerBlock) {
            RecordBlock* b = m_spareRecords;
            if (b) {
                m_spareRecords = b->next;
            } else {
                b = static_cast<RecordBlock*>(std::malloc(sizeof(RecordBlock)));
                if (!b) {
                    // Takes back the count made on entry, as no fragment is handed out.
                    --m_liveFragments;
                    throw ExceptionMsg("[SequenceDetail::Block] Could not allocate memory");
                }
            }
            b->next = nullptr;
            b->used = 0;
            if (m_currentRecords)
                m_currentRecords->next = b;
            else
                m_records = b;
            m_currentRecords = b;
        }
        f = &m_currentRecords->records[m_currentRecords->used++];
    }
    f->next = nullptr;
    f->nextFree = nullptr;
    f->fragmentId = 0;
    f->flags = 0;
    f->data = newFragmentData();
    f->owner = this;
    if (f->data && m_templates[0]) std::memcpy(f->data, m_templates[0], size_t(m_fragmentDataSize));
    clearValues(f);
    for (int k = 0; k < 3; ++k) f->colourA[k] = f->colourB[k] = f->normal[k] = 0.0f;
    f->depth = f->weight = 0.0f;
    f->objectId = -1;
    // Bits 1 and 2 hold the template number plus one, so 2 stands for template 0, just copied.
    // reset() relies on this to skip a needless copy.
    f->flags = 2;
    return f;
}

// Record and data go onto separate free lists, last in, first out, so the next newFragment() gets
// both back. The fragment is not taken out of a FragmentList; the caller must unlink it first. The
// first 8 bytes of its data are overwritten.
void TsRegionData::deleteFragment(RegionFragment* f) {
    if (!f) return;
    if (f->data && m_dataElementSize >= 8) {
        setNextFreeData(f->data, m_dataFree);
        m_dataFree = f->data;
    }
    f->data = nullptr;
    f->owner = nullptr;
    --m_liveFragments;
    f->nextFree = m_freeFragments;
    m_freeFragments = f;
}

// Takes back all fragments at once without visiting them or freeing memory. Lists that still point
// to them must be emptied by their holders, since the next pass hands out the same records.
void TsRegionData::resetFragments() {
    if (m_records) {
        for (RecordBlock* b = m_records; b; b = b->next) b->used = 0;
        // The current block is the last of its chain, so linking there puts the whole chain ahead
        // of the older spares, and the next pass starts with the same first block.
        m_currentRecords->next = m_spareRecords;
        m_spareRecords = m_records;
    }
    m_records = m_currentRecords = nullptr;
    m_freeFragments = nullptr;
    m_liveFragments = 0;
    m_dataCurrent = m_dataBlocks;
    m_dataFree = nullptr;
    m_dataIndex = kNoIndex;
}

// Picks a background and a best fragment for one sample and lets each channel's callback store its
// pixel. Without a background id the first fragment stands in; if no fragment qualifies as best,
// callbacks get null and weight 0.
void TsRegionData::filterFragments(int32_t x, int32_t y, FragmentList* list) {
    if (!list || !list->first) return;
    RegionFragment* background = nullptr;
    for (RegionFragment* f = list->first; f; f = f->next)
        if (f->fragmentId == kFragmentBackground) background = f;
    if (!background) background = list->first;
    RegionFragment* best = nullptr;
    float bestValue = -1e28f;
    for (RegionFragment* f = list->first; f; f = f->next) {
        float value;
        if (useWeightRatio) {
            if (f->fragmentId < -1) continue;
            value = f->depth / f->weight;
        } else {
            if (f->fragmentId == kFragmentBackground || f->fragmentId == kFragmentNeverBest) continue;
            value = f->weight;
        }
        // The strict comparison keeps the earlier of two equal fragments, so list order decides
        // ties.
        if (value > bestValue) {
            bestValue = value;
            best = f;
        }
    }
    const float weight = best ? best->weight : 0.0f;
    const bool inside = x >= m_x0 && x < m_x1 && y >= m_y0 && y < m_y1;
    for (int32_t i = m_channels.count() - 1; i >= 0; --i) {
        RegionChannel& c = m_channels[i];
        if (!c.callback) continue;
        if (c.storage) {
            const int64_t index = int64_t(y - m_y0) * m_width + (x - m_x0);
            // The index alone would not do: an x past the right edge yields a valid index in the
            // next row. With origin (10, 20) and width 4, sample (12, 21) gives 1 * 4 + 2 = 6.
            if (!inside || index >= c.storage->capacity()) continue;
            c.callback->storeFromFragments(x, y, c.storage->element(int32_t(index)), best, background, weight,
                                           i);
        } else if (c.flags & kChannelNoStorage) {
            // Called for samples outside the rectangle as well, since no address is involved.
            c.callback->storeFromFragments(x, y, nullptr, best, background, weight, i);
        }
    }
}

// Returns 1 as soon as one enabled comparison finds a difference. A list without a background
// fragment gains one here, so the call can change both lists.
int32_t TsRegionData::fragmentsDiffer(FragmentList* listA, void*, FragmentList* listB, void*, float weight) {
    RegionFragment* a = FragmentList::findOrCreate(listA, kFragmentBackground);
    RegionFragment* b = FragmentList::findOrCreate(listB, kFragmentBackground);
    if (!a || !b) return 0;
    if (compareObjectIds && a->objectId != b->objectId) return 1;
    if (compareNormals) {
        double la = 0, lb = 0, d = 0;
        for (int k = 0; k < 3; ++k) {
            la += double(a->normal[k]) * a->normal[k];
            lb += double(b->normal[k]) * b->normal[k];
            d += double(a->normal[k]) * b->normal[k];
        }
        if (la > 0 && lb > 0) {
            d = d < 0 ? 0 : d > 1 ? 1 : d;
            // Both sides are squared to avoid a root of weight. Perpendicular unit normals give d
            // = 0, and with weight 1 the test is 1 > normalThreshold squared. Normals facing apart
            // are clamped to the same 0.
            if ((1 - d) * (1 - d) * weight > double(normalThreshold) * normalThreshold) return 1;
        }
    }
    if (compareDepth && std::fabs(b->depth - a->depth) > depthThreshold) return 1;
    return 0;
}

// New fragments go to the end, which keeps the first one first for filterFragments(). Null comes
// back for a null list, or when the id is absent and the list has no manager.
RegionFragment* FragmentList::findOrCreate(FragmentList* list, int32_t fragmentId) {
    if (!list) return nullptr;
    RegionFragment* last = nullptr;
    for (RegionFragment* f = list->first; f; f = f->next) {
        if (f->fragmentId == fragmentId) return f;
        last = f;
    }
    if (!list->manager) return nullptr;
    RegionFragment* f = list->manager->newFragment();
    if (!f) return nullptr;
    f->next = nullptr;
    f->fragmentId = fragmentId;
    if (last)
        last->next = f;
    else
        list->first = f;
    return f;
}

void RegionFragment::reset(RegionFragment* f, int32_t j) {
    if (!f) return;
    TsRegionData* owner = f->owner;
    // For j from 0 to 2 the masked bits are 2, 4 or 6, and a match leaves the data as it is,
    // including values written since. For j = 5 the right side is 12, which two bits can't equal,
    // so the callbacks run each time.
    if ((f->flags & 6) != 2 * (j + 1) && f->data && owner) {
        if (j >= 0 && j <= 2) {
            if (owner->m_templates[j])
                std::memcpy(f->data, owner->m_templates[j], size_t(owner->m_fragmentDataSize));
        } else {
            for (int32_t i = owner->m_channels.count() - 1; i >= 0; --i) {
                const RegionChannel& c = owner->m_channels[i];
                if (c.fragmentSize != 0 && c.callback)
                    c.callback->writeTemplate(f->data + c.fragmentOffset, j);
            }
        }
    }
    f->flags = 2 * (j + 1);
    clearValues(f);
    const float colour = j != 0 ? 1.0f : 0.0f;
    for (int k = 0; k < 3; ++k) {
        f->colourA[k] = f->colourB[k] = colour;
        f->normal[k] = 0.0f;
    }
    f->objectId = -1;
    f->depth = j != 0 ? -1e18f : 0.0f;
    f->weight = j != 0 ? 1.0f : 0.0f;
}

}  // namespace TsUtils
