/*
 * Builds particle voxels from an Alembic points object and works out how far the points reach over
 * a motion interval. The constructor settles two facts that later code relies on: whether the
 * geometry is static, and whether points may be blended between samples (m_interpolate), a flag
 * handed to the samplers opened here. getMeshVoxel drives the main path: positions come first
 * because their count sizes the radius and id channels, then velocities, ids, normals and map
 * channels are added to one list that finishVoxel turns into the result. An angular velocity
 * channel may be computed from orientation keys instead of being read.
 */
#include "sdkutils/alembic/alembic_particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/samplers.h"

using namespace AlembicScans;
using TsUtils::CharString;
using TsUtils::MeshBox;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

namespace {

constexpr uint32_t kOrientationFlag = 0x10;

constexpr AlembicPointsVoxel::PointChannels kParticleChannels = {
    TsUtils::kChanParticleRadii,   TsUtils::kChanParticleVelocities, 0,
    TsUtils::kChanFlagPerParticle, TsUtils::kChanParticleObjectId,   TsUtils::kChanParticleIdBase};

bool nameIn(const CharString& name, std::initializer_list<const char*> names) {
    if (!name.ptr()) return false;
    for (const char* n : names)
        if (name.view() == n) return true;
    return false;
}

// A parameter that does not exist counts as not a quaternion, so a true result also proves that
// its header can be dereferenced.
bool isQuat(const kxabc::ICompoundProperty& params, const CharString& name) {
    const kxabc::PropertyHeader* h = params.getPropertyHeader(name.c_str());
    return h && h->metaData.get("interpretation") == "quat";
}

}  // namespace

AlembicParticle::AlembicParticle(AlembicMeshFile* owner, const kxabc::IObject& object)
    : AlembicSchemaPointsVoxel(owner, object, TsUtils::kVoxelFlagParticles) {
    const kxabc::IP3fArrayProperty positions = m_schema.getPositionsProperty();
    const kxabc::IUInt64ArrayProperty ids = m_schema.getIdsProperty();
    // The longer of the two properties decides: 1 position sample with 1 id sample is static,
    // while 1 position sample with 5 id samples is not.
    staticGeometry = std::max(positions.getNumSamples(), ids.getNumSamples()) < 2 ? 1 : 0;
    findPointParams(m_schema.getWidthsParam(), false);
    // Blending needs element i to be the same particle in both samples, which constant ids
    // guarantee. Constant positions leave nothing to blend.
    m_interpolate = ids.isConstant() && !positions.isConstant() ? 1 : 0;
}

float AlembicParticle::pointWidth() const { return file->particleRadius; }

SampleSelection AlembicParticle::select(double time) const {
    // Either property may carry more samples, so the larger count is used. It is clamped at 0
    // before the cast, since a negative count would become a huge unsigned one.
    const int64_t n =
        std::max(m_schema.getPositionsProperty().getNumSamples(), m_schema.getIdsProperty().getNumSamples());
    return selectSamples(sampling, time, m_interpolate, m_schema.getTimeSampling(),
                         uint64_t(std::max<int64_t>(n, 0)));
}

uint32_t AlembicParticle::getNumPrimitives(double time) {
    kxabc::ArraySamplePtr positions;
    m_schema.getPositionsProperty().get(positions, select(time).first);
    // A failed read counts as no particles, and a size beyond 32 bits is capped instead of
    // wrapping round to a small number.
    return positions ? uint32_t(std::min<uint64_t>(positions->size(), 0xFFFFFFFFu)) : 0;
}

bool AlembicParticle::readVelocities(double time, float interval, const VectorSampler& positions,
                                     float* out) {
    return readPointVelocities(*this, m_schema.getPositionsProperty(), m_schema.getVelocitiesProperty(),
                               m_interpolate, motionSource != 1 && m_interpolate, false, time, interval,
                               positions, out);
}

