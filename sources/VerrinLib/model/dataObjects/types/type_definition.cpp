/*
 * Describes value types at run time, so that code knowing only a definition can build, copy,
 * compare and destroy values in raw memory. The base class builds its array functions and its
 * allocating functions on virtual functions for single values; the subclasses supply these as
 * plain byte copies or through an operators object they own. Trivial and nontrivial definitions
 * also own a copy of their default value, made in the constructor and released in the destructor.
 * Enumerations are trivial types whose operators also carry the items, and the last function
 * creates and registers such a definition on first use.
 */
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

namespace Verrin::DataObjects {

// ---- TypeDefinition

// Names also come from stored data, through the definitions of foreign types.
TypeDefinition::TypeDefinition(String name, uint64_t size, uint64_t alignment, Flags<TypeFlag> flags)
    : m_name(sanitizeCanonicalTypeName(name)), m_size(size), m_alignment(alignment), m_flags(flags) {}

TypeDefinition::~TypeDefinition() = default;

// Compares addresses, so another definition of the same name and layout isn't a cast target here.
bool TypeDefinition::canCastTo(const SharedPtr<TypeDefinition>& target) const { return target.get() == this; }

// Values lie one stride apart, which can be more than their size. The same address counts as equal
// without asking the single comparison, and a count of 0 gives true.
bool TypeDefinition::areValuesEqual(const void* a, const void* b, uint64_t count) const {
    if (a == b) return true;
    const uint64_t stride = getStride();
    for (uint64_t i = 0; i < count; ++i)
        if (!areValuesEqual(at(a, i, stride), at(b, i, stride))) return false;
    return true;
}

void TypeDefinition::constructDefaultValues(void* values, uint64_t count) const {
    const uint64_t stride = getStride();
    for (uint64_t i = 0; i < count; ++i) constructDefaultValue(at(values, i, stride));
}

// The target must be raw storage: values are constructed there, not assigned, so whatever lived in
// it has to be destructed before. Sources are read with the same stride as the target.
void TypeDefinition::constructCopyValues(void* values, uint64_t count, const void* sources) const {
    const uint64_t stride = getStride();
    for (uint64_t i = 0; i < count; ++i) constructCopyValue(at(values, i, stride), at(sources, i, stride));
}

void TypeDefinition::destructValues(void* values, uint64_t count) const {
    const uint64_t stride = getStride();
    for (uint64_t i = 0; i < count; ++i) destructValue(at(values, i, stride));
}

// Returns one constructed value that the caller owns and gives back through disposeValue. A null
// source means the default value.
void* TypeDefinition::allocValue(const void* source) const {
    void* value = verrinMalloc(m_size, m_alignment);
    std::memset(value, 0, m_size);
    try {
        if (source)
            constructCopyValue(value, source);
        else
            constructDefaultValue(value);
    } catch (...) {
        // The constructor threw, so there is no finished value to destruct; only the memory goes
        // back.
        Verrin::Detail::verrinFreeNonNull(value);
        throw;
    }
    return value;
}

// Allocates for capacity but constructs only count values. With count 3 and capacity 8 the block
// has 8 strides, and slots 3 to 7 stay raw until the caller constructs there. Unlike allocValue,
// the block isn't filled with zeros first.
void* TypeDefinition::allocValues(uint64_t count, const void* sources, Optional<uint64_t> sourceCount,
                                  Optional<uint64_t> capacity) const {
    const uint64_t room = capacity ? *capacity : count;
    // Room for fewer values than are built would be written past; a byte count past 64 bits
    // would wrap into a small block.
    if (room < count)
        Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/TypeDefinition",
                                           __LINE__);
    // Room is at least count at this point, so there is nothing to build either. disposeValues
    // takes the null back without complaint.
    if (room == 0) return nullptr;
    // Divides instead of multiplying, so the test itself can't overflow. With a stride of 16, room
    // above 2^60 - 1 is refused.
    if (room > UINT64_MAX / getStride()) throw BadAlloc(UINT64_MAX);
    void* values = verrinMalloc(room * getStride(), std::max<uint64_t>(m_alignment, 16));
    try {
        if (!sources) {
            constructDefaultValues(values, count);
        } else if (!sourceCount || *sourceCount >= count) {
            // Without a source count the sources must hold at least count values. A larger source
            // count is cut off at count.
            constructCopyValues(values, count, sources);
        } else {
            // Fewer sources than values: the copies come first, then defaults fill the rest. With
            // count 5 and 2 sources, slots 0 and 1 are copied and 2 to 4 get the default.
            constructCopyValues(values, *sourceCount, sources);
            try {
                constructDefaultValues(at(values, *sourceCount, getStride()), count - *sourceCount);
            } catch (...) {
                // The copies are complete values and must be destructed while their memory still
                // exists; the outer handler then frees the block.
                destructValues(values, *sourceCount);
                throw;
            }
        }
    } catch (...) {
        Verrin::Detail::verrinFreeNonNull(values);
        throw;
    }
    return values;
}

