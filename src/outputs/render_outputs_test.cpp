/*
 * Builds software adapters and devices, lets RenderOutputs create its buffers on them, and checks
 * the resulting tables, names, sizes, heap flags, states and byte counts. A test first calls a
 * build helper of the fixture, which fills the device table, and usually hands that table with a
 * small request to create and then to isComplete. Expected memory is counted in 64 KiB placements,
 * and budgets are set relative to the adapter's current usage, so a test can sit exactly on the
 * limit or one byte below it. The fixture's teardown releases everything and fails the test on a
 * leaked object or a pending validation message.
 */
#include "src/outputs/render_outputs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/softgpu/softgpu.h"
#include "src/gpu/device.h"
#include "src/gpu/test_devices_test.h"
#include "src/outputs/output_kinds.h"

namespace nebx {
namespace {

using softgpu::HeapFlags;
using softgpu::ResourceStates;

// The flags decide which kinds exist. A value of 0 does not mean none: the requirement test
// expects one kind to remain with it.
constexpr uint32_t kBuiltInOnline = 0x0FE00000;  // kinds 0 to 12
constexpr uint32_t kAIOnline = 0x07800000;       // kinds 0, 3, 4, 6 and 12
// With all bits set the 24 kinds all exist, the overlay texture included, which makes this the
// widest case for descriptions and for rebuilds.
constexpr uint32_t kEveryKind = 0xFFFFFFFF;

// Devices as the hub makes them: one per adapter, or several nodes of one adapter's device.
class RenderOutputsTest : public ::testing::Test {
protected:
    // One device to make: an index into the adapter configurations and the node bit it runs on.
    // Entries with the same adapter share one softgpu device object, which is what makes them
    // linked nodes instead of separate GPUs.
    struct Node {
        int adapter;
        uint32_t nodeMask;
    };

    // Appends to the fixture's vectors and indexes them from 0, so they must be empty on entry; a
    // test that builds twice has to call TearDown in between. The order of the nodes is the device
    // order, and the first becomes the main device.
    void build(const std::vector<softgpu::AdapterConfig>& configs, const std::vector<Node>& nodes) {
        kestrix::suppressMessageBoxes = true;
        softgpu::setValidationEnabled(true);
        softgpu::setValidationHandler([](const char*, void*) {}, nullptr);
        // Drops messages left over from earlier work, since TearDown turns each message it finds
        // into a failure of the current test.
        softgpu::takeValidationMessages();
        softgpu::setAdapterConfigs(configs);
        // The baseline is taken before the fixture holds any adapter or device, so TearDown can
        // ask for exactly this count once it has let go of them.
        objectsBefore = softgpu::Object::liveObjectCount();
        for (size_t i = 0; i < configs.size(); ++i) {
            adapters.push_back(softgpu::adapters()[i]);
            d3d.emplace_back();
            ASSERT_EQ(softgpu::createDevice(adapters[i].get(), softgpu::FeatureLevel::Level12_0, d3d[i]),
                      softgpu::kOk);
        }
        for (const Node& n : nodes) {
            DeviceProfile profile;
            profile.name = "Kestrix Software GPU";
            // Devices of one adapter are given the same d3d entry and differ in node mask alone.
            // Two entries {0, 1} and {0, 2} are therefore two nodes of one object.
            owned.push_back(std::make_unique<Device>(d3d[size_t(n.adapter)], n.nodeMask,
                                                     adapters[size_t(n.adapter)], nullptr, nullptr, profile));
            // The table holds raw pointers; the owned vector keeps the devices alive and must
            // outlive their use through the table.
            devices.add(owned.back().get());
        }
    }
    // One adapter per device, each with node mask 1. With more than one device this forces the
    // shared heaps, because no device is a later node of the main one's object.
    void buildSeparate(int count) {
        std::vector<Node> nodes;
        for (int i = 0; i < count; ++i) nodes.push_back({i, 1});
        build(std::vector<softgpu::AdapterConfig>(size_t(count)), nodes);
    }
    // Uses the first nodes of a single adapter, with masks 1, 2, 4 and so on. The number used may
    // be below the adapter's node count, as in 2 of 4.
    void buildNodes(uint32_t adapterNodes, int used) {
        softgpu::AdapterConfig config;
        config.nodeCount = adapterNodes;
        std::vector<Node> nodes;
        for (int i = 0; i < used; ++i) nodes.push_back({0, 1u << i});
        build({config}, nodes);
    }

