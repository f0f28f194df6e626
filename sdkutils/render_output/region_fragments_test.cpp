/*
 * Tests how fragments are pooled, filtered, compared and reset, through a channel that logs the
 * calls it receives. Each test builds a small region, takes fragments from it directly or through
 * a FragmentList, and checks either the fragments or the log. Several expected values depend on
 * pool block sizes and on thresholds left at their defaults, so changing those means changing the
 * numbers here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/render_output_test.h"

namespace TsUtils {
namespace {

using kxtest::rectOf;

// A colour channel whose fragment template j is (j, j, j) and which records what it is asked.
class FragmentChannel : public RegionChannelCallback {
public:
    FragmentChannel(int32_t type, int32_t flags) : m_type(type), m_flags(flags) {}
    void writeTemplate(void* dst, int32_t j) override {
        ++templateWrites;
        auto* f = static_cast<float*>(dst);
        for (int32_t k = 0; k < getChannelElementSize(m_type) / 4; ++k) f[k] = float(j);
    }
    void storeFromFragments(int32_t x, int32_t y, void* dst, RegionFragment* best, RegionFragment* background,
                            float w, int32_t channel) override {
        // 99 marks a null fragment; the tests give no fragment that id.
        stores.push_back({x, y, dst != nullptr, best ? best->fragmentId : 99,
                          background ? background->fragmentId : 99, w, channel});
    }
    int32_t getDataType() override { return m_type; }
    int32_t getAlias() override { return 1; }
    const char* getName() override { return "c"; }
    int32_t getFlags() override { return m_flags; }

    struct Store {
        int32_t x, y;
        bool hasDestination;
        int32_t best, background;
        float weight;
        int32_t channel;
    };
    std::vector<Store> stores;
    int32_t templateWrites = 0;

private:
    int32_t m_type, m_flags;
};

// The region over rect with its channels, its buffers made.
void startRegion(TsRegionData& region, const RegionRect& rect,
                 std::initializer_list<FragmentChannel*> channels) {
    // The region keeps using these objects through their callbacks, so each test declares its
    // channels before the region and they outlive it. Channels and rectangle must be in place
    // before initBuffers().
    for (FragmentChannel* c : channels) region.addChannel(c);
    region.setRegion(rect);
    region.initBuffers();
}

TEST(RegionFragments, EveryFragmentGetsChannelData) {
    FragmentChannel depth(kRegionFloat, kChannelNoFragmentValue);
    TsRegionData region;
    startRegion(region, rectOf(0, 0, 2, 2), {&depth});
    // The one channel keeps no fragment value, so the sum is 0 and the minimum of 8 bytes applies.
    EXPECT_EQ(region.fragmentDataSize(), 8);
    RegionFragment* f = region.newFragment();
    ASSERT_NE(f->data, nullptr);
    EXPECT_EQ(f->owner, &region);
    EXPECT_EQ(f->objectId, -1);
    EXPECT_EQ(f->flags, 2);
    EXPECT_EQ(region.liveFragments(), 1);
    region.deleteFragment(f);
    EXPECT_EQ(region.liveFragments(), 0);
}

TEST(RegionFragments, PoolsAreReusedAfterReset) {
    FragmentChannel color(kRegionColor, 0);
    TsRegionData region;
    startRegion(region, rectOf(0, 0, 4, 4), {&color});
    EXPECT_EQ(region.fragmentDataSize(), 12);
    // The template is the channel's value of template 0.
    RegionFragment* first = region.newFragment();
    const uint8_t* firstData = first->data;
    std::vector<RegionFragment*> fragments;
    for (int32_t i = 0; i < 2500; ++i) fragments.push_back(region.newFragment());
    const int32_t dataBlocks = region.fragmentDataBlocks();
    // first and the 2500 others make 2501 elements; at 1000 to a block that takes three blocks.
    EXPECT_EQ(dataBlocks, 3);
    // Returned fragments and data are handed out first.
    RegionFragment* back = fragments[10];
    uint8_t* backData = back->data;
    region.deleteFragment(back);
    RegionFragment* again = region.newFragment();
    // The free lists return the latest entry first, so both the record and its data come back at
    // the same addresses.
    EXPECT_EQ(again, back);
    EXPECT_EQ(again->data, backData);
    for (int pass = 0; pass < 3; ++pass) {
        region.resetFragments();
        EXPECT_EQ(region.liveFragments(), 0);
        RegionFragment* f = region.newFragment();
        EXPECT_EQ(f, first);
        EXPECT_EQ(f->data, firstData);
        // Each pass asks for 2501 fragments again. Were blocks not reused, the data blocks would
        // grow by three each time; the records stay within one block of 16000.
        for (int32_t i = 0; i < 2500; ++i) region.newFragment();
        EXPECT_EQ(region.fragmentDataBlocks(), dataBlocks);
        EXPECT_EQ(region.fragmentRecordBlocks(), 1);
    }
}

TEST(RegionFragments, FilterChoosesBestAndBackground) {
    FragmentChannel color(kRegionColor, 0);
    FragmentChannel shadowless(kRegionFloat, kChannelNoStorage);
    TsRegionData region;
    startRegion(region, rectOf(10, 20, 14, 24), {&color, &shadowless});
    FragmentList list{&region, nullptr};
    RegionFragment* background = FragmentList::findOrCreate(&list, kFragmentBackground);
    RegionFragment* five = FragmentList::findOrCreate(&list, 5);
    RegionFragment* seven = FragmentList::findOrCreate(&list, 7);
    EXPECT_EQ(FragmentList::findOrCreate(&list, 5), five);
    // Equal weights on purpose: 5 was added before 7, and the earlier one has to win.
    five->weight = 0.5f;
    seven->weight = 0.5f;
    // The largest weight of all, to show that the background is passed over when the best fragment
    // is chosen.
    background->weight = 9.0f;
    region.filterFragments(12, 21, &list);
    // Channels from the last to the first; one without storage but flag 0x2 gets no address.
    ASSERT_EQ(shadowless.stores.size(), 1u);
    EXPECT_FALSE(shadowless.stores[0].hasDestination);
    ASSERT_EQ(color.stores.size(), 1u);
    EXPECT_TRUE(color.stores[0].hasDestination);
    EXPECT_EQ(color.stores[0].best, 5);
    EXPECT_EQ(color.stores[0].background, kFragmentBackground);
    EXPECT_EQ(color.stores[0].weight, 0.5f);

    // Without a -2 fragment the first one is the background.
    FragmentList plain{&region, nullptr};
    // 3 has the lower weight but comes first, so it becomes the background while 4 becomes the
    // best.
    FragmentList::findOrCreate(&plain, 3)->weight = 0.1f;
    FragmentList::findOrCreate(&plain, 4)->weight = 0.2f;
    region.filterFragments(10, 20, &plain);
    EXPECT_EQ(color.stores.back().best, 4);
    EXPECT_EQ(color.stores.back().background, 3);

    // With neither a manager nor fragments there is nothing to find and nothing to create from.
    FragmentList none{nullptr, nullptr};
    EXPECT_EQ(FragmentList::findOrCreate(&none, 1), nullptr);
}

TEST(RegionFragments, DifferThresholds) {
    FragmentChannel color(kRegionColor, 0);
    TsRegionData region;
    startRegion(region, rectOf(0, 0, 2, 2), {&color});
    FragmentList a{&region, nullptr}, b{&region, nullptr};
    // Every comparison off: 0, but both lists gained a background fragment.
    EXPECT_EQ(region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 0);
    ASSERT_NE(a.first, nullptr);
    ASSERT_NE(b.first, nullptr);
    EXPECT_EQ(a.first->fragmentId, kFragmentBackground);

    region.compareNormals = 1;
    // Perpendicular unit normals have a dot product of 0, the largest difference the comparison
    // knows. Making them equal below brings it to 1 and the difference to 0.
    a.first->normal[0] = 1;
    b.first->normal[1] = 1;
    EXPECT_EQ(region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 1);
    b.first->normal[0] = 1;
    b.first->normal[1] = 0;
    EXPECT_EQ(region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 0);

    region.compareDepth = 1;
    a.first->depth = 1;
    b.first->depth = 11;
    // A difference of 10 still counts as equal and 10.5 does not, which ties this test to the
    // default depthThreshold.
    EXPECT_EQ(region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 0);
    b.first->depth = 11.5f;
    EXPECT_EQ(region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 1);

    // The depths still differ by 10.5, so this comparison must be off for the result below to come
    // from the ids, -1 against 4.
    region.compareDepth = 0;
    region.compareObjectIds = 1;
    b.first->objectId = 4;
    EXPECT_EQ(region.fragmentsDiffer(&a, nullptr, &b, nullptr, 1.0f), 1);
}

TEST(RegionFragments, ResetRefillsOnlyWhenTheTemplateChanges) {
    FragmentChannel color(kRegionColor, 0);
    TsRegionData region;
    startRegion(region, rectOf(0, 0, 2, 2), {&color});
    RegionFragment* f = region.newFragment();
    const float* data = reinterpret_cast<const float*>(f->data);
    EXPECT_EQ(data[0], 0.0f);
    float* writable = reinterpret_cast<float*>(f->data);
    RegionFragment::reset(f, 1);
    EXPECT_EQ(data[0], 1.0f);
    EXPECT_EQ(f->flags, 4);
    EXPECT_EQ(f->weight, 1.0f);
    EXPECT_EQ(f->depth, -1e18f);
    EXPECT_EQ(f->colourA[0], 1.0f);
    // A mark no template contains: it survives a reset to the same template, since the data is not
    // refilled, and is gone after the reset to template 0.
    writable[0] = 42.0f;
    RegionFragment::reset(f, 1);
    EXPECT_EQ(data[0], 42.0f);
    RegionFragment::reset(f, 0);
    EXPECT_EQ(data[0], 0.0f);
    EXPECT_EQ(f->weight, 0.0f);
    // Templates beyond 2 come from the channels' callbacks.
    const int32_t before = color.templateWrites;
    RegionFragment::reset(f, 5);
    EXPECT_EQ(color.templateWrites, before + 1);
    EXPECT_EQ(data[0], 5.0f);
}

}  // namespace
}  // namespace TsUtils
