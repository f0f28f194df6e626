/*
 * Collects a tree of objects, properties and samples in memory and writes it as an Ogawa file when
 * the archive is closed. The public handles are thin pointers to nodes owned by the archive, so
 * they must not outlive it. Adding a sample copies its bytes and computes their key; closing
 * counts the samples, then writes the tree from the leaves up, since a group needs the references
 * of its parts. Equal data blocks and repeated metadata texts are shared through tables that are
 * filled during the writing.
 */
#include "platform/alembic/archive_writer.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/alembic/abc_error.h"
#include "platform/alembic/detail/layout.h"
#include "platform/alembic/ogawa.h"

namespace kxabc {

namespace detail {

// The key is computed from the element type and the bytes but not from the dimensions, so samples
// have to be compared by both.
struct WriterSample {
    Digest key;
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> dims;  // empty: one dimension, the element count
};

// Compounds use the children and leave the samples empty; scalars and arrays do the reverse.
// Children are held by pointer so that handles to them stay valid when the vector grows.
struct WriterProperty {
    PropertyHeader header;
    uint32_t tsIndex = 0;
    std::vector<WriterSample> samples;
    std::vector<std::unique_ptr<WriterProperty>> children;  // compounds
};

struct WriterObject {
    ObjectHeader header;
    WriterProperty properties;
    std::vector<std::unique_ptr<WriterObject>> children;
};

// The samplings and the largest sample counts are parallel: entry i of one belongs to entry i of
// the other. Both start with an entry for the default sampling, which is why index 0 needs no
// registration.
struct WriterArchive {
    std::string path;
    MetaData metaData;
    std::vector<TimeSampling> samplings{TimeSampling()};
    std::vector<uint32_t> maxSamples{0};
    WriterObject top;

    // While writing.
    std::vector<std::string> indexedMetaData;
    // Maps a sample's key to the block already in the file, across all properties of the archive.
    std::map<std::array<uint8_t, 16>, OgawaRef> writtenData;

    // Gives the number by which a header names a metadata text. 0 means none, and table entries
    // count from 1: the first text gets 1, a second gets 2, and the first one again gets 1. A text
    // above 255 bytes does not fit the table's one-byte length, and a full table takes no more;
    // both are marked inline, and the caller then writes the text itself.
    uint8_t metaDataIndex(const std::string& text) {
        if (text.empty()) return 0;
        if (text.size() > 255) return kInlineMetaData;
        const auto it = std::find(indexedMetaData.begin(), indexedMetaData.end(), text);
        if (it != indexedMetaData.end()) return static_cast<uint8_t>(it - indexedMetaData.begin() + 1);
        if (indexedMetaData.size() >= kMaxIndexedMetaData) return kInlineMetaData;
        indexedMetaData.push_back(text);
        return static_cast<uint8_t>(indexedMetaData.size());
    }
};

}  // namespace detail

namespace {

using detail::WriterArchive;
using detail::WriterObject;
using detail::WriterProperty;
using detail::WriterSample;

// The slash separates the parts of a full path, so a name holding one could not be told from two
// levels.
void checkName(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos)
        fail("a name may be neither empty nor hold \"/\": " + name);
}

// The type is mixed in, so the same bytes as, say, three ints and three floats get different keys.
Digest keyOf(const DataType& type, const std::vector<uint8_t>& bytes) {
    return digestOf(bytes.data(), bytes.size(), (static_cast<uint64_t>(type.pod) << 8) | type.extent);
}

void append(std::vector<uint8_t>& out, const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}
// The width written is that of T, so callers name T outright where the file fixes a width.
template <class T>
void appendValue(std::vector<uint8_t>& out, T v) {
    append(out, &v, sizeof v);
}
// Hint 0 writes one byte, 1 writes two and anything else four. The value is cut to that width
// without a check, so the hint must come from the largest value to be written.
void appendSized(std::vector<uint8_t>& out, uint32_t v, uint32_t hint) {
    if (hint == 0)
        appendValue<uint8_t>(out, static_cast<uint8_t>(v));
    else if (hint == 1)
        appendValue<uint16_t>(out, static_cast<uint16_t>(v));
    else
        appendValue<uint32_t>(out, v);
}

// Each string is followed by a zero byte: {"x", "", "yz"} takes 2 + 1 + 3 = 6 bytes. A zero inside
// a string would read back as two strings, hence the refusal.
std::vector<uint8_t> stringBytes(const std::vector<std::string>& strings) {
    std::vector<uint8_t> bytes;
    for (const std::string& s : strings) {
        if (s.find('\0') != std::string::npos) fail("a string with a zero byte in it");
        append(bytes, s.data(), s.size());
        bytes.push_back(0);
    }
    return bytes;
}

class Serializer {
public:
    Serializer(WriterArchive& archive, OgawaWriter& out) : m_archive(archive), m_out(out) {}

