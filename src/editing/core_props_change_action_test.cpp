/*
 * Runs the undoable property change on real property lists but without a sub-state store, so
 * values, modified flags, captions and merging are what gets checked. Except where a record is
 * added by hand, edit() writes the properties first and then builds the action, which a test
 * undoes, redoes, merges or trims before reading the result back. Time comes from a replaced tick
 * source, and a test moves it by adding to a global between two edits.
 */
#include "src/editing/core_props_change_action.h"

#include <gtest/gtest.h>

#include "platform/os/tick_count.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"

namespace nebx {
namespace {

uint32_t g_now = 0;
uint32_t fakeTicks() { return g_now; }

// Two owners of one group ("intensity" and "radius"), as two lights are.
class CorePropsChange : public ::testing::Test {
protected:
    CorePropsChange() {
        kxos::setTickSource(&fakeTicks);
        // This is 512 ms before the 32-bit wrap: 900 ms later the counter reads 388, and only an
        // unsigned difference still gives 900. It has to be set before an edit, because the action
        // reads its tick when constructed.
        g_now = 0xfffffe00u;  // the window holds across the counter's wrap
        PropertyDescriptionsManager::NewPropertyContext ctx;
        ctx.group = manager.getGroupHandle("TestLight");
        PropertyDescription* intensity =
            manager.addDescription(ctx, -1, "intensity", Variant(1.0f), "Intensity");
        // The empty entry takes index 0, so the labelled one lands at index 1, which the caption
        // test picks with setVariant(1).
        intensity->variantTexts.add(VariantText{});
        VariantText watts;
        watts.label = "Power";
        intensity->variantTexts.add(watts);
        manager.addDescription(ctx, -1, "radius", Variant(2.0f), "Radius");
        for (PropertyOwner* o : {&a, &b}) manager.createProperties(ctx.group, o->properties(), nullptr);
    }
    ~CorePropsChange() override { kxos::setTickSource(nullptr); }

    Property* prop(PropertyOwner& o, const char* name) { return o.properties().findProperty(name); }
    // An edit of the property as the binding records it: written, marked, recorded.
    CorePropsChangeAction* edit(std::initializer_list<std::pair<Property*, float>> changes) {
        auto* action = new CorePropsChangeAction(nullptr);
        for (auto [p, v] : changes) {
            // Value and flag are read before the write, since undo has nothing else to restore
            // them from.
            const Variant old = p->value();
            const bool was = p->isModified();
            p->setValue(Variant(v));
            p->setFlags(p->flags() | Property::PropModified);
            // Passes the value read back from the property, so the record holds what the property
            // shows.
            action->addChange(p, was, old, p->value());
        }
        action->updateText();
        return action;
    }

