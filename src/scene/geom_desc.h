// The geometry description through which every loader hands a triangle mesh to its
// bottom-level structure. The arrays stay owned by the loader (shared, never copied).
#pragma once

#include <cstdint>

#include "platform/zelk/value_types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/table.h"

namespace nebx {

enum GeometryChannelKind : int32_t { kChannelPositions = 1, kChannelNormals = 2, kChannelUVW = 3 };

struct GeometryChannel {
    int32_t kind = 0;          // 1 positions, 2 normals, 3 UVW map channel; others are ignored
    int32_t channelIndex = 0;  // map channel number of a UVW channel
    TsUtils::CharString name;
    int32_t nameIndex = -1;  // among the scene's UV-set names; -1 for an empty name
    uint8_t primary = 0;     // the mesh's primary map channel
    TsUtils::SharedArray<TsUtils::Vector> elements;
    // Three per face, in corner order; a UVW channel may carry two sets (6 per face).
    TsUtils::SharedArray<int32_t> faceIndices;

    // Has elements and in-range indices, 3 per face (or 6 for a UVW channel).
    bool isValid(int32_t faceCount) const;
};

enum FaceChannelKind : int32_t { kFaceMaterialIds = 1, kFaceEdgeVisibility = 3 };

// Per-face integers: material ids (F, or 2F for two per face; -1 drops a face) or edge
// visibility (one packed word per ten faces).
struct FaceChannel {
    int32_t kind = 0;
    TsUtils::SharedArray<int32_t> values;
};

enum FaceDataChannelKind : int32_t { kFaceElementData = 2 };

// One vector per face (element data of scattered elements).
struct FaceDataChannel {
    int32_t kind = 0;
    TsUtils::SharedArray<TsUtils::Vector> values;
};

struct GeomDesc {
    TsUtils::CharString name;
    TsUtils::CharString file;  // the proxy file the mesh was read from; empty for a scene's own mesh
    int32_t faceCount = 0;     // every face is a triangle
    uint32_t subdivLevel = 0;
    TsUtils::Table<GeometryChannel> channels{-1};
    TsUtils::Table<FaceChannel> intArrays{-1};
    TsUtils::Table<FaceDataChannel> vectorArrays{-1};

    // The first channel of that kind, null when there is none.
    const GeometryChannel* firstChannel(int32_t kind) const {
        for (const GeometryChannel& c : channels)
            if (c.kind == kind) return &c;
        return nullptr;
    }
};

}  // namespace nebx
