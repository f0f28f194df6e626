// In a program of its own: no entity exists before the first one made here.
#include <gtest/gtest.h>

#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_database.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_serial_startup_test {

class FirstEntity : public Verrin::Entity {
public:
    Verrin::StringView getClassName() const override { return Verrin::StringView(u"first"); }
    Verrin::EntityHolder<Verrin::Entity> createInstance() const override {
        return construct<FirstEntity>(nullptr);
    }
};

TEST(EntityDatabaseFresh, HoldsTheRootClassAndNumbersFromOneMillionAndOne) {
    using Verrin::EntityDatabase;
    // Serial numbers count from the process's start and are never given again.
    KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS();
    // The root and the library's own classes: the data sources and the custom command-line
    // parsers' base.
    EXPECT_EQ(EntityDatabase::getNumberOfRegisteredClasses(), 5u);
    EXPECT_EQ(EntityDatabase::getNumberOfInstances(), 0u);
    const Verrin::EntityClassInfo root = Verrin::EntityClassInfo::of<Verrin::Entity>();
    EXPECT_EQ(kestrix::testing::messageOf(
                  [&] { EntityDatabase::makeEntityByClassName(Verrin::String(root.getClassName())); }),
              u"Unable to create entity instance -- abstract class \"" +
                  kestrix::testing::units(root.getClassName()) + u"\".");
    const auto first = Verrin::Entity::construct<FirstEntity>(nullptr);
    EXPECT_EQ(first->serialNumber, 1000001);
    EXPECT_EQ(Verrin::Entity::construct<FirstEntity>(nullptr)->serialNumber, 1000002);
    EXPECT_EQ(EntityDatabase::getNumberOfInstances(), 1u);
}

}  // namespace entity_serial_startup_test
