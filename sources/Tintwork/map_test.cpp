/*
 * Checks the contract that IMap and MapCache give their callers, using probe maps that count
 * preparations, evaluations and computations. The preparation tests cover concurrent first use, a
 * preparation that throws, and one that comes back to its own map. The later tests cover the
 * defaults of a simple map, the keys and capacity of the cache, and evaluation without heap
 * allocation. Nearly all of them go through the public eval functions, which prepare on first use
 * and then call the map's own implementation.
 */
#include "sources/Tintwork/map.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/overridable_shade_context.h"
#include "sources/Tintwork/testdata/probe_maps.h"
#include "sources/Tintwork/testdata/test_shade_context.h"
#include "sources/VerrinLib/common/exception.h"

namespace {

using namespace tintwork::testing;

// The race is run 50 times because a single round could pass by lucky scheduling. The spin count
// is there to make the preparation long enough for other threads to arrive while it runs.
TEST(MapPreparation, ManyThreadsOnAnUnpreparedMapPrepareItOnce) {
    for (int round = 0; round < 50; ++round) {
        EntityHolder<ProbeMap> map = ProbeMap::make();
        map->prepareSpinIterations = 20000;
        constexpr int kThreads = 8;
        std::vector<std::thread> threads;
        std::vector<float> seen(kThreads, 0);
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                TestShadeContext context;
                // Each thread writes only its own element, so the vector needs no lock; the joins
                // below make the values visible to the checks.
                seen[static_cast<std::size_t>(t)] = map->evalMono(context, nullptr).mono;
            });
        for (std::thread& t : threads) t.join();
        ASSERT_EQ(map->prepareCount.load(), 1) << "round " << round;
        // Attempts are checked as well as completed preparations, so a thread that waited for the
        // lock must not start a second one.
        EXPECT_EQ(map->prepareAttempts.load(), 1);
        EXPECT_EQ(map->monoCount.load(), kThreads);
        // A thread that got past the flag too early could see the NaN that constants hold before
        // preparation, and NaN never equals 0.5.
        for (float v : seen) EXPECT_EQ(v, 0.5f);
        EXPECT_TRUE(map->isPrepared());
    }
}

TEST(MapPreparation, AThrowingPreparationPropagatesAndTheNextEvaluationTriesAgain) {
    EntityHolder<ProbeMap> map = ProbeMap::make();
    map->throwingPrepares = 1;
    TestShadeContext context;
    EXPECT_THROW(map->evalColor(context, nullptr), Exception);
    EXPECT_FALSE(map->isPrepared());
    // evalColor prepares before its virtual call, so the exception leaves before the map's own
    // colour code runs.
    EXPECT_EQ(map->colorCount.load(), 0);
    // The lock was released: the second attempt neither deadlocks nor skips the preparation.
    const RgbAlpha c = map->evalColor(context, nullptr);
    EXPECT_EQ(c.y, 0.5f);
    // The failed and the successful attempt make two, while only the completed one counts as a
    // preparation.
    EXPECT_EQ(map->prepareAttempts.load(), 2);
    EXPECT_EQ(map->prepareCount.load(), 1);
    // An explicit call on a prepared map does nothing, so the attempt count stays at 2.
    map->callPrepareForRendering();
    EXPECT_EQ(map->prepareAttempts.load(), 2);
}

TEST(MapPreparation, APreparationThatReachesItsOwnMapThrowsInsteadOfDeadlocking) {
    // a's preparation builds the evaluator of b, whose tryToOptimize prepares b, whose
    // preparation builds the evaluator of a, whose tryToOptimize prepares a again.
    EntityHolder<ProbeMap> a = ProbeMap::make(), b = ProbeMap::make();
    a->prepareInOptimize = b->prepareInOptimize = true;
    a->input.map = b;
    b->input.map = a;
    TestShadeContext context;
    try {
        a->evalColor(context, nullptr);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Cyclic map reference"), std::string::npos) << e.what();
    }
    // The exception passes through both nested preparations, so neither map may be marked as
    // prepared.
    EXPECT_FALSE(a->isPrepared());
    EXPECT_FALSE(b->isPrepared());
    // Nothing stays locked or marked as being prepared: breaking the cycle lets both prepare.
    b->input.map = nullptr;
    EXPECT_EQ(a->evalColor(context, nullptr).y, 0.25f);
    // b was never evaluated directly; a's preparation prepared it through tryToOptimize.
    EXPECT_TRUE(b->isPrepared());
    // Break the holders' cycle so both maps are freed.
    a->input.map = nullptr;
    a->inputEvaluator = ColorOrMap::Evaluator();
}

// The shortest cycle: the map's preparation reaches the same map with no other map between. Once
// the input is cleared the same object must prepare normally, so the failed attempt may leave
// nothing behind.
TEST(MapPreparation, ASelfReferenceIsCaughtToo) {
    EntityHolder<ProbeMap> a = ProbeMap::make();
    a->prepareInOptimize = true;
    a->input.map = a;
    TestShadeContext context;
    EXPECT_THROW(a->callPrepareForRendering(), Exception);
    a->input.map = nullptr;
    EXPECT_NO_THROW(a->callPrepareForRendering());
}

TEST(MapPreparation, ColourOnlyMapAnswersZeroBumpAndDefaultHooksAreEmpty) {
    EntityHolder<RampMap> ramp = RampMap::make(2);
    TestShadeContext context;
    context.uvws[0] = Pos{0.25f, 0, 0, 0};
    const Dir b = ramp->evalBump(context, nullptr);
    EXPECT_EQ(b.x, 0.0f);
    EXPECT_EQ(b.y, 0.0f);
    EXPECT_EQ(b.z, 0.0f);
    EXPECT_EQ(ramp->evalMono(context, nullptr).mono, 0.5f);
    EXPECT_FALSE(ramp->tryToOptimize().hasValue());
    EXPECT_FALSE(ramp->getUsedMapChannel().hasValue());
}

