/*
 * Channels are built one by one into a ChannelList, which owns their data until finishVoxel moves
 * them into a new MeshVoxel or dropChannels frees them. LooseChannels covers the channels a build
 * still holds outside that list, and acts only when an exception unwinds. The point readers depend
 * on order: readPointPositions sets the voxel's pointCount, and the radius and velocity readers
 * then compare their own counts with it and report false on a mismatch, so the caller can fall
 * back. The rest decides which radius source applies, whether bounds are computed, and how points
 * and boxes are moved.
 */
#include "sdkutils/alembic/alembic_hair_scans.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/alembic_voxel.h"
#include "sdkutils/alembic/samplers.h"

using TsUtils::CharString;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;

namespace AlembicScans {

namespace {

bool paramType(const kxabc::PropertyHeader& header, kxabc::DataType& type) {
    return kxabc::geomParamDataType(header, type);
}

bool oneOf(kxabc::PlainOldDataType pod, std::initializer_list<kxabc::PlainOldDataType> list) {
    return std::find(list.begin(), list.end(), pod) != list.end();
}

}  // namespace

bool isVectorParam(const kxabc::PropertyHeader& header) {
    using namespace kxabc;
    DataType t;
    if (!paramType(header, t)) return false;
    if (t.extent == 3 &&
        oneOf(t.pod, {kInt16POD, kInt32POD, kFloat32POD, kFloat64POD, kFloat16POD, kUint8POD}))
        return true;
    if (t.extent == 4 && oneOf(t.pod, {kFloat16POD, kFloat32POD, kUint8POD})) return true;
    // Reached by types the two tests above refuse, for example four doubles or a plain scalar; the
    // array extent alone then decides.
    const int extent = readArrayExtent(header);
    return extent >= 2 && extent <= 4;
}

bool addIntChannel(ChannelList& list, uint16_t id, int32_t value) {
    MeshChannel c;
    if (!MeshVoxel::initChannel(c, 4, 1, id, 0, TsUtils::kChanFlagWhole, true)) return false;
    *c.as<int32_t>() = value;
    // The list takes a copy of the descriptor and with it the duty to free the data; the local c
    // frees nothing when it goes.
    list.add(c);
    return true;
}

namespace {

void storeTransform(TsUtils::VoxelTransformRecord& r, const TsUtils::Transform& t) {
    std::memcpy(r.matrix, t.matrix.m, sizeof(r.matrix));
    r.padding = 0;
    for (int k = 0; k < 3; ++k) r.offset[k] = t.offset[k];
}

}  // namespace

bool makeTransformChannel(AlembicVoxel& voxel, MeshChannel& channel, double time, float interval) {
    // The element size of 64 has to equal the size of VoxelTransformRecord, because the second
    // record is reached as r[1].
    if (!MeshVoxel::initChannel(channel, 64, 2, TsUtils::kChanTransforms, 0, TsUtils::kChanFlagWhole, true))
        return false;
    auto* r = channel.as<TsUtils::VoxelTransformRecord>();
    storeTransform(r[0], voxel.getWorldTransform(time));
    storeTransform(r[1], voxel.getWorldTransform(time + double(interval)));
    return true;
}

bool addVoxelChannels(AlembicVoxel& voxel, AlembicMeshFile& file, ChannelList& list, int32_t index,
                      double time, float interval, bool withPreviewRecord) {
    MeshChannel c;
    // A transform channel that cannot be allocated is left out without being reported: the return
    // value says only whether the voxel repeats another. The same c serves again for the instances
    // below, since the list holds its own copy.
    if (makeTransformChannel(voxel, c, time, interval)) list.add(c);
    if (withPreviewRecord && voxel.previewRecord != -1)
        addIntChannel(list, TsUtils::kChanPreviewRecord, voxel.previewRecord);
    addIntChannel(list, TsUtils::kChanCallerId, index);
    if (voxel.masterIndex != -1) {
        addIntChannel(list, TsUtils::kChanRepeatOf, voxel.masterIndex);
        const AlembicVoxel* master = file.voxelAt(voxel.masterIndex);
        // The offset leads from the master's ids to this voxel's: an idBase of 120 against the
        // master's 100 stores 20. Without a master at that index it is 0.
        addIntChannel(list, TsUtils::kChanInstanceIdOffset, master ? voxel.idBase - master->idBase : 0);
        return true;
    }
    const int32_t n = voxel.instances.count();
    if (n > 0 &&
        MeshVoxel::initChannel(c, 4, n, TsUtils::kChanRepeatedBy, 0, TsUtils::kChanFlagWhole, true)) {
        std::memcpy(c.data, voxel.instances.items(), size_t(n) * 4);
        list.add(c);
    }
    return false;
}

bool makeVelocityMapChannel(AlembicVoxel& voxel, MeshChannel& out, const MeshChannel& velocity) {
    if (!voxel.velocityChannel) return false;
    // Mesh, hair and particle velocities are accepted; a channel with another id is refused before
    // the name is looked up.
    if (velocity.id != TsUtils::kChanVelocities && velocity.id != TsUtils::kChanHairVelocities &&
        velocity.id != TsUtils::kChanParticleVelocities)
        return false;
    const int32_t n = voxel.file->channels.find("velocity");
    if (n < 0) return false;
    // A copy, not a view of the velocities: whoever replaces or frees them (a subdivision, a
    // consumer's own pass) would otherwise leave the map channel pointing at freed memory.
    const uint32_t flags = velocity.flags & ~uint32_t(TsUtils::kChanFlagOwned);
    // The failure path drops out even when initChannel was not reached, so the caller must pass a
    // channel that is empty or may be freed. The map's id is the base plus the number found:
    // number 2 gives kChanMapVertices + 2.
    if (!velocity.data ||
        !MeshVoxel::initChannel(out, velocity.elementSize, velocity.elementCount,
                                uint16_t(TsUtils::kChanMapVertices + n), velocity.dependentId, flags, true)) {
        MeshVoxel::dropData(out);
        return false;
    }
    std::memcpy(out.data, velocity.data, size_t(velocity.byteSize()));
    return true;
}

MeshVoxel* finishVoxel(ChannelList& list, int32_t index, void* meshContext) {
    MeshVoxel* voxel = new MeshVoxel();
    if (!voxel->allocChannels(list.count())) {
        dropChannels(list);
        delete voxel;
        return nullptr;
    }
    // The descriptors are copied, so for a moment list and voxel refer to the same data. Setting
    // the count to 0 without dropping anything leaves the voxel as sole owner; otherwise the
    // list's destructor would free the data under it.
    for (int32_t i = 0; i < list.count(); ++i) voxel->channels[i] = list[i];
    list.setCount(0);
    voxel->voxelIndex = index;
    voxel->sortChannels();
    voxel->setMeshContext(meshContext);
    return voxel;
}

void dropChannels(ChannelList& list) {
    // Taken by reference so that dropData changes the list's own entries; the count of 0 then
    // keeps the destructor from freeing them a second time.
    for (MeshChannel& c : list) MeshVoxel::dropData(c);
    list.setCount(0);
}

ChannelList::~ChannelList() { dropChannels(*this); }

// The number of exceptions in flight is remembered rather than tested against zero, so that a
// guard created during another unwinding stays quiet on a normal exit: 1 at the start and 1 at the
// end is no new throw.
LooseChannels::LooseChannels(const ChannelList& list, std::initializer_list<MeshChannel*> channels)
    : m_list(list), m_channels(channels), m_exceptions(std::uncaught_exceptions()) {}

// Reads the list, so a guard must be declared after it: locals go in reverse order, and the guard
// then runs while the list still holds its channels.
LooseChannels::~LooseChannels() {
    if (std::uncaught_exceptions() <= m_exceptions) return;
    for (MeshChannel* c : m_channels) {
        if (!c || !c->data) continue;
        bool listed = false;
        // Compared by data pointer, because the list holds copies of the descriptors and not the
        // guarded objects themselves.
        for (const MeshChannel& held : m_list) listed = listed || held.data == c->data;
        if (!listed) MeshVoxel::dropData(*c);
    }
}

// The point (0, 1, 0) lands on m[3], m[4], m[5] plus the offset. p and out must be different
// arrays, since out[0] is written before p[0] is read for the next component.
void transformPoint(const TsUtils::Transform& t, const float p[3], float out[3]) {
    const float* m = t.matrix.m;
    for (int r = 0; r < 3; ++r) out[r] = p[0] * m[r] + p[1] * m[3 + r] + p[2] * m[6 + r] + float(t.offset[r]);
}

// A NaN coordinate leaves the bounds as they were, because both comparisons with it are false.
void widenBox(TsUtils::MeshBox& box, const float p[3]) {
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], p[k]);
        box.max[k] = std::max(box.max[k], p[k]);
    }
}

