// The value types of the Alembic object and property model: plain data types, metadata, time
// samplings, sample selectors, array samples and the headers of objects and properties.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxabc {

using index_t = int64_t;
using chrono_t = double;

// The element types, numbered as the archive stores them (four bits).
enum PlainOldDataType : uint8_t {
    kBooleanPOD = 0,
    kUint8POD,
    kInt8POD,
    kUint16POD,
    kInt16POD,
    kUint32POD,
    kInt32POD,
    kUint64POD,
    kInt64POD,
    kFloat16POD,
    kFloat32POD,
    kFloat64POD,
    kStringPOD,
    kWstringPOD,
    kNumPlainOldDataTypes,
    kUnknownPOD = 127
};

// Bytes of one element (0 for the string types and unknown ones).
size_t podNumBytes(PlainOldDataType pod);
// The name metadata uses for the type ("float32_t", "string" ...); "unknown" for others.
const char* podName(PlainOldDataType pod);
PlainOldDataType podFromName(std::string_view name);

struct DataType {
    PlainOldDataType pod = kUnknownPOD;
    uint8_t extent = 0;

    DataType() = default;
    DataType(PlainOldDataType p, uint8_t e = 1) : pod(p), extent(e) {}
    // Bytes of one element of extent components (0 for strings).
    size_t numBytes() const { return podNumBytes(pod) * extent; }
    friend bool operator==(const DataType& a, const DataType& b) {
        return a.pod == b.pod && a.extent == b.extent;
    }
};

// Ordered key/value pairs, stored as "key=value;key=value".
class MetaData {
public:
    MetaData() = default;
    // Pairs without "=" and empty keys are skipped.
    static MetaData parse(std::string_view text);
    std::string serialize() const;

    // The value, or "" when the key is absent.
    std::string get(std::string_view key) const;
    bool has(std::string_view key) const;
    void set(std::string_view key, std::string_view value);
    bool empty() const { return m_pairs.empty(); }
    const std::vector<std::pair<std::string, std::string>>& pairs() const { return m_pairs; }

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

struct Digest {
    std::array<uint8_t, 16> bytes{};
    friend bool operator==(const Digest& a, const Digest& b) { return a.bytes == b.bytes; }
};
// A 128-bit digest of bytes (the writer's sample keys and hashes), seeded so that unrelated
// uses of equal bytes can be told apart.
Digest digestOf(const void* data, size_t size, uint64_t seed = 0);

class Dimensions {
public:
    Dimensions() = default;
    explicit Dimensions(uint64_t numPoints) : m_sizes{numPoints} {}
    explicit Dimensions(std::vector<uint64_t> sizes) : m_sizes(std::move(sizes)) {}
    size_t rank() const { return m_sizes.size(); }
    uint64_t operator[](size_t i) const { return m_sizes[i]; }
    // The product of the sizes; 0 for rank 0.
    uint64_t numPoints() const;
    const std::vector<uint64_t>& sizes() const { return m_sizes; }

private:
    std::vector<uint64_t> m_sizes;
};

// How samples are spaced in time: a cycle of samplesPerCycle stored times repeated every
// timePerCycle seconds. One sample per cycle is uniform; acyclic sampling stores every time.
class TimeSamplingType {
public:
    TimeSamplingType() = default;
    // Uniform sampling, one sample every timePerCycle seconds.
    explicit TimeSamplingType(chrono_t timePerCycle) : m_samplesPerCycle(1), m_timePerCycle(timePerCycle) {}
    TimeSamplingType(uint32_t samplesPerCycle, chrono_t timePerCycle)
        : m_samplesPerCycle(samplesPerCycle), m_timePerCycle(timePerCycle) {}
    static TimeSamplingType acyclic() { return TimeSamplingType(0, acyclicTimePerCycle()); }
    // The time per cycle that marks acyclic sampling.
    static chrono_t acyclicTimePerCycle();

    bool isUniform() const { return m_samplesPerCycle == 1; }
    bool isCyclic() const { return m_samplesPerCycle > 1; }
    bool isAcyclic() const { return m_samplesPerCycle == 0; }
    uint32_t getNumSamplesPerCycle() const { return m_samplesPerCycle; }
    chrono_t getTimePerCycle() const { return m_timePerCycle; }

private:
    uint32_t m_samplesPerCycle = 1;
    chrono_t m_timePerCycle = 1.0;
};

class TimeSampling {
public:
    // Uniform sampling from 0, one sample a second (the archive's sampling 0).
    TimeSampling() : m_storedTimes{0.0} {}
    // Uniform sampling from start, one sample every timePerCycle seconds.
    TimeSampling(chrono_t timePerCycle, chrono_t start) : m_type(timePerCycle), m_storedTimes{start} {}
    // Throws when the times do not fit the type (no times, decreasing times, a cycle whose
    // times do not fit in its length, a time per cycle that is not positive and finite).
    TimeSampling(const TimeSamplingType& type, std::vector<chrono_t> storedTimes);

