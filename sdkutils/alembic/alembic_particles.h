// AlembicParticle: one points object as particles. A frame holds positions, a radius per
// particle, the displacement over the interval, particle ids, optional normals, the extra map
// channels and, from orientation quaternions, an angular velocity.
#pragma once

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_kinds.h"

class AlembicMeshFile;

class AlembicParticle : public AlembicSchemaPointsVoxel<kxabc::IPointsSchema> {
public:
    AlembicParticle(AlembicMeshFile* file, const kxabc::IObject& object);
    TsUtils::MeshVoxel* getMeshVoxel(int32_t index, double time, float interval) override;
    uint32_t getNumPrimitives(double time) override;

    // Set from the file's particleNormals: frames then carry the "N" parameter.
    int32_t particleNormals = 0;

    // The angular velocity of every particle from the orientation parameter o at two
    // successive samples, as the map channel of the spin parameter w; false when it cannot
    // be derived.
    bool deriveAngularVelocity(const TsUtils::CharString& o, const TsUtils::CharString& w, double time,
                               TsUtils::MeshChannel& out);

private:
    float pointWidth() const override;
    SampleSelection select(double time) const override;
    bool readVelocities(double time, float interval, const VectorSampler& positions, float* out) override;
    void widenWithoutVelocities(TsUtils::MeshBox& box, const VectorSampler& positions,
                                const TsUtils::Transform& t0, const TsUtils::Transform& t1, double time,
                                float interval) override;
    // The schema's own box also takes in its box at time + interval, unless neither the points
    // nor the transform move.
    void adjustBox(TsUtils::MeshBox& box, bool computed, double time, float interval) override;
};
