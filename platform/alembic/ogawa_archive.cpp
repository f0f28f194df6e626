// Reading an archive from the Ogawa container (the layout is in detail/layout.h).
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/detail/layout.h"
#include "platform/alembic/detail/readers.h"
#include "platform/alembic/ogawa.h"

namespace kxabc::detail {

namespace {

// What every reader of one archive shares.
struct ArchiveData {
    explicit ArchiveData(std::shared_ptr<OgawaSource> source) : file(std::move(source)) {}

    OgawaReader file;
    std::string name;
    MetaData metaData;
    int32_t archiveVersion = 0;
    std::vector<TimeSamplingPtr> samplings;
    std::vector<std::string> indexedMetaData;  // index 0 is the empty metadata
    OgawaRef topRef;

    // Every group of the tree hangs in exactly one slot of one parent group. A group met in a
    // second slot would make a cycle or an exponential tree out of a small file: refused.
    std::mutex claimMutex;
    // From the offset of a group to its owner: the offset of the parent group and the slot in it.
    std::unordered_map<uint64_t, std::pair<uint64_t, uint64_t>> claims;

    // Records that group hangs in this slot of parent. The same claim may be repeated, so a child
    // can be opened many times. If the group at 400 was claimed by slot 1 of the group at 200,
    // another claim by (200, 1) passes and one by (200, 2) throws.
    void claim(OgawaRef group, OgawaRef parent, uint64_t slot) {
        // All empty groups share offset 0, so the second of them would look like a group reached
        // twice.
        if (group.isEmpty()) return;
        const std::pair<uint64_t, uint64_t> owner{parent.offset(), slot};
        // The readers of an archive share this map and add to it while reading, so lookup and
        // insertion are done under one lock.
        std::lock_guard<std::mutex> lock(claimMutex);
        const auto [it, added] = claims.emplace(group.offset(), owner);
        if (!added && it->second != owner) fail("a group of the archive is reached twice");
    }

    const std::string& metaDataAt(uint8_t index) const {
        if (index >= indexedMetaData.size()) fail("a metadata index past the archive's table");
        return indexedMetaData[index];
    }
    // kInlineMetaData means that a length and the text follow at the cursor. Any other index is an
    // entry of the archive's table, and then nothing is read from the cursor and sizeHint has no
    // effect.
    MetaData readMetaData(Cursor& c, uint8_t index, uint32_t sizeHint) const {
        if (index == kInlineMetaData) return MetaData::parse(c.text(c.sized(sizeHint)));
        return MetaData::parse(metaDataAt(index));
    }
};
using ArchiveDataPtr = std::shared_ptr<ArchiveData>;

void checkName(const std::string& name) {
    if (name.empty()) fail("an object or property without a name");
    // Full names are joined with "/", so a name with one in it would look like two levels of the
    // tree.
    if (name.find('/') != std::string::npos) fail("a name with \"/\" in it: " + name);
}

// Simple properties

struct SimpleInfo {
    PropertyHeader header;
    int64_t numSamples = 0;
    int64_t first = 0;
    int64_t last = 0;
};

// What scalar and array readers share: the header, and the group of sample blocks (perSample
// blocks a stored sample) checked against the header's count.
template <class Reader>
class OgawaProperty : public Reader {
public:
    // perSample is 1 for scalars and 2 for arrays, whose samples have a data block and a
    // dimensions block. All references are checked here, so the getters can index m_samples
    // without a test of their own. More blocks than the header needs are accepted.
    OgawaProperty(ArchiveDataPtr data, OgawaRef ref, const SimpleInfo& info, size_t perSample,
                  const char* kind)
        : m_data(std::move(data)), m_info(info) {
        m_samples = m_data->file.group(ref);
        for (const OgawaRef& s : m_samples)
            if (s.isGroup())
                fail(std::string(kind[0] == 'a' ? "an " : "a ") + kind + " sample that is not data");
        if (m_samples.size() < perSample * storedSampleCount(m_info.numSamples, m_info.first, m_info.last))
            fail("the " + std::string(kind) + " property \"" + m_info.header.name +
                 "\" has fewer samples than its header says");
    }
    const PropertyHeader& header() const override { return m_info.header; }
    index_t numSamples() const override { return m_info.numSamples; }
    bool isConstant() const override {
        return m_info.numSamples <= 1 || (m_info.first == 0 && m_info.last == 0);
    }

protected:
    // The stored sample that sample index reads.
    uint64_t stored(index_t index) const {
        // A property can be listed with 0 samples, and then there is no block that an index could
        // lead to.
        if (m_info.numSamples <= 0) fail("a sample of a property without samples");
        return storedSampleIndex(index, m_info.numSamples, m_info.first, m_info.last);
    }

