/*
 * Checks mip chains generated on the software GPU against an area-average reference computed on
 * the CPU in double precision. The fixture fills level 0 with seeded noise through host memory,
 * hands the texture to a pass instance and collects the executed dispatches and barriers through a
 * registered observer. The tests then examine the recorded work, the descriptors left in the
 * instance's heap and the texels read back. Reading back needs an idle queue, which expectChain
 * and work wait for themselves. The collected work is not cleared between generations, so a test
 * that generates twice sees the entries of both.
 */
#include "src/textures/generate_mips_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <random>
#include <vector>

#include "platform/softgpu/descriptor_heap.h"
#include "platform/softgpu/work_observer.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_fixture_test.h"

using namespace nebx;
using softgpu::Format;
using softgpu::Ref;

namespace {

// ---- A CPU reference: the area average of each level, in linear light, from level 0.

struct Pixel {
    double c[4];
};
// Texels lie row after row without padding, unlike the rows of a resource, which are rowPitch
// bytes apart.
struct Image {
    uint32_t w = 0, h = 0;
    std::vector<Pixel> px;
    Pixel& at(uint32_t x, uint32_t y) { return px[size_t(y) * w + x]; }
    const Pixel& at(uint32_t x, uint32_t y) const { return px[size_t(y) * w + x]; }
};

// Mode 1 raises to the power p, mode 2 applies the sRGB curve and ignores p, and other modes
// return v unchanged. Mode 1 cuts negatives to 0 because pow of a negative base with a fractional
// exponent is NaN.
double toLinear(double v, int mode, double p) {
    if (mode == 1) return std::pow(std::max(v, 0.0), p);
    if (mode == 2) return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    return v;
}
// The inverse of toLinear. Mode 2 also limits the value to 0..1, while mode 1 lets values above 1
// through; expectChain clamps those for 8-bit formats.
double fromLinear(double v, int mode, double p) {
    if (mode == 1) return std::pow(std::max(v, 0.0), 1.0 / p);
    if (mode == 2) {
        v = std::clamp(v, 0.0, 1.0);
        return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    }
    return v;
}

// The share of input texel i that output texel o of n covers, of m inputs.
double overlap(uint32_t i, uint32_t o, uint32_t m, uint32_t n) {
    // With 5 inputs and 2 outputs, an output spans 2.5 inputs. Input 2 reaches from 2 to 3 and
    // output 0 ends at 2.5, so its share is 0.5 / 2.5 = 0.2; output 1 takes the same share from
    // the other half. The shares of one output add up to 1.
    double ratio = double(m) / n;
    double lo = std::max<double>(i, o * ratio), hi = std::min<double>(i + 1, (o + 1) * ratio);
    return hi > lo ? (hi - lo) / ratio : 0.0;
}

// Each side halves, rounding down but not below 1, so 5 x 3 becomes 2 x 1. For an odd side the
// ratio exceeds 2 and an input on the border between two outputs counts partly in both.
Image downsample(const Image& in) {
    Image out;
    out.w = std::max(in.w / 2, 1u);
    out.h = std::max(in.h / 2, 1u);
    // The texels must start at zero, since the loop below adds weighted inputs to them.
    out.px.assign(size_t(out.w) * out.h, Pixel{});
    double rx = double(in.w) / out.w, ry = double(in.h) / out.h;
    // The inner bounds visit the inputs an output touches: from 5 rows to 2, output row 1 takes
    // rows 2 to 4. The min with the input size stops a rounded-up product from reaching past the
    // last row or column.
    for (uint32_t y = 0; y < out.h; ++y)
        for (uint32_t x = 0; x < out.w; ++x)
            for (uint32_t j = uint32_t(y * ry);
                 j < std::min<uint32_t>(in.h, uint32_t(std::ceil((y + 1) * ry))); ++j)
                for (uint32_t i = uint32_t(x * rx);
                     i < std::min<uint32_t>(in.w, uint32_t(std::ceil((x + 1) * rx))); ++i) {
                    double weight = overlap(i, x, in.w, out.w) * overlap(j, y, in.h, out.h);
                    for (int c = 0; c < 4; ++c) out.at(x, y).c[c] += in.at(i, j).c[c] * weight;
                }
    return out;
}

// bytes is the size of a whole texel; channels that are not unorm8 are read as 32-bit floats.
struct TexelFormat {
    Format format;
    uint32_t bytes;
    int channels;
    bool unorm8;
};

// Channels the format lacks read as 0, and a lacking alpha as 1, so one-channel textures go
// through the same four-channel comparison.
double readChannel(const uint8_t* texel, const TexelFormat& f, int c) {
    if (c >= f.channels) return c == 3 ? 1.0 : 0.0;
    if (f.unorm8) return texel[c] / 255.0;
    float v;
    std::memcpy(&v, texel + 4 * c, 4);
    return v;
}

// Reads host memory directly, so the GPU work that writes the level must have finished before the
// call.
Image readLevel(const softgpu::Resource& r, uint32_t subresource, const TexelFormat& f) {
    const softgpu::SubresourceLayout& l = r.layout(subresource);
    Image img;
    img.w = l.width;
    img.h = l.height;
    img.px.resize(size_t(img.w) * img.h);
    for (uint32_t y = 0; y < img.h; ++y)
        for (uint32_t x = 0; x < img.w; ++x)
            for (int c = 0; c < 4; ++c)
                img.at(x, y).c[c] =
                    readChannel(r.hostData() + l.offset + size_t(y) * l.rowPitch + x * f.bytes, f, c);
    return img;
}

// The observer callback takes a plain function and a pointer, so collect gets its object back from
// self. The mutex keeps an append from overlapping the copy that work makes.
struct Observed {
    std::mutex mutex;
    std::vector<softgpu::ExecutedWork> work;
    static void collect(const softgpu::ExecutedWork& w, void* self) {
        auto* o = static_cast<Observed*>(self);
        std::lock_guard<std::mutex> lock(o->mutex);
        o->work.push_back(w);
    }
};

}  // namespace

