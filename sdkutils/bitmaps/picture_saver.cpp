// An 8-bit picture held in memory, saved in the format its file name asks for: the picture
// becomes a one-channel pixel source, and the per-format savers write it as they write a
// render element.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sdkutils/bitmaps/default_image_writer.h"
#include "sdkutils/bitmaps/image_savers.h"
#include "sdkutils/bitmaps/image_writer_options.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writer_callbacks.h"

namespace TsUtils {

namespace {

constexpr const char* kLocation = "SavePictureFile";

// The formats with a single-image saver: the writer-format rows before psd and tsimg.
constexpr int32_t kPictureFormats = 9;

class PictureSource : public PixelBufferInterface {
public:
    PictureSource(const IMGINFO& info, const uint8_t* pixels)
        : m_width(info.width), m_height(info.height), m_blueFirst(info.reserved == 1), m_pixels(pixels) {}

    PluginBase* getOwningPlugin() override { return &m_plugin; }
    int32_t getWidth() override { return m_width; }
    int32_t getHeight() override { return m_height; }
    int32_t getNumChannels() override { return 1; }
    bool getChannelInfo(int32_t index, ChannelInfo* info) override {
        if (index != 0 || !info) return false;
        info->dataType = 0;
        info->name = "RGB color";
        info->channelId = kChannelColor;
        return true;
    }
    int32_t getChannelFlags(int32_t) override { return 0; }
    int32_t getSelectedChannel() override { return -1; }
    int32_t findChannelByType(int32_t type) override { return type == kChannelColor ? 0 : -1; }
    bool readChannel(int32_t, int32_t, const PixelRect&, const PixelDestination&) override { return false; }

    void getChannelPixels(ErrorCode& error, GetChannelPixelsCb* cb) override {
        ChannelPixelsErrorSink sink(cb);
        cb->addInterface(&sink, 0);
        const int32_t x0 = std::clamp(cb->region[0], 0, m_width), x1 = std::clamp(cb->region[2], 0, m_width);
        const int32_t y0 = std::clamp(cb->region[1], 0, m_height),
                      y1 = std::clamp(cb->region[3], 0, m_height);
        ErrorCode result;
        if (x1 > x0 && y1 > y0) result = cb->allocateBuffers(x1 - x0, 1);
        if (result.isOk() && x1 > x0) {
            const int32_t flags = cb->getFlags();
            const bool lastFirst = (flags & kDeliverInOrder) && (flags & kDeliverLastFirst);
            for (int32_t i = 0; i < y1 - y0 && !sink.hasError(); ++i) {
                const int32_t y = lastFirst ? y1 - 1 - i : y0 + i;
                void* line = cb->getBuffer(0);
                if (!convertLine(cb, y, x0, x1, line)) {
                    result = makeError(kLocation, kImgUnsupported, "pixel format %d is not supported",
                                       cb->pixelFormat);
                    break;
                }
                cb->bufferReady(x0, x1, y, line, nullptr, 0, 0);
            }
        }
        cb->freeBuffers();
        cb->removeInterface(&sink);
        error = result.isError() ? result : sink.error();
    }

private:
    // RGB or RGBA in 8 or 16 bits or float; integer samples blue first with component order 1.
    bool convertLine(GetChannelPixelsCb* cb, int32_t y, int32_t x0, int32_t x1, void* out) const {
        const int32_t format = cb->pixelFormat;
        const int32_t components = format / 100 == 3 ? 4 : format / 100 == 2 ? 3 : 0;
        const int32_t sample = format % 100;
        if (!components || !out || (sample != 0 && sample != 1 && sample != 3)) return false;
        const bool swap = (cb->componentOrder == 1 && sample <= 1) != m_blueFirst;
        const bool alpha = cb->alphaChannel >= 0;
        const uint8_t* row = m_pixels + size_t(y) * size_t(m_width) * 4;
        for (int32_t x = x0; x < x1; ++x) {
            const uint8_t* p = row + size_t(x) * 4;
            const uint8_t v[4] = {swap ? p[2] : p[0], p[1], swap ? p[0] : p[2], alpha ? p[3] : uint8_t(255)};
            for (int32_t k = 0; k < components; ++k) {
                const size_t at = size_t(x - x0) * size_t(components) + size_t(k);
                if (sample == 0)
                    static_cast<uint8_t*>(out)[at] = v[k];
                else if (sample == 1)
                    static_cast<uint16_t*>(out)[at] = uint16_t(v[k] * 257);
                else
                    static_cast<float*>(out)[at] = v[k] / 255.0f;
            }
        }
        return true;
    }

    int32_t m_width, m_height;
    bool m_blueFirst;
    const uint8_t* m_pixels;
    PluginBase m_plugin;
};

// The writer-format row whose extensions hold the name's extension exactly, or -1.
int32_t pictureFormatOf(const char* fileName) {
    if (!fileName) return -1;
    const char* slash = std::strrchr(fileName, '/');
    const char* dot = std::strrchr(slash ? slash : fileName, '.');
    if (!dot || !dot[1]) return -1;
    const char* extension = dot + 1;
    const size_t n = std::strlen(extension);
    for (int32_t row = 0; row < kPictureFormats; ++row) {
        const char* entry = writerFormatTable[row].extensions;
        while (*entry) {
            const char* end = std::strchr(entry, ';');
            const size_t length = end ? size_t(end - entry) : std::strlen(entry);
            if (length == n && strncasecmp(entry, extension, n) == 0) return row;
            if (!end) break;
            entry = end + 1;
        }
    }
    return -1;
}

}  // namespace

const char* pictureFileExtensions() {
    static const std::string list = [] {
        std::string text;
        for (int32_t row = 0; row < kPictureFormats; ++row) {
            if (row) text += ", ";
            for (const char* c = writerFormatTable[row].extensions; *c; ++c)
                if (*c == ';')
                    text += ", ";
                else
                    text += *c;
        }
        return text;
    }();
    return list.c_str();
}

bool isPictureFileName(const char* fileName) { return pictureFormatOf(fileName) >= 0; }

ErrorCode SavePictureFile(const char* fileName, const IMGINFO* info, const uint8_t* pixels, bool withAlpha,
                          ImageWriterOptionsInterface* options) {
    if (!info || !pixels || info->width <= 0 || info->height <= 0)
        return makeError(kLocation, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    const int32_t format = pictureFormatOf(fileName);
    if (format < 0)
        return makeError(kLocation, kImgUnsupported,
                         "No image format for \"%s\"; the extensions written are %s",
                         fileName ? fileName : "", pictureFileExtensions());
    PictureSource source(*info, pixels);
    PluginBase* plugin = source.getOwningPlugin();
    if (options) plugin->addInterface(options, 0);
    ErrorCode result =
        SaveImageFile_pb(fileName, &source, 0, withAlpha ? 0 : -1, format, 0, 1.0f, nullptr, nullptr);
    if (options) plugin->removeInterface(options);
    return result;
}

}  // namespace TsUtils