    ArchiveDataPtr m_data;
    SimpleInfo m_info;
    std::vector<OgawaRef> m_samples;
};

class OgawaScalar : public OgawaProperty<ScalarReader> {
public:
    OgawaScalar(ArchiveDataPtr data, OgawaRef ref, const SimpleInfo& info)
        : OgawaProperty(std::move(data), ref, info, 1, "scalar") {}

    // Writes type.numBytes() bytes to out, which the caller has to make large enough, as no size
    // is passed.
    void getSample(index_t index, void* out) const override {
        const DataType& type = m_info.header.dataType;
        // Strings vary in length, so they have no fixed size to copy into out.
        if (type.pod == kStringPOD || type.pod == kWstringPOD) fail("a string property read as numbers");
        const OgawaRef ref = sampleRef(index);
        const size_t n = type.numBytes();
        // A scalar sample is its key and then the value, with nothing after it. The exact test
        // keeps a wrong block from filling out with bytes of something else.
        if (m_data->file.dataSize(ref) != kKeySize + n) fail("a scalar sample of the wrong size");
        m_data->file.readData(ref, kKeySize, out, n);
    }

    std::vector<std::string> getStrings(index_t index) const override {
        if (m_info.header.dataType.pod != kStringPOD)
            fail("a property that holds no strings read as strings");
        const OgawaRef ref = sampleRef(index);
        const uint64_t size = m_data->file.dataSize(ref);
        // Tested before the unsigned subtraction below, which would wrap around to a huge size.
        if (size < kKeySize) fail("a scalar sample without its key");
        std::vector<uint8_t> bytes(size - kKeySize);
        m_data->file.readData(ref, kKeySize, bytes.data(), bytes.size());
        std::vector<std::string> strings;
        size_t start = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A zero byte ends each string, so the bytes a b 0 0 c 0 give "ab", "" and "c".
            if (bytes[i] != 0) continue;
            strings.emplace_back(reinterpret_cast<const char*>(bytes.data() + start), i - start);
            start = i + 1;
        }
        // start reaches the size only when the last byte was a zero. A scalar is a single element,
        // so it holds exactly extent strings.
        if (start != bytes.size() || strings.size() != m_info.header.dataType.extent)
            fail("a string sample that does not hold its strings");
        return strings;
    }

private:
    OgawaRef sampleRef(index_t index) const { return m_samples[stored(index)]; }
};

class OgawaArray : public OgawaProperty<ArrayReader> {
public:
    OgawaArray(ArchiveDataPtr data, OgawaRef ref, const SimpleInfo& info)
        : OgawaProperty(std::move(data), ref, info, 2, "array") {}