    // Writes an object and its subtree; gives its properties and children digests.
    OgawaRef writeObject(const WriterObject& object, Digest& propertiesHash, Digest& childrenHash) {
        // The group's order is part of the format: properties first, then the children in order,
        // and the header block last.
        std::vector<OgawaRef> refs;
        refs.push_back(writeCompound(object.properties, propertiesHash));
        std::vector<uint8_t> headers, childDigests;
        for (const auto& child : object.children) {
            Digest p, c;
            refs.push_back(writeObject(*child, p, c));
            appendValue<uint32_t>(headers, static_cast<uint32_t>(child->header.name.size()));
            append(headers, child->header.name.data(), child->header.name.size());
            // Hint 2 gives an inline text a four-byte length, as object headers have no size hint
            // of their own.
            appendMetaData(headers, child->header.metaData, 2);
            // A child's name and both its digests go in, so a change anywhere below reaches the
            // children digest of each object above.
            append(childDigests, child->header.name.data(), child->header.name.size());
            append(childDigests, p.bytes.data(), 16);
            append(childDigests, c.bytes.data(), 16);
        }
        childrenHash = digestOf(childDigests.data(), childDigests.size(), 0x43);
        // The object's own digests close its header block; without children the block is just
        // these 32 bytes.
        append(headers, propertiesHash.bytes.data(), 16);
        append(headers, childrenHash.bytes.data(), 16);
        refs.push_back(m_out.writeData(headers.data(), headers.size()));
        return m_out.writeGroup(refs);
    }

private:
    void appendMetaData(std::vector<uint8_t>& out, const MetaData& metaData, uint32_t hint,
                        uint32_t* info = nullptr) {
        const std::string text = metaData.serialize();
        const uint8_t index = m_archive.metaDataIndex(text);
        // A property carries the index in bits of its info word, while an object header, which has
        // no such word, takes it as a byte.
        if (info)
            *info |= static_cast<uint32_t>(index) << detail::kInfoMetaDataShift;
        else
            appendValue<uint8_t>(out, index);
        if (index == detail::kInlineMetaData) {
            appendSized(out, static_cast<uint32_t>(text.size()), hint);
            append(out, text.data(), text.size());
        }
    }

    OgawaRef writeCompound(const WriterProperty& compound, Digest& digest) {
        std::vector<OgawaRef> refs;
        std::vector<uint8_t> headers, digests;
        for (const auto& child : compound.children) {
            Digest d;
            refs.push_back(child->header.isCompound() ? writeCompound(*child, d) : writeSimple(*child, d));
            // Marks where this child's header begins, so that exactly its bytes join the digest.
            // The name and type of a property therefore count, not just its samples.
            const size_t start = headers.size();
            appendHeader(headers, *child);
            digests.insert(digests.end(), headers.begin() + static_cast<std::ptrdiff_t>(start),
                           headers.end());
            append(digests, d.bytes.data(), 16);
        }
        digest = digestOf(digests.data(), digests.size(), 0x50);
        // An empty compound is written as reference 0 with no group behind it; its digest is set
        // before this return all the same.
        if (refs.empty()) return OgawaRef{0};
        refs.push_back(m_out.writeData(headers.data(), headers.size()));
        return m_out.writeGroup(refs);
    }

