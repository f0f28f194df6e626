// Reading an EXR file into an RIFileCallback: EXR channels grouped into render channels
// (layers) by their names, with the aliases, flags and order of "zelkChannelInfo" when the
// file has it, and each layer's pixels in passes of whole chunks of rows.
#include <ImfChannelList.h>
#include <ImfFloatAttribute.h>
#include <ImfFrameBuffer.h>
#include <ImfInputPart.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfTestFile.h>
#include <ImfThreading.h>
#include <ImfTiledInputFile.h>
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "sdkutils/render_output/exr_file.h"
#include "platform/os/text_escape.h"
#include "sdkutils/render_output/exr_file_data.h"
#include "sdkutils/render_output/mbv_table.h"
#include "sdkutils/render_output/typed_attributes.h"
#include "sdkutils/render_output/typed_attributes_exr.h"

namespace TsUtils {

namespace {

// Serves twice in readLayerPixels: as the chunk size asked of MBVTable and as the upper limit for
// one row. It is 33554432 bytes, so a layer of three floats can be at most 2796202 pixels wide.
constexpr int32_t kChunkBytes = 0x2000000;

// The comparison ignores ASCII case, which is why the layer name "RGB color" made in addExrChannel
// still matches "RGB Color" in kLayerAliases.
bool sameText(const std::string& a, const char* b) { return kxos::asciiCaseCompare(a.c_str(), b) == 0; }

// One render channel gathered from up to four EXR channels. The defaults mean "not told by the
// file": alias -1 sends getAlias to the name table and channelType 7 makes getChannelType work the
// type out from the channels found.
struct ExrLayer {
    std::string name;
    int32_t alias = -1;
    int32_t index = 0;
    int32_t flags = 0;
    int32_t channelType = 7;
    // Indexed by slot: R or X is 0, G or Y is 1, B or Z is 2, A is 3, and a channel that stands
    // alone uses slot 0. An empty string marks an absent component. The names are those inside the
    // part, without the part prefix, because they go straight into the frame buffer.
    std::string channelNames[4];
    int32_t kind = 0;  // 0 colour, 1 vector, 2 integer
    int32_t part = 0;
    int32_t half = 0;

