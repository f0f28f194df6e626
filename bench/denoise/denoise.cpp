// The CPU denoiser on the sample scene, as the renderer feeds it: the scene rendered through
// the core's frame loop at a low sample count (beauty, albedo, normal) and, as the
// reference, at a high one; the low one denoised as the final-render filter runs it. Prints
// the error of the noisy and of the denoised image against the reference (relative mean
// squared error, and SSIM of the displayed image), and the denoiser's milliseconds per
// frame at that size and at the interactive 640 x 360.
//
//   denoise [--quick] [--width W] [--height H] [--samples S] [--reference-samples R]
//           [--reference FILE] [--out DIR] [--scene PATH] [--repeat N]
//
// --reference keeps the reference render in FILE (raw floats) and reads it from there when it
// exists, since a reference takes minutes; --out writes noisy.exr, denoised.exr and
// reference.exr there. --quick is the tests' small form. The figures are read by people;
// only results that cannot be right fail the run.
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/bench_args.h"
#include "bench/common/bench_process.h"
#include "bench/common/renderer_session.h"
#include "platform/oidn/denoise_filter.h"
#include "platform/oidn/denoise_workers.h"
#include "platform/softgpu/kernel_math.h"
#include "src/outputs/output_kinds.h"
#include "src/outputs/output_readback.h"
#include "src/outputs/readback_buffer.h"
#include "src/renderer/tamiro_core.h"

namespace {

// An empty reference means no file is read or kept, and an empty out means no images are written.
struct Options {
    int32_t width = 480, height = 270, samples = 16, referenceSamples = 4096, repeat = 5;
    std::string reference, out, scene = KESTRIX_SAMPLE_SCENE;
};

// One render's outputs as floats, four per pixel.
struct Frame {
    int32_t width = 0, height = 0;
    // Filled by readKind from half floats; the fourth float of a pixel is left out of the error
    // measures and the EXR files.
    std::vector<float> beauty, albedo, normal;
};

// Reads one output through the given buffer and widens its half floats. On false, `out` is left as
// it was.
bool readKind(nebx::TamiroCore& core, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
              std::vector<float>& out) {
    const size_t n = size_t(core.renderWidth()) * size_t(core.renderHeight());
    std::vector<uint16_t> halves(n * 4);
    if (!core.outputReadback().read(halves.data(), buffer, kind)) return false;
    out.resize(n * 4);
    for (size_t i = 0; i < n * 4; ++i) out[i] = softgpu::halfBitsToFloat(halves[i]);
    return true;
}

// Renders a fresh accumulation of exactly `samples` samples and reads its three outputs. On false,
// `why` holds the reason and the frame may be partly filled.
bool render(kxbench::RendererSession& session, int32_t samples, Frame& frame, std::string& why) {
    nebx::TamiroCore& core = *session.core;
    core.waitForDevices();
    // Without the reset the reference would go on from the noisy render's samples instead of
    // starting at none.
    core.resetAccumulation(false, false);
    for (int32_t s = 0; s < samples; ++s)
        if (core.renderFrame(0, nullptr, nullptr) != nebx::kFrameRendered) {
            why = "a sample did not render";
            return false;
        }
    // The frames' work has to be finished before the count and the outputs are read.
    core.waitForDevices();
    // A count other than the one asked for would make the printed comparison untrue, so it fails
    // the render.
    if (core.sampleCount() != samples) {
        why = "the render has " + std::to_string(core.sampleCount()) + " samples, not " +
              std::to_string(samples);
        return false;
    }
    frame.width = core.renderWidth();
    frame.height = core.renderHeight();
    // Four halves of 2 bytes make 8 bytes a pixel: 480 x 270 needs 1036800 bytes. The one buffer
    // serves all three reads, since readKind copies each output out before the next.
    softgpu::Ref<softgpu::Resource> buffer =
        nebx::createReadbackBuffer(*core.devices()[0], uint64_t(frame.width) * uint64_t(frame.height) * 8);
    if (!buffer || !readKind(core, buffer, nebx::kBeautyOutput, frame.beauty) ||
        !readKind(core, buffer, 3, frame.albedo) || !readKind(core, buffer, 0, frame.normal)) {
        why = "the outputs could not be read";
        return false;
    }
    return true;
}

// Takes the file only when its size and sample count match the options. On false, main renders the
// reference and writes the file anew. The scene is not in the header, so each scene needs a file
// of its own.
bool loadReference(const std::string& path, const Options& o, std::vector<float>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    int32_t header[3] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (!in || header[0] != o.width || header[1] != o.height || header[2] != o.referenceSamples) return false;
    out.resize(size_t(o.width) * size_t(o.height) * 4);
    in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size() * sizeof(float)));
    // A file that ends early fails the read, so a truncated reference is rendered again rather
    // than used.
    return bool(in);
}

