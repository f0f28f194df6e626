// The geometry parameters of mesh voxels: which names a voxel notes when it is made, and the
// UV sets, extra map channels, velocity map channel and string-index channels of a frame.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/samplers.h"

using TsUtils::CharString;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;
using namespace kxabc;

namespace {

// One below the largest int32_t. Counts are compared with it while still 64 bits wide, so one that
// passes keeps its value when cast.
constexpr int64_t kMaxParamCount = 2147483646;

bool isPod(const DataType& t, std::initializer_list<PlainOldDataType> pods) {
    return std::find(pods.begin(), pods.end(), t.pod) != pods.end();
}

bool uvLike(const DataType& t) { return t.extent == 2 && isPod(t, {kFloat32POD, kFloat64POD}); }

// The extent matters only through uvLike, so a three-float type passes here too; that is why
// collectParamNames asks isVectorParam first. Strings are not in the list and are read through
// forEachStringParam.
bool scalarLike(const DataType& t) {
    return !uvLike(t) && isPod(t, {kFloat32POD, kFloat64POD, kFloat16POD, kInt32POD, kUint32POD, kInt8POD,
                                   kUint8POD, kInt16POD, kUint16POD, kInt64POD, kUint64POD});
}

CharString nameOf(const PropertyHeader& h) { return CharString(std::string_view(h.name)); }

// The triangles of a channel into an owned channel of index triples.
bool triangleChannel(MeshChannel& t, uint16_t id, const std::vector<int32_t>& tris) {
    if (!MeshVoxel::initChannel(t, 12, int32_t(tris.size() / 3), id, 0, TsUtils::kChanFlagPerTriangle, true))
        return false;
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!tris.empty()) std::memcpy(t.data, tris.data(), tris.size() * 4);
    return true;
}

}  // namespace

void collectParamNames(AlembicVoxel& voxel, const ICompoundProperty& params) {
    if (params.valid())
        for (size_t i = 0; i < params.getNumProperties(); ++i) {
            const PropertyHeader& h = params.getPropertyHeader(i);
            DataType t;
            if (!geomParamDataType(h, t)) continue;
            if (AlembicScans::isVectorParam(h))
                voxel.vectorChannelNames.add(nameOf(h));
            else if (scalarLike(t))
                voxel.scalarChannelNames.add(nameOf(h));
        }
    // Outside the test of params, so a voxel with a velocity channel lists this name even without
    // parameters, and after the names the file gave.
    if (voxel.velocityChannel) voxel.vectorChannelNames.add(CharString("velocity"));
}

// Builds the list that readUVSet indexes: the schema's own sets first, then the float-pair
// parameters. Schema properties are taken by name alone, so whether one really opens as a UV set
// shows only in readUVSet.
void collectUVSetNames(AlembicVoxel& voxel, const ICompoundProperty& schema,
                       const ICompoundProperty& params) {
    if (schema.valid()) {
        std::vector<std::string> names;
        for (size_t i = 0; i < schema.getNumProperties(); ++i) {
            const std::string& name = schema.getPropertyHeader(i).name;
            // Case counts: "uv" and "uv2" are taken, "UV" is not. A name of one letter simply
            // compares unequal.
            if (name.compare(0, 2, "uv") == 0) names.push_back(name);
        }
        // Makes the order independent of how the file stores its properties. It goes by character,
        // so "uv10" comes before "uv2".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) voxel.uvNames.add(CharString(std::string_view(name)));
    }
    if (params.valid())
        for (size_t i = 0; i < params.getNumProperties(); ++i) {
            const PropertyHeader& h = params.getPropertyHeader(i);
            DataType t;
            if (geomParamDataType(h, t) && uvLike(t)) voxel.uvNames.add(nameOf(h));
        }
}

namespace {

TsUtils::SharedArray<CharString> stringValues(const StringSampler& sampler) {
    TsUtils::SharedArray<CharString> values;
    // Clamped before the cast, so a huge count cannot turn negative; strings past the clamp are
    // left out.
    const int32_t n = int32_t(std::min<uint64_t>(sampler.getCount(), 0x7FFFFFFF));
    if (values.allocate(n))
        for (int32_t i = 0; i < n; ++i) values[i] = sampler.getValue(i);
    return values;
}

// Each string parameter with values at time 0, in the order of the properties, as
// visit(header, sampler, indices): the voxel's string parameters and the mesh's string index
// channels are both taken in this order.
template <class Visit>
void forEachStringParam(const SamplingSettings& settings, const ICompoundProperty& params, Visit&& visit) {
    for (size_t i = 0; i < params.getNumProperties(); ++i) {
        const PropertyHeader& h = params.getPropertyHeader(i);
        DataType t;
        if (!geomParamDataType(h, t) || t.pod != kStringPOD) continue;
        SamplerPtr<StringSampler> sampler;
        IUInt32ArrayProperty indices;
        // A parameter that does not open or is empty never reaches visit and so takes no number:
        // of A, B and C with B empty, C is number 1 for both callers. Reading at time 0 rather
        // than at the frame's time keeps that numbering the same from frame to frame.
        if (!openStringSampler(settings, 0.0, params, nameOf(h), sampler, &indices) || !sampler ||
            sampler->getCount() == 0)
            continue;
        visit(h, *sampler.get(), indices);
    }
}

}  // namespace

