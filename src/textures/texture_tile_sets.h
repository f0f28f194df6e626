// Textures of UV tiles: a file name with a tile tag ("<UDIM>", "<UVTILE>", the dollar tags)
// stands for one file per tile of UV space. The manager loads the tiles it finds into one
// texture, the cells of a grid side by side, and marks the grid in the texture's flags;
// the kernels then look each UV up in the cell of its tile.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "src/textures/texture_data.h"

namespace nebx {

class PathResolver;

// Tiles are looked for in the first ten columns of UV space, a UDIM row's, and in as many
// rows as a texture's tile grid holds (UDIM 1001 to 2280): a set's tiles past its tenth row
// (UDIM 1101 on) are an artist's as much as the first hundred.
inline constexpr int32_t kTileSearchColumns = 10;
inline constexpr int32_t kTileSearchRows = 128;

// Whether the name stands for a set of tiles.
bool isTileSetName(const char* name);

// The files of the tiles of a set name that exist, found through the resolver (without one,
// as the names stand), in row order.
std::vector<TextureTileFile> findTextureTiles(const char* name, const PathResolver* resolver);

// Decodes the tiles of request into data's level 0, one grid cell per tile. A tile that
// cannot be read is left out (and logged), as is the file of a cell with none; the error
// text when none can be read, empty on success. A tile found for the set whose file is gone
// by the time it is read is missing as a texture file is: a warning, and its path added to
// missingTiles when given.
TsUtils::CharString loadTextureTileSet(TextureData& data, const TextureLoadRequest& request,
                                       std::vector<TsUtils::CharString>* missingTiles = nullptr);

}  // namespace nebx