    int32_t present() const {
        int32_t n = 0;
        for (const std::string& c : channelNames) n += c.empty() ? 0 : 1;
        return n;
    }
    // An explicit type wins, otherwise the number of filled slots and kind decide. N.X, N.Y and
    // N.Z give three slots with kind 1, hence 5; the same three as R, G and B give 2; a single
    // UINT channel gives 4 and a single float channel 1. readLayerPixels derives the element size
    // from this result, so the two must change together.
    int32_t getChannelType() const {
        if (channelType != 7) return channelType;
        const int32_t n = present();
        if (n == 2) return 3;
        if (n == 3) return kind == 1 ? 5 : kind == 2 ? 4 : 2;
        if (n == 4) return 6;
        return kind == 2 ? 4 : 1;
    }
    int32_t getAlias() const;
};

struct LayerAlias {
    const char* name;
    int32_t alias;
};
// Used when the file states no alias for a layer. Several spellings may share one alias, and the
// search stops at the first match.
const LayerAlias kLayerAliases[] = {
    {"RGB", 126},
    {"RGB Color", 126},
    {"Alpha", 125},
    {"ZelkAlpha", 125},
    {"atmosphere", 100},
    {"ZelkAtmosphere", 100},
    {"background", 124},
    {"ZelkBackground", 124},
    {"diffuseFilter", 101},
    {"ZelkDiffuseFilter", 101},
    {"globalIllumination", 108},
    {"ZelkGlobalIllumination", 108},
    {"lighting", 107},
    {"ZelkLighting", 107},
    {"noiseLevel", 142},
    {"ZelkNoiseLevel", 142},
    {"defocusAmount", 146},
    {"reflection", 102},
    {"ZelkReflection", 102},
    {"reflectionFilter", 118},
    {"ZelkReflectionFilter", 118},
    {"refraction", 103},
    {"ZelkRefraction", 103},
    {"refractionFilter", 120},
    {"ZelkRefractionFilter", 120},
    {"specular", 106},
    {"ZelkSpecular", 106},
    {"worldNormals", 145},
    {"worldPositions", 143},
    {"WPP", 143},
    {"ZelkDenoiser", 144},
    {"Z", 117},
};

// An alias taken from "zelkChannelInfo" goes before the name lookup. A name found in neither place
// gets 1000.
int32_t ExrLayer::getAlias() const {
    if (alias != -1) return alias;
    for (const LayerAlias& a : kLayerAliases)
        if (sameText(name, a.name)) return a.alias;
    return 1000;
}

// Attributes that ParseFile keeps out of the generic attribute list, either because it reports
// them through their own callbacks or because they describe the structure of the file. The match
// is exact, case included. An attribute newly read by name belongs here too, or it would be
// reported twice.
const char* const kReserved[] = {"cameraTransform",
                                 "cameraProjection",
                                 "cameraAperture",
                                 "cameraFov",
                                 "cameraTargetDistance",
                                 "cameraNearRange",
                                 "cameraFarRange",
                                 "cameraNearClip",
                                 "cameraFarClip",
                                 "cameraFocalLength",
                                 "cameraFNumber",
                                 "zelkChannelInfo",
                                 "displayWindow",
                                 "dataWindow",
                                 "pixelAspectRatio",
                                 "screenWindowCenter",
                                 "screenWindowWidth",
                                 "lineOrder",
                                 "compression",
                                 "channels",
                                 "name",
                                 "type",
                                 "view",
                                 "version",
                                 "chunkCount",
                                 "tiles",
                                 "preview"};

bool isReservedExrAttribute(const char* name) {
    for (const char* r : kReserved)
        if (std::strcmp(r, name) == 0) return true;
    return false;
}

// The returned reference points into the vector and is valid only until the next layer is added,
// so callers finish with one layer before asking for another. When two names differ only in case,
// the first spelling is kept.
ExrLayer& findOrAddLayer(std::vector<ExrLayer>& layers, const std::string& name) {
    for (ExrLayer& l : layers)
        if (sameText(l.name, name.c_str())) return l;
    layers.emplace_back();
    layers.back().name = name;
    return layers.back();
}

// Expects an object of objects, such as {"diffuse": {"alias": 101, "index": 2, "flags": 0, "type":
// 2}}. An entry whose alias, index or flags is missing or not an integer is skipped by itself,
// while a missing type becomes 7, meaning undecided.
void parseChannelInfoJson(const std::string& text, ExrChannelInfoMap& map) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    Json::Value root;
    std::string errors;
    std::istringstream in(text);
    (void)Json::parseFromStream(builder, in, &root, &errors);
    // The parser's own result is dropped, so this test decides whether there is anything to use.
    // It also has to come before getMemberNames, which does not accept arrays or plain values.
    if (!root.isObject()) return;
    // isInt is true only for values that fit the int range, so the asInt calls below cannot throw
    // on a large number.
    const auto fits = [](const Json::Value& v) { return v.isInt(); };
    for (const std::string& key : root.getMemberNames()) {
        const Json::Value& v = root[key];
        if (!v.isObject() || !fits(v["alias"]) || !fits(v["index"]) || !fits(v["flags"])) continue;
        ExrChannelInfo info;
        info.alias = v["alias"].asInt();
        info.index = v["index"].asInt();
        info.flags = v["flags"].asInt();
        info.type = v["type"].isInt() ? v["type"].asInt() : 7;
        map.insert(key.c_str(), info);
    }
}

// Gives null both when the name is absent and when the attribute has another type, so callers
// treat a wrongly typed attribute as a missing one.
template <class A>
const A* attributeOf(const Imf::Header& header, const char* name) {
    return header.findTypedAttribute<A>(name);
}

// Returns true when at least one byte of the result is not zero. A file without camera attributes,
// or with only zero values in them, therefore reports no camera. Attributes that are missing leave
// their field at zero.
bool readCameraInfo(const Imf::Header& header, CameraInfo& camera) {
    // Clears padding bytes as well as fields. The memcmp at the end looks at every byte, so
    // leftover padding would make an empty camera look filled.
    std::memset(&camera, 0, sizeof camera);
    if (const auto* m = attributeOf<Imf::M44fAttribute>(header, "cameraTransform"))
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) camera.transform[r * 4 + c] = m->value()[r][c];
    if (const auto* p = attributeOf<Imf::IntAttribute>(header, "cameraProjection"))
        camera.projection = p->value();
    const std::pair<const char*, float*> floats[] = {{"cameraAperture", &camera.aperture},
                                                     {"cameraFov", &camera.fieldOfView},
                                                     {"cameraTargetDistance", &camera.targetDistance},
                                                     {"cameraNearRange", &camera.nearRange},
                                                     {"cameraFarRange", &camera.farRange},
                                                     {"cameraNearClip", &camera.nearClip},
                                                     {"cameraFarClip", &camera.farClip},
                                                     {"cameraFocalLength", &camera.focalLength},
                                                     {"cameraFNumber", &camera.fNumber}};
    for (const auto& [name, out] : floats)
        if (const auto* f = attributeOf<Imf::FloatAttribute>(header, name)) *out = f->value();
    CameraInfo zero;
    std::memset(&zero, 0, sizeof zero);
    return std::memcmp(&camera, &zero, sizeof camera) != 0;
}

