#include "sources/VerrinLib/io/cache_storage.h"

#include <gtest/gtest.h>

#include <vector>

#include "sources/VerrinLib/string/string.h"

namespace {

using Verrin::CacheStorage;

struct Step {
    enum Kind { Insert, Find } kind;
    uint64_t key;
    int32_t cost;
};

struct EvictionCase {
    const char* name;
    std::vector<Step> steps;
    std::vector<uint64_t> present;
    std::vector<uint64_t> absent;
    int64_t total;
};

TEST(CacheStorage, DropsTheLeastRecentlyUsedOverTheCap) {
    const EvictionCase cases[] = {
        {"both fit", {{Step::Insert, 1, 60}, {Step::Insert, 2, 30}}, {1, 2}, {}, 90},
        {"the oldest goes",
         {{Step::Insert, 1, 60}, {Step::Insert, 2, 30}, {Step::Insert, 3, 20}},
         {2, 3},
         {1},
         50},
        {"a lookup refreshes",
         {{Step::Insert, 1, 60}, {Step::Insert, 2, 30}, {Step::Find, 1, 0}, {Step::Insert, 3, 20}},
         {1, 3},
         {2},
         80},
        {"a replacement refreshes",
         {{Step::Insert, 1, 60}, {Step::Insert, 2, 30}, {Step::Insert, 1, 10}, {Step::Insert, 3, 70}},
         {1, 3},
         {2},
         80},
        {"one value over the cap", {{Step::Insert, 1, 60}, {Step::Insert, 2, 101}}, {}, {1, 2}, 0},
    };
    for (const EvictionCase& c : cases) {
        SCOPED_TRACE(c.name);
        CacheStorage cache(100);
        for (const Step& step : c.steps) {
            if (step.kind == Step::Insert)
                cache.insert(step.key, int(step.key * 1000 + step.cost), step.cost);
            else
                EXPECT_TRUE(cache.find<int>(step.key));
        }
        EXPECT_EQ(cache.totalCost(), c.total);
        EXPECT_EQ(cache.size(), c.present.size());
        for (uint64_t key : c.absent) EXPECT_FALSE(cache.find<int>(key)) << key;
        for (uint64_t key : c.present) EXPECT_TRUE(cache.find<int>(key)) << key;
    }
}

TEST(CacheStorage, HoldsAnyTypeAndHandsOutCopies) {
    CacheStorage cache;
    EXPECT_EQ(cache.memoryCap(), 52428800u);
    cache.insert(7, Verrin::String(u"seven"), 5);
    cache.insert(8, 8.5, 8);
    Verrin::Optional<Verrin::String> text = cache.find<Verrin::String>(7);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, Verrin::String(u"seven"));
    *text = Verrin::String(u"changed");
    EXPECT_EQ(*cache.find<Verrin::String>(7), Verrin::String(u"seven"));
    EXPECT_EQ(*cache.find<double>(8), 8.5);
    EXPECT_FALSE(cache.find<int>(8));  // another type
    EXPECT_FALSE(cache.find<int>(9));
    EXPECT_EQ(cache.size(), 2u);
    cache.clear();
    EXPECT_FALSE(cache.find<Verrin::String>(7));
    EXPECT_FALSE(cache.find<double>(8));
    EXPECT_EQ(cache.size(), 0u);
}

TEST(CacheStorage, ALoweredCapWaitsForTheNextInsertion) {
    CacheStorage cache(100);
    cache.insert(1, 1, 40);
    cache.insert(2, 2, 40);
    cache.setMemoryCap(50);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find<int>(1));  // 2 is now the oldest
    cache.insert(3, 3, 10);
    EXPECT_FALSE(cache.find<int>(2));
    EXPECT_TRUE(cache.find<int>(1));
    EXPECT_TRUE(cache.find<int>(3));
    EXPECT_EQ(cache.totalCost(), 50);
}

}  // namespace