class GenerateMips : public nebx::testing::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        pass.init(device.get());
        ASSERT_TRUE(pass.rootSignature && pass.pipelineState);
        // The instance is built before the observer is set, so work done by its constructor does
        // not appear in the lists the tests count.
        instance = std::make_unique<GenerateMipsPassInstance>(&pass);
        softgpu::setWorkObserver(&Observed::collect, &observed);
    }
    void TearDown() override {
        // The observer holds a pointer to a member of this fixture and must be unset before the
        // fixture goes away.
        softgpu::setWorkObserver(nullptr, nullptr);
        instance.reset();
        DeviceTest::TearDown();
    }
    // The number of levels below level 0, at most 12: 640 x 480 gives floor(log2(640)) = 9, and
    // 8192 x 2 gives 12 instead of 13. Callers add 1 where level 0 counts too.
    static uint32_t levelsOf(uint32_t w, uint32_t h) {
        return std::min<uint32_t>(static_cast<uint32_t>(std::floor(std::log2(double(std::max(w, h))))), 12);
    }
    Ref<softgpu::Resource> texture(const TexelFormat& f, uint32_t w, uint32_t h, uint32_t mips) {
        return createTexture2D(
            *device, w, h, static_cast<uint32_t>(f.format), softgpu::ResourceFlags::AllowUnorderedAccess,
            softgpu::ResourceStates::UnorderedAccess, heap(softgpu::HeapType::Default), mips);
    }
    // A source with its whole chain (or level 0 only), level 0 filled with noise.
    TextureRecord source(const TexelFormat& f, uint32_t w, uint32_t h, bool ownChain, uint32_t seed = 7) {
        TextureRecord t;
        t.resource = texture(f, w, h, ownChain ? levelsOf(w, h) + 1 : 1);
        t.format = static_cast<uint32_t>(f.format);
        t.width = w;
        t.height = h;
        t.bytesPerPixel = f.bytes;
        t.state = softgpu::ResourceStates::GenericRead;
        // A fixed seed gives the same noise on every run.
        std::mt19937 rng(seed);
        const softgpu::SubresourceLayout& l = t.resource->layout(0);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = t.resource->hostData() + l.offset + size_t(y) * l.rowPitch;
            if (f.unorm8) {
                for (uint32_t i = 0; i < w * f.bytes; ++i) row[i] = static_cast<uint8_t>(rng() >> 24);
            } else {
                for (uint32_t i = 0; i < w * uint32_t(f.channels); ++i) {
                    // The upper 24 bits of the random number fit a float exactly, giving values
                    // from 0 up to but not including 4, so the float chains are also tested above
                    // 1.
                    float v = float(rng() >> 8) / float(1 << 24) * 4.0f;
                    std::memcpy(row + 4 * i, &v, 4);
                }
            }
        }
        return t;
    }
    // Every generated level against the reference, in the texture's own levels or in the
    // destination's (which start at level 1): each level as the area average of the level
    // stored below it, within `tolerance`, and the whole chain as the average of level 0,
    // within `tolerance` per level for the rounding that storing each level adds.
    void expectChain(const TexelFormat& f, const TextureRecord& src, const softgpu::Resource* dst, int mode,
                     double p, double tolerance) {
        direct->waitIdle();
        // Takes the image by value, so the caller's copy keeps its stored values. Alpha is left
        // out because it is averaged without conversion.
        auto linear = [&](Image img) {
            for (auto& px : img.px)
                for (int c = 0; c < 3; ++c) px.c[c] = toLinear(px.c[c], mode, p);
            return img;
        };
        // Level numbers count from the source's level 0; a destination has no copy of that level,
        // so level 1 is its subresource 0.
        auto stored = [&](uint32_t level) {
            if (level == 0) return readLevel(*src.resource, 0, f);
            return dst ? readLevel(*dst, level - 1, f) : readLevel(*src.resource, level, f);
        };
        // Compares in stored values, not in linear light, so that the tolerance can be given in
        // steps of the format.
        auto worstDifference = [&](const Image& got, const Image& ref) {
            double worst = 0;
            for (size_t i = 0; i < ref.px.size(); ++i)
                for (int c = 0; c < 4; ++c) {
                    double expected = c < 3 ? fromLinear(ref.px[i].c[c], mode, p) : ref.px[i].c[c];
                    if (f.unorm8) expected = std::clamp(expected, 0.0, 1.0);
                    worst = std::max(worst, std::abs(got.px[i].c[c] - expected));
                }
            return worst;
        };
        // chain is carried on in double precision without rounding, while below is replaced by the
        // level actually stored. The first shows drift over the whole chain, the second the error
        // of a single step.
        Image chain = linear(stored(0));
        Image below = stored(0);
        uint32_t levels = levelsOf(src.width, src.height);
        for (uint32_t level = 1; level <= levels; ++level) {
            chain = downsample(chain);
            Image got = stored(level);
            // The sizes must agree before the texels are compared, since worstDifference indexes
            // both images by the reference's count.
            ASSERT_EQ(got.w, chain.w) << level;
            ASSERT_EQ(got.h, chain.h) << level;
            EXPECT_LE(worstDifference(got, downsample(linear(below))), tolerance)
                << "level " << level << " of " << src.width << " x " << src.height;
            // At level 3 of an 8-bit texture with a tolerance of 1.01 / 255, the chain may be off
            // by 3.03 / 255.
            EXPECT_LE(worstDifference(got, chain), tolerance * level)
                << "chain to level " << level << " of " << src.width << " x " << src.height;
            below = std::move(got);
        }
    }
    // Returns a copy taken after the queue is idle, holding everything executed since SetUp.
    std::vector<softgpu::ExecutedWork> work() {
        direct->waitIdle();
        std::lock_guard<std::mutex> lock(observed.mutex);
        return observed.work;
    }
    const softgpu::Descriptor& slot(uint32_t i) { return instance->heap->descriptors()[i]; }

    GenerateMipsPass pass;
    std::unique_ptr<GenerateMipsPassInstance> instance;
    Observed observed;
    const TexelFormat rgba8{Format::R8G8B8A8Unorm, 4, 4, true};
    const TexelFormat r8{Format::R8Unorm, 1, 1, true};
    const TexelFormat rgba32f{Format::R32G32B32A32Float, 16, 4, false};
};