    // Releases from the users down to what they use: output resources, then devices, then the d3d
    // objects and adapters. The live count is compared only after the last reference is dropped,
    // or the fixture's own objects would count as leaks. It can run twice in a row, since the
    // second pass finds empty containers and the same baseline.
    void TearDown() override {
        outputs.release();
        devices.clear();
        owned.clear();
        d3d.clear();
        adapters.clear();
        EXPECT_EQ(softgpu::Object::liveObjectCount(), objectsBefore) << "output resources left behind";
        for (const std::string& m : softgpu::takeValidationMessages()) ADD_FAILURE() << "validation: " << m;
    }

    // The render size of 64 x 32 is 2048 pixels, small enough for each buffer to fit in one 64 KiB
    // placement, so expected memory is just a count of buffers. The display size differs on
    // purpose in both directions, which shows a texture made at the wrong one of the two sizes.
    // The budget check stays off unless a test switches it on.
    static RenderOutputs::Request request(uint32_t flags, int32_t mattes = 0) {
        RenderOutputs::Request r;
        r.outputFlags = flags;
        r.renderWidth = 64;
        r.renderHeight = 32;
        r.outputWidth = 80;
        r.outputHeight = 40;
        r.matteCount = mattes;
        return r;
    }
    // Bytes in use in the adapter's local memory segment, the same segment whose budget the tests
    // set.
    uint64_t usage(int adapter) {
        return adapters[size_t(adapter)]->usage(softgpu::MemorySegmentGroup::Local);
    }
    static HeapFlags heapFlagsOf(const RenderOutputs::ResourcePtr& r) {
        softgpu::HeapProperties p;
        HeapFlags flags = HeapFlags::None;
        r->getHeapProperties(&p, &flags);
        return flags;
    }
    // The nodes that can access the resource, one bit each: 3 means nodes 0 and 1, 2 means node 1
    // alone.
    static uint32_t visibleMaskOf(const RenderOutputs::ResourcePtr& r) {
        softgpu::HeapProperties p;
        HeapFlags flags;
        r->getHeapProperties(&p, &flags);
        return p.visibleNodeMask;
    }

    // Collects the log lines so that tests can count an exact message. Counts add up over a test
    // until the log is cleared.
    nebx::testing::LogLines log;
    int64_t objectsBefore = 0;
    std::vector<softgpu::Ref<softgpu::Adapter>> adapters;
    std::vector<softgpu::Ref<softgpu::Device>> d3d;
    std::vector<std::unique_ptr<Device>> owned;
    TsUtils::Table<Device*> devices{-1};
    RenderOutputs outputs;
};

// A lone device has 1 x 2 x 24 = 48 slots but needs few extra buffers: the parity 1 slot refers to
// the parity 0 buffer, except for kind 0, which gets a second one. Both slots are filled either
// way, so isComplete needs no special case from its caller.
TEST_F(RenderOutputsTest, OneDeviceSharesParityOneExceptNormalAndDepth) {
    buildSeparate(1);
    ASSERT_TRUE(outputs.create(devices, request(kBuiltInOnline)));
    ASSERT_EQ(outputs.outputElements.count(), 48);
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        SCOPED_TRACE(kind);
        const auto& p0 = outputs.element(0, 0, kind);
        const auto& p1 = outputs.element(0, 1, kind);
        EXPECT_EQ(bool(p0), kind <= 12);
        if (kind == 0) {
            ASSERT_TRUE(p1);
            EXPECT_NE(p0.get(), p1.get());
            EXPECT_EQ(p1->name(), "Normal & Depth [1]");
        } else {
            // Holds for the kinds from 13 on as well, where both slots are null.
            EXPECT_EQ(p0.get(), p1.get());
        }
    }
    EXPECT_EQ(outputs.sharedHeaps.count(), 0);
    EXPECT_EQ(outputs.inverseSharedHeaps.count(), 0);
    EXPECT_EQ(outputs.sharedElements.count(), 0);
    ASSERT_EQ(outputs.outputAutoExposure.count(), 1);
    ASSERT_TRUE(outputs.outputAutoExposure[0]);
    EXPECT_EQ(outputs.outputAutoExposure[0]->name(), "Auto Exposure");
    EXPECT_EQ(outputs.outputAutoExposure[0]->initialState(), ResourceStates::UnorderedAccess);
    EXPECT_EQ(outputs.outputAutoExposure[0]->getDesc().width, 1024u);
    EXPECT_TRUE(outputs.isComplete(devices, kBuiltInOnline, 0));
}

// Walks all 24 kinds in parity 0. The overlay is the one texture and takes the display size; the
// others are plain buffers sized from the pixel count, here 2048.
TEST_F(RenderOutputsTest, EveryKindHasItsDescriptionNameAndHeapFlag) {
    buildSeparate(1);
    ASSERT_TRUE(outputs.create(devices, request(kEveryKind)));
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        SCOPED_TRACE(kind);
        const auto& r = outputs.element(0, 0, kind);
        ASSERT_TRUE(r);
        const softgpu::ResourceDesc& desc = r->getDesc();
        if (kind == kOverlayOutput) {
            EXPECT_EQ(desc.dimension, softgpu::ResourceDimension::Texture2D);
            EXPECT_EQ(desc.width, 80u);
            EXPECT_EQ(desc.height, 40u);
            EXPECT_EQ(desc.format, softgpu::Format::R8G8B8A8Unorm);
            EXPECT_EQ(desc.layout, softgpu::TextureLayout::Unknown);
        } else {
            EXPECT_EQ(desc.dimension, softgpu::ResourceDimension::Buffer);
            EXPECT_EQ(desc.width, outputBufferBytes(kind, 64 * 32));
            EXPECT_EQ(desc.format, softgpu::Format::Unknown);
        }
        EXPECT_EQ(desc.flags, softgpu::ResourceFlags::AllowUnorderedAccess);
        EXPECT_EQ(r->name(), std::string(outputKindName(kind)) + " [0]");
        EXPECT_EQ(r->initialState(), ResourceStates::UnorderedAccess);
        // Kinds 0, 2, 3 and 4 must be created in a shared heap, the others must not. A change to
        // the set of shared kinds has to be made here too.
        const bool aiInput = kind == 0 || kind == 2 || kind == 3 || kind == 4;
        EXPECT_EQ(heapFlagsOf(r), aiInput ? HeapFlags::Shared : HeapFlags::None);
        EXPECT_EQ(visibleMaskOf(r), 1u);
    }
}

