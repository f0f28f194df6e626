#include "src/textures/texture_tile_sets.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "Data/records/query_results.h"
#include "platform/softgpu/texel_format.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/table.h"
#include "sdkutils/bitmaps/multi_file_names.h"
#include "sdkutils/log/log.h"
#include "src/scene_types/path_resolver.h"
#include "src/textures/texture_file_loading.h"
#include "src/textures/texture_image_buffers.h"
#include "src/textures/texture_manager.h"

namespace nebx {

static_assert(kTileSearchRows <= int32_t(kMaxTileGridRows) &&
                  kTileSearchColumns <= int32_t(kMaxTileGridColumns),
              "every tile searched for fits a grid");

bool isTileSetName(const char* name) {
    return name && (TsUtils::getPathTagFlags(name) & TsUtils::kTileKindMask) != 0;
}

namespace {

// The folder part of a path, up to its last '/' ("" for a bare name: the working folder).
std::string folderOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, size_t(slash - path) + 1) : std::string();
}

const char* nameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

std::vector<TextureTileFile> findTextureTiles(const char* name, const PathResolver* resolver) {
    std::vector<TextureTileFile> tiles;
    const int32_t tags = TsUtils::getPathTagFlags(name);
    if (!(tags & TsUtils::kTileKindMask)) return tiles;
    // A tile (u, v) that exists; names of further rows only where known is not null, and
    // then only when it holds the tile's file name.
    const std::unordered_set<std::string>* known = nullptr;
    auto probe = [&](int32_t u, int32_t v) {
        TsUtils::CharString file;
        // Frame and attribute tags are the caller's to expand: a name still holding one
        // has no files.
        if (!TsUtils::resolveTaggedPath(file, name, tags, u, v, nullptr, 0) || file.empty()) return;
        if (known && !known->count(nameOf(file.c_str()))) return;
        bool found = false;
        TsUtils::CharString resolved = resolver ? resolver->resolve(file.c_str(), &found) : file;
        if (!resolver) found = TsUtils::fileExists(file.c_str());
        if (found) tiles.push_back({resolved, u, v});
    };
    // The first ten rows file by file, as most sets end there.
    constexpr int32_t kProbedRows = 10;
    for (int32_t v = 0; v < kProbedRows; ++v)
        for (int32_t u = 0; u < kTileSearchColumns; ++u) probe(u, v);
    // A set that starts past them, looked up through the resolver (beside the scene, in a
    // search folder), has no folder known yet: every further name is asked of the resolver.
    if (tiles.empty() && resolver) {
        for (int32_t v = kProbedRows; v < kTileSearchRows; ++v)
            for (int32_t u = 0; u < kTileSearchColumns; ++u) probe(u, v);
        return tiles;
    }
    // Past them, the files of the folders of the name and of the tiles found, listed once:
    // a probe of every one of the 1,180 further names would cost each set as many lookups.
    std::vector<std::string> folders{folderOf(name)};
    for (const TextureTileFile& t : tiles) {
        const std::string folder = folderOf(t.path.c_str());
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    std::unordered_set<std::string> names;
    for (const std::string& folder : folders) {
        TsUtils::Table<TsUtils::CharString> files;
        TsUtils::listFilesByPattern((folder + "*").c_str(), files);
        for (const TsUtils::CharString& f : files) names.insert(nameOf(f.c_str()));
    }
    if (names.empty()) return tiles;
    known = &names;
    for (int32_t v = kProbedRows; v < kTileSearchRows; ++v)
        for (int32_t u = 0; u < kTileSearchColumns; ++u) probe(u, v);
    return tiles;
}

namespace {

uint32_t texelBytes(const TextureData& d) { return d.channels * d.bitsPerChannel / 8; }

const uint8_t* level0(const TextureData& d) {
    if (d.pixels8.data()) return d.pixels8.data();
    if (d.pixels16.data()) return reinterpret_cast<const uint8_t*>(d.pixels16.data());
    return reinterpret_cast<const uint8_t*>(d.pixels32.data());
}

float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

struct LoadedTile {
    TextureData data;
    int32_t u, v;
};

// A cell of the grid without a file stays empty, as UV space around the set does; its file
// is named as a missing texture is, once for the load. A sparse set can leave a thousand
// cells empty: past the first few, a count.
void logMissingTiles(const TextureLoadRequest& request, const TileGrid& grid) {
    constexpr int32_t kNamedTiles = 8;
    const char* name = request.path.c_str();
    const int32_t tags = TsUtils::getPathTagFlags(name);
    const std::string folder =
        request.tiles.empty() ? std::string() : folderOf(request.tiles[0].path.c_str());
    int32_t missing = 0;
    for (uint32_t row = 0; row < grid.rows; ++row)
        for (uint32_t column = 0; column < grid.columns; ++column) {
            const int32_t u = int32_t(grid.firstU + column), v = int32_t(grid.firstV + row);
            const bool named = std::any_of(request.tiles.begin(), request.tiles.end(),
                                           [&](const TextureTileFile& t) { return t.u == u && t.v == v; });
            if (named || ++missing > kNamedTiles) continue;
            TsUtils::CharString file;
            if (!TsUtils::resolveTaggedPath(file, name, tags, u, v, nullptr, 0)) file = name;
            logError("Loading '%s' failed ! Error : there is no such file, a tile of '%s' !",
                     (folder + nameOf(file.c_str())).c_str(), name);
        }
    if (missing > kNamedTiles)
        logError("Loading '%s': %d more tiles of its grid have no file !", name, int(missing - kNamedTiles));
}

}  // namespace

TsUtils::CharString loadTextureTileSet(TextureData& data, const TextureLoadRequest& request,
                                       std::vector<TsUtils::CharString>* missingTiles) {
    std::vector<LoadedTile> loaded;
    for (const TextureTileFile& tile : request.tiles) {
        TextureLoadRequest one;
        one.path = tile.path;
        one.variant = request.variant;
        one.colorSettings = request.colorSettings;
        TextureData decoded;
        const TsUtils::CharString error = loadTextureFile(decoded, one);
        // The set was found with this tile: a file gone since (moved, renamed, a sync between
        // the scene's read and its textures') leaves its cell black as a missing file would.
        if (!error.empty() && !TsUtils::fileExists(tile.path.c_str())) {
            logWarning("Warning: tile '%s' of '%s' is not found: its cell renders black.", tile.path.c_str(),
                       request.path.c_str());
            if (missingTiles) missingTiles->push_back(tile.path);
            continue;
        }
        if (!error.empty() || !decoded.hasPixels()) {
            logError("Loading tile '%s' of '%s' failed ! Error : %s !", tile.path.c_str(),
                     request.path.c_str(), error.empty() ? "no pixels" : error.c_str());
            continue;
        }
        loaded.push_back({std::move(decoded), tile.u, tile.v});
    }
    if (loaded.empty()) return "none of its tiles could be read";

    // The grid spans the tiles read; every cell takes the size of the largest tile.
    TileGrid grid;
    int32_t firstU = loaded[0].u, lastU = firstU, firstV = loaded[0].v, lastV = firstV;
    uint32_t cellWidth = 0, cellHeight = 0;
    bool uniform = true, mixedSrgb = false;
    for (const LoadedTile& t : loaded) {
        firstU = std::min(firstU, t.u), lastU = std::max(lastU, t.u);
        firstV = std::min(firstV, t.v), lastV = std::max(lastV, t.v);
        cellWidth = std::max(cellWidth, t.data.width[0]);
        cellHeight = std::max(cellHeight, t.data.height[0]);
        uniform = uniform && t.data.format == loaded[0].data.format;
        mixedSrgb = mixedSrgb || ((t.data.flags ^ loaded[0].data.flags) & kTextureSrgb) != 0;
    }
    grid.columns = uint32_t(lastU - firstU + 1), grid.rows = uint32_t(lastV - firstV + 1);
    grid.firstU = uint32_t(firstU), grid.firstV = uint32_t(firstV);
    char text[160];
    if (grid.columns > kMaxTileGridColumns || grid.rows > kMaxTileGridRows) {
        std::snprintf(text, sizeof text, "its tiles span %u x %u tiles, more than a texture holds",
                      grid.columns, grid.rows);
        return text;
    }
    const uint64_t width = uint64_t(grid.columns) * cellWidth, height = uint64_t(grid.rows) * cellHeight;
    if (width > uint64_t(kMaxTextureSize) || height > uint64_t(kMaxTextureSize)) {
        std::snprintf(text, sizeof text, "its %u x %u tiles of %u x %u pixels exceed %d pixels a side",
                      grid.columns, grid.rows, cellWidth, cellHeight, int(kMaxTextureSize));
        return text;
    }
    // A set refused whole names no missing tile of its own: its refusal says what is wrong.
    logMissingTiles(request, grid);

    // Tiles of different pixel layouts meet in RGBA of the widest channel type. The texture
    // has one encoding: sRGB and linear tiles meet in linear values of at least 16 bits.
    uint32_t channels = loaded[0].data.channels, bits = loaded[0].data.bitsPerChannel;
    uint32_t layout = loaded[0].data.flags & kTextureLayoutMask;
    if (!uniform || mixedSrgb) {
        channels = 4, bits = mixedSrgb ? 16 : 8, layout = 3;
        for (const LoadedTile& t : loaded) bits = std::max(bits, t.data.bitsPerChannel);
    }
    const uint32_t format = getTextureFormat(channels, bits);
    const softgpu::TexelCodec target = softgpu::texelCodec(softgpu::Format(format));
    const uint32_t bytes = channels * bits / 8;
    const int64_t pitch = textureRowBytes(int64_t(width), bytes);
    const int64_t total = pitch * int64_t(height);
    TsUtils::SharedArray<uint8_t> pixels8;
    TsUtils::SharedArray<uint16_t> pixels16;
    TsUtils::SharedArray<float> pixels32;
    uint8_t* pixels = nullptr;
    bool allocated = false;
    if (bits == 8) {
        allocated = total <= INT32_MAX && pixels8.allocate(int32_t(total));
        pixels = pixels8.data();
    } else if (bits == 16) {
        allocated = total / 2 <= INT32_MAX && pixels16.allocate(int32_t(total / 2));
        pixels = reinterpret_cast<uint8_t*>(pixels16.data());
    } else {
        allocated = total / 4 <= INT32_MAX && pixels32.allocate(int32_t(total / 4));
        pixels = reinterpret_cast<uint8_t*>(pixels32.data());
    }
    if (!allocated || !pixels || !target.encode) return "cannot allocate memory";

    // Textures keep the bottom row first, as the grid's rows count up V.
    for (const LoadedTile& t : loaded) {
        const TextureData& d = t.data;
        const uint8_t* source = level0(d);
        const uint32_t w = d.width[0], h = d.height[0], sourceBytes = texelBytes(d);
        const uint64_t cellX = uint64_t(t.u - firstU) * cellWidth,
                       cellY = uint64_t(t.v - firstV) * cellHeight;
        const softgpu::TexelCodec codec = softgpu::texelCodec(softgpu::Format(d.format));
        const bool toLinear = mixedSrgb && (d.flags & kTextureSrgb);
        const bool copyRows = d.format == format && w == cellWidth && h == cellHeight && !toLinear;
        for (uint32_t y = 0; y < cellHeight; ++y) {
            uint8_t* row = pixels + (cellY + y) * uint64_t(pitch) + cellX * bytes;
            const uint8_t* sourceRow = source + uint64_t(y * uint64_t(h) / cellHeight) * d.rowPitch[0];
            if (copyRows) {
                std::memcpy(row, sourceRow, size_t(cellWidth) * bytes);
                continue;
            }
            if (!codec.decode) continue;
            for (uint32_t x = 0; x < cellWidth; ++x) {
                softgpu::float4 c =
                    codec.decode(sourceRow + uint64_t(x * uint64_t(w) / cellWidth) * sourceBytes);
                // Grey pictures are kept in one or two channels.
                if (d.channels == 1) c = {c.x, c.x, c.x, 1.0f};
                if (d.channels == 2) c = {c.x, c.x, c.x, c.y};
                if (toLinear) c = {srgbToLinear(c.x), srgbToLinear(c.y), srgbToLinear(c.z), c.w};
                target.encode(row + uint64_t(x) * bytes, c);
            }
        }
    }
    data.clearPixels();
    data.pixels8 = pixels8;
    data.pixels16 = pixels16;
    data.pixels32 = pixels32;
    data.path = request.path;
    data.format = format;
    data.width[0] = uint32_t(width);
    data.height[0] = uint32_t(height);
    data.rowPitch[0] = uint32_t(pitch);
    data.channels = channels;
    data.bitsPerChannel = bits;
    data.flags = layout | (mixedSrgb ? 0u : loaded[0].data.flags & kTextureSrgb) | packTileGrid(grid);
    return {};
}

}  // namespace nebx
