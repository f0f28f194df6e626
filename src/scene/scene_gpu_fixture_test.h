// Test set-up of the GPU side of the scene: devices with validation on, a top-level
// structure, small meshes, and submission of what the devices recorded.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/table_of_tmp_resources.h"
#include "src/gpu/test_devices_test.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx::testing {

// A grid of n x n unit squares at z = 0 (2 n^2 faces), shifted by dx along x; with
// normals (0, 0, 1) and a primary UV channel (u, v) = (x, y) when asked.
inline GeomDesc gridMesh(const char* name, int n, float dx, bool normals = false, bool uvs = false) {
    GeomDesc d;
    d.name = name;
    d.faceCount = 2 * n * n;
    GeometryChannel p;
    p.kind = kChannelPositions;
    p.elements.allocate((n + 1) * (n + 1));
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) p.elements[y * (n + 1) + x] = {dx + float(x), float(y), 0};
    p.faceIndices.allocate(6 * n * n);
    int k = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x, b = a + 1, c = a + n + 2, e = a + n + 1;
            const int f[6] = {a, b, c, a, c, e};
            for (int i : f) p.faceIndices[k++] = i;
        }
    if (normals) {
        GeometryChannel nc;
        nc.kind = kChannelNormals;
        nc.elements.allocate(1);
        nc.elements[0] = {0, 0, 1};
        nc.faceIndices.allocate(6 * n * n);
        for (int i = 0; i < 6 * n * n; ++i) nc.faceIndices[i] = 0;
        d.channels.add(std::move(nc));
    }
    if (uvs) {
        GeometryChannel uv;
        uv.kind = kChannelUVW;
        uv.channelIndex = 1;
        uv.primary = 1;
        uv.elements.allocate(p.elements.count());
        for (int32_t i = 0; i < p.elements.count(); ++i)
            uv.elements[i] = {p.elements[i].x - dx, p.elements[i].y, 0};
        uv.faceIndices = p.faceIndices;
        d.channels.add(std::move(uv));
    }
    d.channels.add(std::move(p));
    return d;
}

// An extra UV channel (not primary) on a mesh made by gridMesh.
inline void addUVChannel(GeomDesc& d, int32_t channelIndex, int32_t nameIndex, float scale) {
    const GeometryChannel* p = nullptr;
    for (const GeometryChannel& c : d.channels)
        if (c.kind == kChannelPositions) p = &c;
    GeometryChannel uv;
    uv.kind = kChannelUVW;
    uv.channelIndex = channelIndex;
    uv.nameIndex = nameIndex;
    uv.elements.allocate(p->elements.count());
    for (int32_t i = 0; i < p->elements.count(); ++i)
        uv.elements[i] = {scale * p->elements[i].x, scale * p->elements[i].y, 0};
    uv.faceIndices = p->faceIndices;
    d.channels.add(std::move(uv));
}

class SceneGpuTest : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        tlas = std::make_unique<TLASWrapper>(devices, "Main TLAS", nullptr, nullptr);
    }
    void TearDown() override {
        tmp.clear();
        tlas.reset();
        DevicesTest::TearDown();
    }
    // Runs what every device recorded and waits for it.
    void submit() {
        executeAllAndWait();
        tmp.clear();
    }
    // Uploads the structures' group buffers, records the barriers and runs it all.
    void upload(const std::vector<BLASWrapper*>& blases) {
        std::vector<std::vector<softgpu::ResourceBarrier>> barriers(size_t(devices.count()));
        for (BLASWrapper* b : blases) ASSERT_TRUE(b->uploadGeometry(barriers));
        for (int32_t d = 0; d < devices.count(); ++d)
            if (!barriers[size_t(d)].empty())
                devices[d]->directWrapper->list->resourceBarrier(uint32_t(barriers[size_t(d)].size()),
                                                                 barriers[size_t(d)].data());
        submit();
    }
    void build(BLASWrapper* blas, bool compaction = false) {
        ASSERT_TRUE(blas->scheduleBuildBLAS(BLASWrapper::Triangles, nullptr, tmp, times, compaction));
        submit();
    }
    // One grid of gridMesh.
    struct Part {
        const char* name;
        int n;
        float dx;
    };
    // A structure of the given grids, uploaded and built.
    BLASWrapper* mesh(const char* name, std::vector<Part> parts, BLASWrapper* parent = nullptr,
                      bool compaction = false) {
        BLASWrapper* blas = tlas->addBLAS(name, parent);
        for (const Part& p : parts) EXPECT_GE(blas->addGeomDesc(gridMesh(p.name, p.n, p.dx), 0), 0);
        upload({blas});
        build(blas, compaction);
        return blas;
    }
    // Validation findings so far, except those that name a null root descriptor.
    std::vector<std::string> findingsBesidesNullRootViews() {
        std::vector<std::string> rest;
        for (std::string& m : softgpu::takeValidationMessages())
            if (m.find("points at 0x0,") == std::string::npos) rest.push_back(std::move(m));
        return rest;
    }

    std::unique_ptr<TLASWrapper> tlas;
    TableOfTmpResources tmp;
    BLASWrapper::ScheduleTimes times;
};

}  // namespace nebx::testing