// Counts outside 0 to 32 are clamped, not refused: 40 makes 32 mattes and -7 makes none. Each pass
// calls create again on the same object, so the tables must also shrink and grow correctly between
// counts.
TEST_F(RenderOutputsTest, MatteCountIsClampedAtCreation) {
    struct Case {
        int32_t requested;
        int32_t made;
    };
    buildSeparate(2);
    for (const Case c : {Case{0, 0}, Case{3, 3}, Case{40, 32}, Case{-7, 0}, Case{INT32_MAX, 32}}) {
        SCOPED_TRACE(c.requested);
        ASSERT_TRUE(outputs.create(devices, request(kAIOnline, c.requested)));
        EXPECT_EQ(outputs.matteCount(), c.made);
        // One entry per device and matte: a request of 40 on two devices gives 2 x 32 = 64.
        ASSERT_EQ(outputs.outputMattes.count(), 2 * c.made);
        for (const auto& m : outputs.outputMattes) {
            ASSERT_TRUE(m);
            EXPECT_EQ(m->name(), "MultiMatte");
            // Four bytes a pixel, 8192 in all; the sample counter below has one byte a pixel,
            // 2048.
            EXPECT_EQ(m->getDesc().width, 64u * 32 * 4);
        }
        ASSERT_EQ(outputs.sharedMattes.count(), 2 * c.made);
        for (const auto& m : outputs.sharedMattes) EXPECT_EQ(m->name(), "MultiMatte [shared]");
        // The counter belongs to the mattes, so with none of them the table is empty instead of
        // holding null entries.
        ASSERT_EQ(outputs.sharedCounters.count(), c.made > 0 ? 2 : 0);
        for (const auto& counter : outputs.sharedCounters) {
            ASSERT_TRUE(counter);
            EXPECT_EQ(counter->name(), "SampleCount [shared]");
            EXPECT_EQ(counter->getDesc().width, 64u * 32);
        }
        // Passes the unclamped request on purpose. After asking for 40, the 32 that were made must
        // count as complete.
        EXPECT_TRUE(outputs.isComplete(devices, kAIOnline, c.requested));
    }
}

