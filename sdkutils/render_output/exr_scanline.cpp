// The scan-line EXR writer: keeps what it is given until the whole image's region arrives,
// then builds one header per part, writes the metadata into the first and writes every part
// in batches of lines copied out of the region's channel storage.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfOutputPart.h>
#include <ImfPartType.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "sdkutils/render_output/channel_extraction.h"
#include "sdkutils/render_output/exr_file_data.h"
#include "sdkutils/render_output/mbv_table.h"

namespace TsUtils {

namespace {

constexpr const char* kChannelsLocation = "ExrFileData::setChannels";

// How many EXR channels an entry is written as, which is not always what it stores: alpha is kept
// as three floats but written as one. An unknown type gives 0, so no slice is made for it.
int32_t componentsOf(int32_t dataType, int32_t alias) {
    switch (dataType) {
        case kRegionFloat:
        case kRegionInt:
            return 1;
        case kRegionColor:
            return alias == kAliasAlphaChannel ? 1 : 3;
        case kRegionFloat2:
            return 2;
        case kRegionVector:
            return 3;
        case kRegionColorAlpha:
            return 4;
        default:
            return 0;
    }
}

// Lines y0 .. y0 + n - 1, columns x0 .. x0 + w - 1 of a channel of an image width wide.
void copyChannelRect(const MBVTable& storage, int32_t imageWidth, int32_t x0, int32_t y0, int32_t w,
                     int32_t n, uint8_t* destination) {
    // Packs the lines without gaps, although in the source they are imageWidth apart. With an
    // image 1920 wide, x0 = 100 and y0 = 50, the first element copied is 50 * 1920 + 100 = 96100.
    const int32_t size = storage.elementSize();
    for (int32_t line = 0; line < n; ++line)
        storage.copyRange(destination + int64_t(line) * w * size, (y0 + line) * imageWidth + x0, w);
}

}  // namespace

ExrFileData::ExrFileData(bool multi) : multiPart(multi) { initRendererInfo(rendererInfo); }

// An error from closing is lost here, so a caller that wants to know whether the file was finished
// must call close() itself first.
ExrFileData::~ExrFileData() { (void)close(); }

// This setter and the four below only store values. The headers do not exist yet, and
// createHeaders hands everything to the base class versions once they do.
ErrorCode ExrFileData::setCameraInfo(const CameraInfo& info) {
    camera = info;
    return ErrorCode();
}

ErrorCode ExrFileData::setZelkInfo(const RendererInfoMap& info) {
    rendererInfo.clear();
    copyRendererInfoMap(rendererInfo, info);
    return ErrorCode();
}

ErrorCode ExrFileData::setExtraAttributes(const RIAttributeList& attributes) {
    extraAttributes.assign(attributes);
    return ErrorCode();
}

// Null or empty text leaves an earlier text in place, unlike setVfb2LayersInfo, where null clears
// it.
ErrorCode ExrFileData::setExtraAttributes(const char* text) {
    if (text && *text) extraText = text;
    return ErrorCode();
}

ErrorCode ExrFileData::setVfb2LayersInfo(const char* text) {
    layersInfo = text ? text : "";
    return ErrorCode();
}

// Replaces the whole entry list and needs the resolution to be set beforehand. After close() it
// has to be called again, since the entries are dropped there.
ErrorCode ExrFileData::setChannels(const Table<RegionChannelInfoContainer*>* channels) {
    if (!channels) return makeError(kChannelsLocation, -1, "No channels specified");
    if (width == 0 || height == 0) return makeError(kChannelsLocation, -2, "No resolution specified yet");
    entries.clear();
    severalZDepths = 0;
    int32_t zDepths = 0;
    for (int32_t i = 0; i < channels->count(); ++i) {
        RegionChannelInfoContainer* d = (*channels)[i];
        if (!d) continue;
        const int32_t flags = d->getFlags();
        // Channels flagged as having no EXR channel are left out unless a second flag wants them
        // listed; those end up in "zelkChannelInfo" only.
        if ((flags & kExrNoChannelFlags) && !(flags & kExrListedAnywayFlag)) continue;
        ExrChannelEntry e;
        // The position in the caller's table, counting the skipped channels too, because
        // entryWritten and fillLines use it to look the channel up in the region.
        e.channelIndex = i;
        e.dataType = d->getDataType();
        e.alias = d->getAlias();
        e.flags = flags;
        e.name = d->getName() ? d->getName() : "";
        if (e.alias == kAliasZDepth) ++zDepths;
        entries.push_back(std::move(e));
    }
    // A single depth channel gets the standard name Z. With two or more, that name would collide,
    // so createHeaders lets each keep its own.
    severalZDepths = zDepths > 1 ? 1 : 0;
    freeLineBuffers(entries.size());
    return ErrorCode();
}

// Returns the part a channel belongs to, adding it when it is new, and shortens name to what
// remains inside that part. In a multi-part file "light.key" gives part "light" and name "key"; a
// colour "diffuse" gives part "diffuse" and an empty name; a single component "noise" goes to the
// shared part "other" and keeps its name. In a single-part file name is left alone.
int32_t ExrFileData::findOrCreatePart(CharString& name, bool singleComponent) {
    std::string partName;
    if (multiPart) {
        const std::string n = name.c_str();
        const size_t dot = n.find('.');
        // A dot at the very end does not count as a separator, since nothing would be left for the
        // channel name.
        if (dot != std::string::npos && dot + 1 < n.size()) {
            partName = n.substr(0, dot);
            name = n.substr(dot + 1).c_str();
        } else if (singleComponent) {
            partName = "other";
        } else {
            partName = n;
            name = "";
        }
    } else if (partCount > 0) {
        return 0;
    }
    for (int32_t p = 0; p < partCount; ++p)
        if (headers[size_t(p)].name() == partName) return p;
    // headers must already have room for the new part. createHeaders provides one place per entry,
    // and an entry adds one part at most.
    const int32_t p = partCount++;
    Imf::Header& h = headers[size_t(p)];
    // The display window is the whole image and the data window the part that is written. EXR
    // windows include their last pixel, while x1 and y1 lie one past it, hence the -1.
    // computeDataWindow has to run before this.
    h = Imf::Header(Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(width - 1, height - 1)),
                    Imath::Box2i(Imath::V2i(x0, y0), Imath::V2i(x1 - 1, y1 - 1)), pixelAspect,
                    Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y, exrCompressionOfCode(compression));
    h.setType(Imf::SCANLINEIMAGE);
    // The name is what the search above compares, so it is set even when it is empty.
    h.setName(partName);
    return p;
}

