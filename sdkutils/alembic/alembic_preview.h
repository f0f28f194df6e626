// AlembicPreview: the last voxel of an Alembic mesh file, a reduced picture of the whole file at
// one time. Its mesh holds a budgeted selection of triangles, strands and particles moved into
// world space, one object table per kind, the material and string-parameter names of meshes and
// hair, the file's mesh sets, its preview text and frame offset.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/alembic/alembic_voxel.h"

class AlembicMeshFile;

// One voxel of a kind in an object table.
struct PreviewObjectRecord {
    int32_t id = 0;
    TsUtils::CharString name;
    int32_t vertexTotal = 0;
    int32_t primitiveTotal = 0;
    int32_t firstPrimitive = 0;
    int32_t endPrimitive = 0;
    int32_t firstVoxel = 0;
    int32_t endVoxel = 0;
};

struct PreviewObjectTable {
    int32_t vertexSum = 0;
    int32_t primitiveSum = 0;
    int32_t previewVertices = 0;
    int32_t previewPrimitives = 0;
    int32_t voxelCount = 0;
    TsUtils::Table<PreviewObjectRecord> records{100};
};

struct PreviewNameEntry {
    TsUtils::CharString name;
    TsUtils::SharedArray<TsUtils::CharString> values;
    int32_t voxelIndex = 0;
};

struct PreviewNameRecord {
    TsUtils::SharedArray<TsUtils::CharString> materials;
    std::vector<PreviewNameEntry> entries;
};

class AlembicPreview : public AlembicVoxel {
public:
    explicit AlembicPreview(AlembicMeshFile* file);
    uint32_t getFlags(int32_t) override { return TsUtils::kVoxelFlagPreview; }
    // The union of the boxes of all meshes, hair and particles (hidden ones and instances too).
    TsUtils::MeshBox getBBox(double time, float interval) override;
    TsUtils::MeshVoxel* getMeshVoxel(int32_t index, double time, float interval) override;

private:
    AlembicMeshFile* m_meshFile;
};

// The preview mesh of the file at time; the file's previewBuild is set while the sources build.
TsUtils::MeshVoxel* buildPreview(AlembicMeshFile& file, int32_t index, double time);

// The table's bytes (the two sums recomputed from the records); with a null buffer only the
// size. Little-endian 32-bit words, names without a terminator.
int64_t writeObjectTable(PreviewObjectTable& table, uint8_t* buffer);
// Channel 54 with the lists; false when it cannot be allocated.
bool writeNameLists(const std::vector<PreviewNameRecord>& records, TsUtils::MeshChannel& out);
