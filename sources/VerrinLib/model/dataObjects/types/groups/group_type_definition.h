// Groups: the structured values of the data-object system. A GroupLayout collects a group's
// properties in declaration order, extends a parent group's layout and places every value; the
// GroupTypeDefinition built from it performs the value operations property by property.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::DataObjects {

class PropertyDefinition;
class PropertyLocator;
class GroupTypeDefinition;
class BackingStore;
class ValueStorage;

class VERRIN_API GroupLayout {
public:
    // Declaration: names, look-up, serialization; Storage: the value operations.
    enum class Usage : int32_t { Declaration = 0, Storage = 1 };
    enum class Scope : int32_t { Own = 0, All = 1 };
    static constexpr int64_t kNoOffset = INT64_MIN;

    GroupLayout() noexcept;
    GroupLayout(GroupLayout&&) noexcept;
    GroupLayout& operator=(GroupLayout&&) noexcept;
    ~GroupLayout();

    void beginLayout() {}
    void addProperty(const SharedPtr<PropertyDefinition>& property);
    // Shares the parent's definitions for the inherited part, then places the own properties.
    void endLayout();
    ArrayView<const SharedPtr<PropertyDefinition>> getProperties(Usage usage, Scope scope) const;
    void registerGroupStub(uint64_t size, int64_t stubOffset) noexcept { m_stubOffset = stubOffset; }
    void registerParentGroup(const SharedPtr<GroupTypeDefinition>& parent);
    // Builds the group storage of a native object over existing data and binds its locators.
    void setupGroupStub(const SharedPtr<GroupTypeDefinition>& group, const SharedPtr<BackingStore>& store,
                        const void* data, void* stub, uint64_t stubSize) const;
    // Binds the locator of an ordinary instance; one the layout does not know is left alone.
    void setupPropertyLocator(const ValueStorage* storage, PropertyLocator& locator) const;

    const SharedPtr<GroupTypeDefinition>& getParent() const noexcept { return m_parent; }
    int64_t getStubOffset() const noexcept { return m_stubOffset; }
    uint64_t getSize() const noexcept { return m_size; }
    uint64_t getAlignment() const noexcept { return m_alignment; }
    bool hasTrivialStorage() const noexcept { return m_trivialStorage; }

private:
    int64_t m_stubOffset = kNoOffset;
    SharedPtr<GroupTypeDefinition> m_parent;
    Stack<SharedPtr<PropertyDefinition>> m_declared;
    Stack<SharedPtr<PropertyDefinition>> m_storage;
    uint64_t m_size = 0;
    uint64_t m_alignment = 1;
    bool m_trivialStorage = true;
};

class VERRIN_API GroupTypeDefinition final : public TypeDefinition {
public:
    // Throws for two declared properties of one name.
    GroupTypeDefinition(String name, int32_t version, GroupLayout layout);
    ~GroupTypeDefinition() override;

    int32_t getVersion() const noexcept { return m_version; }
    const GroupLayout& getLayout() const noexcept { return m_layout; }
    // Exact, case-sensitive names; empty when none.
    SharedPtr<PropertyDefinition> lookupProperty(const String& name) const;
    // That very definition object.
    bool containsProperty(const SharedPtr<PropertyDefinition>& property) const;

    TypeKind getKind() const override;
    // Also to any group up the parent chain.
    bool canCastTo(const SharedPtr<TypeDefinition>& target) const override;
    void constructDefaultValue(void* value) const override;
    void constructCopyValue(void* value, const void* source) const override;
    void destructValue(void* value) const override;
    using TypeDefinition::areValuesEqual;
    bool areValuesEqual(const void* a, const void* b) const override;
    Operations getSupportedOperations() const override;
    void performBinaryOperation(Operation op, void* result, const void* a, const void* b) const override;
    void performTernaryOperation(Operation op, void* result, const void* a, const void* b,
                                 const void* c) const override;
    bool isDefaultValue(const void* value) const override;
    void serializeValue(const void* value, ISerializer& s) const override;
    void deserializeValue(void* value, IDeserializer& d) const override;

private:
    int32_t m_version;
    GroupLayout m_layout;
};

}  // namespace Verrin::DataObjects
