// One description of a value's structure, defineSerialization(SerializationVisitor, T&), drives
// every encoding: writers implement ISerializer, readers IDeserializer, both streams of nested,
// optionally named groups of typed scalars and strings. Services only some passes need are
// decorations found through the serializer's context list. Light: every header may include it.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/noncopyable.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class String;
template <class T, class A>
class Stack;
class ISerializer;
class IDeserializer;

// One provider of decorations.
class VERRIN_API ISerializationContext : public Polymorphic {
public:
    ~ISerializationContext() override;
    // The object implementing the interface, or null when this context does not offer it.
    virtual void* getDecorator(TypeIndex type) const = 0;
};

namespace Detail {

class VERRIN_API SerializationContextList {
public:
    SerializationContextList() noexcept = default;
    SerializationContextList(const SerializationContextList&) = delete;
    SerializationContextList& operator=(const SerializationContextList&) = delete;
    ~SerializationContextList();

    // The same context may be added twice; the first added answers first.
    void addContext(const SharedPtr<ISerializationContext>& context);
    // Removes the first entry holding the same object; an unknown context is ignored.
    void removeContext(const SharedPtr<ISerializationContext>& context);
    int32_t contextCount() const noexcept { return m_count; }
    bool hasContextArray() const noexcept { return m_contexts != nullptr; }

    template <class I>
    I* getDecorator() const {
        return static_cast<I*>(getDecoratorImpl(TypeIndex::of<I>()));
    }

private:
    friend struct LayoutCheck;
    void* getDecoratorImpl(TypeIndex type) const;

    SharedPtr<ISerializationContext>* m_contexts = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

class SerializerBase : public SerializationContextList, public Noncopyable {
public:
    enum class GroupType : int32_t { Value = 0, List = 1, Object = 2 };
    // Offered every named value first; false skips it.
    using ValueFilter = bool (*)(SerializerBase& serializer, TypeIndex type, const char* name,
                                 const void* value);

    ValueFilter valueFilter = nullptr;

protected:
    bool passesFilter(TypeIndex type, const char* name, const void* value) {
        return !valueFilter || valueFilter(*this, type, name, value);
    }
};

template <class T>
struct IsStack : std::false_type {};
template <class T, class A>
struct IsStack<Stack<T, A>> : std::true_type {};

template <class T>
constexpr bool isSignedScalar = std::is_integral_v<T>&& std::is_signed_v<T> && !std::is_same_v<T, char>;
template <class T>
constexpr bool isUnsignedScalar = (std::is_integral_v<T> && std::is_unsigned_v<T> &&
                                   !std::is_same_v<T, bool> && !std::is_same_v<T, char16_t> &&
                                   !std::is_same_v<T, char>) ||
                                  std::is_same_v<T, std::byte>;

}  // namespace Detail

using GroupType = Detail::SerializerBase::GroupType;

// Exactly one side is set.
struct SerializationVisitor {
    ISerializer* serializer = nullptr;
    IDeserializer* deserializer = nullptr;

    template <class T>
    void visit(const char* name, T& value);
};

class VERRIN_API ISerializer : public Polymorphic, public Detail::SerializerBase {
public:
    ~ISerializer() override;
    virtual void enterValue(const char* name) = 0;
    virtual void enterObject(const char* name) = 0;
    // size is -1 when the writer does not know the count.
    virtual void enterList(const char* name, int64_t size) = 0;
    virtual void endGroup(const char* name, GroupType type) = 0;
    // The end of the innermost group while an exception passes.
    virtual void leaveGroup(const char* name, GroupType type);
    virtual void serializeBool(bool value);
    // size 1 for a narrow, 2 for a wide character.
    virtual void serializeChar(char16_t c, int size);
    virtual void serializeInt(int64_t value, int size) = 0;
    virtual void serializeUnsigned(uint64_t value, int size) = 0;
    virtual void serializeFloat(double value, int size) = 0;
    // A negative length: the text is zero-terminated, and null counts as empty.
    virtual void serializeString(const char16_t* text, int64_t length) = 0;
    virtual void serializePtr(const void* pointer);

    // The named-value protocol.
    template <class T>
    void serialize(const char* name, const T& value);
    // An object group whose members the function writes.
    template <class F>
    void serializeObject(const char* name, F&& members);
    template <class T, class A>
    void serializeList(const char* name, const Stack<T, A>& items);
    // The content of a value without a group of its own.
    template <class T>
    void serializeContent(const T& value);

private:
    void serializeNarrowString(const char* text);
};

class VERRIN_API IDeserializer : public Polymorphic, public Detail::SerializerBase {
public:
    ~IDeserializer() override;
    virtual void enterValue(const char* name) = 0;
    virtual void enterObject(const char* name) = 0;
    // The item count, or -1 when the encoding does not know it.
    virtual int64_t enterList(const char* name) = 0;
    virtual void endGroup(const char* name, GroupType type) = 0;
    virtual void leaveGroup(const char* name, GroupType type);
    virtual bool isEndOfList(const char* name) = 0;
    virtual bool deserializeBool();
    virtual char16_t deserializeChar(int size);
    // Sign-extended from size bytes.
    virtual int64_t deserializeInt(int size) = 0;
    virtual uint64_t deserializeUnsigned(int size) = 0;
    virtual double deserializeFloat(int size) = 0;
    virtual void deserializeString(String& out) = 0;
    virtual void* deserializePtr();