// Colour and alpha share one part, made on first use. The ".x" makes findOrCreatePart take "rgba"
// as the part name, and the remainder is thrown away. writeRegion uses the remembered index to
// write this part first.
int32_t ExrFileData::rgbaPartIndex() {
    if (rgbaPart < 0) {
        CharString name = multiPart ? "rgba.x" : "";
        rgbaPart = findOrCreatePart(name, false);
    }
    return rgbaPart;
}

// Rebuilds all headers from the entries, choosing for each its part, its EXR channel names and its
// pixel type. The names kept in exrNames are used again by setupFrameBuffer, so the header and the
// frame buffer agree.
void ExrFileData::createHeaders() {
    partCount = 0;
    rgbaPart = -1;
    headers.clear();
    headers.resize(multiPart ? std::max<size_t>(1, entries.size()) : 1);
    freeLineBuffers(entries.size());
    ExrChannelInfoMap info(10, 0.8f, 0.25f);
    // Counts every entry, including those without EXR channels, so that the reader can restore the
    // order of the list by sorting on it.
    int32_t index = 0;
    // The long names red, green and blue need both the entry's flag and one of these two
    // compression codes. The reader accepts either spelling.
    const bool dwa = compression == 9 || compression == 10;
    for (ExrChannelEntry& e : entries) {
        // The names from an earlier call must go, because an empty first name is what tells the
        // code after the switch to build them.
        for (CharString& n : e.exrNames) n = "";
        e.part = -1;
        // No part is chosen and nothing is added to a channel list. The entry exists only in the
        // JSON, from which the reader makes a layer without pixels.
        if (e.flags & kExrNoChannelFlags) {
            addChannelInfo(info, e.name.c_str(), {e.alias, index++, e.flags, e.dataType});
            continue;
        }
        e.pixelType = pixelTypeOf(e.dataType, e.flags);
        const bool longNames = (e.flags & kExrLongColorNamesFlag) && dwa;
        const char* const plain[4] = {longNames ? "red" : "R", longNames ? "green" : "G",
                                      longNames ? "blue" : "B", "A"};
        // A copy, because findOrCreatePart may shorten it, while e.name has to stay whole for the
        // next call.
        CharString channel = e.name;
        std::string base;
        int32_t count = 0;
        const char* const* components = plain;
        const char* const xyz[3] = {"X", "Y", "Z"};
        switch (e.dataType) {
            case kRegionFloat:
                // The only depth channel is called "Z", or in a multi-part file "Z" in part
                // "depth". The reader sees that as "depth.Z" and knows not to take it for a vector
                // component.
                if (e.alias == kAliasZDepth && !severalZDepths) {
                    CharString depth = multiPart ? "depth.Z" : "Z";
                    e.part = findOrCreatePart(depth, true);
                    channel = depth;
                } else {
                    e.part = findOrCreatePart(channel, true);
                }
                // Single components carry no suffix. Filling the name here also keeps the code
                // after the switch from building one.
                e.exrNames[0] = channel;
                count = 1;
                break;
            case kRegionColor:
                // The main colour and alpha become plain R, G, B and A without a layer name, as
                // other EXR readers expect.
                if (e.alias == kAliasAlphaChannel || e.alias == kAliasColorChannel) {
                    e.part = rgbaPartIndex();
                    if (e.alias == kAliasAlphaChannel) {
                        e.exrNames[0] = "A";
                        count = 1;
                    } else {
                        count = 3;
                    }
                    break;
                }
                e.part = findOrCreatePart(channel, false);
                count = 3;
                break;
            case kRegionFloat2:
                e.part = findOrCreatePart(channel, false);
                components = xyz;
                count = 2;
                break;
            case kRegionInt:
                e.part = findOrCreatePart(channel, true);
                e.exrNames[0] = channel;
                count = 1;
                break;
            case kRegionVector:
                e.part = findOrCreatePart(channel, false);
                components = xyz;
                count = 3;
                break;
            case kRegionColorAlpha:
                e.part = findOrCreatePart(channel, false);
                count = 4;
                break;
            // An unknown type keeps part -1: it gets no EXR channel but is still listed in the
            // channel info under its own name.
            default:
                break;
        }
        if (e.part >= 0 && e.exrNames[0].empty()) {
            // "diffuse" becomes "diffuse.R" in a single-part file. In a multi-part file the part
            // already carries that name, channel is empty and the result is just "R".
            base = channel.empty() || e.alias == kAliasColorChannel ? "" : std::string(channel.c_str()) + ".";
            for (int32_t k = 0; k < count; ++k) e.exrNames[k] = (base + components[k]).c_str();
        }
        if (e.part >= 0) {
            Imf::ChannelList& list = headers[size_t(e.part)].channels();
            for (int32_t k = 0; k < count; ++k)
                list.insert(e.exrNames[k].c_str(), Imf::Channel(e.pixelType, 1, 1, false));
        }
        // In a multi-part file the key begins with the part name, the way the reader builds layer
        // names: a colour is listed as "diffuse", a single component as "other.noise".
        std::string key = e.part >= 0 ? channel.c_str() : e.name.c_str();
        if (multiPart && e.part >= 0) {
            key = headers[size_t(e.part)].name();
            if (!channel.empty()) key += std::string(".") + channel.c_str();
        }
        addChannelInfo(info, key.c_str(), {e.alias, index++, e.flags, e.dataType});
    }
    // An image without any channel still needs its one part.
    if (partCount == 0) {
        CharString none = multiPart ? "rgba.x" : "";
        (void)findOrCreatePart(none, false);
    }
    // Drops the places that no part used. The metadata goes into the first header, which is where
    // the reader looks for it.
    headers.resize(size_t(partCount));
    insertStringAttribute(headers[0], "zelkChannelInfo", channelInfoToJson(info).c_str());
    (void)ExrFileDataBase::setCameraInfo(camera);
    (void)ExrFileDataBase::setExtraAttributes(extraText.c_str());
    (void)ExrFileDataBase::setExtraAttributes(extraAttributes);
    (void)ExrFileDataBase::setZelkInfo(rendererInfo);
    (void)ExrFileDataBase::setVfb2LayersInfo(layersInfo.c_str());
}

