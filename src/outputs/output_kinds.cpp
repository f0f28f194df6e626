#include "src/outputs/output_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nebx {

namespace {

struct OutputKindInfo {
    const char* name;
    softgpu::Format format;
    uint32_t bytesPerPixel;
    uint32_t channels;
    uint32_t bits;
    bool shared;
    // The path tracer blends each sample into the mean the buffer holds.
    bool runningMean = false;
};

using F = softgpu::Format;
constexpr uint32_t kChecker = 0x8000000;

constexpr OutputKindInfo kKinds[kOutputKindCount] = {
    {"Normal & Depth", F::R16G16B16A16Float, 8, 4, 0x800001, true},
    {"SVGF ID", F::R32Uint, 4, 1, kChecker, false},
    {"Velocity", F::R32G32Float, 8, 2, 0x400004, true},
    {"Albedo", F::R16G16B16A16Float, 8, 4, 0x4000000, true, true},
    {"RGB (beauty)", F::R16G16B16A16Float, 8, 4, 0, true},
    {"Additional", F::R32G32B32A32Float, 16, 4, 0x200500, false, true},
    {"Overlay", F::R8G8B8A8Unorm, 4, 4, 0x1000000, false},
    {"Checker Normal & Depth", F::R16G16B16A16Float, 8, 4, kChecker, false},
    {"Checker SVGF ID", F::R32Uint, 4, 1, kChecker, false},
    {"Checker Velocity", F::R32G32Float, 8, 2, kChecker, false},
    {"Checker RGB", F::R16G16B16A16Float, 8, 4, kChecker, false},
    {"Checker Reflected Albedo", F::R16G16B16A16Float, 8, 4, kChecker, false},
    {"Noise Level", F::R32Float, 4, 1, 0x2000000, false},
    {"Lighting", F::R32G32B32Float, 12, 3, 0x8, false, true},
    {"GI", F::R32G32B32Float, 12, 3, 0x20, false, true},
    {"Reflection", F::R32G32B32Float, 12, 3, 0x40, false, true},
    {"Specular", F::R32G32B32Float, 12, 3, 0x10, false, true},
    {"Refraction", F::R32G32B32Float, 12, 3, 0x80, false, true},
    {"Atmosphere", F::R32G32B32Float, 12, 3, 0x200, false, true},
    {"Diffuse Filter", F::R32G32B32Float, 12, 3, 0x800, false, true},
    {"Object Mask", F::R16G16B16A16Float, 8, 4, 0x1000, false},
    {"Material Mask", F::R16G16B16A16Float, 8, 4, 0x2000, false},
    {"World Position", F::R32G32B32A32Float, 16, 4, 0x10000000, false},
    {"Material Params", F::R16G16B16A16Float, 8, 4, 0x20000000, false},
};

const OutputKindInfo* kindInfo(int kind) {
    return kind >= 0 && kind < kOutputKindCount ? &kKinds[kind] : nullptr;
}

}  // namespace

bool denoiserUsesBuiltIn(int32_t mode) {
    return mode == kDenoiserBuiltIn || mode == kDenoiserBuiltInThenNvidiaAI ||
           mode == kDenoiserBuiltInThenIntel;
}

bool denoiserNeedsNvidia(int32_t mode) {
    return mode == kDenoiserNvidiaAI || mode == kDenoiserBuiltInThenNvidiaAI;
}

bool denoiserNeedsIntel(int32_t mode) { return mode == kDenoiserIntel || mode == kDenoiserBuiltInThenIntel; }

uint32_t denoiserOutputBits(int32_t mode, bool extraPass) {
    if (denoiserUsesBuiltIn(mode)) return kBuiltInDenoiserOutputBits;
    return kOtherDenoiserOutputBits | (extraPass ? kExtraPassOutputBits : 0u);
}

uint32_t composeOutputFlags(uint32_t elementFlags, int32_t denoiserMode, bool extraPass, bool offline,
                            bool rtxdi, bool initial) {
    uint32_t flags = (elementFlags & kRenderElementMask) | denoiserOutputBits(denoiserMode, extraPass);
    if (!offline) flags |= kOnlineOutputBits;
    if (rtxdi) flags |= initial ? kRtxdiInitialOutputBits : kRtxdiOutputBits;
    return flags;
}