// Takes the pointer by reference and clears it, so a second call does nothing. Destructing has to
// come before freeing.
void TypeDefinition::disposeValue(void*& value) const {
    if (!value) return;
    destructValue(value);
    Verrin::Detail::verrinFreeNonNull(value);
    value = nullptr;
}

// The count is the number of values constructed, not the capacity of the block: raw slots must not
// be destructed.
void TypeDefinition::disposeValues(void*& values, uint64_t count) const {
    if (!values) return;
    destructValues(values, count);
    Verrin::Detail::verrinFreeNonNull(values);
    values = nullptr;
}

// ---- OperatorTypeDefinition

OperatorTypeDefinition::ITypeOperators::~ITypeOperators() = default;

OperatorTypeDefinition::OperatorTypeDefinition(String name, uint64_t size, uint64_t alignment,
                                               Flags<TypeFlag> flags, AutoPtr<ITypeOperators> operators)
    : TypeDefinition(std::move(name), size, alignment, flags), m_operators(std::move(operators)) {}

OperatorTypeDefinition::~OperatorTypeDefinition() = default;

TypeKind OperatorTypeDefinition::getKind() const { return TypeKind::Value; }

bool OperatorTypeDefinition::areValuesEqual(const void* a, const void* b) const {
    return a == b || m_operators->areValuesEqual(a, b);
}

TypeDefinition::Operations OperatorTypeDefinition::getSupportedOperations() const {
    return m_operators->getSupportedOperations();
}

void OperatorTypeDefinition::performBinaryOperation(Operation op, void* result, const void* a,
                                                    const void* b) const {
    // A binary operation goes through the same operator function as a ternary one, with null for
    // the third operand.
    m_operators->performOperation(op, result, a, b, nullptr);
}

void OperatorTypeDefinition::performTernaryOperation(Operation op, void* result, const void* a, const void* b,
                                                     const void* c) const {
    m_operators->performOperation(op, result, a, b, c);
}

void OperatorTypeDefinition::serializeValue(const void* value, ISerializer& s) const {
    m_operators->serializeValue(value, s);
}

void OperatorTypeDefinition::deserializeValue(void* value, IDeserializer& d) const {
    m_operators->deserializeValue(value, d);
}

// ---- TrivialTypeDefinition

TrivialTypeDefinition::TrivialTypeDefinition(String name, uint64_t size, uint64_t alignment,
                                             AutoPtr<ITypeOperators> operators, const void* defaultValue)
    : OperatorTypeDefinition(std::move(name), size, alignment, TypeFlag::TrivialStorage,
                             std::move(operators)) {
    // Still null while the copy is made: allocValue zero-fills and then copies the bytes.
    if (defaultValue) m_defaultValue = allocValue(defaultValue);
}

// Done here and not in the base class, because disposeValue calls the virtual destructValue, which
// can no longer reach this class once its destructor has finished.
TrivialTypeDefinition::~TrivialTypeDefinition() { disposeValue(m_defaultValue); }

// No stored default means that the default is all zero bytes, so definitions without one need no
// extra allocation.
void TrivialTypeDefinition::constructDefaultValue(void* value) const {
    if (m_defaultValue)
        std::memcpy(value, m_defaultValue, getSize());
    else
        std::memset(value, 0, getSize());
}

void TrivialTypeDefinition::constructCopyValue(void* value, const void* source) const {
    std::memcpy(value, source, getSize());
}

void TrivialTypeDefinition::destructValue(void*) const {}

void TrivialTypeDefinition::constructDefaultValues(void* values, uint64_t count) const {
    // One memset for the whole array works only if the default is zero and no gap lies between the
    // values. Otherwise the base class goes value by value and writes just the size of each,
    // leaving gaps as they are.
    if (!m_defaultValue && getSize() == getStride())
        std::memset(values, 0, count * getStride());
    else
        TypeDefinition::constructDefaultValues(values, count);
}

void TrivialTypeDefinition::constructCopyValues(void* values, uint64_t count, const void* sources) const {
    if (getSize() == getStride()) {
        // With a count of 0 the pointers may be null, and memcpy doesn't allow null pointers even
        // for a length of 0.
        if (count) std::memcpy(values, sources, count * getStride());
    } else {
        TypeDefinition::constructCopyValues(values, count, sources);
    }
}

