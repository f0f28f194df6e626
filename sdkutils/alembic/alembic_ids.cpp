// Identification of mesh triangles: material ids and edge visibility (from ".materialids" or
// the face sets' names), material-path indices, face-set map channels and the object id.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/samplers.h"

using TsUtils::CharString;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;
using namespace kxabc;

CharString faceSetChannelKey(const CharString& name) {
    // The prefix keeps a face set apart from another entry of the same name in file->channels,
    // where buildFaceSetChannels looks this key up. Whatever fills that table has to spell the key
    // the same way.
    return CharString(std::string_view(std::string("set:") + name.c_str()));
}

// A face of c corners takes c - 2 consecutive triangle numbers in face order. One with fewer than
// three corners takes none and is marked -1, so counts of 4, 2 and 3 give 0, -1 and 2.
void firstTriangleOfFaces(const FaceCounts& counts, std::vector<int32_t>& out) {
    out.assign(size_t(counts.n), -1);
    int64_t next = 0;
    for (int64_t f = 0; f < counts.n; ++f)
        if (counts.c[f] >= 3) {
            out[size_t(f)] = int32_t(next);
            next += counts.c[f] - 2;
        }
}

// Here b is the number of indices; with 0 the pointer is not read and each face's own number
// stands in. Counts of 4 and 3 with indices 7 and 9 give 7, 7, 9. A list shorter than the faces
// leaves out empty, which the caller takes as failure; surplus indices are ignored.
void expandFaceIndicesToTriangles(const int32_t* indices, int64_t b, const FaceCounts& counts,
                                  int32_t triangleCount, std::vector<int32_t>& out) {
    out.clear();
    if (b > 0 && b < counts.n) return;
    for (int64_t f = 0; f < counts.n; ++f)
        for (int32_t k = 2; k < counts.c[f]; ++k) out.push_back(b == 0 ? int32_t(f) : indices[f]);
    // The caller copies the whole table into a channel of triangleCount elements, so a table of
    // another length must not get out.
    if (int64_t(out.size()) != triangleCount) out.clear();
}

// A bad index gives a default schema, which faceSetFaces turns away through valid().
IFaceSetSchema AlembicMesh::faceSet(int32_t index) const {
    if (index < 0 || index >= faceSetNames.count()) return IFaceSetSchema();
    return schema().getFaceSet(faceSetNames[index].c_str());
}

namespace {

// The faces of a face set at the selector; null when missing or empty.
ArraySamplePtr faceSetFaces(const IFaceSetSchema& set, const ISampleSelector& selector) {
    if (!set.valid()) return nullptr;
    ArraySamplePtr faces = set.get(selector).getFaces();
    return faces && faces->size() > 0 ? faces : nullptr;
}

// Calls f(first triangle, count) for every listed face that has all its triangles in the frame.
template <class F>
void forFaceTriangles(const ArraySamplePtr& faces, const FaceCounts& counts,
                      const std::vector<int32_t>& first, int32_t triangleCount, F&& f) {
    const auto* list = static_cast<const int32_t*>(faces->getData());
    for (size_t i = 0; i < faces->size(); ++i) {
        const int32_t face = list[i];
        // Face numbers are read from the archive and may lie outside the mesh, so they are checked
        // before they index counts and first.
        if (face < 0 || face >= counts.n || counts.c[face] < 3) continue;
        const int64_t start = first[size_t(face)], n = counts.c[face] - 2;
        // The callbacks write at these triangle numbers without a check of their own, so a face
        // that only partly fits is left out whole.
        if (start < 0 || start + n > triangleCount) continue;
        f(int32_t(start), int32_t(n));
    }
}

}  // namespace