// Checks the three sums for one to three devices. Example with five kinds and two mattes: a lone
// device needs 5 + 1 for the second normal and depth buffer + 4 extras = 10 placements, while each
// of two devices needs 5 + 5 + 4 = 14. The shared heap needs 5 + 4 = 9 in both cases, as it holds
// a single parity.
TEST_F(RenderOutputsTest, RequirementCountsTheParitiesEachDeviceMakes) {
    buildSeparate(1);
    constexpr uint64_t k64K = 64 * 1024;
    // 64 x 32: every buffer and the overlay fit in one 64 KiB placement. A lone device makes
    // parity 1 of the normal and depth output alone; more devices make both parities whole.
    struct Case {
        uint32_t flags;
        int32_t mattes;
        uint64_t elements;
        bool normalDepth;
    };
    for (const Case c :
         {Case{kAIOnline, 0, 5, true}, Case{kAIOnline, 2, 5, true}, Case{kBuiltInOnline, 1, 13, true},
          Case{0, 0, 1, false}, Case{kEveryKind, 50, 24, true}})
        for (const int32_t deviceCount : {1, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << c.flags << " on " << deviceCount << " devices");
            const RenderOutputs::Requirement q =
                RenderOutputs::requirement(*devices[0], request(c.flags, c.mattes), deviceCount);
            const uint64_t mattes = uint64_t(clampMatteCount(c.mattes));
            // Auto exposure, the mattes, and one counter if there is at least one matte. A request
            // of 50 mattes is clamped first and gives 1 + 32 + 1 = 34 placements.
            const uint64_t extra = (1 + mattes + (mattes ? 1 : 0)) * k64K;
            // On a lone device the second parity costs one placement if the normal and depth
            // output exists and nothing otherwise, which is why the case with flags 0 expects no
            // addition.
            const uint64_t secondParity = deviceCount == 1 ? (c.normalDepth ? 1 : 0) : c.elements;
            EXPECT_EQ(q.elements, c.elements * k64K);
            EXPECT_EQ(q.perDevice, (c.elements + secondParity) * k64K + extra);
            EXPECT_EQ(q.sharedHeap, c.elements * k64K + extra);
        }
    // Sizes beyond one placement round up to whole placements.
    RenderOutputs::Request big = request(0);
    // With flags 0 a single kind counts, so the sum is that one buffer: 100000 pixels of 8 bytes
    // are 800000 bytes, or 12.2 placements, rounded up to 13.
    big.renderWidth = 1000;
    big.renderHeight = 100;  // 800000 bytes of beauty: 13 placements
    EXPECT_EQ(RenderOutputs::requirement(*devices[0], big, 1).elements, 13 * k64K);
}

// Pins the limit from both sides: one byte less than required is refused, exactly the required
// amount passes.
TEST_F(RenderOutputsTest, BudgetFailureIsLoggedAndStopsCreation) {
    buildSeparate(1);
    RenderOutputs::Request r = request(kAIOnline, 1);
    r.safeAllocations = true;
    // Five kinds, the normal and depth output's parity 1, the matte, its counter and the
    // auto exposure, one placement each.
    const uint64_t required = 9 * 64 * 1024;
    const uint64_t before = usage(0);
    // The check compares against the budget minus what is already in use, so the usage before
    // creation is added to get exactly required - 1 bytes available.
    adapters[0]->setBudget(softgpu::MemorySegmentGroup::Local, before + required - 1);
    EXPECT_FALSE(outputs.create(devices, r));
    EXPECT_EQ(log.count("ERROR: Not enough memory for output buffers (" + std::to_string(required - 1) +
                        " available, " + std::to_string(required) + " required)"),
              1);
    EXPECT_FALSE(outputs.element(0, 0, kBeautyOutput));
    EXPECT_FALSE(outputs.isComplete(devices, kAIOnline, 1));

    adapters[0]->setBudget(softgpu::MemorySegmentGroup::Local, before + required);
    EXPECT_TRUE(outputs.create(devices, r));
    // The counter is budgeted although create does not make it, so 9 placements are required and 8
    // are in use afterwards.
    EXPECT_TRUE(outputs.isComplete(devices, kAIOnline, 1));
    // All but the matte counter, which the scene's per-frame buffers make.
    EXPECT_EQ(usage(0), before + required - 64 * 1024);
}

// The arithmetic at a realistic size. Only the refusal is tried, so the test needs no gigabytes of
// memory.
TEST_F(RenderOutputsTest, ALargeStillOnALoneDeviceIsBudgetedForTheBuffersItMakes) {
    buildSeparate(1);
    // A 6000 x 4000 job with every element: 3648389120 bytes a set, and 288030720 of the
    // normal and depth output's second parity. The 8 GB card had 7066943488 bytes free for
    // it, which two whole sets (7296843776 bytes) passed.
    RenderOutputs::Request r = request(0x04C03FFF);
    r.renderWidth = r.outputWidth = 6000;
    r.renderHeight = r.outputHeight = 4000;
    r.safeAllocations = true;
    // One set, the second normal and depth buffer, and the auto exposure's placement; there are no
    // mattes. The middle term is 24 million pixels of 12 bytes, 288000000 bytes, rounded up to
    // 4395 placements.
    constexpr uint64_t kOneDevice = 3648389120ull + 288030720ull + 64 * 1024;
    EXPECT_EQ(RenderOutputs::requirement(*devices[0], r, 1).perDevice, kOneDevice);
    EXPECT_LT(kOneDevice, 7066943488ull);
    // With two devices both parities are whole, 2 x 3648389120 + 65536 bytes. That is above the
    // 7066943488 that were free, while the lone device's need is well below.
    EXPECT_EQ(RenderOutputs::requirement(*devices[0], r, 2).perDevice, 7296843776ull);
    // Refused a byte short, so that nothing of gigabytes is made.
    adapters[0]->setBudget(softgpu::MemorySegmentGroup::Local, usage(0) + kOneDevice - 1);
    EXPECT_FALSE(outputs.create(devices, r));
    EXPECT_EQ(log.count("ERROR: Not enough memory for output buffers (" + std::to_string(kOneDevice - 1) +
                        " available, " + std::to_string(kOneDevice) + " required)"),
              1);
    EXPECT_EQ(outputs.refusal().available, kOneDevice - 1);
    EXPECT_EQ(outputs.refusal().required, kOneDevice);
}

