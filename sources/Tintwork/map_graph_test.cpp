/*
 * Exercises checkMapGraphForCycles on graphs built from LinkedMap, a stub map whose data object
 * holds two entity references. linkedGroup builds the data type once, make gives a new map its own
 * data object of that type, and link rewrites one reference, so the graph lives in the data that
 * the checker walks. The small-graph steps reuse the same four maps, so they depend on the links
 * that earlier steps left behind.
 */
#include <gtest/gtest.h>

#include <string>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/entity_reference_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/model/generic_property.h"

namespace {

using namespace Verrin;

// A data group with two map inputs, "first" and "second", held as entity references.
SharedPtr<DataObjects::GroupTypeDefinition> linkedGroup() {
    // A function-local static is built on the first call and shared afterwards, so every LinkedMap
    // has the same group type and the holder type is registered here once.
    static const SharedPtr<DataObjects::GroupTypeDefinition> s_group = [] {
        Lib::startup();
        const EntityReferenceTypeInfo info{TypeIndex::of<EntityHolder<Entity>>(),
                                           TypeIndex::of<EntityHolder<const Entity>>(),
                                           EntityClassInfo::of<Entity>(), 0};
        // Registration comes before the lookup by the same holder type, because both properties
        // below need the type definition it yields.
        DataObjects::Detail::autoRegisterEntityReference(info);
        const SharedPtr<DataObjects::TypeDefinition> reference =
            DataObjects::TypeDatabase::lookupNativeTypeDefinition(info.holderType);
        DataObjects::GroupLayout layout;
        // The two property names must match the strings that the test passes to link.
        layout.addProperty(makeSharedPtr<DataObjects::SimplePropertyDefinition>(String(u"first"), reference));
        layout.addProperty(
            makeSharedPtr<DataObjects::SimplePropertyDefinition>(String(u"second"), reference));
        layout.endLayout();
        return makeSharedPtr<DataObjects::GroupTypeDefinition>(String(u"TintworkLinkedMapData"), 1,
                                                               std::move(layout));
    }();
    return s_group;
}

class LinkedMap : public tintwork::testing::StubMap {
public:
    static EntityHolder<LinkedMap> make() {
        const SharedPtr<DataObjects::GroupTypeDefinition> group = linkedGroup();
        return Entity::construct<LinkedMap>([group] { return makeAutoPtr<GenericDataObject>(group); });
    }
    StringView getClassName() const override { return StringView(u"LinkedMap"); }
    EntityHolder<Entity> createInstance() const override { return make(); }
    // Wraps the target as an EntityHolder<Entity>, the holder type the property was declared with.
    // A null target clears the input.
    void link(const char16_t* input, const EntityHolder<LinkedMap>& target) {
        getData()->mutateProperty(String(input),
                                  [&](GenericProperty& p) { p.setValue(EntityHolder<Entity>(target)); });
    }
};

TEST(MapGraphCycles, AcyclicGraphsPassAndCyclesAreRejected) {
    // a -> b -> d, a -> c -> d: shared, not cyclic.
    EntityHolder<LinkedMap> a = LinkedMap::make(), b = LinkedMap::make(), c = LinkedMap::make(),
                            d = LinkedMap::make();
    a->link(u"first", b);
    a->link(u"second", c);
    b->link(u"first", d);
    c->link(u"second", d);
    EXPECT_NO_THROW(checkMapGraphForCycles(a));
    EXPECT_NO_THROW(checkMapGraphForCycles(EntityHolder<Entity>()));

    // d -> a closes a loop through both branches.
    d->link(u"first", a);
    try {
        checkMapGraphForCycles(a);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Cyclic map reference"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("LinkedMap"), std::string::npos) << e.what();
    }
    // The loop is also found from another of its members: c -> d -> a -> c.
    EXPECT_THROW(checkMapGraphForCycles(c), Exception);
    d->link(u"first", nullptr);
    // The same root passes again once the link is gone, so the answer follows the current links
    // and not an earlier verdict.
    EXPECT_NO_THROW(checkMapGraphForCycles(a));

    // A map that refers to itself.
    b->link(u"second", b);
    // The root need not lie on the cycle: a only leads to b, and b's second input is b itself.
    EXPECT_THROW(checkMapGraphForCycles(a), Exception);
    b->link(u"second", nullptr);

    // A long chain is walked without recursion.
    std::vector<EntityHolder<LinkedMap>> chain;
    for (int i = 0; i < 20000; ++i) chain.push_back(LinkedMap::make());
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) chain[i]->link(u"first", chain[i + 1]);
    EXPECT_NO_THROW(checkMapGraphForCycles(chain.front()));
    // Closing the chain makes one cycle of 20000 maps, whose closing link is the last one reached
    // from the front.
    chain.back()->link(u"first", chain.front());
    EXPECT_THROW(checkMapGraphForCycles(chain.front()), Exception);
    // Opens the loop again so that the holders do not keep one another alive after the vector is
    // gone.
    chain.back()->link(u"first", nullptr);
}

}  // namespace