// Three 32-bit integers, then four floats a pixel in the machine's own byte order; loadReference
// reads the same layout.
void saveReference(const std::string& path, const Options& o, const std::vector<float>& pixels) {
    std::ofstream f(path, std::ios::binary);
    const int32_t header[3] = {o.width, o.height, o.referenceSamples};
    f.write(reinterpret_cast<const char*>(header), sizeof header);
    f.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * sizeof(float)));
}

void writeExr(const std::string& path, int32_t w, int32_t h, const std::vector<float>& pixels) {
    std::vector<Imf::Rgba> rgba(size_t(w) * size_t(h));
    // Alpha is written as 1 whatever the fourth float holds, so that viewers show the picture
    // opaque.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = Imf::Rgba(pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2], 1.0f);
    Imf::RgbaOutputFile file(path.c_str(), w, h, Imf::WRITE_RGBA);
    // Strides are counted in pixels, not bytes: 1 to the next pixel and w to the next row.
    file.setFrameBuffer(rgba.data(), 1, size_t(w));
    file.writePixels(h);
}

// Mean over pixels and channels of (x - r)^2 / (r^2 + 0.01).
double relativeMse(const std::vector<float>& x, const std::vector<float>& r) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        // Every fourth float is not a colour and would dilute the mean.
        if (i % 4 == 3) continue;
        const double d = double(x[i]) - r[i];
        // The 0.01 keeps black reference pixels from dividing by zero. An error of 0.1 counts 0.01
        // / 0.26 = 0.038 where the reference is 0.5, but 1 where it is 0.
        sum += d * d / (double(r[i]) * r[i] + 0.01);
        ++n;
    }
    return n ? sum / double(n) : 0;
}

// SSIM of the displayed luminance (clamped, gamma 2.2) over 8 x 8 windows, 4 pixels apart.
double ssim(const std::vector<float>& image, const std::vector<float>& ref, int32_t w, int32_t h) {
    auto shown = [](const std::vector<float>& v, size_t i) {
        const float l = 0.2126f * v[i * 4] + 0.7152f * v[i * 4 + 1] + 0.0722f * v[i * 4 + 2];
        return double(std::pow(std::clamp(l, 0.0f, 1.0f), 1.0f / 2.2f));
    };
    // Both constants are for values from 0 to 1. They keep a flat black window from being 0 / 0:
    // two such windows score 1.
    const double c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
    double total = 0;
    int windows = 0;
    // Only whole windows count. At 160 x 90 there are 39 across and 21 down, the last ending at
    // row 87, so the two bottom rows are left out.
    for (int32_t y0 = 0; y0 + 8 <= h; y0 += 4)
        for (int32_t x0 = 0; x0 + 8 <= w; x0 += 4) {
            double a[64], b[64], ma = 0, mb = 0;
            for (int k = 0; k < 64; ++k) {
                // k runs through the window row by row: k = 13 is row 1, column 5.
                const size_t i = size_t(y0 + k / 8) * size_t(w) + size_t(x0 + k % 8);
                ma += a[k] = shown(image, i);
                mb += b[k] = shown(ref, i);
            }
            ma /= 64;
            mb /= 64;
            double va = 0, vb = 0, cov = 0;
            for (int k = 0; k < 64; ++k) {
                va += (a[k] - ma) * (a[k] - ma);
                vb += (b[k] - mb) * (b[k] - mb);
                cov += (a[k] - ma) * (b[k] - mb);
            }
            // Divided by 63, not 64, because the means come from the same 64 samples.
            va /= 63;
            vb /= 63;
            cov /= 63;
            // Equal windows have equal means and va = vb = cov, which makes this exactly 1 up to
            // rounding; structure that does not match lowers cov and with it the score.
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++windows;
        }
    // An image under 8 pixels in either direction has no window and gives 0.
    return windows ? total / windows : 0;
}

