// Run-time descriptions of value types. Every value of the data-object system is raw bytes whose
// construction, comparison, operations and serialization go through its type definition; the
// per-type code sits in an operators object that the definition owns. Definitions are made once
// with makeSharedPtr, never change afterwards and are shared by everything that uses them.
#pragma once

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {
class ISerializer;
class IDeserializer;
template <class T, class A>
class Stack;
}  // namespace Verrin

namespace Verrin::DataObjects {

enum class TypeKind : int32_t { Value = 0, Enum = 1, EntityReference = 2, Group = 3 };

class VERRIN_API TypeDefinition : public Polymorphic,
                                  public Noncopyable,
                                  public EnableSharedFromThis<TypeDefinition>,
                                  public UserDataOwner {
public:
    enum class TypeFlag : uint32_t {
        TrivialStorage = 1,  // zero-filled or byte-copied construction, no destruction
        Foreign = 2,         // registered without a native type
    };
    enum class Operation : uint32_t { Less = 1, Interpolate = 2 };
    using Operations = Flags<Operation>;

    ~TypeDefinition() override;

    virtual TypeKind getKind() const = 0;
    // This very definition only.
    virtual bool canCastTo(const SharedPtr<TypeDefinition>& target) const;
    // The construction slots work on raw memory, the destruction slots leave raw memory.
    virtual void constructDefaultValue(void* value) const = 0;
    virtual void constructCopyValue(void* value, const void* source) const = 0;
    virtual void destructValue(void* value) const = 0;
    // The same pointer is equal without a look; count 0 is equal.
    virtual bool areValuesEqual(const void* a, const void* b, uint64_t count) const;
    virtual bool areValuesEqual(const void* a, const void* b) const = 0;
    virtual void constructDefaultValues(void* values, uint64_t count) const;
    virtual void constructCopyValues(void* values, uint64_t count, const void* sources) const;
    virtual void destructValues(void* values, uint64_t count) const;
    virtual Operations getSupportedOperations() const = 0;
    // Callers check getSupportedOperations first: an unsupported operation throws.
    virtual void performBinaryOperation(Operation op, void* result, const void* a, const void* b) const = 0;
    virtual void performTernaryOperation(Operation op, void* result, const void* a, const void* b,
                                         const void* c) const = 0;
    virtual bool isDefaultValue(const void* value) const = 0;
    virtual void serializeValue(const void* value, ISerializer& s) const = 0;
    virtual void deserializeValue(void* value, IDeserializer& d) const = 0;

    const String& getName() const noexcept { return m_name; }
    uint64_t getSize() const noexcept { return m_size; }
    uint64_t getAlignment() const noexcept { return m_alignment; }
    // The distance of values side by side: the size rounded up to the alignment.
    uint64_t getStride() const noexcept { return ((m_alignment - 1) | (m_size - 1)) + 1; }
    Flags<TypeFlag> getFlags() const noexcept { return m_flags; }
    bool hasTrivialStorage() const noexcept { return m_flags.has(TypeFlag::TrivialStorage); }

    // A zero-filled block from the library heap, copied from source or default-constructed.
    void* allocValue(const void* source = nullptr) const;
    // Room for capacity (else count) values, aligned to at least 16; null for room 0. The
    // first count are constructed: copies of sources (only sourceCount of them when fewer),
    // defaults for the rest; the remainder stays raw.
    void* allocValues(uint64_t count, const void* sources = nullptr, Optional<uint64_t> sourceCount = {},
                      Optional<uint64_t> capacity = {}) const;
    // Null is left alone; otherwise destroyed, freed and set to null.
    void disposeValue(void*& value) const;
    void disposeValues(void*& values, uint64_t count) const;

protected:
    TypeDefinition(String name, uint64_t size, uint64_t alignment, Flags<TypeFlag> flags);

    static const void* at(const void* values, uint64_t index, uint64_t stride) noexcept {
        return static_cast<const unsigned char*>(values) + index * stride;
    }
    static void* at(void* values, uint64_t index, uint64_t stride) noexcept {
        return static_cast<unsigned char*>(values) + index * stride;
    }

private:
    friend class TypeDatabase;  // adds Foreign

    String m_name;
    uint64_t m_size;
    uint64_t m_alignment;
    Flags<TypeFlag> m_flags;
};

// The value types: comparison, operations and serialization go to an operators object that
// the definition owns beside its default value.
class VERRIN_API OperatorTypeDefinition : public TypeDefinition {
public:
    class VERRIN_API ITypeOperators : public Polymorphic {
    public:
        ~ITypeOperators() override;
        virtual void serializeValue(const void* value, ISerializer& s) const = 0;
        virtual void deserializeValue(void* value, IDeserializer& d) const = 0;
        virtual bool areValuesEqual(const void* a, const void* b) const = 0;
        virtual Operations getSupportedOperations() const = 0;
        // c is null for the binary operations.
        virtual void performOperation(Operation op, void* result, const void* a, const void* b,
                                      const void* c) const = 0;
    };