TsUtils::MeshBox transformBox(const double b[6], const TsUtils::Transform& t) {
    TsUtils::MeshBox box;
    // All eight corners are needed: under a rotation the transformed minimum and maximum no longer
    // bound the box.
    forEachBoxCorner(b, [&](const float p[3]) {
        float q[3];
        transformPoint(t, p, q);
        widenBox(box, q);
    });
    return box;
}

bool paramValid(const kxabc::IFloatGeomParam& p) {
    return p.valid() && (!p.getHeader().isCompound() || p.isIndexed());
}

kxabc::IFloatGeomParam findFloatParam(const kxabc::ICompoundProperty& params, const char* name) {
    const kxabc::PropertyHeader* h = params.valid() ? params.getPropertyHeader(name) : nullptr;
    if (!h || !kxabc::IFloatGeomParam::matches(*h, kxabc::kStrictMatching)) return {};
    return kxabc::IFloatGeomParam(params, name);
}

// In effect a threshold of 1e-6 on the size of the offset, whatever its sign: -0.75 moves points,
// 1e-7 does not, and neither does NaN.
bool movesAlong(double alpha) {
    const double a = std::fabs(alpha);
    return a >= std::max(a * 1e-6, 1e-6);
}

// Widths without samples are passed over, while a valid ".radius" ends the search without its
// samples being counted. halve is set before each return and is false when nothing is found.
kxabc::IFloatGeomParam findRadiusParam(const kxabc::IFloatGeomParam& widths,
                                       const kxabc::ICompoundProperty& params, bool pscaleIsDiameter,
                                       bool& halve) {
    halve = true;
    if (radiusUsable(widths)) return widths;
    halve = false;
    kxabc::IFloatGeomParam radius = findFloatParam(params, ".radius");
    if (paramValid(radius)) return radius;
    radius = findFloatParam(params, "pscale");
    if (!paramValid(radius)) return {};
    halve = pscaleIsDiameter;
    return radius;
}