// Sorts one EXR channel into a layer. The name in full, with any part prefix, decides the layer
// and the slot, while component is what gets stored for reading. "diffuse.R" goes to slot 0 of
// layer "diffuse", and the G and B channels that follow find the same layer again.
void addExrChannel(std::vector<ExrLayer>& layers, const std::string& full, const std::string& component,
                   const Imf::Channel& channel, int32_t part) {
    // Integer channels are never grouped: the whole name becomes the layer name, so a UINT channel
    // "id.R" is a layer "id.R" and not slot 0 of "id".
    if (channel.type == Imf::UINT) {
        ExrLayer& l = findOrAddLayer(layers, full);
        l.channelNames[0] = component;
        l.kind = 2;
        l.part = part;
        return;
    }
    const int32_t half = channel.type == Imf::HALF ? 1 : 0;
    // A bare "A" becomes a layer of its own instead of the fourth slot of the colour, so a plain
    // RGBA file yields two layers, "RGB color" and "Alpha". An "x.A" channel does go to slot 3 of
    // layer "x".
    if (sameText(full, "A")) {
        ExrLayer& l = findOrAddLayer(layers, "Alpha");
        l.channelNames[0] = component;
        l.part = part;
        l.half = half;
        return;
    }
    // The last dot separates the component, so "light.key.R" is component R of layer "light.key".
    const size_t dot = full.rfind('.');
    const std::string s = dot == std::string::npos ? full : full.substr(dot + 1);
    // A slot still at -1 after the tests means the suffix names no component. "Z" counts as a
    // vector component only behind a layer name: a bare "Z" and "depth.Z" are depth and fall
    // through to a layer of their own.
    int32_t slot = -1, kind = 0;
    if (sameText(s, "R") || sameText(s, "red"))
        slot = 0;
    else if (sameText(s, "G") || sameText(s, "green"))
        slot = 1;
    else if (sameText(s, "B") || sameText(s, "blue"))
        slot = 2;
    else if (sameText(s, "A") || sameText(s, "alpha"))
        slot = 3;
    else if (sameText(s, "X"))
        slot = 0, kind = 1;
    else if (sameText(s, "Y"))
        slot = 1, kind = 1;
    else if (sameText(s, "Z") && dot != std::string::npos && !sameText(full, "depth.Z"))
        slot = 2, kind = 1;
    if (slot >= 0) {
        // Components without a layer name, or with nothing before the dot, form the main colour
        // layer. The name chosen here is what lets getAlias return 126 for it.
        const std::string name = dot == std::string::npos || dot == 0 ? "RGB color" : full.substr(0, dot);
        ExrLayer& l = findOrAddLayer(layers, name);
        l.channelNames[slot] = component;
        l.kind = kind;
        l.part = part;
        l.half = half;
        return;
    }
    // Whatever is left is a single float channel named in full, such as "Z" or "noiseLevel", whose
    // alias may still come from kLayerAliases.
    ExrLayer& l = findOrAddLayer(layers, full);
    l.channelNames[0] = component;
    l.kind = 0;
    l.part = part;
    l.half = half;
}