TEST_F(GenerateMips, TheInstanceStartsWithAZeroCounter) {
    EXPECT_EQ(instance->batchLimit, 1u);
    EXPECT_EQ(instance->batchesRecorded, 0u);
    EXPECT_EQ(instance->firstFreeSlot, 0u);
    ASSERT_TRUE(instance->heap && instance->counter);
    EXPECT_EQ(instance->heap->getDesc().numDescriptors, 15u);
    EXPECT_EQ(instance->counter->getDesc().width, 4u);
    // The completed value equals the last one submitted, so nothing is left pending after
    // construction.
    EXPECT_EQ(direct->fence->getCompletedValue(), direct->lastValue);  // it waited
    EXPECT_EQ(pass.rootSignature->name(), "Generate Mips Root Signature");
    const auto& params = pass.rootSignature->parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1].num32BitValues, 8u);
    ASSERT_EQ(pass.rootSignature->staticSamplers().size(), 1u);
    EXPECT_EQ(pass.rootSignature->staticSamplers()[0].registerSpace, 1u);
    EXPECT_THROW(GenerateMipsPassInstance(nullptr), softgpu::ResultError);
    try {
        queryGraphicsCommandList4(nullptr);
        ADD_FAILURE() << "a null list must raise";
    } catch (const softgpu::ResultError& e) {
        EXPECT_EQ(e.result(), softgpu::kErrorPointer);
    }
    EXPECT_TRUE(queryGraphicsCommandList4(direct->list) == direct->list);
}