// Sets x0, y0, x1 and y1, with x1 and y1 one past the last pixel. Header creation, batch planning
// and line copying rely on them, so this runs first in writeRegion.
void ExrFileData::computeDataWindow(TsRegionData& region) {
    // Without a render region the window is the whole image; a render region reaching past
    // the image is cut to it, because pixels outside it are not in the region's storage.
    int32_t rx0 = 0, ry0 = 0, rx1 = width, ry1 = height;
    if (renderRegion.wholeImage != -1) {
        // Using rx0 and ry0 as lower limits keeps the far edges from falling before the near ones.
        // In an image 1920 wide, a region at x = -10 with width 100 becomes 0 to 90.
        rx0 = std::clamp(renderRegion.x, 0, width);
        ry0 = std::clamp(renderRegion.y, 0, height);
        rx1 = std::clamp(renderRegion.x + renderRegion.width, rx0, width);
        ry1 = std::clamp(renderRegion.y + renderRegion.height, ry0, height);
    }
    // Mode 0 writes the render region, mode 1 the alpha bounding box cut to that region, and other
    // modes the whole image.
    if (dataWindowMode == 0) {
        x0 = rx0, y0 = ry0, x1 = rx1, y1 = ry1;
    } else if (dataWindowMode == 1) {
        int32_t box[6];
        alphaBoundingBox(box, region, width, height);
        x0 = std::max(box[0], rx0), y0 = std::max(box[1], ry0);
        x1 = std::min(box[2], rx1), y1 = std::min(box[3], ry1);
        // When the box and the region share nothing, the window shrinks to the first pixel of the
        // region, because an EXR data window cannot be empty here.
        if (x1 <= x0 || y1 <= y0) x0 = rx0, y0 = ry0, x1 = rx0 + 1, y1 = ry0 + 1;
    } else {
        x0 = 0, y0 = 0, x1 = width, y1 = height;
    }
    // A window must hold one pixel at least.
    if (x1 <= x0) x1 = x0 + 1;
    if (y1 <= y0) y1 = y0 + 1;
}