    PropertyDescriptionsManager manager;
    PropertyOwner a, b;
};

TEST_F(CorePropsChange, CaptionNamesTheShownLabelAndCountsTheRest) {
    CorePropsChangeAction empty(nullptr);
    empty.updateText();
    EXPECT_EQ(empty.name(), nullptr);

    std::unique_ptr<CorePropsChangeAction> one(edit({{prop(a, "intensity"), 3.0f}}));
    EXPECT_STREQ(one->name(), "Change 'Intensity'");
    // The variant must change before edit(), which composes and stores the caption.
    prop(b, "intensity")->setVariant(1);
    std::unique_ptr<CorePropsChangeAction> two(
        edit({{prop(b, "intensity"), 2.0f}, {prop(a, "radius"), 5.0f}}));
    EXPECT_STREQ(two->name(), "Change 'Power' and 1 more");
}

TEST_F(CorePropsChange, UndoRestoresValuesAndTheModifiedFlagsTheyHad) {
    Property* ia = prop(a, "intensity");
    Property* ib = prop(b, "intensity");
    // Marks one property beforehand, so the two records differ in wasModified and undo must bring
    // back a different flag for each.
    ib->setFlags(ib->flags() | Property::PropModified);
    std::unique_ptr<CorePropsChangeAction> action(edit({{ia, 4.0f}, {ib, 5.0f}}));
    action->undo();
    EXPECT_FLOAT_EQ(ia->getFloat(), 1.0f);
    EXPECT_FLOAT_EQ(ib->getFloat(), 1.0f);
    EXPECT_FALSE(ia->isModified());
    EXPECT_TRUE(ib->isModified());
    action->redo();
    EXPECT_FLOAT_EQ(ia->getFloat(), 4.0f);
    EXPECT_FLOAT_EQ(ib->getFloat(), 5.0f);
    EXPECT_TRUE(ia->isModified());
}

// A redo leaves a property that is never marked modified unmarked.
TEST_F(CorePropsChange, RedoKeepsTransientPropertiesUnmarked) {
    Property* ia = prop(a, "intensity");
    const_cast<PropertyDescription&>(ia->description()).flags |= PropertyDescription::FlagTransient;
    CorePropsChangeAction action(nullptr);
    // Added by hand because edit() would set the modified flag itself; here redo is the first to
    // write the value.
    action.addChange(ia, false, Variant(1.0f), Variant(6.0f));
    action.redo();
    EXPECT_FLOAT_EQ(ia->getFloat(), 6.0f);
    EXPECT_FALSE(ia->isModified());
    const_cast<PropertyDescription&>(ia->description()).flags &= ~PropertyDescription::FlagTransient;
}

// The result is what merge returns, 0 for absorbed and 1 for refused; records is the first
// action's count afterwards.
struct MergeCase {
    const char* name;
    uint32_t later;      // ms after the first edit
    bool otherProperty;  // the second edit changes the radius instead
    bool accumulate;
    int result;
    int records;
};

class CorePropsMerge : public CorePropsChange, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(CorePropsMerge, MergesOnlyWhatContinuesTheEdit) {
    const MergeCase& c = GetParam();
    std::unique_ptr<CorePropsChangeAction> first(edit({{prop(a, "intensity"), 2.0f}}));
    first->accumulate = c.accumulate;
    // The clock moves before the second edit is built, as its tick is taken in the constructor.
    g_now += c.later;
    std::unique_ptr<CorePropsChangeAction> second(
        edit({{prop(a, c.otherProperty ? "radius" : "intensity"), 7.0f}}));
    EXPECT_EQ(first->merge(second.get()), c.result);
    EXPECT_EQ(first->changeCount(), c.records);
    if (c.result == 0) {
        EXPECT_EQ(first->tick, second->tick);
        // With one property the single record runs from 1 to 7. In AccumulatedOther, record 0
        // stays intensity 1 to 2 and the radius change is appended as record 1, ending at 7.
        EXPECT_FLOAT_EQ(first->change(first->changeCount() - 1).newValue.asFloat(), 7.0f);
        // The oldest value stays the one undo goes back to.
        EXPECT_FLOAT_EQ(first->change(0).oldValue.asFloat(), 1.0f);
    }
}

// The window includes its limit: 1000 ms merges and 1001 does not.
INSTANTIATE_TEST_SUITE_P(Window, CorePropsMerge,
                         ::testing::Values(MergeCase{"SameWithin", 900, false, false, 0, 1},
                                           MergeCase{"SameAtTheLimit", 1000, false, false, 0, 1},
                                           MergeCase{"SameAfter", 1001, false, false, 1, 1},
                                           MergeCase{"OtherWithin", 100, true, false, 1, 1},
                                           MergeCase{"AccumulatedLate", 5000, false, true, 0, 1},
                                           MergeCase{"AccumulatedOther", 100, true, true, 0, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CorePropsChange, RefusesOtherActions) {
    struct Plain : Action {
        int redo() override { return 0; }
    } plain;
    std::unique_ptr<CorePropsChangeAction> first(edit({{prop(a, "intensity"), 2.0f}}));
    EXPECT_EQ(first->merge(&plain), 1);
}

TEST_F(CorePropsChange, DropsTheRecordsOfAReleasedList) {
    std::unique_ptr<CorePropsChangeAction> action(
        edit({{prop(a, "intensity"), 2.0f}, {prop(b, "radius"), 3.0f}}));
    // Both lists come from the same group, so records must be matched by the list that owns the
    // property, not by its name.
    EXPECT_EQ(action->dropChangesOf(a.properties()), 1);
    ASSERT_EQ(action->changeCount(), 1);
    EXPECT_EQ(action->change(0).property, prop(b, "radius"));
}

}  // namespace
}  // namespace nebx