// Builds the layer list in two stages: first from the channel names of each part, then, if the
// first header has "zelkChannelInfo", with the aliases, flags and order stored there. A null multi
// means that h is the only header.
void readChannelInfo(const Imf::Header& h, Imf::MultiPartInputFile* multi, std::vector<ExrLayer>& layers) {
    const int parts = multi ? multi->parts() : 1;
    for (int p = 0; p < parts; ++p) {
        const Imf::Header& header = multi ? multi->header(p) : h;
        std::string prefix;
        // Later parts are named "part.channel" so that equal channel names in different parts stay
        // apart: R in part "diffuse" becomes "diffuse.R". The first part gets no prefix, so its R,
        // G and B remain the main colour.
        if (multi && p > 0 && header.hasName()) prefix = header.name() + ".";
        for (auto it = header.channels().begin(); it != header.channels().end(); ++it) {
            const std::string full = prefix + it.name();
            std::string component = full;
            // Takes the part prefix off again, because the frame buffer needs the name used inside
            // the part: "diffuse.R" is read as "R".
            if (p > 0) {
                const size_t dot = full.find('.');
                if (dot != std::string::npos) component = full.substr(dot + 1);
            }
            addExrChannel(layers, full, component, it.channel(), p);
        }
    }
    const auto* info = h.findTypedAttribute<Imf::StringAttribute>("zelkChannelInfo");
    if (!info) {
        // Channel lists iterate in name order, so an RGBA file gives A first and the layers come
        // out as "Alpha", "RGB color". The swap moves the colour layer to the front, and the layer
        // that was there takes its place.
        for (size_t i = 0; i < layers.size(); ++i)
            if (layers[i].getAlias() == kAliasColorChannel) {
                std::swap(layers[0], layers[i]);
                break;
            }
        return;
    }
    ExrChannelInfoMap map(10, 0.8f, 0.25f);
    parseChannelInfoJson(info->value(), map);
    for (ExrLayer& l : layers) {
        // A find that returns capacity() means "not there". For later parts the search is repeated
        // without the part name, so "other.noise" may also match an entry stored as "noise".
        uint32_t slot = map.find(l.name.c_str());
        if (slot == map.capacity() && l.part > 0) {
            const size_t dot = l.name.find('.');
            if (dot != std::string::npos) slot = map.find(l.name.substr(dot + 1).c_str());
        }
        // A layer without an entry keeps alias -1 and index 0: its alias then comes from its name,
        // and the sort below places it among those with index 0. The stored type is not taken over
        // for layers that have channels, whose type follows from the channels themselves.
        if (slot != map.capacity()) {
            const ExrChannelInfo& r = map.valueAt(slot);
            l.alias = r.alias;
            l.index = r.index;
            l.flags = r.flags;
        }
    }
    // These entries have no EXR channels behind them. They are added so that the callback still
    // hears of them, and they need the stored type because there are no slots to derive one from.
    for (auto entry : map)
        if (entry.value.flags & kExrNoChannelFlags) {
            ExrLayer l;
            l.name = entry.key;
            l.alias = entry.value.alias;
            l.index = entry.value.index;
            l.flags = entry.value.flags;
            l.channelType = entry.value.type;
            layers.push_back(l);
        }
    // The sort is stable so that layers with equal indexes, such as several without an entry, keep
    // the order in which they were found.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const ExrLayer& a, const ExrLayer& b) { return a.index < b.index; });
}

// EXR windows include both ends, so 0 to 1919 is 1920. An inverted window gives 1 rather than 0 or
// less, which keeps the row size used as a divisor in readLayerPixels above zero.
int32_t windowSize(int32_t min, int32_t max) { return max < min ? 1 : max - min + 1; }

