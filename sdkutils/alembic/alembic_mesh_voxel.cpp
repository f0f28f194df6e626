/*
 * Turns one polygon or subdivision mesh of an Alembic file into a voxel of channels for a frame,
 * and computes its bounding boxes and triangle counts. The constructor opens one of two schemas,
 * and the readers reach it through schema() or readSample(). getMeshVoxel() gathers channels in a
 * list, in an order that matters: readPositions() sets pointCount, which velocities, face checks
 * and creases are then measured against. A channel's data has one owner at a time: a loose
 * variable, then the list, then the voxel. Topology that changes between samples is not
 * interpolated; there the velocities carry the vertices from the sample to the frame time.
 */
#include "sdkutils/alembic/alembic_mesh_voxel.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/samplers.h"
#include "sdkutils/alembic/smoothed_normals.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/timers_locks.h"

using TsUtils::CharString;
using TsUtils::MeshBox;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;
using TsUtils::Transform;

namespace {

// One below INT32_MAX, so a count that passes this limit can be cast to int32_t without overflow,
// and so can that count plus one.
constexpr int64_t kMaxMeshCount = 2147483646;

// True when blending two samples would change the result. The relative term can never exceed a
// itself, so in effect the weight has to reach 1e-6 in size. Two selections that resolve to the
// same sample index have nothing to blend, whatever the weight.
bool interpolates(const SampleSelection& s) {
    const double a = std::fabs(s.alpha);
    return a >= std::max(a * 1e-6, 1e-6) && s.first.getRequestedIndex() != s.second.getRequestedIndex();
}

void widenBy(MeshBox& box, const double p[3]) {
    for (int k = 0; k < 3; ++k) {
        box.min[k] = std::min(box.min[k], float(p[k]));
        box.max[k] = std::max(box.max[k], float(p[k]));
    }
}

// Each run of three matrix elements is the image of one input axis, so output component row takes
// elements row, 3 + row and 6 + row, plus the offset. The sum runs in double to keep precision
// when a large offset meets small coordinates.
void applyTransform(const Transform& t, const float p[3], double out[3]) {
    for (int row = 0; row < 3; ++row) {
        double sum = t.offset[row];
        for (int k = 0; k < 3; ++k) sum += double(t.matrix.m[3 * k + row]) * p[k];
        out[row] = sum;
    }
}

void fillVectors(MeshChannel& c, const VectorSampler& sampler, int32_t n) {
    float* out = c.as<float>();
    // The index is widened before the multiplication: 3 * i would overflow 32 bits from i =
    // 715827883 on, which is below the count limit.
    for (int32_t i = 0; i < n; ++i) sampler.getValue(i, out + 3 * int64_t(i));
}

bool wholeInt(MeshChannel& c, uint16_t id, int32_t value) {
    // One element of four bytes that applies to the whole mesh. When the allocation fails nothing
    // is written, and the callers simply leave the channel out.
    if (!MeshVoxel::initChannel(c, 4, 1, id, 0, TsUtils::kChanFlagWhole, true)) return false;
    *c.as<int32_t>() = value;
    return true;
}

void freeChannels(std::vector<MeshChannel>& list) {
    // Clearing the list after the data is dropped makes a second call harmless, which matters
    // because the Pending guard in getMeshVoxel() calls this again on the way out.
    for (MeshChannel& c : list) MeshVoxel::dropData(c);
    list.clear();
}

// Appends c when it holds data, else frees what it holds.
void keep(std::vector<MeshChannel>& list, MeshChannel& c) {
    if (c.data)
        list.push_back(c);
    else
        MeshVoxel::dropData(c);
    // The list entry now holds the same data pointer, so the caller's variable has to forget it;
    // otherwise a later dropData() on the variable would free memory the list owns.
    c = MeshChannel();
}

}  // namespace

// The result points into the sample's own array and copies nothing, so the MeshSample has to
// outlive it. A missing or empty count array leaves the result at its defaults.
FaceCounts MeshSample::counts() const {
    FaceCounts f;
    if (faceCounts && faceCounts->size() > 0) {
        f.c = static_cast<const int32_t*>(faceCounts->getData());
        f.n = int64_t(faceCounts->size());
    }
    return f;
}

// m_subd is settled in the initializer list because everything in the body depends on it: it
// decides which schema is opened, and schema() returns the matching one from then on.
AlembicMesh::AlembicMesh(AlembicFileSettings* owner, const kxabc::IObject& object)
    : AlembicObjectVoxel(owner, object, TsUtils::kVoxelFlagMesh),
      m_subd(object.getMetaData().get("schema") == kxabc::kSubDSchema) {
    if (m_subd)
        m_subdSchema = kxabc::ISubDSchema(object);
    else
        m_poly = kxabc::IPolyMeshSchema(object);
    const kxabc::IMeshBaseSchema& s = schema();
    // A polygon mesh is static when its positions have at most one sample, even if other
    // properties are animated. A subdivision mesh is judged by the sample count of its whole
    // schema instead.
    staticGeometry = (m_subd ? s.getNumSamples() : s.getPositionsProperty().getNumSamples()) <= 1 ? 1 : 0;
    // An exact match is needed; any other variance leaves the flag 0. The flag is handed to the
    // samplers as the permission to interpolate, and it also decides where velocities come from.
    homogeneousTopology = s.getTopologyVariance() == kxabc::kHomogenousTopology ? 1 : 0;
    for (const std::string& name : s.getFaceSetNames()) faceSetNames.add(CharString(std::string_view(name)));
    velocityChannel = s.getVelocitiesProperty().valid() ? 1 : 0;
    const kxabc::ICompoundProperty params = s.getArbGeomParams();
    collectParamNames(*this, params);
    collectUVSetNames(*this, s.getCompound(), params);
    readMaterialPaths(*this, params);
    readStringParams(*this, params);
}

