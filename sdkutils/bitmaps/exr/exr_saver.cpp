// Per-element OpenEXR files: one render element (with its alpha) per scan-line file, its
// header carrying the camera, the renderer information and the write's extra attributes.
#include <ImfChannelList.h>
#include <ImfMatrixAttribute.h>
#include <ImfStandardAttributes.h>
#include <ImfStringAttribute.h>
#include <ImfThreading.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "sdkutils/base/string_format.h"
#include "sdkutils/base/system_reason.h"
#include "sdkutils/bitmaps/encoding_routines.h"
#include "sdkutils/bitmaps/exr/cryptomatte_layers.h"
#include "sdkutils/bitmaps/exr/exr_attribute_text.h"
#include "sdkutils/bitmaps/exr/exr_streams.h"
#include "sdkutils/bitmaps/exr/exr_writer.h"
#include "sdkutils/bitmaps/writers/format_savers.h"
#include "sdkutils/bitmaps/writers/image_output_file.h"
#include "sdkutils/bitmaps/writers/saver_support.h"
#include "sdkutils/texbuf/half_float.h"

namespace TsUtils {

namespace {

constexpr const char* kLocation = "SaveEXRFile_pb";

// Gives pointers as integers, so that the slice bases, which usually lie far outside the row
// buffers, can be computed and compared without pointer arithmetic.
uintptr_t address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Every slice of the file points into one of the two row buffers, so that data-window row
// y0 lands at the buffer's start; the writer moves the slices back one row at a time.
Imf::Slice rowSlice(Imf::PixelType type, void* row, size_t offset, const Imath::Box2i& window,
                    int32_t imageWidth, size_t pixelBytes) {
    // OpenEXR finds pixel (x, y) at base + y * yStride + x * xStride, so the window's first pixel
    // is subtracted in advance. With a window starting at (10, 5), width 100 and 16-byte pixels,
    // the shift is (5 * 100 + 10) * 16 = 8160, and pixel (10, 5) lands on row + offset.
    const uintptr_t shift =
        uintptr_t((int64_t(window.min.y) * imageWidth + window.min.x) * int64_t(pixelBytes));
    char* base = reinterpret_cast<char*>(address(row) + offset - shift);
    return Imf::Slice(type, base, pixelBytes, size_t(imageWidth) * pixelBytes);
}

// Prints to stderr only: a bad extra attribute does not stop the save.
void writeParseError(const ErrorCode& error) {
    char text[512];
    error.toString(text, sizeof text);
    std::fprintf(stderr, "%s\n", text);
}

}  // namespace

// Option values 1 to 10 map onto OpenEXR's enum, which starts at 0: 1 gives no compression, 4
// gives ZIP and 10 gives DWAB. Anything else, 0 included, falls back to ZIP.
int32_t exrCompressionOf(int32_t value) {
    return value >= 1 && value <= 10 ? value - 1 : Imf::ZIP_COMPRESSION;
}

// Takes one row in image coordinates, puts it where the slices point and writes it as the file's
// next scan line. Rows must come one by one from the area's top, and x0 must be its left edge,
// because the slice bases step back exactly one row per call. Exceptions end here as a report, and
// once the sink has an error later rows are ignored.
void EXRWriter::bufferReady(int32_t x0, int32_t x1, int32_t y, void* buffer, void*, int32_t, int32_t) {
    if (sinkHasError()) return;
    try {
        const int32_t ox = dataWindowOffset ? dataWindowOffset[0] : 0;
        const int32_t oy = dataWindowOffset ? dataWindowOffset[1] : 0;
        const int32_t floatsPerPixel = bytesPerPixel / 4;
        const auto* in = static_cast<const float*>(buffer);
        for (Imf::FrameBuffer::Iterator it = frameBuffer->begin(); it != frameBuffer->end(); ++it) {
            Imf::Slice& s = it.slice();
            auto at = [&](int32_t x) {
                return address(s.base) + uintptr_t(int64_t(x + ox) * int64_t(s.xStride)) +
                       uintptr_t(int64_t(y + oy) * int64_t(s.yStride));
            };
            if (s.type == Imf::HALF) {
                const uintptr_t first = at(x0);
                // The distance from the start of floatLine tells which component this slice takes:
                // G sits 4 bytes in, so c is 1, and its halves are read from in[1], in[5], in[9]
                // and so on. The range check drops a slice that does not start within the first
                // pixel.
                const int64_t c = (int64_t(first) - int64_t(address(floatLine))) / 4;
                if (c < 0 || c >= floatsPerPixel) continue;
                for (int32_t x = x0; x < x1; ++x) {
                    const Imath::half h(in[int64_t(x - x0) * floatsPerPixel + c]);
                    std::memcpy(reinterpret_cast<void*>(at(x)), &h, sizeof h);
                }
            } else if (s.type == Imf::FLOAT) {
                // No picking of components is needed here, as the slices' own offsets and stride
                // select them from the interleaved row.
                std::memcpy(floatLine, buffer, size_t(x1 - x0) * size_t(bytesPerPixel));
            } else {
                std::memcpy(uintLine, buffer, size_t(x1 - x0) * size_t(bytesPerPixel));
            }
        }
        outputFile->writePixels(1);
        // Moving each base back by one yStride makes the next y resolve to the same row buffer,
        // which holds a single row.
        for (Imf::FrameBuffer::Iterator it = frameBuffer->begin(); it != frameBuffer->end(); ++it) {
            Imf::Slice& s = it.slice();
            s.base = reinterpret_cast<char*>(address(s.base) - s.yStride);
        }
        // The output file keeps its own copy of the slices, so the moved bases take effect only
        // once they are set again.
        outputFile->setFrameBuffer(*frameBuffer);
    } catch (const std::exception& e) {
        report("EXRWriter::bufferReady", "EXR write error: (%s)",
               e.what() && *e.what() ? e.what() : "Unknown error");
    } catch (...) {
        report("EXRWriter::bufferReady", "EXR write error: (%s)", "Unknown error");
    }
}

// Works out the area, builds the header and the slices, then has deliverChannel feed the rows
// through an EXRWriter into a temporary file. The commit is reached only when both the delivery
// and the stream's close succeeded.
ErrorCode SaveEXRFile_pb(const char* fileName, PixelBufferInterface* source, int32_t channel, int32_t alpha,
                         int32_t flags, float pixelAspect, CryptomatteLayerList* layers,
                         const char* elementName) {
    if (!source) return makeError(kLocation, kImgInternalError, "%s", imgErrorCodeText(kImgInternalError));
    const SaveRequest request = makeSaveRequest(source, flags);
    const ImageWriterOptionsInterface& o = *request.options;
    const int32_t w = request.width, h = request.height;

    // The render region, then the area the file holds.
    int32_t rx0 = 0, ry0 = 0, rx1 = w, ry1 = h;
    if (!o.rawRegion.wholeImage) {
        rx0 = o.rawRegion.x;
        ry0 = o.rawRegion.y;
        rx1 = o.rawRegion.x + o.rawRegion.width;
        ry1 = o.rawRegion.y + o.rawRegion.height;
    }
    int32_t ax0 = 0, ay0 = 0, ax1 = w, ay1 = h;
    // Cropping takes precedence over the region limit when both flags are set, and is itself kept
    // within the render region.
    if (flags & kSaveCropToAlpha) {
        PixelRect nonZero;
        findNonZeroWindow(&nonZero, source, w, h);
        ax0 = std::max(nonZero.x0, rx0);
        ay0 = std::max(nonZero.y0, ry0);
        ax1 = std::min(nonZero.x1, rx1);
        ay1 = std::min(nonZero.y1, ry1);
        // With no overlap, a single pixel at the region's corner is kept, so that the data window
        // is not empty.
        if (ax0 >= ax1 || ay0 >= ay1) {
            ax0 = rx0;
            ay0 = ry0;
            ax1 = rx0 + 1;
            ay1 = ry0 + 1;
        }
    } else if (flags & kSaveLimitToRegion) {
        // Trims a region that hangs over the image: x = -20 with width 100 in a 640-wide image
        // gives 0 to 80.
        ax0 = std::clamp(rx0, 0, w);
        ay0 = std::clamp(ry0, 0, h);
        ax1 = std::clamp(rx1, 0, w);
        ay1 = std::clamp(ry1, 0, h);
    }
    // Left, top, right and bottom, with right and bottom exclusive, then width and height.
    const int32_t area[8] = {ax0, ay0, ax1, ay1, ax1 - ax0, ay1 - ay0, 0, 0};
    const int32_t areaWidth = std::max(ax1 - ax0, 0);

    std::vector<float> floatRow;
    std::vector<uint32_t> uintRow;
    try {
        // Four floats per pixel, whether or not alpha is saved. The spare pixel keeps the buffer
        // non-empty at zero width. The slices hold raw pointers into both vectors, so neither may
        // be resized after this.
        floatRow.resize(size_t(areaWidth) * 4 + 4);
        uintRow.resize(size_t(areaWidth) + 1);
    } catch (const std::bad_alloc&) {
        return makeError(kLocation, kImgNoMemory, "%s", imgErrorCodeText(kImgNoMemory));
    }

    const int32_t ox = o.exrDataWindowOffset[0], oy = o.exrDataWindowOffset[1];
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(w - 1, h - 1));
    // OpenEXR windows include their last pixel, hence the -1: columns 10 to 20 (exclusive) with an
    // offset of 5 become 15 to 24. The offset moves only the data window; the display window stays
    // the whole image.
    const Imath::Box2i data(Imath::V2i(ax0 + ox, ay0 + oy), Imath::V2i(ax1 - 1 + ox, ay1 - 1 + oy));
    Imf::Header header(display, data, pixelAspect, Imath::V2f(0, 0), 1.0f, Imf::INCREASING_Y,
                       Imf::Compression(exrCompressionOf(o.exrCompression)));

