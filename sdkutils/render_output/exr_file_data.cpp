// What both EXR writers share: settings, the metadata attributes of the first header, the
// channel information text, and the small conversions the writers need.
#include "sdkutils/render_output/exr_file_data.h"

#include <ImfBoxAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfFloatVectorAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfStringVectorAttribute.h>
#include <ImfVecAttribute.h>
#include <half.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sdkutils/base/string_format.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/bitmaps/exr/exr_attribute_text.h"
#include "sdkutils/bitmaps/exr/exr_header_check.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/typed_attributes.h"
#include "sdkutils/render_output/typed_attributes_exr.h"

namespace TsUtils {

namespace {

// Shared by the metadata setters, which write into the first header and return code -3 as long as
// firstHeader() gives none.
constexpr const char* kNoHeader = "Header not created yet";

// Wraps the value in the attribute type A. OpenEXR throws when the name is empty or already stands
// in the header with another type; with the same type the value is replaced.
template <class A, class V>
void insertTyped(Imf::Header& header, const char* name, const V& value) {
    header.insert(name, A(value));
}

}  // namespace

// The colour and alpha channels get fixed keys whatever their name is; other channels go under
// their own name, with null taken as empty.
void addChannelInfo(ExrChannelInfoMap& map, const char* name, const ExrChannelInfo& info) {
    const char* key = info.alias == kAliasColorChannel   ? "RGB color"
                      : info.alias == kAliasAlphaChannel ? "Alpha"
                                                         : (name ? name : "");
    map.insert(key, info);
}

// One entry z with alias 3, index 1, flags 0 and type 2 gives
// {"z":{"alias":3,"index":1,"flags":0,"type":2}}. An empty map gives {}.
CharString channelInfoToJson(const ExrChannelInfoMap& map) {
    std::string text = "{";
    bool first = true;
    for (auto entry : map) {
        // Holds only the fixed text and four integers, about 82 characters at the longest. The key
        // is appended separately, so a long channel name is not cut off.
        char record[160];
        std::snprintf(record, sizeof record, "\":{\"alias\":%d,\"index\":%d,\"flags\":%d,\"type\":%d}",
                      entry.value.alias, entry.value.index, entry.value.flags, entry.value.type);
        if (!first) text += ",";
        first = false;
        text += "\"";
        text += entry.key;
        text += record;
    }
    text += "}";
    return CharString(text.c_str());
}

// Code 4 has no case of its own: it reaches ZIP through the default, together with unknown codes
// such as 0 or 99.
Imf::Compression exrCompressionOfCode(int32_t code) {
    switch (code) {
        case 1:
            return Imf::NO_COMPRESSION;
        case 2:
            return Imf::RLE_COMPRESSION;
        case 3:
            return Imf::ZIPS_COMPRESSION;
        case 5:
            return Imf::PIZ_COMPRESSION;
        case 6:
            return Imf::PXR24_COMPRESSION;
        case 7:
            return Imf::B44_COMPRESSION;
        case 8:
            return Imf::B44A_COMPRESSION;
        case 9:
            return Imf::DWAA_COMPRESSION;
        case 10:
            return Imf::DWAB_COMPRESSION;
        default:
            return Imf::ZIP_COMPRESSION;
    }
}

// OpenEXR compresses this many scan lines as one block, so lines are best handed over in such
// groups. With ZIP, 100 lines make seven chunks, the last holding 4 lines. The default of 32
// stands for PIZ, B44, B44A and DWAA.
int32_t exrLinesPerChunk(Imf::Compression compression) {
    switch (compression) {
        case Imf::NO_COMPRESSION:
        case Imf::RLE_COMPRESSION:
        case Imf::ZIPS_COMPRESSION:
            return 1;
        case Imf::ZIP_COMPRESSION:
        case Imf::PXR24_COMPRESSION:
            return 16;
        case Imf::DWAB_COMPRESSION:
            return 256;
        default:
            return 32;
    }
}

// The spacing stays at 4 bytes: each half goes into the first two bytes of its float's slot and
// the other two keep old data. Whoever reads the result must step by 4 and not by 2. No write
// leaves its own slot, so values not yet converted are untouched.
void floatsToHalfInPlace(void* data, int64_t count) {
    auto* bytes = static_cast<uint8_t*>(data);
    constexpr float kLargest = 65504.0f;
    for (int64_t i = 0; i < count; ++i) {
        float f;
        // Copied by memcpy because data may be any byte buffer, with no promise of float
        // alignment.
        std::memcpy(&f, bytes + 4 * i, 4);
        // Past the largest half, the largest: a bright light's inf would turn every composite
        // that multiplies it by zero into NaN. The beauty saturates there too.
        if (f > kLargest) f = kLargest;
        // A value of -1e6 becomes -65504. NaN fails both comparisons and stays NaN.
        if (f < -kLargest) f = -kLargest;
        const uint16_t h = Imath::half(f).bits();
        std::memcpy(bytes + 4 * i, &h, 2);
    }
}

void insertIntAttribute(Imf::Header& header, const char* name, int32_t value) {
    insertTyped<Imf::IntAttribute>(header, name, value);
}

void insertFloatAttribute(Imf::Header& header, const char* name, float value) {
    insertTyped<Imf::FloatAttribute>(header, name, value);
}

// A null text is stored as an empty string, since std::string must not be built from null.
void insertStringAttribute(Imf::Header& header, const char* name, const char* text) {
    insertTyped<Imf::StringAttribute>(header, name, std::string(text ? text : ""));
}

// The count picks the attribute type, and v must hold that many floats. Four are stored as a box
// with the corners (v0, v1) and (v2, v3), not as a vector. For another count, such as 5, nothing
// is inserted and the result is false.
bool insertFloatTupleAttribute(Imf::Header& header, const char* name, int32_t count, const float* v) {
    switch (count) {
        case 1:
            insertTyped<Imf::FloatAttribute>(header, name, v[0]);
            return true;
        case 2:
            insertTyped<Imf::V2fAttribute>(header, name, Imath::V2f(v[0], v[1]));
            return true;
        case 3:
            insertTyped<Imf::V3fAttribute>(header, name, Imath::V3f(v[0], v[1], v[2]));
            return true;
        case 4:
            insertTyped<Imf::Box2fAttribute>(header, name,
                                             Imath::Box2f(Imath::V2f(v[0], v[1]), Imath::V2f(v[2], v[3])));
            return true;
        case 9:
            insertTyped<Imf::M33fAttribute>(
                header, name, Imath::M33f(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]));
            return true;
        case 16:
            insertTyped<Imf::M44fAttribute>(header, name,
                                            Imath::M44f(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8],
                                                        v[9], v[10], v[11], v[12], v[13], v[14], v[15]));
            return true;
        default:
            return false;
    }
}

