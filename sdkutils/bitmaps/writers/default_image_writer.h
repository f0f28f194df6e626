// DefaultImageWriter: the plugin through which the renderer saves what it rendered. It
// keeps the writing settings of every format, answers the interfaces that read and change
// them, and turns one write into files per render element or one multi-channel file.
#pragma once

#include <cstdint>

#include "sdkutils/base/error_code.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/bitmaps/writers/image_writer_options.h"

namespace TsUtils {

class DefaultImageWriter;
class PixelBufferInterface;

struct WriterFormatInfo {
    char extensions[64];  // ';'-separated, lower case; the first is the format's name
    char description[128];
};

inline constexpr int kWriterFormatCount = 11;
extern const WriterFormatInfo writerFormatTable[kWriterFormatCount];

// The write flags the writer itself acts on; the savers read the others.
inline constexpr int32_t kWriteFrameNumber = 0x4;
inline constexpr int32_t kWriteMultiChannelExr = 0x100;
inline constexpr int32_t kWriteColorCorrections = 0x200;

class ImageWriterInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2005120902; }
    const char* getInterfaceName() override { return "EXT_IMAGE_WRITER_INTERFACE"; }
    // formatIndex -1 chooses the format by the file's extension; frame < 0: none.
    virtual ErrorCode writeImage(const char* fileName, int32_t formatIndex, PixelBufferInterface* source,
                                 int32_t flags, int32_t frame) = 0;
    // The name a write would give the main image.
    virtual bool getOutputFileName(const char* fileName, int32_t formatIndex, int32_t flags, int32_t frame,
                                   char* buffer, int32_t size) = 0;
    virtual int32_t getNumFormats() = 0;
    virtual bool getFormatInfo(int32_t index, WriterFormatInfo* info) = 0;
};

class ExrSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2007020801; }
    const char* getInterfaceName() override { return "EXT_EXRSETTINGS"; }
    virtual void setCompression(int32_t compression) = 0;
    virtual void setBitsPerChannel(int32_t bits) = 0;
    virtual void setExtraAttributes(const char* text) = 0;
    virtual void setCameraInfo(const ExrCameraInfo* info) = 0;
    virtual int32_t getCompression() = 0;
    virtual int32_t getBitsPerChannel() = 0;
    virtual CharString getExtraAttributes() = 0;
    virtual void getCameraInfo(ExrCameraInfo* info) = 0;
    virtual void setDataWindowOffset(int32_t x, int32_t y) = 0;
    virtual void getDataWindowOffset(int32_t* x, int32_t* y) = 0;
};

class ExrSettingsInterface2 : public ExrSettingsInterface {
public:
    uint64_t getInterfaceID() override { return 2021102177; }
    const char* getInterfaceName() override { return "EXT_EXRSETTINGS2"; }
    virtual void setTiled(int32_t tiled) = 0;
    virtual int32_t getTiled() = 0;
    virtual void setAttributes(const RIAttributeList& attributes) = 0;
    // A new list, which the caller deletes.
    virtual RIAttributeList* getAttributes() = 0;
};

class FileNameFormatInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2007101701; }
    const char* getInterfaceName() override { return "EXT_IMAGE_WRITER_FILENAME_FORMAT"; }
    virtual void setSeparator(char separator) = 0;
    virtual void setFrameDigits(int32_t digits) = 0;
    virtual void setElementFolders(bool on) = 0;
    virtual void setNameMainImage(bool on) = 0;
};

class PngSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2007111501; }
    const char* getInterfaceName() override { return "EXT_PNGSETTINGS"; }
    virtual void setCompressionLevel(int32_t level) = 0;
    virtual void setBitsPerChannel(int32_t bits) = 0;
    virtual int32_t getCompressionLevel() = 0;
    virtual int32_t getBitsPerChannel() = 0;
};

class JpegSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2007111505; }
    const char* getInterfaceName() override { return "EXT_JPEGSETTINGS"; }
    virtual void setQuality(int32_t quality) = 0;
    virtual int32_t getQuality() = 0;
};

class TiffSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2008012306; }
    const char* getInterfaceName() override { return "EXT_TIFFSETTINGS"; }
    virtual void setBitsPerChannel(int32_t bits) = 0;
    virtual int32_t getBitsPerChannel() = 0;
    virtual void setInterleaved(int32_t interleaved) = 0;
    virtual int32_t getInterleaved() = 0;
};

class SgiSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2010050702; }
    const char* getInterfaceName() override { return "EXT_SGISETTINGS"; }
    virtual void setBitsPerChannel(int32_t bits) = 0;
    virtual int32_t getBitsPerChannel() = 0;
};

class RawImageSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2010081801; }
    const char* getInterfaceName() override { return "EXT_RAW_IMAGE_SETTINGS"; }
    virtual void setBitsPerChannel(int32_t bits) = 0;
    virtual void setWidth(int32_t width) = 0;
    virtual void setHeight(int32_t height) = 0;
    virtual void setPixelAspect(float aspect) = 0;
    virtual void setRegion(const RawImageRegion* region) = 0;
    virtual void setTileWidth(int32_t width) = 0;
    virtual void setTileHeight(int32_t height) = 0;
    virtual void setTileParameter(int32_t value) = 0;
    virtual void setChannels(const Table<RegionChannelInfoContainer*>& channels) = 0;
    virtual void setCameraInfo(const CameraRecord* camera) = 0;
    virtual void setRegionData(TsRegionData* data) = 0;
    virtual int32_t getBitsPerChannel() = 0;
    virtual int32_t getWidth() = 0;
    virtual int32_t getHeight() = 0;
    virtual float getPixelAspect() = 0;
    virtual RawImageRegion* getRegion() = 0;
    virtual int32_t getTileWidth() = 0;
    virtual int32_t getTileHeight() = 0;
    virtual int32_t getTileParameter() = 0;
    virtual Table<RegionChannelInfoContainer*>* getChannels() = 0;
    virtual CameraRecord* getCameraInfo() = 0;
    virtual TsRegionData* getRegionData() = 0;
    virtual void setSceneInfo(const RawImageSceneInfo* info) = 0;
    virtual RawImageSceneInfo* getSceneInfo() = 0;
    virtual void setColorCorrections(int32_t size, void* data) = 0;
    virtual int32_t getColorCorrectionSize() = 0;
    virtual void* getColorCorrectionData() = 0;
};

class TgaSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2010110901; }
    const char* getInterfaceName() override { return "EXT_TGASETTINGS"; }
    virtual void setImageType(int32_t type) = 0;
};

class ColorCorrectionSettingsInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2014100901; }
    const char* getInterfaceName() override { return "EXT_COLOR_CORRECTION_SETTINGS"; }
    virtual void setWriteColorCorrections(int32_t on) = 0;
};

class ZelkInfoInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 2015111116; }
    const char* getInterfaceName() override { return "EXT_ZELK_INFO"; }
    virtual void setInfo(const RendererInfoMap& info) = 0;
    // Copies the map into info.
    virtual void getInfo(RendererInfoMap& info) = 0;
};

// Where a write goes once its route is chosen. The per-element route saves the render
// elements one file each; the multi-channel route writes one file with all of them.
struct ImageWriteRoutes {
    ErrorCode (*perElement)(const char* fileName, PixelBufferInterface* source, int32_t formatIndex,
                            int32_t frame, char separator, int32_t frameDigits, bool elementFolders,
                            int32_t flags, bool nameMainImage, float pixelAspect);
    ErrorCode (*multiChannel)(const char* fileName, DefaultImageWriter* writer, PixelBufferInterface* source,
                              int32_t frame, int32_t frameDigits, ZelkInfoInterface* info, int32_t flags);
};
// The routes of this build: SaveRenderElementFiles and SaveMultiChannelFile.
ImageWriteRoutes defaultImageWriteRoutes();

class DefaultImageWriter : public PluginBase {
public:
    DefaultImageWriter();
    ~DefaultImageWriter() override;

    PluginInterface* newInterface(uint64_t id) override;

    ImageWriterInterface* imageWriter();
    ImageWriterOptionsInterface* options() { return &m_options; }
    // The whole name of the file the main image of fileName goes to, as getOutputFileName
    // gives it cut to a buffer; folder tells whether it holds a folder that may need creating.
    std::string outputFileName(const char* fileName, int32_t flags, int32_t frame,
                               bool* folder = nullptr) const;

    // The writer's own settings, outside the options record.
    char separator = '.';
    int32_t frameDigits = 4;
    bool elementFolders = false;
    bool nameMainImage = false;
    int32_t writeColorCorrections = 1;
    int32_t colorCorrectionSize = 0;
    void* colorCorrectionData = nullptr;  // not owned

    ImageWriteRoutes routes;

private:
    struct Interfaces;
    ImageWriterOptionsInterface m_options;
    Interfaces* m_interfaces;
};

// Null when memory runs out.
ImageWriterInterface* createDefaultImageWriter();
// Destroys the writer that owns the interface; null is ignored.
void deleteDefaultImageWriter(ImageWriterInterface* writer);

// The writer-format row of the file name's extension, or -1; a given buffer is cleared
// and receives the row's name. An extension that begins a listed one matches it.
int32_t findWriterFormat(const char* fileName, char* buffer, int32_t size);
// The format's name: of the row (index 0 to 10) or, for -1, of the file's extension;
// error 5 otherwise.
ErrorCode getWriterFormatName(int32_t formatIndex, const char* fileName, char* buffer, int32_t size);

}  // namespace TsUtils