void readMaterialPaths(AlembicVoxel& voxel, const ICompoundProperty& params) {
    if (!params.valid()) return;
    SamplerPtr<StringSampler> sampler;
    if (openStringSampler(voxel.sampling, 0.0, params, CharString("shop_materialpath"), sampler) && sampler &&
        sampler->getCount() > 0)
        voxel.materialNames = stringValues(*sampler.get());
}

// Keeps two parallel lists: entry i of stringParamNames names the values at entry i of
// stringParamValues. The limit on the property count also bounds the names, so their number fits
// the int32_t passed to allocate.
void readStringParams(AlembicVoxel& voxel, const ICompoundProperty& params) {
    if (!params.valid() || params.getNumProperties() > 2147483647u) return;
    std::vector<CharString> names;
    forEachStringParam(
        voxel.sampling, params,
        [&](const PropertyHeader& h, const StringSampler& sampler, const IUInt32ArrayProperty&) {
            names.push_back(nameOf(h));
            voxel.stringParamValues.add(stringValues(sampler));
        });
    if (voxel.stringParamNames.allocate(int32_t(names.size())))
        for (size_t i = 0; i < names.size(); ++i) voxel.stringParamNames[int32_t(i)] = names[i];
}

// Gives all three corners of a triangle the number of its face. Face counts 4 and 3 give 0 0 0, 0
// 0 0, 1 1 1, which fits 3 triangles. Faces of fewer than three vertices add nothing, and an empty
// result stands for a mismatch with the mesh's triangle count.
void expandUniformFaces(const FaceCounts& counts, int32_t triangles, std::vector<int32_t>& out) {
    out.clear();
    for (int64_t j = 0; j < counts.n; ++j)
        for (int32_t k = 2; k < counts.c[j]; ++k) out.insert(out.end(), {int32_t(j), int32_t(j), int32_t(j)});
    if (int64_t(out.size()) != 3 * int64_t(triangles)) out.clear();
}

bool AlembicMesh::readMapChannelFaces(MeshChannel& v, MeshChannel& t, const IUInt32ArrayProperty& indices,
                                      const FaceCounts& counts, double time, const int* scope) {
    const uint16_t id = t.id;
    std::vector<int32_t> tris;
    auto accept = [&]() {
        if (!triangleChannel(t, id, tris)) return false;
        v.dependentId = id;
        return true;
    };
    if (indices.valid() && indices.getNumSamples() > 0) {
        const SampleSelection s = selectPropertySamples(sampling, time, homogeneousTopology, indices);
        ArraySamplePtr sample;
        indices.get(sample, s.first);
        const int64_t e = sample ? int64_t(sample->size()) : 0;
        // An oversized index array refuses the channel outright, whereas an empty or ill-fitting
        // one falls through to the layouts below.
        if (e > kMaxParamCount) {
            MeshVoxel::dropData(v);
            return false;
        }
        // Indices are reinterpreted as signed, so one above the int32_t range becomes negative;
        // indicesFit turns that down in both callers.
        if (e >= 1 && triangulateFaces(static_cast<const int32_t*>(sample->getData()), e, counts, tris) &&
            int64_t(tris.size()) == 3 * int64_t(triangleCount))
            return accept();
    }
    // One value per point can share the mesh's own triangles, so t stays without data, which
    // indicesFit accepts. This test comes before the face-vertex one: a lone quad has 4 points and
    // 4 face vertices, and its 4 values count as per point.
    if (v.elementCount == pointCount) {
        v.dependentId = TsUtils::kChanTriangles;
        t.data = nullptr;
        return true;
    }
    if (v.elementCount == faceVertexCount && triangulateFaces(nullptr, 0, counts, tris) &&
        int64_t(tris.size()) == 3 * int64_t(triangleCount))
        return accept();
    // The number of values is not compared with the number of faces here; too few values show up
    // in the callers' indicesFit. A mesh without triangles is let through because its empty result
    // is no mismatch.
    if (scope && *scope == kUniformScope) {
        expandUniformFaces(counts, triangleCount, tris);
        if (!tris.empty() || triangleCount == 0) return accept();
    }
    MeshVoxel::dropData(v);
    return false;
}

namespace {

// Every index of a triangle channel below the value count.
bool indicesFit(const MeshChannel& t, int32_t values) {
    if (!t.data) return true;
    const int32_t* p = t.as<int32_t>();
    // Counted in 64 bits, since three times a large element count can exceed int32_t.
    for (int64_t i = 0; i < 3 * int64_t(t.elementCount); ++i)
        if (p[i] < 0 || p[i] >= values) return false;
    return true;
}

}  // namespace