// Compares the orientation o at two neighbouring samples and writes axis times rate, three floats
// per particle, under the map channel of w. On false the caller reads w as an ordinary map
// channel.
bool AlembicParticle::deriveAngularVelocity(const CharString& o, const CharString& w, double time,
                                            MeshChannel& out) {
    const kxabc::ICompoundProperty params = m_schema.getArbGeomParams();
    // Element k at t0 is paired with element k at t1, which only makes sense if ids never change.
    if (!params.valid() || !m_schema.getIdsProperty().isConstant()) return false;
    if (!isQuat(params, o) || (params.getPropertyHeader(w.c_str()) && !isQuat(params, w))) return false;
    const int32_t number = file->channels.find(w.c_str());
    if (number < 0) return false;
    const kxabc::TimeSamplingPtr ts = params.getPropertyHeader(o.c_str())->timeSampling;
    if (!ts) return false;
    const float step = float(ts->getTimeSamplingType().getTimePerCycle());
    // The step is a divisor below. The negated comparison rejects NaN as well as zero and negative
    // values.
    if (!(step > 0.0f) || !std::isfinite(step)) return false;
    const int64_t n = std::max<int64_t>(1, std::max(m_schema.getPositionsProperty().getNumSamples(),
                                                    m_schema.getIdsProperty().getNumSamples()));
    const double t0 = ts->getFloorIndex(time, n).second;
    // When both times floor to the same sample, q0 equals q1, the angle difference is 0 and the
    // particles get zero rate.
    const double t1 = ts->getFloorIndex(t0 + ts->getTimeSamplingType().getTimePerCycle(), n).second;
    SamplerPtr<QuatSampler> s0, s1;
    if (!openQuatSampler(sampling, t0, params, o, 0, s0) || !openQuatSampler(sampling, t1, params, o, 0, s1))
        return false;
    // An orientation with fewer elements at t1 bounds the channel.
    const uint64_t m = std::min(s0->getCount(), s1->getCount());
    if (m < 1 || m > uint64_t(kMaxPointCount)) return false;
    if (!MeshVoxel::initChannel(out, 12, int32_t(m), uint16_t(TsUtils::kChanMapVertices + number), 0,
                                TsUtils::kChanFlagPerParticle, true))
        return false;
    const bool swapped = o.view() == "orient";
    float* v = out.as<float>();
    for (int32_t k = 0; k < int32_t(m); ++k) {
        float a[4], b[4];
        s0->getValue(k, a);
        s1->getValue(k, b);
        if (swapped) {
            std::swap(a[0], a[3]);
            std::swap(b[0], b[3]);
        }
        const TsUtils::Quaternion q0{a[0], a[1], a[2], a[3]}, q1{b[0], b[1], b[2], b[3]};
        TsUtils::Quaternion h;
        TsUtils::Quaternion::slerp(h, q0, q1, 0.5f);
        // Rounding can push w just past 1, where acos would return NaN. The result is half the
        // rotation angle.
        const float theta0 = std::acos(std::clamp(q0.w, -1.0f, 1.0f));
        const float thetaH = std::acos(std::clamp(h.w, -1.0f, 1.0f));
        float axis[3] = {0.0f, 0.0f, 0.0f};
        // The vector part of a unit quaternion is the axis times the sine of the half angle. Near
        // w = 1 or -1 that sine vanishes, so the division is skipped and the axis is sought in q0,
        // then in q1.
        if (std::fabs(std::fabs(h.w) - 1.0f) > 1e-6f) {
            const float s = std::sin(thetaH);
            axis[0] = h.x / s, axis[1] = h.y / s, axis[2] = h.z / s;
        } else if (std::fabs(std::fabs(q0.w) - 1.0f) > 1e-6f) {
            const float s = std::sin(theta0);
            axis[0] = q0.x / s, axis[1] = q0.y / s, axis[2] = q0.z / s;
        } else {
            // All three (nearly) the identity: an exact identity has no axis and stays still.
            const float root = std::sqrt(std::max(0.0f, 1.0f - q1.w * q1.w));
            if (root > 0.0f) {
                const float f = q1.w >= 0.0f ? -1.0f / root : 1.0f / root;
                axis[0] = q1.x * f, axis[1] = q1.y * f, axis[2] = q1.z * f;
            }
        }
        // Doubling each half angle gives full angles. Their difference covers half a step, hence
        // the factor 2 / step. From identity to 90 degrees in a step of 0.5, h is at 45 degrees
        // (0.785 rad), so omega is 4 * 0.785 = 3.14 rad per unit of time.
        const float omega = (2.0f / step) * (2.0f * thetaH - 2.0f * theta0);
        const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        float* value = v + 3 * k;
        // A zero or NaN length ends in the else branch, so no division by zero reaches the
        // channel.
        if (length > 0.0f && std::isfinite(length))
            for (int c = 0; c < 3; ++c) value[c] = omega * axis[c] / length;
        else
            value[0] = value[1] = value[2] = 0.0f;
    }
    return true;
}