const kxabc::IMeshBaseSchema& AlembicMesh::schema() const {
    if (m_subd) return m_subdSchema;
    return m_poly;
}

// Brings the two sample types to one form, so the rest of the class need not ask which schema is
// open. The order of the five values has to match the members of MeshSample.
void AlembicMesh::readSample(MeshSample& out, const kxabc::ISampleSelector& selector) const {
    if (m_subd) {
        kxabc::ISubDSchema::Sample s;
        m_subdSchema.get(s, selector);
        out = {s.positions, s.faceIndices, s.faceCounts, s.velocities, s.selfBounds};
    } else {
        kxabc::IPolyMeshSchema::Sample s;
        m_poly.get(s, selector);
        out = {s.positions, s.faceIndices, s.faceCounts, s.velocities, s.selfBounds};
    }
}

// The common choice of samples for a time. Face counts, bounds and the built mesh take their
// sample from here, so they agree on which topology a given time means.
SampleSelection AlembicMesh::positionSamples(double time) const {
    return selectPositionSamples(sampling, time, homogeneousTopology, schema());
}

CharString AlembicMesh::getFaceSetName(int32_t index) {
    if (index < 0 || index >= faceSetNames.count()) return CharString("");
    return faceSetNames[index];
}

// Counts triangles without building them, as a face of c corners gives c - 2 and a smaller one
// gives none: counts of 3, 4 and 2 give 1 + 2 + 0 = 3. The sum is kept in 64 bits and held at the
// largest 32-bit value instead of wrapping around.
uint32_t AlembicMesh::getNumPrimitives(double time) {
    MeshSample sample;
    readSample(sample, positionSamples(time).first);
    const FaceCounts f = sample.counts();
    uint64_t n = 0;
    for (int64_t i = 0; i < f.n; ++i) n += f.c[i] >= 3 ? uint64_t(f.c[i] - 2) : 0;
    return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

// ---- Boxes

MeshBox AlembicMesh::storedBoundsBox(double time) {
    const Transform w = getWorldTransform(time);
    const SampleSelection s = positionSamples(time);
    MeshSample a;
    readSample(a, s.first);
    kxabc::Box3d b = a.selfBounds;
    // With a changing topology the first sample is used as it is, just as the mesh itself is
    // built. Otherwise the six bounds are blended: a minimum of 0 in the first sample and 4 in the
    // second at alpha 0.25 gives 4 * 0.25 + 0 * 0.75 = 1.
    if (homogeneousTopology && interpolates(s)) {
        MeshSample c;
        readSample(c, s.second);
        for (int k = 0; k < 6; ++k)
            b[size_t(k)] = c.selfBounds[size_t(k)] * s.alpha + b[size_t(k)] * (1.0 - s.alpha);
    }
    MeshBox box;
    AlembicScans::forEachBoxCorner(b.data(), [&](const float p[3]) {
        double q[3];
        applyTransform(w, p, q);
        widenBy(box, q);
    });
    return box;
}

// Encloses the vertices at both ends of the interval, each end under its own world transform. The
// end positions come from velocities when there are some, from the same vertices when the geometry
// does not change or cannot be matched, and else from a second read of the positions.
MeshBox AlembicMesh::vertexBox(double time, float interval) {
    MeshBox box;
    MeshChannel positions, velocities;
    if (!readPositions(positions, time)) {
        MeshVoxel::dropData(positions);
        return box;
    }
    // Has to follow readPositions(), which sets the pointCount that readVelocities() compares its
    // own count with.
    const bool haveVelocities = frameVelocities(velocities, positions, time, interval);
    const Transform t0 = getWorldTransform(time), t1 = getWorldTransform(time + interval);
    const float* p = positions.as<float>();
    const int32_t n = positions.elementCount;
    double q[3];
    if (haveVelocities) {
        const float* v = velocities.as<float>();
        float k = 0.0f;
        if (!homogeneousTopology) {
            SampleSelection s = selectPositionSamples(sampling, time, 0, schema());
            // The velocities are already displacements over the interval, so alpha is divided by
            // the interval to give the share of that displacement to apply: alpha 0.01 with
            // interval 0.04 moves each vertex by a quarter of it. A zero interval would divide by
            // zero and so moves nothing. getMeshVoxel() shifts its positions in the same way.
            k = interval != 0.0f ? float(s.alpha / interval) : 0.0f;
        }
        for (int32_t i = 0; i < n; ++i) {
            float a[3], b[3];
            for (int j = 0; j < 3; ++j) {
                a[j] = p[3 * i + j] + k * v[3 * i + j];
                b[j] = a[j] + v[3 * i + j];
            }
            applyTransform(t0, a, q);
            widenBy(box, q);
            applyTransform(t1, b, q);
            widenBy(box, q);
        }
    } else if (!homogeneousTopology || staticGeometry) {
        for (int32_t i = 0; i < n; ++i) {
            applyTransform(t0, p + 3 * i, q);
            widenBy(box, q);
            applyTransform(t1, p + 3 * i, q);
            widenBy(box, q);
        }
    } else {
        MeshChannel later;
        // readPositions() overwrites pointCount with the count at the later time. It is saved here
        // and restored below, so that the member still describes the mesh at the requested time.
        const int32_t count = pointCount;
        if (readPositions(later, time + interval) && later.elementCount >= n && n >= 1)
            for (int32_t i = 0; i < n; ++i) {
                applyTransform(t0, p + 3 * i, q);
                widenBy(box, q);
                applyTransform(t1, later.as<float>() + 3 * i, q);
                widenBy(box, q);
            }
        pointCount = count;
        MeshVoxel::dropData(later);
    }
    MeshVoxel::dropData(positions);
    MeshVoxel::dropData(velocities);
    return box;
}

// Boxes are cached by time and interval together, since the same time with another interval covers
// other motion. Bit 0 of boundsFlags asks for the box of the actual vertices, which is slower than
// using the stored bounds.
MeshBox AlembicMesh::getBBox(double time, float interval) {
    if (const MeshBox* cached = findBox(time, interval)) return *cached;
    MeshBox box;
    if (file->boundsFlags & 1) {
        box = vertexBox(time, interval);
    } else {
        box = storedBoundsBox(time);
        // The stored bounds describe one moment, so the box at the end of the interval is joined
        // in. This second read is spared when neither the geometry nor the transform is animated.
        if (!(staticGeometry && staticTransform)) box.widen(storedBoundsBox(time + interval));
    }
    insertBox(time, interval, box);
    return box;
}

// ---- Frame-build readers

bool AlembicMesh::readPositions(MeshChannel& channel, double time) {
    SamplerPtr<VectorSampler> sampler;
    makeSampler(sampling, time, schema().getPositionsProperty(), homogeneousTopology, sampler);
    const uint64_t n = sampler ? sampler->getCount() : 0;
    if (n < 1 || n > uint64_t(kMaxMeshCount)) {
        pointCount = 0;
        return false;
    }
    pointCount = int32_t(n);
    if (!MeshVoxel::initChannel(channel, 12, int32_t(n), TsUtils::kChanPositions, TsUtils::kChanTriangles,
                                TsUtils::kChanFlagPerVertex, true))
        return false;
    fillVectors(channel, *sampler.get(), int32_t(n));
    return true;
}

namespace {

void scaleVelocities(MeshChannel& c, float factor) {
    if (factor == 1.0f) return;
    float* v = c.as<float>();
    for (int64_t i = 0; i < 3 * int64_t(c.elementCount); ++i) v[i] *= factor;
}

}  // namespace

bool AlembicMesh::velocitiesFromPositions(MeshChannel& channel, const MeshChannel& positions, double time,
                                          float interval) {
    SamplerPtr<VectorSampler> sampler;
    makeSampler(sampling, time + interval, schema().getPositionsProperty(), 1, sampler);
    if (!sampler || !positions.data || sampler->getCount() != uint64_t(uint32_t(positions.elementCount)))
        return false;
    const int32_t n = positions.elementCount;
    if (!MeshVoxel::initChannel(channel, 12, n, TsUtils::kChanVelocities, TsUtils::kChanTriangles,
                                TsUtils::kChanFlagPerVertex, true))
        return false;
    float* out = channel.as<float>();
    const float* p = positions.as<float>();
    for (int32_t i = 0; i < n; ++i) {
        float later[3];
        sampler->getValue(i, later);
        for (int k = 0; k < 3; ++k) out[3 * i + k] = later[k] - p[3 * i + k];
    }
    scaleVelocities(channel, file->velocityScale);
    return true;
}

// Finds stored velocities and turns them into displacements over the interval: a stored 24 with an
// interval of 0.5 and a scale of 1 becomes 12. The count must equal pointCount, so readPositions()
// has to have run for the same time.
bool AlembicMesh::readVelocities(MeshChannel& channel, double time, float interval) {
    kxabc::IV3fArrayProperty velocities = schema().getVelocitiesProperty();
    SamplerPtr<VectorSampler> sampler;
    // A velocity name set by the user is searched for even when the schema has velocities of its
    // own. If no name matches, those of the schema, when valid, remain the fallback.
    if (!velocities.valid() || !file->velocityName.empty()) {
        const kxabc::ICompoundProperty params = schema().getArbGeomParams();
        const char* names[] = {file->velocityName.c_str(), "v", "velocities", "velocity", "Velocity",
                               "Max_Map_Channel velocity"};
        for (const char* name : names) {
            // The user's name comes first in the list and may be empty, in which case the search
            // starts with the usual names. The first name that yields data wins.
            if (!params.valid() || !name || !*name) continue;
            const kxabc::PropertyHeader* h = params.getPropertyHeader(name);
            if (!h) continue;
            if (kxabc::IV3fArrayProperty::matches(*h, kxabc::kStrictMatching)) {
                velocities = kxabc::IV3fArrayProperty(params, name);
                break;
            }
            const CharString n(name);
            // Tries one value type for the parameter and succeeds only if a sampler was really
            // made, so a type that does not match leads on to the next type and then to the next
            // name. Vectors may be stored as colors of three or four components.
            auto tryParam = [&](auto traits) {
                using Traits = decltype(traits);
                kxabc::ITypedGeomParam<Traits> param(params, name);
                if (!param.valid() || param.getNumSamples() < 1 ||
                    !kxabc::ITypedGeomParam<Traits>::matches(param.getHeader(), kxabc::kStrictMatching))
                    return false;
                makeSampler(sampling, time, param.getValueProperty(), homogeneousTopology, sampler);
                return bool(sampler);
            };
            if (tryParam(kxabc::V3fTPTraits()) || tryParam(kxabc::C3fTPTraits()) ||
                tryParam(kxabc::C4fTPTraits()))
                break;
        }
    }
    if (!sampler) {
        if (!velocities.valid()) return false;
        makeSampler(sampling, time, velocities, homogeneousTopology, sampler);
    }
    if (!sampler || sampler->getCount() != uint64_t(uint32_t(pointCount)) || pointCount < 1) return false;
    if (!MeshVoxel::initChannel(channel, 12, pointCount, TsUtils::kChanVelocities, TsUtils::kChanTriangles,
                                TsUtils::kChanFlagPerVertex, true))
        return false;
    fillVectors(channel, *sampler.get(), pointCount);
    float* v = channel.as<float>();
    for (int64_t i = 0; i < 3 * int64_t(pointCount); ++i) v[i] *= interval;
    scaleVelocities(channel, file->velocityScale);
    return true;
}

bool AlembicMesh::frameVelocities(MeshChannel& channel, const MeshChannel& positions, double time,
                                  float interval) {
    // Differencing positions needs vertices that correspond between samples and that move. With a
    // changing topology or static geometry, or when motionSource is 1, the stored velocities are
    // used directly. In the remaining case they are the fallback when differencing fails.
    if (motionSource == 1 || !homogeneousTopology || staticGeometry)
        return readVelocities(channel, time, interval);
    return velocitiesFromPositions(channel, positions, time, interval) ||
           readVelocities(channel, time, interval);
}

// Splits each face into a fan around its last corner, running backwards through the corners: a
// quad a b c d gives (d, c, b) and (d, b, a). With null indices the corner numbers themselves are
// written, here (3, 2, 1) and (3, 1, 0). True does not promise any triangle, so the caller has to
// check for an empty result.
bool triangulateFaces(const int32_t* indices, int64_t indexCount, const FaceCounts& counts,
                      std::vector<int32_t>& out) {
    out.clear();
    if (!counts.c || counts.n < 1 || counts.n > kMaxMeshCount) return false;
    out.reserve(size_t(counts.n) * 3);
    int64_t e = 0;
    for (int64_t f = 0; f < counts.n; ++f) {
        const int64_t c = counts.c[f];
        // A negative count of a damaged file would take the next faces before the indices.
        if (c < 0) break;
        e += c;
        // The corners were already added to e above, so a point or line face gives no triangle but
        // the faces after it still start at the right index.
        if (c <= 2) continue;
        // A face that reaches beyond the indices ends the walk, and the triangles of the faces
        // before it are kept. getMeshVoxel() compares the sums later and reports such a mesh as
        // read in part.
        if (indices && e > indexCount) break;
        auto v = [&](int64_t j) { return indices ? indices[j] : int32_t(j); };
        for (int64_t k = 0; k < c - 2; ++k) {
            out.push_back(v(e - 1));
            out.push_back(v(e - 2 - k));
            out.push_back(v(e - 3 - k));
        }
    }
    return true;
}

// Swaps the first and third corner, so (d, c, b) becomes (b, c, d). Map and normal triangles have
// to be reversed along with the mesh triangles, since corner k of one belongs to corner k of the
// other. A channel without data, or whose elements are not three indices wide, is left alone.
void reverseWinding(MeshChannel& triangles) {
    if (!triangles.data || triangles.elementSize != 12) return;
    int32_t* t = triangles.as<int32_t>();
    for (int64_t i = 0; i < triangles.elementCount; ++i) std::swap(t[3 * i], t[3 * i + 2]);
}

// Sets triangleCount, which the smoothing of normals uses later. The channel may come out with
// zero elements when no face has three corners, and the caller tests for that.
bool AlembicMesh::readFaces(MeshChannel& channel, const MeshSample& sample) {
    if (!sample.faceIndices || sample.faceIndices->size() < 1 ||
        int64_t(sample.faceIndices->size()) > kMaxMeshCount)
        return false;
    std::vector<int32_t> tris;
    if (!triangulateFaces(static_cast<const int32_t*>(sample.faceIndices->getData()),
                          int64_t(sample.faceIndices->size()), sample.counts(), tris))
        return false;
    triangleCount = int32_t(tris.size() / 3);
    if (!MeshVoxel::initChannel(channel, 12, triangleCount, TsUtils::kChanTriangles, 0,
                                TsUtils::kChanFlagPerTriangle, true))
        return false;
    if (!tris.empty()) std::memcpy(channel.data, tris.data(), tris.size() * 4);
    return true;
}

// Reads the normals of a polygon mesh with a triangle list of their own, as their indexing may
// differ from that of the positions. The normals may already be filled when this returns false, so
// the caller has to drop both channels.
bool AlembicMesh::readNormals(MeshChannel& normals, MeshChannel& triangles, const FaceCounts& counts,
                              double time) {
    if (m_subd) return false;
    const kxabc::IN3fGeomParam param = m_poly.getNormalsParam();
    if (!param.valid()) return false;
    SamplerPtr<VectorSampler> sampler;
    makeSampler(sampling, time, param.getValueProperty(), homogeneousTopology, sampler);
    const uint64_t n = sampler ? sampler->getCount() : 0;
    if (n < 1 || n > uint64_t(kMaxMeshCount)) return false;
    if (!MeshVoxel::initChannel(normals, 12, int32_t(n), TsUtils::kChanNormals, TsUtils::kChanNormalTriangles,
                                TsUtils::kChanFlagPerVertex, true))
        return false;
    fillVectors(normals, *sampler.get(), int32_t(n));
    triangles = MeshChannel();
    triangles.id = TsUtils::kChanNormalTriangles;
    if (!readMapChannelFaces(normals, triangles, param.getIndexProperty(), counts, time, nullptr))
        return false;
    // Bit 1 of meshFlags flips the normals themselves; the winding of the triangles is controlled
    // separately by bit 2.
    if (file->meshFlags & 2) {
        float* v = normals.as<float>();
        for (int64_t i = 0; i < 3 * int64_t(n); ++i) v[i] = -v[i];
    }
    return true;
}

namespace {

// An array property's sample for the time over its own samples, as a copy in an owned channel.
template <class Property>
bool readArrayChannel(const SamplingSettings& settings, const Property& property, double time,
                      int interpolate, std::vector<uint8_t>& bytes, int64_t& count) {
    if (!property.valid() || property.getNumSamples() < 1) return false;
    // The interpolate flag affects which samples are selected, but just the first is read. The
    // values are held rather than blended, as a mix of two vertex indices would mean nothing.
    const SampleSelection s = selectPropertySamples(settings, time, interpolate, property);
    kxabc::ArraySamplePtr sample;
    property.get(sample, s.first);
    count = sample ? int64_t(sample->size()) : 0;
    if (count < 1 || count > kMaxMeshCount) return false;
    const auto* p = static_cast<const uint8_t*>(sample->getData());
    // The copy assumes elements of four bytes, which holds for the integer and float arrays read
    // through here. Copying also lets the caller replace the contents, as readCreases() does.
    bytes.assign(p, p + 4 * count);
    return true;
}

bool makeRawChannel(MeshChannel& c, uint16_t id, const void* data, int64_t count) {
    if (count < 1) return false;
    if (!MeshVoxel::initChannel(c, 4, int32_t(count), id, 0, 0, true)) return false;
    std::memcpy(c.data, data, size_t(count) * 4);
    return true;
}

// Tuples of arity vertex indices with one sharpness each, as two channels. A tuple naming a
// vertex outside the frame goes, with its sharpness (an incomplete last tuple has none);
// sharpness beyond the tuples is kept as stored. False, with neither channel, when either list
// ends up empty.
bool keepSharpTuples(const std::vector<uint8_t>& indexBytes, int64_t na,
                     const std::vector<uint8_t>& sharpBytes, int64_t nb, int64_t arity, int32_t pointCount,
                     uint16_t indexId, uint16_t sharpId, MeshChannel& indices, MeshChannel& sharpness) {
    const auto* tuples = reinterpret_cast<const int32_t*>(indexBytes.data());
    const auto* sharp = reinterpret_cast<const float*>(sharpBytes.data());
    std::vector<int32_t> keptTuples;
    std::vector<float> keptSharp;
    // The bound tests the last index of the tuple, so a trailing incomplete tuple is never read:
    // with arity 2 and 5 indices, k runs over 0 and 1.
    for (int64_t k = 0; arity * k + arity - 1 < na; ++k) {
        const int32_t* t = tuples + arity * k;
        if (std::any_of(t, t + arity, [pointCount](int32_t v) { return v < 0 || v >= pointCount; })) continue;
        keptTuples.insert(keptTuples.end(), t, t + arity);
        if (k < nb) keptSharp.push_back(sharp[k]);
    }
    // Continues where the tuples stop: with arity 2, 4 indices and 3 sharpness values, the first
    // two values went through the check above with their tuples and the third is appended here.
    for (int64_t k = na / arity; k < nb; ++k) keptSharp.push_back(sharp[k]);
    if (keptTuples.empty() || keptSharp.empty()) return false;
    if (!makeRawChannel(indices, indexId, keptTuples.data(), int64_t(keptTuples.size()))) return false;
    if (!makeRawChannel(sharpness, sharpId, keptSharp.data(), int64_t(keptSharp.size()))) {
        MeshVoxel::dropData(indices);
        return false;
    }
    return true;
}

// The tuples and sharpness of two array properties, read for the time and kept as above.
template <class IndexProperty, class SharpProperty>
bool readSharpTuples(const SamplingSettings& settings, const IndexProperty& indexProperty,
                     const SharpProperty& sharpProperty, double time, int interpolate, int64_t arity,
                     int32_t pointCount, uint16_t indexId, uint16_t sharpId, MeshChannel& indices,
                     MeshChannel& sharpness) {
    std::vector<uint8_t> a, b;
    int64_t na = 0, nb = 0;
    if (!readArrayChannel(settings, indexProperty, time, interpolate, a, na) ||
        !readArrayChannel(settings, sharpProperty, time, interpolate, b, nb))
        return false;
    return keepSharpTuples(a, na, b, nb, arity, pointCount, indexId, sharpId, indices, sharpness);
}

}  // namespace

// Gives creases as vertex pairs with a sharpness each. For example, length 3, vertices 5 6 7 and
// one sharpness 2.0 become the pairs (5, 6) and (6, 7), both with 2.0.
bool AlembicMesh::readCreases(MeshChannel& indices, MeshChannel& sharpness, double time) {
    if (!m_subd) return false;
    std::vector<uint8_t> a, b, l;
    int64_t na = 0, nb = 0, nl = 0;
    if (!readArrayChannel(sampling, m_subdSchema.getCreaseIndicesProperty(), time, homogeneousTopology, a,
                          na) ||
        !readArrayChannel(sampling, m_subdSchema.getCreaseSharpnessesProperty(), time, homogeneousTopology, b,
                          nb))
        return false;
    // A crease is a chain of vertices, creaseLengths long, with one sharpness for the whole
    // chain or one per edge: its edges become vertex pairs. Lengths that do not add up to the
    // indices leave them read as pairs.
    if (readArrayChannel(sampling, m_subdSchema.getCreaseLengthsProperty(), time, homogeneousTopology, l,
                         nl)) {
        const auto* lengths = reinterpret_cast<const int32_t*>(l.data());
        int64_t sum = 0, edges = 0;
        bool chains = true;
        for (int64_t i = 0; i < nl && chains; ++i) {
            // A chain needs two vertices to have an edge. The first shorter length ends the loop
            // and rules out the conversion, so the edge count used for the reservations below
            // cannot be negative.
            chains = lengths[i] >= 2;
            sum += lengths[i];
            edges += lengths[i] - 1;
        }
        // When edges equals nl every chain is a single edge, so the indices are pairs already and
        // are left as they are. The sharpness count has to fit either the chains or the edges, or
        // there would be no telling which value belongs to which edge.
        if (chains && sum == na && edges != nl && (nb == nl || nb == edges)) {
            const auto* chain = reinterpret_cast<const int32_t*>(a.data());
            const auto* sharp = reinterpret_cast<const float*>(b.data());
            std::vector<int32_t> pairs;
            std::vector<float> perEdge;
            pairs.reserve(size_t(2 * edges));
            perEdge.reserve(size_t(edges));
            for (int64_t i = 0, at = 0; i < nl; at += lengths[i], ++i)
                for (int32_t e = 0; e + 1 < lengths[i]; ++e) {
                    pairs.push_back(chain[at + e]);
                    pairs.push_back(chain[at + e + 1]);
                    // With one value per edge, the size of perEdge before the insertion is the
                    // running number of the edge across the chains, and so the index of its
                    // sharpness.
                    perEdge.push_back(nb == nl ? sharp[i] : sharp[perEdge.size()]);
                }
            a.assign(reinterpret_cast<const uint8_t*>(pairs.data()),
                     reinterpret_cast<const uint8_t*>(pairs.data() + pairs.size()));
            b.assign(reinterpret_cast<const uint8_t*>(perEdge.data()),
                     reinterpret_cast<const uint8_t*>(perEdge.data() + perEdge.size()));
            na = int64_t(pairs.size());
            nb = int64_t(perEdge.size());
        }
    }
    return keepSharpTuples(a, na, b, nb, 2, pointCount, TsUtils::kChanCreaseEdges,
                           TsUtils::kChanCreaseSharpness, indices, sharpness);
}

// A corner is a single vertex, so this is the crease case with tuples of one index and no chains
// to unfold.
bool AlembicMesh::readCorners(MeshChannel& indices, MeshChannel& sharpness, double time) {
    if (!m_subd) return false;
    return readSharpTuples(sampling, m_subdSchema.getCornerIndicesProperty(),
                           m_subdSchema.getCornerSharpnessesProperty(), time, homogeneousTopology, 1,
                           pointCount, TsUtils::kChanCornerVertices, TsUtils::kChanCornerSharpness, indices,
                           sharpness);
}

bool AlembicMesh::makeInstanceSourceChannel(MeshChannel& channel) {
    // A masterIndex of -1 means that the mesh is not an instance, and no channel is made.
    return masterIndex != -1 && wholeInt(channel, TsUtils::kChanRepeatOf, masterIndex);
}

// ---- The frame

// The frame's normals: none for a surface to be subdivided (true then), else read from the
// file or smoothed over the triangles as the normals mode says.
bool AlembicMesh::addNormals(std::vector<MeshChannel>& list, size_t positionsAt, const FaceCounts& counts,
                             double t, bool reverse, MeshChannel& normals, MeshChannel& normalTriangles) {
    const auto* owner = static_cast<const AlembicFileSettings*>(file);
    bool subdivide = false;
    const int32_t mode = owner->normalsMode;
    const float angle = owner->smoothAngle;
    const int32_t levels = owner->subdivSettings.levels;
    bool smoothNormals = false;
    // Stored normals are not looked up for a subdivision schema. It is either refined, with at
    // least one level, or smoothed in modes 1 and 2.
    if (m_subd) {
        subdivide = levels >= 1;
        smoothNormals = !subdivide && (mode == 1 || mode == 2) && angle > 0;
    } else if (owner->subdivEnable && levels >= 1) {
        subdivide = true;
    } else if (mode == 1) {
        smoothNormals = angle > 0;
    } else {
        if (readNormals(normals, normalTriangles, counts, t)) {
            if (reverse) reverseWinding(normalTriangles);
            keep(list, normals);
            keep(list, normalTriangles);
        } else {
            // readNormals() can fail after it has filled the normals, so both channels are emptied
            // before smoothing may write into them.
            MeshVoxel::dropData(normals);
            MeshVoxel::dropData(normalTriangles);
            smoothNormals = mode == 2 && angle > 0;
        }
    }
    if (smoothNormals) {
        TsUtils::SmoothMeshInfoBuffer info;
        info.vertexCount = pointCount;
        info.triangleCount = triangleCount;
        info.smoothAngle = angle;
        // At practically 180 degrees no edge between two faces can be sharp enough to be split, so
        // the angle test is switched off.
        info.useAngle = angle < 179.999f;
        info.positions = list[positionsAt].as<float>();
        info.triangles = list[positionsAt + 1].as<int32_t>();
        TsUtils::MeshVoxelSmoothMeshCreator creator(normals, normalTriangles);
        TsUtils::debugPrintf("Start computing smooth normals\n");
        TsUtils::HighResTimer timer;
        creator.createNormals(info);
        TsUtils::debugPrintf("Finished computing smooth normals %.3f\n", double(timer.elapsed(1)) * 0.001);
        keep(list, normals);
        keep(list, normalTriangles);
    }
    return subdivide;
}

// The extra map channels, the face sets, the object id and user attributes and, on a
// subdivision surface, the creases and corners. c, triangles and second are the caller's
// loose channels, freed by it when a read throws.
void AlembicMesh::addExtraChannels(std::vector<MeshChannel>& list, MeshChannel& c, MeshChannel& mapTriangles,
                                   MeshChannel& setTriangles, MeshChannel& second, const FaceCounts& counts,
                                   const kxabc::ISampleSelector& selector, double t, bool reverse) {
    const auto* owner = static_cast<const AlembicFileSettings*>(file);
    const kxabc::ICompoundProperty params = schema().getArbGeomParams();
    for (int32_t m = 0; m < getNumMapChannels(); ++m) {
        if (readExtraMapChannel(c, mapTriangles, m, counts, t)) {
            // readExtraMapChannel() knows nothing of the reversed mesh triangles, so the map
            // triangles are turned here to keep their corners aligned.
            if (reverse) reverseWinding(mapTriangles);
            keep(list, c);
            keep(list, mapTriangles);
        } else {
            MeshVoxel::dropData(c);
            c = MeshChannel();
            MeshVoxel::dropData(mapTriangles);
        }
    }
    if (sampling.alembicMode == 1 && owner->faceSetMode != 0)
        for (int32_t s = 0; s < faceSetNames.count(); ++s) {
            if (buildFaceSetChannels(c, setTriangles, s, selector, counts)) {
                keep(list, c);
                keep(list, setTriangles);
            }
        }
    if (buildObjectIdChannel(c, t)) keep(list, c);
    if (buildUserAttributesChannel(c, t)) keep(list, c);
    if (m_subd) {
        if (readCreases(c, second, t)) {
            keep(list, c);
            keep(list, second);
        }
        if (readCorners(c, second, t)) {
            keep(list, c);
            keep(list, second);
        }
    }
}

// Appends one channel to a voxel that is already assembled. When either the map channel or the
// larger table cannot be made, the voxel stays as it was.
void AlembicMesh::addVelocityMapAfterSubdivision(MeshVoxel& voxel, const MeshChannel& velocities) {
    MeshChannel c;
    if (!AlembicScans::makeVelocityMapChannel(*this, c, velocities)) return;
    // The velocities argument may be an entry of voxel.channels itself, so it is read above before
    // the old table is freed. The entries are copied with their data pointers, so just the table
    // is released, not the data. The table is released with free(), hence calloc() here.
    auto* table = static_cast<MeshChannel*>(std::calloc(size_t(voxel.channelCount) + 1, sizeof(MeshChannel)));
    if (!table) {
        MeshVoxel::dropData(c);
        return;
    }
    std::copy(voxel.channels, voxel.channels + voxel.channelCount, table);
    table[voxel.channelCount] = c;
    std::free(voxel.channels);
    voxel.channels = table;
    ++voxel.channelCount;
}

// Builds the mesh for time t with motion over dt. Null means that there is no mesh to show or that
// memory ran out, and what was gathered is freed by then. On success the caller receives a new
// voxel that owns the channel data.
MeshVoxel* AlembicMesh::getMeshVoxel(int32_t index, double t, float dt) {
    std::vector<MeshChannel> list;
    list.reserve(100);
    // Every channel that may hold data while the voxel is built: a broken sample throws from
    // the middle of a read, and what the channels hold is then freed on the way out. Each is
    // empty again once handed to the list or dropped, so the normal ends free nothing twice.
    MeshChannel c, positions, faces, velocities, uvTriangles, normals, normalTriangles, mapTriangles,
        setTriangles, second;
    // Has to be declared after the list and the loose channels: locals are destroyed in reverse
    // order, so this destructor runs while they still exist.
    struct Pending {
        std::vector<MeshChannel>& list;
        std::array<MeshChannel*, 10> loose;
        ~Pending() {
            for (MeshChannel* m : loose) MeshVoxel::dropData(*m);
            freeChannels(list);
        }
    } pending{list,
              {&c, &positions, &faces, &velocities, &uvTriangles, &normals, &normalTriangles, &mapTriangles,
               &setTriangles, &second}};
    if (AlembicScans::makeTransformChannel(*this, c, t, dt)) keep(list, c);
    if (previewRecord != -1 && wholeInt(c, TsUtils::kChanPreviewRecord, previewRecord)) keep(list, c);
    if (wholeInt(c, TsUtils::kChanCallerId, index)) keep(list, c);

    bool subdivide = false;
    // Captures subdivide by reference and reads its value at the time of the call. The early
    // returns for instances and previews run before addNormals() can set it and so never
    // subdivide.
    auto assemble = [&]() -> MeshVoxel* {
        MeshVoxel* voxel = new MeshVoxel();
        voxel->voxelIndex = index;
        if (!voxel->allocChannels(int32_t(list.size()))) {
            freeChannels(list);
            delete voxel;
            return nullptr;
        }
        std::copy(list.begin(), list.end(), voxel->channels);
        // The voxel has taken over the data pointers. Without clearing the list, Pending would
        // free the data under the returned voxel.
        list.clear();
        if (subdivide) {
            const TsUtils::SubdivisionSettings settings = file->subdivSettings;
            // A surface the subdivider leaves as it is (too many levels) must not pass for
            // refined: its warnings reach the log, once each.
            struct Told final : TsUtils::MessageTextCallback {
                std::string source;
                void onMessage(int level, const char* text) override {
                    if (level <= TsUtils::kProgressWarning)
                        AlembicMeshFile::reportOnce("Alembic file \"" + source + "\": " + text);
                }
            } told;
            told.source = file->sourceName;
            voxel->subdivide(settings, file->subdivContext, &told, getFullName().c_str());
            // The refined velocities are per vertex: the map channel copies them after the
            // subdivision rather than being refined as a texture of its own.
            if (const MeshChannel* v = voxel->getChannel(TsUtils::kChanVelocities))
                addVelocityMapAfterSubdivision(*voxel, *v);
        }
        // Comes after the subdivision because the velocity map may have been appended at the end
        // of the table.
        voxel->sortChannels();
        voxel->setMeshContext(file->meshContext);
        return voxel;
    };

    const auto* owner = static_cast<const AlembicFileSettings*>(file);
    // An instance carries no geometry of its own: it names its master and its id offset, along
    // with the transform and id channels added above, and returns before any mesh data is read.
    if (masterIndex != -1) {
        if (makeInstanceSourceChannel(c)) keep(list, c);
        if (wholeInt(c, TsUtils::kChanInstanceIdOffset, instanceIdOffset)) keep(list, c);
        return assemble();
    }
    if (instances.count() > 0 && MeshVoxel::initChannel(c, 4, instances.count(), TsUtils::kChanRepeatedBy, 0,
                                                        TsUtils::kChanFlagWhole, true)) {
        std::copy(instances.begin(), instances.end(), c.as<int32_t>());
        keep(list, c);
    }

    const SampleSelection selection = positionSamples(t);
    MeshSample sample;
    readSample(sample, selection.first);
    const FaceCounts counts = sample.counts();
    // A mesh the file holds broken is left out, and the user told why, once.
    auto broken = [&](const std::string& why, bool skipped = true) {
        AlembicMeshFile::reportOnce("Alembic file \"" + file->sourceName + "\": the mesh " +
                                    getFullName().c_str() +
                                    (skipped ? " is skipped: " : " is read in part: ") + why);
    };
    if (counts.n < 1) {
        broken("it has no faces");
        freeChannels(list);
        return nullptr;
    }
    // The counts are the file's: more face corners than an index can address is no mesh.
    int64_t corners = 0;
    // Summed in 64 bits, so the test against INT32_MAX below comes before any narrowing. Faces
    // with fewer than three corners are left out, as they give no triangles: counts of 4, 2 and 4
    // add up to 8.
    for (int64_t f = 0; f < counts.n; ++f)
        if (counts.c[f] >= 3) corners += counts.c[f];
    if (corners > INT32_MAX) return nullptr;
    faceVertexCount = int32_t(corners);

    if (!readPositions(positions, t)) {
        broken("its vertices cannot be read");
        MeshVoxel::dropData(positions);
        freeChannels(list);
        return nullptr;
    }
    const bool haveVelocities = frameVelocities(velocities, positions, t, dt);
    auto fail = [&]() -> MeshVoxel* {
        MeshVoxel::dropData(positions);
        MeshVoxel::dropData(faces);
        MeshVoxel::dropData(velocities);
        freeChannels(list);
        return nullptr;
    };
    if (!readFaces(faces, sample)) {
        broken("its faces cannot be read");
        return fail();
    }
    const int64_t indexCount = sample.faceIndices ? int64_t(sample.faceIndices->size()) : 0;
    int64_t named = 0;
    // Unlike the sum above, this one includes points and lines, as they take up indices too. It
    // stops once it passes indexCount, which is why the message then says no more than that the
    // counts exceed the indices. With counts 4 and 4 and 7 indices, the first face is kept as two
    // triangles and the mesh is reported as read in part.
    for (int64_t f = 0; f < counts.n && named <= indexCount; ++f) named += std::max(counts.c[f], 0);
    if (named != indexCount || faces.elementCount == 0) {
        broken(named > indexCount
                   ? "its face counts add up to more than its " + std::to_string(indexCount) + " face indices"
                   : "its face counts add up to " + std::to_string(named) + " of its " +
                         std::to_string(indexCount) + " face indices",
               faces.elementCount == 0);
        if (faces.elementCount == 0) return fail();
    }
    const bool reverse = (owner->meshFlags & 4) != 0;
    if (reverse) reverseWinding(faces);
    const int32_t* tri = faces.as<int32_t>();
    // The steps after this use the indices to address the positions, so one index outside the
    // vertices rejects the whole mesh. It has to stay ahead of the smoothing and the subdivision.
    for (int64_t i = 0; i < 3 * int64_t(faces.elementCount); ++i)
        if (tri[i] < 0 || tri[i] >= pointCount) {
            broken("a face names vertex " + std::to_string(tri[i]) + " of its " + std::to_string(pointCount) +
                   " vertices");
            return fail();
        }
    list.push_back(positions);
    list.push_back(faces);
    // Kept as an index and not as a pointer, since later additions may make the vector move its
    // entries.
    const size_t positionsAt = list.size() - 2;
    // The list owns the data now, so the loose copies are emptied or Pending would free the same
    // data twice.
    positions = faces = MeshChannel();

    if (buildFaceInfoChannel(c, selection.first, counts)) keep(list, c);
    if (buildMaterialPathChannel(c, selection.first, counts)) keep(list, c);
    readStringFaceChannels(list, schema().getArbGeomParams(), selection.first, counts);
    for (int32_t l = 0; l < uvNames.count(); ++l) {
        if (readUVSet(c, uvTriangles, l, counts, t)) {
            if (reverse) reverseWinding(uvTriangles);
            keep(list, c);
            keep(list, uvTriangles);
        } else {
            MeshVoxel::dropData(c);
            MeshVoxel::dropData(uvTriangles);
            c = MeshChannel();
        }
    }
    // A preview stops here, with faces and texture coordinates but without normals, velocities,
    // extra maps or subdivision.
    if (owner->previewBuild) {
        MeshVoxel::dropData(velocities);
        return assemble();
    }

    subdivide = addNormals(list, positionsAt, counts, t, reverse, normals, normalTriangles);

    if (haveVelocities) {
        // A second handle to the same data, which stays valid after the list has taken ownership
        // and spares a search in the list.
        const MeshChannel v = velocities;
        list.push_back(velocities);
        velocities = MeshChannel();
        // For a surface to be subdivided the map is left to assemble(), which makes it from the
        // refined velocities.
        if (!subdivide && AlembicScans::makeVelocityMapChannel(*this, c, v)) keep(list, c);
        // The positions of a changing topology are those of the chosen sample, not of time t, so
        // they are moved along the velocities. As d is the displacement over dt, alpha 0.02 with
        // dt 0.04 adds half of it. A zero dt is excluded because of the division.
        if (!homogeneousTopology) {
            const double a = std::fabs(selection.alpha);
            if (a >= std::max(a * 1e-6, 1e-6) && dt != 0.0f) {
                const float k = float(selection.alpha / dt);
                float* p = list[positionsAt].as<float>();
                const float* d = v.as<float>();
                for (int64_t i = 0; i < 3 * int64_t(pointCount); ++i) p[i] += k * d[i];
            }
        }
    } else {
        // A failed read may still have left data in the channel.
        MeshVoxel::dropData(velocities);
    }

    addExtraChannels(list, c, mapTriangles, setTriangles, second, counts, selection.first, t, reverse);
    return assemble();
}