    template <class T>
    void deserialize(const char* name, T& value);
    template <class F>
    void deserializeObject(const char* name, F&& members);
    template <class T, class A>
    void deserializeList(const char* name, Stack<T, A>& items);
    template <class T>
    void deserializeContent(T& value);
};

// One unnamed string.
VERRIN_API void defineSerialization(SerializationVisitor visitor, String& value);

// A context answering for each listed interface with its pointer, the first listed first.
template <class... Interfaces>
class DecoratorWrapperContext : public ISerializationContext {
public:
    explicit DecoratorWrapperContext(Interfaces*... decorators) noexcept : m_decorators{decorators...} {}
    void* getDecorator(TypeIndex type) const override {
        void* found = nullptr;
        int index = 0;
        // Type equality, not the decorated names alone: two same-named types of two files differ.
        ((found = found ? found : (type == TypeIndex::of<Interfaces>() ? m_decorators[index] : nullptr),
          ++index),
         ...);
        return found;
    }

protected:
    void setDecorators(Interfaces*... decorators) noexcept {
        void* list[] = {decorators...};
        for (std::size_t i = 0; i < sizeof...(Interfaces); ++i) m_decorators[i] = list[i];
    }

private:
    void* m_decorators[sizeof...(Interfaces)];
};

// The branches of the format-version and object-type functions that an encoding or a
// container adds (XML, container streams); each answers true when it handled the call. The
// plain named value is the fallback when none does. A container stream's branch takes a lower
// order than an encoding's, since a stream's own version record wins over any element form.
struct SerializationBranch {
    int32_t order;  // lower asks first
    bool (*writeFormatVersion)(ISerializer& s, int32_t version);
    bool (*readFormatVersion)(IDeserializer& d, int32_t& version);
    bool (*writeObjectType)(ISerializer& s, StringView type, const char* name);
    bool (*readObjectType)(IDeserializer& d, const char* name, String& type);
};
VERRIN_API void addSerializationBranch(const SerializationBranch& branch);
VERRIN_API void removeSerializationBranch(const SerializationBranch& branch);

VERRIN_API void serializeFormatVersion(ISerializer& s, int32_t version);
// 0 when nothing was read.
VERRIN_API int32_t deserializeFormatVersion(IDeserializer& d);
VERRIN_API void serializeObjectType(ISerializer& s, StringView type, const char* name);
VERRIN_API String deserializeObjectType(IDeserializer& d, const char* name);

// Members of definitions that exist before their types do.
VERRIN_API void serializeNamedFloat(ISerializer& s, const float* value, const char* name);
VERRIN_API void serializeNamedInt32(ISerializer& s, const int32_t* value, const char* name);
VERRIN_API void deserializeNamedFloat(IDeserializer& d, float* value, const char* name);
VERRIN_API void deserializeNamedInt32(IDeserializer& d, int32_t* value, const char* name);

// ---- The generated operations.

template <class T>
void SerializationVisitor::visit(const char* name, T& value) {
    if (serializer)
        serializer->serialize(name, value);
    else
        deserializer->deserialize(name, value);
}

namespace Detail {

// Runs the content between an enter call and its end; when the content throws, the group is
// left instead and the exception travels on. Enter and end calls throw past it untouched.
template <class S, class F>
void inGroup(S& s, const char* name, GroupType type, F&& content) {
    try {
        content();
    } catch (...) {
        s.leaveGroup(name, type);
        throw;
    }
    s.endGroup(name, type);
}

}  // namespace Detail

template <class T>
void ISerializer::serializeContent(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        serializeBool(value);
    } else if constexpr (std::is_same_v<T, char>) {
        serializeChar(static_cast<char16_t>(static_cast<unsigned char>(value)), 1);
    } else if constexpr (std::is_same_v<T, char16_t>) {
        serializeChar(value, 2);
    } else if constexpr (Detail::isSignedScalar<T>) {
        serializeInt(static_cast<int64_t>(value), static_cast<int>(sizeof(T)));
    } else if constexpr (Detail::isUnsignedScalar<T>) {
        serializeUnsigned(static_cast<uint64_t>(value), static_cast<int>(sizeof(T)));
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        serializeFloat(static_cast<double>(value), static_cast<int>(sizeof(T)));
    } else if constexpr (std::is_same_v<T, String>) {
        serializeString(value.text(), -1);
    } else if constexpr (std::is_same_v<T, StringView>) {
        serializeString(value.data(), value.length());
    } else if constexpr (std::is_same_v<T, const char16_t*> || std::is_same_v<T, char16_t*>) {
        serializeString(value, -1);
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        serializeNarrowString(value);
    } else if constexpr (std::is_array_v<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>) {
        serializeNarrowString(value);
    } else if constexpr (std::is_array_v<T> &&
                         std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char16_t>) {
        serializeString(value, -1);
    } else if constexpr (std::is_pointer_v<T>) {
        serializePtr(value);
    } else if constexpr (Detail::IsStack<T>::value) {
        serializeList(nullptr, value);
    } else if constexpr (std::is_enum_v<T>) {
        serializeEnumeration(*this, value);
    } else {
        // The definition is shared with reading and so takes the value by reference.
        defineSerialization(SerializationVisitor{this, nullptr}, const_cast<T&>(value));
    }
}

