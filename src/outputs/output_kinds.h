// The per-pixel output buffers of the path tracer: their sizes, names and layouts, which
// of them exist under a set of output flags, and the render settings that choose them.
#pragma once

#include <cstdint>

#include "platform/softgpu/types.h"

namespace nebx {

inline constexpr int kOutputKindCount = 24;
// The beauty output exists under every set of flags.
inline constexpr int kBeautyOutput = 4;
// "Normal & Depth": half normal xyz and depth; the one output whose two frame parities stay
// apart on one device. Its buffer ends in a plane of one float a pixel, the same depth at
// full range and precision, which the Z element reads: a half stops at 65,504 units.
inline constexpr int kNormalDepthOutput = 0;
// "Velocity": two floats a pixel, the motion in pixels since the previous frame.
inline constexpr int kVelocityOutput = 2;
// "Checker Velocity": the checker layer's motion, which only see-through pixels make other than zero.
inline constexpr int kCheckerVelocityOutput = 9;
// The one output that is a texture at the display size rather than a buffer at the render size.
inline constexpr int kOverlayOutput = 6;
// The copy of the outputs between devices has room for this many mattes; every matte count
// read from options or files is clamped to it.
inline constexpr int32_t kMaxMattes = 32;
// The render-element bits the application selects.
inline constexpr uint32_t kRenderElementMask = 0x7FFF;

// Output-flag bits of the denoiser modes, the online outputs and RTXDI.
inline constexpr uint32_t kBuiltInDenoiserOutputBits = 0x0CE00000;
inline constexpr uint32_t kOtherDenoiserOutputBits = 0x04800000;
inline constexpr uint32_t kExtraPassOutputBits = 0x00400000;
inline constexpr uint32_t kOnlineOutputBits = 0x03000000;
inline constexpr uint32_t kRtxdiOutputBits = 0x30000000;
inline constexpr uint32_t kRtxdiInitialOutputBits = 0x34800000;

enum DenoiserMode : int32_t {
    kDenoiserNvidiaAI = 0,
    kDenoiserBuiltIn = 1,
    kDenoiserBuiltInThenNvidiaAI = 2,
    kDenoiserIntel = 3,
    kDenoiserBuiltInThenIntel = 4,
};

// Modes 1, 2 and 4 run the built-in denoiser first.
bool denoiserUsesBuiltIn(int32_t mode);
// Modes 0 and 2 need the NVIDIA denoiser, modes 3 and 4 the Intel one.
bool denoiserNeedsNvidia(int32_t mode);
bool denoiserNeedsIntel(int32_t mode);
// The output-flag bits a denoiser mode adds (the extra-pass bit only for modes without the
// built-in denoiser).
uint32_t denoiserOutputBits(int32_t mode, bool extraPass);

// The output flags for a set of render elements (low 15 bits) under a denoiser mode.
// `initial` is the core's construction, which adds more bits for RTXDI.
uint32_t composeOutputFlags(uint32_t elementFlags, int32_t denoiserMode, bool extraPass, bool offline,
                            bool rtxdi, bool initial = false);

// What reads the path tracer's outputs in a frame.
struct OutputReaders {
    bool offline = false;
    uint32_t elementFlags = 0;   // the requested render elements
    bool albedoChannel = false;  // the saved file's albedo channel
    bool aiDenoiser = false;     // an AI denoiser runs on this frame's image
    bool builtInFilter = false;  // the built-in filter or its resolve reads the guides
    bool temporalDenoiser = false;
    bool motionBlur = false;
    bool temporalAa = false;
    bool debugView = false;  // a debug view shows one of the buffers
    bool seeThrough = true;  // a surface of the scene may let paths through (refraction)
    // The checker layer's motion may be other than zero: a see-through pixel wrote it since
    // the buffers were made (zeroed).
    bool checkerMotionWritten = true;
};
// The output kinds (bit k: kind k) that nothing reads; only an offline frame has any, since
// the viewport's passes read every guide. The built-in filter reads its guides, and the
// checker layer only where a surface may be see-through, or where the motion readers would
// find motion in it.
uint32_t unreadOutputKinds(const OutputReaders& readers);

// Size and channel count of one pixel of a kind; 0 for kinds outside 0..23.
uint32_t outputBytesPerPixel(int kind);
uint32_t outputChannelCount(int kind);
// Bytes of a kind's buffer of `pixels`: its records, and for "Normal & Depth" the float depth
// plane after them, rounded up to whole records so that a view of records covers it; 0 for
// kinds outside 0..23.
uint64_t outputBufferBytes(int kind, uint64_t pixels);
// The flag bits any one of which makes a kind exist (0 for the beauty output).
uint32_t outputKindBits(int kind);
// True when the kind does not exist under the flags; never for the beauty output, always
// for kinds outside 0..23.
bool isOutputDisabled(int kind, uint32_t outputFlags);
// "Normal & Depth", "SVGF ID" ... for kinds 0..23, "" otherwise.
const char* outputKindName(int kind);
// The pixel layout of a kind (only the overlay is created with it).
softgpu::Format outputKindFormat(int kind);
// The AI denoiser's inputs are created in shared committed memory.
bool outputKindIsShared(int kind);
// A sample is blended into the mean the kind's buffer holds ("Albedo", "Additional", the light
// elements), rather than written whole or kept apart per frame parity.
bool outputKindIsRunningMean(int kind);

// A matte count from options, files or settings, clamped to 0..kMaxMattes.
int32_t clampMatteCount(int64_t count);

// The record that TamiroCore::setRenderSettings takes.
struct RenderSettings {
    int32_t width = 0;
    int32_t height = 0;
    bool upscale = false;
    bool offline = false;
    bool noDenoise = false;
    bool noLightCache = false;
    int32_t denoiserMode = kDenoiserNvidiaAI;
    uint32_t elementFlags = 0;
    int32_t matteCount = 0;
};

// The figures that the render set-up dialog shows before a size is applied.
struct MemoryEstimate {
    uint64_t totalBytes = 0;
    uint64_t postProcessBytes[2] = {0, 0};
};

// Side of the square importance map of an environment image; 0 when the image is empty.
uint32_t importanceMapSize(uint32_t width, uint32_t height);

// The frame random value of an animated noise pattern for the scene's frame counter, in [0, 1].
float animatedNoiseValue(int32_t frameCounter);

}  // namespace nebx
