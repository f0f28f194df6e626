// Entity classes and data groups for the tests of data objects, entities and everything built on
// them. The groups are laid out by hand and registered with the type database under tag types;
// the classes register with the entity database on first use of testEntities().
//
//   layer: name (string), color (int32)
//   scene: name (string), layers (list of layer), count (int32), target (strong reference),
//          watcher (weak reference), targets (list of strong references)
//   holder: name (string), extra (plain data object; no encoding writes an untyped one without a
//           type-definition saver)
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace kestrix::testing {

struct TestLayerGroup {};
struct TestSceneGroup {};
struct TestHolderGroup {};

struct TestTypes {
    Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition> int32, string, object, strongReference,
        weakReference;
    Verrin::SharedPtr<Verrin::DataObjects::GroupTypeDefinition> layer, scene, holder;
};

inline Verrin::SharedPtr<Verrin::DataObjects::GroupTypeDefinition> makeTestGroup(
    const char16_t* name,
    std::initializer_list<Verrin::SharedPtr<Verrin::DataObjects::PropertyDefinition>> properties) {
    Verrin::DataObjects::GroupLayout layout;
    for (const auto& p : properties) layout.addProperty(p);
    layout.endLayout();
    return Verrin::makeSharedPtr<Verrin::DataObjects::GroupTypeDefinition>(Verrin::String(name), 1,
                                                                           std::move(layout));
}

inline Verrin::SharedPtr<Verrin::DataObjects::PropertyDefinition> testProperty(
    const char16_t* name, const Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition>& type,
    bool list = false) {
    using namespace Verrin::DataObjects;
    if (list) return Verrin::makeSharedPtr<ListPropertyDefinition>(Verrin::String(name), type);
    return Verrin::makeSharedPtr<SimplePropertyDefinition>(Verrin::String(name), type);
}

// The reference types of the root class, registered on first use.
inline Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition> testReferenceType(int32_t strength) {
    using namespace Verrin::DataObjects;
    using Verrin::Entity;
    const Verrin::EntityReferenceTypeInfo info =
        strength == 0
            ? Verrin::EntityReferenceTypeInfo{Verrin::TypeIndex::of<Verrin::EntityHolder<Entity>>(),
                                              Verrin::TypeIndex::of<Verrin::EntityHolder<const Entity>>(),
                                              Verrin::EntityClassInfo::of<Entity>(), 0}
            : Verrin::EntityReferenceTypeInfo{Verrin::TypeIndex::of<Verrin::WeakEntityHolder<Entity>>(),
                                              Verrin::TypeIndex::of<Verrin::WeakEntityHolder<const Entity>>(),
                                              Verrin::EntityClassInfo::of<Entity>(), 1};
    Verrin::DataObjects::Detail::autoRegisterEntityReference(info);
    return TypeDatabase::lookupNativeTypeDefinition(info.holderType);
}

// Starts the library (the type database) on first use.
inline const TestTypes& testTypes() {
    static const TestTypes s_types = [] {
        using namespace Verrin::DataObjects;
        Verrin::Lib::startup();
        TestTypes t;
        t.int32 = TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<int32_t>());
        t.string = TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<Verrin::String>());
        t.object =
            TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<Verrin::GenericDataObject>());
        t.strongReference = testReferenceType(0);
        t.weakReference = testReferenceType(1);
        t.layer =
            makeTestGroup(u"TestLayer", {testProperty(u"name", t.string), testProperty(u"color", t.int32)});
        t.scene = makeTestGroup(
            u"TestScene",
            {testProperty(u"name", t.string), testProperty(u"layers", t.layer, true),
             testProperty(u"count", t.int32), testProperty(u"target", t.strongReference),
             testProperty(u"watcher", t.weakReference), testProperty(u"targets", t.strongReference, true)});
        t.holder =
            makeTestGroup(u"TestHolder", {testProperty(u"name", t.string), testProperty(u"extra", t.object)});
        TypeDatabase::registerNativeType(t.layer, Verrin::TypeIndex::of<TestLayerGroup>());
        TypeDatabase::registerNativeType(t.scene, Verrin::TypeIndex::of<TestSceneGroup>());
        TypeDatabase::registerNativeType(t.holder, Verrin::TypeIndex::of<TestHolderGroup>());
        return t;
    }();
    return s_types;
}

// The definition of the native value type T, once the library has started.
template <class T>
Verrin::SharedPtr<Verrin::DataObjects::TypeDefinition> nativeTypeDefinition() {
    testTypes();
    return Verrin::DataObjects::TypeDatabase::lookupNativeTypeDefinition(Verrin::TypeIndex::of<T>());
}