    if (!o.exrExtraAttributes.empty()) {
        ErrorCode parsed;
        if (layers && elementName) {
            CharString layerName;
            const size_t n = std::strlen(elementName);
            // An element name ending in "00" gives the filter its layer name without those digits,
            // so "crypto00" becomes "crypto". For other names the layer name stays empty.
            if (n >= 2 && std::strcmp(elementName + n - 2, "00") == 0)
                layerName = CharString(elementName, n - 2);
            CLocaleScope locale;
            CryptomatteAttrFilter filter(*layers, header, layerName.ptr());
            AttrParser<CryptomatteAttrFilter>::WriteEXRExtraAttributes(parsed, filter, o.exrExtraAttributes);
        } else {
            writeEXRAttributeText(parsed, header, o.exrExtraAttributes.c_str());
        }
        if (parsed.isError()) writeParseError(parsed);
    }
    if (o.exrCameraInfo.valid) {
        const CameraRecord& c = o.exrCameraInfo.camera;
        const float* t = c.transform;
        // The extra attributes may already hold this name with another type, and insert would then
        // throw, outside any try block here. Erasing first avoids that and lets the camera's value
        // win.
        header.erase("cameraTransform");
        header.insert("cameraTransform",
                      Imf::M44fAttribute(Imath::M44f(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8],
                                                     t[9], t[10], t[11], t[12], t[13], t[14], t[15])));
        addIntAttribute(header, "cameraProjection", c.projection);
        for (const auto& [name, value] : cameraFloatAttributes(c)) addFloatAttribute(header, name, value);
    }
    for (auto entry : o.rendererInfo) {
        // Renderer entries are written after the extra attributes and replace those of the same
        // name; of two entries with equal keys, the last stays.
        const std::string name = std::string("zelkInfo/") + entry.key;
        header.erase(name);
        header.insert(name, Imf::StringAttribute(entry.value.c_str()));
    }
    if (PluginBase* plugin = source->getOwningPlugin())
        if (auto* layersInfo =
                static_cast<FrameBufferLayersInterface*>(plugin->newInterface(kFrameBufferLayersID))) {
            ErrorCode error;
            CharString json;
            layersInfo->getLayersJson(error, json);
            // The layer description is optional: if it cannot be had, the file is saved without
            // it.
            if (error.isOk()) {
                header.erase("vfb2_layers_json");
                header.insert("vfb2_layers_json", Imf::StringAttribute(json.c_str()));
            }
        }

    // Channels and slices.
    ChannelInfo info;
    const bool haveInfo = source->getChannelInfo(channel, &info);
    const Imf::PixelType colorType =
        (o.exrBitsPerChannel == 32 || (flags & kSaveFloatChannels)) ? Imf::FLOAT : Imf::HALF;
    Imf::FrameBuffer frame;
    int32_t format, pixelBytes;
    // Integer data goes out as one UINT channel under the element's own name, or "Y" if it has
    // none. No alpha channel is added to the file in this case.
    if ((flags & kSaveIntegerChannels) && haveInfo && info.dataType == 4) {
        const char* name = info.name && *info.name ? info.name : "Y";
        header.channels().insert(name, Imf::Channel(Imf::UINT));
        frame.insert(name, rowSlice(Imf::UINT, uintRow.data(), 0, data, w, 4));
        format = kPixelMonoInt32;
        pixelBytes = 4;
    } else {
        bool crypto = false;
        const Imf::Compression compression = header.compression();
        // DWAA and DWAB compress channels named R, G and B lossily, which would ruin Cryptomatte
        // IDs. Matching elements therefore use the names red, green and blue, which the codec
        // stores losslessly, and full floats, since halves would also alter the IDs. The match is
        // by prefix, so a layer "crypto" covers "crypto00" and "crypto01".
        if (layers && (compression == Imf::DWAA_COMPRESSION || compression == Imf::DWAB_COMPRESSION) &&
            haveInfo && info.name) {
            for (const CryptomatteLayerList::Entry& e : layers->entries)
                if (std::strncmp(info.name, e.name.c_str(), e.name.length()) == 0) {
                    crypto = true;
                    break;
                }
        }
        static const char* const kPlain[3] = {"R", "G", "B"};
        static const char* const kCrypto[3] = {"red", "green", "blue"};
        const Imf::PixelType type = crypto ? Imf::FLOAT : colorType;
        const int components = alpha >= 0 ? 4 : 3;
        for (int c = 0; c < components; ++c) {
            const char* name = c == 3 ? "A" : crypto ? kCrypto[c] : kPlain[c];
            header.channels().insert(name, Imf::Channel(type));
            // The components lie interleaved in one row: component c starts 4 * c bytes in and
            // repeats every 16 bytes, also when the channel type is HALF.
            frame.insert(name, rowSlice(type, floatRow.data(), size_t(4 * c), data, w, 16));
        }
        format = kPixelRGBAFloat;
        pixelBytes = 16;
    }

    ImageOutputFile out;
    ErrorCode result;
    if (!out.create(result, kLocation, fileName)) return result;
    initOpenEXR();
    try {
        // Declared outside the inner block so that it outlives the OpenEXR file, whose destructor
        // still writes through it.
        EXROutputStream stream(out.temporaryName());
        ErrorCode delivered;
        try {
            Imf::OutputFile file(stream, header, Imf::globalThreadCount());
            file.setFrameBuffer(frame);
            EXRWriter writer(channel, alpha, area, format, 0, (flags & kSaveColorCorrections) ? 1 : 3,
                             pixelBytes, flags);
            // The writer only borrows these locals. The frame is shared with bufferReady, which
            // shifts its slices after each row.
            writer.frameBuffer = &frame;
            writer.outputFile = &file;
            writer.area = area;
            writer.dataWindowOffset = o.exrDataWindowOffset;
            writer.floatLine = floatRow.data();
            writer.uintLine = uintRow.data();
            delivered = deliverChannel(source, &writer);
            // The file's offset table is written when it is destroyed, which reports
            // nothing; the stream remembers a failure there for close.
        } catch (const std::exception&) {
            // The stream's own failure (the header's write) is told below, with its reason.
            if (!stream.hasFailed()) throw;
        }
        // Must follow the inner block, when the file is gone and its last bytes have been written.
        // If an exception was swallowed above, delivered is still without error, and the failure
        // shows only in this result.
        ErrorCode closed = stream.close();
        // A write the system refused stopped the delivery too: its reason is the one to give.
        if (const CharString reason = systemReasonOf(closed); !reason.empty())
            return wrapError(closed, kLocation, kImgWriteError, "EXR write error: %s", reason.c_str());
        if (delivered.isError()) return delivered;
        // Reached when the rows were delivered but the stream failed without a system reason.
        if (closed.isError())
            return makeError(kLocation, kImgWriteError, "EXR write error: %s", closed.toString().c_str());
    } catch (const std::exception& e) {
        // Covers what OpenEXR throws while the stream itself is sound, such as a header it
        // rejects.
        return makeError(kLocation, kImgWriteError, "EXR write error: %s", exrExceptionText(e));
    }
    return out.commit(kLocation);
}

}  // namespace TsUtils
