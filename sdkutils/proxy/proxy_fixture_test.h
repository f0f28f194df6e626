// Test support: small voxels and tsmesh files made by the tests, and a memory stream that
// fails its writes after a budget (a full disk).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/scratch_folder_for_tests.h"
#include "sdkutils/base/mem_streams.h"
#include "sdkutils/proxy/mesh_sets.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "sdkutils/proxy/voxel_list_mesh.h"

namespace kxproxytest {

// The first voxel of a file written by saveToStream starts after the header and table offset.
inline constexpr int64_t kFirstVoxel = 19;

using namespace TsUtils;

using kxos::scratchPath;

// A grid of w x h quads in the xy plane at height z, two triangles per quad, with normals that
// share the triangles and one mapping channel (1000/2000) of the vertices' xy.
struct GridMesh {
    std::vector<float> positions, normals, uvs;
    std::vector<int32_t> triangles, faceInfo;
    GridMesh(int32_t w, int32_t h, float z = 0.0f, float x0 = 0.0f) {
        for (int32_t j = 0; j <= h; ++j)
            for (int32_t i = 0; i <= w; ++i) {
                positions.insert(positions.end(), {x0 + float(i), float(j), z});
                normals.insert(normals.end(), {0, 0, 1});
                uvs.insert(uvs.end(), {float(i) / float(w), float(j) / float(h), 0});
            }
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const int32_t a = j * (w + 1) + i, b = a + 1, c = a + w + 2, d = a + w + 1;
                triangles.insert(triangles.end(), {a, b, c, a, c, d});
                // The quad's diagonal (edge 2 of the first, edge 0 of the second) is hidden.
                faceInfo.insert(faceInfo.end(), {0, 3, i % 3, 0, 6, i % 3});
            }
    }
    int32_t vertexCount() const { return int32_t(positions.size() / 3); }
    int32_t triangleCount() const { return int32_t(triangles.size() / 3); }
    MeshVoxel* voxel(bool withExtras = true) const {
        std::vector<ChannelSpec> specs = {
            {kChanPositions, kChanTriangles, kChanFlagPerVertex, 12, vertexCount(), positions.data()},
            {kChanTriangles, 0, kChanFlagPerTriangle, 12, triangleCount(), triangles.data()},
        };
        if (withExtras) {
            specs.push_back(
                {kChanNormals, kChanTriangles, kChanFlagPerVertex, 12, vertexCount(), normals.data()});
            specs.push_back({kChanFaceInfo, 0, kChanFlagFaceInfo, 12, triangleCount(), faceInfo.data()});
            specs.push_back(
                {kChanMapVertices, kChanMapTriangles, kChanFlagPerVertex, 12, vertexCount(), uvs.data()});
            specs.push_back(
                {kChanMapTriangles, 0, kChanFlagPerTriangle, 12, triangleCount(), triangles.data()});
        }
        return newVoxelFromChannels(specs.data(), int32_t(specs.size()));
    }
};

// The bytes a source writes with saveToStream.
// Everything written to s, read back from its start.
inline std::vector<unsigned char> streamBytes(PStream& s) {
    std::vector<unsigned char> bytes(size_t(s.GetSize()));
    s.Seek(0);
    if (!bytes.empty()) {
        EXPECT_TRUE(s.ReadBuffer(bytes.data(), int32_t(bytes.size())).isOk());
    }
    return bytes;
}

inline std::vector<unsigned char> savedBytes(MeshInterface& source) {
    PMemStream s(4096);
    s.Open();
    source.saveToStream(s);
    return streamBytes(s);
}

inline void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
}

// A tsmesh file of the voxels (one frame) at path.
inline void writeMeshFile(const std::string& path, const std::vector<MeshVoxel*>& voxels,
                          uint32_t flags = kVoxelFlagMesh) {
    VoxelListMesh mesh;
    for (MeshVoxel* v : voxels) mesh.addVoxel(v, flags);
    writeFile(path, savedBytes(mesh));
}