// One layer's pixels into a table of w x h elements, in passes of whole chunks of rows.
bool readLayerPixels(const ExrLayer& layer, int32_t channelIndex, const Imath::Box2i& data,
                     const Imath::Box2i& display, EXRInputFile& input, Imf::MultiPartInputFile* multi,
                     RIFileCallback& callback) {
    // Types 2 and 5 hold three values, 3 holds two, 6 holds four and the rest one. Each value
    // takes 4 bytes, whether float or UINT.
    const int32_t type = layer.getChannelType();
    const int32_t c = type == 3 ? 2 : (type == 2 || type == 5) ? 3 : type == 6 ? 4 : 1;
    const int32_t w = windowSize(data.min.x, data.max.x), h = windowSize(data.min.y, data.max.y);
    const int64_t elementBytes = int64_t(4) * c;
    // Caps a layer at 134217727 pixels, so that pixel counts, and byte counts at up to 16 bytes
    // per element, fit in 32 bits. 16384 x 8192 is one pixel too many and is refused. A single row
    // must also fit into one chunk.
    if (int64_t(w) * h > std::numeric_limits<int32_t>::max() / 16 || elementBytes * w > kChunkBytes)
        return false;
    MBVTable table;
    if (!table.setup(w * h, int32_t(elementBytes), kChunkBytes, w)) return false;
    // One base pointer and one row stride address a whole pass, so its rows must lie together in
    // one chunk. With 1920 RGB pixels a row takes 23040 bytes, and a chunk of 33554432 bytes holds
    // 1456 of them. The minimum of 1 keeps the loop advancing.
    const int32_t rowsPerPass = std::max(1, int32_t(table.chunkBytes() / (elementBytes * w)));
    for (int32_t k = 0; k < h; k += rowsPerPass) {
        const int32_t n = std::min(rowsPerPass, h - k);
        Imf::FrameBuffer frameBuffer;
        char* first = reinterpret_cast<char*>(table.element(k * w));
        const int32_t row = data.min.y + k;
        // OpenEXR finds a pixel by its absolute coordinates, base + x * xStride + y * yStride, so
        // the window's origin is subtracted beforehand. With the window starting at (10, 20), 100
        // pixels wide and 12 bytes each, base lies 24120 bytes before first, and pixel (10, 20)
        // lands exactly on first.
        char* base = first - (int64_t(data.min.x) + int64_t(row) * w) * elementBytes;
        // The present components in slot order, packed: a layer of x.R and x.B alone, or of
        // x.A alone, fills an element of as many floats as it has components.
        int32_t at = 0;
        // The limit on at keeps a slice from reaching past the element. Asking for FLOAT makes the
        // library widen HALF channels while reading, so the table holds full floats.
        for (int32_t i = 0; i < 4 && at < c; ++i)
            if (!layer.channelNames[i].empty())
                frameBuffer.insert(layer.channelNames[i].c_str(),
                                   Imf::Slice(type == 4 ? Imf::UINT : Imf::FLOAT, base + 4 * at++,
                                              size_t(elementBytes), size_t(elementBytes * w), 1, 1, 0.0));
        if (multi) {
            Imf::InputPart part(*multi, layer.part);
            part.setFrameBuffer(frameBuffer);
            part.readPixels(row, row + n - 1);
        } else {
            input.setFrameBuffer(frameBuffer);
            input.readPixels(row, row + n - 1);
        }
    }
    // Where the pixels sit within the display window; negative when the data window begins to the
    // left of it or above it.
    const int32_t x = data.min.x - display.min.x, y = data.min.y - display.min.y;
    // Alpha is read as one float but handed over as a colour with three equal values, matching
    // type 2, which ParseFile announced for it in setChannel.
    if (layer.getAlias() == kAliasAlphaChannel) {
        MBVTable colour;
        if (!colour.setup(w * h, 12, kChunkBytes, w)) return false;
        for (int32_t p = 0; p < w * h; ++p) {
            float v;
            std::memcpy(&v, table.element(p), 4);
            float three[3] = {v, v, v};
            std::memcpy(colour.element(p), three, 12);
        }
        (void)callback.setImageData(&colour, w * h, channelIndex, x, y, w, h, 0, 0);
    } else {
        (void)callback.setImageData(&table, w * h, channelIndex, x, y, w, h, 0, 0);
    }
    return true;
}

}  // namespace

// Looks at the kind of file first, because the data object has to be created for that kind before
// it can open anything. The stream argument is not used.
ErrorCode ExrFile::Open(const char* fileName, PStream*) {
    if (!fileName) return makeError("ExrFile::Open", 1, "Empty filepath");
    bool tiled = false, deep = false, multi = false;
    try {
        EXRInputStream probe(fileName, 0);
        (void)Imf::isOpenExrFile(probe, tiled, deep, multi);
    } catch (const std::exception&) {
        // A failed probe is not reported here. The file is treated as kind 0, and Create or open()
        // below returns the error if there is one.
        tiled = deep = multi = false;
    }
    m_deep = deep ? 1 : 0;
    // 1 is tiled, 2 multi-part and 0 everything else. ParseFile depends on these numbers and also
    // passes them to setEXRType.
    const int32_t kind = tiled ? 1 : multi ? 2 : 0;
    if (kind != m_kind || !m_data) {
        m_kind = kind;
        m_data.reset(createExrFileData(kind));
    }
    if (ErrorCode error = Create(fileName, nullptr); error.isError()) return error;
    return m_data->open();
}

