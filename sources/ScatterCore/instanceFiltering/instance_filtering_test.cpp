// The collision and filter passes: order kept, pinned instances spared, parallel as sequential.
#include "sources/ScatterCore/instanceFiltering/instance_filtering.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "sources/ScatterCore/scatter_core.h"
#include "sources/ScatterCore/testdata/filter_inputs.h"
#include "sources/ScatterCore/testdata/started_core.h"
#include "sources/VerrinLib/thread/scheduler.h"

namespace instance_filtering_test {

using namespace Verrin;
using namespace Verrin::Scatter;
using namespace Verrin::Scatter::testing;

using InstanceFilteringTest = StartedCoreTest;

// Each id equals the instance's starting index, so the ids left after a pass tell which positions
// survived and in what order.
Stack<InstanceData> numbered(int32_t n) {
    Stack<InstanceData> instances;
    for (int32_t i = 0; i < n; ++i) instances.add(InstanceData{}).id = uint64_t(i);
    return instances;
}

std::vector<uint64_t> ids(const Stack<InstanceData>& instances) {
    std::vector<uint64_t> out;
    for (const InstanceData& i : instances) out.push_back(i.id);
    return out;
}

// A rule that keeps about two in three, scattered over the list.
bool keepsId(uint64_t id) { return (id * 0x9e3779b97f4a7c15ull) >> 62 != 0; }

// The flags drop 1, 4 and 5: 2 moves to slot 0, 3 to slot 1 and 6 to slot 2, then the three slots
// left over are removed from the end.
TEST_F(InstanceFilteringTest, CompactionKeepsTheOrder) {
    Stack<int> items{1, 2, 3, 4, 5, 6};
    const uint8_t flags[] = {1, 0, 0, 1, 1, 0};
    compactByFlags(items, flags);
    EXPECT_EQ(std::vector<int>(items.begin(), items.end()), (std::vector<int>{2, 3, 6}));
}

TEST_F(InstanceFilteringTest, ParallelFilteringKeepsWhatASequentialLoopKeeps) {
    // 6401 instances are one above the grain: the pass splits; 6400 run on the calling thread.
    for (const int32_t n : {6400, 6401, 50000}) {
        // The reference result: ids the rule keeps, plus those the skip predicate below spares
        // even where the rule refuses them. Both conditions must stay in step with the two
        // lambdas.
        std::vector<uint64_t> expected;
        for (int32_t i = 0; i < n; ++i)
            if (keepsId(uint64_t(i)) || i % 1000 == 3) expected.push_back(uint64_t(i));
        for (const int32_t workers : {1, 8}) {
            Scheduler scheduler(String(u"FilteringTest"), SchedulerWorkerThreadPriority::Normal, workers);
            Stack<InstanceData> instances = numbered(n);
            std::atomic<int32_t> calls{0};
            parallelApplyFilterImpl([](const InstanceData& i) { return i.id % 1000 == 3; },
                                    [&](InstanceData& i) {
                                        // Atomic because the filter function may run on several
                                        // workers at once.
                                        ++calls;
                                        return keepsId(i.id);
                                    },
                                    scheduler, instances);
            EXPECT_EQ(ids(instances), expected) << n << " on " << workers;
            // Spared ids are 3, 1003, 2003 and so on, which makes (n + 996) / 1000 of them below
            // n. For 6400 that is 7396 / 1000 = 7, the last being 6003, so 6393 calls are
            // expected.
            EXPECT_EQ(calls.load(), n - (n + 996) / 1000) << "skipped instances are not asked";
        }
    }
}

// Covers both early returns: ten instances without a filter function, then an empty list with a
// function that would refuse everything.
TEST_F(InstanceFilteringTest, WithoutAFilterFunctionNothingChanges) {
    Stack<InstanceData> instances = numbered(10);
    parallelApplyFilterImpl({}, {}, Scheduler::highPriorityInstance(), instances);
    EXPECT_EQ(instances.size(), 10);
    Stack<InstanceData> none;
    parallelApplyFilterImpl(
        {}, [](InstanceData&) { return false; }, Scheduler::highPriorityInstance(), none);
    EXPECT_EQ(none.size(), 0);
}

// Refuses the ids the rule refuses; counts its calls.
class CountingFilter final : public IInstanceFilter {
public:
    explicit CountingFilter(bool (*rule)(uint64_t)) : m_rule(rule) {}
    bool apply(InstanceData& instance) const override {
        ++calls;
        return m_rule(instance.id);
    }
    // Mutable since apply is const, and atomic since the filter pass calls apply from several
    // threads.
    mutable std::atomic<int32_t> calls{0};

private:
    bool (*m_rule)(uint64_t);
};

TEST_F(InstanceFilteringTest, FiltersAreAskedInOrderUpToTheFirstRefusal) {
    Stack<AutoPtr<IInstanceFilter>> filters;
    // The raw pointers stay for reading the counters; the AutoPtrs in the list own the filters, so
    // the pointers hold as long as that list does.
    CountingFilter* even = new CountingFilter([](uint64_t id) { return id % 2 == 0; });
    CountingFilter* all = new CountingFilter([](uint64_t) { return true; });
    filters.emplace(even);
    filters.emplace(all);
    Stack<InstanceData> instances = numbered(20000);
    parallelApplyInstanceFilters({},
                                 ArrayView<const AutoPtr<IInstanceFilter>>(filters.data(), filters.size()),
                                 Scheduler::highPriorityInstance(), instances);
    EXPECT_EQ(instances.size(), 10000);
    EXPECT_EQ(even->calls.load(), 20000);
    // The second filter sees just the 10000 even ids, because the first has already refused the
    // odd ones.
    EXPECT_EQ(all->calls.load(), 10000);
    // No filters: everything stays.
    parallelApplyInstanceFilters({}, {}, Scheduler::highPriorityInstance(), instances);
    EXPECT_EQ(instances.size(), 10000);
}

// Instances 0 and 3 bypass the filter, so 1 is the first to enter it and stays although it
// overlaps 0. Then 2 and 4 collide with 1 and go.
TEST_F(InstanceFilteringTest, PinnedInstancesNeitherBlockNorAreBlocked) {
    ScatterCore core;
    const BoundingBox<Pos> unit{{-0.5f, -0.5f, -0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}};
    // All five at the same place; 0 and 3 pinned.
    Stack<InstanceData> instances = numbered(5);
    Stack<OrientedBoundingBox> boxes;
    for (int32_t k = 0; k < 5; ++k) {
        AffineTm tm;
        tm.rows[2].w = 0.001f * float(k);  // tells the boxes apart
        boxes.add(OrientedBoundingBox(unit, tm));
    }
    const AffineTm pin;
    core.setInstanceOverride(0, &pin);
    core.setInstanceOverride(3, &pin);
    CollisionAvoidanceFilter filter;
    applyCollisionAvoidance(core, filter, instances, boxes);
    EXPECT_EQ(ids(instances), (std::vector<uint64_t>{0, 1, 3}));
    ASSERT_EQ(boxes.size(), 3);
    // The survivors' boxes are those made for k = 1 and k = 3, which shows that the boxes were
    // compacted along with the instances.
    EXPECT_FLOAT_EQ(boxes[1].center().z, 0.001f);
    EXPECT_FLOAT_EQ(boxes[2].center().z, 0.003f);
    // Just instance 1 left a box in the filter: the pinned ones did not enter it and the refused
    // ones added nothing.
    EXPECT_EQ(filter.boxCount(), 1);
}

TEST_F(InstanceFilteringTest, AModelWithoutBoundsLeavesTheOthersColliding) {
    // A model without geometry keeps the empty bounds, which give a box that is not a number.
    // The first instance uses it; the next two sit at one place and must still collide.
    ScatterCore core;
    core.models.add(ModelData{});
    core.models.add(ModelData{}).bounds = {{-0.5f, -0.5f, 0, 0}, {0.5f, 0.5f, 1, 0}};
    core.settings.collision = 1.0f;
    Stack<InstanceData> instances = numbered(4);
    // Instance 0 stays on the model without bounds; the other three use the box one unit wide.
    instances[1].modelIndex = instances[2].modelIndex = instances[3].modelIndex = 1;
    instances[3].position = {3, 0, 0, 0};
    Stack<OrientedBoundingBox> boxes;
    for (const InstanceData& i : instances) boxes.add(core.computeCollisionBox(i));
    CollisionAvoidanceFilter filter;
    applyCollisionAvoidance(core, filter, instances, boxes);
    // Instance 2 falls to 1 at the same place, while 3 stands three units away along x and stays
    // clear. The invalid box of 0 neither removes 0 nor hides the collision between 1 and 2.
    EXPECT_EQ(ids(instances), (std::vector<uint64_t>{0, 1, 3}));
}

}  // namespace instance_filtering_test