// Chooses how many lines go into one batch and how many threads compress it. For 1920 columns,
// 2097152 / 23040 gives 91 lines; with 16 lines per chunk that rounds up to 96, which is 6 chunks
// and so at most 6 threads.
void ExrFileData::batchPlan(int32_t& lines, int32_t& threads) const {
    const int32_t w = std::max(1, x1 - x0), l = std::max(0, y1 - y0);
    const int32_t chunk =
        exrLinesPerChunk(headers.empty() ? exrCompressionOfCode(compression) : headers[0].compression());
    lines = std::max(1, 2097152 / (w * 12));
    // Whole chunks let each batch be compressed completely. Only the last batch, or an image with
    // fewer lines, may end inside a chunk.
    lines = std::max(chunk, (lines + chunk - 1) / chunk * chunk);
    lines = std::min(lines, l);
    // More threads than chunks in a batch would have nothing to do.
    threads = std::min(Imf::globalThreadCount(), (lines - 1) / chunk + 1);
}

ErrorCode ExrFileData::createFile(int32_t threads) {
    static const char* const kLocation = "ExrFileData::createFile";
    if (fileCreated) return ErrorCode();
    // The file goes before the stream, because closing it may still write through the stream. The
    // members are released in the same order after a failure below.
    output.file.reset();
    output.stream.reset();
    if (headers.empty()) return makeError(kLocation, -1, "Header not created yet");
    try {
        output.stream = std::make_unique<EXROutputStream>(fileName.c_str());
        // The true makes the library copy the shared attributes, such as the display window, from
        // the first header to the other parts. A thread count of 0 means the work is done on the
        // calling thread.
        output.file = std::make_unique<Imf::MultiPartOutputFile>(*output.stream, headers.data(), partCount,
                                                                 true, threads < 2 ? 0 : threads);
    } catch (const std::exception& e) {
        output.file.reset();
        output.stream.reset();
        return makeError(kLocation, -1, "Error creating OpenExr file: %s", exrExceptionText(e));
    }
    // Set only after success, so a failed attempt can be repeated. Until close() clears it,
    // further calls return at once and keep the open file.
    fileCreated = 1;
    return ErrorCode();
}

