// The archive, its objects and their properties, as the geometry code reads them.
//
// Objects are opened from their parents; a child that is an instance (it names another object
// as its source) opens as that source object under its own name and path. A handle that is not
// valid answers with nothing (no children, no properties, no samples); reading a damaged
// archive throws kxabc::Exception.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/alembic/abc_types.h"

namespace kxabc {

namespace detail {
class ArchiveReader;
class ObjectReader;
class CompoundReader;
class ScalarReader;
class ArrayReader;
struct InstanceLink;
}  // namespace detail

enum ErrorHandlerPolicy { kQuietNoopPolicy = 0, kNoisyNoopPolicy = 1, kThrowPolicy = 2 };

class IObject;
class ICompoundProperty;

class IArchive {
public:
    IArchive() = default;
    explicit IArchive(std::shared_ptr<detail::ArchiveReader> reader, ErrorHandlerPolicy policy = kThrowPolicy)
        : m_reader(std::move(reader)), m_policy(policy) {}

    // A reader is present and no error was logged.
    bool valid() const { return m_reader != nullptr && m_errorLog.empty(); }
    IObject getTop() const;
    const std::string& getName() const;
    uint32_t getNumTimeSamplings() const;
    // Sampling 0 is the identity sampling; null when the archive is not valid.
    TimeSamplingPtr getTimeSampling(uint32_t index) const;

    ErrorHandlerPolicy getErrorHandlerPolicy() const { return m_policy; }
    void setErrorHandlerPolicy(ErrorHandlerPolicy policy) { m_policy = policy; }
    const std::string& getErrorLog() const { return m_errorLog; }
    void setErrorLog(std::string log) { m_errorLog = std::move(log); }
    const std::shared_ptr<detail::ArchiveReader>& getPtr() const { return m_reader; }
    void reset() { *this = IArchive(); }

private:
    std::shared_ptr<detail::ArchiveReader> m_reader;
    ErrorHandlerPolicy m_policy = kThrowPolicy;
    std::string m_errorLog;
};

// What scalar and array properties share: the reader behind them, its header and its samples.
template <class Reader>
class ISampledProperty {
public:
    ISampledProperty() = default;
    explicit ISampledProperty(std::shared_ptr<Reader> reader) : m_reader(std::move(reader)) {}
    bool valid() const { return m_reader != nullptr; }
    const PropertyHeader& getHeader() const;
    const std::string& getName() const { return getHeader().name; }
    const MetaData& getMetaData() const { return getHeader().metaData; }
    const DataType& getDataType() const { return getHeader().dataType; }
    index_t getNumSamples() const;
    bool isConstant() const;
    TimeSamplingPtr getTimeSampling() const;
    const std::shared_ptr<Reader>& getPtr() const { return m_reader; }

protected:
    std::shared_ptr<Reader> m_reader;
};

extern template class ISampledProperty<detail::ScalarReader>;
extern template class ISampledProperty<detail::ArrayReader>;

class IScalarProperty : public ISampledProperty<detail::ScalarReader> {
public:
    using ISampledProperty::ISampledProperty;
    // The sample's extent values into out (getDataType().numBytes() bytes). Not for strings.
    void get(void* out, const ISampleSelector& selector = ISampleSelector()) const;
    std::vector<std::string> getStrings(const ISampleSelector& selector = ISampleSelector()) const;
};

class IArrayProperty : public ISampledProperty<detail::ArrayReader> {
public:
    using ISampledProperty::ISampledProperty;
    // The sample at the selector; null when the property is not valid or has no samples.
    void get(ArraySamplePtr& out, const ISampleSelector& selector = ISampleSelector()) const;
    bool getKey(Digest& out, const ISampleSelector& selector = ISampleSelector()) const;
};

class ICompoundProperty {
public:
    ICompoundProperty() = default;
    explicit ICompoundProperty(std::shared_ptr<detail::CompoundReader> reader)
        : m_reader(std::move(reader)) {}
    bool valid() const { return m_reader != nullptr; }
    const PropertyHeader& getHeader() const;
    const std::string& getName() const { return getHeader().name; }
    const MetaData& getMetaData() const { return getHeader().metaData; }

    size_t getNumProperties() const;
    const PropertyHeader& getPropertyHeader(size_t i) const;
    // Null when there is no property of that name.
    const PropertyHeader* getPropertyHeader(const std::string& name) const;
    // Invalid handles when the property is absent or of another kind.
    ICompoundProperty getCompound(const std::string& name) const;
    IScalarProperty getScalar(const std::string& name) const;
    IArrayProperty getArray(const std::string& name) const;
    const std::shared_ptr<detail::CompoundReader>& getPtr() const { return m_reader; }

private:
    std::shared_ptr<detail::CompoundReader> m_reader;
};

class IObject {
public:
    IObject() = default;
    // The object a reader reads, as the archive holds it (no instance it was reached through).
    explicit IObject(std::shared_ptr<detail::ObjectReader> reader);

    bool valid() const { return m_reader != nullptr; }
    // An instance has its own name and path and the metadata of its source.
    const ObjectHeader& getHeader() const { return m_header; }
    const std::string& getName() const { return m_header.name; }
    const std::string& getFullName() const { return m_header.fullName; }
    const MetaData& getMetaData() const { return m_header.metaData; }

    size_t getNumChildren() const;
    const ObjectHeader& getChildHeader(size_t i) const;
    // Children open with instance resolution; an index or name that is not there gives an
    // invalid object. Throws on an instance whose source is missing or would contain itself.
    IObject getChild(size_t i) const;
    IObject getChild(const std::string& name) const;
    // The parent it was opened under (an instance's parent is the instance's, not the source's).
    IObject getParent() const;
    ICompoundProperty getProperties() const;
    bool getPropertiesHash(Digest& out) const;
    bool getChildrenHash(Digest& out) const;
    IArchive getArchive() const;

    // This object stands for another one (the source).
    bool isInstanceRoot() const { return m_instanceRoot; }
    // This object or one of its ancestors is an instance.
    bool isInstanceDescendant() const { return m_instanceLink != nullptr; }
    const std::string& instanceSourcePath() const { return m_sourcePath; }
    const std::shared_ptr<detail::ObjectReader>& getPtr() const { return m_reader; }

private:
    std::shared_ptr<detail::ObjectReader> m_reader;
    ObjectHeader m_header;
    // Set for objects reached through an instance: the chain of their instances' sources and
    // the parent they were opened under.
    std::shared_ptr<const detail::InstanceLink> m_instanceLink;
    std::shared_ptr<const IObject> m_parent;
    bool m_instanceRoot = false;
    std::string m_sourcePath;
};

}  // namespace kxabc