    ArraySamplePtr getSample(index_t index) const override {
        // Stored sample 3 has its data in slot 6 and its dimensions in slot 7.
        const uint64_t at = 2 * stored(index);
        const DataType& type = m_info.header.dataType;
        const OgawaRef dataRef = m_samples[at];
        const OgawaRef dimsRef = m_samples[at + 1];
        const uint64_t size = m_data->file.dataSize(dataRef);
        // An empty block is a valid sample with no elements, and it has no key. A block of 1 to
        // kKeySize - 1 bytes is broken, and would also make the subtraction below wrap.
        if (size != 0 && size < kKeySize) fail("an array sample without its key");
        const uint64_t payload = size == 0 ? 0 : size - kKeySize;

        const uint64_t dimsSize = m_data->file.dataSize(dimsRef);
        if (dimsSize % 8 != 0) fail("array dimensions of a broken size");
        std::vector<uint64_t> dims(dimsSize / 8);
        if (!dims.empty()) m_data->file.readData(dimsRef, 0, dims.data(), dimsSize);

        if (type.pod == kStringPOD) {
            std::vector<std::string> strings;
            std::vector<uint8_t> bytes(payload);
            if (payload) m_data->file.readData(dataRef, kKeySize, bytes.data(), bytes.size());
            size_t start = 0;
            for (size_t i = 0; i < bytes.size(); ++i) {
                if (bytes[i] != 0) continue;
                strings.emplace_back(reinterpret_cast<const char*>(bytes.data() + start), i - start);
                start = i + 1;
            }
            if (start != bytes.size()) fail("a string array whose last string is not terminated");
            if (strings.size() % type.extent != 0) fail("a string array that is not whole elements");
            // Without stored dimensions the array has one dimension, worked out from the data: 6
            // strings of extent 2 make 3 points.
            Dimensions d =
                dims.empty() ? Dimensions(strings.size() / type.extent) : Dimensions(std::move(dims));
            if (d.numPoints() * type.extent != strings.size())
                fail("a string array that does not match its dimensions");
            return std::make_shared<ArraySample>(type, std::move(d), std::move(strings));
        }
        const size_t elementBytes = type.numBytes();
        // Refused before it is used as a divisor.
        if (elementBytes == 0) fail("an array of a type that cannot be read");
        if (payload % elementBytes != 0) fail("an array sample that is not whole elements");
        Dimensions d = dims.empty() ? Dimensions(payload / elementBytes) : Dimensions(std::move(dims));
        const uint64_t points = d.numPoints();
        // The first test bounds points, so the product in the second cannot overflow. A payload of
        // 24 bytes with elements of 12 has to have exactly 2 points.
        if (points > payload / elementBytes || points * elementBytes != payload)
            fail("an array sample that does not match its dimensions");
        std::vector<uint8_t> bytes(payload);
        if (payload) m_data->file.readData(dataRef, kKeySize, bytes.data(), bytes.size());
        return std::make_shared<ArraySample>(type, std::move(d), std::move(bytes));
    }

    // Gives the digest stored in front of the payload without reading the payload. An empty block
    // has no digest: the result is false and out stays as it was.
    bool getKey(index_t index, Digest& out) const override {
        const OgawaRef dataRef = m_samples[2 * stored(index)];
        if (m_data->file.dataSize(dataRef) < kKeySize) return false;
        m_data->file.readData(dataRef, 0, out.bytes.data(), kKeySize);
        return true;
    }
};

// Compounds

class OgawaCompound : public CompoundReader {
public:
    OgawaCompound(ArchiveDataPtr data, OgawaRef ref, PropertyHeader header, size_t depth)
        : m_data(std::move(data)), m_ref(ref), m_header(std::move(header)), m_depth(depth) {
        // Each nested compound is made with its parent's depth plus one, so this is where a very
        // deep tree stops.
        if (m_depth > kMaxPropertyDepth) fail("properties nested too deeply");
        const std::vector<OgawaRef> children = m_data->file.group(ref);
        // An empty group is a compound without properties, and it has no header block either.
        if (children.empty()) return;
        // The headers come last, and the groups before them are the properties in the same order,
        // so header i describes m_refs[i].
        const OgawaRef headers = children.back();
        if (headers.isGroup()) fail("a property compound without its headers");
        m_refs.assign(children.begin(), children.end() - 1);
        parseHeaders(m_data->file.data(headers));
        // From here on both lists have the same length, so the range check in at(i) also covers
        // m_refs[i].
        if (m_infos.size() != m_refs.size())
            fail("a property compound whose headers do not match its properties");
    }

    const PropertyHeader& header() const override { return m_header; }
    size_t numProperties() const override { return m_infos.size(); }
    const PropertyHeader& propertyHeader(size_t i) const override { return at(i).header; }
    size_t propertyIndex(const std::string& name) const override {
        return indexByName(m_byName, name, m_infos.size());
    }

