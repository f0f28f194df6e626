/*
 * Turns an Alembic curves object into a hair voxel and computes parts of its bounds. The
 * constructor settles what holds for all frames: whether the curves move, whether samples may be
 * blended, and which parameter names exist. For a frame, getMeshVoxel first builds points and
 * strand lengths, without which there is no voxel, because the later channels are sized and spread
 * by them. Material, UV and map channels are optional and are left out when they do not open or
 * fit. The sample picked from the positions also supplies the strand counts, so the two stay
 * matched.
 */
#include "sdkutils/alembic/alembic_hair.h"

#include <algorithm>
#include <cmath>

#include "platform/alembic/curves_points.h"
#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/samplers.h"

using namespace AlembicScans;
using TsUtils::CharString;
using TsUtils::MeshBox;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

AlembicHair::AlembicHair(AlembicMeshFile* owner, const kxabc::IObject& object)
    : AlembicSchemaPointsVoxel(owner, object, TsUtils::kVoxelFlagHair) {
    staticGeometry = m_schema.getPositionsProperty().getNumSamples() < 2 ? 1 : 0;
    m_variance = kxabc::curvesTopologyVariance(m_schema);
    // Blending needs point i to be the same point in both samples, which homogeneous topology
    // grants. With constant topology there is nothing to blend.
    m_interpolate = m_variance == kxabc::kHomogenousTopology ? 1 : 0;
    m_shiftsAnyOffset = m_strictBox = true;
    findPointParams(m_schema.getWidthsParam(), true);
    const kxabc::ICompoundProperty params = m_schema.getArbGeomParams();
    collectUVSetNames(*this, m_schema.getCompound(), params);
    readMaterialPaths(*this, params);
    readStringParams(*this, params);
}

namespace {

// Tells the point-channel helpers which hair ids and flags to use for radii, velocities and object
// ids.
constexpr AlembicPointsVoxel::PointChannels kHairChannels = {
    TsUtils::kChanHairRadii,     TsUtils::kChanHairVelocities, TsUtils::kChanHairCounts,
    TsUtils::kChanFlagPerVertex, TsUtils::kChanHairObjectId,   TsUtils::kChanHairIdBase};

}  // namespace

float AlembicHair::pointWidth() const { return file->hairWidth; }

SampleSelection AlembicHair::select(double time) const {
    return selectPropertySamples(sampling, time, m_interpolate, m_schema.getPositionsProperty());
}

// Counts one primitive per strand, and none when the sample has no counts array.
uint32_t AlembicHair::getNumPrimitives(double time) {
    kxabc::ArraySamplePtr counts;
    m_schema.getNumVerticesProperty().get(counts, select(time).first);
    return counts ? uint32_t(std::min<uint64_t>(counts->size(), 0xFFFFFFFFu)) : 0;
}

// Motion may be derived from the next sample only if the curves have one and keep their topology;
// otherwise point i there could belong to another strand. A motionSource of 1 rules it out as
// well.
bool AlembicHair::readVelocities(double time, float interval, const VectorSampler& positions, float* out) {
    const bool fromNextSample =
        motionSource != 1 && m_variance != kxabc::kHeterogenousTopology && !staticGeometry;
    return readPointVelocities(*this, m_schema.getPositionsProperty(), m_schema.getVelocitiesProperty(),
                               m_interpolate, fromNextSample, true, time, interval, positions, out);
}

