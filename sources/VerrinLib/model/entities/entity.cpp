/*
 * Gives each entity its serial number and data object during construction, and saves, loads,
 * copies and observes that object afterwards. The data constructor travels on a stack of the
 * thread: it is pushed before the constructor runs, taken by constructData inside it and popped
 * afterwards. Classes are registered under their canonical type name, and creation by name goes
 * through the entity database.
 */
#include "sources/VerrinLib/model/entities/entity.h"

#include "sources/VerrinLib/common/callback_list.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/dataObjects/types/canonical_type_names.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/undo_tracker.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

// Each thread's constructors of the entities under construction, innermost last.
Stack<Entity::DataConstructor, HybridAllocator<Entity::DataConstructor, 4>>& threadConstructorStack() {
    thread_local Stack<Entity::DataConstructor, HybridAllocator<Entity::DataConstructor, 4>> s_stack;
    return s_stack;
}

}  // namespace

void Entity::ConstructorContext::pushConstructor(DataConstructor constructor) {
    threadConstructorStack().add(std::move(constructor));
}

void Entity::ConstructorContext::popConstructor() {
    auto& stack = threadConstructorStack();
    // An unbalanced pop stops the program instead of removing an entry of an outer construction.
    if (stack.size() == 0) Detail::throwStopException("sources/VerrinLib/model/Entity", 44);
    stack.removeLast();
}

AutoPtr<GenericDataObject> Entity::ConstructorContext::constructData() {
    auto& stack = threadConstructorStack();
    // Constructing an entity outside the protocol is a programming error.
    if (stack.size() == 0) Detail::throwStopException("sources/VerrinLib/model/Entity", 52);
    // The constructor is moved out but its slot stays, so the later pop still finds its own entry.
    // Nested entities push entries above it. A second entity built on the same push would find the
    // slot null and get no data object.
    DataConstructor constructor = std::move(stack[stack.size() - 1]);
    stack[stack.size() - 1] = nullptr;
    // An empty constructor makes an entity without data object.
    return constructor ? constructor() : AutoPtr<GenericDataObject>();
}

Entity::Entity()
    : serialNumber(static_cast<int64_t>(EntityDatabase::takeEntitySerialNumber())),
      data(ConstructorContext::constructData()),
      undoTracker(nullptr),
      undoReplayDepth(0) {
    // Counted last: if the data constructor throws, neither this line nor the destructor runs, and
    // the two counts stay matched.
    EntityDatabase::countEntityCreated();
}

Entity::~Entity() { EntityDatabase::countEntityDestroyed(); }

void Entity::copyStateFrom(const Entity& other) {
    // Assigns into the existing object instead of replacing it, so its observers stay installed.
    // Nothing happens if either side has no data.
    if (other.data && data) *data = *other.data;
}

void Entity::saveInternalData(ISerializer& s) const {
    // An entity without data is written as an empty object, so the output has the same structure
    // in both cases.
    GenericDataObject empty;
    GenericDataObject& object = data ? *data : empty;
    if (s.valueFilter && !s.valueFilter(s, TypeIndex::of<GenericDataObject>(), nullptr, &object)) return;
    s.enterValue(nullptr);
    Detail::inGroup(s, nullptr, GroupType::Value, [&] {
        defineSerialization(SerializationVisitor{&s, nullptr}, object);
    });
}

void Entity::loadInternalData(IDeserializer& d) {
    // Without a data object the values are read into this temporary and dropped, which still moves
    // the reader past them.
    GenericDataObject temporary;
    GenericDataObject& object = data ? *data : temporary;
    if (d.valueFilter && !d.valueFilter(d, TypeIndex::of<GenericDataObject>(), nullptr, &object)) return;
    d.enterValue(nullptr);
    Detail::inGroup(d, nullptr, GroupType::Value, [&] {
        defineSerialization(SerializationVisitor{nullptr, &d}, object);
    });
}

void Entity::prepareForSaving(ISerializer&) {}
void Entity::finishLoading(IDeserializer&) {}
bool Entity::tracksReferencedEntities() const { return true; }

CallbackLifetime Entity::addObserver(Function<void(const ObservedDataObject&)> observer, Observe mode) {
    if (!data) return CallbackLifetime();
    switch (mode) {
        case Observe::AllChanges:
            return data->addObserver(std::move(observer));
        case Observe::OutsideUndoReplay:
            return data->addObserver(Function<void(const ObservedDataObject&)>(
                [this, observer = std::move(observer)](const ObservedDataObject& change) {
                    // Checked at each notification and not at installation, so one observer falls
                    // silent during a replay and hears later changes again.
                    if (!isUndoReplaying()) observer(change);
                }));
    }
    Detail::throwStopException("sources/VerrinLib/model/Entity", 74);
}

bool Entity::isUndoReplaying() const {
    // A depth of 1 counts as replaying when there is no tracker or when the tracker is in another
    // state than Recording.
    return undoReplayDepth > 0 &&
           (!undoTracker || undoTracker->getInternalState() != IUndoTracker::InternalState::Recording);
}

// Observers are installed on the data object, so those of the old object do not carry over to the
// new one.
void Entity::setupData(AutoPtr<GenericDataObject> newData) { data = std::move(newData); }

StringView Entity::registerClass(const EntityClassInfo& info, Factory factory) {
    const String name = DataObjects::Detail::getTypeNameFromTypeIndex(
        info.getNativeType(), DataObjects::Detail::TypeNameFormat::Canonical);
    return EntityDatabase::registerClass(name.view(), EntityDatabase::ClassKind::Primary, info,
                                         std::move(factory));
}

StringView Entity::registerAbstractClass(const EntityClassInfo& info) {
    // The empty factory is what sets an abstract class apart.
    return registerClass(info, Factory());
}

EntityHolder<Entity> Entity::makeEntityByClassNameImpl(StringView name, const EntityClassInfo& expected) {
    EntityHolder<Entity> entity = EntityDatabase::makeEntityByClassName(String(name));
    // The class is checked on the finished entity, so an unrelated one is created first and
    // released again when the exception leaves. The typed cast in makeEntityByClassName relies on
    // this check.
    if (expected.isBaseClassOf(entity.get())) return entity;
    throw Exception(String("Unable to create entity instance -- class ") + name.quoted() +
                    " is not based on " + expected.getClassName().quoted() + ".");
}

void defineSerialization(SerializationVisitor visitor, Entity& entity) {
    if (ISerializer* s = visitor.serializer) {
        s->enterObject("data");
        // Saving and loading must use the same key and group type, or stored entities can no
        // longer be read.
        Detail::inGroup(*s, "data", GroupType::Object, [&] { entity.saveInternalData(*s); });
    } else {
        IDeserializer& d = *visitor.deserializer;
        d.enterObject("data");
        Detail::inGroup(d, "data", GroupType::Object, [&] { entity.loadInternalData(d); });
    }
}

}  // namespace Verrin