    CompoundReaderPtr compound(size_t i) override {
        const SimpleInfo& info = at(i);
        if (!info.header.isCompound()) fail("\"" + info.header.name + "\" is not a compound property");
        if (m_refs[i].isData()) fail("a compound property that is not a group");
        // Claimed before it is opened, so a compound that leads back to a group above it throws
        // instead of being read again.
        m_data->claim(m_refs[i], m_ref, i);
        return std::make_shared<OgawaCompound>(m_data, m_refs[i], info.header, m_depth + 1);
    }
    // Scalar and array groups are not claimed. Their readers accept data blocks alone as children,
    // so they cannot lead back into the tree.
    ScalarReaderPtr scalar(size_t i) override {
        const SimpleInfo& info = at(i);
        if (!info.header.isScalar()) fail("\"" + info.header.name + "\" is not a scalar property");
        if (m_refs[i].isData()) fail("a scalar property that is not a group");
        return std::make_shared<OgawaScalar>(m_data, m_refs[i], info);
    }
    ArrayReaderPtr array(size_t i) override {
        const SimpleInfo& info = at(i);
        if (!info.header.isArray()) fail("\"" + info.header.name + "\" is not an array property");
        if (m_refs[i].isData()) fail("an array property that is not a group");
        return std::make_shared<OgawaArray>(m_data, m_refs[i], info);
    }
    size_t depth() const override { return m_depth; }

private:
    const SimpleInfo& at(size_t i) const {
        if (i >= m_infos.size()) fail("a property index past the end of its compound");
        return m_infos[i];
    }

    // Each record is an info word, then for simple properties the sample counts and time sampling,
    // then the name and the metadata. Which fields follow depends on bits of the word, so they
    // have to be read in just this order; one skipped field would shift all later records.
    void parseHeaders(const std::vector<uint8_t>& bytes) {
        Cursor c(bytes);
        while (!c.atEnd()) {
            const uint32_t info = c.read<uint32_t>();
            // The hint is handed to each sized read of this record, for counts and for text
            // lengths.
            const uint32_t hint = (info >> kInfoSizeHintShift) & 3;
            const uint8_t metaIndex = static_cast<uint8_t>(info >> kInfoMetaDataShift);
            SimpleInfo p;
            const uint32_t kind = info & kInfoTypeMask;
            if (kind == 0) {
                p.header.propertyType = kCompoundProperty;
            } else {
                // Every nonzero kind other than 1 is taken as an array.
                p.header.propertyType = kind == 1 ? kScalarProperty : kArrayProperty;
                const uint32_t pod = (info >> kInfoPodShift) & 0xf;
                const uint32_t extent = (info >> kInfoExtentShift) & 0xff;
                if (pod >= kNumPlainOldDataTypes) fail("a property of an unknown type");
                // The extent is a divisor when string arrays are read, so 0 must not get past
                // here.
                if (extent == 0) fail("a property with an extent of 0");
                p.header.dataType =
                    DataType(static_cast<PlainOldDataType>(pod), static_cast<uint8_t>(extent));
                p.numSamples = c.sized(hint);
                // The range is either stored, or 0 to 0 for a constant property, or else covers
                // every sample after the first: 5 samples give 1 to 4.
                if (info & kInfoHasChangedRange) {
                    p.first = c.sized(hint);
                    p.last = c.sized(hint);
                } else if ((info & kInfoConstant) || p.numSamples <= 1) {
                    p.first = p.last = 0;
                } else {
                    p.first = 1;
                    p.last = p.numSamples - 1;
                }
                // A range that is not constant needs 1 <= first <= last < numSamples. With 5
                // samples, 2 to 4 passes, while 0 to 3 and 2 to 5 fail.
                if (p.numSamples > 0 && !(p.first == 0 && p.last == 0) &&
                    (p.first < 1 || p.first > p.last || p.last >= p.numSamples))
                    fail("a property whose changed samples lie outside its samples");
                // Properties without the flag use sampling 0, which is there in every archive
                // because readTimeSamplings never leaves the list empty.
                const uint32_t tsIndex = (info & kInfoHasTimeSampling) ? c.sized(hint) : 0;
                if (tsIndex >= m_data->samplings.size()) fail("a property with an unknown time sampling");
                p.header.timeSampling = m_data->samplings[tsIndex];
            }
            p.header.name = c.text(c.sized(hint));
            checkName(p.header.name);
            p.header.metaData = m_data->readMetaData(c, metaIndex, hint);
            // emplace keeps the first entry, so when a name occurs twice a lookup finds the first
            // one; both can still be reached by index.
            m_byName.emplace(p.header.name, m_infos.size());
            m_infos.push_back(std::move(p));
        }
    }

