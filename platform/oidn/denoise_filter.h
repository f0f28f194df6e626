// The CPU denoiser behind both denoiser stand-ins: an edge-aware wavelet filter of the
// noisy colour, guided by albedo and normal. The colour is divided by the albedo, so that
// texture detail stays out of the filter; the noise is estimated from the median absolute
// Laplacian of the luminance over blocks of 8 x 8 pixels, and a firefly in noise (one pixel,
// or two side by side), a lone sparkle on an even surface whose albedo and normal it shares
// and a colour beyond any light (NaN, infinity, near the float range's end) are lowered
// towards their neighbours (the first two only where the pixel's own samples, when given, say
// that one of them made it); then four passes of an a-trous wavelet (five for final images;
// 5 x 5 taps at spacings 1 to 16) average neighbours whose normal, albedo and filtered colour
// agree within what that noise allows, before the albedo is multiplied back.
// Optionally the result is blended with the previous frame's output, moved along the motion
// vectors, and enlarged 2x.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kxoidn {

enum class PixelFormat : uint8_t { Float2, Float3, Float4, Half3, Half4 };

// Bytes of one pixel of the format.
size_t pixelBytes(PixelFormat format);

// An image in memory the caller owns. A stride of 0 means packed.
struct ImageView {
    void* data = nullptr;
    PixelFormat format = PixelFormat::Float3;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t pixelStride = 0;
    size_t rowStride = 0;

    bool valid() const { return data && width && height; }
    size_t pixelStep() const { return pixelStride ? pixelStride : pixelBytes(format); }
    size_t rowStep() const { return rowStride ? rowStride : pixelStep() * width; }
};

// Up to four channels of pixel (x, y) into out; channels the format lacks keep out's values.
void readImagePixel(const ImageView& image, uint32_t x, uint32_t y, float out[4]);
// Copies an image into another of the same size, converting the format (on the workers).
// False when the sizes differ.
bool convertImage(const ImageView& from, const ImageView& to);

struct FilterInputs {
    ImageView colour;
    ImageView albedo;  // optional: without it the colour is filtered as it is
    ImageView normal;  // optional: requires the albedo
    // Optional, for temporal denoising: the previous output (output size) and the motion in
    // pixels from each pixel's previous position to its present one (input size, Float2).
    ImageView previous;
    ImageView flow;
    // Optional (input size, Float2): each pixel's relative standard error of its mean
    // luminance and its count of samples. One bright sample among many gives about 1, a
    // glint that many of the pixel's samples hit alike far less: only the former is lowered as
    // a firefly or a sparkle. A pixel of few samples says nothing and is judged as without it.
    ImageView samples;
};

struct FilterSettings {
    // The colour may exceed 1.
    bool hdr = true;
    // Albedo and normal are free of noise; otherwise they are smoothed a little first.
    bool cleanAux = false;
    // More passes for final images.
    bool highQuality = false;
};

// One filter with the working memory it reuses from run to run; not for use by two threads
// at once.
class DenoiseFilter {
public:
    // Checks the images: the colour given; albedo and normal, when given, of the colour's
    // size (normal only with albedo); the output the colour's size or twice it; previous
    // of the output's size with flow of the colour's; the sample statistics of the colour's
    // size. False (with the reason) otherwise.
    static bool check(const FilterInputs& in, const ImageView& output, const char** reason);
    // Denoises into the output (which may be the colour itself). The fourth channel of a
    // four-channel output takes the colour's (1 when it has none). False when check fails.
    bool run(const FilterInputs& in, const ImageView& output, const FilterSettings& settings);
    // The same in working memory the caller gives, of at least workingBytes for the colour's
    // size (aligned for floats); the filter then allocates nothing.
    bool run(const FilterInputs& in, const ImageView& output, const FilterSettings& settings, float* working);
    static size_t workingBytes(uint32_t width, uint32_t height);

private:
    // Planes of w x h floats, one per quantity, so that the taps run over whole rows.
    std::vector<float> m_planes;
};

}  // namespace kxoidn