// A tsmesh file of several frames at path: each frame's voxels (owned, deleted here) with
// their flags.
struct FrameVoxel {
    MeshVoxel* voxel;
    uint32_t flags = kVoxelFlagMesh;
};
inline void writeFrames(const std::string& path, const std::vector<std::vector<FrameVoxel>>& frames) {
    VoxelListMesh writer;
    PMemStream s(4096);
    s.Open();
    MeshSaveState* state = writer.beginSave(s, 0);
    ASSERT_NE(state, nullptr);
    for (size_t f = 0; f < frames.size(); ++f) {
        if (f) writer.nextSaveFrame(state);
        for (const FrameVoxel& v : frames[f])
            writer.saveVoxel(v.voxel, positionsBox(*v.voxel), v.flags, state);
    }
    ASSERT_EQ(writer.endSave(state), 1);
    for (const auto& frame : frames)
        for (const FrameVoxel& v : frame) delete v.voxel;
    std::vector<unsigned char> bytes(size_t(s.GetSize()));
    s.Seek(0);
    ASSERT_TRUE(s.ReadBuffer(bytes.data(), int32_t(bytes.size())).isOk());
    writeFile(path, bytes);
}

// The sets as their channel-8 payload.
inline std::vector<unsigned char> setsPayload(const MeshSetsData& sets) {
    int64_t size = 0;
    sets.writeToBuffer(nullptr, size);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    sets.writeToBuffer(bytes.data(), size);
    return bytes;
}

// A voxel holding only mesh sets (channel 8) that name the mapping channels of the first
// kind; saved as the preview voxel.
inline MeshVoxel* meshSetsVoxel(const std::vector<std::string>& names) {
    DefaultMeshSetsData sets;
    sets.setNumSets(kMeshSetNames0, int32_t(names.size()));
    for (size_t i = 0; i < names.size(); ++i) sets.setSetName(kMeshSetNames0, int32_t(i), names[i].c_str());
    const std::vector<unsigned char> payload = setsPayload(sets);
    const float point[3] = {0, 0, 0};
    const ChannelSpec specs[] = {
        {kChanPositions, 0, kChanFlagPerVertex, 12, 1, point},
        {kChanMeshSets, 0, kChanFlagWhole, 1, int32_t(payload.size()), payload.data()}};
    return newVoxelFromChannels(specs, 2);
}

// A zlib stream of the bytes in stored (not deflated) blocks: what a compressed channel holds,
// made as fast as the bytes are written.
inline void writeStoredZlib(std::ostream& out, const void* data, uint64_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    const unsigned char head[2] = {0x78, 0x01};
    out.write(reinterpret_cast<const char*>(head), 2);
    uint32_t a = 1, b = 0;
    uint64_t done = 0;
    do {
        const uint32_t n = uint32_t(std::min<uint64_t>(bytes - done, 65535));
        const unsigned char block[5] = {(unsigned char)(done + n == bytes ? 1 : 0), (unsigned char)(n & 0xFF),
                                        (unsigned char)(n >> 8), (unsigned char)(~n & 0xFF),
                                        (unsigned char)((~n >> 8) & 0xFF)};
        out.write(reinterpret_cast<const char*>(block), 5);
        out.write(reinterpret_cast<const char*>(p + done), std::streamsize(n));
        // Adler-32: 65535 bytes at a time cannot overflow the sums before the reduction.
        for (uint32_t i = 0; i < n; ++i) {
            a += p[done + i];
            b += a;
            if ((i & 2047) == 2047) a %= 65521, b %= 65521;
        }
        a %= 65521, b %= 65521;
        done += n;
    } while (done < bytes);
    const uint32_t adler = b << 16 | a;
    const unsigned char tail[4] = {(unsigned char)(adler >> 24), (unsigned char)(adler >> 16),
                                   (unsigned char)(adler >> 8), (unsigned char)adler};
    out.write(reinterpret_cast<const char*>(tail), 4);
}
inline uint64_t storedZlibBytes(uint64_t bytes) {
    return 2 + 5 * std::max<uint64_t>(1, (bytes + 65534) / 65535) + bytes + 4;
}

