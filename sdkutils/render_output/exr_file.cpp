// ExrFile turns the multi-channel file operations into settings and calls of its EXR data
// object; OpenEXR's exceptions from writing pixels become errors here.
#include "sdkutils/render_output/exr_file.h"

#include "sdkutils/render_output/exr_file_data.h"

namespace TsUtils {

// The caller owns the new object. The flag for ExrFileData is true for kind 2 alone, so a kind of
// 7 gives the same object as 0.
ExrFileDataBase* createExrFileData(int32_t kind) {
    if (kind == 1) return new ExrTiledFileData();
    return new ExrFileData(kind == 2);
}

ExrFile::ExrFile(int32_t kind) : m_data(createExrFileData(kind)), m_kind(kind) {}

ExrFile::~ExrFile() = default;

// Only remembers the name; the stream argument is ignored. A bad path therefore does not show up
// here.
ErrorCode ExrFile::Create(const char* fileName, PStream*) {
    if (!m_data) return makeError("ExrFile::Create", -1, "Cannot create exr file data");
    m_data->setFileName(fileName);
    return ErrorCode();
}

ErrorCode ExrFile::Close() { return m_data ? m_data->close() : ErrorCode(); }

ErrorCode ExrFile::WriteHeader(int32_t bitsPerChannel) {
    // The result is the pixel type chosen, not an error, so it is dropped.
    if (m_data) (void)m_data->setBitsPerChannel(bitsPerChannel);
    return ErrorCode();
}

ErrorCode ExrFile::WTResolution(int32_t width, int32_t height, float pixelAspect) {
    if (m_data) {
        m_data->width = width;
        m_data->height = height;
        m_data->pixelAspect = pixelAspect;
    }
    return ErrorCode();
}

// Tile sizes matter to kind 1 alone; for the scan-line kinds the call succeeds and changes
// nothing.
ErrorCode ExrFile::WTTileInfo(int32_t tileWidth, int32_t tileHeight, int32_t variableSize) {
    if (m_data && m_kind == 1) {
        m_data->tileWidth = tileWidth;
        m_data->tileHeight = tileHeight;
        m_data->variableTiles = variableSize;
    }
    return ErrorCode();
}

// The setters must have been called before this, because create works from the settings they left
// in the data object. A null region is a success that writes nothing.
ErrorCode ExrFile::WTRegion(TsRegionData* data, int32_t channels, int32_t flags, int32_t,
                            ProgressCallback* progress) {
    static const char* const kLocation = "ExrFile::WTRegion";
    if (!data || !m_data) return ErrorCode();
    if (ErrorCode error = m_data->create(data, channels); error.isError())
        return wrapError(error, kLocation, -1, "Error creating OpenExr file");
    try {
        // Failures come by two routes: writeRegion returns errors of its own, and OpenEXR throws.
        // The second kind is turned into code -1 below, so that it does not reach callers who
        // check only ErrorCode.
        return m_data->writeRegion(data, progress, flags);
    } catch (const std::exception& e) {
        return makeError(kLocation, -1,
                         m_kind == 1 ? "Error writing tile to .exr file: %s" : "Error writing .exr file: %s",
                         exrExceptionText(e));
    }
}

ErrorCode ExrFile::WTChannelInfo(const Table<RegionChannelInfoContainer*>& channels) {
    return m_data ? m_data->setChannels(&channels) : ErrorCode();
}

ErrorCode ExrFile::WTChannelInfoFromRegion(TsRegionData* data) {
    static const char* const kLocation = "ExrFile::WTChannelInfo";
    if (!data) return makeError(kLocation, -1, "No region data specified");
    if (!m_data) return makeError(kLocation, -1, "EXR data not created");
    // list holds plain pointers into owned, and both end with this function, so setChannels must
    // be finished with them when it returns. Holding each object by unique_ptr keeps its address
    // fixed while the vector grows.
    std::vector<std::unique_ptr<RIFileRegionChannelCallback>> owned;
    Table<RegionChannelInfoContainer*> list(100);
    // Null channels are skipped, so positions in list can differ from the region's indices: if
    // channel 1 is null, channel 2 becomes entry 1.
    for (int32_t i = 0; i < data->getNumChannels(); ++i)
        if (const RegionChannel* c = data->channel(i)) {
            owned.push_back(
                std::make_unique<RIFileRegionChannelCallback>(c->type, c->alias, c->name, c->flags));
            list.add(owned.back().get());
        }
    return m_data->setChannels(&list);
}

ErrorCode ExrFile::WTCameraInfo(const CameraRecord& camera) {
    return m_data ? m_data->setCameraInfo(camera) : ErrorCode();
}

ErrorCode ExrFile::WTZelkInfo(const RendererInfoMap& info) {
    return m_data ? m_data->setZelkInfo(info) : ErrorCode();
}

ErrorCode ExrFile::WTRenderRegion(const RawImageRegion& region) {
    if (m_data) m_data->renderRegion = region;
    return ErrorCode();
}

// An empty list succeeds before the data object is asked, so it cannot fail for want of a header.
ErrorCode ExrFile::WTTypedAttributes(const RIAttributeList& attributes) {
    return attributes.count() > 0 && m_data ? m_data->setExtraAttributes(attributes) : ErrorCode();
}

ErrorCode ExrFile::WTExtraAttributes(const char* text) {
    return text && *text && m_data ? m_data->setExtraAttributes(text) : ErrorCode();
}

// Scene information, like the frame number and the settings block below, is accepted and dropped.
// Success is returned so that a caller making the same calls for each file format can carry on.
ErrorCode ExrFile::WTSceneInfo(const RawImageSceneInfo&) { return ErrorCode(); }

ErrorCode ExrFile::WTStampText(const char* text) {
    return text && *text && m_data ? m_data->setStampText(text) : ErrorCode();
}

ErrorCode ExrFile::WTFrameNumber(int32_t) { return ErrorCode(); }

ErrorCode ExrFile::WTZelkSettings(const void*, int32_t) { return ErrorCode(); }

// corrections must point to an array of count ChannelColorCallback pointers; the cast cannot check
// that. The array has to stay valid until the regions are written.
ErrorCode ExrFile::setColorCorrections(int32_t enabled, int32_t count, void* corrections) {
    if (!m_data) return makeError("ExrFile::setColorCorrections", -1, "No EXR data object");
    m_data->colorCorrectionsApplied = enabled;
    m_data->colorCorrectionCount = count;
    m_data->colorCorrections = static_cast<ChannelColorCallback**>(corrections);
    return ErrorCode();
}

ErrorCode ExrFile::WTVFB2LayersInfo(const char* layersJson) {
    if (!m_data) return makeError("ExrFile::WTVFB2LayersInfo", -1, "No EXR data object");
    return m_data->setVfb2LayersInfo(layersJson);
}

void ExrFile::setCompression(int32_t code) {
    if (m_data) m_data->setCompression(code);
}

void ExrFile::setDataWindowMode(int32_t mode) {
    if (m_data) m_data->setDataWindowMode(mode);
}

namespace {

// Any value other than 1 and 2 becomes 0 here, so kind() reports 0 for it and not the number asked
// for.
ExrMultiChannelFile* newExrFile(int32_t tiled) { return new ExrFile(tiled == 1 || tiled == 2 ? tiled : 0); }

}  // namespace

void registerExrFileMaker() {
    changeMultiChannelFileMakers([](MultiChannelFileMakers& makers) { makers.newExrFile = newExrFile; });
}

}  // namespace TsUtils
