/*
 * Drives sequences through a real manager and checks what arrives at the two kinds of target:
 * properties, watched by a change counter, and a float destination that records its values and
 * releases. The keyed helper builds sequences whose values equal their key times, so an expected
 * sample can be read straight from the frame. The remaining tests cover kind masks, refused value
 * types, key order and the clearing of owners' pointers and lists when sequences are deleted.
 */
#include "src/keyframes/anim_sequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/zelk/value_types.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_observer.h"
#include "src/properties/property_owner.h"

namespace nebx {
namespace {

// Keeps what it was given and counts its releases.
struct FloatSink : AnimDestination<float> {
    std::vector<float>* values;
    int* released;
    FloatSink(std::vector<float>* values, int* released) : values(values), released(released) {}
    void apply(const float& v) override { values->push_back(v); }
    void release() override {
        ++*released;
        delete this;
    }
};

struct ChangeCounter : PropertyObserver {
    int changes = 0;
    void onPropertyChanged(Property&) override { ++changes; }
};

// Stores each time as both the int and the first float component, so one helper serves int and
// float sequences. The result of createSequence is used unchecked, so type must be a valid value
// type.
AnimSequence* keyed(AnimSequenceManager& m, int32_t kind, int32_t type, std::initializer_list<double> times) {
    AnimSequence* s = m.createSequence(kind, type);
    s->resize(int32_t(times.size()));
    int32_t i = 0;
    for (double t : times) {
        s->setKeyTime(i, t);
        s->keyValue(i).i = int32_t(t);
        s->keyValue(i).f[0] = float(t);
        ++i;
    }
    s->completeKeys();
    return s;
}

struct PropertyTarget {
    // Must come before property, whose initializer fills this description and passes it on by
    // reference.
    PropertyDescription description;
    // Declared before the owner, which tells it of its release when destroyed.
    ChangeCounter counter;
    PropertyOwner owner;
    Property property;
    explicit PropertyTarget(VariantType type) : property(describe(description, type), &owner) {
        owner.addObserver(&counter);
    }
    // A sequence of kind 8 keyed at the times, applied to this property.
    AnimSequence* keyedSequence(AnimSequenceManager& m, int32_t type, std::initializer_list<double> times) {
        AnimSequence* s = keyed(m, 8, type, times);
        s->property = &property;
        return s;
    }
    // Returns the description it has filled, so that the work can be done inside the initializer
    // of property, before the property's constructor runs.
    static const PropertyDescription& describe(PropertyDescription& d, VariantType type) {
        d.name = "value";
        d.type = type;
        return d;
    }
};

TEST(AnimSequenceProperty, BoolPropertiesFollowOnlyIntSequences) {
    AnimSequenceManager m;
    PropertyTarget flag(VariantType::Bool);
    AnimSequence* ints = flag.keyedSequence(m, kAnimInt, {0, 10});
    // Frame 10 hits the second key, whose int is 10 and so counts as true; frame 0 hits the first,
    // whose 0 gives false.
    EXPECT_TRUE(ints->apply(10));
    EXPECT_TRUE(flag.property.getBool());
    EXPECT_TRUE(ints->apply(0));
    EXPECT_FALSE(flag.property.getBool());
    // A float sequence always gives false, even at a value of 10.
    AnimSequence* floats = flag.keyedSequence(m, kAnimFloat, {0, 10});
    // The flag starts as true so that the false below can only come from the sequence.
    flag.property.setValue(Variant(true));
    EXPECT_TRUE(floats->apply(10));
    EXPECT_FALSE(flag.property.getBool());
}

TEST(AnimSequenceProperty, ValuesReachPropertiesWithTheirTypes) {
    AnimSequenceManager m;
    PropertyTarget number(VariantType::Float);
    AnimSequence* s = number.keyedSequence(m, kAnimFloat, {0, 10});
    // A quarter of the way from 0 to 10, so the blend gives 2.5.
    EXPECT_TRUE(s->apply(2.5));
    EXPECT_EQ(number.property.value().type(), VariantType::Float);
    EXPECT_FLOAT_EQ(number.property.getFloat(), 2.5f);
    // Observers hear of the same value again.
    const int before = number.counter.changes;
    EXPECT_TRUE(s->apply(2.5));
    EXPECT_EQ(number.counter.changes, before + 1);

    PropertyTarget colour(VariantType::Color);
    AnimSequence* c = m.createSequence(8, kAnimColor);
    // A single key answers for any frame, as every t falls at or beyond an end of the range. That
    // is why no key time is set here and apply(3) still finds the colour.
    c->resize(1);
    c->keyValue(0).f[0] = 0.25f;
    c->keyValue(0).f[2] = 1;
    c->property = &colour.property;
    EXPECT_TRUE(c->apply(3));
    // The middle component was never set and keeps the 0 that AnimValue starts with.
    EXPECT_EQ(colour.property.value(), Variant::color(0.25f, 0, 1));

    PropertyTarget matrix(VariantType::Matrix3);
    AnimSequence* x = m.createSequence(8, kAnimMatrix);
    x->resize(1);
    for (int i = 0; i < 9; ++i) x->keyValue(0).f[i] = float(i);
    x->property = &matrix.property;
    EXPECT_TRUE(x->apply(0));
    ASSERT_NE(matrix.property.value().matrix(), nullptr);
    // Entry 5 is the last component of the second column; finding 5 there shows that the floats
    // arrive in the key's order.
    EXPECT_EQ(matrix.property.value().matrix()[5], 5.0f);

    PropertyTarget list(VariantType::Float);
    AnimSequence* a = m.createSequence(8, kAnimFloatArray);
    a->resize(1);
    a->property = &list.property;
    // The call succeeds although a float array has no property form: the property is set to an
    // empty value, even though its description says Float.
    EXPECT_TRUE(a->apply(0));
    EXPECT_TRUE(list.property.value().isEmpty());
}

TEST(AnimSequenceRemap, PlaybackModesGiveTheFramesOfTheMapping) {
    for (int32_t mode : {0, 1, 2, 3}) {
        AnimSequenceManager m;
        std::vector<float> got;
        int released = 0;
        // Value = frame on 0 .. 100, so the sampled value is the remapped frame.
        AnimSequence* s = keyed(m, 4, kAnimFloat, {0, 100});
        s->keyValue(0).f[0] = 0;
        s->keyValue(1).f[0] = 100;
        s->setDestination(new FloatSink(&got, &released));
        // In field order: mapping on, speed 1.5, the mode, offset 2, start 3, length 10.
        s->playback = AnimPlayback{1, 1.5f, mode, 2.0f, 3, 10};
        for (double t : {0.0, 4.0, 11.5, 17.0, 40.0}) {
            got.clear();
            ASSERT_TRUE(s->apply(t));
            ASSERT_EQ(got.size(), 1u);
            // The expectation comes from getAnimatedFrame itself, so this checks that the fields
            // of playback reach it in the right places, not the mapping's own arithmetic. The
            // tolerance allows for the sampled value being a float.
            EXPECT_NEAR(got[0], TsUtils::getAnimatedFrame(t, mode, 3, 10, 2.0f, 1.5f, nullptr), 1e-4)
                << "mode " << mode << " t " << t;
        }
        // With the mapping off, frame 40 is sampled as it stands and gives 40 in every mode.
        s->playback.animationOverride = 0;
        got.clear();
        s->apply(40.0);
        EXPECT_FLOAT_EQ(got[0], 40.0f);
    }
}

TEST(AnimSequenceManager, MaskSelectsSequencesByKind) {
    AnimSequenceManager m;
    std::vector<float> camera, node;
    int released = 0;
    keyed(m, 1, kAnimFloat, {0, 1})->setDestination(new FloatSink(&camera, &released));
    keyed(m, 4, kAnimFloat, {0, 1})->setDestination(new FloatSink(&node, &released));
    keyed(m, 2, kAnimFloat, {0, 1});                                                   // no target: skipped
    m.createSequence(8, kAnimFloat)->setDestination(new FloatSink(&node, &released));  // no keys
    // An empty mask shares no bit with any kind, so nothing is applied.
    EXPECT_FALSE(m.evaluate(0.5, 0));
    EXPECT_TRUE(camera.empty() && node.empty());
    EXPECT_TRUE(m.evaluate(0.5, 0x4));
    EXPECT_TRUE(camera.empty());
    EXPECT_EQ(node.size(), 1u);
    // 0x104 reduces to 4 and selects the node sequence again.
    EXPECT_TRUE(m.evaluate(0.5, 0x104));  // only the low byte counts
    EXPECT_EQ(node.size(), 2u);
    // All four sequences are selected, but only two can deliver. The node sink going from 2 to 3
    // values shows that the sequence without keys added none.
    EXPECT_TRUE(m.evaluate(0.5, 255));
    EXPECT_EQ(camera.size(), 1u);
    EXPECT_EQ(node.size(), 3u);
    // Kind 2 is selected but has neither property nor destination, so its apply returns false and
    // so does evaluate.
    EXPECT_FALSE(m.evaluate(0.5, 0x2));
}

TEST(AnimSequenceManager, RefusesUnknownValueTypes) {
    AnimSequenceManager m;
    // 9 is the first code past the last value type, 8.
    for (int32_t type : {9, -1, 100}) EXPECT_EQ(m.createSequence(8, type), nullptr) << type;
    EXPECT_EQ(m.sequenceCount(), 0);
    for (int32_t type = 0; type < kAnimValueTypeCount; ++type) EXPECT_NE(m.createSequence(8, type), nullptr);
    EXPECT_EQ(m.sequenceCount(), kAnimValueTypeCount);
}

TEST(AnimSequence, SortingOrderedKeysKeepsTheirOrder) {
    AnimSequenceManager m;
    AnimSequence* s = m.createSequence(8, kAnimInt);
    s->resize(4);
    // The two keys at time 1 hold 11 and 12. Equal times count as ordered, so completeKeys returns
    // before it sorts and both stay in place.
    const double times[] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i) {
        s->setKeyTime(i, times[i]);
        s->keyValue(i).i = 10 + i;
    }
    s->completeKeys();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s->keyValue(i).i, 10 + i);
}