// Reports in a fixed order: file properties, channel count and channels, camera and attributes,
// and pixels last, so a callback knows each channel before its data arrives. Without a callback it
// succeeds and reads nothing. After an error, what was already reported is not taken back.
ErrorCode ExrFile::ParseFile(RIFileCallback* callback) {
    static const char* const kLocation = "ExrFile::ParseFile";
    if (!m_data || !m_data->inputFile) return makeError(kLocation, -1, "File not opened");
    if (!callback) return ErrorCode();
    EXRInputFile& input = *m_data->inputFile;
    try {
        const Imf::Header& h = input.header();
        (void)callback->setEXRType(m_kind);
        if (m_kind == 1) {
            // Opened a second time only to learn the tile size. The pixels still come through
            // input, row by row, as for scan-line files.
            EXRTiledInputFile tiles(m_data->fileName.c_str(), 0x80000, Imf::globalThreadCount());
            (void)callback->setEXRTileSize(int32_t(tiles.tileXSize()), int32_t(tiles.tileYSize()));
        }
        (void)callback->setEXRDeep(m_deep);
        const Imath::Box2i display = h.displayWindow(), data = h.dataWindow();
        (void)callback->setResolution(windowSize(display.min.x, display.max.x),
                                      windowSize(display.min.y, display.max.y), h.pixelAspectRatio());
        // The first field is -1 when both windows agree, meaning no render region. With a display
        // window of 1920 x 1080 from 0 and data from (100, 50) to (299, 149), this gives 0, 100,
        // 50, 200, 100.
        const RenderRegion region{display == data ? -1 : 0, data.min.x - display.min.x,
                                  data.min.y - display.min.y, windowSize(data.min.x, data.max.x),
                                  windowSize(data.min.y, data.max.y)};
        (void)callback->setRenderRegion(region);
        // Declared before multi so that it is destroyed after it: the multi-part file reads
        // through this stream as long as it lives.
        std::unique_ptr<EXRInputStream> multiStream;
        std::unique_ptr<Imf::MultiPartInputFile> multi;
        if (m_kind == 2) {
            multiStream = std::make_unique<EXRInputStream>(m_data->fileName.c_str(), 0x80000);
            multi = std::make_unique<Imf::MultiPartInputFile>(*multiStream, Imf::globalThreadCount(), true);
        }
        std::vector<ExrLayer> layers;
        readChannelInfo(h, multi.get(), layers);
        // The first layer that is neither integer nor flagged as float decides between 16 and 32
        // bits. Without such a layer the answer stays 16.
        int32_t bits = 16;
        for (const ExrLayer& l : layers) {
            if (l.kind == 2 || (l.flags & kExrFloatFlag)) continue;
            bits = l.half ? 16 : 32;
            break;
        }
        (void)callback->setEXRCompression(int32_t(h.compression()) + 1, bits);
        (void)callback->setNumChannels(int32_t(layers.size()));
        for (size_t i = 0; i < layers.size(); ++i) {
            ExrLayer& l = layers[i];
            // The stored indexes may have gaps or repeats, so the position in the sorted list
            // replaces them. readLayerPixels later passes this same number to setImageData, which
            // ties the pixels to the channel announced here.
            l.index = int32_t(i);
            const int32_t alias = l.getAlias();
            (void)callback->setChannel(int32_t(i), alias == kAliasAlphaChannel ? 2 : l.getChannelType(),
                                       alias, l.name.c_str(), l.flags);
        }
        CameraInfo camera;
        if (readCameraInfo(h, camera)) (void)callback->setCameraInfo(camera);
        RendererInfoMap info;
        initRendererInfo(info);
        RIAttributeList attributes;
        for (auto it = h.begin(); it != h.end(); ++it) {
            const char* name = it.name();
            if (isReservedExrAttribute(name)) continue;
            // "zelkInfo/abc" is stored under the key "abc". An attribute with this prefix that is
            // not a string is dropped, and the bare prefix with nothing behind it is handled like
            // an ordinary attribute.
            if (std::strncmp(name, "zelkInfo/", 9) == 0 && name[9]) {
                if (const auto* s = dynamic_cast<const Imf::StringAttribute*>(&it.attribute()))
                    info.insert(name + 9, CharString(s->value().c_str()));
                continue;
            }
            if (RITypedAttribute* a = makeRIAttribute(name, it.attribute())) attributes.add(a);
        }
        if (info.count() > 0) (void)callback->setZelkInfo(info);
        if (attributes.count() > 0) (void)callback->setRIAttributes(attributes);
        // Layers known only from the channel info have been announced already and have no pixels
        // to read. A layer that is refused ends the parse, although earlier layers have already
        // reached the callback.
        for (const ExrLayer& l : layers)
            if (!(l.flags & kExrNoChannelFlags) && l.present() > 0)
                if (!readLayerPixels(l, l.index, data, display, input, multi.get(), *callback))
                    return makeError(kLocation, -1, "OpenEXR error: %s", "layer too large to read");
    } catch (const std::exception& e) {
        return makeError(kLocation, -1, "OpenEXR error: %s", exrExceptionText(e));
    }
    return ErrorCode();
}

}  // namespace TsUtils
