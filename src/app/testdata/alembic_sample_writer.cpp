// Writes the animated cube that samples/alembic_sample.tsscene reads: a 1 m cube standing on the
// ground, moving along x from -1.5 m to 1.5 m over 10 frames at 30 frames per second, with
// per-corner UVs and two face sets ("front": the faces towards -y and +x; "rest": the others).
// With -underTransforms the same cube stands still at the origin of its own space, placed by two
// transforms above it: /stage (1 m up, still) and /stage/mover (the motion, and 1 m down).
// Usage: alembic_sample_writer OUT.abc [-underTransforms]
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include "platform/alembic/archive_writer.h"
#include "platform/alembic/geom_writer.h"

using namespace kxabc;

int main(int argc, char** argv) {
    const bool underTransforms = argc == 3 && std::strcmp(argv[2], "-underTransforms") == 0;
    if (argc != 2 && !underTransforms) {
        std::fprintf(stderr, "usage: alembic_sample_writer OUT.abc [-underTransforms]\n");
        return 2;
    }
    try {
        OArchive archive(argv[1]);
        const uint32_t ts = archive.addTimeSampling(TimeSampling(1.0 / 30, 0.0));
        auto translate = [](double x, double y, double z) {
            XformOp op(kTranslateOperation);
            op.setChannelValue(0, x);
            op.setChannelValue(1, y);
            op.setChannelValue(2, z);
            XformSample s;
            s.addOp(op);
            return s;
        };
        std::optional<OXform> stage, mover;
        if (underTransforms) {
            stage.emplace(archive.getTop(), "stage", ts);
            mover.emplace(stage->object(), "mover", ts);
        }
        OGeomObject cube(underTransforms ? mover->object() : archive.getTop(), "cube", kPolyMeshSchema, ts);
        // Faces counter-clockwise seen from outside; Alembic stores them the other way round.
        const int32_t faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                     {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        std::vector<int32_t> indices, counts;
        std::vector<uint32_t> uvIndices;
        for (const auto& f : faces) {
            for (int k = 3; k >= 0; --k) {
                indices.push_back(f[k]);
                uvIndices.push_back(uint32_t(k));
            }
            counts.push_back(4);
        }
        OArrayProperty uvIndexProperty;
        OArrayProperty uvs = addGeomParam(cube.geom(), "uv", DataType(kFloat32POD, 2), "vector",
                                          kFacevaryingScope, ts, &uvIndexProperty);
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (int frame = 0; frame < 10; ++frame) {
            const float motion = -1.5f + float(frame) / 3.0f;
            const float x = underTransforms ? 0.0f : motion;
            if (underTransforms) {
                stage->addSample(translate(0, 0, 1));
                mover->addSample(translate(motion, 0, -1));
            }
            std::vector<float> p;
            for (int v = 0; v < 8; ++v) {
                p.push_back(x + ((v == 1 || v == 2 || v == 5 || v == 6) ? 0.5f : -0.5f));
                p.push_back((v == 2 || v == 3 || v == 6 || v == 7) ? 0.5f : -0.5f);
                p.push_back(v >= 4 ? 1.0f : 0.0f);
            }
            cube.addPositions(p);
            cube.addFaces(indices, counts);
            uvs.addSample(uv, 4);
            uvIndexProperty.addSample(uvIndices.data(), uvIndices.size());
        }
        addFaceSet(cube, "front", {2, 3});
        addFaceSet(cube, "rest", {0, 1, 4, 5});
        archive.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "alembic_sample_writer: %s\n", e.what());
        return 1;
    }
    return 0;
}
