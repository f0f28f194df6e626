// Test support: scratch archive paths, writing an archive and opening what the tests wrote.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/factory.h"
#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/proxy/mesh_voxel.h"

inline std::string scratchPath(const std::string& name) { return ::testing::TempDir() + name; }

// An archive of the scratch folder that build fills, closed.
inline std::string writeArchive(const std::string& name, const std::function<void(kxabc::OArchive&)>& build) {
    const std::string path = scratchPath(name);
    kxabc::OArchive archive(path);
    build(archive);
    archive.close();
    return path;
}

// The unit quad's corners, counter-clockwise in the xy plane.
inline const std::vector<float> kQuad = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};

inline kxabc::IArchive openArchive(const std::string& path) {
    kxabc::IFactory::CoreType type;
    kxabc::IArchive archive = kxabc::IFactory().getArchive(path, type);
    EXPECT_TRUE(archive.valid()) << path;
    return archive;
}

// Asks an opened file everything a render asks of it: its frames, primitives and each voxel's
// bounds and mesh (released again). A damaged file must answer or refuse, never crash.
inline void readEveryVoxel(AlembicMeshFile& file) {
    file.getNumFrames();
    file.getNumPrimitives(0x15);
    for (int32_t i = 0; i < file.getNumVoxels(); ++i) {
        file.getVoxelBBox(i);
        int64_t memory = 0;
        file.releaseVoxelMesh(file.getVoxel(i, &memory), &memory);
    }
}

// A file opened from path (settings applied first) and its first voxel, when that is a V.
template <class V>
struct OpenedVoxel {
    AlembicMeshFile file;
    V* voxel = nullptr;
    explicit OpenedVoxel(const std::string& path,
                         const std::function<void(AlembicMeshFile&)>& settings = {}) {
        if (settings) settings(file);
        EXPECT_TRUE(file.initFromFile(path.c_str()).isOk()) << path;
        if (file.getNumVoxels() > 0) voxel = dynamic_cast<V*>(file.voxels[0]);
    }
};

// A voxel the test owns, with its channels by id.
struct Built {
    TsUtils::MeshVoxel* voxel;
    explicit Built(TsUtils::MeshVoxel* v) : voxel(v) {}
    ~Built() { delete voxel; }
    const TsUtils::MeshChannel* operator[](int id) const { return voxel ? voxel->getChannel(id) : nullptr; }
    std::vector<int> ids() const {
        std::vector<int> out;
        for (int32_t i = 0; voxel && i < voxel->channelCount; ++i) out.push_back(voxel->channels[i].id);
        return out;
    }
};

// A channel's floats, perElement of them for each of its elements.
inline std::vector<float> floats(const TsUtils::MeshChannel* c, int perElement) {
    if (!c) return {};
    const float* f = c->as<float>();
    return std::vector<float>(f, f + size_t(c->elementCount) * perElement);
}

// A transform sample of one translation.
inline kxabc::XformSample translate(double x, double y, double z) {
    kxabc::XformOp op(kxabc::kTranslateOperation);
    op.setChannelValue(0, x);
    op.setChannelValue(1, y);
    op.setChannelValue(2, z);
    kxabc::XformSample s;
    s.addOp(op);
    return s;
}
