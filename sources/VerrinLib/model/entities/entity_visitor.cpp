/*
 * Finds or replaces the entity references inside anything that can serialize itself, by posing as
 * a serializer and turning each reference written into a call to visitEntity or mutateEntity. The
 * visitor drops all other values and cannot be read from. The mutator records every value, so that
 * reading from it afterwards puts the same values back with the replaced references among them. A
 * mutation runs in a fixed order: getSerializer, write, getDeserializer, and then read if that was
 * not null. The public objects own their implementation on the heap, and it points back at them,
 * so a move has to redirect that pointer.
 */
#include "sources/VerrinLib/model/entities/entity_visitor.h"

#include <cstdint>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/type_reference_decorators.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/utility/variant.h"

namespace Verrin {

namespace {

constexpr const char* kVisitorSource = "sources/VerrinLib/model/entities/EntityVisitor";
// The visitor's reading face, which nothing may use.
constexpr int32_t kVisitorReadLine = 173;
// A mutator's reading face asked past its recording or for a value of another kind.
constexpr int32_t kMutatorReadLine = 301;

// Being noreturn, it lets the reading functions below promise a value without having a return
// statement.
[[noreturn]] void stopVisitorRead() { Detail::throwStopException(kVisitorSource, kVisitorReadLine); }

// A negative length: zero-terminated, null as empty.
String stringOf(const char16_t* text, int64_t length) {
    // Checked before the length, so null text with a length of 5 still gives an empty string.
    if (!text) return String();
    // A length of 3 takes exactly three characters; -1 reads up to the terminating zero.
    return length >= 0 ? String(text, static_cast<int>(length)) : String(text);
}

// The holder a walker may change: the entity's own strong reference.
EntityHolder<Entity> mutableHolderOf(const EntityHolder<const Entity>& reference) {
    // The weak self reference leads from a const holder to a changeable one without a cast. A null
    // reference stays null.
    return reference ? reference->weakSelf.lock() : EntityHolder<Entity>();
}

}  // namespace

// One object serves as both faces and as every decoration the definitions ask for, so that code
// asking either face for one of them reaches this object. Each face keeps its own context list.
template <class Self>
class EntityVisitorBase : public ISerializer,
                          public IDeserializer,
                          public IEntityReferenceSaver,
                          public IEntityReferenceLoader,
                          public IEnumSaver,
                          public IEnumLoader,
                          public DataObjects::ITypeDefinitionSaver,
                          public DataObjects::ITypeDefinitionLoader {
public:
    using Decorations =
        DecoratorWrapperContext<IEntityReferenceSaver, IEntityReferenceLoader, IEnumSaver, IEnumLoader,
                                DataObjects::ITypeDefinitionSaver, DataObjects::ITypeDefinitionLoader>;

    EntityVisitorBase() {
        // The six arguments are this object seen through each of the six interfaces. The context
        // keeps pointing here, so the object must stay at its address; moves therefore pass the
        // heap object on and do not copy it.
        const SharedPtr<ISerializationContext> decorations(
            makeSharedPtr<Decorations>(this, this, this, this, this, this));
        // Both bases have an addContext, so each call has to name the one it means.
        ISerializer::addContext(decorations);
        IDeserializer::addContext(decorations);
    }

    // Both faces: groups carry nothing.
    void enterValue(const char*) override {}
    void enterObject(const char*) override {}
    void endGroup(const char*, GroupType) override {}
    // Never signals an end. On playback the length of a list comes from the size that enterList
    // returns.
    bool isEndOfList(const char*) override { return false; }
};

// Only references reach the owner. The other writing functions accept their value and drop it,
// which lets any definition run through to its end.
class IEntityVisitor::Impl final : public EntityVisitorBase<IEntityVisitor::Impl> {
public:
    explicit Impl(IEntityVisitor* owner) : owner(owner) {}
    ~Impl() override = default;

    void enterList(const char*, int64_t) override {}
    void serializeInt(int64_t, int) override {}
    void serializeUnsigned(uint64_t, int) override {}
    void serializeFloat(double, int) override {}
    void serializeString(const char16_t* text, int64_t length) override { (void)stringOf(text, length); }
    void serializeEntityReference(ISerializer&, const EntityHolder<const Entity>& reference,
                                  const EntityReferenceTypeInfo&) const override {
        // Null references are passed on too, as an empty holder, so visitEntity must cope with
        // one.
        owner->visitEntity(mutableHolderOf(reference));
    }
    void serializeEnum(ISerializer&, int64_t, EnumItems, const EnumTypeInfo&) override {}
    void serializeTypeDefinition(ISerializer&, const SharedPtr<DataObjects::TypeDefinition>&) override {}

