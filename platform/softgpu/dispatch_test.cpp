/*
 * Runs small kernels through the whole compute path and checks the bytes they leave behind. The
 * kernels are plain functions registered under a name and a thread-group shape, and constant blobs
 * name the same pair, from which a test makes its pipeline. A test then binds views and root
 * arguments, records dispatches, submits and compares buffer or texture memory with values worked
 * out by hand. Others check that bad recordings and blobs are refused, that findings are raised,
 * and how many worker threads take part. The out-of-range access count and the set of noted
 * threads outlive a dispatch, so they are cleared before use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>

#include "platform/softgpu/detail/pipeline_fixture.h"
#include "platform/softgpu/detail/worker_pool.h"
#include "platform/softgpu/work_observer.h"

using namespace softgpu;
using softgpu::testing::range;
using softgpu::testing::RootLayout;

namespace {

// Three 32-bit values, matching the three root constants of gridSignature. Base is the value at
// index 2, which one test changes alone.
struct GridConstants {
    uint32_t width, height, base;
};

// Every thread writes its global position (x | y << 16) plus a base into u0.
void writeIds(const ComputeGroup& g) {
    auto c = g.bindings->rootConstants<GridConstants>(0);
    auto out = g.bindings->rwStructured<uint32_t>(0);
    for (uint32_t ty = 0; ty < g.threads.y; ++ty)
        for (uint32_t tx = 0; tx < g.threads.x; ++tx) {
            // In a 4x2 group shape, group (2, 1) with tx 3 and ty 0 is the grid position x = 11, y
            // = 2.
            uint32_t x = g.groupId.x * g.threads.x + tx, y = g.groupId.y * g.threads.y + ty;
            // The group grid may be larger than width x height. Without the test, an x past the
            // width would overwrite the start of the next row, and the last rows would run past
            // the buffer.
            if (x < c.width && y < c.height) out.store(y * c.width + x, (x | (y << 16)) + c.base);
        }
}

// u0[i] = t0[i] for the 64 elements of each group.
void copySrv(const ComputeGroup& g) {
    auto in = g.bindings->structured<uint32_t>(0);
    auto out = g.bindings->rwStructured<uint32_t>(0);
    for (uint32_t t = 0; t < 64; ++t) {
        // The 64 here has to match the group shape the kernel is registered with; group 1 copies
        // elements 64 to 127.
        uint32_t i = g.groupId.x * 64 + t;
        out.store(i, in[i]);
    }
}

// A group reduction through group-shared memory in two phases (the barrier between them
// is the end of the first loop), then one atomic per group; the last group to finish
// writes the total it sees into u1[1].
void sumGroups(const ComputeGroup& g) {
    auto in = g.bindings->structured<uint32_t>(0);
    auto acc = g.bindings->rwStructured<uint32_t>(1);
    uint32_t shared[64];
    for (uint32_t t = 0; t < 64; ++t) shared[t] = in[g.groupId.x * 64 + t];
    // Each pass folds the upper half onto the lower, with strides 32, 16, 8, 4, 2 and 1, until
    // shared[0] holds the sum. For four values a, b, c, d the passes leave a+c and b+d, then the
    // total.
    for (uint32_t stride = 32; stride > 0; stride /= 2)
        for (uint32_t t = 0; t < stride; ++t) shared[t] += shared[t + stride];
    // The sum has to be added before the group counts itself as finished; the other way round, the
    // last group could read a total that still lacks a sum.
    acc.interlockedAdd(0, shared[0]);
    // interlockedAdd returns the value before the addition, hence the + 1. Exactly one group
    // reaches groupCount.x, provided element 2 started at zero.
    uint32_t finished = acc.interlockedAdd(2, 1) + 1;
    // Adding 0 is an atomic read of the total.
    if (finished == g.groupCount.x) acc.store(1, acc.interlockedAdd(0, 0));
}

// The padding brings the struct to 16 bytes, the size the test uploads for the constant buffer.
struct RootViewConstants {
    uint32_t scale;
    uint32_t pad[3];
};

// u3 (root UAV, byte address) [i] = t2 (root SRV) [i] * b1 (root CBV).scale
void rootViews(const ComputeGroup& g) {
    auto c = g.bindings->cbuffer<RootViewConstants>(1);
    auto in = g.bindings->structured<uint32_t>(2);
    auto out = g.bindings->rwByteAddress(3);
    // The byte-address view is indexed in bytes and the structured view in elements, so element t
    // goes to byte 4 * t.
    for (uint32_t t = 0; t < 16; ++t) out.store<uint32_t>(4 * t, in[t] * c.scale);
}

// u0[i] = t0 (R32_SINT) + t1 (R32_FLOAT) + t2 (R32_UINT), as floats; out of range reads zero.
void typedSum(const ComputeGroup& g) {
    auto a = g.bindings->typed<int32_t>(0);
    auto b = g.bindings->typed<float>(1);
    auto c = g.bindings->typed<uint32_t>(2);
    auto out = g.bindings->rwStructured<float>(0);
    // The views hold four elements, so i = 4 reads past each of the three on purpose.
    for (uint32_t i = 0; i < 5; ++i) out.store(i, float(a[i]) + b[i] + float(c[i]));
}

// The size of this struct is also the stride of the request view, so the buffer contents and the
// view change together.
struct SampleRequest {
    float u, v, lod;
    uint32_t useHeapSampler;
};

// u0[i] = t0.sampleLevel(sampler, request[i]) for the requests in t1.
void sampleTexture(const ComputeGroup& g) {
    auto tex = g.bindings->texture2D(0);
    auto requests = g.bindings->structured<SampleRequest>(1);
    auto out = g.bindings->rwStructured<float4>(0);
    // The first is the static sampler of the root signature, the second the one written into the
    // sampler heap and bound through the second table.
    Sampler clamp = g.bindings->sampler(0), wrap = g.bindings->sampler(0, 1);
    // The number of requests comes from the view, not from a constant, so the test decides it by
    // the element count it gives the view.
    for (uint32_t i = 0; i < requests.size(); ++i) {
        SampleRequest r = requests[i];
        out.store(i, tex.sampleLevel(r.useHeapSampler ? wrap : clamp, r.u, r.v, r.lod));
    }
}

// Stores the same values into three formats of read-write texture.
void storeFormats(const ComputeGroup& g) {
    // The first texel lies within 0 to 1. The second has 2 and -1, which a unorm format must clamp
    // and the float formats must keep.
    float4 values[2] = {{0.0f, 0.5f, 1.0f, 0.25f}, {2.0f, -1.0f, 0.333f, 1.0f}};
    for (uint32_t u = 0; u < 3; ++u) {
        RWTexture2D t = g.bindings->rwTexture2D(u);
        for (int x = 0; x < 2; ++x) t.store(x, 0, values[x]);
        t.store(5, 5, values[0]);  // outside: dropped
    }
}

// Each group writes its id (x | y << 10 | z << 20) at its place in the grid of groups.
void writeGroupIds(const ComputeGroup& g) {
    auto out = g.bindings->rwStructured<uint32_t>(0);
    const uint3 id = g.groupId, n = g.groupCount;
    // Ten bits per axis hold ids below 1024. In a 37 x 23 x 11 grid, group (5, 2, 1) writes
    // element (1 * 23 + 2) * 37 + 5 = 930.
    out.store((id.z * n.y + id.y) * n.x + id.x, id.x | (id.y << 10) | (id.z << 20));
}

// Notes the threads that run groups (a little work each, so that several take part).
std::mutex g_threadsMutex;
// Filled by every noteThreads group under the mutex and kept between dispatches, so a test clears
// it before it submits.
std::set<std::thread::id> g_threads;
void noteThreads(const ComputeGroup& g) {
    auto out = g.bindings->rwStructured<uint32_t>(0);
    uint32_t v = g.groupId.x;
    // The result is stored below, so the loop has a visible effect and cannot be optimised away.
    for (int i = 0; i < 20000; ++i) v = v * 1664525u + 1013904223u;
    out.store(g.groupId.x, v);
    // Locked only after the work, so that groups overlap in the loop and do not queue up behind
    // one another.
    std::lock_guard<std::mutex> lock(g_threadsMutex);
    g_threads.insert(std::this_thread::get_id());
}

// The name and group shape given here must equal those in the blobs below; a pipeline whose blob
// disagrees is refused. Kernels with fixed loops, such as the 64 steps of copySrv, depend on the
// shape too.
void registerDispatchKernels() {
    registerComputeKernel("softgpu_test_note_threads", noteThreads, 1, 1, 1);
    registerComputeKernel("softgpu_test_write_ids", writeIds, 4, 2, 1);
    registerComputeKernel("softgpu_test_write_group_ids", writeGroupIds, 1, 1, 1);
    registerComputeKernel("softgpu_test_copy_srv", copySrv, 64, 1, 1);
    registerComputeKernel("softgpu_test_sum_groups", sumGroups, 64, 1, 1);
    registerComputeKernel("softgpu_test_root_views", rootViews, 16, 1, 1);
    registerComputeKernel("softgpu_test_typed_sum", typedSum, 1, 1, 1);
    registerComputeKernel("softgpu_test_sample_texture", sampleTexture, 1, 1, 1);
    registerComputeKernel("softgpu_test_store_formats", storeFormats, 1, 1, 1);
    registerComputeKernel("softgpu_test_empty", emptyComputeKernel, 64, 1, 1);
}

// Each blob also carries the registration function, so the kernels can be registered from the blob
// itself.
constexpr KernelBlob kWriteIds = computeKernelBlob("softgpu_test_write_ids", 4, 2, 1, registerDispatchKernels);
constexpr KernelBlob kWriteGroupIds =
    computeKernelBlob("softgpu_test_write_group_ids", 1, 1, 1, registerDispatchKernels);
constexpr KernelBlob kCopySrv = computeKernelBlob("softgpu_test_copy_srv", 64, 1, 1, registerDispatchKernels);
constexpr KernelBlob kSumGroups = computeKernelBlob("softgpu_test_sum_groups", 64, 1, 1, registerDispatchKernels);
constexpr KernelBlob kRootViews = computeKernelBlob("softgpu_test_root_views", 16, 1, 1, registerDispatchKernels);
constexpr KernelBlob kTypedSum = computeKernelBlob("softgpu_test_typed_sum", 1, 1, 1, registerDispatchKernels);
constexpr KernelBlob kSampleTexture =
    computeKernelBlob("softgpu_test_sample_texture", 1, 1, 1, registerDispatchKernels);
constexpr KernelBlob kNoteThreads = computeKernelBlob("softgpu_test_note_threads", 1, 1, 1, registerDispatchKernels);
constexpr KernelBlob kStoreFormats =
    computeKernelBlob("softgpu_test_store_formats", 1, 1, 1, registerDispatchKernels);
constexpr KernelBlob kEmpty = computeKernelBlob("softgpu_test_empty", 64, 1, 1, registerDispatchKernels);

}  // namespace

// Fixture of the dispatch tests: adds the usual grid signature and the binding sequence to the
// pipeline fixture.
class Dispatch : public softgpu::testing::PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        // Several tests compare the count with an exact number, so each has to start from zero.
        resetOutOfRangeAccessCount();
    }
    // One UAV table at u0 and three root constants at b0.
    Ref<RootSignature> gridSignature() {
        // The order of the calls gives the parameter indices: the table is parameter 0 and the
        // constants are parameter 1.
        return rootSignature(RootLayout().table({range(DescriptorRangeType::Uav, 1, 0)}).constants(0, 0, 3));
    }
    // The root signature comes before any root argument and the heap before the table handle,
    // since a list refuses either the other way round. Callers set their root constants after this
    // call.
    void bindTable(RootSignature* rs, PipelineState* pso, DescriptorHeap* h, uint32_t parameter = 0) {
        list->setPipelineState(pso);
        list->setComputeRootSignature(rs);
        DescriptorHeap* heaps[] = {h};
        list->setDescriptorHeaps(1, heaps);
        list->setComputeRootDescriptorTable(parameter, gpuSlot(h, 0));
    }
};

TEST_F(Dispatch, EveryThreadOfTheGridWritesItsBytes) {
    Ref<RootSignature> rs = gridSignature();
    Ref<PipelineState> pso = pipeline(rs.get(), kWriteIds);
    ASSERT_TRUE(pso);
    EXPECT_EQ(pso->threadGroupSize(), (uint3{4, 2, 1}));
    const uint32_t w = 37, h = 21;  // not multiples of the group size
    Ref<Resource> out = uavBuffer(w * h * 4);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 1);
    structuredUav(views.get(), 0, out.get(), w * h, 4);
    bindTable(rs.get(), pso.get(), views.get());
    // The base lies above every bit of x | y << 16 in this grid, so even the element at (0, 0)
    // differs from memory that was never written.
    GridConstants c{w, h, 0x01000000};
    list->setComputeRoot32BitConstants(1, 3, &c, 0);
    // Rounded up to whole groups: 10 x 11 groups cover 40 x 22 threads, so three columns and one
    // row fall outside and must write nothing.
    list->dispatch((w + 3) / 4, (h + 1) / 2, 1);
    submitAndWait();
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(got[y * w + x], (x | (y << 16)) + 0x01000000) << x << "," << y;
    // The threads outside the grid were stopped by the kernel's own test, not by the bounds check
    // of the view.
    EXPECT_EQ(outOfRangeAccessCount(), 0u);
}

// Enough groups that a worker takes runs of them which cross rows and slices.
TEST_F(Dispatch, EveryGroupOfALargeGridRunsOnceWithItsId) {
    Ref<RootSignature> rs = gridSignature();
    Ref<PipelineState> pso = pipeline(rs.get(), kWriteGroupIds);
    ASSERT_TRUE(pso);
    // 9361 groups, with three different sizes that are not powers of two, so swapped axes or a
    // wrong row length would show in the ids.
    const uint32_t w = 37, h = 23, d = 11;
    Ref<Resource> out = uavBuffer(w * h * d * 4);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 1);
    structuredUav(views.get(), 0, out.get(), w * h * d, 4);
    bindTable(rs.get(), pso.get(), views.get());
    // The kernel reads no constants; they are set because the signature declares them.
    GridConstants c{};
    list->setComputeRoot32BitConstants(1, 3, &c, 0);
    list->dispatch(w, h, d);
    submitAndWait();
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), w * h * d);
    for (uint32_t z = 0; z < d; ++z)
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                ASSERT_EQ(got[(z * h + y) * w + x], x | (y << 10) | (z << 20)) << x << "," << y << "," << z;
}

TEST_F(Dispatch, RootConstantsAreTakenAsRecordedPerDispatch) {
    Ref<RootSignature> rs = gridSignature();
    Ref<PipelineState> pso = pipeline(rs.get(), kWriteIds);
    Ref<Resource> out = uavBuffer(8 * 4);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 1);
    structuredUav(views.get(), 0, out.get(), 8, 4);
    bindTable(rs.get(), pso.get(), views.get());
    // A 4 x 2 grid is exactly one group of this kernel, so each dispatch writes all eight
    // elements.
    GridConstants c{4, 2, 100};
    list->setComputeRoot32BitConstants(1, 3, &c, 0);
    list->dispatch(1, 1, 1);
    // Only the base changes for the second dispatch; it overwrites the first one's values.
    list->setComputeRoot32BitConstant(1, 500, 2);
    list->dispatch(1, 1, 1);
    submitAndWait();
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), 8);
    // 500 and not 100: the second dispatch ran last and with its own base.
    EXPECT_EQ(got[0], 500u);
    // Element 7 is x = 3, y = 1, so 3 + 65536 + 500 = 66039. Width and height must therefore have
    // survived the change of the base.
    EXPECT_EQ(got[7], (3u | (1u << 16)) + 500);
}

TEST_F(Dispatch, DescriptorsAreReadWhenTheDispatchExecutes) {
    Ref<RootSignature> rs = rootSignature(
        RootLayout().table({range(DescriptorRangeType::Srv, 1, 0), range(DescriptorRangeType::Uav, 1, 0)}));
    Ref<PipelineState> pso = pipeline(rs.get(), kCopySrv);
    // The buffers hold 1 to 128 and 1000 to 1127. They share no value, so the output tells which
    // one was read.
    std::vector<uint32_t> first(128), second(128);
    std::iota(first.begin(), first.end(), 1);
    std::iota(second.begin(), second.end(), 1000);
    Ref<Resource> a = uploadBuffer(first.data(), 512), b = uploadBuffer(second.data(), 512);
    Ref<Resource> out = uavBuffer(512);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 2);
    structuredSrv(views.get(), 0, a.get(), 128, 4);
    structuredUav(views.get(), 1, out.get(), 128, 4);
    bindTable(rs.get(), pso.get(), views.get());
    list->dispatch(2, 1, 1);
    // The list is closed and executed by hand here, because the descriptor has to change between
    // the two steps.
    ASSERT_EQ(list->close(), kOk);
    // After recording, before execution: the table's SRV now names the other buffer.
    structuredSrv(views.get(), 0, b.get(), 128, 4);
    CommandList* lists[] = {list.get()};
    queue->executeCommandLists(1, lists);
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), 128);
    EXPECT_EQ(got, second);
}

TEST_F(Dispatch, GroupsCombineThroughAtomicsInAnyOrder) {
    Ref<RootSignature> rs = rootSignature(
        RootLayout().table({range(DescriptorRangeType::Srv, 1, 0), range(DescriptorRangeType::Uav, 2, 0)}));
    Ref<PipelineState> pso = pipeline(rs.get(), kSumGroups);
    const uint32_t groups = 4096;
    std::vector<uint32_t> values(groups * 64);
    uint64_t expected = 0;
    // The inner assignment stores the value and hands it on to the sum. The shift keeps the top 8
    // bits, so 262144 values of at most 255 stay below 2^32 and the 32-bit total cannot wrap.
    for (uint32_t i = 0; i < values.size(); ++i) expected += values[i] = (i * 2654435761u) >> 24;
    Ref<Resource> in = uploadBuffer(values.data(), values.size() * 4);
    // The kernel uses u1 only, but the table's range covers u0 and u1, so u0 gets a small buffer
    // of its own.
    Ref<Resource> unused = uavBuffer(4), acc = uavBuffer(16);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 3);
    structuredSrv(views.get(), 0, in.get(), groups * 64, 4);
    structuredUav(views.get(), 1, unused.get(), 1, 4);
    structuredUav(views.get(), 2, acc.get(), 4, 4);
    bindTable(rs.get(), pso.get(), views.get());
    list->dispatch(groups, 1, 1);
    submitAndWait();
    // Element 0 is the running total, element 1 the total seen by the last group, element 2 the
    // number of finished groups.
    std::vector<uint32_t> got = contents<uint32_t>(acc.get(), 3);
    EXPECT_EQ(got[0], uint32_t(expected));
    EXPECT_EQ(got[1], uint32_t(expected));  // the last group saw every other group's sum
    EXPECT_EQ(got[2], groups);
}

TEST_F(Dispatch, RootDescriptorsReachTheirBuffers) {
    // Parameters 0, 1 and 2 lead to registers 1, 2 and 3, so taking an index for a register would
    // reach the wrong buffer.
    Ref<RootSignature> rs = rootSignature(RootLayout()
                                              .view(RootParameterType::Cbv, 1)
                                              .view(RootParameterType::Srv, 2)
                                              .view(RootParameterType::Uav, 3));
    Ref<PipelineState> pso = pipeline(rs.get(), kRootViews);
    RootViewConstants c{3, {}};
    std::vector<uint32_t> in(16);
    std::iota(in.begin(), in.end(), 10);
    Ref<Resource> cb = uploadBuffer(&c, sizeof c), src = uploadBuffer(in.data(), 64);
    Ref<Resource> out = uavBuffer(256);
    list->setPipelineState(pso.get());
    list->setComputeRootSignature(rs.get());
    list->setComputeRootConstantBufferView(0, cb->getGpuVirtualAddress());
    list->setComputeRootShaderResourceView(1, src->getGpuVirtualAddress());
    // The view starts 64 bytes into the buffer, which is element 16. A lost offset would put the
    // results into the first half.
    list->setComputeRootUnorderedAccessView(2, out->getGpuVirtualAddress() + 64);
    list->dispatch(1, 1, 1);
    submitAndWait();
    std::vector<uint32_t> got = contents<uint32_t>(out.get(), 32);
    for (uint32_t i = 0; i < 16; ++i) {
        // The 16 elements before the view must stay zero; after them, i = 2 gives 12 * 3 = 36.
        EXPECT_EQ(got[i], 0u);
        EXPECT_EQ(got[16 + i], (10 + i) * 3);
    }
}

TEST_F(Dispatch, TypedBuffersConvertTheirFormats) {
    Ref<RootSignature> rs = rootSignature(
        RootLayout().table({range(DescriptorRangeType::Srv, 3, 0), range(DescriptorRangeType::Uav, 1, 0)}));
    Ref<PipelineState> pso = pipeline(rs.get(), kTypedSum);
    // 16777217 is 2^24 + 1, the first whole number a float cannot hold; converted for the sum it
    // becomes 16777216.
    int32_t ints[4] = {-5, 1, 2, 16777217};
    float floats[4] = {0.5f, 0.25f, 1.5f, 0.0f};
    uint32_t uints[4] = {7, 8, 9, 0};
    Ref<Resource> a = uploadBuffer(ints, 16), b = uploadBuffer(floats, 16), c = uploadBuffer(uints, 16);
    Ref<Resource> out = uavBuffer(32);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 4);
    Format formats[] = {Format::R32Sint, Format::R32Float, Format::R32Uint};
    Resource* sources[] = {a.get(), b.get(), c.get()};
    for (uint32_t i = 0; i < 3; ++i) {
        ShaderResourceViewDesc d;
        d.format = formats[i];
        d.viewDimension = SrvDimension::Buffer;
        // Four elements, one fewer than the kernel reads.
        d.buffer.numElements = 4;
        device->createShaderResourceView(sources[i], &d, cpuSlot(views.get(), i));
    }
    structuredUav(views.get(), 3, out.get(), 8, 4);
    bindTable(rs.get(), pso.get(), views.get());
    list->dispatch(1, 1, 1);
    submitAndWait();
    std::vector<float> got = contents<float>(out.get(), 5);
    EXPECT_EQ(got[0], -5 + 0.5f + 7);
    EXPECT_EQ(got[1], 1 + 0.25f + 8);
    EXPECT_EQ(got[2], 2 + 1.5f + 9);
    EXPECT_EQ(got[3], 16777216.0f);  // integer values arrive exactly before the float sum
    EXPECT_EQ(got[4], 0.0f);         // past the views: zero
    // One read past the end in each of the three views, all at index 4.
    EXPECT_EQ(outOfRangeAccessCount(), 3u);
}

TEST_F(Dispatch, TexturesSampleThroughStaticAndHeapSamplers) {
    // Only the filter is set; the expected values rely on the default address mode being clamp.
    StaticSamplerDesc clampLinear;
    clampLinear.filter = Filter::MinMagMipLinear;
    // Parameter 0 holds the texture, the requests and the output, parameter 1 the heap sampler.
    // The static sampler needs no argument at all.
    Ref<RootSignature> rs = rootSignature(
        RootLayout()
            .table({range(DescriptorRangeType::Srv, 2, 0), range(DescriptorRangeType::Uav, 1, 0)})
            .table({range(DescriptorRangeType::Sampler, 1, 0, 1)})
            .sampler(clampLinear));
    Ref<PipelineState> pso = pipeline(rs.get(), kSampleTexture);
    // A 4x4 RGBA8 texture with three levels; level 0 red ramps along x, level 1 is 64,
    // level 2 is 200 (in the red channel).
    Ref<Resource> tex;
    HeapProperties hp;
    ASSERT_EQ(device->createCommittedResource(hp, HeapFlags::None,
                                              ResourceDesc::texture2D(Format::R8G8B8A8Unorm, 4, 4, 1, 3),
                                              ResourceStates::Common, tex),
              kOk);
    for (uint32_t mip = 0; mip < 3; ++mip) {
        const SubresourceLayout& l = tex->layout(mip);
        for (uint32_t y = 0; y < l.height; ++y)
            for (uint32_t x = 0; x < l.width; ++x) {
                // Texels are written straight into the texture's memory. Rows are rowPitch bytes
                // apart, which may be more than width * 4, and each level starts at its own
                // offset.
                uint8_t* p = tex->hostData() + l.offset + y * l.rowPitch + x * 4;
                // The red values of level 0 are 0, 80, 160 and 240; all the expected results
                // follow from these and from 64 and 200.
                p[0] = mip == 0 ? uint8_t(x * 80) : mip == 1 ? 64 : 200;
                p[1] = p[2] = 0;
                p[3] = 255;
            }
    }
    SampleRequest requests[] = {
        {0.5f, 0.5f, 0.0f, 0},  // between texels 1 and 2: (80 + 160) / 2
        {0.0f, 0.5f, 0.0f, 0},  // clamped edge: texel 0
        {0.0f, 0.5f, 0.0f, 1},  // wrapped edge: (texel 3 + texel 0) / 2
        {0.5f, 0.5f, 1.5f, 0},  // halfway between levels 1 and 2
        {0.5f, 0.5f, 9.0f, 0},  // clamped to the last level
    };
    Ref<Resource> req = uploadBuffer(requests, sizeof requests);
    Ref<Resource> out = uavBuffer(sizeof(float4) * 5);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 3);
    Ref<DescriptorHeap> samplers = heap(DescriptorHeapType::Sampler, 1);
    // With no description the view takes in the whole texture; the requests at level 1.5 and 9
    // need all three levels.
    device->createShaderResourceView(tex.get(), nullptr, cpuSlot(views.get(), 0));
    structuredSrv(views.get(), 1, req.get(), 5, sizeof(SampleRequest));
    structuredUav(views.get(), 2, out.get(), 5, sizeof(float4));
    SamplerDesc wrap;
    wrap.filter = Filter::MinMagMipLinear;
    wrap.addressU = wrap.addressV = TextureAddressMode::Wrap;
    device->createSampler(&wrap, cpuSlot(samplers.get(), 0));
    list->setPipelineState(pso.get());
    list->setComputeRootSignature(rs.get());
    // Views and samplers come from heaps of different types, so both are set in one call.
    DescriptorHeap* heaps[] = {views.get(), samplers.get()};
    list->setDescriptorHeaps(2, heaps);
    list->setComputeRootDescriptorTable(0, gpuSlot(views.get(), 0));
    list->setComputeRootDescriptorTable(1, gpuSlot(samplers.get(), 0));
    list->dispatch(1, 1, 1);
    submitAndWait();
    std::vector<float4> got = contents<float4>(out.get(), 5);
    EXPECT_NEAR(got[0].x, 120.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(got[1].x, 0.0f, 1e-5f);
    // u = 0 lies half a texel before the centre of texel 0, so wrapping mixes in texel 3: (240 +
    // 0) / 2 = 120.
    EXPECT_NEAR(got[2].x, 120.0f / 255.0f, 1e-5f);
    // Level 1.5 weighs both levels equally: (64 + 200) / 2 = 132.
    EXPECT_NEAR(got[3].x, 132.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(got[4].x, 200.0f / 255.0f, 1e-5f);
    EXPECT_NEAR(got[0].w, 1.0f, 1e-6f);
}

TEST_F(Dispatch, ReadWriteTexturesConvertOnStore) {
    Ref<RootSignature> rs = rootSignature(RootLayout().table({range(DescriptorRangeType::Uav, 3, 0)}));
    Ref<PipelineState> pso = pipeline(rs.get(), kStoreFormats);
    // The same values go through 8-bit unorm, half float and full float, in the order of the
    // registers u0 to u2.
    Format formats[] = {Format::R8G8B8A8Unorm, Format::R16G16B16A16Float, Format::R32G32B32A32Float};
    Ref<Resource> tex[3];
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 3);
    for (int i = 0; i < 3; ++i) {
        HeapProperties hp;
        ASSERT_EQ(device->createCommittedResource(
                      hp, HeapFlags::None,
                      ResourceDesc::texture2D(formats[i], 2, 1, 1, 1, ResourceFlags::AllowUnorderedAccess),
                      ResourceStates::UnorderedAccess, tex[i]),
                  kOk);
        device->createUnorderedAccessView(tex[i].get(), nullptr, nullptr, cpuSlot(views.get(), i));
    }
    bindTable(rs.get(), pso.get(), views.get());
    list->dispatch(1, 1, 1);
    submitAndWait();
    const uint8_t* unorm = tex[0]->hostData();
    // Scaled by 255 and rounded to nearest: 0.5 gives 128, 0.25 gives 64 and 0.333 gives 85. In
    // the second texel 2 is clamped to 255 and -1 to 0.
    EXPECT_EQ((std::vector<uint8_t>(unorm, unorm + 8)),
              (std::vector<uint8_t>{0, 128, 255, 64, 255, 0, 85, 255}));
    const auto* half = reinterpret_cast<const uint16_t*>(tex[1]->hostData());
    // Four halves make a texel, so index 1 is green of the first and indices 4 and 5 are red and
    // green of the second.
    EXPECT_EQ(half[1], 0x3800);  // 0.5
    EXPECT_EQ(half[4], 0x4000);  // 2.0
    EXPECT_EQ(half[5], 0xBC00);  // -1.0
    const auto* full = reinterpret_cast<const float*>(tex[2]->hostData());
    // Blue of the second texel. A 32-bit float target stores it unconverted, so the comparison can
    // be exact.
    EXPECT_EQ(full[6], 0.333f);
    // The store at (5, 5) is dropped once in each texture, and each drop is counted.
    EXPECT_EQ(outOfRangeAccessCount(), 3u);
}

TEST_F(Dispatch, BadRecordingsFailTheList) {
    Ref<RootSignature> rs = gridSignature();
    Ref<PipelineState> pso = pipeline(rs.get(), kWriteIds);
    // The cases below leave findings that this test does not take, so the fixture is told to
    // expect them.
    expectFindings = true;
    struct Case {
        const char* name;
        std::function<void()> record;
    };
    std::vector<Case> cases = {
        {"dispatch without a pipeline", [&] { list->dispatch(1, 1, 1); }},
        {"root argument before the signature", [&] { list->setComputeRoot32BitConstant(1, 0, 0); }},
        {"constants into the table parameter",
         [&] {
             list->setComputeRootSignature(rs.get());
             list->setComputeRoot32BitConstant(0, 0, 0);
         }},
        {"constants past the parameter",
         [&] {
             list->setComputeRootSignature(rs.get());
             uint32_t v[2] = {};
             // Two constants from index 2 would end at 4, but the parameter has three.
             list->setComputeRoot32BitConstants(1, 2, v, 2);
         }},
        {"parameter past the signature",
         [&] {
             list->setComputeRootSignature(rs.get());
             // The signature has parameters 0 and 1 only.
             list->setComputeRootConstantBufferView(7, 0);
         }},
        {"table handle outside every heap",
         [&] {
             list->setComputeRootSignature(rs.get());
             // No descriptor heap was set on the list, so no handle can lie in one.
             list->setComputeRootDescriptorTable(0, GpuDescriptorHandle{64});
         }},
        {"dispatch with another signature",
         [&] {
             // The pipeline was made with the grid signature. Each call is fine by itself; the
             // mismatch shows only at the dispatch.
             Ref<RootSignature> other = rootSignature(RootLayout().constants(0, 0, 1));
             list->setPipelineState(pso.get());
             list->setComputeRootSignature(other.get());
             list->dispatch(1, 1, 1);
         }},
    };
    for (Case& c : cases) {
        c.record();
        // The recording calls return nothing, so an error is kept by the list and comes out when
        // it is closed.
        EXPECT_EQ(list->close(), kErrorInvalidArg) << c.name;
        // The allocator is reset before the list is opened on it again, so every case starts from
        // an empty recording without the earlier error.
        ASSERT_EQ(allocator->reset(), kOk);
        ASSERT_EQ(list->reset(allocator.get()), kOk);
    }
}

TEST_F(Dispatch, AnUnsetRootArgumentIsAFindingAndReadsZero) {
    Ref<RootSignature> rs = gridSignature();
    Ref<PipelineState> pso = pipeline(rs.get(), kWriteIds);
    list->setPipelineState(pso.get());
    list->setComputeRootSignature(rs.get());
    GridConstants c{4, 2, 1};
    // The constants are set and the table is not, so the finding has to name parameter 0.
    list->setComputeRoot32BitConstants(1, 3, &c, 0);
    list->dispatch(1, 1, 1);
    submitAndWait();
    // The finding arises while the dispatch executes, so the queue must be idle before the
    // messages are taken.
    queue->waitIdle();
    std::vector<std::string> findings = takeValidationMessages();
    ASSERT_FALSE(findings.empty());
    EXPECT_NE(findings[0].find("root parameter 0 has no argument"), std::string::npos) << findings[0];
}

// The empty kernel skips only the groups: the dispatch is still observed and its bindings
// still checked, and the dispatches around it run as recorded.
TEST_F(Dispatch, AnEmptyKernelIsObservedAndCheckedButRunsNoGroup) {
    Ref<RootSignature> rs = gridSignature();
    Ref<PipelineState> empty = pipeline(rs.get(), kEmpty);
    Ref<PipelineState> ids = pipeline(rs.get(), kWriteIds);
    Ref<Resource> out = uavBuffer(8 * 4);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 1);
    structuredUav(views.get(), 0, out.get(), 8, 4);
    std::vector<std::pair<std::string, uint3>> seen;
    // The lambda captures nothing, so that it converts to a plain function pointer; the vector
    // reaches it through the user pointer.
    setWorkObserver(
        [](const ExecutedWork& w, void* user) {
            if (w.kind == ExecutedWork::Dispatch)
                static_cast<std::vector<std::pair<std::string, uint3>>*>(user)->push_back({w.kernel, w.size});
        },
        &seen);
    // Without its table first: a finding, as for any kernel.
    GridConstants c{4, 2, 7};
    list->setPipelineState(empty.get());
    list->setComputeRootSignature(rs.get());
    list->setComputeRoot32BitConstants(1, 3, &c, 0);
    list->dispatch(1, 1, 1);
    bindTable(rs.get(), empty.get(), views.get());
    // bindTable sets the signature again, so the constants are given again after it.
    list->setComputeRoot32BitConstants(1, 3, &c, 0);
    // About 67 million groups: only a dispatch that skips its groups gets through this quickly.
    list->dispatch(65535, 1024, 1);
    list->setPipelineState(ids.get());
    // Only the pipeline changes. The table and the constants carry over from the dispatch before,
    // which is why base 7 appears in the output below.
    list->dispatch(1, 1, 1);
    submitAndWait();
    queue->waitIdle();
    // The observer holds a pointer to the local vector, so it is removed before that goes away,
    // and after the queue is idle.
    setWorkObserver(nullptr, nullptr);
    std::vector<std::string> findings = takeValidationMessages();
    // One finding for the dispatch without its table; the two with complete bindings add none.
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find("root parameter 0 has no argument"), std::string::npos) << findings[0];
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].first, "softgpu_test_empty");
    EXPECT_EQ(seen[1].first, "softgpu_test_empty");
    EXPECT_EQ(seen[1].second.x, 65535u);
    EXPECT_EQ(seen[1].second.y, 1024u);
    EXPECT_EQ(seen[2].first, "softgpu_test_write_ids");
    std::vector<uint32_t> written = contents<uint32_t>(out.get(), 8);
    // Element 5 is x = 1, y = 1, so 1 + 65536 + 7 = 65544.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(written[i], ((i % 4) | ((i / 4) << 16)) + 7) << i;
}

TEST_F(Dispatch, PipelinesNeedARegisteredKernelOfTheirShape) {
    Ref<RootSignature> rs = gridSignature();
    ComputePipelineStateDesc d;
    d.rootSignature = rs.get();
    Ref<PipelineState> pso;
    constexpr KernelBlob unknown = computeKernelBlob("softgpu_test_no_such_kernel", 1, 1, 1);
    constexpr KernelBlob wrongShape = computeKernelBlob("softgpu_test_write_ids", 8, 8, 1, registerDispatchKernels);
    constexpr KernelBlob library = shaderLibraryBlob("softgpu_test_library");
    uint8_t junk[sizeof(KernelBlob)] = {1, 2, 3};
    // In order: a name nobody registered, a registered name with another shape, a library in place
    // of a kernel, bytes that are no blob, and a valid blob one byte short.
    std::pair<const void*, size_t> blobs[] = {{&unknown, sizeof unknown},
                                              {&wrongShape, sizeof wrongShape},
                                              {&library, sizeof library},
                                              {junk, sizeof junk},
                                              {&kWriteIds, sizeof kWriteIds - 1}};
    for (auto [bytes, size] : blobs) {
        d.cs = {bytes, size};
        EXPECT_EQ(device->createComputePipelineState(d, pso), kErrorInvalidArg);
        EXPECT_FALSE(pso);
    }
    // The blob is valid here, so the missing root signature is the only reason to refuse.
    d.cs = {&kWriteIds, sizeof kWriteIds};
    d.rootSignature = nullptr;
    EXPECT_EQ(device->createComputePipelineState(d, pso), kErrorInvalidArg);
    std::vector<std::string> findings = takeValidationMessages();
    // Five blobs and the missing signature leave one finding each, in the order of the calls, so
    // the first two can be checked by index.
    ASSERT_EQ(findings.size(), 6u);
    EXPECT_NE(findings[0].find("softgpu_test_no_such_kernel"), std::string::npos);
    EXPECT_NE(findings[1].find("thread-group size"), std::string::npos);
}

// The same fixture with two default adapters, so that the worker threads have to be shared between
// them.
class DispatchOnTwoAdapters : public Dispatch {
protected:
    std::vector<AdapterConfig> adapterConfigs() override { return {AdapterConfig{}, AdapterConfig{}}; }
};

TEST_F(DispatchOnTwoAdapters, ADispatchTakesItsShareOfTheWorkers) {
    Ref<RootSignature> rs = rootSignature(RootLayout().table({range(DescriptorRangeType::Uav, 1, 0)}));
    Ref<PipelineState> pso = pipeline(rs.get(), kNoteThreads);
    Ref<Resource> out = uavBuffer(4096 * 4);
    Ref<DescriptorHeap> views = heap(DescriptorHeapType::CbvSrvUav, 1);
    structuredUav(views.get(), 0, out.get(), 4096, 4);
    bindTable(rs.get(), pso.get(), views.get());
    // 4096 groups of 20000 steps each are enough work for several threads to join in.
    list->dispatch(4096, 1, 1);
    // Cleared after recording and before submission; the kernel does not run until the list is
    // submitted.
    g_threads.clear();
    submitAndWait();
    queue->waitIdle();
    uint32_t all = detail::WorkerPool::instance().concurrency();
    EXPECT_GE(g_threads.size(), 1u);
    // With two adapters a dispatch may use half the threads, rounded up: 4 of 8, 4 of 7, and still
    // 1 of 1. The count includes the calling thread.
    EXPECT_LE(g_threads.size(), (all + 1) / 2);
}