// Finds the smallest rectangle around the pixels with alpha, as x0, y0, x1, y1, width, height with
// x1 and y1 exclusive. Alpha in columns 2 to 4 of row 3 alone gives 2, 3, 5, 4, 3, 1.
void alphaBoundingBox(int32_t out[6], TsRegionData& region, int32_t width, int32_t height) {
    const int32_t whole[6] = {0, 0, width, height, width, height};
    // The whole image is the answer for each early return below: no alpha channel, an empty size,
    // or a row that cannot be read.
    std::memcpy(out, whole, sizeof whole);
    const int32_t alpha = region.findChannelByAlias(kAliasAlphaChannel);
    if (alpha < 0 || width <= 0 || height <= 0) return;
    std::vector<float> line(static_cast<size_t>(width));
    // Starts inside out, so that the first pixel found sets all four edges through min and max.
    int32_t bx0 = width, by0 = height, bx1 = 0, by1 = 0;
    for (int32_t y = 0; y < height; ++y) {
        RegionRect rect;
        rect.x0 = 0;
        rect.y0 = y;
        rect.x1 = rect.width = width;
        rect.y1 = y + 1;
        rect.height = 1;
        // Reads one row at a time as single floats, 4 bytes a pixel, so memory stays at one line
        // whatever the height. The box is collected in locals, so giving up halfway leaves the
        // whole image in out and not a partial box.
        if (!region.getChannelPixels(alpha, -1, rect, 104, int64_t(width) * 4, line.data(), 0, 0, nullptr, 0))
            return;
        // Negative alpha counts too, through fabs; only values within 1e-12 of zero are taken as
        // empty.
        for (int32_t x = 0; x < width; ++x)
            if (std::fabs(line[size_t(x)]) > 1e-12f) {
                bx0 = std::min(bx0, x);
                bx1 = std::max(bx1, x + 1);
                by0 = std::min(by0, y);
                by1 = y + 1;
            }
    }
    // Any hit makes bx1 at least 1, so 0 means that no pixel had alpha. The result is then six
    // zeros, which differs from the whole image given when there is no alpha channel.
    if (bx1 == 0) {
        std::memset(out, 0, sizeof whole);
        return;
    }
    const int32_t box[6] = {bx0, by0, bx1, by1, bx1 - bx0, by1 - by0};
    std::memcpy(out, box, sizeof box);
}