// A tsmesh file of one voxel, a grid of side x side quads (positions and triangles only),
// written channel by channel without a voxel in memory: large files in a moment. Compressed
// channels hold stored zlib blocks. The file's size in bytes.
inline int64_t writeLargeGridFile(const std::string& path, int32_t side, bool compressed) {
    const int32_t n = side + 1;
    std::vector<float> positions(size_t(n) * size_t(n) * 3);
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            float* p = &positions[(size_t(j) * size_t(n) + size_t(i)) * 3];
            p[0] = float(i), p[1] = float(j), p[2] = 0.0f;
        }
    std::vector<int32_t> triangles;
    triangles.reserve(size_t(side) * size_t(side) * 6);
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) {
            const int32_t a = j * n + i, b = a + 1, c = a + n + 1, d = a + n;
            triangles.insert(triangles.end(), {a, b, c, a, c, d});
        }
    struct Channel {
        uint16_t id, dependent;
        uint32_t flags, count;
        const void* data;
        uint64_t bytes;
    };
    const Channel channels[] = {{kChanPositions, kChanTriangles, kChanFlagPerVertex, uint32_t(n * n),
                                 positions.data(), positions.size() * 4},
                                {kChanTriangles, 0, kChanFlagPerTriangle, uint32_t(triangles.size() / 3),
                                 triangles.data(), triangles.size() * 4}};
    std::ofstream out(path, std::ios::binary);
    auto put = [&out](const void* p, size_t bytes) {
        out.write(static_cast<const char*>(p), std::streamsize(bytes));
    };
    const uint32_t version = 4096, channelCount = 2, elementSize = 12;
    uint64_t table = 0;
    put("tsmesh", 7);
    put(&version, 4);
    put(&table, 8);
    put(&channelCount, 4);
    for (const Channel& c : channels) {
        const uint32_t flags = c.flags | (compressed ? uint32_t(kChanFlagCompressed) : 0u);
        put(&elementSize, 4);
        put(&c.count, 4);
        put(&c.id, 2);
        put(&c.dependent, 2);
        put(&flags, 4);
    }
    for (const Channel& c : channels) {
        if (!compressed) {
            put(c.data, size_t(c.bytes));
            continue;
        }
        const uint32_t stored = uint32_t(storedZlibBytes(c.bytes));
        put(&stored, 4);
        writeStoredZlib(out, c.data, c.bytes);
    }
    const uint32_t sums[2] = {0, 0};
    put(sums, sizeof sums);
    table = uint64_t(out.tellp());
    const uint32_t one = 1, end = 0, flags = kVoxelFlagMesh;
    const uint64_t voxel = kFirstVoxel;
    const float box[6] = {0, 0, 0, float(side), float(side), 0};
    put(&one, 4);
    put(&voxel, 8);
    put(box, sizeof box);
    put(&flags, 4);
    put(&end, 4);
    const int64_t size = int64_t(out.tellp());
    out.seekp(11);
    put(&table, 8);
    out.close();
    EXPECT_TRUE(out.good()) << path;
    return size;
}

// The bytes this process has read through read() and its kin so far (its "rchar"), or -1.
inline int64_t bytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = -1;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

// A memory stream whose writes fail once budget bytes were written.
class FullDiskStream final : public PMemStream {
public:
    explicit FullDiskStream(int64_t budget) : PMemStream(4096), m_budget(budget) {}
    ErrorCode Write(const void* source, int32_t count, int32_t& written) override {
        // The disk holds the first budget bytes of the file; rewriting them (the header) fits.
        const int64_t room = m_budget - Tell();
        const int32_t n = room <= 0 ? 0 : count < room ? count : int32_t(room);
        ErrorCode e = n ? PMemStream::Write(source, n, written) : ErrorCode();
        if (!n) written = 0;
        return e;
    }

private:
    int64_t m_budget;
};

}  // namespace kxproxytest