TEST_F(GenerateMips, AMissingWrapperRaisesAnInvalidPointer) {
    // The texture has levels to build, so the call cannot end early the way a 1 x 1 texture does.
    TextureRecord t = source(rgba8, 4, 4, true);
    try {
        instance->generate(nullptr, t, nullptr, 0, 1.0f);
        ADD_FAILURE() << "a missing wrapper must raise";
    } catch (const softgpu::ResultError& e) {
        EXPECT_EQ(e.result(), softgpu::kErrorPointer);
    }
}

TEST_F(GenerateMips, OneByOneRecordsNothing) {
    TextureRecord t = source(rgba8, 1, 1, true);
    // An unchanged value after the call shows that nothing was submitted, not even an empty list.
    uint64_t before = direct->lastValue;
    instance->generate(direct, t, nullptr, 0, 1.0f);
    EXPECT_EQ(direct->lastValue, before);
    EXPECT_TRUE(work().empty());
    EXPECT_EQ(instance->batchesRecorded, 0u);
}

TEST_F(GenerateMips, APowerOfTwoChainIsOneDispatchOfTiles) {
    TextureRecord t = source(r8, 1024, 1024, true);
    instance->generate(direct, t, nullptr, 0, 1.0f);
    std::vector<softgpu::ExecutedWork> w = work();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].kind, softgpu::ExecutedWork::Dispatch);
    // 1024 / 16 = 64, so each group covers a tile of 64 x 64 texels of level 0.
    EXPECT_EQ(w[0].size, (softgpu::uint3{16, 16, 1}));
    // Slot 2 is level 6; slots 3 to 12 are levels 1 to 10.
    EXPECT_EQ(slot(2).resource, t.resource.get());
    EXPECT_EQ(slot(2).firstMip, 6u);
    for (uint32_t level = 1; level <= 10; ++level) EXPECT_EQ(slot(2 + level).firstMip, level);
    EXPECT_EQ(slot(13).kind, softgpu::DescriptorKind::Empty);
    EXPECT_EQ(slot(1).kind, softgpu::DescriptorKind::ShaderResource);
    EXPECT_EQ(slot(1).mipCount, 11u);
    EXPECT_EQ(instance->batchesRecorded, 1u);
    // Ten levels fill slots 3 to 12, so the next free one is 3 + 10 = 13.
    EXPECT_EQ(instance->firstFreeSlot, 13u);
    // The tolerance is one 8-bit step with a little slack for floating-point error.
    expectChain(r8, t, nullptr, 0, 1.0, 1.01 / 255);
    // The last group put the counter back for the next generation.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(instance->counter->hostData()), 0u);
}

TEST_F(GenerateMips, TheLargestSingleDispatchBuildsTwelveLevels) {
    TextureRecord t = source(r8, 4096, 4096, true);
    instance->generate(direct, t, nullptr, 0, 1.0f);
    std::vector<softgpu::ExecutedWork> w = work();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].size, (softgpu::uint3{64, 64, 1}));
    // Level 12 lands in slot 2 + 12 = 14, the last of the heap's 15.
    EXPECT_EQ(slot(14).firstMip, 12u);
    // The top level (1 x 1) is the mean of level 0.
    direct->waitIdle();
    const softgpu::SubresourceLayout& base = t.resource->layout(0);
    double mean = 0;
    // The sum stays below 2^32, so the double holds it exactly and the mean carries no accumulated
    // error.
    for (uint32_t y = 0; y < 4096; ++y)
        for (uint32_t x = 0; x < 4096; ++x)
            mean += t.resource->hostData()[base.offset + size_t(y) * base.rowPitch + x];
    mean /= 4096.0 * 4096.0 * 255.0;
    EXPECT_NEAR(readLevel(*t.resource, 12, r8).at(0, 0).c[0], mean, 1.01 / 255);
}

TEST_F(GenerateMips, WiderThan4096GoesLevelByLevel) {
    // Both sides are powers of two, so it is the width alone that rules out the single dispatch.
    TextureRecord t = source(r8, 8192, 2, true);
    instance->generate(direct, t, nullptr, 0, 1.0f);
    std::vector<softgpu::ExecutedWork> w = work();
    int dispatches = 0;
    for (const auto& e : w) dispatches += e.kind == softgpu::ExecutedWork::Dispatch;
    // Twelve levels, although 8192 would halve 13 times: the last one built is 2 x 1.
    EXPECT_EQ(dispatches, 12);
    expectChain(r8, t, nullptr, 0, 1.0, 1.01 / 255);
}