ExrFileDataBase::~ExrFileDataBase() = default;

// Integer channels are stored as UINT whatever the flags say. For the rest, the channel's own
// float flag is enough for 32 bits even when the file as a whole is set to half.
Imf::PixelType ExrFileDataBase::pixelTypeOf(int32_t dataType, int32_t flags) const {
    if (dataType == kRegionInt) return Imf::UINT;
    if ((flags & kExrFloatFlag) || pixelType == 2) return Imf::FLOAT;
    return Imf::HALF;
}

// Only two depths exist: 8 or 16 bits give 1, stored as half, and 17 or more give 2, stored as
// float.
int32_t ExrFileDataBase::setBitsPerChannel(int32_t bits) {
    pixelType = bits <= 16 ? 1 : 2;
    return pixelType;
}

// clear alone would keep the vector's capacity, so it is asked to shrink before the new, empty
// slots are made.
void ExrFileDataBase::freeLineBuffers(size_t slots) {
    lineBuffers.clear();
    lineBuffers.shrink_to_fit();
    lineBuffers.resize(slots);
}

// c.transform must supply 16 floats, because the count of 16 selects the 4 by 4 matrix attribute.
ErrorCode ExrFileDataBase::setCameraInfo(const CameraInfo& c) {
    Imf::Header* header = firstHeader();
    if (!header) return makeError("ExrFileDataBase::setCameraInfo", -3, "%s", kNoHeader);
    insertFloatTupleAttribute(*header, "cameraTransform", 16, c.transform);
    insertIntAttribute(*header, "cameraProjection", c.projection);
    for (const auto& [name, value] : cameraFloatAttributes(c)) insertFloatAttribute(*header, name, value);
    return ErrorCode();
}

ErrorCode ExrFileDataBase::setZelkInfo(const RendererInfoMap& info) {
    Imf::Header* header = firstHeader();
    if (!header) return makeError("ExrFileDataBase::setZelkInfo", -3, "%s", kNoHeader);
    // The prefix keeps these keys apart from the other attributes: a key of version is stored as
    // zelkInfo/version.
    for (auto entry : info)
        insertStringAttribute(*header, (std::string("zelkInfo/") + entry.key).c_str(), entry.value.c_str());
    return ErrorCode();
}

