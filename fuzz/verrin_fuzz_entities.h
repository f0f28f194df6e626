// Entity classes of the VerrinLib fuzz targets, registered with the library on first use: a
// node with a name, a strong and a weak reference and a list of strong references; a class
// without data object; an abstract class. Made remembers the entities a load makes, and cuts
// the references among them afterwards, so that a hostile cycle cannot keep them alive.
#pragma once

#include <cstdlib>
#include <vector>

#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/entities/entity_serialization.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace kestrix::fuzz {

using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::String;
using Verrin::WeakEntityHolder;
namespace Data = Verrin::DataObjects;

inline void require(bool condition) {
    if (!condition) std::abort();
}

struct NodeGroup {};

// name (string), target (strong), watcher (weak), targets (list of strong).
inline Verrin::SharedPtr<Data::GroupTypeDefinition> nodeGroup() {
    static const Verrin::SharedPtr<Data::GroupTypeDefinition> s_group = [] {
        Verrin::Lib::startup();
        const auto typeOf = [](Verrin::TypeIndex type) {
            return Data::TypeDatabase::lookupNativeTypeDefinition(type);
        };
        const auto strong = typeOf(Verrin::anyEntityReferenceInfo(0).holderType);
        Data::GroupLayout layout;
        layout.addProperty(Verrin::makeSharedPtr<Data::SimplePropertyDefinition>(
            String(u"name"), typeOf(Verrin::TypeIndex::of<String>())));
        layout.addProperty(Verrin::makeSharedPtr<Data::SimplePropertyDefinition>(String(u"target"), strong));
        layout.addProperty(Verrin::makeSharedPtr<Data::SimplePropertyDefinition>(
            String(u"watcher"), typeOf(Verrin::anyEntityReferenceInfo(1).holderType)));
        layout.addProperty(Verrin::makeSharedPtr<Data::ListPropertyDefinition>(String(u"targets"), strong));
        layout.endLayout();
        auto group =
            Verrin::makeSharedPtr<Data::GroupTypeDefinition>(String(u"FuzzNode"), 1, std::move(layout));
        Data::TypeDatabase::registerNativeType(group, Verrin::TypeIndex::of<NodeGroup>());
        return group;
    }();
    return s_group;
}

template <class T, class Base = Entity>
class FuzzEntity : public Base {
public:
    static inline Verrin::StringView className;
    Verrin::StringView getClassName() const override { return className; }
    EntityHolder<Entity> createInstance() const override { return EntityHolder<Entity>(make()); }
    static EntityHolder<T> make() { return Entity::construct<T>(T::dataConstructor()); }
};

class Node : public FuzzEntity<Node> {
public:
    static Entity::DataConstructor dataConstructor() {
        return [] { return Verrin::makeAutoPtr<Verrin::GenericDataObject>(nodeGroup()); };
    }
};

// No data object.
class Plain : public FuzzEntity<Plain> {
public:
    static Entity::DataConstructor dataConstructor() { return nullptr; }
};

class Abstract : public Entity {
public:
    static inline Verrin::StringView className;
    Verrin::StringView getClassName() const override { return className; }
};

inline void registerClasses() {
    static const bool s_registered = [] {
        nodeGroup();
        using Verrin::EntityClassRegistration;
        Node::className = EntityClassRegistration<Node>::registerConcrete(
            [] { return EntityHolder<Entity>(Node::make()); });
        Plain::className = EntityClassRegistration<Plain>::registerConcrete(
            [] { return EntityHolder<Entity>(Plain::make()); });
        Abstract::className = EntityClassRegistration<Abstract>::registerAbstract();
        return true;
    }();
    (void)s_registered;
}

// Makes entities as the loader would by default, and remembers them.
struct Made {
    std::vector<WeakEntityHolder<Entity>> entities;

    Verrin::EntityReferenceLoader::Creator creator() {
        return [this](Verrin::StringView className) {
            EntityHolder<Entity> entity = Verrin::EntityDatabase::makeEntityByClassName(String(className));
            entities.emplace_back(entity);
            return entity;
        };
    }

    // Clears every reference that the entities still alive hold.
    void cut() {
        Verrin::EntityMutator clear(
            [](EntityHolder<Entity>& reference) { reference = EntityHolder<Entity>(); });
        for (const auto& weak : entities) {
            const EntityHolder<Entity> entity = weak.lock();
            if (!entity) continue;
            clear.getSerializer().serialize(nullptr, *entity);
            if (Verrin::IDeserializer* back = clear.getDeserializer()) back->deserialize(nullptr, *entity);
        }
    }
};

inline void setReference(Entity& e, const char16_t* path, const EntityHolder<Entity>& target) {
    e.getData()->mutateProperty(String(path), [&](Verrin::GenericProperty& p) { p.setValue(target); });
}

// The seeds' graph: R lists A and B, which both refer to C; C refers back to R; R watches W
// alone. The cycle is cut when it goes.
struct SeedGraph {
    const EntityHolder<Entity> r = Node::make(), a = Node::make(), b = Node::make(), c = Node::make(),
                               w = Node::make();
    SeedGraph() {
        r->getData()->mutateProperty(String(u"targets"), [](Verrin::GenericProperty& p) {
            static_cast<Data::ListValue*>(p.getMutableValue())->resize(2, nullptr);
        });
        setReference(*r, u"targets[0]", a);
        setReference(*r, u"targets[1]", b);
        setReference(*a, u"target", c);
        setReference(*b, u"target", c);
        setReference(*c, u"target", r);
        r->getData()->mutateProperty(String(u"watcher"), [&](Verrin::GenericProperty& p) {
            *static_cast<WeakEntityHolder<Entity>*>(p.getMutableValue()) = WeakEntityHolder<Entity>(w);
        });
    }
    ~SeedGraph() { setReference(*c, u"target", nullptr); }
};

}  // namespace kestrix::fuzz