    // Reading stops at the first value asked for, since nothing was kept that could be returned.
    int64_t enterList(const char*) override { stopVisitorRead(); }
    int64_t deserializeInt(int) override { stopVisitorRead(); }
    uint64_t deserializeUnsigned(int) override { stopVisitorRead(); }
    double deserializeFloat(int) override { stopVisitorRead(); }
    void deserializeString(String&) override { stopVisitorRead(); }
    EntityHolder<Entity> deserializeEntityReference(IDeserializer&, const EntityReferenceTypeInfo&) override {
        stopVisitorRead();
    }
    int64_t deserializeEnum(IDeserializer&, EnumItems, const EnumTypeInfo&) override { stopVisitorRead(); }
    SharedPtr<DataObjects::TypeDefinition> deserializeTypeDefinition(IDeserializer&) override {
        stopVisitorRead();
    }

    // Not owned: the visitor owns this object and outlives it. Moving the visitor rewrites the
    // pointer.
    IEntityVisitor* owner;
};

// Works in two passes over one list. Writing a count of 3 and then a reference records two
// entries; reading takes them back in that order, with readIndex going from 0 to 2.
class IEntityMutator::Impl final : public EntityVisitorBase<IEntityMutator::Impl> {
public:
    using Value = Variant<int64_t, uint64_t, double, String, EntityHolder<Entity>,
                          SharedPtr<DataObjects::TypeDefinition>>;

    explicit Impl(IEntityMutator* owner) : owner(owner) {}
    ~Impl() override { recordedValues.clear(); }

    // The three belong together: a readIndex left at 2 would skip the first two values of the next
    // recording, and a stale flag would ask for a needless reading pass.
    void resetRecording() {
        recordedValues.clear();
        readIndex = 0;
        referencesChanged = false;
    }

    // The writing face records every value.
    void enterList(const char*, int64_t size) override { record(size); }
    void serializeInt(int64_t value, int) override { record(value); }
    // Signed and unsigned values are kept as different kinds, so a value written as one cannot be
    // read as the other.
    void serializeUnsigned(uint64_t value, int) override { record(value); }
    void serializeFloat(double value, int) override { record(value); }
    void serializeString(const char16_t* text, int64_t length) override { record(stringOf(text, length)); }
    void serializeEntityReference(ISerializer&, const EntityHolder<const Entity>& reference,
                                  const EntityReferenceTypeInfo&) const override {
        // The owner works on a copy. The reference in the data stays as it is until the recording
        // is read back.
        EntityHolder<Entity> holder = mutableHolderOf(reference);
        const Entity* before = holder.get();
        owner->mutateEntity(holder);
        // Identity, not holder equality: a new holder of the same entity changes nothing.
        if (holder.get() != before) referencesChanged = true;
        // Recorded even when unchanged, because playback goes by position. The holder is moved
        // from, so the comparison has to come first.
        record(std::move(holder));
    }
    void serializeEnum(ISerializer&, int64_t value, EnumItems, const EnumTypeInfo&) override {
        // Enum values, like list sizes, share the signed integer kind, and the matching reader
        // asks for that kind.
        record(value);
    }
    void serializeTypeDefinition(ISerializer&, const SharedPtr<DataObjects::TypeDefinition>& type) override {
        record(type);
    }

    // The reading face plays the recording back in order.
    int64_t enterList(const char*) override { return next<int64_t>(); }
    int64_t deserializeInt(int) override { return next<int64_t>(); }
    uint64_t deserializeUnsigned(int) override { return next<uint64_t>(); }
    double deserializeFloat(int) override { return next<double>(); }
    void deserializeString(String& out) override { out = next<String>(); }
    // Gives back what mutateEntity left in the holder, which may be another entity or null.
    EntityHolder<Entity> deserializeEntityReference(IDeserializer&, const EntityReferenceTypeInfo&) override {
        return next<EntityHolder<Entity>>();
    }
    int64_t deserializeEnum(IDeserializer&, EnumItems, const EnumTypeInfo&) override {
        return next<int64_t>();
    }
    SharedPtr<DataObjects::TypeDefinition> deserializeTypeDefinition(IDeserializer&) override {
        return next<SharedPtr<DataObjects::TypeDefinition>>();
    }