inline Verrin::Entity::DataConstructor testDataOf(
    const Verrin::SharedPtr<Verrin::DataObjects::GroupTypeDefinition>& group) {
    return [group] { return Verrin::makeAutoPtr<Verrin::GenericDataObject>(group); };
}

// A concrete test class T derived from Base; T::dataConstructor() gives its data.
template <class T, class Base = Verrin::Entity>
class TestEntity : public Base {
public:
    static inline Verrin::StringView className;
    static Verrin::EntityHolder<T> make() { return Verrin::Entity::construct<T>(T::dataConstructor()); }
    Verrin::StringView getClassName() const override { return className; }
    Verrin::EntityHolder<Verrin::Entity> createInstance() const override { return make(); }
    using Base::copyStateFrom;
    using Base::isUndoReplaying;
};

// No data object.
class TestPlainEntity : public TestEntity<TestPlainEntity> {
public:
    static Verrin::Entity::DataConstructor dataConstructor() { return nullptr; }
};

// Data: a layer (a string "name" at depth 0).
class TestLayerEntity : public TestEntity<TestLayerEntity> {
public:
    static Verrin::Entity::DataConstructor dataConstructor() { return testDataOf(testTypes().layer); }
};

// Data: a scene, with references and layers (a string "name" at depth 1 in "layers[i].name").
class TestSceneEntity : public TestEntity<TestSceneEntity> {
public:
    static Verrin::Entity::DataConstructor dataConstructor() { return testDataOf(testTypes().scene); }
};

// Registered abstract.
class TestAbstractEntity : public Verrin::Entity {
public:
    static inline Verrin::StringView className;
    Verrin::StringView getClassName() const override { return className; }
};

// Its constructor makes a layer entity of its own first.
class TestNestingEntity : public TestEntity<TestNestingEntity, TestAbstractEntity> {
public:
    static Verrin::Entity::DataConstructor dataConstructor() { return testDataOf(testTypes().scene); }
    TestNestingEntity() : inner(TestLayerEntity::make()) {}
    Verrin::EntityHolder<TestLayerEntity> inner;
};

// Writes each entity reference as its serial number (0 for none) and reads it back to the entity
// written, so that data objects with references round-trip through the test serializers.
class SerialNumberReferences : public Verrin::IEntityReferenceSaver, public Verrin::IEntityReferenceLoader {
public:
    void serializeEntityReference(Verrin::ISerializer& s,
                                  const Verrin::EntityHolder<const Verrin::Entity>& reference,
                                  const Verrin::EntityReferenceTypeInfo&) const override {
        const int64_t serial = reference ? reference->serialNumber : 0;
        if (reference)
            written[serial] =
                Verrin::SharedPtr<Verrin::Entity>(reference, const_cast<Verrin::Entity*>(reference.get()));
        s.serialize("entity", serial);
    }
    Verrin::EntityHolder<Verrin::Entity> deserializeEntityReference(
        Verrin::IDeserializer& d, const Verrin::EntityReferenceTypeInfo&) override {
        int64_t serial = 0;
        d.deserialize("entity", serial);
        const auto found = written.find(serial);
        return found != written.end() ? found->second : Verrin::EntityHolder<Verrin::Entity>();
    }
    template <class S>
    void installOn(S& serializer) {
        serializer.addContext(
            Verrin::makeSharedPtr<Verrin::DecoratorWrapperContext<Verrin::IEntityReferenceSaver,
                                                                  Verrin::IEntityReferenceLoader>>(
                static_cast<Verrin::IEntityReferenceSaver*>(this),
                static_cast<Verrin::IEntityReferenceLoader*>(this)));
    }

    mutable std::map<int64_t, Verrin::EntityHolder<Verrin::Entity>> written;
};

inline void registerTestEntities() {
    static const bool s_registered = [] {
        testTypes();
        using Verrin::EntityClassRegistration;
        TestPlainEntity::className = EntityClassRegistration<TestPlainEntity>::registerConcrete(
            [] { return Verrin::EntityHolder<Verrin::Entity>(TestPlainEntity::make()); });
        TestLayerEntity::className = EntityClassRegistration<TestLayerEntity>::registerConcrete(
            [] { return Verrin::EntityHolder<Verrin::Entity>(TestLayerEntity::make()); });
        TestSceneEntity::className = EntityClassRegistration<TestSceneEntity>::registerConcrete(
            [] { return Verrin::EntityHolder<Verrin::Entity>(TestSceneEntity::make()); });
        TestAbstractEntity::className = EntityClassRegistration<TestAbstractEntity>::registerAbstract();
        TestNestingEntity::className = EntityClassRegistration<TestNestingEntity>::registerConcrete(
            [] { return Verrin::EntityHolder<Verrin::Entity>(TestNestingEntity::make()); });
        return true;
    }();
    (void)s_registered;
}

}  // namespace kestrix::testing
