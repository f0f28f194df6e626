#include "src/textures/texture_tsimg_loading.h"

#include <memory>
#include <vector>

#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/region_data.h"
#include "sdkutils/render_output/ri_file.h"
#include "src/textures/texture_image_loader.h"

namespace nebx {

bool isTsImgTexture(const char* path) { return path && TsUtils::isRawImageFile(path); }

namespace {

// The colour and alpha of a tsimg file of render channels, as a save of a render writes it,
// straight into the texture's buffer. The bitmap manager's tsimg buffer reads the colour of
// three-float tiles of channel 126 only, so that it finds no colour in such a file.
class RenderChannelsReader final : public TsUtils::RIFileCallback {
public:
    explicit RenderChannelsReader(TexMgrImgBufferFloat<4>& out) : m_out(out) {}
    // A size past the texture limit keeps no pixels: the caller refuses it by its size.
    bool setResolution(int32_t w, int32_t h, float) override {
        width = w, height = h;
        if (w <= 0 || h <= 0 || w > kMaxTextureSize || h > kMaxTextureSize) return true;
        m_out.setSize(w, h);
        if (!m_out.allocate()) {
            allocationFailed = true;
            return true;
        }
        for (int32_t y = 0; y < h; ++y) {
            float* row = m_out.pixels.data() + int64_t(y) * m_out.rowPitch;
            for (int32_t x = 0; x < w; ++x) row[4 * x + 3] = 1.0f;
        }
        return true;
    }
    bool setChannel(int32_t index, int32_t, int32_t alias, const char*, int32_t) override {
        if (colour < 0 && (alias == kTsImgRenderColourAlias || alias == TsUtils::kAliasColorChannel))
            colour = index;
        if (alpha < 0 && (alias == kTsImgRenderAlphaAlias || alias == TsUtils::kAliasAlphaChannel))
            alpha = index;
        return true;
    }
    bool setImageData(TsUtils::MBVTable* table, int32_t count, int32_t channel, int32_t x, int32_t y,
                      int32_t w, int32_t h, int32_t, int32_t level) override {
        if (level != 0 || !m_out.pixels.data() || !table || w <= 0 || h <= 0 || int64_t(w) * h != count)
            return true;
        if (channel != colour && channel != alpha) return true;
        const int32_t components = table->elementSize() / 4;
        if (components < 1 || components > 4) return true;
        // One tile's values at a time: a bucket, not the image.
        m_values.resize(size_t(count) * size_t(components));
        table->copyOut(m_values.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t px = int64_t(x) + i % w, py = int64_t(y) + i / w;
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            // The buffer's rows run bottom to top.
            float* out = m_out.pixels.data() + (height - 1 - py) * int64_t(m_out.rowPitch) + px * 4;
            const float* in = m_values.data() + size_t(i) * size_t(components);
            if (channel == alpha) {
                out[3] = in[0];
            } else {
                for (int32_t c = 0; c < 3; ++c) out[c] = in[components >= 3 ? c : 0];
                // The colour's own alpha, unless the file lists an alpha channel.
                if (components == 4 && alpha < 0) out[3] = in[3];
                colourFound = true;
            }
        }
        return true;
    }
    // The buffer's grey and opaque marks, which its own pixel writes keep.
    void markPixels() {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const float* p = m_out.pixels.data() + (height - 1 - y) * int64_t(m_out.rowPitch) + x * 4;
                m_out.setPixel(x, y, TsUtils::AColor{p[0], p[1], p[2], p[3]});
            }
    }

    int32_t width = 0, height = 0;
    int32_t colour = -1, alpha = -1;
    bool colourFound = false, allocationFailed = false;

private:
    TexMgrImgBufferFloat<4>& m_out;
    std::vector<float> m_values;
};

}  // namespace

TsUtils::CharString loadTsImgTexture(TextureData& data, const TextureLoadRequest& request) {
    static const char* const kLocation = "nebx::loadTsImgTexture";
    // The buckets live only while the pixels are copied: the manager and its residency
    // keeper end with this load.
    TsUtils::ZelkResidencyManager resources;
    std::unique_ptr<TsUtils::DefaultBmpManager> manager(TsUtils::newDefaultBmpManager(nullptr, 0, nullptr));
    TsUtils::BitmapRequest bitmap;
    bitmap.fileName = request.path.c_str();
    bitmap.bufferKind = 3;
    bitmap.quiet = 1;
    TsUtils::BmpHandle* handle = manager->getBitmapHandle(&bitmap);
    if (!handle) return "Cannot open the tsimg file";
    TsUtils::ErrorCode error = manager->loadBitmap(handle, &resources, nullptr, nullptr, nullptr);
    TsUtils::BmpFloatBuf* source = error.isOk() ? manager->getBuffer(handle) : nullptr;
    TexMgrImgBufferFloat<4> buffer;
    if (error.isOk() && !source) error = TsUtils::makeError(kLocation, 1, "%s", TsUtils::imgErrorCodeText(1));
    if (error.isOk()) {
        const int32_t w = source->getWidth(), h = source->getHeight();
        if (uint32_t(w) > uint32_t(kMaxTextureSize) || uint32_t(h) > uint32_t(kMaxTextureSize)) {
            manager->releaseBitmapHandle(handle);
            return makeImageSizeError(uint32_t(w), uint32_t(h));
        }
        buffer.setSize(w, h);
        if (!buffer.allocate()) {
            error = TsUtils::makeError(kLocation, 4, "%s", TsUtils::imgErrorCodeText(4));
        } else {
            // The centre of every pixel: v runs bottom to top, row 0 is the top row.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const float uv[2] = {(float(x) + 0.5f) / float(w), 1.0f - (float(y) + 0.5f) / float(h)};
                    TsUtils::AColor c;
                    buffer.setPixel(x, y, source->getNearestColor(c, uv, 0));
                }
        }
    }
    manager->releaseBitmapHandle(handle);
    if (error.getCode() == TsUtils::kImgFormatError) {
        // No colour the tsimg buffer knows: the channels of a render's save.
        TsUtils::RIFile file;
        RenderChannelsReader channels(buffer);
        const bool parsed =
            file.Open(request.path.c_str(), nullptr).isOk() && file.ParseFile(&channels).isOk();
        if (parsed && channels.colourFound &&
            (uint32_t(channels.width) > uint32_t(kMaxTextureSize) ||
             uint32_t(channels.height) > uint32_t(kMaxTextureSize))) {
            (void)file.Close();
            return makeImageSizeError(uint32_t(channels.width), uint32_t(channels.height));
        }
        if (parsed && channels.allocationFailed) {
            error = TsUtils::makeError(kLocation, 4, "%s", TsUtils::imgErrorCodeText(4));
        } else if (parsed && channels.colourFound) {
            error.clear();
            channels.markPixels();
        } else {
            buffer.freeStorage();
        }
        (void)file.Close();
    }
    // tsimg files hold linear float colour.
    return storeDecodedLevel(buffer, error, false, request.variant, request.path, data);
}

}  // namespace nebx