// Several devices: every adapter's budget is checked against all that the size makes on it
// (its devices' sets, the main one's shared heap) before any buffer is made, so a refused size
// costs no allocation and its figures are what it needs of that adapter and what was free. A
// check per device made the sets of the devices before the one refused, and the shared heap's
// came last, naming its bytes alone against what the sets had left.
TEST_F(RenderOutputsTest, SeveralDevicesAreRefusedBeforeAnythingIsMadeWithTheWholeNeed) {
    struct Case {
        const char* name;
        int adapters;        // separate adapters, else the nodes of one
        int nodes;           // devices as nodes of adapter 0 (0: one per adapter)
        int shortAdapter;    // the adapter a byte short
        int setsOnShort;     // the devices' sets the short adapter carries
        bool sharedOnShort;  // and the shared heap
    };
    // In placements, with five kinds and one matte, a device's sets take 5 + 5 + 3 = 13 and the
    // shared heap 5 + 3 = 8. The main adapter of two thus needs 21, a second adapter 13, and one
    // adapter with two linked nodes 26 and no heap.
    for (const Case c : {Case{"two adapters, the main one short", 2, 0, 0, 1, true},
                         Case{"two adapters, the second short", 2, 0, 1, 1, false},
                         Case{"three adapters, the last short", 3, 0, 2, 1, false},
                         Case{"two nodes of one adapter", 1, 2, 0, 2, false}}) {
        SCOPED_TRACE(c.name);
        if (c.nodes)
            buildNodes(uint32_t(c.nodes), c.nodes);
        else
            buildSeparate(c.adapters);
        RenderOutputs::Request r = request(kAIOnline, 1);
        r.safeAllocations = true;
        const RenderOutputs::Requirement q = RenderOutputs::requirement(*devices[0], r, devices.count());
        const uint64_t required = c.setsOnShort * q.perDevice + (c.sharedOnShort ? q.sharedHeap : 0);
        std::vector<uint64_t> before;
        for (int a = 0; a < c.adapters; ++a) before.push_back(usage(a));
        // Only this adapter is short; the others keep their budgets, so the refusal must come from
        // the one the case names.
        adapters[size_t(c.shortAdapter)]->setBudget(softgpu::MemorySegmentGroup::Local,
                                                    before[size_t(c.shortAdapter)] + required - 1);
        EXPECT_FALSE(outputs.create(devices, r));
        EXPECT_EQ(log.count("ERROR: Not enough memory for output buffers (" + std::to_string(required - 1) +
                            " available, " + std::to_string(required) + " required)"),
                  1);
        // The refusal is the only error: creation stops at the check and no failed device call
        // follows.
        EXPECT_EQ(log.count("ERROR: "), 1);
        EXPECT_EQ(outputs.refusal().available, required - 1);
        EXPECT_EQ(outputs.refusal().required, required);
        // Usage must be unchanged on each adapter, including those that had room. This fails if
        // buffers are made before the last adapter has been checked.
        for (int a = 0; a < c.adapters; ++a) EXPECT_EQ(usage(a), before[size_t(a)]) << "adapter " << a;
        EXPECT_FALSE(outputs.element(0, 0, kBeautyOutput));
        // What it needs fits.
        adapters[size_t(c.shortAdapter)]->setBudget(softgpu::MemorySegmentGroup::Local,
                                                    before[size_t(c.shortAdapter)] + required);
        EXPECT_TRUE(outputs.create(devices, r));
        EXPECT_TRUE(outputs.isComplete(devices, kAIOnline, 1));
        // A creation that passes the check clears the figures of the earlier refusal.
        EXPECT_EQ(outputs.refusal().required, 0u);
        // Called by hand because build needs empty vectors and a fresh object baseline for the
        // next case. The log is cleared as well, or the counts of one error would include earlier
        // cases.
        TearDown();
        log.clear();
    }
}

