#include "sdkutils/bitmaps/writers/default_image_writer.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/os/text_escape.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/bitmaps/pixel_buffer_interface.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/multi_channel_file.h"
#include "sdkutils/bitmaps/writers/render_element_files.h"

namespace TsUtils {

const WriterFormatInfo writerFormatTable[kWriterFormatCount] = {
    {"png", "Portable Network Graphics (*.png)"},
    {"bmp", "Windows bitmap (*.bmp)"},
    {"tga", "Targa image file (*.tga)"},
    {"hdr", "Radiance High-Dynamic Range image (*.hdr)"},
    {"sgi;rgb;rgba", "Silicon Graphics (*.sgi *.rgb *.rgba)"},
    {"jpg;jpeg", "JPEG image file (*.jpg *.jpeg)"},
    {"exr", "OpenEXR image file (*.exr)"},
    {"pic", "Softimage PICT file (*.pic)"},
    {"tif;tiff;tx;tex", "Tagged image file format (*.tif *.tiff)"},
    {"psd", "Photoshop (*.psd)"},
    {"tsimg", "Zelk image file (*.tsimg)"},
};

// ---- Format table --------------------------------------------------------------------------

int32_t findWriterFormat(const char* fileName, char* buffer, int32_t size) {
    if (buffer && size > 0) std::memset(buffer, 0, static_cast<size_t>(size));
    if (!fileName || !*fileName) return -1;
    const char* dot = std::strrchr(fileName, '.');
    const char* extension = dot ? dot + 1 : fileName;
    const size_t n = std::strlen(extension);
    for (int32_t row = 0; row < kWriterFormatCount; ++row) {
        const char* entry = writerFormatTable[row].extensions;
        while (*entry) {
            const char* end = std::strchr(entry, ';');
            const size_t length = end ? static_cast<size_t>(end - entry) : std::strlen(entry);
            if (n <= length && kxos::asciiCaseCompare(entry, extension, n) == 0) {
                if (buffer && size > 0) {
                    const char* first = writerFormatTable[row].extensions;
                    const char* stop = std::strchr(first, ';');
                    size_t copy = stop ? static_cast<size_t>(stop - first) : std::strlen(first);
                    if (copy > static_cast<size_t>(size - 1)) copy = static_cast<size_t>(size - 1);
                    std::memcpy(buffer, first, copy);
                }
                return row;
            }
            if (!end) break;
            entry = end + 1;
        }
    }
    return -1;
}

ErrorCode getWriterFormatName(int32_t formatIndex, const char* fileName, char* buffer, int32_t size) {
    ErrorCode result;
    if (formatIndex == -1) {
        if (findWriterFormat(fileName, buffer, size) < 0) makeImageIOError(result, kImgUnsupported);
        return result;
    }
    if (formatIndex < 0 || formatIndex >= kWriterFormatCount) {
        makeImageIOError(result, kImgUnsupported);
        return result;
    }
    if (buffer && size > 0) {
        boundedStrCopy(buffer, writerFormatTable[formatIndex].extensions, size);
        if (char* semicolon = std::strchr(buffer, ';')) *semicolon = '\0';
    }
    return result;
}

// ---- Routes ----------------------------------------------------------------------------------

ImageWriteRoutes defaultImageWriteRoutes() { return {SaveRenderElementFiles, SaveMultiChannelFile}; }

// ---- Interfaces ------------------------------------------------------------------------------

namespace {

// Every interface of the writer reports the writer as its plugin.
template <class Base>
class WriterPart : public Base {
public:
    explicit WriterPart(DefaultImageWriter* w) : writer(w), o(*w->options()) {}
    PluginBase* getPlugin() override { return writer; }
    DefaultImageWriter* writer;
    ImageWriterOptionsInterface& o;
};

class ImageWriterPart : public WriterPart<ImageWriterInterface> {
public:
    using WriterPart::WriterPart;

    ErrorCode writeImage(const char* fileName, int32_t formatIndex, PixelBufferInterface* source,
                         int32_t flags, int32_t frame) override {
        if (writer->writeColorCorrections) flags |= kWriteColorCorrections;
        PluginBase* plugin = source ? source->getOwningPlugin() : nullptr;
        if (plugin) plugin->addInterface(&o, 0);
        const char* env = std::getenv("ZELK_WRITE_COLOR_CORRECTIONS");
        if (env && env[0] == '0') flags &= ~kWriteColorCorrections;
        char format[20];
        const int32_t row = findWriterFormat(fileName, format, sizeof format);
        ErrorCode result;
        const bool multiChannel =
            row >= 0 && (std::strcmp(format, "tsimg") == 0 ||
                         (std::strcmp(format, "exr") == 0 && (flags & kWriteMultiChannelExr)));
        if (multiChannel)
            result = writer->routes.multiChannel(
                fileName, writer, source, frame, writer->frameDigits,
                static_cast<ZelkInfoInterface*>(writer->newInterface(2015111116)), flags);
        else
            result = writer->routes.perElement(fileName, source, formatIndex, frame, writer->separator,
                                               writer->frameDigits, writer->elementFolders, flags,
                                               writer->nameMainImage, o.rawPixelAspect);
        if (plugin) plugin->removeInterface(&o);
        return result;
    }