    // Sample 0 and the samples from the first to the last change.
    static void changedRange(const WriterProperty& p, int64_t& first, int64_t& last) {
        // The loop starts at 1, so a change cannot lie at 0 and 0 can stand for "none yet". Keys A
        // A B B give 2 and 2, A B C give 1 and 2, and A A A leave both at 0.
        first = last = 0;
        for (size_t i = 1; i < p.samples.size(); ++i) {
            // Dimensions are compared too, because the same bytes may be arranged as 2 by 3 or 3
            // by 2 under one key.
            if (p.samples[i].key == p.samples[i - 1].key && p.samples[i].dims == p.samples[i - 1].dims)
                continue;
            if (first == 0) first = static_cast<int64_t>(i);
            last = static_cast<int64_t>(i);
        }
    }

    OgawaRef writeData(const WriterSample& s) {
        // An empty sample takes no room in the file: the reference is the data bit alone.
        if (s.bytes.empty()) return OgawaRef{OgawaRef::kDataBit};
        const auto it = m_archive.writtenData.find(s.key.bytes);
        // A block with this key is already in the file, perhaps from another property, and is used
        // again.
        if (it != m_archive.writtenData.end()) return it->second;
        // The key goes in front of the values, so a block is 16 bytes longer than its sample.
        const OgawaRef ref = m_out.writeData(s.key.bytes.data(), 16, s.bytes.data(), s.bytes.size());
        m_archive.writtenData.emplace(s.key.bytes, ref);
        return ref;
    }

    OgawaRef writeSimple(const WriterProperty& p, Digest& digest) {
        int64_t first, last;
        changedRange(p, first, last);
        std::vector<const WriterSample*> stored;
        if (!p.samples.empty()) stored.push_back(&p.samples[0]);
        // Without this test a constant property would store sample 0 twice, and one with no
        // samples would read past an empty vector. Samples between 0 and the first change equal
        // sample 0, and those after the last change equal the last one stored, so neither are
        // written.
        if (!(first == 0 && last == 0))
            for (int64_t i = first; i <= last; ++i) stored.push_back(&p.samples[static_cast<size_t>(i)]);
        std::vector<OgawaRef> refs;
        std::vector<uint8_t> keys;
        appendValue<uint64_t>(keys, p.samples.size());
        for (const WriterSample* s : stored) {
            refs.push_back(writeData(*s));
            // An array stores two references per sample, values and then dimensions. The
            // dimensions block is empty for rank 1, where the element count says enough.
            if (p.header.isArray()) refs.push_back(m_out.writeData(s->dims.data(), s->dims.size() * 8));
        }
        // All samples enter the digest, including those left out of the file as repeats.
        for (const WriterSample& s : p.samples) append(keys, s.key.bytes.data(), 16);
        digest = digestOf(keys.data(), keys.size(), 0x53);
        return m_out.writeGroup(refs);
    }

