#include "sdkutils/base/tsmat_container.h"

#include <strings.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/os/text_escape.h"
#include "sdkutils/base/allocator.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/text_convert.h"

namespace TsUtils {
namespace TsMatParser {

namespace {

struct TypeName {
    const char* name;
    uint32_t flags;
};
const TypeName kTypeNames[] = {
    {"float", 0x09},
    {"double", 0x09},
    {"bool", 0x0A},
    {"integer", 0x0A},
    {"string", 0x0C},
    {"plugin", 0x0C},
    {"bitmap", 0x0C},
    {"material", 0x0C},
    {"light", 0x0C},
    {"BRDF", 0x0C},
    {"texture", 0x0C},
    {"list", 0x0C},
    {"color", 0x11},
    {"vector", 0x11},
    {"acolor", 0x21},
    {"matrix", 0x41},
    {"componentMatrix", 0x41},
    {"transform", 0x81},
    {"componentTransform", 0x81},
};

// The header of a value record in the pool; the data follow it.
struct ValueRecord {
    uint32_t flags;
    uint32_t count;
};
static_assert(sizeof(ValueRecord) == 8);

const char* dataOf(const ValueRecord* r) { return reinterpret_cast<const char*>(r + 1); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool onlyBlanks(const char* p) {
    while (isBlank(*p)) ++p;
    return *p == '\0';
}

bool parseFloatText(const char* text, float& out) {
    if (!text) return false;
    char* end = nullptr;
    double v = stringToDoubleC(text, &end);
    if (end == text || !onlyBlanks(end)) return false;
    out = static_cast<float>(v);
    return true;
}

bool parseIntText(const char* text, int32_t& out) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (end == text || !onlyBlanks(end) || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

}  // namespace

uint32_t valueTypeFlags(const char* typeName) {
    if (!typeName) return 0;
    for (const TypeName& t : kTypeNames)
        if (kxos::asciiCaseCompare(t.name, typeName) == 0) return t.flags;
    return 0;
}

int32_t shapeComponents(uint32_t flags) {
    switch (flags & kShapeMask) {
        case kShape1:
            return 1;
        case kShape3:
            return 3;
        case kShape4:
            return 4;
        case kShape9:
            return 9;
        case kShape12:
            return 12;
        default:
            return 0;
    }
}

// Entries

const char* DataContainer::Entry::getMember(uint32_t bit) const {
    if (!std::has_single_bit(bit) || !(bit & mask)) return nullptr;
    return members[std::countr_zero(bit) - std::countr_zero(mask)];
}

bool DataContainer::Entry::setMember(uint32_t bit, const char* text) {
    if (!std::has_single_bit(bit) || !(bit & mask)) return false;
    const char* stored = text ? container->poolString(text) : nullptr;
    if (text && !stored) return false;
    members[std::countr_zero(bit) - std::countr_zero(mask)] = stored;
    return true;
}

// Construction

DataContainer::DataContainer()
    : m_entries(10, 0.8f, 0.25f),
      m_children(10, 0.8f, 0.25f),
      m_parents(10, 0.8f, 0.25f),
      m_values(10, 0.8f, 0.25f) {
    clear();
}

DataContainer::~DataContainer() {
    m_entries.clear();
    m_children.clear();
    m_parents.clear();
    m_values.clear();
    freePool(false);
}

void DataContainer::clear() {
    m_entries.clear();
    m_children.clear();
    m_parents.clear();
    m_values.clear();
    freePool(true);
    m_idCounter = 0;
    Entry* root = addEntry(0, kRootMask);
    root->setMember(kRootFormatVersion, "");
    root->setMember(kRootFormatName, "tsmat");
}

DataContainer::Entry* DataContainer::addEntry(int32_t id, uint32_t mask) {
    Entry entry = {{nullptr, nullptr, nullptr, nullptr, nullptr}, mask, this};
    uint32_t slot = m_entries.insert(static_cast<uint32_t>(id), entry);
    return &m_entries.valueAt(slot);
}

// String pool

bool DataContainer::addChunk(char* data, uint32_t size, bool beforeLast) {
    StringPool& p = m_pool;
    if (p.chunkCount == p.chunkCapacity) {
        int32_t capacity = p.chunkCapacity ? p.chunkCapacity * 2 : 8;
        void* grown = vrealloc(p.chunks, sizeof(Chunk) * static_cast<size_t>(capacity));
        if (!grown) return false;
        p.chunks = static_cast<Chunk*>(grown);
        p.chunkCapacity = capacity;
    }
    if (beforeLast && p.chunkCount > 0) {
        p.chunks[p.chunkCount] = p.chunks[p.chunkCount - 1];
        p.chunks[p.chunkCount - 1] = {data, size};
    } else {
        p.chunks[p.chunkCount] = {data, size};
    }
    ++p.chunkCount;
    return true;
}

void* DataContainer::poolAllocate(size_t size) {
    StringPool& p = m_pool;
    // Records hold 32-bit numbers and pointers: keep every piece 8-byte aligned.
    size = (size + 7) & ~static_cast<size_t>(7);
    if (size == 0) size = 8;
    bool needChunk = p.chunkCount == 0 || (size <= p.chunkSize && size >= p.chunkSize - p.usedInLast);
    if (needChunk) {
        char* chunk = static_cast<char*>(std::malloc(p.chunkSize));
        if (!chunk || !addChunk(chunk, p.chunkSize, false)) {
            std::free(chunk);
            return nullptr;
        }
        p.usedInLast = 0;
    }
    if (size > p.chunkSize) {
        // A block of its own, before the chunk being filled.
        char* block = static_cast<char*>(std::malloc(size));
        if (!block || !addChunk(block, static_cast<uint32_t>(size > UINT32_MAX ? 0 : size), true)) {
            std::free(block);
            return nullptr;
        }
        return block;
    }
    char* at = p.chunks[p.chunkCount - 1].data + p.usedInLast;
    p.usedInLast += static_cast<uint32_t>(size);
    return at;
}

const char* DataContainer::poolString(const char* text) {
    size_t length = std::strlen(text);
    char* copy = static_cast<char*>(poolAllocate(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

void DataContainer::freePool(bool keepFirst) {
    StringPool& p = m_pool;
    int32_t kept = -1;
    for (int32_t i = 0; i < p.chunkCount; ++i) {
        if (keepFirst && kept < 0 && p.chunks[i].size == p.chunkSize) {
            kept = i;
            continue;
        }
        std::free(p.chunks[i].data);
    }
    p.usedInLast = 0;
    if (kept >= 0) {
        p.chunks[0] = p.chunks[kept];
        p.chunkCount = 1;
        return;
    }
    p.chunkCount = 0;
    if (!keepFirst) {
        vfree(p.chunks);
        p.chunks = nullptr;
        p.chunkCapacity = 0;
    }
}

// Plugins and parameters

int32_t DataContainer::newPlugin() {
    int32_t id = ++m_idCounter;
    Entry* e = addEntry(id, kPluginMask);
    e->setMember(kPluginVersion, "\x0F");
    m_children.insert(static_cast<uint32_t>(id), Children{0, nullptr});
    return id;
}

int32_t DataContainer::newParameter(int32_t pluginId) {
    uint32_t slot = m_children.find(static_cast<uint32_t>(pluginId));
    if (slot == m_children.capacity()) return 0;
    auto* node = static_cast<ChildNode*>(poolAllocate(sizeof(ChildNode)));
    if (!node) return 0;
    int32_t id = ++m_idCounter;
    Children& children = m_children.valueAt(slot);
    *node = {id, children.chain};
    children.chain = node;
    m_parents.insert(static_cast<uint32_t>(id), pluginId);
    addEntry(id, kParamMask);
    return id;
}

bool DataContainer::removeParameter(int32_t parameterId) {
    if (parameterId == 0) return false;
    uint32_t slot = m_parents.find(static_cast<uint32_t>(parameterId));
    if (slot == m_parents.capacity()) return false;
    int32_t plugin = m_parents.valueAt(slot);
    uint32_t childSlot = m_children.find(static_cast<uint32_t>(plugin));
    if (childSlot != m_children.capacity()) {
        Children& c = m_children.valueAt(childSlot);
        if (c.first == parameterId) {
            c.first = c.chain ? c.chain->child : 0;
            if (c.chain) c.chain = c.chain->next;
        } else {
            for (ChildNode** link = &c.chain; *link; link = &(*link)->next) {
                if ((*link)->child == parameterId) {
                    *link = (*link)->next;
                    break;
                }
            }
        }
    }
    m_parents.eraseAt(slot);
    m_values.erase(static_cast<uint32_t>(parameterId));
    m_entries.erase(static_cast<uint32_t>(parameterId));
    return true;
}

DataContainer::Entry* DataContainer::find(int32_t id) {
    uint32_t slot = m_entries.find(static_cast<uint32_t>(id));
    return slot == m_entries.capacity() ? nullptr : &m_entries.valueAt(slot);
}

const DataContainer::Entry* DataContainer::find(int32_t id) const {
    uint32_t slot = m_entries.find(static_cast<uint32_t>(id));
    return slot == m_entries.capacity() ? nullptr : &m_entries.valueAt(slot);
}

// Values

const void* DataContainer::setValue(int32_t parameterId, uint32_t flags, const void* data, int32_t count,
                                    bool texts) {
    if (m_parents.find(static_cast<uint32_t>(parameterId)) == m_parents.capacity()) return nullptr;
    uint32_t kind = flags & kKindMask;
    uint32_t shape = flags & kShapeMask;
    uint32_t arity = (flags & kList) ? kList : kSingle;
    if (kind == kKindInteger || kind == kKindString || shapeComponents(shape) == 0) shape = kShape1;
    if (arity == kSingle) count = 1;
    if (count < 0) count = 0;
    flags = kind | shape | arity;

    auto store = [this, parameterId](ValueRecord* r) {
        m_values[static_cast<uint32_t>(parameterId)] = r;
        return dataOf(r);
    };
    auto storeEmpty = [this, &store](uint32_t recordFlags) -> ValueRecord* {
        auto* r = static_cast<ValueRecord*>(poolAllocate(sizeof(ValueRecord)));
        if (!r) return nullptr;
        *r = {recordFlags, 0};
        store(r);
        return r;
    };

    if (!data || (kind != kKindFloat && kind != kKindInteger && kind != kKindString)) {
        ValueRecord* r = storeEmpty(flags | kNoData);
        return r ? dataOf(r) : nullptr;
    }

    // Every text is checked before anything is stored.
    const size_t elements = static_cast<size_t>(count);
    const size_t components = kind == kKindFloat ? static_cast<size_t>(shapeComponents(shape)) : 1;
    const size_t n = elements * components;
    size_t bytes = 0;
    const char* const* textArray = static_cast<const char* const*>(data);
    if (kind == kKindString) {
        for (size_t i = 0; i < n; ++i) bytes += (textArray[i] ? std::strlen(textArray[i]) : 0) + 1;
    } else {
        bytes = n * 4;
    }
    auto* r = static_cast<ValueRecord*>(poolAllocate(sizeof(ValueRecord) + bytes));
    if (!r) return nullptr;
    char* out = reinterpret_cast<char*>(r + 1);

    bool ok = true;
    if (kind == kKindString) {
        for (size_t i = 0; i < n; ++i) {
            const char* t = textArray[i] ? textArray[i] : "";
            size_t length = std::strlen(t) + 1;
            std::memcpy(out, t, length);
            out += length;
        }
    } else if (!texts) {
        std::memcpy(out, data, bytes);
    } else if (kind == kKindFloat) {
        auto* floats = reinterpret_cast<float*>(out);
        for (size_t i = 0; ok && i < n; ++i) ok = parseFloatText(textArray[i], floats[i]);
    } else {
        auto* ints = reinterpret_cast<int32_t*>(out);
        for (size_t i = 0; ok && i < n; ++i) ok = parseIntText(textArray[i], ints[i]);
    }
    if (!ok) {
        storeEmpty(flags | kNoData);
        return nullptr;
    }
    *r = {flags, static_cast<uint32_t>(count)};
    return store(r);
}

bool DataContainer::getValueInfo(int32_t parameterId, ValueInfo& info) const {
    if (parameterId == 0) return false;
    uint32_t slot = m_values.find(static_cast<uint32_t>(parameterId));
    if (slot == m_values.capacity()) return false;
    const auto* r = static_cast<const ValueRecord*>(m_values.valueAt(slot));
    info.kind = r->flags & kKindMask;
    info.shape = r->flags & kShapeMask;
    info.arity = r->flags & kArityMask;
    bool single = info.arity == kSingle;
    info.count = single ? 1 : static_cast<int32_t>(r->count);
    bool empty = (r->flags & kNoData) || (!single && r->count == 0);
    info.data = empty ? nullptr : dataOf(r);
    return true;
}

uint32_t DataContainer::getValueFlags(int32_t parameterId) const {
    uint32_t slot = m_values.find(static_cast<uint32_t>(parameterId));
    if (parameterId == 0 || slot == m_values.capacity()) return 0;
    return static_cast<const ValueRecord*>(m_values.valueAt(slot))->flags & ~static_cast<uint32_t>(kNoData);
}

bool DataContainer::resolveFilePaths(int32_t parameterId, CharString* paths, int32_t n) const {
    for (int32_t i = 0; i < n; ++i) paths[i] = CharString();
    ValueInfo info;
    if (!getValueInfo(parameterId, info) || info.kind != kKindString) return false;
    const Entry* root = find(0);
    const char* source = root ? root->getMember(kRootSourceFile) : nullptr;
    CharString folder = getFileDirectory(source ? source : "");
    ValueWalk walk(*this, parameterId);
    for (int32_t i = 0; i < n && walk.next(); ++i) {
        const char* element = walk.string();
        paths[i] = isAbsolutePath(element) ? CharString(element) : joinPath(folder.c_str(), element);
    }
    return true;
}

// Walks

DataContainer::EntryWalk::EntryWalk(const DataContainer& container, const IntHashSet* only)
    : m_container(container), m_only(only) {}

bool DataContainer::EntryWalk::next() {
    const auto& entries = m_container.m_entries;
    uint32_t slot = m_started ? m_slot + 1 : 0;
    m_started = true;
    for (; slot < entries.capacity(); ++slot) {
        if (!entries.occupied(slot)) continue;
        uint32_t key = entries.keyAt(slot);
        if (m_only && m_only->find(key) == m_only->capacity()) continue;
        m_slot = slot;
        m_id = static_cast<int32_t>(key);
        m_entry = &entries.valueAt(slot);
        return true;
    }
    m_slot = entries.capacity();
    m_entry = nullptr;
    return false;
}

DataContainer::ChildWalk::ChildWalk(const DataContainer& container, int32_t parentId) {
    uint32_t slot = container.m_children.find(static_cast<uint32_t>(parentId));
    if (slot == container.m_children.capacity()) return;
    const Children& c = container.m_children.valueAt(slot);
    m_hasFirst = true;
    m_first = c.first;
    m_node = c.chain;
}

bool DataContainer::ChildWalk::next() {
    for (;;) {
        if (m_hasFirst) {
            m_hasFirst = false;
            m_id = m_first;
        } else if (m_node) {
            m_id = m_node->child;
            m_node = m_node->next;
        } else {
            return false;
        }
        if (m_id != 0) return true;  // the placeholder of every plugin
    }
}

DataContainer::ValueWalk::ValueWalk(const DataContainer& container, int32_t parameterId) {
    m_valid = container.getValueInfo(parameterId, m_info) && m_info.data;
}

bool DataContainer::ValueWalk::next() {
    if (!m_valid || m_index + 1 >= m_info.count) return false;
    if (m_index < 0) {
        m_element = m_info.data;
    } else {
        const char* p = static_cast<const char*>(m_element);
        if (m_info.kind == kKindString)
            p += std::strlen(p) + 1;
        else if (m_info.kind == kKindFloat)
            p += 4 * shapeComponents(m_info.shape);
        else
            p += 4;
        m_element = p;
    }
    ++m_index;
    return true;
}

}  // namespace TsMatParser
}  // namespace TsUtils