// Writes the attributes in list order and stops at the first that fails; those before it are
// already in the header and stay there.
ErrorCode ExrFileDataBase::setExtraAttributes(const RIAttributeList& attributes) {
    static const char* const kLocation = "ExrFileDataBase::setExtraAttributes";
    Imf::Header* header = firstHeader();
    if (!header) return makeError(kLocation, -3, "%s", kNoHeader);
    for (int32_t i = 0; i < attributes.count(); ++i) {
        // Entries that are not typed attributes are passed over without an error.
        const auto* a = dynamic_cast<const RITypedAttribute*>(attributes.at(i));
        if (!a) continue;
        const char* name = a->name().c_str();
        ErrorCode error;
        if (a->getType() == kRIString) {
            // An attribute that calls itself a string but is not a RIStringAttribute still gets an
            // entry, with empty text.
            const auto* s = dynamic_cast<const RIStringAttribute*>(a);
            insertStringAttribute(*header, name, s ? s->value().c_str() : "");
        } else if (a->getType() == kRIArray) {
            // The element type is found by trying the casts in turn. Arrays of floats and of
            // strings are supported; others, integers included, end in the error below.
            if (const auto* floats = dynamic_cast<const RIArrayAttribute<float>*>(a)) {
                std::vector<float> items(floats->items().begin(), floats->items().end());
                header->insert(name, Imf::FloatVectorAttribute(items));
            } else if (const auto* texts = dynamic_cast<const RIArrayAttribute<CharString>*>(a)) {
                std::vector<std::string> items;
                for (const CharString& t : texts->items()) items.emplace_back(t.c_str());
                header->insert(name, Imf::StringVectorAttribute(items));
            } else {
                error = makeError(kLocation, -1, "Invalid array attribute data type (%d)", a->getDataType());
            }
        } else {
            switch (a->getDataType()) {
                case kRIInt:
                    error = addTypedAttribute<int32_t>(*header, *a);
                    break;
                case kRIFloat:
                    error = addTypedAttribute<float>(*header, *a);
                    break;
                case kRIDouble:
                    error = addTypedAttribute<double>(*header, *a);
                    break;
                default:
                    error = makeError(kLocation, -1, "Invalid attribute data type (%d)", a->getDataType());
            }
        }
        // Adds the attribute's name to the error, which would otherwise not tell which entry of
        // the list was at fault.
        if (error.isError()) {
            addError(error, kLocation, -1, "Error writing attribute %s", name);
            return error;
        }
    }
    return ErrorCode();
}

// Null or empty text is a success even before there is a header; only real text needs one.
ErrorCode ExrFileDataBase::setExtraAttributes(const char* text) {
    if (!text || !*text) return ErrorCode();
    Imf::Header* header = firstHeader();
    if (!header) return makeError("ExrFileDataBase::setExtraAttributes", -3, "%s", kNoHeader);
    ErrorCode error;
    return writeEXRAttributeText(error, *header, text);
}

ErrorCode ExrFileDataBase::setStampText(const char* text) {
    if (!text || !*text) return ErrorCode();
    Imf::Header* header = firstHeader();
    if (!header) return makeError("ExrFileDataBase::setStampText", -3, "%s", kNoHeader);
    insertStringAttribute(*header, "stampText", text);
    return ErrorCode();
}

ErrorCode ExrFileDataBase::setVfb2LayersInfo(const char* text) {
    if (!text || !*text) return ErrorCode();
    Imf::Header* header = firstHeader();
    if (!header) return makeError("ExrFileDataBase::setVfb2LayersInfo", -3, "%s", kNoHeader);
    insertStringAttribute(*header, "vfb2_layers_json", text);
    // The value is read at this moment, so setColorCorrections has to be called before the layers
    // text for the header to show it.
    insertIntAttribute(*header, "applied_color_corrections", colorCorrectionsApplied);
    return ErrorCode();
}

// The earlier input is dropped first, so a failed open leaves inputFile null and not pointing at
// the previous file.
ErrorCode ExrFileDataBase::open() {
    static const char* const kLocation = "ExrFileDataBase::open";
    inputFile.reset();
    // A file from outside states sizes OpenEXR allocates by: they are checked against the
    // file first.
    std::string problem = "broken header";
    // The text set above is what gets reported if the check fails without giving a reason.
    if (!checkExrHeaders(fileName.c_str(), &problem))
        return makeError(kLocation, -1, "Error opening OpenExr file: %s", problem.c_str());
    try {
        // The library has to be initialised before the first file object is built.
        initOpenEXR();
        inputFile = std::make_unique<EXRInputFile>(fileName.c_str(), 0x80000, getNumThreads());
    } catch (const std::exception& e) {
        inputFile.reset();
        return makeError(kLocation, -1, "Error opening OpenExr file: %s", exrExceptionText(e));
    }
    return ErrorCode();
}