    bool getOutputFileName(const char* fileName, int32_t, int32_t flags, int32_t frame, char* buffer,
                           int32_t size) override {
        if (!buffer || size <= 0) return false;
        bool folder = false;
        boundedStrCopy(buffer, writer->outputFileName(fileName, flags, frame, &folder).c_str(), size);
        return folder;
    }

    int32_t getNumFormats() override { return kWriterFormatCount; }

    bool getFormatInfo(int32_t index, WriterFormatInfo* info) override {
        if (index < 0 || index >= getNumFormats() || !info) return false;
        *info = writerFormatTable[index];
        return true;
    }
};

class ExrPart : public WriterPart<ExrSettingsInterface2> {
public:
    using WriterPart::WriterPart;
    void setCompression(int32_t c) override { o.exrCompression = c; }
    void setBitsPerChannel(int32_t b) override { o.exrBitsPerChannel = b; }
    void setExtraAttributes(const char* text) override {
        o.exrExtraAttributes = text ? CharString(text) : CharString();
    }
    void setCameraInfo(const ExrCameraInfo* info) override {
        if (info) o.exrCameraInfo = *info;
    }
    int32_t getCompression() override { return o.exrCompression; }
    int32_t getBitsPerChannel() override { return o.exrBitsPerChannel; }
    CharString getExtraAttributes() override { return o.exrExtraAttributes; }
    void getCameraInfo(ExrCameraInfo* info) override {
        if (info) *info = o.exrCameraInfo;
    }
    void setDataWindowOffset(int32_t x, int32_t y) override {
        o.exrDataWindowOffset[0] = x;
        o.exrDataWindowOffset[1] = y;
    }
    void getDataWindowOffset(int32_t* x, int32_t* y) override {
        if (x) *x = o.exrDataWindowOffset[0];
        if (y) *y = o.exrDataWindowOffset[1];
    }
    void setTiled(int32_t t) override { o.exrTiled = t; }
    int32_t getTiled() override { return o.exrTiled; }
    void setAttributes(const RIAttributeList& a) override { o.exrAttributes = a; }
    RIAttributeList* getAttributes() override { return new (std::nothrow) RIAttributeList(o.exrAttributes); }
};

class FileNamePart : public WriterPart<FileNameFormatInterface> {
public:
    using WriterPart::WriterPart;
    void setSeparator(char c) override { writer->separator = c; }
    void setFrameDigits(int32_t d) override { writer->frameDigits = d; }
    void setElementFolders(bool on) override { writer->elementFolders = on; }
    void setNameMainImage(bool on) override { writer->nameMainImage = on; }
};

class PngPart : public WriterPart<PngSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setCompressionLevel(int32_t l) override { o.pngCompressionLevel = l; }
    void setBitsPerChannel(int32_t b) override { o.pngBitsPerChannel = b; }
    int32_t getCompressionLevel() override { return o.pngCompressionLevel; }
    int32_t getBitsPerChannel() override { return o.pngBitsPerChannel; }
};

class JpegPart : public WriterPart<JpegSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setQuality(int32_t q) override { o.jpegQuality = q; }
    int32_t getQuality() override { return o.jpegQuality; }
};

class TiffPart : public WriterPart<TiffSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setBitsPerChannel(int32_t b) override { o.tiffBitsPerChannel = b; }
    int32_t getBitsPerChannel() override { return o.tiffBitsPerChannel; }
    void setInterleaved(int32_t i) override { o.tiffInterleaved = i; }
    int32_t getInterleaved() override { return o.tiffInterleaved; }
};

class SgiPart : public WriterPart<SgiSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setBitsPerChannel(int32_t b) override { o.sgiBitsPerChannel = b; }
    int32_t getBitsPerChannel() override { return o.sgiBitsPerChannel; }
};

char* copyText(const char* text) { return text ? strdup(text) : nullptr; }

