/*
 * Stores mesh-set names by kind, finds them by name, and converts them to and from a binary
 * payload. Reader and writer reach the sets only through the base class's virtual methods and
 * share one layout: count and names of kind 0, the same for kind 1, a flag, then count and names
 * of kind 2. The default collection keeps lists for order and hash maps for lookup; setSetName
 * fills both, so a list must be sized before its names are set.
 */
#include "sdkutils/proxy/mesh_sets.h"

#include <cstdio>
#include <cstring>

namespace TsUtils {

namespace {

constexpr const char* kReadWhere = "MeshSetsData::readFromBuffer";

bool emptyName(const char* name) { return !name || !*name; }

// Both passes of writeToBuffer take their lengths from here, so the measured size and the written
// bytes agree. A null name counts as 0 bytes, a 2000-byte name as 1024.
int32_t storedLength(const char* name) {
    if (!name) return 0;
    const size_t n = std::strlen(name);
    return n > size_t(kMaxMeshSetName) ? kMaxMeshSetName : int32_t(n);
}

// Reads the payload front to back, never past its end.
class PayloadReader {
public:
    PayloadReader(const void* data, int64_t size)
        : m_p(static_cast<const unsigned char*>(data)), m_left(size) {}
    bool readInt(int32_t& v) {
        if (m_left < 4) return false;
        // Names have any length, so a later integer may start at an unaligned address; memcpy can
        // read it there, in the machine's own byte order.
        std::memcpy(&v, m_p, 4);
        m_p += 4;
        m_left -= 4;
        return true;
    }
    bool readBytes(char* out, int32_t n) {
        if (n < 0 || m_left < n) return false;
        std::memcpy(out, m_p, size_t(n));
        m_p += n;
        m_left -= n;
        return true;
    }
    int64_t left() const { return m_left; }

private:
    const unsigned char* m_p;
    int64_t m_left;
};

class PayloadWriter {
public:
    explicit PayloadWriter(void* buffer) : m_p(static_cast<unsigned char*>(buffer)) {}
    void writeInt(int32_t v) {
        std::memcpy(m_p, &v, 4);
        m_p += 4;
    }
    void writeName(const char* name) {
        const int32_t n = storedLength(name);
        writeInt(n);
        // The name may be null when n is 0, and memcpy must not get a null pointer even for no
        // bytes.
        if (n) std::memcpy(m_p, name, size_t(n));
        m_p += n;
    }

private:
    unsigned char* m_p;
};

}  // namespace

MeshSetsData::~MeshSetsData() = default;

ErrorCode MeshSetsData::readFromBuffer(const void* data, int64_t size) {
    // Null with size 0 passes here and fails at the first count instead, so an empty payload is an
    // error too.
    if (!data && size > 0) return makeError(kReadWhere, -1, "No mesh-set data");
    PayloadReader in(data, size);
    // One byte above the limit leaves room for the zero after a name of the full 1024 bytes.
    char name[kMaxMeshSetName + 1];
    // Reads one count and its names. The reader's position is shared by the calls, so they must
    // follow the payload's order.
    auto readBlock = [&](int32_t kind) -> ErrorCode {
        int32_t count = 0;
        if (!in.readInt(count))
            return makeError(kReadWhere, -1, "The mesh sets end before the count of kind %d", kind);
        // Every entry takes at least its length.
        if (count < 0 || int64_t(count) > in.left() / 4)
            return makeError(kReadWhere, -1, "%d mesh sets of kind %d do not fit in %lld bytes", count, kind,
                             (long long)in.left());
        // setSetName drops an index outside its list, so the lists are sized first. Names by id
        // need no size: addIdName inserts them by key.
        if (kind != kMeshSetIds) setNumSets(kind, count);
        for (int32_t i = 0; i < count; ++i) {
            int32_t length = 0;
            if (!in.readInt(length))
                return makeError(kReadWhere, -1, "The mesh sets end before name %d of kind %d", i, kind);
            if (length < 0 || length > kMaxMeshSetName)
                return makeError(kReadWhere, -1, "Name %d of kind %d is %d bytes long", i, kind, length);
            if (!in.readBytes(name, length))
                return makeError(kReadWhere, -1, "The mesh sets end inside name %d of kind %d", i, kind);
            name[length] = 0;
            setSetName(kind, i, name);
        }
        return ErrorCode();
    };
    if (ErrorCode e = readBlock(kMeshSetNames0)) return e;
    if (ErrorCode e = readBlock(kMeshSetNames1)) return e;
    int32_t flag = 0;
    if (!in.readInt(flag)) return makeError(kReadWhere, -1, "The mesh sets end before the id flag");
    // With flag 0 no kind-2 count follows; any other value has the block read.
    if (flag == 0) {
        setNumSets(kMeshSetIds, 0);
        return ErrorCode();
    }
    return readBlock(kMeshSetIds);
}

// Meant to be called twice, first to measure, then to write. The sets must not change in between,
// since the writing pass does not look at size.
void MeshSetsData::writeToBuffer(void* buffer, int64_t& size) const {
    const int32_t kinds[3] = {kMeshSetNames0, kMeshSetNames1, kMeshSetIds};
    if (!buffer) {
        // Three counts and the flag take 4 bytes each. Each name adds 4 for its length plus its
        // bytes, so a lone "uvmap1" gives 16 + 4 + 6 = 26.
        int64_t total = 16;
        for (int32_t kind : kinds)
            for (int32_t i = 0, n = getNumSets(kind); i < n; ++i)
                total += 4 + storedLength(getSetName(kind, i));
        size = total;
        return;
    }
    PayloadWriter out(buffer);
    for (int32_t kind : kinds) {
        const int32_t n = getNumSets(kind);
        out.writeInt(n);
        for (int32_t i = 0; i < n; ++i) out.writeName(getSetName(kind, i));
        // The flag sits between the blocks of kinds 1 and 2. It is 1 even without id names,
        // because the kind-2 count is written in any case.
        if (kind == kMeshSetNames1) out.writeInt(1);
    }
}

// ---- DefaultMeshSetsData

DefaultMeshSetsData::~DefaultMeshSetsData() = default;

void DefaultMeshSetsData::clear() {
    m_idNames.clear();
    m_names0.clear();
    m_names1.clear();
    m_aliasNames.clear();
    m_index0.clear();
    m_index1.clear();
    m_aliases.clear();
}

int32_t DefaultMeshSetsData::getNumSets(int32_t kind) const {
    switch (kind) {
        case kMeshSetNames0:
            return m_names0.count();
        case kMeshSetNames1:
            return m_names1.count();
        case kMeshSetIds:
            return int32_t(m_idNames.count());
        default:
            return 0;
    }
}

void DefaultMeshSetsData::setNumSets(int32_t kind, int32_t count) {
    if (kind == kMeshSetNames0) m_names0.setCount(count);
    if (kind == kMeshSetNames1) m_names1.setCount(count);
}

const char* DefaultMeshSetsData::getSetName(int32_t kind, int32_t index) const {
    const Table<CharString>* names = kind == kMeshSetNames0   ? &m_names0
                                     : kind == kMeshSetNames1 ? &m_names1
                                                              : nullptr;
    if (names) return index >= 0 && index < names->count() ? (*names)[index].ptr() : nullptr;
    if (kind != kMeshSetIds || index < 0) return nullptr;
    // For this kind the index is the id itself. A missing key comes back as the slot capacity(),
    // which the name lookups below test for as well.
    const uint32_t slot = m_idNames.find(uint32_t(index));
    return slot != m_idNames.capacity() ? m_idNames.valueAt(slot).ptr() : nullptr;
}

// Cuts the name at semicolons and drops the first two characters of each piece: "c:red;c:green;"
// gives "red" for component 0 and "green" for component 1. Text after the last semicolon gives no
// alias, nor does a fourth piece.
void DefaultMeshSetsData::registerAliases(const char* name, int32_t index) {
    const char* piece = name;
    for (int32_t component = 0; component < 3; ++component) {
        const char* end = std::strchr(piece, ';');
        if (!end) return;
        // A piece of two characters or fewer gives no alias but still uses up its component: in
        // "a;xyz;" the alias "z" is component 1.
        if (end - piece > 2) {
            CharString alias(piece + 2, size_t(end - piece - 2));
            m_aliases[alias.c_str()] = AliasRef{index, component};
            m_aliasNames.add(std::move(alias));
        }
        piece = end + 1;
    }
}

void DefaultMeshSetsData::setSetName(int32_t kind, int32_t index, const char* name) {
    const char* text = name ? name : "";
    switch (kind) {
        case kMeshSetNames0:
            if (index < 0 || index >= m_names0.count()) return;
            m_names0[index] = text;
            // When two sets share a name, the lookup finds the one set last.
            m_index0[text] = index;
            return;
        case kMeshSetNames1:
            if (index < 0 || index >= m_names1.count()) return;
            m_names1[index] = text;
            m_index1[text] = index;
            registerAliases(text, index);
            return;
        case kMeshSetIds:
            addIdName(index, text);
            return;
        default:
            return;
    }
}

void DefaultMeshSetsData::addIdName(int32_t id, const char* name) {
    if (id < 0) return;
    m_idNames.insert(uint32_t(id), CharString(name ? name : ""));
}

void DefaultMeshSetsData::setDefaultSetNames(int32_t count) {
    char name[32];
    for (int32_t i = 1; i <= count; ++i) {
        std::snprintf(name, sizeof name, "uvmap%d", i);
        const int32_t index = m_names0.count();
        // The list grows first, since setSetName refuses an index at or past the count. Numbering
        // restarts at 1 on each call, whatever the list already holds.
        m_names0.setCount(index + 1);
        setSetName(kMeshSetNames0, index, name);
    }
}

// The result counts within the kind; for an alias it is the index of the kind-1 set that names it.
// Kind 2 gives -1, as names by id cannot be looked up by name.
int32_t DefaultMeshSetsData::findSetIndex(int32_t kind, const char* name) const {
    if (emptyName(name)) return -1;
    const StringHashMap<int32_t>* map = kind == kMeshSetNames0   ? &m_index0
                                        : kind == kMeshSetNames1 ? &m_index1
                                                                 : nullptr;
    if (map) {
        const uint32_t slot = map->find(name);
        return slot != map->capacity() ? map->valueAt(slot) : -1;
    }
    if (kind == kMeshSetAliases) {
        const uint32_t slot = m_aliases.find(name);
        return slot != m_aliases.capacity() ? m_aliases.valueAt(slot).index : -1;
    }
    return -1;
}

// Kind 0 wins over kind 1, and a whole name over an alias. The result does not tell which kind
// matched; findSetAnyKind does.
int32_t DefaultMeshSetsData::findSetIndexAnyKind(const char* name) const {
    if (emptyName(name)) return -1;
    for (int32_t kind : {kMeshSetNames0, kMeshSetNames1, kMeshSetAliases}) {
        const int32_t i = findSetIndex(kind, name);
        if (i != -1) return i;
    }
    return -1;
}

// Numbers kind 1 and its aliases after kind 0: with 3 names of kind 0, set 1 of kind 1 becomes 4.
// Such an index holds only while the count of kind 0 stays the same. On false, out is left as it
// was.
bool DefaultMeshSetsData::findSet(int32_t kind, const char* name, MeshSetRef& out) const {
    if (emptyName(name)) return false;
    const int32_t count0 = m_names0.count();
    if (kind == kMeshSetAliases) {
        const uint32_t slot = m_aliases.find(name);
        if (slot == m_aliases.capacity()) return false;
        out = {kMeshSetAliases, m_aliases.valueAt(slot).index + count0, m_aliases.valueAt(slot).component};
        return true;
    }
    if (kind != kMeshSetNames0 && kind != kMeshSetNames1) return false;
    const int32_t i = findSetIndex(kind, name);
    if (i == -1) return false;
    out = {kind, kind == kMeshSetNames1 ? i + count0 : i, -1};
    return true;
}

bool DefaultMeshSetsData::findSetAnyKind(const char* name, MeshSetRef& out) const {
    if (emptyName(name)) return false;
    for (int32_t kind : {kMeshSetNames0, kMeshSetNames1, kMeshSetAliases})
        if (findSet(kind, name, out)) return true;
    return false;
}

}  // namespace TsUtils