void TrivialTypeDefinition::destructValues(void*, uint64_t) const {}

bool TrivialTypeDefinition::isDefaultValue(const void* value) const {
    // A stored default is compared through the operators, so equality follows the type's own rule
    // and not its bytes.
    if (m_defaultValue) return areValuesEqual(value, m_defaultValue);
    // All bytes zero: the first is zero and each equals its successor.
    const auto* bytes = static_cast<const unsigned char*>(value);
    // For 4 bytes this compares bytes 0 to 2 with bytes 1 to 3. For a single byte the length is 0,
    // memcmp gives 0 and the first test decides. The size must be at least 1.
    return bytes[0] == 0 && std::memcmp(bytes, bytes + 1, getSize() - 1) == 0;
}

// ---- NontrivialTypeDefinition

NontrivialTypeDefinition::ITypeOperators::~ITypeOperators() = default;

NontrivialTypeDefinition::NontrivialTypeDefinition(String name, uint64_t size, uint64_t alignment,
                                                   AutoPtr<ITypeOperators> operators,
                                                   const void* defaultValue)
    : OperatorTypeDefinition(std::move(name), size, alignment, {},
                             AutoPtr<OperatorTypeDefinition::ITypeOperators>(operators.release())) {
    // Runs even without a given default: allocValue then calls constructDefaultValue while the
    // member is still null, which asks the operators. From then on the member is set and every
    // default is a copy of it.
    m_defaultValue = allocValue(defaultValue);
}

NontrivialTypeDefinition::~NontrivialTypeDefinition() { disposeValue(m_defaultValue); }

void NontrivialTypeDefinition::constructDefaultValue(void* value) const {
    if (m_defaultValue)
        getOperators().constructCopyValue(value, m_defaultValue);
    else
        getOperators().constructDefaultValue(value);
}

void NontrivialTypeDefinition::constructCopyValue(void* value, const void* source) const {
    getOperators().constructCopyValue(value, source);
}

void NontrivialTypeDefinition::destructValue(void* value) const { getOperators().destructValue(value); }

bool NontrivialTypeDefinition::isDefaultValue(const void* value) const {
    // Can pass the stored default on without a null check, since the constructor sets it or
    // throws.
    return areValuesEqual(value, m_defaultValue);
}

// ---- EnumTypeDefinition

EnumTypeDefinition::ITypeOperators::~ITypeOperators() = default;

namespace {

// The operators of an enumeration whose values are stored as the integer type T. It owns the item
// names, and the items refer to them by view.
template <class T>
class EnumOperatorsOf final : public EnumTypeDefinition::ITypeOperators {
public:
    EnumOperatorsOf(Stack<std::pair<int64_t, String>> items, const EnumTypeInfo& info) : m_info(info) {
        // Reserving first matters: growing the stack later would move the strings and could leave
        // views pointing at their old places.
        m_names.reserve(items.size());
        m_items.reserve(items.size());
        for (auto& item : items) m_names.add(std::move(item.second));
        // The names no longer move: the views stay valid.
        for (int32_t i = 0; i < items.size(); ++i)
            m_items.add(GenericEnumItem{items[i].first, m_names[i].view()});
    }

    void serializeValue(const void* value, ISerializer& s) const override {
        // Widens to 64 bits for the common routine. A uint64_t above the int64_t range turns
        // negative on the way, and the cast back when reading restores the same bits.
        Verrin::Detail::serializeEnum(s, static_cast<int64_t>(read(value)), getItems(), m_info);
    }
    void deserializeValue(void* value, IDeserializer& d) const override {
        const T v = static_cast<T>(Verrin::Detail::deserializeEnum(d, getItems(), m_info));
        // Written only after the read succeeded, so an exception from the deserializer leaves the
        // value as it was.
        std::memcpy(value, &v, sizeof v);
    }
    bool areValuesEqual(const void* a, const void* b) const override { return read(a) == read(b); }
    TypeDefinition::Operations getSupportedOperations() const override {
        return TypeDefinition::Operation::Less;
    }
    void performOperation(TypeDefinition::Operation op, void* result, const void* a, const void* b,
                          const void*) const override {
        // Less is the single operation offered, as getSupportedOperations tells. It compares as T,
        // so unsigned enumerations sort as unsigned: for uint8_t, 200 comes after 100.
        if (op != TypeDefinition::Operation::Less) throw Exception(u"Unsupported operation!");
        *static_cast<bool*>(result) = read(a) < read(b);
    }
    EnumItems getItems() const override { return EnumItems(m_items.data(), m_items.size()); }
    const EnumTypeInfo& getTypeInfo() const override { return m_info; }

private:
    static T read(const void* p) {
        T v;
        // Copies the bytes instead of casting the pointer, because the storage may hold an object
        // of the enumeration type, which must not be read through a pointer to T.
        std::memcpy(&v, p, sizeof v);
        return v;
    }

