// How an entity class makes itself known while its library loads: one registration object per
// class, at namespace scope in the class's own source unit. The object registers the class with
// the entity database under its canonical name ("Morvek." and the class's qualified name inside
// Verrin, "::" written "."), then queues the class's nested Data group and its display texts
// with the type database, which registers them when the general-purpose library starts. It
// keeps the name that the database answered; the class's getClassName returns it.
//
//   // mix_map.cpp
//   const EntityRegistration<MixMap> s_mixMapClass;
//   StringView MixMap::getClassName() const { return s_mixMapClass.className(); }
//   EntityHolder<Entity> MixMap::createInstance() const { return EntityRegistration<MixMap>::make(); }
//
// A class without a nested Data makes entities without a data object. Registering a class a
// second time under its name changes nothing; a name another class holds, or a second name for
// one class, throws, and the library does not load.
#pragma once

#include <utility>

#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace Detail {

template <class T>
concept HasDataGroup = requires {
    typename T::Data;
};

// A fresh data object of the group Data at its defaults, built through Data's constructor in
// instance mode: until the type database has registered Data (before start-up, too) this throws
// "Trying to instantiate property group of type "DataObject<...>" without type registration!".
template <class Data>
AutoPtr<GenericDataObject> makeDataObjectOf() {
    const Data data;
    return makeAutoPtr<GenericDataObject>(static_cast<const DataObjects::ValueStorage&>(data.group));
}

}  // namespace Detail

template <class T>
class EntityRegistration {
public:
    // A concrete class made by make().
    EntityRegistration()
        : m_className(EntityClassRegistration<T>::registerConcrete(&make)), m_groupQueued(queueGroup()) {}
    // ... whose group carries a display name, and a description.
    explicit EntityRegistration(DataObjects::UiName name) : EntityRegistration() {
        m_optionsQueued = DataObjects::GroupOptions<typename T::Data>(std::move(name)).isQueued();
    }
    EntityRegistration(DataObjects::UiName name, DataObjects::UiDescription description)
        : EntityRegistration() {
        m_optionsQueued =
            DataObjects::GroupOptions<typename T::Data>(std::move(name), std::move(description)).isQueued();
    }
    // A class that another library registers too, made by that library's factory; its group is
    // that library's to queue.
    explicit EntityRegistration(Entity::Factory factory)
        : m_className(EntityClassRegistration<T>::registerConcrete(std::move(factory))) {}

    StringView className() const noexcept { return m_className; }

    // A new entity of T, its data at the defaults of T's Data.
    static EntityHolder<Entity> make() {
        if constexpr (Detail::HasDataGroup<T>)
            return EntityHolder<Entity>(Entity::construct<T>(&Detail::makeDataObjectOf<typename T::Data>));
        else
            return EntityHolder<Entity>(Entity::construct<T>(nullptr));
    }

private:
    static bool queueGroup() {
        if constexpr (Detail::HasDataGroup<T>)
            return DataObjects::GroupRegistration<typename T::Data>().isQueued();
        else
            return false;
    }

    StringView m_className;
    bool m_groupQueued = false;
    bool m_optionsQueued = false;
};

// An abstract class: no factory, so it cannot be created by name. A nested Data (the group that
// derived classes extend) is queued as well.
template <class T>
class AbstractEntityRegistration {
public:
    AbstractEntityRegistration() : m_className(EntityClassRegistration<T>::registerAbstract()) {
        if constexpr (Detail::HasDataGroup<T>)
            m_groupQueued = DataObjects::GroupRegistration<typename T::Data>().isQueued();
    }

    StringView className() const noexcept { return m_className; }

private:
    StringView m_className;
    bool m_groupQueued = false;
};

}  // namespace Verrin

// The two members of a registered class that its registration object answers, defined in the
// class's unit after the object: KESTRIX_ENTITY_CLASS(MixMap, s_mixMapClass).
#define KESTRIX_ENTITY_CLASS(Class, registration)                               \
    StringView Class::getClassName() const { return registration.className(); } \
    EntityHolder<Entity> Class::createInstance() const { return EntityRegistration<Class>::make(); }
