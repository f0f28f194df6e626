// The tiled EXR writer: one level of tiles, every region handed in is exactly one tile. Each
// channel has one tile buffer, reused for every tile and converted to half in place.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfThreading.h>
#include <ImfTileDescription.h>

#include <cstring>
#include <string>

#include "sdkutils/render_output/exr_file_data.h"
#include "sdkutils/render_output/mbv_table.h"

namespace TsUtils {

namespace {

constexpr const char* kSetChannels = "ExrTiledFileData::setChannels";
constexpr const char* kCreate = "ExrTiledFileData::create";
constexpr const char* kWrite = "ExrTiledFileData::writeRegion";

}  // namespace

ExrTiledFileData::~ExrTiledFileData() { (void)close(); }

// Has to run before create, which takes the header built here. m_channels keeps an entry for
// skipped channels too, so writeRegion can use a region's channel number directly as the index.
ErrorCode ExrTiledFileData::setChannels(const Table<RegionChannelInfoContainer*>* channels) {
    if (!channels) return makeError(kSetChannels, -1, "No channels specified");
    if (width == 0 || height == 0) return makeError(kSetChannels, -2, "No resolution specified yet");
    headers.clear();
    Imath::Box2i dataWindow(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1));
    // Resetting renderRegion to the full image gives writeRegion a valid origin to subtract.
    // Otherwise the data window covers just the region: x 100 and width 200 end at 299, as the
    // bounds are inclusive.
    if (renderRegion.wholeImage == -1)
        renderRegion = RenderRegion{-1, 0, 0, width, height};
    else
        dataWindow = Imath::Box2i(
            Imath::V2i(renderRegion.x, renderRegion.y),
            Imath::V2i(renderRegion.x + renderRegion.width - 1, renderRegion.y + renderRegion.height - 1));
    headers.emplace_back(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)), dataWindow,
                         pixelAspect, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                         exrCompressionOfCode(compression));
    Imf::Header& header = headers[0];
    int32_t zDepths = 0;
    for (int32_t i = 0; i < channels->count(); ++i)
        if (RegionChannelInfoContainer* d = (*channels)[i])
            if (d->getAlias() == kAliasZDepth && !(d->getFlags() & 0x2)) ++zDepths;
    // With several depth channels none gets the plain depth name, since a channel list holds one
    // entry per name.
    severalZDepths = zDepths > 1 ? 1 : 0;
    freeLineBuffers(size_t(channels->count()));
    m_channels.assign(size_t(channels->count()), TiledChannel());
    ExrChannelInfoMap info(10, 0.8f, 0.25f);
    int32_t index = 0;
    const bool dwa = compression == 9 || compression == 10;
    for (int32_t i = 0; i < channels->count(); ++i) {
        RegionChannelInfoContainer* d = (*channels)[i];
        if (!d) continue;
        const int32_t flags = d->getFlags();
        // A channel that also has kExrListedAnywayFlag gets past this line into the JSON list, but
        // no EXR channel is made for it.
        if ((flags & kExrNoChannelFlags) && !(flags & kExrListedAnywayFlag)) continue;
        TiledChannel& c = m_channels[size_t(i)];
        c.dataType = d->getDataType();
        c.alias = d->getAlias();
        c.flags = flags;
        c.pixelType = pixelTypeOf(c.dataType, flags);
        const bool zName = c.alias == kAliasZDepth && !severalZDepths;
        if (!(flags & kExrNoChannelFlags)) {
            c.components = exrChannelNames(c.dataType, c.alias, d->getName(), zName,
                                           (flags & kExrLongColorNamesFlag) && dwa, c.exrNames);
            for (int32_t k = 0; k < c.components; ++k)
                header.channels().insert(c.exrNames[k].c_str(), Imf::Channel(c.pixelType, 1, 1, false));
        }
        const bool renamed = c.dataType == kRegionFloat && zName;
        // index counts the listed channels only: if entry 1 of three is null, entries 0 and 2 get
        // 0 and 1.
        addChannelInfo(info, renamed ? "Z" : d->getName(), {c.alias, index++, flags, c.dataType});
    }
    // Has to precede create, because the header is written when the file is opened.
    insertStringAttribute(header, "zelkChannelInfo", channelInfoToJson(info).c_str());
    return ErrorCode();
}

// A call refused by one of the checks can be repeated. Once fileCreated is set, further calls
// return success at once until close() resets it.
ErrorCode ExrTiledFileData::create(TsRegionData*, int32_t) {
    if (fileCreated) return ErrorCode();
    // The file goes before the stream, because a TiledOutputFile still writes its tile offsets
    // when it is destroyed.
    output.file.reset();
    output.stream.reset();
    if (variableTiles) return makeError(kCreate, -1, "Tiled OpenExr does not support variable bucket size");
    Imf::Header* header = firstHeader();
    if (!header) return makeError(kCreate, -1, "Header not created yet");
    if (tileWidth <= 0 || tileHeight <= 0) return makeError(kCreate, -1, "No tile size specified");
    header->setTileDescription(
        Imf::TileDescription(unsigned(tileWidth), unsigned(tileHeight), Imf::ONE_LEVEL, Imf::ROUND_DOWN));
    // The flag is set whether the file opened or not; writeRegion checks for the file.
    fileCreated = 1;
    try {
        output.stream = std::make_unique<EXROutputStream>(fileName.c_str());
        output.file =
            std::make_unique<Imf::TiledOutputFile>(*output.stream, *header, Imf::globalThreadCount());
    } catch (const std::exception& e) {
        output.file.reset();
        output.stream.reset();
        return makeError(kCreate, -1, "Error creating OpenExr file: %s", exrExceptionText(e));
    }
    return ErrorCode();
}