    ArchiveDataPtr m_data;
    OgawaRef m_ref;
    PropertyHeader m_header;
    size_t m_depth;
    std::vector<OgawaRef> m_refs;
    std::vector<SimpleInfo> m_infos;
    std::map<std::string, size_t> m_byName;
};

// Objects

class OgawaArchive;

// An object group holds the properties group, then the child objects, then a data block with the
// child headers and two digests. The object owns its parent but keeps no pointer to the children
// it opens, so there is no ownership cycle and each call of child() makes a new reader.
class OgawaObject : public ObjectReader, public std::enable_shared_from_this<OgawaObject> {
public:
    OgawaObject(ArchiveDataPtr data, OgawaRef ref, ObjectHeader header, ObjectReaderPtr parent, size_t depth)
        : m_data(std::move(data)),
          m_ref(ref),
          m_header(std::move(header)),
          m_parent(std::move(parent)),
          m_depth(depth) {
        if (m_depth > kMaxObjectDepth) fail("objects nested too deeply");
        const std::vector<OgawaRef> children = m_data->file.group(ref);
        // An empty group is an object without properties, children or digests; the members keep
        // their defaults.
        if (children.empty()) return;
        // Properties and headers are both needed, so an object without children still has two
        // entries.
        if (children.size() < 2) fail("an object group without its headers");
        m_propertiesRef = children.front();
        if (m_propertiesRef.isData()) fail("an object whose properties are not a group");
        const OgawaRef headers = children.back();
        if (headers.isGroup()) fail("an object without its child headers");
        // Child i is in slot i + 1 of the group, which is the slot child() claims it under.
        m_childRefs.assign(children.begin() + 1, children.end() - 1);
        parseHeaders(m_data->file.data(headers));
        if (m_childHeaders.size() != m_childRefs.size())
            fail("an object whose headers do not match its children");
    }

    const ObjectHeader& header() const override { return m_header; }
    ObjectReaderPtr parent() const override { return m_parent; }
    ArchiveReaderPtr archive() const override;
    size_t numChildren() const override { return m_childHeaders.size(); }
    const ObjectHeader& childHeader(size_t i) const override {
        if (i >= m_childHeaders.size()) fail("a child index past the end of its object");
        return m_childHeaders[i];
    }
    size_t childIndex(const std::string& name) const override {
        return indexByName(m_byName, name, m_childHeaders.size());
    }
    ObjectReaderPtr child(size_t i) override {
        const ObjectHeader& h = childHeader(i);
        const OgawaRef ref = m_childRefs[i];
        if (ref.isData()) fail("a child object that is not a group");
        m_data->claim(ref, m_ref, i + 1);
        return std::make_shared<OgawaObject>(m_data, ref, h, shared_from_this(), m_depth + 1);
    }
    CompoundReaderPtr properties() override {
        // The properties are slot 0. For an empty object the reference is empty too, so the claim
        // does nothing and the compound comes out without properties.
        m_data->claim(m_propertiesRef, m_ref, 0);
        PropertyHeader h;
        h.propertyType = kCompoundProperty;
        h.metaData = m_header.metaData;
        // Property depth starts again at 0 in each object; it does not add to the depth of the
        // object.
        return std::make_shared<OgawaCompound>(m_data, m_propertiesRef, std::move(h), 0);
    }
    bool propertiesHash(Digest& out) const override {
        if (!m_hasHashes) return false;
        out = m_propertiesHash;
        return true;
    }
    bool childrenHash(Digest& out) const override {
        if (!m_hasHashes) return false;
        out = m_childrenHash;
        return true;
    }
    size_t depth() const override { return m_depth; }

private:
    void parseHeaders(const std::vector<uint8_t>& bytes) {
        // The digests take the last 2 * kKeySize bytes, that of the properties first, and the
        // headers fill what is before them. A shorter block would make the subtraction wrap.
        if (bytes.size() < 2 * kKeySize) fail("object headers without their digests");
        const size_t size = bytes.size() - 2 * kKeySize;
        std::memcpy(m_propertiesHash.bytes.data(), bytes.data() + size, kKeySize);
        std::memcpy(m_childrenHash.bytes.data(), bytes.data() + size + kKeySize, kKeySize);
        m_hasHashes = true;
        // The top object is "/" itself, so its name is dropped to avoid "//a": its child a is
        // "/a", and b below that is "/a/b".
        const std::string prefix = m_header.fullName == "/" ? "" : m_header.fullName;
        // The cursor ends before the digests, which would otherwise be parsed as one more child
        // header.
        Cursor c(bytes.data(), size);
        while (!c.atEnd()) {
            ObjectHeader h;
            h.name = c.text(c.read<uint32_t>());
            checkName(h.name);
            h.fullName = prefix + "/" + h.name;
            // The index byte is an argument, so it is read before readMetaData goes on from the
            // cursor. Object headers have no info word to carry a size hint, so inline metadata
            // here has the fixed hint 2.
            h.metaData = m_data->readMetaData(c, c.read<uint8_t>(), 2);
            m_byName.emplace(h.name, m_childHeaders.size());
            m_childHeaders.push_back(std::move(h));
        }
    }