TEST_F(GenerateMips, OtherSizesDispatchPerLevelWithBarriers) {
    TextureRecord t = source(rgba8, 640, 480, true);
    instance->generate(direct, t, nullptr, 0, 1.0f);
    std::vector<softgpu::ExecutedWork> w = work();
    // Each size is that of the level written, with odd sides rounded down: 15 becomes 7, then 3,
    // then 1.
    softgpu::uint3 sizes[] = {{320, 240, 1}, {160, 120, 1}, {80, 60, 1}, {40, 30, 1}, {20, 15, 1},
                              {10, 7, 1},    {5, 3, 1},     {2, 1, 1},   {1, 1, 1}};
    ASSERT_EQ(w.size(), 18u);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(w[2 * i].kind, softgpu::ExecutedWork::Dispatch) << i;
        EXPECT_EQ(w[2 * i].size, sizes[i]) << i;
        EXPECT_EQ(w[2 * i + 1].kind, softgpu::ExecutedWork::UavBarrier) << i;
        EXPECT_EQ(w[2 * i + 1].resource, t.resource.get()) << i;
    }
    expectChain(rgba8, t, nullptr, 0, 1.0, 1.01 / 255);
}

TEST_F(GenerateMips, ADestinationTakesTheChainFromItsLevelZero) {
    TextureRecord t = source(rgba8, 8, 4, false);
    // The source is 8 x 4, so its level 1 is 4 x 2, which is the destination's level 0.
    Ref<softgpu::Resource> dst = texture(rgba8, 4, 2, 3);
    instance->generate(direct, t, dst, 0, 1.0f);
    EXPECT_EQ(work().size(), 1u);
    EXPECT_EQ(slot(2).kind, softgpu::DescriptorKind::Empty);  // fewer than 6 levels
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(slot(3 + i).resource, dst.get());
        EXPECT_EQ(slot(3 + i).firstMip, i);
    }
    EXPECT_EQ(slot(6).kind, softgpu::DescriptorKind::Empty);
    expectChain(rgba8, t, dst.get(), 0, 1.0, 1.01 / 255);
    // Non-power-of-two with a destination: per level, barriers on the destination.
    TextureRecord odd = source(rgba32f, 37, 11, false, 3);
    Ref<softgpu::Resource> oddDst = texture(rgba32f, 18, 5, 5);
    instance->generate(direct, odd, oddDst, 0, 1.0f);
    std::vector<softgpu::ExecutedWork> w = work();
    // One dispatch from the first generation, then five levels of a dispatch and a barrier each.
    ASSERT_EQ(w.size(), 1u + 10u);
    EXPECT_EQ(w.back().resource, oddDst.get());
    expectChain(rgba32f, odd, oddDst.get(), 0, 1.0, 1e-5);
}

TEST_F(GenerateMips, GammaAndSrgbAverageInLinearLight) {
    struct Case {
        int mode;
        float p;
        uint32_t w, h;
    } cases[] = {{1, 2.2f, 64, 64}, {2, 1.0f, 64, 64}, {2, 1.0f, 256, 128}, {1, 2.2f, 100, 60}};
    // The cases cover both curves on square and non-square sizes, the last with sides that are not
    // powers of two, all through the same instance.
    for (const Case& c : cases) {
        TextureRecord t = source(rgba8, c.w, c.h, true, c.w + c.mode);
        instance->generate(direct, t, nullptr, c.mode, c.p);
        expectChain(rgba8, t, nullptr, c.mode, c.p, 2.01 / 255);
    }
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(instance->counter->hostData()), 0u);
}

TEST_F(GenerateMips, EachGenerationAfterTheFirstWaitsForTheOneBefore) {
    TextureRecord a = source(rgba32f, 128, 32, true, 1), b = source(rgba32f, 128, 32, true, 2);
    instance->generate(direct, a, nullptr, 0, 1.0f);
    uint64_t first = direct->lastValue;
    instance->generate(direct, b, nullptr, 0, 1.0f);
    // The second generation waited for the first before it wrote the heap again.
    EXPECT_GE(direct->fence->getCompletedValue(), first);
    // The count is 1 and not 2, so the second generation started it afresh.
    EXPECT_EQ(instance->batchesRecorded, 1u);
    // 128 x 32 has log2(128) = 7 levels, placed from slot 3 on.
    EXPECT_EQ(instance->firstFreeSlot, 3u + 7u);
    // Checking the first texture as well would show a heap overwritten while its generation was
    // still using it.
    expectChain(rgba32f, a, nullptr, 0, 1.0, 1e-5);
    expectChain(rgba32f, b, nullptr, 0, 1.0, 1e-5);
}