// With the check off, running out of memory is not a failure of create: it returns true, reports
// the failed calls and leaves null slots. Callers have to ask isComplete before they use the
// buffers.
TEST_F(RenderOutputsTest, WithoutTheBudgetCheckFailedCallsAreReportedAndLeaveSlotsEmpty) {
    buildSeparate(1);
    adapters[0]->setBudget(softgpu::MemorySegmentGroup::Local, usage(0) + 3 * 64 * 1024);
    EXPECT_TRUE(outputs.create(devices, request(kAIOnline)));
    int made = 0;
    for (int kind = 0; kind < kOutputKindCount; ++kind) made += bool(outputs.element(0, 0, kind));
    // The budget has room for three placements, and all three must go to parity 0 slots. This
    // relies on create making those before the second normal and depth buffer or the auto
    // exposure.
    EXPECT_EQ(made, 3);
    EXPECT_GT(log.count("ERROR: "), 0);
    EXPECT_GT(log.count("nebx::TamiroCore::createOutputResources"), 0);
    EXPECT_FALSE(outputs.isComplete(devices, kAIOnline, 0));
}

// The main case for separate GPUs: one heap on the main device, opened on the second, with each
// buffer placed at the same offset from both sides. Auto exposure also gets a heap in the other
// direction, owned by the second device.
TEST_F(RenderOutputsTest, SeparateDevicesShareEveryBufferThroughCrossAdapterHeaps) {
    buildSeparate(2);
    ASSERT_TRUE(outputs.create(devices, request(kAIOnline, 1)));
    const RenderOutputs::Requirement q = RenderOutputs::requirement(*devices[0], request(kAIOnline, 1), 2);
    ASSERT_EQ(outputs.sharedHeaps.count(), 2);
    ASSERT_TRUE(outputs.sharedHeaps[0]);
    ASSERT_TRUE(outputs.sharedHeaps[1]);
    EXPECT_EQ(outputs.sharedHeaps[0]->desc().sizeInBytes, q.sharedHeap);
    EXPECT_EQ(outputs.sharedHeaps[0]->desc().flags, HeapFlags::Shared | HeapFlags::SharedCrossAdapter);
    EXPECT_EQ(outputs.sharedHeaps[1]->device(), d3d[1].get());

    // Both devices see the same bytes at consecutive offsets; excluded kinds take no room.
    ASSERT_EQ(outputs.sharedElements.count(), 48);
    // Follows the packing of the heap. The five existing kinds take offsets 0 to 4 x 64 KiB, so
    // the matte starts at 327680 and the counter at 393216.
    uint64_t offset = 0;
    for (int kind = 0; kind < kOutputKindCount; ++kind) {
        SCOPED_TRACE(kind);
        const auto& main = outputs.sharedElements[kind * 2];
        const auto& other = outputs.sharedElements[kind * 2 + 1];
        if (isOutputDisabled(kind, kAIOnline)) {
            EXPECT_FALSE(main);
            EXPECT_FALSE(other);
            continue;
        }
        ASSERT_TRUE(main);
        ASSERT_TRUE(other);
        EXPECT_EQ(main->name(), std::string(outputKindName(kind)) + " [shared]");
        EXPECT_EQ(main->storageOffset(), offset);
        // Equal host pointers prove that the two resources are views of the same memory, not two
        // allocations of equal size.
        EXPECT_EQ(main->hostData(), other->hostData());
        EXPECT_EQ(main->getDesc().flags, softgpu::ResourceFlags::AllowCrossAdapter);
        EXPECT_EQ(main->getDesc().layout, softgpu::TextureLayout::RowMajor);
        EXPECT_EQ(main->initialState(), ResourceStates::Common);
        offset += 64 * 1024;
    }
    EXPECT_EQ(outputs.sharedMattes[0]->storageOffset(), offset);
    EXPECT_EQ(outputs.sharedCounters[1]->storageOffset(), offset + 64 * 1024);

    // The second device's auto exposure lives in its own heap, which the main device opened.
    ASSERT_EQ(outputs.inverseSharedHeaps.count(), 4);
    // The main device has no entry in this direction, as it does not hand its auto exposure to
    // itself.
    EXPECT_FALSE(outputs.inverseSharedHeaps[0]);
    ASSERT_TRUE(outputs.inverseSharedHeaps[1]);
    ASSERT_TRUE(outputs.inverseSharedHeaps[3]);
    EXPECT_EQ(outputs.inverseSharedHeaps[1]->device(), d3d[0].get());
    EXPECT_EQ(outputs.inverseSharedHeaps[3]->device(), d3d[1].get());
    ASSERT_EQ(outputs.sharedAutoExposure.count(), 4);
    ASSERT_TRUE(outputs.sharedAutoExposure[1]);
    ASSERT_TRUE(outputs.sharedAutoExposure[3]);
    EXPECT_EQ(outputs.sharedAutoExposure[1]->name(), "Auto Exposure [shared main]");
    EXPECT_EQ(outputs.sharedAutoExposure[3]->name(), "Auto Exposure [shared]");
    EXPECT_EQ(outputs.sharedAutoExposure[1]->hostData(), outputs.sharedAutoExposure[3]->hostData());
    EXPECT_EQ(outputs.sharedAutoExposure[3]->initialState(), ResourceStates::CopySource);
    // The second device works directly on the placed resource: its auto exposure is the shared
    // one, not a separate buffer that would need a copy.
    EXPECT_EQ(outputs.outputAutoExposure[1].get(), outputs.sharedAutoExposure[3].get());
    EXPECT_EQ(outputs.outputAutoExposure[0]->name(), "Auto Exposure");

    // Two devices: both parities are distinct buffers.
    EXPECT_NE(outputs.element(0, 0, kBeautyOutput).get(), outputs.element(0, 1, kBeautyOutput).get());
    EXPECT_EQ(outputs.element(1, 1, kBeautyOutput)->name(), "RGB (beauty) [1]");
    EXPECT_TRUE(outputs.isComplete(devices, kAIOnline, 1));
    // Dropping the main heap alone makes the outputs incomplete, though the buffers on both
    // devices are still there.
    outputs.sharedHeaps[0] = nullptr;
    EXPECT_FALSE(outputs.isComplete(devices, kAIOnline, 1));
}