// Writes three ints per triangle: 0, the edge bits and the material id. The first pass takes ids
// from the per-face property or idBase; the second, run only without that property, overwrites the
// ids of triangles that face sets list. False means only that the channel could not be set up.
bool AlembicMesh::buildFaceInfoChannel(MeshChannel& channel, const ISampleSelector& selector,
                                       const FaceCounts& counts) {
    // 1. ".materialids", one per face.
    const ICompoundProperty& compound = schema().getCompound();
    const PropertyHeader* h = compound.getPropertyHeader(".materialids");
    ArraySamplePtr ids;
    if (h && h->metaData.get("interpretation").empty() && IUInt32ArrayProperty::matches(*h, kNoMatching)) {
        IUInt32ArrayProperty(compound, ".materialids").get(ids, selector);
        // Any count but one per face is treated as a missing property, which also keeps
        // idValues[f] in range below.
        if (ids && int64_t(ids->size()) != counts.n) ids.reset();
    }
    const auto* idValues = ids ? static_cast<const int32_t*>(ids->getData()) : nullptr;
    if (!MeshVoxel::initChannel(channel, 12, triangleCount, TsUtils::kChanFaceInfo, 0,
                                TsUtils::kChanFlagFaceInfo, true))
        return false;
    int32_t* info = channel.as<int32_t>();
    int64_t at = 0;
    for (int64_t f = 0; f < counts.n; ++f) {
        const int32_t c = counts.c[f];
        if (c < 3) continue;
        // Stops before a face whose triangles would run past the end of the channel.
        if (at + (c - 2) > triangleCount) break;
        for (int32_t k = 0; k <= c - 3; ++k, ++at) {
            info[3 * at] = 0;
            // The face is split as a fan, and only edges on its outline get a bit: 1 in the first
            // triangle, 2 in each, 4 in the last. A lone triangle gets 7, a quad 3 and 6, a
            // pentagon 3, 2 and 6.
            info[3 * at + 1] = (k == 0 ? 1 : 0) | 2 | (k == c - 3 ? 4 : 0);
            info[3 * at + 2] = idValues ? idValues[f] : idBase;
        }
    }
    if (file->faceSetMode == 0 || faceSetNames.count() == 0 || idValues) return true;

    // 2. Ids from the face sets' names: a trailing number, else the id base and the position.
    std::vector<int32_t> first;
    firstTriangleOfFaces(counts, first);
    const std::string path = getFullName().c_str(), name = getName().c_str();
    struct Record {
        int32_t id;
        int32_t oneBased;
    };
    std::vector<Record> records;
    // One set numbered zero changes how the other sets' numbers are read, so all names are parsed
    // before the first id is written.
    bool seenZero = false;
    for (int32_t i = 0; i < faceSetNames.count(); ++i) {
        const std::string s = faceSetNames[i].c_str();
        // Past the full path, else the name, that the set's name starts with (an empty one matches nothing).
        const size_t u = !path.empty() && s.starts_with(path)   ? path.size()
                         : !name.empty() && s.starts_with(name) ? name.size()
                                                                : 0;
        Record r{idBase + i, 0};
        // The digit scan stops at u, so digits of the object's own name are not taken for an id:
        // for an object box2, the set box27 gives 7 and the set box2 gives none.
        size_t p = s.size();
        while (p > u && s[p - 1] >= '0' && s[p - 1] <= '9') --p;
        const size_t d = s.size() - p;
        if (d >= 1) {
            const int number = std::atoi(s.c_str() + p);
            if (number >= 0) {
                r.id = number;
                if (number == 0) seenZero = true;
                // The number is taken to count from one when other text stands between the prefix
                // and it, or when it has a leading zero. With the prefix box, box_mat3 and box03
                // are marked and box3 is not; Max_MaterialID_ lifts the first condition but not
                // the second.
                r.oneBased =
                    ((p != u && s.find("Max_MaterialID_") == std::string::npos) || (d >= 2 && s[p] == '0'))
                        ? 1
                        : 0;
            }
        }
        records.push_back(r);
    }
    for (int32_t i = 0; i < faceSetNames.count(); ++i) {
        const ArraySamplePtr faces = faceSetFaces(faceSet(i), selector);
        if (!faces) continue;
        // Sets mat1 and mat2 alone give ids 0 and 1; with a mat0 among them the numbers stay as
        // written. A zero is therefore never lowered to -1.
        const int32_t m = records[size_t(i)].id - (!seenZero && records[size_t(i)].oneBased ? 1 : 0);
        // Sets are applied in order, so a face listed in two of them ends with the later one's id,
        // and a face in none keeps idBase.
        forFaceTriangles(faces, counts, first, triangleCount, [&](int32_t start, int32_t n) {
            for (int32_t k = 0; k < n; ++k) info[3 * int64_t(start + k) + 2] = m;
        });
    }
    return true;
}

