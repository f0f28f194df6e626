// A small archive writer for test fixtures: objects, properties and their samples are built in
// memory and written as one Ogawa file by close(). Handles stay valid while their archive lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/alembic/abc_types.h"

namespace kxabc {

namespace detail {
struct WriterArchive;
struct WriterObject;
struct WriterProperty;
}  // namespace detail

class OScalarProperty {
public:
    OScalarProperty() = default;
    explicit OScalarProperty(detail::WriterProperty* node) : m_node(node) {}
    // Appends a sample: the extent values of the data type.
    void addSample(const void* values);
    void addStrings(const std::vector<std::string>& strings);

private:
    detail::WriterProperty* m_node = nullptr;
};

class OArrayProperty {
public:
    OArrayProperty() = default;
    explicit OArrayProperty(detail::WriterProperty* node) : m_node(node) {}
    // Appends a sample of numPoints elements (each of extent values).
    void addSample(const void* values, size_t numPoints);
    void addSample(const void* values, const Dimensions& dims);
    // A sample of strings.size() / extent elements.
    void addStrings(const std::vector<std::string>& strings);

private:
    detail::WriterProperty* m_node = nullptr;
};

class OCompoundProperty {
public:
    OCompoundProperty() = default;
    explicit OCompoundProperty(detail::WriterProperty* node) : m_node(node) {}
    OCompoundProperty addCompound(const std::string& name, const MetaData& metaData = {});
    // Samples are timed by the archive's time sampling tsIndex (0: the identity sampling).
    OScalarProperty addScalar(const std::string& name, DataType type, const MetaData& metaData = {},
                              uint32_t tsIndex = 0);
    OArrayProperty addArray(const std::string& name, DataType type, const MetaData& metaData = {},
                            uint32_t tsIndex = 0);
    bool valid() const { return m_node != nullptr; }

private:
    detail::WriterProperty* m_node = nullptr;
};

class OObject {
public:
    OObject() = default;
    explicit OObject(detail::WriterObject* node) : m_node(node) {}
    OObject addChild(const std::string& name, const MetaData& metaData = {});
    // A child that stands for the object at sourcePath (an absolute path).
    OObject addInstance(const std::string& name, const std::string& sourcePath);
    OCompoundProperty getProperties();
    const std::string& getFullName() const;
    bool valid() const { return m_node != nullptr; }

private:
    detail::WriterObject* m_node = nullptr;
};

class OArchive {
public:
    explicit OArchive(std::string path, const MetaData& metaData = {});
    ~OArchive();
    OArchive(const OArchive&) = delete;
    OArchive& operator=(const OArchive&) = delete;

    // The index of a time sampling (0 is the identity sampling, there from the start).
    uint32_t addTimeSampling(const TimeSampling& sampling);
    OObject getTop();
    // Writes the file; throws when it cannot. Nothing is written without it.
    void close();

private:
    std::unique_ptr<detail::WriterArchive> m_archive;
};

}  // namespace kxabc