    using TypeDefinition::areValuesEqual;
    TypeKind getKind() const override;
    bool areValuesEqual(const void* a, const void* b) const override;
    Operations getSupportedOperations() const override;
    void performBinaryOperation(Operation op, void* result, const void* a, const void* b) const override;
    void performTernaryOperation(Operation op, void* result, const void* a, const void* b,
                                 const void* c) const override;
    void serializeValue(const void* value, ISerializer& s) const override;
    void deserializeValue(void* value, IDeserializer& d) const override;

    const void* getDefaultValue() const noexcept { return m_defaultValue; }
    const ITypeOperators& getOperators() const noexcept { return *m_operators; }

protected:
    OperatorTypeDefinition(String name, uint64_t size, uint64_t alignment, Flags<TypeFlag> flags,
                           AutoPtr<ITypeOperators> operators);
    ~OperatorTypeDefinition() override;

    // Made and disposed by the derived class, whose slots construct and destroy it.
    void* m_defaultValue = nullptr;

private:
    AutoPtr<ITypeOperators> m_operators;
};

// Bytewise-copyable values: zero-filled or copied from the default, memcpy copies, no
// destruction.
class VERRIN_API TrivialTypeDefinition : public OperatorTypeDefinition {
public:
    // Without a default value the default is all-zero bytes, and getDefaultValue is null.
    TrivialTypeDefinition(String name, uint64_t size, uint64_t alignment, AutoPtr<ITypeOperators> operators,
                          const void* defaultValue);
    ~TrivialTypeDefinition() override;

    void constructDefaultValue(void* value) const override;
    void constructCopyValue(void* value, const void* source) const override;
    void destructValue(void* value) const override;
    void constructDefaultValues(void* values, uint64_t count) const override;
    void constructCopyValues(void* values, uint64_t count, const void* sources) const override;
    void destructValues(void* values, uint64_t count) const override;
    bool isDefaultValue(const void* value) const override;
};

// Values with constructors and destructors; always holds a default value.
class VERRIN_API NontrivialTypeDefinition : public OperatorTypeDefinition {
public:
    class VERRIN_API ITypeOperators : public OperatorTypeDefinition::ITypeOperators {
    public:
        ~ITypeOperators() override;
        // Each returns the address it constructed at; null is left alone.
        virtual void* constructDefaultValue(void* value) const = 0;
        virtual void* constructCopyValue(void* value, const void* source) const = 0;
        virtual void destructValue(void* value) const = 0;
    };

    // A null default value gives the operators' default construction.
    NontrivialTypeDefinition(String name, uint64_t size, uint64_t alignment,
                             AutoPtr<ITypeOperators> operators, const void* defaultValue);
    ~NontrivialTypeDefinition() override;

    void constructDefaultValue(void* value) const override;
    void constructCopyValue(void* value, const void* source) const override;
    void destructValue(void* value) const override;
    bool isDefaultValue(const void* value) const override;

    const ITypeOperators& getOperators() const noexcept {
        return static_cast<const ITypeOperators&>(OperatorTypeDefinition::getOperators());
    }
};

// Integers of 1, 2, 4 or 8 bytes with named items; alignment equals the size.
class VERRIN_API EnumTypeDefinition : public TrivialTypeDefinition {
public:
    class VERRIN_API ITypeOperators : public TrivialTypeDefinition::ITypeOperators {
    public:
        ~ITypeOperators() override;
        virtual EnumItems getItems() const = 0;
        virtual const EnumTypeInfo& getTypeInfo() const = 0;
    };

    EnumTypeDefinition(String name, uint64_t size, uint64_t alignment, AutoPtr<ITypeOperators> operators,
                       const void* defaultValue);
    ~EnumTypeDefinition() override;

    TypeKind getKind() const override;
    EnumItems getItems() const;
    const EnumTypeInfo& getTypeInfo() const;

    // The operators for info's integer size and signedness; any size but 1, 2, 4 and 8
    // throws "Unsupported enum size.".
    static AutoPtr<ITypeOperators> makeTypeOperators(EnumItems items, const EnumTypeInfo& info);
    static AutoPtr<ITypeOperators> makeTypeOperators(Stack<std::pair<int64_t, String>, HeapAllocator> items,
                                                     const EnumTypeInfo& info);

private:
    const ITypeOperators& enumOperators() const noexcept;
};

namespace Detail {

// Registers the enumeration on first use under its canonical name, its first item's value as
// default; true when it is (now) registered. A list without items is refused.
VERRIN_API bool autoRegisterExtendedEnum(const EnumTypeInfo& info, EnumItems items);

}  // namespace Detail

}  // namespace Verrin::DataObjects