bool radiusUsable(const kxabc::IFloatGeomParam& radius) {
    return paramValid(radius) && radius.getNumSamples() >= 1;
}

bool readPointPositions(AlembicVoxel& voxel, const kxabc::IP3fArrayProperty& positions, int interpolate,
                        double time, SamplerPtr<VectorSampler>& out) {
    makeSampler(voxel.sampling, time, positions, interpolate, out);
    const uint64_t n = out ? out->getCount() : 0;
    if (n < 1 || n > uint64_t(kMaxPointCount)) {
        voxel.pointCount = 0;
        return false;
    }
    // The readers below size their loops and count checks by this value, so it must be set before
    // they run.
    voxel.pointCount = int32_t(n);
    return true;
}

bool readPointRadii(AlembicVoxel& voxel, const kxabc::IFloatGeomParam& radius, bool halve, float width,
                    int interpolate, double time, float* out) {
    if (!radiusUsable(radius)) return false;
    SamplerPtr<ScalarSampler> radii;
    makeSampler(voxel.sampling, time, radius.getValueProperty(), interpolate, radii);
    const int32_t n = voxel.pointCount;
    // On false, out has not been written and the caller has to supply the radii.
    if (!radii || radii->getCount() != uint64_t(uint32_t(n))) return false;
    // With a width of 2, a stored diameter of 4 gives 4 x 2 x 0.5 = 4, and a stored radius of 4
    // gives 8.
    const float scale = width * (halve ? 0.5f : 1.0f);
    for (int32_t i = 0; i < n; ++i) out[i] = radii->getValue(i) * scale;
    return true;
}

