// Fuzzes the image library and the image texture built on it. The first byte picks the content
// type (PNG, JPEG, TIFF, OpenEXR, Radiance), the rest is the file: decoded from a memory stream,
// it must give an error text or an image that holds its packed pixels; then an ImageTexture is
// built from a memory data source of the same bytes, which runs the grey reduction and the mip
// chain on whatever decodes. Images are bounded to 16 MiB of pixels, so that the chain stays
// within the fuzzer's memory and time.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/verrin_image/image.h"
#include "sources/Tintwork/TextureMap/image_texture.h"
#include "sources/VerrinLib/common/array.h"
#include "sources/VerrinLib/io/content_type.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/lib.h"
#include "sources/VerrinLib/model/memory_data_source.h"

namespace {

using namespace Verrin;

void require(bool condition) {
    if (!condition) std::abort();
}

const char16_t* const kTypes[] = {u"image/png", u"image/jpeg", u"image/tiff", u"image/x-exr",
                                  u"image/vnd.radiance"};

// Reads every byte, so that a buffer shorter than it claims is found by the sanitizer.
volatile uint32_t g_sink = 0;
void touch(const std::byte* bytes, int64_t size) {
    uint32_t sum = 0;
    for (int64_t i = 0; i < size; ++i) sum += uint32_t(bytes[i]);
    g_sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        Lib::startup();
        Detail::setImageByteLimit(int64_t(16) << 20);
        return true;
    }();
    (void)started;
    if (size < 1 || size > (size_t(1) << 22)) return 0;
    const char16_t* const typeText = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    const Io::ContentType type{String(typeText)};
    const uint8_t* file = data + 1;
    const int64_t fileSize = int64_t(size - 1);

    bool decoded = false;
    {
        const Expected<ImageFormat, String> format = getImageFormatFromContentType(type);
        require(format.hasValue());
        Io::MemoryInputStream stream(file, fileSize);
        const Expected<Image, String> image = makeImage(stream, format.value(), TaskProgress());
        if (image) {
            const Image::Descriptor& d = image.value().descriptor();
            require(d.isValid());
            require(image.value().byteSize() >= d.requiredBufferSize());
            touch(image.value().pixels(), d.requiredBufferSize());
            decoded = true;
        } else {
            require(!image.error().empty());
        }
    }

    Array<uint8_t> bytes(static_cast<int32_t>(fileSize));
    if (fileSize > 0) std::memcpy(bytes.data(), file, size_t(fileSize));
    const ImageTexture texture(MemoryDataSource::create(std::move(bytes), type));
    require(texture.isLoaded() == decoded);
    if (!decoded) {
        require(!texture.getLoadError().empty());
        return 0;
    }
    require(texture.getLoadError().empty());
    const Stack<ImageTexture::Level>& levels = texture.getMipLevels();
    for (const ImageTexture::Level& level : levels) {
        require(level.byteSize == texture.getImageDescriptor().requiredBufferSize(level.levelSize));
        touch(level.pixelData, level.byteSize);
    }
    require(levels.last().levelSize.x == 1 && levels.last().levelSize.y == 1);
    return 0;
}
