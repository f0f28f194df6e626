/*
 * Tests the chain behaviour that operators share: mapping and unmapping order, what preparation
 * caches, bucket layout, updates, overrides and loops. Most tests build small chains with the
 * helpers below, link them through the stored "predecessor" and prepare the last operator, which
 * prepares the rest. A probe operator that returns its pixel position makes visible which pixels a
 * bucket visits. The id tests restart the generator that the whole process shares, so ids drawn
 * after them continue from the state they leave.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"
#include "sources/Tintwork/colorMappingOperators/color_mapping_test.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/common/callback_list.h"

namespace Verrin::Testing {

// Writes the pixel it is given into red and green, and keeps blue.
class PixelProbeOperator final : public UnaryColorMappingOperator {
public:
    // Adds no property; own only puts a group for this class beneath the parent's, so the data
    // holds just the inherited "predecessor" and "id".
    struct Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
    };
    // Any on both sides ties the probe to no encoding, and Hidden keeps it out of operator lists.
    PixelProbeOperator()
        : UnaryColorMappingOperator(ColorMappingSpace::Any, ColorMappingSpace::Any,
                                    ColorMappingCategory::Hidden) {}
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override {
        return EntityRegistration<PixelProbeOperator>::make();
    }

private:
    // Blue is passed on so that a test can see what value reached the operator, while red and
    // green tell where it ran.
    Rgb mapImpl(const Rgb& c, Pixel p) const override { return Rgb{float(p.x), float(p.y), c.z, 0}; }
    Rgb unmapImpl(const Rgb& c, Flags<ColorMappingExclude>) const override { return c; }
    void prepareForApplicationImpl(const ColorMappingContext&) override {}
};

namespace {
// Registers the class for making by name; getClassName() is defined after it because it reads the
// name from this object.
const EntityRegistration<PixelProbeOperator> s_pixelProbeClass;
}  // namespace

StringView PixelProbeOperator::getClassName() const { return s_pixelProbeClass.className(); }

}  // namespace Verrin::Testing

namespace color_mapping_operator_test {

using namespace color_mapping_testing;
using kestrix::testing::messageOf;
using kestrix::testing::units;

class ColorMappingOperatorModel : public StartedLibrary {};

// The gain is 2 to the power of stops: exposure(1) doubles a colour and exposure(2) multiplies it
// by 4. The tests below count on these factors.
OperatorHolder exposure(float stops) {
    const auto op = create<SimpleExposureOperator>(u"SimpleExposureOperator");
    set(op, u"simpleExposure", Overridable<float>{stops, {}});
    return op;
}
OperatorHolder saturation(float s) {
    const auto op = create<SaturationOperator>(u"SaturationOperator");
    set(op, u"saturation", s);
    return op;
}
OperatorHolder toDisplay() { return create<LinearToSrgbOperator>(u"LinearToSrgbOperator"); }

TEST(UniqueIdGenerator, TheSequenceIsTakenFromTheNewState) {
    UniqueIdGenerator& ids = UniqueIdGenerator::getInstance();
    ids.setStateForTests(1, 1);
    EXPECT_EQ(ids.getNext(), -457095288);
    EXPECT_EQ(ids.getNext(), 932996374);
    EXPECT_EQ(ids.getNext(), 1548399547);
}

TEST(UniqueIdGenerator, TwoThreadsDrawExactlyTheSequenceOneThreadWould) {
    UniqueIdGenerator& ids = UniqueIdGenerator::getInstance();
    constexpr int kPerThread = 20000;
    // Both runs start from the same state and increment, so the 40000 ids drawn here by one thread
    // are the reference for the two threads.
    ids.setStateForTests(12345, 1);
    std::vector<int32_t> expected;
    for (int i = 0; i < 2 * kPerThread; ++i) expected.push_back(ids.getNext());
    ids.setStateForTests(12345, 1);
    std::vector<int32_t> first, second;
    std::thread a([&] {
        for (int i = 0; i < kPerThread; ++i) first.push_back(ids.getNext());
    });
    std::thread b([&] {
        for (int i = 0; i < kPerThread; ++i) second.push_back(ids.getNext());
    });
    a.join();
    b.join();
    // A lost update would repeat one state and skip another.
    first.insert(first.end(), second.begin(), second.end());
    // How the threads interleave differs from run to run, so only the sorted collections can be
    // compared.
    std::sort(first.begin(), first.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(first, expected);
}

TEST_F(ColorMappingOperatorModel, AChainMapsFirstToLastAndUnmapsLastToFirst) {
    const ColorMappingContext context;
    const OperatorHolder a = exposure(1), b = saturation(0.3f), c = toDisplay();
    link(b, a);
    link(c, b);
    // One call on the last operator prepares a and b too and caches the links that map() follows.
    c->prepareForApplication(context);
    // The same operators alone, each applying only its own transform.
    const OperatorHolder soloA = exposure(1), soloB = saturation(0.3f), soloC = toDisplay();
    // These have no predecessor, so each call below applies a single transform and the chain can
    // be rebuilt by hand.
    for (const OperatorHolder& op : {soloA, soloB, soloC}) op->prepareForApplication(context);
    const Flags<ColorMappingExclude> none;
    for (const Rgb& color :
         {Rgb{0.2f, 0.1f, 0.1f, 0}, Rgb{0.4f, 0.3f, 0.35f, 0}, Rgb{0.1f, 0.2f, 0.15f, 0}}) {
        SCOPED_TRACE(text(color));
        // The innermost call is the first operator of the chain; unmapping below nests the other
        // way round, with the last operator innermost.
        const Rgb forward = soloC->map(soloB->map(soloA->map(color, {}), {}), {});
        EXPECT_TRUE(same(c->map(color, {}), forward));
        const Rgb backward = soloA->unmap(soloB->unmap(soloC->unmap(forward, none), none), none);
        EXPECT_TRUE(same(c->unmap(forward, none), backward));
        // The round trip goes through float arithmetic in both directions, hence a tolerance,
        // while chain and hand-made nesting must agree.
        EXPECT_TRUE(near(backward, color, 1e-3f));
    }
}

TEST_F(ColorMappingOperatorModel, AnUnpreparedOperatorAppliesOnlyItsOwnTransform) {
    const OperatorHolder a = exposure(1), b = exposure(2);
    // Prepared before it is linked, so its cached predecessor is empty. Mapping 1 then gives 4
    // from b alone; after the second preparation a takes part as well and the result is 2 * 4 = 8.
    b->prepareForApplication(ColorMappingContext());
    link(b, a);
    EXPECT_TRUE(same(b->map(Rgb{1, 1, 1, 0}, {}), Rgb{4, 4, 4, 0}));
    b->prepareForApplication(ColorMappingContext());
    EXPECT_TRUE(same(b->map(Rgb{1, 1, 1, 0}, {}), Rgb{8, 8, 8, 0}));
}

TEST_F(ColorMappingOperatorModel, ABucketMapsTheProcessedPixelsRowAfterRowIntoTheView) {
    const OperatorHolder probe = create<Testing::PixelProbeOperator>(u"Testing.PixelProbeOperator");
    probe->prepareForApplication(ColorMappingContext());
    // x = 0, 2, 4 of rows 7 and 8, into a view of stride 3; the two elements after stay.
    std::vector<Rgb> pixels(8, Rgb{-5, -5, -5, 0});
    // The bucket's end is exclusive: from 0 by 2 below 5 gives three columns, and rows 7 and 8
    // give two lines, so six elements are written. The view counts those processed pixels and not
    // the five columns of the bucket.
    probe->map(Bucket{{0, 7}, {5, 9}}, Pixel{2, 1}, BitmapView<Rgb>{pixels.data(), 3, 2, 3});
    const float xs[] = {0, 2, 4};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // For i = 4 the expected pixel is x = 2, y = 7 + 1 = 8. Blue ends at 0 although the probe
        // passes it on and it started at -5, because mapping a bucket clears negatives.
        EXPECT_TRUE(same(pixels[i], Rgb{xs[i % 3], float(7 + i / 3), 0, 0}));
    }
    EXPECT_TRUE(same(pixels[6], Rgb{-5, -5, -5, 0}));
    EXPECT_TRUE(same(pixels[7], Rgb{-5, -5, -5, 0}));
    // An empty bucket changes nothing, whatever its step.
    probe->map(Bucket{{3, 0}, {3, 5}}, Pixel{0, 0}, BitmapView<Rgb>{pixels.data(), 3, 2, 3});
    EXPECT_TRUE(same(pixels[0], Rgb{0, 7, 0, 0}));
    // With pixels to visit, a step of 0 would never advance x, so it has to be refused with an
    // exception. The empty bucket above accepts the same step.
    EXPECT_FALSE(messageOf([&] {
                     probe->map(Bucket{{0, 0}, {2, 2}}, Pixel{0, 1}, BitmapView<Rgb>{pixels.data(), 3, 2, 3});
                 }).empty());
}

TEST_F(ColorMappingOperatorModel, BucketPixelsLoseTheirNegativesButKeepNaNsAndSingleColoursKeepBoth) {
    const OperatorHolder neutral = exposure(0);
    neutral->prepareForApplication(ColorMappingContext());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One negative, one ordinary and one NaN channel. A clamp whose comparison picks 0 for NaN
    // would pass the first two checks and fail the third.
    Rgb pixel{-1, 0.5f, nan, 0};
    neutral->map(Bucket{{0, 0}, {1, 1}}, Pixel{1, 1}, BitmapView<Rgb>{&pixel, 1, 1, 1});
    EXPECT_EQ(pixel.x, 0.0f);
    EXPECT_EQ(pixel.y, 0.5f);
    EXPECT_TRUE(std::isnan(pixel.z));
    // The single-colour path does not clear negatives, so -1 survives a neutral exposure.
    EXPECT_EQ(neutral->map(Rgb{-1, 0.5f, 2, 0}, {}).x, -1.0f);
}

TEST_F(ColorMappingOperatorModel, AChainOfThreeMapsABucketAsItMapsEachPixel) {
    const OperatorHolder a = exposure(1), b = saturation(0.3f), c = toDisplay();
    link(b, a);
    link(c, b);
    c->prepareForApplication(ColorMappingContext());
    // Saturations that stay below 1, so that the display conversion clamps nothing.
    const auto input = [](int i) { return Rgb{0.2f + 0.05f * i, 0.3f, 0.25f - 0.02f * i, 0}; };
    // The inputs run from {0.2, 0.3, 0.25} to {0.45, 0.3, 0.15}. None is negative, so the bucket's
    // clearing of negatives cannot make the two paths differ.
    std::vector<Rgb> pixels, expected;
    for (int i = 0; i < 6; ++i) pixels.push_back(input(i));
    // Must come before the bucket call, which overwrites pixels in place.
    for (const Rgb& p : pixels) expected.push_back(c->map(p, {}));
    c->map(Bucket{{10, 20}, {13, 22}}, Pixel{1, 1}, BitmapView<Rgb>{pixels.data(), 3, 2, 3});
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(same(pixels[i], expected[i])) << i;
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(near(c->unmap(pixels[i], {}), input(i), 1e-3f));
}

TEST_F(ColorMappingOperatorModel, UpdateTakesEveryValueButThePredecessorAndTellsObserversOnce) {
    const OperatorHolder a = exposure(1), b = exposure(2), other = exposure(3);
    link(b, a);
    // The data that b takes below names b itself as predecessor; copying that value would make b
    // its own predecessor.
    link(other, b);
    int changes = 0;
    const CallbackLifetime observing =
        b->addObserver([&](const ObservedDataObject&) { ++changes; }, Entity::Observe::AllChanges);
    b->update(*other->getData());
    // Both the id and the exposure change, yet the observer must hear of them as one change.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(get<OperatorHolder>(b, u"predecessor").get(), a.get());
    EXPECT_EQ(get<int32_t>(b, u"id"), get<int32_t>(other, u"id"));
    EXPECT_EQ(get<Overridable<float>>(b, u"simpleExposure").value, 3.0f);
    // Data of another class is refused, and nothing changes.
    EXPECT_FALSE(messageOf([&] { b->update(*saturation(0)->getData()); }).empty());
    EXPECT_EQ(get<Overridable<float>>(b, u"simpleExposure").value, 3.0f);
}

TEST_F(ColorMappingOperatorModel, EveryWalkRefusesAChainThatComesRoundAgain) {
    const OperatorHolder a = exposure(1), b = exposure(2), c = exposure(3);
    link(b, a);
    link(c, b);
    // Closes the loop: c leads to b, b to a, and a back to c.
    link(a, c);
    const OperatorHolder self = exposure(1);
    // The shortest loop, where the first step already returns to the start.
    link(self, self);
    const std::u16string corrupted = u"The color-mapping pipeline data is corrupted.";
    for (const OperatorHolder& op : {c, self}) {
        EXPECT_EQ(messageOf([&] { op->prepareForApplication(ColorMappingContext()); }), corrupted);
        // Left empty on purpose: the loop must be refused even when there is no override to hand
        // out.
        Stack<ToneMappingPropertyOverride> overrides;
        ToneMappingOverrideErrorInfo errors;
        EXPECT_EQ(messageOf([&] { op->applyOverrides(overrides, errors); }), corrupted);
        EXPECT_EQ(messageOf([&] { collectOperatorChain(op); }), corrupted);
        // Unmapping follows the stored links, so it meets the loop without any successful
        // preparation.
        EXPECT_EQ(messageOf([&] { op->unmap(Rgb{1, 1, 1, 0}, {}); }), corrupted);
    }
    // The refused preparation cached nothing, so mapping ends.
    EXPECT_FALSE(static_cast<const UnaryColorMappingOperator&>(*c).getCachedPredecessor());
    // Cutting a's link leaves a, b, c, which the walk then accepts and lists with a first.
    link(a, OperatorHolder());
    const Stack<OperatorHolder> chain = collectOperatorChain(c);
    ASSERT_EQ(chain.size(), 3);
    EXPECT_EQ(chain[0].get(), a.get());
    EXPECT_EQ(chain[2].get(), c.get());
}

TEST_F(ColorMappingOperatorModel, OneOverrideReachesEveryExposureOfTheChainAndIsListedOnceAsRepeated) {
    const OperatorHolder a = exposure(1), b = exposure(2);
    link(b, a);
    Stack<ToneMappingPropertyOverride> overrides;
    overrides.add(ToneMappingPropertyOverride{String(u"Morvek.SimpleExposureOperator.Data"),
                                              String(u"simpleExposure"), Any(3.0f), false});
    overrides.add(ToneMappingPropertyOverride{String(u"Morvek.TintOperator.Data"), String(u"tint"),
                                              Any(Rgb{1, 0, 0, 0}), false});
    ToneMappingOverrideErrorInfo errors;
    b->applyOverrides(overrides, errors);
    for (const OperatorHolder& op : {a, b}) {
        const auto value = get<Overridable<float>>(op, u"simpleExposure");
        ASSERT_TRUE(value.overrideValue.hasValue());
        EXPECT_EQ(*value.overrideValue, 3.0f);
    }
    EXPECT_EQ(get<Overridable<float>>(a, u"simpleExposure").value, 1.0f);
    // The tint override finds no operator of its group in this chain, so it stays unused.
    EXPECT_TRUE(overrides[0].used);
    EXPECT_FALSE(overrides[1].used);
    // The first operator to take the override marks it used and the second is recorded as a
    // repeat, so two exposures give one entry.
    ASSERT_EQ(errors.repeatedOverrides.size(), 1);
    EXPECT_EQ(units(errors.repeatedOverrides[0].view()), u"Morvek.SimpleExposureOperator.Data");
    b->prepareForApplication(ColorMappingContext());
    // Both operators now work with 3 stops: 8 * 8 = 64. Their own values, 1 and 2 stops, would
    // have given 8.
    EXPECT_TRUE(same(b->map(Rgb{1, 1, 1, 0}, {}), Rgb{64, 64, 64, 0}));
}

TEST_F(ColorMappingOperatorModel, OfTwoOverridesForOneOperatorTheLaterWins) {
    const auto tint = create<TintOperator>(u"TintOperator");
    Stack<ToneMappingPropertyOverride> overrides;
    for (const Rgb& value : {Rgb{2, 2, 2, 0}, Rgb{0.5f, 1, 0.25f, 0}})
        overrides.add(ToneMappingPropertyOverride{String(u"Morvek.TintOperator.Data"), String(u"tint"),
                                                  Any(value), false});
    // A value of another type is taken as used and changes nothing.
    overrides.add(
        ToneMappingPropertyOverride{String(u"Morvek.TintOperator.Data"), String(u"tint"), Any(7.0f), false});
    ToneMappingOverrideErrorInfo errors;
    tint->applyOverrides(overrides, errors);
    // A repeat means a further operator taking the same override; several overrides meeting in one
    // operator are none.
    EXPECT_EQ(errors.repeatedOverrides.size(), 0);
    const auto value = get<Overridable<Rgb>>(tint, u"tint");
    ASSERT_TRUE(value.overrideValue.hasValue());
    EXPECT_TRUE(same(*value.overrideValue, Rgb{0.5f, 1, 0.25f, 0}));
    // The override is kept beside the operator's own value, which stays at white.
    EXPECT_TRUE(same(value.value, Rgb{1, 1, 1, 0}));
    EXPECT_TRUE(overrides[2].used);
}

}  // namespace color_mapping_operator_test