float largestPointRadius(AlembicVoxel& voxel, const kxabc::IFloatGeomParam& radius, bool halve, float width,
                         int interpolate, double time) {
    std::vector<float> radii(static_cast<size_t>(std::max(voxel.pointCount, 0)));
    if (radii.empty() || !readPointRadii(voxel, radius, halve, width, interpolate, time, radii.data()))
        return width;
    return std::max(0.0f, *std::max_element(radii.begin(), radii.end()));
}

bool computesPointBounds(int32_t boundsFlags, bool radiusUsable, float width) {
    // Bit 1 wins over bit 2, so flags of 3 compute. Flags of 2 alone never do, and flags of 0 do
    // so for a missing radius or a width such as 2.
    return (boundsFlags & 1) || (!(boundsFlags & 2) && (!radiusUsable || width != 1.0f));
}

// positions must have been read at time, since the step is measured from them. out needs room for
// three floats per point.
bool readPointVelocities(AlembicVoxel& voxel, const kxabc::IP3fArrayProperty& positionsProperty,
                         const kxabc::IV3fArrayProperty& velocities, int interpolate, bool fromNextSample,
                         bool zeroNonFinite, double time, float interval, const VectorSampler& positions,
                         float* out) {
    const int32_t count = voxel.pointCount;
    const uint64_t n = uint64_t(uint32_t(count));
    bool found = false;
    if (fromNextSample) {
        SamplerPtr<VectorSampler> next;
        makeSampler(voxel.sampling, time + double(interval), positionsProperty, interpolate, next);
        if (next && next->getCount() == n) {
            for (int32_t i = 0; i < count; ++i) {
                float a[3], b[3];
                positions.getValue(i, a);
                next->getValue(i, b);
                float* v = out + 3 * i;
                for (int k = 0; k < 3; ++k) v[k] = b[k] - a[k];
                // One bad component clears the whole vector, so a point does not move along the
                // remaining axes alone.
                if (zeroNonFinite && !finite3(v)) v[0] = v[1] = v[2] = 0.0f;
            }
            found = true;
        }
    }
    // Also reached when the next sample's point count differs, as no point can then be paired with
    // its successor.
    if (!found && velocities.valid() && velocities.getNumSamples() > 0) {
        SamplerPtr<VectorSampler> vs;
        makeSampler(voxel.sampling, time, velocities, interpolate, vs);
        if (vs && vs->getCount() == n) {
            for (int32_t i = 0; i < count; ++i) {
                float* v = vs->getValue(i, out + 3 * i);
                if (zeroNonFinite && !finite3(v)) v[0] = v[1] = v[2] = 0.0f;
                for (int k = 0; k < 3; ++k) v[k] *= interval;
            }
            found = true;
        }
    }
    if (!found) return false;
    // Applies to both sources: a step of 2 with a scale of 0.5 becomes 1.
    const float scale = voxel.file->velocityScale;
    if (scale != 1.0f)
        for (int64_t i = 0; i < 3 * int64_t(count); ++i) out[i] *= scale;
    return true;
}

}  // namespace AlembicScans
