/*
 * Starts the library, then looks up the root entity's reference types by their holders and the
 * group by its name, and checks that the group's properties use those same types.
 */
#include <gtest/gtest.h>

#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"

namespace explicit_auto_registration_test {

using Verrin::DataObjects::TypeDatabase;

TEST(ExplicitAutoRegistration, StartUpMakesTheRootReferenceTypesAndTheirGroup) {
    Verrin::Lib::startup();
    // This test declares no property with these holders, so the lookups depend on what start-up
    // registered.
    const auto strong = TypeDatabase::lookupNativeTypeDefinition(
        Verrin::TypeIndex::of<Verrin::EntityHolder<Verrin::Entity>>());
    const auto weak = TypeDatabase::lookupNativeTypeDefinition(
        Verrin::TypeIndex::of<Verrin::WeakEntityHolder<Verrin::Entity>>());
    EXPECT_TRUE(strong);
    EXPECT_TRUE(weak);
    const auto group = TypeDatabase::lookupGroupDefinition(
        Verrin::String(u"Morvek.DataObjects.ExplicitAutoRegistration"), 1);
    // An ASSERT, since the property lookups go through the group; the same holds for the two
    // properties below.
    ASSERT_TRUE(group);
    const auto entity = group->lookupProperty(Verrin::String(u"entity"));
    const auto weakEntity = group->lookupProperty(Verrin::String(u"weakEntity"));
    ASSERT_TRUE(entity && weakEntity);
    // The property must lead to the definition found by holder type, not to a separate one.
    EXPECT_EQ(entity->getType(), strong);
    EXPECT_EQ(weakEntity->getType(), weak);
    Verrin::Lib::shutdown();
}

}  // namespace explicit_auto_registration_test
