// The reader interfaces behind the public objects and properties: one implementation reads an
// Ogawa archive, another layers several archives into one. Readers are immutable once made
// (every header is parsed when the reader is opened), so several threads may share them.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/alembic/abc_types.h"

namespace kxabc::detail {

class ArchiveReader;
class ObjectReader;
class CompoundReader;
class ScalarReader;
class ArrayReader;
using ArchiveReaderPtr = std::shared_ptr<ArchiveReader>;
using ObjectReaderPtr = std::shared_ptr<ObjectReader>;
using CompoundReaderPtr = std::shared_ptr<CompoundReader>;
using ScalarReaderPtr = std::shared_ptr<ScalarReader>;
using ArrayReaderPtr = std::shared_ptr<ArrayReader>;

// Deeper object or property trees are refused: the tree walks of the callers recurse.
constexpr size_t kMaxObjectDepth = 512;
constexpr size_t kMaxPropertyDepth = 64;

class ArchiveReader {
public:
    virtual ~ArchiveReader() = default;
    virtual const std::string& name() const = 0;
    virtual const MetaData& metaData() const = 0;
    virtual ObjectReaderPtr top() = 0;
    virtual uint32_t numTimeSamplings() const = 0;
    // Sampling 0 is the identity sampling; an index past the end throws.
    virtual TimeSamplingPtr timeSampling(uint32_t index) const = 0;
    virtual int32_t archiveVersion() const = 0;
};

class ObjectReader {
public:
    virtual ~ObjectReader() = default;
    virtual const ObjectHeader& header() const = 0;
    // Null for the top object.
    virtual ObjectReaderPtr parent() const = 0;
    virtual ArchiveReaderPtr archive() const = 0;
    virtual size_t numChildren() const = 0;
    virtual const ObjectHeader& childHeader(size_t i) const = 0;
    // The index of the child of that name, or numChildren().
    virtual size_t childIndex(const std::string& name) const = 0;
    virtual ObjectReaderPtr child(size_t i) = 0;
    virtual CompoundReaderPtr properties() = 0;
    virtual bool propertiesHash(Digest& out) const = 0;
    virtual bool childrenHash(Digest& out) const = 0;
    // 0 for the top object.
    virtual size_t depth() const = 0;
};

class CompoundReader {
public:
    virtual ~CompoundReader() = default;
    virtual const PropertyHeader& header() const = 0;
    virtual size_t numProperties() const = 0;
    virtual const PropertyHeader& propertyHeader(size_t i) const = 0;
    // The index of the property of that name, or numProperties().
    virtual size_t propertyIndex(const std::string& name) const = 0;
    // Each throws when property i is not of its kind.
    virtual CompoundReaderPtr compound(size_t i) = 0;
    virtual ScalarReaderPtr scalar(size_t i) = 0;
    virtual ArrayReaderPtr array(size_t i) = 0;
    virtual size_t depth() const = 0;
};

class ScalarReader {
public:
    virtual ~ScalarReader() = default;
    virtual const PropertyHeader& header() const = 0;
    virtual index_t numSamples() const = 0;
    virtual bool isConstant() const = 0;
    // Sample index (clamped to the samples): extent elements of the data type into out,
    // which holds dataType().numBytes() bytes. Not for strings.
    virtual void getSample(index_t index, void* out) const = 0;
    // A string sample: extent strings.
    virtual std::vector<std::string> getStrings(index_t index) const = 0;
};

class ArrayReader {
public:
    virtual ~ArrayReader() = default;
    virtual const PropertyHeader& header() const = 0;
    virtual index_t numSamples() const = 0;
    virtual bool isConstant() const = 0;
    // Sample index (clamped to the samples).
    virtual ArraySamplePtr getSample(index_t index) const = 0;
    // The stored key of sample index; false when the sample has none.
    virtual bool getKey(index_t index, Digest& out) const = 0;
};

// Children are looked up by name in a map to their indices: the index of `name`, or `count`
// (the number of children, as childIndex and propertyIndex answer) when none has it.
inline size_t indexByName(const std::map<std::string, size_t>& byName, const std::string& name,
                          size_t count) {
    const auto it = byName.find(name);
    return it == byName.end() ? count : it->second;
}

// Opens an Ogawa archive over a file or bytes; throws when it is not a readable archive.
ArchiveReaderPtr openOgawaArchive(const std::string& path);
ArchiveReaderPtr openOgawaArchive(const void* data, size_t size, const std::string& name);
// One archive over several, the first overriding the later ones: objects and properties are
// merged by name, a simple property comes from the first archive that has it.
ArchiveReaderPtr layerArchives(std::vector<ArchiveReaderPtr> archives);

}  // namespace kxabc::detail