    void appendHeader(std::vector<uint8_t>& out, const WriterProperty& p) {
        const std::string& name = p.header.name;
        const std::string meta = p.header.metaData.serialize();
        // The info word stands first in the header but is complete only at the end, so what
        // follows it is gathered in separate buffers.
        uint32_t info = 0;
        int64_t first = 0, last = 0;
        const uint32_t n = static_cast<uint32_t>(p.samples.size());
        uint32_t largest =
            std::max<uint32_t>(static_cast<uint32_t>(name.size()), static_cast<uint32_t>(meta.size()));
        if (!p.header.isCompound()) {
            changedRange(p, first, last);
            // The ends of the changed range are below n, so taking n into account covers them as
            // well.
            largest = std::max({largest, n, p.tsIndex});
        }
        // One width serves all the numbers of this header: a largest value of 300 gives hint 1,
        // two bytes each, even for small ones.
        const uint32_t hint = largest < 256 ? 0 : largest < 65536 ? 1 : 2;
        info |= hint << detail::kInfoSizeHintShift;
        std::vector<uint8_t> body;
        if (!p.header.isCompound()) {
            // The lowest bits give the kind: 1 for a scalar, 2 for an array, and 0, left as it is,
            // for a compound.
            info |= p.header.isScalar() ? 1u : 2u;
            info |= static_cast<uint32_t>(p.header.dataType.pod) << detail::kInfoPodShift;
            info |= static_cast<uint32_t>(p.header.dataType.extent) << detail::kInfoExtentShift;
            info |= detail::kInfoHomogeneous;
            appendSized(body, n, hint);
            const bool constant = first == 0 && last == 0;
            // No flag is set for zero or one sample. A range from 1 to n - 1 means every sample is
            // stored, so it is not written either. With four samples that change just at 2, the
            // flag is set and 2 and 2 follow.
            if (constant && n > 1) {
                info |= detail::kInfoConstant;
            } else if (!constant && !(first == 1 && last == static_cast<int64_t>(n) - 1)) {
                info |= detail::kInfoHasChangedRange;
                appendSized(body, static_cast<uint32_t>(first), hint);
                appendSized(body, static_cast<uint32_t>(last), hint);
            }
            // Index 0, the default sampling, is implied by the missing flag.
            if (p.tsIndex != 0) {
                info |= detail::kInfoHasTimeSampling;
                appendSized(body, p.tsIndex, hint);
            }
        }
        appendSized(body, static_cast<uint32_t>(name.size()), hint);
        append(body, name.data(), name.size());
        std::vector<uint8_t> tail;
        // This must run before the info word is appended, because it puts the metadata index into
        // it.
        appendMetaData(tail, p.header.metaData, hint, &info);
        appendValue<uint32_t>(out, info);
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), tail.begin(), tail.end());
    }

    WriterArchive& m_archive;
    OgawaWriter& m_out;
};

// Raises each sampling's largest sample count to that of the longest property using it. It is also
// where a sampling index is first checked against those the archive has.
void countSamples(WriterArchive& a, const WriterProperty& p) {
    for (const auto& child : p.children) {
        if (child->header.isCompound())
            countSamples(a, *child);
        else if (child->tsIndex >= a.maxSamples.size())
            fail("a property timed by a time sampling the archive does not have");
        else
            a.maxSamples[child->tsIndex] =
                std::max(a.maxSamples[child->tsIndex], static_cast<uint32_t>(child->samples.size()));
    }
}
void countSamples(WriterArchive& a, const WriterObject& o) {
    countSamples(a, o.properties);
    for (const auto& child : o.children) countSamples(a, *child);
}

}  // namespace

// Properties

void OScalarProperty::addSample(const void* values) {
    if (!m_node) fail("a sample for a property that is not there");
    const DataType& type = m_node->header.dataType;
    if (type.pod == kStringPOD) fail("a string property takes strings");
    WriterSample s;
    // Copies exactly one sample's bytes, so the caller must supply that many and may reuse its
    // memory afterwards.
    append(s.bytes, values, type.numBytes());
    s.key = keyOf(type, s.bytes);
    m_node->samples.push_back(std::move(s));
}

void OScalarProperty::addStrings(const std::vector<std::string>& strings) {
    if (!m_node) fail("a sample for a property that is not there");
    // A scalar sample has one string for each component, so the count must equal the extent.
    if (strings.size() != m_node->header.dataType.extent) fail("a string sample of the wrong extent");
    WriterSample s;
    s.bytes = stringBytes(strings);
    s.key = keyOf(m_node->header.dataType, s.bytes);
    m_node->samples.push_back(std::move(s));
}

void OArrayProperty::addSample(const void* values, size_t numPoints) {
    addSample(values, Dimensions(numPoints));
}