// Gives each triangle the material-path index of its face. The parameter must hold one value per
// face (uniform scope) and have samples, and materialNames must not be empty, though its contents
// are not read here.
bool AlembicMesh::buildMaterialPathChannel(MeshChannel& channel, const ISampleSelector& selector,
                                           const FaceCounts& counts) {
    if (materialNames.count() < 1) return false;
    SamplerPtr<StringSampler> sampler;
    IUInt32ArrayProperty indices;
    int scope = -1;
    if (!openStringSampler(sampling, 0.0, schema().getArbGeomParams(), CharString("shop_materialpath"),
                           sampler, &indices, &scope) ||
        scope != kUniformScope || !sampler || sampler->getCount() == 0)
        return false;
    ArraySamplePtr index;
    if (indices.valid()) indices.get(index, selector);
    // A missing index array and an empty one both give 0, which makes the face's own number the
    // index.
    const int64_t b = index ? int64_t(index->size()) : 0;
    std::vector<int32_t> table;
    expandFaceIndicesToTriangles(b ? static_cast<const int32_t*>(index->getData()) : nullptr, b, counts,
                                 triangleCount, table);
    if (table.empty()) return false;
    if (!MeshVoxel::initChannel(channel, 4, triangleCount, TsUtils::kChanMaterialPaths, 0,
                                TsUtils::kChanFlagWhole, true))
        return false;
    // A non-empty table holds exactly triangleCount entries, so the copy fills the channel and no
    // more.
    std::memcpy(channel.data, table.data(), table.size() * 4);
    return true;
}

// Expresses membership in set i as a map channel of two vertices: triangles of the set point all
// three corners at vertex 1, whose value is 1, 1, 1. Vertex 0 and the other triangles are not
// written here and rely on what initChannel leaves.
bool AlembicMesh::buildFaceSetChannels(MeshChannel& vertices, MeshChannel& triangles, int32_t i,
                                       const ISampleSelector& selector, const FaceCounts& counts) {
    if (i < 0 || i >= faceSetNames.count()) return false;
    // The position in file->channels offsets both channel ids, which keeps each vertex channel
    // paired with its own triangle channel.
    const int32_t n = file->channels.find(faceSetChannelKey(faceSetNames[i]).c_str());
    if (n < 0) return false;
    const ArraySamplePtr faces = faceSetFaces(faceSet(i), selector);
    if (!faces) return false;
    if (!MeshVoxel::initChannel(vertices, 12, 2, uint16_t(TsUtils::kChanMapVertices + n),
                                uint16_t(TsUtils::kChanMapTriangles + n), TsUtils::kChanFlagPerVertex, true))
        return false;
    float* v = vertices.as<float>();
    for (int k = 3; k < 6; ++k) v[k] = 1.0f;
    std::vector<int32_t> first;
    firstTriangleOfFaces(counts, first);
    if (!MeshVoxel::initChannel(triangles, 12, triangleCount, uint16_t(TsUtils::kChanMapTriangles + n), 0,
                                TsUtils::kChanFlagPerTriangle, true)) {
        // The vertex channel already has its data, so it is dropped to leave nothing half built on
        // failure.
        MeshVoxel::dropData(vertices);
        return false;
    }
    int32_t* t = triangles.as<int32_t>();
    forFaceTriangles(faces, counts, first, triangleCount, [&](int32_t start, int32_t count) {
        for (int64_t k = 3 * int64_t(start); k < 3 * int64_t(start + count); ++k) t[k] = 1;
    });
    return true;
}

// The archive's value replaces the voxel's objectId in the channel only; the member stays as it
// is. A missing property, one without samples or an empty sample falls back to objectId.
bool AlembicMesh::buildObjectIdChannel(MeshChannel& channel, double time) {
    int32_t value = objectId;
    const ICompoundProperty params = schema().getArbGeomParams();
    const PropertyHeader* h = params.valid() ? params.getPropertyHeader("zelkObjectID") : nullptr;
    if (h && h->metaData.get("interpretation").empty() && IInt32ArrayProperty::matches(*h, kNoMatching)) {
        const IInt32ArrayProperty property(params, "zelkObjectID");
        if (property.valid() && property.getNumSamples() > 0) {
            const SampleSelection s = selectPropertySamples(sampling, time, homogeneousTopology, property);
            ArraySamplePtr sample;
            property.get(sample, s.first);
            // Only the first value of the first selected sample counts, since ids cannot be
            // blended between samples.
            if (sample && sample->size() > 0) value = *static_cast<const int32_t*>(sample->getData());
        }
    }
    if (!MeshVoxel::initChannel(channel, 4, 1, TsUtils::kChanObjectId, 0, TsUtils::kChanFlagWhole, true))
        return false;
    *channel.as<int32_t>() = value;
    return true;
}