TEST(MapCacheUse, CachedResultsPerKindAndAFullCacheStoresNothingMore) {
    TestShadeContext context;
    EntityHolder<ProbeMap> map = ProbeMap::make();
    map->usesCache = true;
    MapCache cache;
    map->evalColor(context, &cache);
    map->evalColor(context, &cache);
    EXPECT_EQ(map->computeCount.load(), 1) << "the second evaluation is served from the cache";
    EXPECT_EQ(cache.count, 1);
    // Color is kind 0, so a colour key is the map's address itself; the mono key checked below is
    // that address plus 1.
    EXPECT_EQ(cache.keys[0], reinterpret_cast<uintptr_t>(map.get()));
    // Mono under its own key.
    EXPECT_EQ(map->evalMono(context, &cache).mono, 0.5f);
    EXPECT_EQ(map->computeCount.load(), 2);
    EXPECT_EQ(cache.keys[1], reinterpret_cast<uintptr_t>(map.get()) + 1);
    map->evalMono(context, &cache);
    EXPECT_EQ(map->computeCount.load(), 2);

    // Five more maps fill the cache; the eighth key is computed every time and never stored.
    std::vector<EntityHolder<ProbeMap>> others;
    // Six maps are made but only five are evaluated in the next loop: 2 keys already stored plus 5
    // gives the capacity of 7, and others[5] brings the eighth.
    for (int i = 0; i < 6; ++i) {
        others.push_back(ProbeMap::make());
        others.back()->usesCache = true;
    }
    for (int i = 0; i < 5; ++i) others[static_cast<std::size_t>(i)]->evalColor(context, &cache);
    EXPECT_EQ(cache.count, 7);
    EntityHolder<ProbeMap>& eighth = others[5];
    eighth->evalColor(context, &cache);
    eighth->evalColor(context, &cache);
    // Both calls still return a result; a full cache only means that it is computed again.
    EXPECT_EQ(eighth->computeCount.load(), 2);
    EXPECT_EQ(cache.count, 7);
    // All seven slots are filled by now, so the loop reads no unset key.
    for (int i = 0; i < 7; ++i) EXPECT_NE(cache.keys[i], reinterpret_cast<uintptr_t>(eighth.get()));

    // A null cache always computes.
    EntityHolder<ProbeMap> uncached = ProbeMap::make();
    uncached->usesCache = true;
    uncached->evalColor(context, nullptr);
    uncached->evalColor(context, nullptr);
    EXPECT_EQ(uncached->computeCount.load(), 2);
}

// Counts heap allocations around 1000 rounds of evaluation through constant and mapped evaluators,
// a material slot, a caching map and an overridden context. Setup that may allocate has to stay
// above the first memory snapshot.
TEST(MapEvaluation, EvaluationAllocatesNothing) {
    TestShadeContext context;
    context.uvws[0] = Pos{0.5f, 0.25f, 0, 0};
    context.normals[1] = Dir{0, 0, 1, 0};
    EntityHolder<ProbeMap> probe = ProbeMap::make();
    probe->usesCache = true;
    EntityHolder<RampMap> ramp = RampMap::make(3);
    const ColorOrMap::Evaluator constant(ColorOrMap{Rgb{1, 2, 3, 0}, nullptr, true});
    const ColorOrMap::Evaluator mapped(ColorOrMap{Rgb{}, EntityHolder<IMap>(ramp), true});
    MaterialMapSlot slot;
    slot.map = probe;
    slot.interpolationMode = MaterialMapSlot::Interpolation::Add;
    const MaterialMapSlot::Evaluator slotEvaluator(slot);
    // The first evaluations prepare; what is measured is evaluation.
    probe->callPrepareForRendering();
    ramp->callPrepareForRendering();
    // Reserved before the snapshot so that a growing log is not counted as an allocation made by
    // evaluation.
    context.log.reserve(100000);
    const MemoryStats before = getVerrinMemoryStats();
    float sink = 0;
    for (int i = 0; i < 1000; ++i) {
        // The cache is a plain stack object, and a new one per round means that maps are really
        // evaluated again each time.
        MapCache cache;
        sink += constant.evalColor(context, &cache).x + constant.evalMono(context, &cache).mono;
        sink += mapped.evalColor(context, &cache).x + mapped.evalMono(context, &cache).mono +
                mapped.evalBump(context, &cache).x;
        sink += slotEvaluator.evalColor(context, &cache).x + slotEvaluator.evalMono(context, &cache);
        // The probe caches its results, so the second of these two calls takes the path of a cache
        // hit.
        sink += probe->evalColor(context, &cache).x + probe->evalColor(context, &cache).x;
        OverridableUvwShadeContext uvw(context);
        uvw.uvw = Pos{0.75f, 0, 0, 0};
        uvw.rebuildBumpBase = true;
        uvw.trianglePositions = StaticArray<Pos, 3>{{{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}}};
        uvw.triangleUvws = uvw.trianglePositions;
        // A cache key holds the map and the kind but not the context, so results stored for the
        // old coordinates must not be offered to an evaluation at the new ones.
        MapCache fresh;
        sink += ramp->evalMono(uvw, &fresh).mono + uvw.getBumpBase(0).rows[0].x;
    }
    const MemoryStats after = getVerrinMemoryStats();
    EXPECT_EQ(after.allocationCount, before.allocationCount);
    // Using the sum keeps the evaluations from being optimised away.
    EXPECT_GT(sink, 0.0f);
}

}  // namespace