    IEntityMutator* owner;
    // The writing face is const for references, as every saver is.
    mutable Stack<Value> recordedValues;
    int32_t readIndex = 0;
    // One changed reference is enough to set it, and later unchanged ones do not clear it.
    mutable bool referencesChanged = false;

private:
    template <class T>
    void record(T&& value) const {
        recordedValues.add(Value(std::forward<T>(value)));
    }
    // A definition that reads back exactly what it wrote never stops here.
    template <class T>
    T next() {
        // With two recorded values, a third read finds readIndex at 2 and stops here.
        if (readIndex >= recordedValues.size()) Detail::throwStopException(kVisitorSource, kMutatorReadLine);
        // Null if the recorded value is of another kind, for example a double where an integer is
        // asked for.
        const T* value = recordedValues[readIndex].getIf<T>();
        if (!value) Detail::throwStopException(kVisitorSource, kMutatorReadLine);
        ++readIndex;
        // Returns a copy. The recording keeps its own, and with it the holders of the recorded
        // entities, until the next reset or the end of the mutator.
        return *value;
    }
};

namespace {

// A move hands the serializer object over: it calls back its new owner from then on.
template <class Owner, class Impl>
Impl* takeImpl(Owner* owner, Impl*& source) noexcept {
    // Leaves the source null, so its destructor deletes nothing and the object has one owner
    // throughout.
    Impl* impl = std::exchange(source, nullptr);
    // Null when the source had itself been moved from before.
    if (impl) impl->owner = owner;
    return impl;
}

}  // namespace

IEntityVisitor::IEntityVisitor() : m_impl(new Impl(this)) {}

IEntityVisitor::IEntityVisitor(IEntityVisitor&& o) noexcept : m_impl(takeImpl(this, o.m_impl)) {}

IEntityVisitor& IEntityVisitor::operator=(IEntityVisitor&& o) noexcept {
    // Without this check a self-move would delete the object and then take over the dangling
    // pointer.
    if (this != &o) {
        delete m_impl;
        m_impl = takeImpl(this, o.m_impl);
    }
    return *this;
}

IEntityVisitor::~IEntityVisitor() { delete m_impl; }

ISerializer& IEntityVisitor::getSerializer() {
    // A moved-from visitor gets a serializer object again.
    if (!m_impl) m_impl = new Impl(this);
    return *m_impl;
}

IEntityMutator::IEntityMutator() : m_impl(new Impl(this)) {}

IEntityMutator::IEntityMutator(IEntityMutator&& o) noexcept : m_impl(takeImpl(this, o.m_impl)) {}

IEntityMutator& IEntityMutator::operator=(IEntityMutator&& o) noexcept {
    // Assigning drops the current recording along with its object; that of the source comes over
    // whole, including its read position.
    if (this != &o) {
        delete m_impl;
        m_impl = takeImpl(this, o.m_impl);
    }
    return *this;
}

IEntityMutator::~IEntityMutator() { delete m_impl; }

ISerializer& IEntityMutator::getSerializer() {
    if (!m_impl) m_impl = new Impl(this);
    // Every call starts a new recording, so a pending playback has to be finished before asking
    // for the serializer again.
    m_impl->resetRecording();
    return *m_impl;
}

IDeserializer* IEntityMutator::getDeserializer() {
    // Null tells the caller that no reference changed and the reading pass can be skipped. A
    // moved-from mutator answers the same.
    if (!m_impl || !m_impl->referencesChanged) return nullptr;
    // Does not rewind: reading goes on from readIndex, so one recording serves one full pass.
    return m_impl;
}

EntityVisitor::EntityVisitor(Visit visit) : m_visit(std::move(visit)) {}
EntityVisitor::~EntityVisitor() { m_visit = nullptr; }
void EntityVisitor::visitEntity(const EntityHolder<Entity>& entity) { m_visit(entity); }

EntityMutator::EntityMutator(Mutate mutate) : m_mutate(std::move(mutate)) {}
EntityMutator::~EntityMutator() { m_mutate = nullptr; }
// The callback changes the holder in place. Putting in another entity or null leads to a reading
// pass; putting the same entity back does not.
void EntityMutator::mutateEntity(EntityHolder<Entity>& entity) { m_mutate(entity); }

}  // namespace Verrin