// Closes the input, then flushes, ends the output file and closes its stream, going on after a
// failure so that everything is released. Each failure overwrites result, so the last one is
// reported; without any, result keeps what the caller put in.
template <class File>
void ExrFileDataBase::closeOutput(ErrorCode& result, const char* location, ExrOutput<File>& output) {
    try {
        inputFile.reset();
    } catch (const std::exception& e) {
        result = makeError(location, -1, "Error closing OpenExr input file: %s", exrExceptionText(e));
    }
    if (output.file && output.stream) try {
            output.stream->flush();
        } catch (const std::exception& e) {
            result = makeError(location, -1, "Error flushing OpenExr output file: %s", exrExceptionText(e));
        }
    try {
        // The file must go before its stream, because OpenEXR still writes the table of chunk
        // offsets through the stream while the file object is destroyed.
        output.file.reset();
    } catch (const std::exception& e) {
        result = makeError(location, -1, "Error closing OpenExr output file: %s", exrExceptionText(e));
    }
    // OpenEXR completes the file in its destructor and drops stream errors there: the
    // stream's own close reports them, so that an incomplete file is never a success.
    if (output.stream) {
        ErrorCode closed = output.stream->close();
        if (closed.isError())
            result = wrapError(closed, location, -1, "Error closing OpenExr output file: %s",
                               closed.first()->message);
        output.stream.reset();
    }
}

// The template's body is in this source file, so both output types are instantiated here. Without
// these lines, other source files that call closeOutput would not link, and a further file type
// needs a line of its own.
template void ExrFileDataBase::closeOutput(ErrorCode&, const char*, ExrOutput<Imf::MultiPartOutputFile>&);
template void ExrFileDataBase::closeOutput(ErrorCode&, const char*, ExrOutput<Imf::TiledOutputFile>&);

// Fills out with the EXR channel names for one region channel and returns how many there are;
// entries past that number are not touched. A colour channel named diffuse gives diffuse.R,
// diffuse.G and diffuse.B, or diffuse.red, diffuse.green and diffuse.blue with longNames.
int32_t exrChannelNames(int32_t dataType, int32_t alias, const char* name, bool zName, bool longNames,
                        CharString out[4]) {
    const std::string n = name ? name : "";
    const char* const shortSuffix[4] = {".R", ".G", ".B", ".A"};
    const char* const longSuffix[4] = {".red", ".green", ".blue", ".A"};
    const char* const* suffix = longNames ? longSuffix : shortSuffix;
    // Joins the channel name and the first count suffixes; s must have at least that many entries.
    auto suffixed = [&](int32_t count, const char* const* s) {
        for (int32_t k = 0; k < count; ++k) out[k] = (n + s[k]).c_str();
        return count;
    };
    switch (dataType) {
        case kRegionFloat:
            // Both conditions are needed for Z: a depth channel keeps its own name unless zName is
            // set, and other float channels keep theirs in any case.
            out[0] = (alias == kAliasZDepth && zName) ? "Z" : n.c_str();
            return 1;
        case kRegionColor:
            // Stored with three floats but written under one name, so the caller gets 1 here and
            // not 3.
            if (alias == kAliasAlphaChannel) {
                out[0] = "A";
                return 1;
            }
            // The main colour drops its channel name and uses the plain R, G and B that EXR
            // readers look for; longNames has no effect on it.
            if (alias == kAliasColorChannel) {
                out[0] = "R";
                out[1] = "G";
                out[2] = "B";
                return 3;
            }
            return suffixed(3, suffix);
        case kRegionFloat2: {
            const char* const xy[2] = {".X", ".Y"};
            return suffixed(2, xy);
        }
        case kRegionInt:
            out[0] = n.c_str();
            return 1;
        case kRegionVector: {
            const char* const xyz[3] = {".X", ".Y", ".Z"};
            return suffixed(3, xyz);
        }
        case kRegionColorAlpha:
            return suffixed(4, suffix);
        // A type with no EXR form gives 0 names.
        default:
            return 0;
    }
}

}  // namespace TsUtils