// Looks for the set in the schema itself, then among the parameters as floats, then as doubles, so
// the schema's own property wins when a name occurs in both. The channel number comes from the
// file's uvChannels, not from l, and is shared by the vertex and triangle ids.
bool AlembicMesh::readUVSet(MeshChannel& vertices, MeshChannel& triangles, int32_t l,
                            const FaceCounts& counts, double time) {
    if (l < 0 || l >= uvNames.count()) return false;
    const CharString& name = uvNames[l];
    const ICompoundProperty params = schema().getArbGeomParams();
    SamplerPtr<Vector2Sampler> sampler;
    IUInt32ArrayProperty indices;
    int scope = -1;
    if (!openGeomParamSampler<V2fTPTraits>(sampling, time, schema().getCompound(), name, homogeneousTopology,
                                           sampler, &indices, &scope) &&
        !openGeomParamSampler<V2fTPTraits>(sampling, time, params, name, homogeneousTopology, sampler,
                                           &indices, &scope) &&
        !openGeomParamSampler<V2dTPTraits>(sampling, time, params, name, homogeneousTopology, sampler,
                                           &indices, &scope))
        return false;
    const uint64_t c = sampler ? sampler->getCount() : 0;
    if (c < 1 || c > uint64_t(kMaxParamCount)) return false;
    const int32_t n = file->uvChannels.find(name.c_str());
    if (n < 0) return false;
    if (!MeshVoxel::initChannel(vertices, 12, int32_t(c), uint16_t(TsUtils::kChanMapVertices + n), 0,
                                TsUtils::kChanFlagPerVertex, true))
        return false;
    float* out = vertices.as<float>();
    for (int32_t i = 0; i < int32_t(c); ++i) sampler->getValue(i, out + 3 * int64_t(i));
    // A UV value has two floats but its element three, so the third is set here.
    for (int32_t i = 0; i < int32_t(c); ++i) out[3 * int64_t(i) + 2] = 0.0f;
    triangles = MeshChannel();
    triangles.id = uint16_t(TsUtils::kChanMapTriangles + n);
    if (!readMapChannelFaces(vertices, triangles, indices, counts, time, &scope)) return false;
    return indicesFit(triangles, int32_t(c));
}

bool AlembicMesh::readExtraMapChannel(MeshChannel& vertices, MeshChannel& triangles, int32_t m,
                                      const FaceCounts& counts, double time) {
    IUInt32ArrayProperty indices;
    int scope = -1;
    // Read into a local first, so vertices is not overwritten when the channel cannot be read.
    MeshChannel read;
    if (!readMapChannel(read, schema().getArbGeomParams(), time, m, &indices, &scope)) return false;
    vertices = read;
    triangles = MeshChannel();
    triangles.id = uint16_t(vertices.id + 1000);
    if (!readMapChannelFaces(vertices, triangles, indices, counts, time, &scope)) return false;
    // Checked only now because the indices come from the file and the value count is known
    // independently of them; one index out of range drops both channels.
    if (!indicesFit(triangles, vertices.elementCount)) {
        MeshVoxel::dropData(vertices);
        MeshVoxel::dropData(triangles);
        return false;
    }
    return true;
}

void AlembicMesh::readStringFaceChannels(std::vector<MeshChannel>& list, const ICompoundProperty& params,
                                         const ISampleSelector& selector, const FaceCounts& counts) {
    if (!params.valid()) return;
    int32_t k = 0;
    forEachStringParam(
        sampling, params,
        [&](const PropertyHeader&, const StringSampler&, const IUInt32ArrayProperty& indices) {
            // Channel k belongs to the k-th parameter of the names list, whether or not the
            // ones before it gave a channel.
            const int32_t channel = k++;
            ArraySamplePtr index;
            if (indices.valid()) indices.get(index, selector);
            const int64_t f = index ? int64_t(index->size()) : 0;
            // An index array shorter than the face list gives no channel, while a longer one is
            // used up to the last face. With no array at all, each face takes its own number as
            // index.
            if (f >= 1 && f < counts.n) return;
            const auto* idx = f ? static_cast<const uint32_t*>(index->getData()) : nullptr;
            std::vector<int32_t> values;
            // Repeats a face's index for each of its triangles: face counts 4 and 3 with indices 5
            // and 2 give 5, 5, 2.
            for (int64_t j = 0; j < counts.n; ++j)
                for (int32_t c = 2; c < counts.c[j]; ++c)
                    values.push_back(idx ? int32_t(idx[j]) : int32_t(j));
            if (int64_t(values.size()) != triangleCount) return;
            MeshChannel c;
            if (!MeshVoxel::initChannel(c, 4, triangleCount, uint16_t(TsUtils::kChanStringIndex + channel), 0,
                                        TsUtils::kChanFlagPerTriangle, true))
                return;
            if (!values.empty()) std::memcpy(c.data, values.data(), values.size() * 4);
            list.push_back(c);
        });
}