void OArrayProperty::addSample(const void* values, const Dimensions& dims) {
    if (!m_node) fail("a sample for a property that is not there");
    const DataType& type = m_node->header.dataType;
    if (type.pod == kStringPOD) fail("a string property takes strings");
    WriterSample s;
    append(s.bytes, values, type.numBytes() * dims.numPoints());
    // Rank 1 leaves the dimensions empty, which the reader takes as the element count.
    if (dims.rank() != 1) s.dims = dims.sizes();
    s.key = keyOf(type, s.bytes);
    m_node->samples.push_back(std::move(s));
}

void OArrayProperty::addStrings(const std::vector<std::string>& strings) {
    if (!m_node) fail("a sample for a property that is not there");
    // An array may have any number of elements, but each needs all its components. The extent
    // cannot be 0 here, since addProperty refuses that.
    if (strings.size() % m_node->header.dataType.extent != 0)
        fail("a string sample that is not whole elements");
    WriterSample s;
    s.bytes = stringBytes(strings);
    s.key = keyOf(m_node->header.dataType, s.bytes);
    m_node->samples.push_back(std::move(s));
}

namespace {
// Common to the three kinds of property. It checks the parent, the name, its uniqueness and the
// type, but leaves the sampling index to be checked on close.
WriterProperty* addProperty(WriterProperty* parent, const std::string& name, PropertyType kind, DataType type,
                            const MetaData& metaData, uint32_t tsIndex) {
    if (!parent) fail("a property under a compound that is not there");
    checkName(name);
    for (const auto& child : parent->children)
        if (child->header.name == name) fail("a second property named " + name);
    // Compounds are exempt because they have no element type and pass a default one.
    if (kind != kCompoundProperty &&
        (type.extent == 0 || type.pod >= kNumPlainOldDataTypes || type.pod == kWstringPOD))
        fail("a property of a type the writer cannot write");
    auto p = std::make_unique<WriterProperty>();
    p->header.name = name;
    p->header.propertyType = kind;
    p->header.metaData = metaData;
    p->header.dataType = type;
    p->tsIndex = tsIndex;
    parent->children.push_back(std::move(p));
    // The pointer is to the node, not to the vector's slot, so it stays good when more properties
    // are added.
    return parent->children.back().get();
}
}  // namespace

OCompoundProperty OCompoundProperty::addCompound(const std::string& name, const MetaData& metaData) {
    return OCompoundProperty(addProperty(m_node, name, kCompoundProperty, DataType(), metaData, 0));
}

OScalarProperty OCompoundProperty::addScalar(const std::string& name, DataType type, const MetaData& metaData,
                                             uint32_t tsIndex) {
    return OScalarProperty(addProperty(m_node, name, kScalarProperty, type, metaData, tsIndex));
}

OArrayProperty OCompoundProperty::addArray(const std::string& name, DataType type, const MetaData& metaData,
                                           uint32_t tsIndex) {
    return OArrayProperty(addProperty(m_node, name, kArrayProperty, type, metaData, tsIndex));
}

// Objects

OObject OObject::addChild(const std::string& name, const MetaData& metaData) {
    if (!m_node) fail("a child of an object that is not there");
    checkName(name);
    for (const auto& child : m_node->children)
        if (child->header.name == name) fail("a second child named " + name);
    auto o = std::make_unique<WriterObject>();
    o->header.name = name;
    // The top's path is "/", which is dropped here so that its child becomes "/a" and not "//a";
    // below that, "/a" and "b" give "/a/b".
    o->header.fullName = (m_node->header.fullName == "/" ? "" : m_node->header.fullName) + "/" + name;
    o->header.metaData = metaData;
    o->properties.header.metaData = metaData;
    m_node->children.push_back(std::move(o));
    return OObject(m_node->children.back().get());
}

