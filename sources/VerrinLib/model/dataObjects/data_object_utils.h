// Measures of data objects and the making of property definitions at run time: how much memory
// a set of data objects occupies and how much of it they share, and the definitions with which
// builders of run-time groups describe their properties.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class GenericDataObject;

namespace DataObjects {
class PropertyDefinition;
class TypeDefinition;
enum class PropertyKind : int32_t;
}  // namespace DataObjects

// How much memory a set of data objects occupies, and how much of it they share.
class VERRIN_API DataObjectMemoryStats : public Noncopyable {
public:
    DataObjectMemoryStats();
    ~DataObjectMemoryStats();

    void addDataObject(const GenericDataObject& object);
    // Bytes in at least one added range.
    int64_t getMemoryUsage() const;
    // All added bytes over the covered ones; above 1 when objects share storage.
    float getMemoryUtilization() const;
    static int64_t getTotalMemoryUsage() noexcept;
    void reset();

    class RangeAccumulator;

private:
    AutoPtr<RangeAccumulator> m_ranges;
};

namespace DataObjects {

// The builders of run-time property groups make their definitions here.
class VERRIN_API IDataObjectBuilder : public Polymorphic {
public:
    ~IDataObjectBuilder() override;

protected:
    static SharedPtr<PropertyDefinition> createProperty(StringView name,
                                                        const SharedPtr<TypeDefinition>& type,
                                                        PropertyKind kind);
};

}  // namespace DataObjects

}  // namespace Verrin