TEST(AnimSequenceManager, ClearDeletesEverySequenceAndLeavesOwnersSafe) {
    int released = 0;
    std::vector<float> values;
    AnimSequenceManager m;
    AnimSequence* owned = nullptr;
    AnimSequenceManager::Cell* list = nullptr;
    owned = keyed(m, 4, kAnimFloat, {0, 1});
    // From here the sequence's destructor sets owned to null, which is checked after clear.
    owned->ownerLink = &owned;
    owned->setDestination(new FloatSink(&values, &released));
    m.linkDestination(list, owned);
    // This sequence is in no owner's list, so the second release shows that clear works from the
    // manager's registry and not from the lists.
    keyed(m, 4, kAnimFloat, {0})->setDestination(new FloatSink(&values, &released));
    m.clear();
    EXPECT_EQ(m.sequenceCount(), 0);
    EXPECT_EQ(released, 2);
    EXPECT_EQ(owned, nullptr);  // the owner's pointer was cleared
    EXPECT_FALSE(m.evaluate(0, 255));
    // The cell is still linked after clear, and only this call returns it and brings linkedCount
    // back to 0.
    m.releaseDestinations(list);  // its cell names nothing any more
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(m.linkedCount(), 0);
    // The manager stays usable.
    EXPECT_NE(m.createSequence(8, kAnimInt), nullptr);
    EXPECT_EQ(m.sequenceCount(), 1);
}

TEST(AnimSequence, DestroyedSequenceClearsItsOwnersPointer) {
    AnimSequenceManager m;
    AnimSequence* mine = m.createSequence(8, kAnimFloat);
    // A plain copy the sequence knows nothing of: only the pointer named by ownerLink is cleared,
    // so this one keeps its value.
    AnimSequence* other = mine;
    mine->ownerLink = &mine;
    AnimSequenceManager::Cell* list = nullptr;
    m.linkDestination(list, mine);
    // Deletion through the list runs the same destructor as any other, so mine is cleared although
    // the cell held its own copy of the pointer.
    m.releaseDestinations(list);
    EXPECT_EQ(mine, nullptr);
    EXPECT_NE(other, nullptr);
}

}  // namespace
}  // namespace nebx