// In the file an instance is an ordinary child with one string property that holds the source's
// path. The path is not looked up here, so one that leads nowhere is found when the archive is
// read.
OObject OObject::addInstance(const std::string& name, const std::string& sourcePath) {
    OObject child = addChild(name);
    child.getProperties()
        .addScalar(detail::kInstanceSourceProperty, DataType(kStringPOD))
        .addStrings({sourcePath});
    return child;
}

OCompoundProperty OObject::getProperties() {
    // A missing object gives an empty handle, and the error comes when something is added to it.
    return OCompoundProperty(m_node ? &m_node->properties : nullptr);
}

const std::string& OObject::getFullName() const {
    // The function returns a reference, so the empty result must outlive the call.
    static const std::string none;
    return m_node ? m_node->header.fullName : none;
}

// Archive

OArchive::OArchive(std::string path, const MetaData& metaData)
    : m_archive(std::make_unique<detail::WriterArchive>()) {
    m_archive->path = std::move(path);
    m_archive->metaData = metaData;
    // The top object takes the archive's metadata as its own, and its path "/" is what addChild
    // tests for.
    m_archive->top.header = {"ABC", "/", metaData};
}

// Defined here, where the archive's type is complete, as the owning pointer needs. It writes
// nothing: an archive that is not closed leaves no contents on disk.
OArchive::~OArchive() = default;

uint32_t OArchive::addTimeSampling(const TimeSampling& sampling) {
    m_archive->samplings.push_back(sampling);
    m_archive->maxSamples.push_back(0);
    // The first sampling added gets 1, since 0 is the default one.
    return static_cast<uint32_t>(m_archive->samplings.size() - 1);
}

OObject OArchive::getTop() { return OObject(&m_archive->top); }

void OArchive::close() {
    WriterArchive& a = *m_archive;
    // Runs before the output is opened, so an unknown sampling index throws without touching the
    // file. The counts are also needed for the samplings block below.
    countSamples(a, a.top);
    OgawaWriter out(a.path);
    // Indices and references belong to one file; left over from an earlier close, they would point
    // into the wrong one.
    a.indexedMetaData.clear();
    a.writtenData.clear();

    const int32_t fileVersion = detail::kFileVersion, libraryVersion = detail::kLibraryVersion;
    std::vector<OgawaRef> root;
    root.push_back(out.writeData(&fileVersion, 4));
    root.push_back(out.writeData(&libraryVersion, 4));
    Serializer serializer(a, out);
    Digest p, c;
    // Writing the tree fills the table of metadata texts, so that table can be written only after
    // this.
    root.push_back(serializer.writeObject(a.top, p, c));
    const std::string meta = a.metaData.serialize();
    root.push_back(out.writeData(meta.data(), meta.size()));

    std::vector<uint8_t> samplings;
    for (size_t i = 0; i < a.samplings.size(); ++i) {
        const TimeSampling& ts = a.samplings[i];
        // One entry is the sample count, the time per cycle, the number of stored times and the
        // times themselves; with one stored time that is 4 + 8 + 4 + 8 = 24 bytes.
        appendValue<uint32_t>(samplings, a.maxSamples[i]);
        appendValue<double>(samplings, ts.getTimeSamplingType().getTimePerCycle());
        appendValue<uint32_t>(samplings, static_cast<uint32_t>(ts.getNumStoredTimes()));
        for (double t : ts.getStoredTimes()) appendValue<double>(samplings, t);
    }
    root.push_back(out.writeData(samplings.data(), samplings.size()));

    std::vector<uint8_t> indexed;
    for (const std::string& text : a.indexedMetaData) {
        // One byte is enough for the length, as metaDataIndex admits no text above 255 bytes. The
        // order is that in which the indices were given out, starting from 1.
        appendValue<uint8_t>(indexed, static_cast<uint8_t>(text.size()));
        append(indexed, text.data(), text.size());
    }
    root.push_back(out.writeData(indexed.data(), indexed.size()));
    // The root group goes last because it refers to everything written before it.
    out.close(out.writeGroup(root));
}

}  // namespace kxabc
