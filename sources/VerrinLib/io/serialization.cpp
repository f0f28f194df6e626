/*
 * Stores the context list, supplies the default scalar conversions of both serializer interfaces,
 * and keeps the process-wide branch list behind the format-version and object-type functions.
 * Scalars an encoding does not override are reduced to its integer calls. The version and type
 * functions ask the branches in ascending order and fall back to a plain named value when none
 * answers. The branch list is guarded by a mutex and copied for each pass; the context list has no
 * lock.
 */
#include "sources/VerrinLib/io/serialization.h"

#include <algorithm>
#include <mutex>

#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

ISerializationContext::~ISerializationContext() = default;

namespace Detail {

SerializationContextList::~SerializationContextList() {
    // The block survives removal of the last context, so a null array means none was ever
    // allocated.
    if (!m_contexts) return;
    for (int32_t i = 0; i < m_count; ++i) m_contexts[i].~SharedPtr();
    verrinFreeNonNull(m_contexts);
}

void SerializationContextList::addContext(const SharedPtr<ISerializationContext>& context) {
    if (m_count == m_capacity) {
        const int32_t capacity = grownCapacity(m_count + 1, m_capacity);
        auto* block = HeapAllocator::allocate<SharedPtr<ISerializationContext>>(capacity);
        for (int32_t i = 0; i < m_count; ++i) {
            // Slots from m_count up are raw memory, so entries are constructed in place and the
            // moved-from ones destroyed by hand.
            new (block + i) SharedPtr<ISerializationContext>(std::move(m_contexts[i]));
            m_contexts[i].~SharedPtr();
        }
        HeapAllocator::deallocate(m_contexts);
        m_contexts = block;
        m_capacity = capacity;
    }
    new (m_contexts + m_count) SharedPtr<ISerializationContext>(context);
    ++m_count;
}

void SerializationContextList::removeContext(const SharedPtr<ISerializationContext>& context) {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_contexts[i].get() != context.get()) continue;
        // Shifting keeps the lookup order: removing A from A, B, C moves B and C down, then
        // destroys the third slot.
        for (int32_t j = i; j + 1 < m_count; ++j) m_contexts[j] = std::move(m_contexts[j + 1]);
        m_contexts[--m_count].~SharedPtr();
        return;
    }
}

void* SerializationContextList::getDecoratorImpl(TypeIndex type) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (void* found = m_contexts[i]->getDecorator(type)) return found;
    return nullptr;
}

}  // namespace Detail

ISerializer::~ISerializer() = default;
// An interrupted group closes like a finished one; an endGroup that throws here replaces the
// exception already travelling.
void ISerializer::leaveGroup(const char* name, GroupType type) { endGroup(name, type); }
void ISerializer::serializeBool(bool value) { serializeInt(value ? 1 : 0, 1); }
void ISerializer::serializeChar(char16_t c, int size) { serializeInt(static_cast<uint16_t>(c), size); }
void ISerializer::serializePtr(const void* pointer) {
    serializeUnsigned(reinterpret_cast<uintptr_t>(pointer), 8);
}

void ISerializer::serializeNarrowString(const char* text) {
    const String wide = String::fromAscii(text);
    serializeString(wide.text(), wide.length());
}

IDeserializer::~IDeserializer() = default;
void IDeserializer::leaveGroup(const char* name, GroupType type) { endGroup(name, type); }
bool IDeserializer::deserializeBool() { return deserializeInt(1) != 0; }
// The integer arrives sign-extended: narrow 0xE9 reads as -23 and is masked to 0xFFE9, whose low
// byte the cast to char keeps.
char16_t IDeserializer::deserializeChar(int size) {
    return static_cast<char16_t>(deserializeInt(size) & 0xffff);
}
void* IDeserializer::deserializePtr() {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(deserializeUnsigned(8)));
}

void defineSerialization(SerializationVisitor visitor, String& value) {
    if (visitor.serializer)
        visitor.serializer->serializeString(value.text(), -1);
    else
        visitor.deserializer->deserializeString(value);
}

namespace {

struct Branches {
    std::mutex mutex;
    Stack<SerializationBranch> list;
};

Branches& branches() {
    static Branches* all = new Branches;  // never destroyed: encodings may unregister late
    return *all;
}

// A copy, so a branch may be added or removed while another pass runs.
Stack<SerializationBranch> currentBranches() {
    Branches& b = branches();
    std::lock_guard lock(b.mutex);
    // The copy is made before the guard unlocks, so branch functions run without the mutex; a pass
    // may still call a branch removed meanwhile.
    return b.list;
}

}  // namespace

void addSerializationBranch(const SerializationBranch& branch) {
    Branches& b = branches();
    std::lock_guard lock(b.mutex);
    // Equal orders keep their order of registration: with 0, 10, 10 present, another 10 goes to
    // index 3 and a 5 to index 1.
    int32_t at = 0;
    while (at < b.list.size() && b.list[at].order <= branch.order) ++at;
    b.list.insert(at, branch);
}

void removeSerializationBranch(const SerializationBranch& branch) {
    Branches& b = branches();
    std::lock_guard lock(b.mutex);
    for (int32_t i = 0; i < b.list.size(); ++i) {
        const SerializationBranch& e = b.list[i];
        // Entries match by value, so an equal struct will do; one added twice needs removing
        // twice.
        if (e.order == branch.order && e.writeFormatVersion == branch.writeFormatVersion &&
            e.readFormatVersion == branch.readFormatVersion && e.writeObjectType == branch.writeObjectType &&
            e.readObjectType == branch.readObjectType) {
            b.list.removeAt(i);
            return;
        }
    }
}

void serializeFormatVersion(ISerializer& s, int32_t version) {
    // A branch answering false must have written nothing, since the next branch or the plain value
    // writes after it.
    for (const SerializationBranch& b : currentBranches())
        if (b.writeFormatVersion && b.writeFormatVersion(s, version)) return;
    s.serialize("version", version);
}

int32_t deserializeFormatVersion(IDeserializer& d) {
    // Stays 0 when the value filter skips the plain field.
    int32_t version = 0;
    for (const SerializationBranch& b : currentBranches())
        if (b.readFormatVersion && b.readFormatVersion(d, version)) return version;
    d.deserialize("version", version);
    return version;
}

void serializeObjectType(ISerializer& s, StringView type, const char* name) {
    for (const SerializationBranch& b : currentBranches())
        if (b.writeObjectType && b.writeObjectType(s, type, name)) return;
    s.serialize(name, type);
}

String deserializeObjectType(IDeserializer& d, const char* name) {
    String type;
    for (const SerializationBranch& b : currentBranches())
        if (b.readObjectType && b.readObjectType(d, name, type)) return type;
    d.deserialize(name, type);
    return type;
}

// The pointer must not be null; the filter receives this same address, as no copy is made.
void serializeNamedFloat(ISerializer& s, const float* value, const char* name) { s.serialize(name, *value); }
void serializeNamedInt32(ISerializer& s, const int32_t* value, const char* name) {
    s.serialize(name, *value);
}
void deserializeNamedFloat(IDeserializer& d, float* value, const char* name) { d.deserialize(name, *value); }
void deserializeNamedInt32(IDeserializer& d, int32_t* value, const char* name) {
    d.deserialize(name, *value);
}

}  // namespace Verrin