MeshVoxel* AlembicHair::getMeshVoxel(int32_t index, double time, float interval) {
    ChannelList list(100);
    MeshChannel points, lengths, c, velocity;
    const LooseChannels loose(list, {&points, &lengths, &c, &velocity});
    // When this succeeds, the voxel is finished from the channels it put in the list, and the
    // curves are not read.
    if (addVoxelChannels(*this, *m_file, list, index, time, interval, true))
        return finishVoxel(list, index, file->meshContext);

    const SampleSelection s = select(time);
    kxabc::ICurvesSchema::Sample sample;
    m_schema.get(sample, s.first);
    SamplerPtr<VectorSampler> positions;
    const kxabc::ArraySamplePtr& counts = sample.getCurvesNumVertices();
    const uint64_t strands = counts ? counts->size() : 0;
    bool ok = readPositions(time, positions) && strands >= 1 && strands <= uint64_t(kMaxPointCount) &&
              MeshVoxel::initChannel(points, 12, pointCount, TsUtils::kChanHairPoints,
                                     TsUtils::kChanHairCounts, TsUtils::kChanFlagPerVertex, true);
    // Listed as soon as it exists, so that dropChannels covers it if the lengths fail.
    if (ok) list.add(points);
    ok = ok && MeshVoxel::initChannel(lengths, 4, int32_t(strands), TsUtils::kChanHairCounts, 0,
                                      TsUtils::kChanFlagStrandCounts, true);
    if (ok) {
        list.add(lengths);
        const int32_t* c = static_cast<const int32_t*>(counts->getData());
        // A 64-bit sum cannot wrap on int32_t counts. With 12 points, strands of 8 and 4 pass,
        // while 8 and 5 reach 13 and refuse the voxel. A sum below the point count is accepted.
        int64_t sum = 0;
        for (uint64_t i = 0; i < strands && ok; ++i) {
            // A negative count would let later strands read before their start.
            ok = c[i] >= 0 && (sum += c[i]) <= pointCount;
            lengths.as<int32_t>()[i] = c[i];
        }
    }
    if (!ok) {
        dropChannels(list);
        return nullptr;
    }
    strandCount = int32_t(strands);
    float* p = points.as<float>();
    for (int32_t i = 0; i < pointCount; ++i) positions->getValue(i, p + 3 * i);
    // A preview needs only points and strand lengths, so the remaining channels are skipped.
    if (file->previewBuild) return finishVoxel(list, index, file->meshContext);

    addRadiusChannel(list, c, kHairChannels, time);
    // Topology that changes between samples is read from one sample: it moves along.
    addVelocityChannels(list, velocity, c, kHairChannels, *positions.get(), p, s, time, interval);
    addIdChannels(list, c, kHairChannels, strandCount, TsUtils::kChanFlagPerStrand);
    const kxabc::ICompoundProperty params = m_schema.getArbGeomParams();
    if (materialNames.count() > 0) {
        SamplerPtr<StringSampler> paths;
        kxabc::IUInt32ArrayProperty indexProperty;
        int scope = -1;
        if (openStringSampler(sampling, 0.0, params, CharString("shop_materialpath"), paths, &indexProperty,
                              &scope) &&
            scope == kxabc::kUniformScope && paths->getCount() >= 1 &&
            MeshVoxel::initChannel(c, 4, strandCount, TsUtils::kChanMaterialPaths, 0, TsUtils::kChanFlagWhole,
                                   true)) {
            kxabc::ArraySamplePtr indices;
            // The paths were opened at time 0, but the indices come from the frame's sample, so a
            // strand can change material over time.
            if (indexProperty.valid()) indexProperty.get(indices, s.first);
            const size_t given = indices ? indices->size() : 0;
            // Without an index array strand i takes path i: three strands get 0, 1, 2, whereas an
            // array of 2, 0 gives them 2, 0, 0.
            const uint32_t* at = given ? static_cast<const uint32_t*>(indices->getData()) : nullptr;
            int32_t* out = c.as<int32_t>();
            // Strands past a short index array get index 0.
            for (int32_t i = 0; i < strandCount; ++i)
                out[i] = at ? (size_t(i) < given ? int32_t(at[i]) : 0) : i;
            list.add(c);
        }
    }
    const kxabc::ICompoundProperty own = m_schema.getCompound();
    for (int32_t j = 0; j < uvNames.count(); ++j) {
        SamplerPtr<Vector2Sampler> uv;
        int scope = -1;
        const CharString& name = uvNames[j];
        if (!openGeomParamSampler<kxabc::V2fTPTraits>(sampling, time, own, name, m_interpolate, uv, nullptr,
                                                      &scope) &&
            !openGeomParamSampler<kxabc::V2fTPTraits>(sampling, time, params, name, m_interpolate, uv,
                                                      nullptr, &scope) &&
            !openGeomParamSampler<kxabc::V2dTPTraits>(sampling, time, params, name, m_interpolate, uv,
                                                      nullptr, &scope))
            continue;
        const uint64_t m = uv->getCount();
        const bool perStrand = scope == kxabc::kUniformScope;
        // For strands of 8 and 4 points, a uniform set must hold 2 values and any other 12; a set
        // of another size is skipped.
        if (m == 0 || m != uint64_t(perStrand ? strandCount : pointCount)) continue;
        if (!MeshVoxel::initChannel(c, 12, pointCount, uint16_t(TsUtils::kChanMapVertices + j),
                                    TsUtils::kChanHairCounts, TsUtils::kChanFlagPerVertex, true))
            continue;
        float* out = c.as<float>();
        float value[2];
        if (perStrand) {
            const int32_t* lengthsOf = lengths.as<int32_t>();
            // Runs on across strands, since the output is per point: with lengths 8 and 4, value 0
            // goes to points 0 to 7 and value 1 to points 8 to 11.
            int32_t v = 0;
            for (int32_t k = 0; k < strandCount; ++k) {
                uv->getValue(k, value);
                for (int32_t e = 0; e < lengthsOf[k] && v < pointCount; ++e, ++v) {
                    out[3 * v] = value[0];
                    out[3 * v + 1] = value[1];
                }
            }
        } else {
            for (int32_t v = 0; v < pointCount; ++v) {
                uv->getValue(v, value);
                out[3 * v] = value[0];
                out[3 * v + 1] = value[1];
            }
        }
        list.add(c);
    }
    for (int32_t i = 0; i < getNumMapChannels(); ++i)
        if (readMapChannel(c, params, time, i, nullptr, nullptr)) list.add(c);
    return finishVoxel(list, index, file->meshContext);
}