// The view points into the vector without copying, so the vector must outlive it and must not be
// resized meanwhile.
kxoidn::ImageView view(std::vector<float>& v, int32_t w, int32_t h) {
    kxoidn::ImageView i;
    i.data = v.data();
    i.format = kxoidn::PixelFormat::Float4;
    i.width = uint32_t(w);
    i.height = uint32_t(h);
    return i;
}

// The negative defaults mark a filter that refused the images; main tests ms for it.
struct Timing {
    double ms = -1;           // median wall-clock milliseconds
    double processorMs = -1;  // mean processor milliseconds (steadier on a shared machine)
};

// The filter's times over repeat runs.
Timing filterTime(Frame& f, std::vector<float>& out, int32_t repeat, bool highQuality) {
    kxoidn::DenoiseFilter filter;
    kxoidn::FilterInputs in;
    in.colour = view(f.beauty, f.width, f.height);
    in.albedo = view(f.albedo, f.width, f.height);
    in.normal = view(f.normal, f.width, f.height);
    kxoidn::FilterSettings s;
    s.highQuality = highQuality;
    // Sized before the loop, because the view passed to run() needs its storage in place.
    out.assign(f.beauty.size(), 0.0f);
    std::vector<double> ms;
    Timing t;
    // A repeat of 0 or less still makes one run, so the median and the division below have
    // something to work on.
    const int32_t runs = std::max(repeat, 1);
    const double c0 = kxbench::processorSeconds();
    for (int32_t r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        // Both times are still -1 here, even if earlier runs succeeded.
        if (!filter.run(in, view(out, f.width, f.height), s)) return t;
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    t.processorMs = (kxbench::processorSeconds() - c0) * 1000.0 / runs;
    std::sort(ms.begin(), ms.end());
    // The middle of five runs; of two runs, as with --quick, it is the slower one.
    t.ms = ms[ms.size() / 2];
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // The sample count stays at its default, so the small form still denoises an equally noisy
    // image.
    const auto quick = [&] { o.width = 160, o.height = 90, o.referenceSamples = 256, o.repeat = 2; };
    if (!kxbench::readQuickBenchArgs(argc, argv,
                                     "usage: denoise [--quick] [--width W] [--height H] [--samples S] "
                                     "[--reference-samples R] [--reference FILE] [--out DIR] [--scene PATH] "
                                     "[--repeat N]",
                                     quick,
                                     {{"--width", o.width},
                                      {"--height", o.height},
                                      {"--samples", o.samples},
                                      {"--reference-samples", o.referenceSamples},
                                      {"--reference", o.reference},
                                      {"--out", o.out},
                                      {"--scene", o.scene},
                                      {"--repeat", o.repeat}}))
        return 2;

    kxbench::RendererSession session;
    if (!session.open(o.width, o.height, true) || !session.load(o.scene)) {
        std::fprintf(stderr, "denoise: %s\n", session.error().c_str());
        return 1;
    }
    std::string why;
    Frame noisy;
    // Rendered before the reference: its albedo and normal are the ones the filter gets, and the
    // reference gives only its beauty.
    if (!render(session, o.samples, noisy, why)) {
        std::fprintf(stderr, "denoise: %s\n", why.c_str());
        return 1;
    }
    std::vector<float> reference;
    if (o.reference.empty() || !loadReference(o.reference, o, reference)) {
        Frame ref;
        std::printf("denoise: rendering the reference at %d samples...\n", o.referenceSamples);
        // The render can take minutes, and a piped stdout would otherwise hold the message back
        // until later.
        std::fflush(stdout);
        if (!render(session, o.referenceSamples, ref, why)) {
            std::fprintf(stderr, "denoise: %s\n", why.c_str());
            return 1;
        }
        reference = ref.beauty;
        if (!o.reference.empty()) saveReference(o.reference, o, reference);
    }

    std::vector<float> denoised, balanced;
    // Both settings start from the same noisy frame and write to buffers of their own, so their
    // errors can be compared.
    const Timing high = filterTime(noisy, denoised, o.repeat, true);
    const Timing interactive = filterTime(noisy, balanced, o.repeat, false);
    if (high.ms < 0 || interactive.ms < 0) {
        std::fprintf(stderr, "denoise: the filter refused the images\n");
        return 1;
    }
    const double noisyErr = relativeMse(noisy.beauty, reference);
    const double denoisedErr = relativeMse(denoised, reference);
    const double balancedErr = relativeMse(balanced, reference);
    const double noisySsim = ssim(noisy.beauty, reference, o.width, o.height);
    const double denoisedSsim = ssim(denoised, reference, o.width, o.height);
    std::printf("denoise: %dx%d, %d samples against %d, %u threads\n", o.width, o.height, o.samples,
                o.referenceSamples, kxoidn::denoiseThreadCount());
    // The factor is noisy error over final error: 0.05 against 0.005 prints 10.0x. An error of 0
    // prints 0.0x instead of dividing by it.
    std::printf("denoise: relative MSE noisy %.6f, denoised %.6f (final) %.6f (interactive): %.1fx lower\n",
                noisyErr, denoisedErr, balancedErr, denoisedErr > 0 ? noisyErr / denoisedErr : 0.0);
    std::printf("denoise: SSIM noisy %.4f, denoised %.4f\n", noisySsim, denoisedSsim);
    std::printf(
        "denoise: %.1f ms per final frame (%.1f processor ms), %.1f ms per interactive frame "
        "(%.1f processor ms) at %dx%d\n",
        high.ms, high.processorMs, interactive.ms, interactive.processorMs, o.width, o.height);
    if (!o.out.empty()) {
        writeExr(o.out + "/noisy.exr", o.width, o.height, noisy.beauty);
        writeExr(o.out + "/denoised.exr", o.width, o.height, denoised);
        writeExr(o.out + "/reference.exr", o.width, o.height, reference);
        writeExr(o.out + "/albedo.exr", o.width, o.height, noisy.albedo);
        writeExr(o.out + "/normal.exr", o.width, o.height, noisy.normal);
    }
    // The interactive size, from the noisy frame enlarged by repetition (speed only).
    {
        Frame big;
        big.width = 640;
        big.height = 360;
        for (std::vector<float>* v : {&big.beauty, &big.albedo, &big.normal}) v->resize(640 * 360 * 4);
        for (int32_t y = 0; y < 360; ++y)
            for (int32_t x = 0; x < 640; ++x)
                for (int k = 0; k < 4; ++k) {
                    // The modulo tiles the frame: from 480 x 270, pixel (500, 300) takes its
                    // values from (20, 30). All three images use the same source pixel, so colour,
                    // albedo and normal still belong together.
                    const size_t s = (size_t(y % o.height) * size_t(o.width) + size_t(x % o.width)) * 4 + k;
                    const size_t d = (size_t(y) * 640 + size_t(x)) * 4 + k;
                    big.beauty[d] = noisy.beauty[s];
                    big.albedo[d] = noisy.albedo[s];
                    big.normal[d] = noisy.normal[s];
                }
        std::vector<float> out;
        const Timing t = filterTime(big, out, o.repeat, false);
        std::printf("denoise: %.1f ms per interactive frame at 640x360 (%.1f processor ms)\n", t.ms,
                    t.processorMs);
    }
    // A NaN or infinity in any compared pixel reaches the mean and fails here. The finite check on
    // the noisy error matters too, as any finite value is below infinity. The times and the
    // interactive error do not affect the result.
    const bool sane = std::isfinite(noisyErr) && std::isfinite(denoisedErr) && denoisedErr < noisyErr;
    if (!sane) std::fprintf(stderr, "denoise: the denoised image is not closer to the reference\n");
    return sane ? 0 : 1;
}