MeshVoxel* AlembicParticle::getMeshVoxel(int32_t index, double time, float interval) {
    ChannelList list(100);
    MeshChannel points, c, velocity;
    const LooseChannels loose(list, {&points, &c, &velocity});
    if (addVoxelChannels(*this, *m_file, list, index, time, interval, false))
        return finishVoxel(list, index, file->meshContext);
    const SampleSelection s = select(time);
    SamplerPtr<VectorSampler> positions;
    // The short circuit matters: no channel is allocated unless positions could be read.
    if (!readPositions(time, positions) ||
        !MeshVoxel::initChannel(points, 12, pointCount, TsUtils::kChanParticlePositions, 0,
                                TsUtils::kChanFlagPerParticle, true)) {
        dropChannels(list);
        return nullptr;
    }
    list.add(points);
    float* p = points.as<float>();
    for (int32_t i = 0; i < pointCount; ++i) positions->getValue(i, p + 3 * i);
    addRadiusChannel(list, c, kParticleChannels, time);
    // A preview build stops here, with positions and whatever addRadiusChannel contributed.
    if (file->previewBuild) return finishVoxel(list, index, file->meshContext);

    // Ids that change between samples: one sample is read and moved along.
    if (addVelocityChannels(list, velocity, c, kParticleChannels, *positions.get(), p, s, time, interval) &&
        MeshVoxel::initChannel(c, 4, 1, TsUtils::kChanParticleInterval, 0, TsUtils::kChanFlagPerParticle,
                               true)) {
        *c.as<float>() = interval;
        // Holds a single float for the whole voxel, and is present only if the velocity step
        // succeeded.
        list.add(c);
    }
    addIdChannels(list, c, kParticleChannels, pointCount, TsUtils::kChanFlagPerParticle);
    const kxabc::ICompoundProperty params = m_schema.getArbGeomParams();
    const kxabc::PropertyHeader* normalsHeader = params.valid() ? params.getPropertyHeader("N") : nullptr;
    if (particleNormals && normalsHeader && isVectorParam(*normalsHeader)) {
        const kxabc::ITypedGeomParam<kxabc::V3fTPTraits> normals(params, "N");
        SamplerPtr<VectorSampler> ns;
        if (normals.valid() && normals.getNumSamples() > 0)
            makeSampler(sampling, time, normals.getValueProperty(), m_interpolate, ns);
        // Normals are sized by their own count, which need not equal pointCount, and are therefore
        // flagged per vertex instead of per particle.
        const uint64_t count = ns ? ns->getCount() : 0;
        if (count >= 1 && count <= uint64_t(kMaxPointCount) &&
            MeshVoxel::initChannel(c, 12, int32_t(count), TsUtils::kChanParticleNormals, 0,
                                   TsUtils::kChanFlagPerVertex, true)) {
            for (int32_t i = 0; i < int32_t(count); ++i) ns->getValue(i, c.as<float>() + 3 * i);
            list.add(c);
        }
    }
    SamplerPtr<DiscreteScalarSampler> ids;
    makeSampler(sampling, time, m_schema.getIdsProperty(), m_interpolate, ids);
    // The loop reads pointCount ids, so a sampler with any other count is left out entirely.
    if (ids && ids->getCount() == uint64_t(uint32_t(pointCount)) &&
        MeshVoxel::initChannel(c, 4, pointCount, TsUtils::kChanParticleIds, 0, TsUtils::kChanFlagPerParticle,
                               true)) {
        uint32_t* out = c.as<uint32_t>();
        // Only the low 32 bits are kept: id 4294967301 is stored as 5.
        for (int32_t i = 0; i < pointCount; ++i) out[i] = uint32_t(ids->getValue(i));
        list.add(c);
    }
    const int32_t channels = getNumMapChannels();
    int32_t orientation = -1, spin = -1;
    // Without the flag both indices stay -1, so no channel matches spin and all are read as
    // stored.
    if (uint32_t(file->objectFlags) & kOrientationFlag)
        for (int32_t i = 0; i < channels; ++i) {
            const CharString name = getMapChannelName(i);
            // Names must match exactly, including case, and the first matching channel wins.
            if (orientation < 0 && nameIn(name, {".orientation", "orient", "orientation", "rotation"}))
                orientation = i;
            if (spin < 0 && nameIn(name, {".angularvelocity", ".spin", "spin"})) spin = i;
        }
    for (int32_t i = 0; i < channels; ++i) {
        // A derived channel replaces the stored one. If derivation fails, control falls through to
        // the normal read.
        if (i == spin && orientation >= 0 &&
            deriveAngularVelocity(getMapChannelName(orientation), getMapChannelName(spin), time, c)) {
            list.add(c);
            continue;
        }
        if (readMapChannel(c, params, time, i, nullptr, nullptr)) list.add(c);
    }
    return finishVoxel(list, index, file->meshContext);
}

// Covers the start of the interval with every point under t0, then its end according to how the
// points move. With motionSource 1 only the start counts.
void AlembicParticle::widenWithoutVelocities(MeshBox& box, const VectorSampler& positions,
                                             const TsUtils::Transform& t0, const TsUtils::Transform& t1,
                                             double time, float interval) {
    float p[3], q[3];
    for (int32_t i = 0; i < pointCount; ++i) {
        positions.getValue(i, p);
        transformPoint(t0, p, q);
        widenBox(box, q);
        // Static points can still be carried by the object's transform, so the same positions are
        // also placed under t1.
        if (motionSource != 1 && staticGeometry) {
            transformPoint(t1, p, q);
            widenBox(box, q);
        }
    }
    if (motionSource == 1 || staticGeometry) return;
    SamplerPtr<VectorSampler> next;
    // Moving points are sampled again at the end of the interval. That sample may hold a different
    // number of points, so its own count bounds the loop, and a missing sampler adds nothing.
    makeSampler(sampling, time + double(interval), m_schema.getPositionsProperty(), m_interpolate, next);
    const uint64_t count = next ? next->getCount() : 0;
    for (uint64_t i = 0; i < count && i <= uint64_t(kMaxPointCount); ++i) {
        next->getValue(int32_t(i), p);
        transformPoint(t1, p, q);
        widenBox(box, q);
    }
}

void AlembicParticle::adjustBox(MeshBox& box, bool computed, double time, float interval) {
    // The stored box at the interval's end is merged in only if the box was not computed from
    // points. With geometry and transform both static, nothing moves and the box stays as it is.
    if (!computed && !(staticGeometry && staticTransform)) box.widen(storedBox(time + double(interval)));
}
