// The group that makes the strong and weak reference types of the root entity class exist after
// start-up, even when no program declares a property of them.
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/entities/entity.h"

namespace Verrin::DataObjects {

struct ExplicitAutoRegistration {
    DataObject<ExplicitAutoRegistration> group;
    Property<EntityHolder<Entity>> entity{u"entity"};
    Property<WeakEntityHolder<Entity>> weakEntity{u"weakEntity"};
};

namespace {

template <class Holder, class ConstHolder>
bool registerRootReference(int32_t strength) {
    return Detail::autoRegisterEntityReference(EntityReferenceTypeInfo{
        TypeIndex::of<Holder>(), TypeIndex::of<ConstHolder>(), EntityClassInfo::of<Entity>(), strength});
}

// The reference types register with the types, so that the group finds them.
const TypeRegistration<EntityHolder<Entity>> s_strongRootReference([] {
    return registerRootReference<EntityHolder<Entity>, EntityHolder<const Entity>>(0);
});
const TypeRegistration<WeakEntityHolder<Entity>> s_weakRootReference([] {
    return registerRootReference<WeakEntityHolder<Entity>, WeakEntityHolder<const Entity>>(1);
});
const GroupRegistration<ExplicitAutoRegistration> s_explicitAutoRegistration;

}  // namespace

}  // namespace Verrin::DataObjects
