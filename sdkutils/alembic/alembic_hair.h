// AlembicHair: one curves object as hair. Every strand is the run of its vertices (basis,
// orders, knots and weights are not used); a frame holds the strands' vertex counts,
// positions, a radius per vertex, the displacement over the interval, texture coordinates,
// material path indices and the extra map channels.
#pragma once

#include <vector>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_kinds.h"

class AlembicMeshFile;

class AlembicHair : public AlembicSchemaPointsVoxel<kxabc::ICurvesSchema> {
public:
    AlembicHair(AlembicMeshFile* file, const kxabc::IObject& object);
    TsUtils::MeshVoxel* getMeshVoxel(int32_t index, double time, float interval) override;
    uint32_t getNumPrimitives(double time) override;

    // Strands found by the last frame build.
    int32_t strandCount = 0;

private:
    float pointWidth() const override;
    SampleSelection select(double time) const override;
    bool readVelocities(double time, float interval, const VectorSampler& positions, float* out) override;
    void widenWithoutVelocities(TsUtils::MeshBox& box, const VectorSampler& positions,
                                const TsUtils::Transform& t0, const TsUtils::Transform& t1, double time,
                                float interval) override;
    // Padded by a twentieth of its size each way when the file asks for it (hairPadBounds).
    void adjustBox(TsUtils::MeshBox& box, bool computed, double time, float interval) override;

    kxabc::MeshTopologyVariance m_variance = kxabc::kConstantTopology;
};
