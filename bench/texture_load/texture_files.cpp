/*
 * Synthesises test images, saves them as PNG or EXR, and later times decoding them back one at a
 * time. Writer threads claim files through a shared atomic index, which also seeds each image, so
 * the pixels don't depend on which thread made them. The decode loop picks a pixel buffer by the
 * file's kind and checks the resulting size. Both halves report failure through `why`, which must
 * be empty when writing starts, since the writer's result is simply whether it still is.
 */
#include "bench/texture_load/texture_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/os/usable_processors.h"
#include "sdkutils/bitmaps/fake_pixel_source.h"
#include "sdkutils/bitmaps/image_loader.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"
#include "src/textures/texture_image_buffers.h"

namespace kxbench {

namespace {

bool isExr(TextureKind kind) { return kind == TextureKind::ExrHalf || kind == TextureKind::ExrFloat; }

// Smooth colour with a few bits of per-pixel noise, different for every file: flat images
// would compress to nothing and decode unrealistically fast.
uint32_t noise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + seed * 0x85EBCA77u) * 0xC2B2AE3Du;
    // The shifts fold high bits into the low ones, which matter most here: the caller keeps just
    // the lowest four.
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ (h >> 13);
}

bool writeTexture(const TextureFile& file, int32_t size, uint32_t seed, std::string& why) {
    // Three interleaved curves per position, computed once so that the pixel callbacks only look
    // values up: red reads its curve by x, green by y, blue along the diagonal.
    std::vector<float> wave(size_t(size) * 3);
    for (int32_t i = 0; i < size; ++i) {
        const float t = float(i) / float(size);
        wave[size_t(i) * 3 + 0] = 0.5f + 0.5f * std::sin(6.2831853f * (3 * t + 0.1f * float(seed)));
        wave[size_t(i) * 3 + 1] = t;
        wave[size_t(i) * 3 + 2] = 0.5f + 0.5f * std::cos(6.2831853f * (2 * t + 0.07f * float(seed)));
    }
    // EXR files hold light values above 1 as well.
    const float scale = isExr(file.kind) ? 4.0f : 1.0f;
    kxtest::FakePixelSource source(size, size);
    const int32_t color = source.addChannel("RGB color", TsUtils::kChannelColor, [&](int32_t x, int32_t y) {
        // At most 15/255, about 0.059, so a PNG channel peaks near 0.9 * 1.059 = 0.953 and doesn't
        // clip at 1; with the EXR scale the peak is about 3.8.
        const float n = float(noise(uint32_t(x), uint32_t(y), seed) & 15u) / 255.0f;
        return TsUtils::AColor{scale * 0.9f * (wave[size_t(x) * 3] + n),
                               scale * 0.9f * (wave[size_t(y) * 3 + 1] + n),
                               scale * 0.9f * (wave[size_t(x + y) % size_t(size) * 3 + 2] + n), 1.0f};
    });
    // Stays -1 for RGB PNG, which gets no alpha channel.
    int32_t alpha = -1;
    if (file.kind != TextureKind::PngRgb)
        alpha = source.addChannel("Alpha", TsUtils::kChannelAlpha, [&](int32_t x, int32_t y) {
            const float a = 0.25f + 0.75f * wave[size_t(x) * 3 + 1] * wave[size_t(y) * 3 + 1];
            return TsUtils::AColor{a, a, a, 1.0f};
        });
    // Registered by address and living on this stack frame, so it has to be removed before any
    // return, hence ahead of the error check.
    TsUtils::ImageWriterOptionsInterface options;
    options.exrBitsPerChannel = file.kind == TextureKind::ExrHalf ? 16 : 32;
    source.plugin.addInterface(&options, 0);
    const TsUtils::ErrorCode error =
        isExr(file.kind)
            ? TsUtils::SaveEXRFile_pb(file.path.c_str(), &source, color, alpha, 0, 1.0f, nullptr, nullptr)
            : TsUtils::SavePNGFile_pb(file.path.c_str(), &source, color, alpha, 0);
    source.plugin.removeInterface(&options);
    if (error.isError()) {
        why = "cannot write " + file.path + ": " + error.toString().c_str();
        return false;
    }
    return true;
}

template <class Buffer>
bool decode(const TextureFile& file, int32_t size, std::string& why) {
    Buffer buffer;
    TsUtils::ErrorCode error;
    TsUtils::IMGINFO info;
    TsUtils::LoadImageFile(error, file.path.c_str(), &buffer, &info);
    if (error.isError()) {
        why = "cannot read " + file.path + ": " + error.toString().c_str();
        return false;
    }
    // A load without an error isn't enough: missing pixels fail here too, under the same message.
    if (buffer.width != size || buffer.height != size || !buffer.pixels.data()) {
        why = file.path + " decoded to another size";
        return false;
    }
    return true;
}

}  // namespace

const char* textureKindName(TextureKind kind) {
    switch (kind) {
        case TextureKind::PngRgb:
            return "8-bit RGB PNG";
        case TextureKind::PngRgba:
            return "8-bit RGBA PNG";
        case TextureKind::ExrHalf:
            return "half RGBA EXR";
        case TextureKind::ExrFloat:
            return "float RGBA EXR";
    }
    return "";
}

bool writeTextureFiles(const std::vector<TextureFile>& files, int32_t size, std::string& why) {
    std::atomic<size_t> next{0};
    std::mutex failure;
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < files.size();) {
            std::string reason;
            if (!writeTexture(files[i], size, uint32_t(i), reason)) {
                std::lock_guard<std::mutex> guard(failure);
                if (why.empty()) why = reason;
                // Pushes the index past the end so that the other threads stop claiming files;
                // those already being written still finish.
                next.store(files.size());
            }
        }
    };
    // Half the machine at most: the writes are waited for, not measured.
    const size_t threads =
        std::min<size_t>(files.size(), size_t(std::clamp(kxos::usableProcessorCount() / 2, 1, 4)));
    std::vector<std::thread> workers;
    // Starts at 1 because the calling thread works too. With 16 usable processors, 8 is clamped to
    // 4: three workers plus the caller. An empty list starts none and succeeds.
    for (size_t t = 1; t < threads; ++t) workers.emplace_back(work);
    work();
    // The workers use this function's locals by reference, and `why` is read without the lock
    // below, so all must have ended first.
    for (std::thread& w : workers) w.join();
    return why.empty();
}

bool decodeTextureFiles(const std::vector<TextureFile>& files, int32_t size, double& seconds,
                        std::string& why) {
    const auto start = std::chrono::steady_clock::now();
    for (const TextureFile& f : files) {
        // Both PNG kinds decode into four 8-bit channels, even the one without alpha.
        const bool ok = f.kind == TextureKind::ExrHalf ? decode<nebx::TexMgrImgBuffer16bit<4>>(f, size, why)
                        : f.kind == TextureKind::ExrFloat
                            ? decode<nebx::TexMgrImgBufferFloat<4>>(f, size, why)
                            : decode<nebx::TexMgrImgBuffer8bit<4>>(f, size, why);
        if (!ok) return false;
    }
    // Set only when every file decoded; a failure leaves the caller's value untouched.
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

}  // namespace kxbench