// Linked nodes reach each other's memory through visibility masks, so nothing is shared through
// heaps. The shared tables may still have entries, but these are null, and isComplete must accept
// that.
TEST_F(RenderOutputsTest, LinkedNodesGetNoSharedResources) {
    buildNodes(2, 2);
    ASSERT_TRUE(outputs.create(devices, request(kAIOnline, 1)));
    ASSERT_EQ(outputs.sharedHeaps.count(), 2);
    for (const auto& heap : outputs.sharedHeaps) EXPECT_FALSE(heap);
    for (const auto& r : outputs.sharedElements) EXPECT_FALSE(r);
    for (const auto& r : outputs.sharedAutoExposure) EXPECT_FALSE(r);
    ASSERT_TRUE(outputs.outputAutoExposure[0]);
    ASSERT_TRUE(outputs.outputAutoExposure[1]);
    EXPECT_NE(outputs.outputAutoExposure[0].get(), outputs.outputAutoExposure[1].get());
    EXPECT_EQ(outputs.outputAutoExposure[1]->name(), "Auto Exposure");
    EXPECT_EQ(outputs.outputAutoExposure[0]->initialState(), ResourceStates::UnorderedAccess);
    EXPECT_EQ(outputs.outputAutoExposure[1]->initialState(), ResourceStates::Common);
    // Unlike the node's other buffers, its auto exposure is visible to both nodes.
    EXPECT_EQ(visibleMaskOf(outputs.outputAutoExposure[1]), 3u);
    // The main device's buffers are visible to all nodes, a node's only to itself.
    EXPECT_EQ(visibleMaskOf(outputs.element(0, 0, kBeautyOutput)), 3u);
    EXPECT_EQ(visibleMaskOf(outputs.element(1, 0, kBeautyOutput)), 2u);
    EXPECT_EQ(visibleMaskOf(outputs.outputMattes[1]), 2u);
    EXPECT_TRUE(outputs.isComplete(devices, kAIOnline, 1));
}

// The decision depends on whether the devices are nodes of the main object, not on using up its
// nodes. Demanding heaps here would leave these outputs incomplete for good.
TEST_F(RenderOutputsTest, NodesOfALargerLinkedAdapterHaveTheirOutputs) {
    // Two devices on a four-node adapter: no shared heaps are built, and none are needed.
    buildNodes(4, 2);
    ASSERT_TRUE(outputs.create(devices, request(kBuiltInOnline)));
    EXPECT_FALSE(outputs.sharedHeaps[0]);
    EXPECT_TRUE(RenderOutputs::allDevicesAreNodes(devices));
    EXPECT_TRUE(outputs.isComplete(devices, kBuiltInOnline, 0));
}

