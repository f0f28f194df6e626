#include "src/textures/texture_tsimg_loading.h"

#include <memory>

#include "platform/zelk/zelk_residency_manager.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/render_output/ri_file.h"
#include "src/textures/texture_image_loader.h"

namespace nebx {

bool isTsImgTexture(const char* path) { return path && TsUtils::isRawImageFile(path); }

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
    // tsimg files hold linear float colour.
    return storeDecodedLevel(buffer, error, false, request.variant, request.path, data);
}

}  // namespace nebx