template <class T>
void ISerializer::serialize(const char* name, const T& value) {
    if (!passesFilter(TypeIndex::of<T>(), name, &value)) return;
    enterValue(name);
    Detail::inGroup(*this, name, GroupType::Value, [&] { serializeContent(value); });
}

template <class F>
void ISerializer::serializeObject(const char* name, F&& members) {
    enterObject(name);
    Detail::inGroup(*this, name, GroupType::Object, members);
}

template <class T, class A>
void ISerializer::serializeList(const char* name, const Stack<T, A>& items) {
    enterList(name, items.size());
    Detail::inGroup(*this, name, GroupType::List, [&] {
        for (const T& item : items) serialize("item", item);
    });
}

template <class T>
void IDeserializer::deserializeContent(T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        value = deserializeBool();
    } else if constexpr (std::is_same_v<T, char>) {
        value = static_cast<char>(deserializeChar(1));
    } else if constexpr (std::is_same_v<T, char16_t>) {
        value = deserializeChar(2);
    } else if constexpr (Detail::isSignedScalar<T>) {
        value = static_cast<T>(deserializeInt(static_cast<int>(sizeof(T))));
    } else if constexpr (Detail::isUnsignedScalar<T>) {
        value = static_cast<T>(deserializeUnsigned(static_cast<int>(sizeof(T))));
    } else if constexpr (std::is_floating_point_v<T>) {
        static_assert(sizeof(T) == 4 || sizeof(T) == 8);
        const double read = deserializeFloat(static_cast<int>(sizeof(T)));
        // A finite double beyond the float range becomes an infinity, as IEEE rounding gives.
        if constexpr (sizeof(T) == 4)
            value = read > 3.4028234663852886e38    ? HUGE_VALF
                    : read < -3.4028234663852886e38 ? -HUGE_VALF
                                                    : static_cast<T>(read);
        else
            value = read;
    } else if constexpr (std::is_same_v<T, String>) {
        deserializeString(value);
    } else if constexpr (std::is_pointer_v<T>) {
        value = static_cast<T>(deserializePtr());
    } else if constexpr (Detail::IsStack<T>::value) {
        deserializeList(nullptr, value);
    } else if constexpr (std::is_enum_v<T>) {
        deserializeEnumeration(*this, value);
    } else {
        defineSerialization(SerializationVisitor{nullptr, this}, value);
    }
}

template <class T>
void IDeserializer::deserialize(const char* name, T& value) {
    if (!passesFilter(TypeIndex::of<T>(), name, &value)) return;
    enterValue(name);
    Detail::inGroup(*this, name, GroupType::Value, [&] { deserializeContent(value); });
}

template <class F>
void IDeserializer::deserializeObject(const char* name, F&& members) {
    enterObject(name);
    Detail::inGroup(*this, name, GroupType::Object, members);
}

template <class T, class A>
void IDeserializer::deserializeList(const char* name, Stack<T, A>& items) {
    const int64_t count = enterList(name);
    Detail::inGroup(*this, name, GroupType::List, [&] {
        items.clear();
        const auto readItem = [&] {
            T item{};
            deserialize("item", item);
            items.add(std::move(item));
        };
        if (count >= 0) {
            // The count is the stream's claim: reserve what a modest list needs and let the rest
            // grow as items arrive, so a lying count cannot make the reader hold its claim.
            constexpr int64_t kReserveAtMost = 4096;
            items.reserve(static_cast<int32_t>(count < kReserveAtMost ? count : kReserveAtMost));
            for (int64_t i = 0; i < count; ++i) readItem();
        } else {
            while (!isEndOfList(nullptr)) readItem();
        }
    });
}

}  // namespace Verrin