// Both setupFrameBuffer and fillLines ask this, so a buffer exists for exactly the entries that
// get filled. The region may differ from what setChannels saw, hence the checks of type and size.
// A header channel without a slice is written as zeros by OpenEXR.
bool ExrFileData::entryWritten(const ExrChannelEntry& e, TsRegionData& region, int32_t part) const {
    const RegionChannel* channel = region.channel(e.channelIndex);
    return e.part == part && channel && channel->storage && !(channel->flags & kExrNoChannelFlags) &&
           !(e.flags & kExrNoChannelFlags) && channel->type == e.dataType &&
           channel->storage->size() >= region.width() * region.height();
}

void ExrFileData::setupFrameBuffer(int32_t part, Imf::FrameBuffer& frameBuffer, TsRegionData& region,
                                   int32_t y, int32_t lines) {
    const int32_t w = x1 - x0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExrChannelEntry& e = entries[i];
        if (!entryWritten(e, region, part)) {
            // Releases the buffers of entries outside this part, so memory is held for one part at
            // a time.
            lineBuffers[i].clear();
            lineBuffers[i].shrink_to_fit();
            continue;
        }
        const int32_t size = getChannelElementSize(e.dataType);
        std::vector<uint8_t>& buffer = lineBuffers[i];
        // Sized for a full batch, not for the lines actually used, so later batches of the part,
        // including a shorter last one, reuse it.
        if (buffer.empty()) buffer.resize(size_t(w) * size_t(lines) * size_t(size));
        // Image pixel (x, y) of this batch at ((line - y) * w + x - x0) * size.
        char* base = reinterpret_cast<char*>(buffer.data()) - (int64_t(x0) + int64_t(y) * w) * size;
        // Components stay 4 bytes apart even when written as HALF, since fillLines converts them
        // in place. For alpha there is one slice with a step of 12 bytes, which picks the first of
        // the three floats.
        for (int32_t k = 0; k < componentsOf(e.dataType, e.alias); ++k)
            frameBuffer.insert(e.exrNames[k].c_str(), Imf::Slice(e.pixelType, base + 4 * k, size_t(size),
                                                                 size_t(w) * size_t(size), 1, 1, 0.0));
    }
}

// Copies one batch into the buffers that setupFrameBuffer made, so it must run after it.
// Corrections and averaging work on floats; the conversion to half comes last.
void ExrFileData::fillLines(int32_t part, TsRegionData& region, int32_t y, int32_t n, bool applyCorrections) {
    const int32_t w = x1 - x0;
    const bool corrections =
        applyCorrections && colorCorrectionsApplied && colorCorrectionCount > 0 && colorCorrections;
    // Every batch has its own begin and end, so a correction sees them once for each call of this
    // function, even for a part without a colour channel.
    if (corrections)
        for (int32_t c = 0; c < colorCorrectionCount; ++c)
            if (colorCorrections[c]) colorCorrections[c]->begin(1, false, region.userValue);
    const int32_t alphaChannel = region.findChannelByAlias(kAliasAlphaChannel);
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExrChannelEntry& e = entries[i];
        if (!entryWritten(e, region, part)) continue;
        const RegionChannel& channel = *region.channel(e.channelIndex);
        uint8_t* dst = lineBuffers[i].data();
        const int32_t size = channel.storage->elementSize();
        // Corrections apply only to the main colour and to the channel with alias 153. Other
        // channels are copied as they are.
        if (e.dataType == kRegionColor && corrections &&
            (channel.alias == kAliasColorChannel || channel.alias == kAliasUnmarked153)) {
            const int32_t mode =
                channel.alias == kAliasColorChannel && region.hasUnmarkedChannel153() ? 4 : 1;
            const int32_t source = region.getChannelSourceMode(e.channelIndex);
            const RegionChannel* alpha = region.channel(alphaChannel);
            for (int32_t line = 0; line < n; ++line) {
                uint8_t* row = dst + int64_t(line) * w * size;
                if (source == 0)
                    channel.storage->copyRange(row, (y + line) * region.width() + x0, w);
                else if (source == 1)
                    std::memset(row, 0, size_t(w) * size_t(size));
                // Points at the alpha of the first pixel in the row, so both run in step for w
                // pixels. Corrections get null when the region has no stored alpha.
                const float* alphas = alpha && alpha->storage
                                          ? reinterpret_cast<const float*>(
                                                alpha->storage->element((y + line) * region.width() + x0))
                                          : nullptr;
                // Each correction works on the result of the one before it, so their order
                // matters.
                for (int32_t c = 0; c < colorCorrectionCount; ++c)
                    if (colorCorrections[c])
                        colorCorrections[c]->process(reinterpret_cast<float*>(row), alphas, w, x0, y + line,
                                                     mode);
            }
        } else {
            copyChannelRect(*channel.storage, region.width(), x0, y, w, n, dst);
        }
        const int64_t pixels = int64_t(w) * n;
        if (e.dataType == kRegionColor && channel.alias == kAliasAlphaChannel)
            for (int64_t p = 0; p < pixels; ++p) {
                // Alpha is reduced to the mean of its three values: 0.2, 0.4 and 0.6 become 0.4.
                // All three are set, though the slice writes only the first.
                float* v = reinterpret_cast<float*>(dst + p * 12);
                v[0] = v[1] = v[2] = (v[0] + v[1] + v[2]) * 0.33333334f;
            }
        // The count is in floats, not pixels: 96 lines of 1920 RGB pixels make 552960.
        if (e.pixelType == Imf::HALF) floatsToHalfInPlace(dst, pixels * (size / 4));
    }
    if (corrections)
        for (int32_t c = 0; c < colorCorrectionCount; ++c)
            if (colorCorrections[c]) colorCorrections[c]->end(1);
}