TEST_F(RenderOutputsTest, SeparateAndLinkedDevices) {
    softgpu::AdapterConfig twoNodes;
    twoNodes.nodeCount = 2;
    // Device 2 repeats the main device's mask on the same object and so counts as separate; device
    // 3 is on another adapter. Index 4 lies past the end of the table and must give false.
    build({twoNodes, softgpu::AdapterConfig()}, {{0, 1}, {0, 2}, {0, 1}, {1, 1}});
    struct Case {
        int device;
        bool separate;
    };
    // Same object with a node mask not above the main one, or another object: separate.
    for (const Case c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, false}})
        EXPECT_EQ(RenderOutputs::isSeparateDevice(devices, c.device), c.separate) << c.device;
    EXPECT_FALSE(RenderOutputs::allDevicesAreNodes(devices));
}

// The same pointer is added again to exceed the count, so three devices on two nodes give false
// even though each one is a node of the object. An empty table gives false too.
TEST_F(RenderOutputsTest, AllDevicesAreNodesOnlyWithinTheNodeCount) {
    buildNodes(2, 2);
    EXPECT_TRUE(RenderOutputs::allDevicesAreNodes(devices));
    Device* second = devices[1];
    devices.add(second);  // a third device on a two-node adapter
    EXPECT_FALSE(RenderOutputs::allDevicesAreNodes(devices));
    devices.clear();
    EXPECT_FALSE(RenderOutputs::allDevicesAreNodes(devices));
}

// Each case damages one thing after a good creation, or asks for more than was made. Creating anew
// in each pass keeps the damage of one case out of the next.
TEST_F(RenderOutputsTest, IncompleteOutputs) {
    buildSeparate(2);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table must not capture anything; they
        // reach the outputs through the parameter.
        void (*spoil)(RenderOutputs&);
        uint32_t flags;
        int32_t mattes;
        bool complete = false;
    };
    const Case cases[] = {
        {"complete", [](RenderOutputs&) {}, kAIOnline, 2, true},
        {"more mattes asked", [](RenderOutputs&) {}, kAIOnline, 3},
        {"a kind not made", [](RenderOutputs&) {}, kBuiltInOnline, 2},
        {"parity 1 of device 1", [](RenderOutputs& o) { o.outputElements[(2 * 1 + 1) * 24 + 4] = nullptr; },
         kAIOnline, 2},
        {"a matte", [](RenderOutputs& o) { o.outputMattes[3] = nullptr; }, kAIOnline, 2},
        {"table size", [](RenderOutputs& o) { o.outputElements.setCount(47); }, kAIOnline, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(outputs.create(devices, request(kAIOnline, 2)));
        c.spoil(outputs);
        EXPECT_EQ(outputs.isComplete(devices, c.flags, c.mattes), c.complete);
    }
}

// An identical rebuild must leave the object count and the usage of both adapters as they were,
// which fails if an old buffer or heap is kept. The smaller request must then lower the usage, and
// release must bring it back to the start.
TEST_F(RenderOutputsTest, RebuildsReleaseTheOldResources) {
    buildSeparate(2);
    const uint64_t before0 = usage(0), before1 = usage(1);
    ASSERT_TRUE(outputs.create(devices, request(kEveryKind, 2)));
    const int64_t live = softgpu::Object::liveObjectCount();
    const uint64_t used0 = usage(0), used1 = usage(1);
    ASSERT_TRUE(outputs.create(devices, request(kEveryKind, 2)));
    EXPECT_EQ(softgpu::Object::liveObjectCount(), live);
    EXPECT_EQ(usage(0), used0);
    EXPECT_EQ(usage(1), used1);
    ASSERT_TRUE(outputs.create(devices, request(kAIOnline, 0)));
    EXPECT_LT(usage(0), used0);
    outputs.release();
    EXPECT_EQ(usage(0), before0);
    EXPECT_EQ(usage(1), before1);
}

// A zero in either size refuses the creation, even if the other size is valid. The second request
// is made afresh, so its refusal comes from the display width alone.
TEST_F(RenderOutputsTest, EmptySizeIsRefused) {
    buildSeparate(1);
    RenderOutputs::Request r = request(kAIOnline);
    r.renderHeight = 0;
    EXPECT_FALSE(outputs.create(devices, r));
    EXPECT_EQ(log.count("ERROR: Cannot create output buffers of size 64x0"), 1);
    r = request(kAIOnline);
    r.outputWidth = 0;
    EXPECT_FALSE(outputs.create(devices, r));
    EXPECT_FALSE(outputs.isComplete(devices, kAIOnline, 0));
}

}  // namespace
}  // namespace nebx