    const TimeSamplingType& getTimeSamplingType() const { return m_type; }
    const std::vector<chrono_t>& getStoredTimes() const { return m_storedTimes; }
    size_t getNumStoredTimes() const { return m_storedTimes.size(); }

    // Time of sample index (an acyclic index is clamped to the stored times).
    chrono_t getSampleTime(index_t index) const;
    // Among numSamples samples: the last at or before t, the first at or after t, the
    // nearest (a tie takes the earlier), each clamped to [0, numSamples - 1].
    std::pair<index_t, chrono_t> getFloorIndex(chrono_t t, index_t numSamples) const;
    std::pair<index_t, chrono_t> getCeilIndex(chrono_t t, index_t numSamples) const;
    std::pair<index_t, chrono_t> getNearIndex(chrono_t t, index_t numSamples) const;

private:
    // Samples usable among numSamples (an acyclic sampling has no more than its times).
    index_t usable(index_t numSamples) const;
    TimeSamplingType m_type;
    std::vector<chrono_t> m_storedTimes;
};
using TimeSamplingPtr = std::shared_ptr<const TimeSampling>;

// Which sample to read: an index, or (index -1) the sample that a rule picks for a time.
class ISampleSelector {
public:
    enum TimeIndexType { kFloorIndex, kCeilIndex, kNearIndex };

    ISampleSelector(index_t index = 0) : m_index(index) {}  // NOLINT: selectors are made from indices freely
    ISampleSelector(chrono_t time, TimeIndexType type = kNearIndex)
        : m_index(-1), m_time(time), m_type(type) {}

    index_t getRequestedIndex() const { return m_index; }
    chrono_t getRequestedTime() const { return m_time; }
    TimeIndexType getRequestedTimeIndexType() const { return m_type; }

    // The sample among numSamples of a property with this time sampling (0 when there is
    // none); a requested index is clamped.
    index_t getIndex(const TimeSamplingPtr& sampling, index_t numSamples) const;

private:
    index_t m_index = 0;
    chrono_t m_time = 0.0;
    TimeIndexType m_type = kNearIndex;
};

// One sample of an array property: numPoints elements of the data type, contiguous; string
// arrays hold std::string elements.
class ArraySample {
public:
    ArraySample(DataType type, Dimensions dims, std::vector<uint8_t> bytes)
        : m_type(type), m_dims(std::move(dims)), m_bytes(std::move(bytes)) {}
    ArraySample(DataType type, Dimensions dims, std::vector<std::string> strings)
        : m_type(type), m_dims(std::move(dims)), m_strings(std::move(strings)) {}

    const DataType& getDataType() const { return m_type; }
    const Dimensions& getDimensions() const { return m_dims; }
    size_t size() const { return static_cast<size_t>(m_dims.numPoints()); }
    // The elements: for strings an array of std::string (extent per element).
    const void* getData() const {
        return m_type.pod == kStringPOD ? static_cast<const void*>(m_strings.data())
                                        : static_cast<const void*>(m_bytes.data());
    }
    const std::vector<std::string>& strings() const { return m_strings; }

private:
    DataType m_type;
    Dimensions m_dims;
    std::vector<uint8_t> m_bytes;
    std::vector<std::string> m_strings;
};
using ArraySamplePtr = std::shared_ptr<const ArraySample>;

enum PropertyType { kCompoundProperty = 0, kScalarProperty = 1, kArrayProperty = 2 };

struct PropertyHeader {
    std::string name;
    PropertyType propertyType = kCompoundProperty;
    MetaData metaData;
    DataType dataType;             // scalar and array properties
    TimeSamplingPtr timeSampling;  // scalar and array properties

    const std::string& getName() const { return name; }
    PropertyType getPropertyType() const { return propertyType; }
    bool isCompound() const { return propertyType == kCompoundProperty; }
    bool isScalar() const { return propertyType == kScalarProperty; }
    bool isArray() const { return propertyType == kArrayProperty; }
    bool isSimple() const { return !isCompound(); }
    const MetaData& getMetaData() const { return metaData; }
    const DataType& getDataType() const { return dataType; }
    const TimeSamplingPtr& getTimeSampling() const { return timeSampling; }
};

struct ObjectHeader {
    std::string name;
    std::string fullName;
    MetaData metaData;

    const std::string& getName() const { return name; }
    const std::string& getFullName() const { return fullName; }
    const MetaData& getMetaData() const { return metaData; }
};

}  // namespace kxabc