    Stack<String> m_names;
    Stack<GenericEnumItem> m_items;
    EnumTypeInfo m_info;
};

template <class T>
AutoPtr<EnumTypeDefinition::ITypeOperators> makeEnumOperators(Stack<std::pair<int64_t, String>>&& items,
                                                              const EnumTypeInfo& info) {
    return AutoPtr<EnumTypeDefinition::ITypeOperators>(
        makeAutoPtr<EnumOperatorsOf<T>>(std::move(items), info).release());
}

}  // namespace

EnumTypeDefinition::EnumTypeDefinition(String name, uint64_t size, uint64_t alignment,
                                       AutoPtr<ITypeOperators> operators, const void* defaultValue)
    : TrivialTypeDefinition(std::move(name), size, alignment,
                            AutoPtr<TrivialTypeDefinition::ITypeOperators>(operators.release()),
                            defaultValue) {}

EnumTypeDefinition::~EnumTypeDefinition() = default;

TypeKind EnumTypeDefinition::getKind() const { return TypeKind::Enum; }

const EnumTypeDefinition::ITypeOperators& EnumTypeDefinition::enumOperators() const noexcept {
    // The cast holds because the constructor takes enumeration operators and hands exactly those
    // to the base class.
    return static_cast<const ITypeOperators&>(getOperators());
}

// The result is a view into the operators' own items, so it must not be used after the definition
// is gone.
EnumItems EnumTypeDefinition::getItems() const { return enumOperators().getItems(); }
const EnumTypeInfo& EnumTypeDefinition::getTypeInfo() const { return enumOperators().getTypeInfo(); }

AutoPtr<EnumTypeDefinition::ITypeOperators> EnumTypeDefinition::makeTypeOperators(EnumItems items,
                                                                                  const EnumTypeInfo& info) {
    Stack<std::pair<int64_t, String>> copies;
    copies.reserve(static_cast<int32_t>(items.size()));
    // Makes an owned String of each name, so the result doesn't depend on the caller's items
    // staying alive.
    for (const GenericEnumItem& item : items) copies.add({item.value, String(item.name)});
    return makeTypeOperators(std::move(copies), info);
}

AutoPtr<EnumTypeDefinition::ITypeOperators> EnumTypeDefinition::makeTypeOperators(
    Stack<std::pair<int64_t, String>> items, const EnumTypeInfo& info) {
    // The helper calls the lambda with a zero of the integer type that matches info, and only the
    // type of that argument is used. For a uint16_t enumeration it gives
    // EnumOperatorsOf<uint16_t>.
    return Verrin::Detail::withEnumIntegerOf(
        info, [&](auto zero) { return makeEnumOperators<decltype(zero)>(std::move(items), info); });
}

namespace Detail {

bool autoRegisterExtendedEnum(const EnumTypeInfo& info, EnumItems items) {
    // Checked before the items, so a known type gives true even with an empty list, and repeated
    // calls build no second definition.
    if (TypeDatabase::lookupNativeTypeDefinition(info.typeIndex)) return true;
    // Nothing to take the default from.
    if (items.empty()) return false;
    const String name = getTypeNameFromTypeIndex(info.typeIndex, TypeNameFormat::Canonical);
    const int64_t first = items[0].value;
    unsigned char defaultValue[8] = {};
    // Takes as many low bytes as the enumeration has. For a first item of 9 and a size of 2 these
    // are 09 00; a negative value keeps its bits, so -1 becomes FF FF.
    std::memcpy(defaultValue, &first,
                std::min<std::size_t>(info.size, sizeof first));  // little-endian: the low bytes
    AutoPtr<EnumTypeDefinition::ITypeOperators> operators =
        EnumTypeDefinition::makeTypeOperators(items, info);
    // The size also serves as the alignment, as an enumeration is aligned like its integer. The
    // constructor copies the default, so the local buffer may end with this function.
    const SharedPtr<TypeDefinition> definition =
        makeSharedPtr<EnumTypeDefinition>(name, info.size, info.size, std::move(operators), defaultValue);
    // The database has the last word: the answer is false if it refuses the definition, for
    // instance because another type already has the name.
    return TypeDatabase::registerNativeType(definition, info.typeIndex);
}

}  // namespace Detail

}  // namespace Verrin::DataObjects