    ArchiveDataPtr m_data;
    OgawaRef m_ref;
    ObjectHeader m_header;
    ObjectReaderPtr m_parent;
    size_t m_depth;
    OgawaRef m_propertiesRef;
    std::vector<OgawaRef> m_childRefs;
    std::vector<ObjectHeader> m_childHeaders;
    std::map<std::string, size_t> m_byName;
    bool m_hasHashes = false;
    Digest m_propertiesHash;
    Digest m_childrenHash;
};

// A handle with no state beyond the shared data. OgawaObject::archive() makes a new one at each
// call, so two archive pointers can differ and still be the same archive.
class OgawaArchive : public ArchiveReader {
public:
    explicit OgawaArchive(ArchiveDataPtr data) : m_data(std::move(data)) {}
    const std::string& name() const override { return m_data->name; }
    const MetaData& metaData() const override { return m_data->metaData; }
    ObjectReaderPtr top() override {
        // No parent lists the top object, so its header is made up here, with the archive's
        // metadata as its own. Its group was already claimed by openArchive.
        ObjectHeader h;
        h.name = "ABC";
        h.fullName = "/";
        h.metaData = m_data->metaData;
        return std::make_shared<OgawaObject>(m_data, m_data->topRef, std::move(h), nullptr, 0);
    }
    uint32_t numTimeSamplings() const override { return static_cast<uint32_t>(m_data->samplings.size()); }
    TimeSamplingPtr timeSampling(uint32_t index) const override {
        if (index >= m_data->samplings.size()) fail("a time sampling index past the archive's samplings");
        return m_data->samplings[index];
    }
    int32_t archiveVersion() const override { return m_data->archiveVersion; }

private:
    ArchiveDataPtr m_data;
};

// Defined here because OgawaArchive has to be complete before one can be made.
ArchiveReaderPtr OgawaObject::archive() const { return std::make_shared<OgawaArchive>(m_data); }

int32_t readInt32(const OgawaReader& file, OgawaRef ref, const char* what) {
    // A group is ruled out first, as dataSize would throw a message that does not name the entry.
    if (ref.isGroup() || file.dataSize(ref) != 4) fail(std::string("the archive's ") + what + " is missing");
    int32_t v;
    file.readData(ref, 0, &v, 4);
    return v;
}

void readTimeSamplings(ArchiveData& a, OgawaRef ref) {
    if (ref.isGroup()) fail("the archive's time samplings are missing");
    const std::vector<uint8_t> bytes = a.file.data(ref);
    Cursor c(bytes);
    while (!c.atEnd()) {
        // The value is not used, but it has to be read to move the cursor to the next field.
        c.read<uint32_t>();  // the most samples written with it
        const double tpc = c.read<double>();
        const uint32_t n = c.read<uint32_t>();
        // Checked before the vector is made, so a forged count cannot ask for more memory than the
        // data accounts for: with 40 bytes left, n can be at most 5.
        if (n > c.remaining() / 8) fail("a time sampling with more times than the archive holds");
        std::vector<chrono_t> times(n);
        for (double& t : times) t = c.read<double>();
        TimeSamplingType type;
        // Acyclic sampling is marked by one special time per cycle, so it is compared exactly and
        // before n is looked at. Otherwise one time means uniform sampling and more mean a cycle:
        // 3 times with 0.04 repeat as a group every 0.04.
        if (tpc == TimeSamplingType::acyclicTimePerCycle())
            type = TimeSamplingType::acyclic();
        else if (n == 1)
            type = TimeSamplingType(tpc);
        else
            type = TimeSamplingType(n, tpc);
        a.samplings.push_back(std::make_shared<TimeSampling>(type, std::move(times)));
    }
    // An empty block still gives one default sampling, so that index 0 can be used.
    if (a.samplings.empty()) a.samplings.push_back(std::make_shared<TimeSampling>());
}

void readIndexedMetaData(ArchiveData& a, OgawaRef ref) {
    // Entry 0 is the empty text and is not stored in the file, so the first text read gets index
    // 1.
    a.indexedMetaData.assign(1, std::string());
    if (ref.isGroup()) fail("the archive's metadata table is not data");
    const std::vector<uint8_t> bytes = a.file.data(ref);
    Cursor c(bytes);
    while (!c.atEnd()) {
        // The size counts entry 0 as well, so at most kMaxIndexedMetaData texts are taken from the
        // file.
        if (a.indexedMetaData.size() > kMaxIndexedMetaData) fail("the archive's metadata table is too long");
        a.indexedMetaData.push_back(c.text(c.read<uint8_t>()));
    }
}

// Checks the root group's entries one by one and fills the shared data. Samplings and metadata
// table have to be complete before an object or compound is parsed, because their headers refer to
// both by index; so the archive is handed out only at the end.
ArchiveReaderPtr openArchive(std::shared_ptr<OgawaSource> source, const std::string& name) {
    auto a = std::make_shared<ArchiveData>(std::move(source));
    a->name = name;
    // The root has no parent, so it is claimed with offset 0 and a slot number that no real child
    // has. A reference back to the root from inside the tree then has another owner and throws.
    a->claim(a->file.root(), OgawaRef{0}, ~0ull);
    const std::vector<OgawaRef> root = a->file.group(a->file.root());
    if (root.size() < 5) fail("not an Alembic archive: its root group is too short");
    const int32_t fileVersion = readInt32(a->file, root[0], "file version");
    if (fileVersion < 0 || fileVersion > kFileVersion) fail("an archive of an unknown file version");
    a->archiveVersion = readInt32(a->file, root[1], "library version");
    if (root[2].isData()) fail("the archive's top object is not a group");
    a->topRef = root[2];
    // The top object is entry 2 of the root group. Its claim has the same offset 0 as the root's
    // but another slot, so a top that points at the root itself is refused.
    a->claim(a->topRef, OgawaRef{0}, 2);
    if (root[3].isGroup()) fail("the archive's metadata is not data");
    const std::vector<uint8_t> meta = a->file.data(root[3]);
    a->metaData = MetaData::parse(std::string_view(reinterpret_cast<const char*>(meta.data()), meta.size()));
    readTimeSamplings(*a, root[4]);
    // The metadata table is an optional sixth entry. Without it, index 0 and inline metadata are
    // all that a header can use.
    if (root.size() > 5)
        readIndexedMetaData(*a, root[5]);
    else
        a->indexedMetaData.assign(1, std::string());
    return std::make_shared<OgawaArchive>(std::move(a));
}

}  // namespace

ArchiveReaderPtr openOgawaArchive(const std::string& path) { return openArchive(openOgawaFile(path), path); }

// The source copies the bytes, so the caller may free data once this returns. name is only what
// the archive reports as its name.
ArchiveReaderPtr openOgawaArchive(const void* data, size_t size, const std::string& name) {
    return openArchive(ogawaMemorySource(data, size), name);
}

}  // namespace kxabc::detail