class RawPart : public WriterPart<RawImageSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setBitsPerChannel(int32_t b) override { o.rawBitsPerChannel = b; }
    void setWidth(int32_t w) override { o.rawWidth = w; }
    void setHeight(int32_t h) override { o.rawHeight = h; }
    void setPixelAspect(float a) override { o.rawPixelAspect = a; }
    void setRegion(const RawImageRegion* r) override {
        if (r) o.rawRegion = *r;
    }
    void setTileWidth(int32_t w) override { o.rawTileWidth = w; }
    void setTileHeight(int32_t h) override { o.rawTileHeight = h; }
    void setTileParameter(int32_t v) override { o.rawTileParameter = v; }
    void setChannels(const Table<RegionChannelInfoContainer*>& channels) override {
        o.rawChannels.setCount(0);
        for (RegionChannelInfoContainer* c : channels) o.rawChannels.add(c);
    }
    void setCameraInfo(const CameraRecord* c) override {
        if (c) o.rawCameraInfo = *c;
    }
    void setRegionData(TsRegionData* d) override { o.rawRegionData = d; }
    int32_t getBitsPerChannel() override { return o.rawBitsPerChannel; }
    int32_t getWidth() override { return o.rawWidth; }
    int32_t getHeight() override { return o.rawHeight; }
    float getPixelAspect() override { return o.rawPixelAspect; }
    RawImageRegion* getRegion() override { return &o.rawRegion; }
    int32_t getTileWidth() override { return o.rawTileWidth; }
    int32_t getTileHeight() override { return o.rawTileHeight; }
    int32_t getTileParameter() override { return o.rawTileParameter; }
    Table<RegionChannelInfoContainer*>* getChannels() override { return &o.rawChannels; }
    CameraRecord* getCameraInfo() override { return &o.rawCameraInfo; }
    TsRegionData* getRegionData() override { return o.rawRegionData; }
    void setSceneInfo(const RawImageSceneInfo* info) override {
        std::free(o.rawSceneInfo.sceneName);
        std::free(o.rawSceneInfo.projectPath);
        o.rawSceneInfo = RawImageSceneInfo{};
        if (!info) return;
        o.rawSceneInfo.values[0] = info->values[0];
        o.rawSceneInfo.values[1] = info->values[1];
        o.rawSceneInfo.sceneName = copyText(info->sceneName);
        o.rawSceneInfo.projectPath = copyText(info->projectPath);
    }
    RawImageSceneInfo* getSceneInfo() override { return &o.rawSceneInfo; }
    void setColorCorrections(int32_t size, void* data) override {
        writer->colorCorrectionSize = size;
        writer->colorCorrectionData = data;
    }
    int32_t getColorCorrectionSize() override { return writer->colorCorrectionSize; }
    void* getColorCorrectionData() override { return writer->colorCorrectionData; }
};

class TgaPart : public WriterPart<TgaSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setImageType(int32_t t) override { o.tgaImageType = t; }
};

class ColorCorrectionPart : public WriterPart<ColorCorrectionSettingsInterface> {
public:
    using WriterPart::WriterPart;
    void setWriteColorCorrections(int32_t on) override { writer->writeColorCorrections = on; }
};

class ZelkInfoPart : public WriterPart<ZelkInfoInterface> {
public:
    using WriterPart::WriterPart;
    void setInfo(const RendererInfoMap& info) override { copyRendererInfoMap(o.rendererInfo, info); }
    void getInfo(RendererInfoMap& info) override { copyRendererInfoMap(info, o.rendererInfo); }
};

}  // namespace

struct DefaultImageWriter::Interfaces {
    explicit Interfaces(DefaultImageWriter* w)
        : imageWriter(w),
          exr(w),
          fileName(w),
          png(w),
          jpeg(w),
          tiff(w),
          sgi(w),
          raw(w),
          tga(w),
          colorCorrection(w),
          zelkInfo(w) {}
    ImageWriterPart imageWriter;
    ExrPart exr;
    FileNamePart fileName;
    PngPart png;
    JpegPart jpeg;
    TiffPart tiff;
    SgiPart sgi;
    RawPart raw;
    TgaPart tga;
    ColorCorrectionPart colorCorrection;
    ZelkInfoPart zelkInfo;
};

DefaultImageWriter::DefaultImageWriter()
    : routes(defaultImageWriteRoutes()), m_options(this), m_interfaces(new Interfaces(this)) {
    makeRendererInfoMap(m_options.rendererInfo);
}

DefaultImageWriter::~DefaultImageWriter() { delete m_interfaces; }

ImageWriterInterface* DefaultImageWriter::imageWriter() { return &m_interfaces->imageWriter; }

std::string DefaultImageWriter::outputFileName(const char* fileName, int32_t flags, int32_t frame,
                                               bool* folder) const {
    // The name of a pseudo element "rgba" of the main-image kind.
    ChannelInfo main;
    main.name = "rgba";
    main.channelId = kChannelColor;
    return renderElementFileName(fileName, main, separator, (flags & kWriteFrameNumber) && frame >= 0, frame,
                                 frameDigits, elementFolders, false, folder);
}

PluginInterface* DefaultImageWriter::newInterface(uint64_t id) {
    Interfaces& i = *m_interfaces;
    switch (id) {
        case 2005120902:
            return &i.imageWriter;
        case 2007020801:
        case 2021102177:
            return &i.exr;
        case 2007101701:
            return &i.fileName;
        case 2007111501:
            return &i.png;
        case 2007111505:
            return &i.jpeg;
        case 2008012306:
            return &i.tiff;
        case 2010050702:
            return &i.sgi;
        case 2010081801:
            return &i.raw;
        case 2010110901:
            return &i.tga;
        case 2014100901:
            return &i.colorCorrection;
        case 2015111116:
            return &i.zelkInfo;
        case kImageWriterOptionsID:
            return &m_options;
        default:
            return PluginBase::newInterface(id);
    }
}

ImageWriterInterface* createDefaultImageWriter() {
    try {
        return (new DefaultImageWriter())->imageWriter();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void deleteDefaultImageWriter(ImageWriterInterface* writer) {
    if (writer) delete writer->getPlugin();
}

}  // namespace TsUtils