ErrorCode ExrTiledFileData::writeRegion(TsRegionData* region, ProgressCallback*, int32_t) {
    if (!region || tileWidth == 0 || tileHeight == 0) return ErrorCode();
    if (!output.file) return makeError(kWrite, -1, "The OpenExr file was not created");
    if (region->getNumChannels() > int32_t(m_channels.size()))
        return makeError(kWrite, -1, "Region data has %d channels, the file %d", region->getNumChannels(),
                         int32_t(m_channels.size()));
    const int32_t rx0 = region->x0(), ry0 = region->y0(), rx1 = region->x1(), ry1 = region->y1();
    // Tiles are counted from the corner of the data window: x 228 with region x 100 and tile width
    // 64 is tile 2. So is x 230, which the comparison below then rejects.
    const int32_t dx = (rx0 - renderRegion.x) / tileWidth, dy = (ry0 - renderRegion.y) / tileHeight;
    // The library clips border tiles to the data window: 100 pixels in tiles of 64 make tile 1
    // span 64 to 99. The region's end is exclusive, hence the + 1 in the comparison.
    const Imath::Box2i tile = output.file->dataWindowForTile(dx, dy, 0);
    if (rx0 != tile.min.x || ry0 != tile.min.y || rx1 != tile.max.x + 1 || ry1 != tile.max.y + 1)
        return makeError(kWrite, -1,
                         "Region data ((%i, %i)-(%i, %i)) and tile size ((%i, %i)-(%i, %i)) do not match",
                         rx0, ry0, rx1, ry1, tile.min.x, tile.min.y, tile.max.x + 1, tile.max.y + 1);
    const int32_t w = region->width(), h = region->height();
    Imf::FrameBuffer frameBuffer;
    for (int32_t i = 0; i < region->getNumChannels(); ++i) {
        const RegionChannel* channel = region->channel(i);
        const TiledChannel& c = m_channels[size_t(i)];
        // A channel of the file that is skipped here has no slice, and the library fills it with
        // zeros in this tile.
        if (!channel || !channel->storage || (channel->flags & kExrNoChannelFlags) || c.components == 0 ||
            channel->type != c.dataType || channel->storage->size() < w * h)
            continue;
        const int32_t size = getChannelElementSize(c.dataType);
        std::vector<uint8_t>& buffer = lineBuffers[size_t(i)];
        // Sized for a full tile even if the first one is a smaller border tile, so later tiles
        // fit: 64 x 64 elements of 12 bytes take 49152 bytes.
        if (buffer.empty()) buffer.resize(size_t(tileWidth) * size_t(tileHeight) * size_t(size));
        channel->storage->copyOut(buffer.data(), w * h);
        const int64_t pixels = int64_t(w) * h;
        if (c.dataType == kRegionColor && c.alias == kAliasAlphaChannel)
            for (int64_t p = 0; p < pixels; ++p) {
                float* v = reinterpret_cast<float*>(buffer.data() + p * 12);
                // Has to happen while the values are still floats: (0.2, 0.4, 0.6) leaves 0.4 in
                // the first component.
                v[0] = (v[0] + v[1] + v[2]) * 0.33333334f;
            }
        // The slices below keep their 4-byte steps, so each half is read from the first two bytes
        // of its float's place.
        if (c.pixelType == Imf::HALF) floatsToHalfInPlace(buffer.data(), pixels * (size / 4));
        // OpenEXR finds a pixel at base + x * xStride + y * yStride in image coordinates, so the
        // tile's corner is subtracted. For corner (64, 32), w 64 and size 12 that is (64 + 32 *
        // 64) * 12 = 25344 bytes, just what the strides add for that pixel.
        char* base = reinterpret_cast<char*>(buffer.data()) - (int64_t(rx0) + int64_t(ry0) * w) * size;
        for (int32_t k = 0; k < c.components; ++k)
            frameBuffer.insert(c.exrNames[k].c_str(), Imf::Slice(c.pixelType, base + 4 * k, size_t(size),
                                                                 size_t(w) * size_t(size), 1, 1, 0.0));
    }
    output.file->setFrameBuffer(frameBuffer);
    // Tiles may come in any order: with INCREASING_Y the library holds early ones in memory until
    // their turn.
    output.file->writeTile(dx, dy, 0);
    return ErrorCode();
}

ErrorCode ExrTiledFileData::close() {
    ErrorCode result;
    closeOutput(result, "ExrTiledFileData::close", output);
    // Opening a file again therefore needs a new setChannels first.
    headers.clear();
    for (std::vector<uint8_t>& buffer : lineBuffers) {
        buffer.clear();
        buffer.shrink_to_fit();
    }
    fileCreated = 0;
    return result;
}

}  // namespace TsUtils