// Works out the window, then the headers, then the batches, and opens the file only after that,
// since each step needs the one before. No region means nothing to do and no error. Bit 0 of flags
// turns the colour corrections on.
ErrorCode ExrFileData::writeRegion(TsRegionData* region, ProgressCallback*, int32_t flags) {
    static const char* const kLocation = "ExrFileData::writeRegion";
    if (!region) return ErrorCode();
    // A region of another size would be written as garbage or not at all: it is refused, so
    // that no caller takes a missing file for a saved one.
    if (region->width() != width || region->height() != height)
        return makeError(kLocation, -1,
                         "Region data size (%d x %d) does not match the image resolution (%d x %d)",
                         region->width(), region->height(), width, height);
    // A render region that holds no pixel of the image leaves no window inside it: the one
    // pixel given instead would be read from past the rows the region stores.
    if (dataWindowMode != 2 && renderRegion.wholeImage != -1) {
        // 64-bit values keep the sums of position and size from overflowing.
        const int64_t rx = renderRegion.x, ry = renderRegion.y;
        if (renderRegion.width <= 0 || renderRegion.height <= 0 || rx >= width || ry >= height ||
            rx + renderRegion.width <= 0 || ry + renderRegion.height <= 0)
            return makeError(kLocation, -1,
                             "The render region (%d, %d) of %d x %d pixels lies outside the image (%d x %d)",
                             renderRegion.x, renderRegion.y, renderRegion.width, renderRegion.height, width,
                             height);
    }
    computeDataWindow(*region);
    createHeaders();
    int32_t lines = 0, threads = 0;
    batchPlan(lines, threads);
    if (ErrorCode error = createFile(threads); error.isError()) return error;
    for (int32_t i = 0; i < partCount; ++i) {
        int32_t part = i;
        // Swaps the colour part with part 0 so that it is written first. With the colour in part 2
        // of three the order is 2, 1, 0, and each part is still written once.
        if (i == 0 && rgbaPart >= 1 && rgbaPart < partCount)
            part = rgbaPart;
        else if (i == rgbaPart && rgbaPart >= 1)
            part = 0;
        Imf::OutputPart out(*output.file, part);
        for (int32_t y = y0; y < y1; y += lines) {
            const int32_t n = std::min(y1 - y, lines);
            Imf::FrameBuffer frameBuffer;
            // Gets the full batch size rather than n, so the buffers keep one size, while
            // writePixels below takes only the n lines that were filled.
            setupFrameBuffer(part, frameBuffer, *region, y, lines);
            fillLines(part, *region, y, n, (flags & 1) != 0);
            out.setFrameBuffer(frameBuffer);
            out.writePixels(n);
        }
    }
    return ErrorCode();
}

// Finishes the file before the headers go. Camera, attributes and texts survive, but the entries
// do not, and clearing fileCreated lets the next region open a new file.
ErrorCode ExrFileData::close() {
    ErrorCode result;
    closeOutput(result, "ExrFileData::close", output);
    headers.clear();
    partCount = 0;
    freeLineBuffers(0);
    entries.clear();
    fileCreated = 0;
    return result;
}

}  // namespace TsUtils