uint32_t unreadOutputKinds(const OutputReaders& r) {
    if (!r.offline || r.debugView) return 0;
    constexpr int kAlbedo = 3, kFirstChecker = 7, kLastChecker = 11;
    uint32_t read = 1u << kBeautyOutput;
    if (r.builtInFilter) {
        // Every kind but the checker layer: the filter's guides and what its passes read.
        for (int kind = 0; kind < kOutputKindCount; ++kind)
            if (kind < kFirstChecker || kind > kLastChecker) read |= 1u << kind;
        // The layer's own filter runs only where a surface may be see-through; without one,
        // no id marks a pixel of the layer for the resolve. The temporal anti-aliasing and
        // the motion blur read the layer's motion of every pixel, and take the main layer's
        // where it is zero, as it stays until a see-through pixel writes it.
        if (r.seeThrough || ((r.temporalAa || r.motionBlur) && r.checkerMotionWritten))
            for (int kind = kFirstChecker; kind <= kLastChecker; ++kind) read |= 1u << kind;
    }
    // An element's kinds are read by the copy that saves it.
    const uint32_t elements = r.elementFlags & kRenderElementMask;
    for (int kind = 0; kind < kOutputKindCount; ++kind)
        if (outputKindBits(kind) & elements) read |= 1u << kind;
    if (r.albedoChannel) read |= 1u << kAlbedo;
    if (r.aiDenoiser) read |= 1u << kAlbedo | 1u << kNormalDepthOutput;
    const uint32_t motion = 1u << kVelocityOutput;
    if (r.temporalDenoiser || r.temporalAa) read |= motion;
    // The blur's gather weighs its taps by depth.
    if (r.motionBlur) read |= motion | 1u << kNormalDepthOutput;
    return ~read & ((1u << kOutputKindCount) - 1);
}

uint32_t outputBytesPerPixel(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info ? info->bytesPerPixel : 0;
}

uint64_t outputBufferBytes(int kind, uint64_t pixels) {
    const uint64_t records = uint64_t(outputBytesPerPixel(kind)) * pixels;
    return kind == kNormalDepthOutput ? records + uint64_t(outputBytesPerPixel(kind)) * ((pixels + 1) / 2)
                                      : records;
}

uint32_t outputChannelCount(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info ? info->channels : 0;
}

uint32_t outputKindBits(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info ? info->bits : 0;
}

bool isOutputDisabled(int kind, uint32_t outputFlags) {
    if (kind == kBeautyOutput) return false;
    const OutputKindInfo* info = kindInfo(kind);
    return !info || (info->bits & outputFlags) == 0;
}

const char* outputKindName(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info ? info->name : "";
}

softgpu::Format outputKindFormat(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info ? info->format : softgpu::Format::Unknown;
}

bool outputKindIsRunningMean(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info && info->runningMean;
}

bool outputKindIsShared(int kind) {
    const OutputKindInfo* info = kindInfo(kind);
    return info && info->shared;
}

int32_t clampMatteCount(int64_t count) {
    return static_cast<int32_t>(std::clamp<int64_t>(count, 0, kMaxMattes));
}

uint32_t importanceMapSize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return 0;
    return std::min<uint32_t>(std::max(width, height), 2048);
}

namespace {
// The sign-extended upper half of the double's bits.
int64_t upperBitsOfSine(int64_t x) {
    const double s = std::sin(static_cast<double>(x >> 16));
    uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    return static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
}
}  // namespace

float animatedNoiseValue(int32_t frameCounter) {
    constexpr uint64_t kMultiplier = 0x5DEECE66Dull;
    // Wrap-around arithmetic on unsigned values, shifts on signed ones.
    uint64_t x = static_cast<uint64_t>(int64_t(frameCounter)) * kMultiplier + 11;
    int64_t s = upperBitsOfSine(static_cast<int64_t>(x));
    x = ((static_cast<uint64_t>(s) + x) & 0xFFFFFFFFFFFFull) * kMultiplier + 11;
    s = upperBitsOfSine(static_cast<int64_t>(x));
    const int64_t r = (static_cast<int64_t>(static_cast<uint64_t>(s) + x) >> 18) & 0x3FFFFFFF;
    // The largest raw values round up to 1 in float; the value stays below 1.
    return std::min(static_cast<float>(static_cast<double>(r) * 0x1p-30), 0x1.fffffep-1f);
}

}  // namespace nebx