// Widens the box by each point at both ends of the interval, the start under t0 and the end under
// t1. Without a usable next sample the same position is used twice, so only the transform's motion
// counts.
void AlembicHair::widenWithoutVelocities(MeshBox& box, const VectorSampler& positions,
                                         const TsUtils::Transform& t0, const TsUtils::Transform& t1,
                                         double time, float interval) {
    SamplerPtr<VectorSampler> next;
    if (motionSource != 1 && m_variance == kxabc::kHomogenousTopology && !staticGeometry) {
        makeSampler(sampling, time + double(interval), m_schema.getPositionsProperty(), m_interpolate, next);
        // The loop reads next at every point index, so a sample with another point count is
        // released.
        if (next && next->getCount() != uint64_t(uint32_t(pointCount))) next.release();
    }
    float p[3], q[3], w[3];
    for (int32_t i = 0; i < pointCount; ++i) {
        positions.getValue(i, p);
        if (next)
            next->getValue(i, w);
        else
            std::copy_n(p, 3, w);
        // Start and end are tested separately, so a point that is not finite at one end still
        // counts at the other.
        if (finite3(p)) {
            transformPoint(t0, p, q);
            widenBox(box, q);
        }
        if (finite3(w)) {
            transformPoint(t1, w, q);
            widenBox(box, q);
        }
    }
}

void AlembicHair::adjustBox(MeshBox& box, bool, double, float) {
    // A minimum above the maximum marks an empty box, which is left as it is.
    if (!file->hairPadBounds || box.min[0] > box.max[0]) return;
    for (int k = 0; k < 3; ++k) {
        // Taken from the extent before either side moves, so both grow equally: -1 to 1 gives a
        // pad of 0.1 and becomes -1.1 to 1.1. A flat axis gets no padding.
        const float pad = 0.05f * (box.max[k] - box.min[k]);
        box.min[k] -= pad;
        box.max[k] += pad;
    }
}
