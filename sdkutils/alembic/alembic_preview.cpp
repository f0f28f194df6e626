/*
 * Builds the single preview voxel of a file: a thinned copy of its meshes, hair and particles,
 * with tables that describe the source objects. buildPreview first marks hidden voxels, since
 * visitSources skips them, and then runs one builder per geometry kind. Each builder fills its
 * table through recordsPass, which stores a row index on every voxel it records, and samples the
 * sources through visitSources, which uses that index to write totals and ranges back. Finished
 * channels go into a shared ChannelList, and channels that are not added have to be dropped by the
 * builder.
 */
#include "sdkutils/alembic/alembic_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "sdkutils/alembic/alembic_hair_scans.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/visibility.h"

using AlembicScans::ChannelList;
using TsUtils::CharString;
using TsUtils::MeshBox;
using TsUtils::MeshChannel;
using TsUtils::MeshVoxel;
using TsUtils::VoxelTransform;

namespace {

// Only voxels of these kinds contribute to the preview's bounding box.
constexpr uint32_t kGeometryKinds =
    TsUtils::kVoxelFlagMesh | TsUtils::kVoxelFlagHair | TsUtils::kVoxelFlagParticles;

// Appends little-endian words and strings to a byte buffer, or only counts them.
class ByteWriter {
public:
    // Callers run the same writing code twice, first with null to learn the size and then with a
    // buffer of that size. Nothing checks the buffer's end, so both runs must write exactly the
    // same data.
    explicit ByteWriter(uint8_t* buffer) : m_buffer(buffer) {}
    void word(int32_t v) { bytes(&v, 4); }
    // A string is its length as a word followed by its bytes, without a terminator: "ab" takes 6
    // bytes. A null string is written as length 0.
    void text(const CharString& s) {
        const size_t length = s.ptr() ? s.length() : 0;
        word(int32_t(length));
        if (length) bytes(s.ptr(), length);
    }
    void bytes(const void* data, size_t n) {
        if (m_buffer) std::memcpy(m_buffer + m_size, data, n);
        m_size += int64_t(n);
    }
    int64_t size() const { return m_size; }

private:
    uint8_t* m_buffer;
    // Counted in 64 bits so that callers can detect a total beyond the 32-bit channel size before
    // they allocate.
    int64_t m_size = 0;
};

// Treats p as a row vector: m[0..2] is where the x axis goes, m[3..5] the y axis and m[6..8] the z
// axis. The out array must not overlap p, because p is still read after out[0] has been written.
void moveBy(const VoxelTransform& t, const float* p, float* out) {
    const float* m = t.matrix.m;
    for (int r = 0; r < 3; ++r) out[r] = p[0] * m[r] + p[1] * m[3 + r] + p[2] * m[6 + r] + t.offset[r];
}

// Takes the transform at the start of the interval. If there is none, t is reset, so nothing a
// failed call may have written to it is used.
VoxelTransform startTransform(const MeshVoxel* mesh) {
    VoxelTransform t;
    if (!mesh->getTransform(0.0f, t)) t = VoxelTransform();
    return t;
}

// What one builder collects for its kind. The order of the records must not change after
// recordsPass, because voxels refer to them by index.
struct KindPass {
    PreviewObjectTable table;
    std::vector<PreviewNameRecord> names;
};

// Adds a record for each voxel of the kind, hidden ones included, in voxel order. Totals and
// preview ranges are left for visitSources to fill in.
void recordsPass(AlembicMeshFile& file, uint32_t kind, KindPass& pass) {
    pass.table.voxelCount = file.voxels.count();
    for (int32_t i = 0; i < file.voxels.count(); ++i) {
        AlembicVoxel* v = file.voxels[i];
        if (!v || !(v->getFlags(i) & kind)) continue;
        PreviewObjectRecord r;
        r.id = v->objectId;
        r.name = file.useFullNames ? v->getFullName() : v->getName();
        // The voxel range is half open, so a record covers exactly one voxel: voxel 5 gives 5 to
        // 6.
        r.firstVoxel = i;
        r.endVoxel = i + 1;
        // The row index is kept on the voxel so that visitSources can find the record again from a
        // voxel index alone.
        v->previewRecord = pass.table.records.add(std::move(r));
        v->motionSource = file.alembicMode == 1 ? file.motionSource : 0;
        // Particles get a table row but no name lists, and buildParticlePreview appends none.
        if (kind == TsUtils::kVoxelFlagParticles) continue;
        PreviewNameRecord names;
        names.materials = v->materialNames;
        // Names and values are matched by position, so the loop ends at the shorter of the two
        // arrays.
        for (int32_t j = 0; j < v->stringParamNames.count() && j < v->stringParamValues.count(); ++j)
            names.entries.push_back({v->stringParamNames.data()[j], v->stringParamValues[j], i});
        pass.names.push_back(std::move(names));
    }
}

// Calls sample(mesh, transform, visited index) for every counted visit of every source of the
// kind; an instance whose mesh cannot be built is not visited.
template <class Sample>
void visitSources(AlembicMeshFile& file, uint32_t kind, KindPass& pass, int32_t previewCount,
                  const Sample& sample) {
    // The sample callback returns the running total of preview primitives, not the number it
    // added. It also reports the full vertex and primitive counts of the source through its last
    // two arguments.
    for (int32_t i = 0; i < file.voxels.count(); ++i) {
        AlembicVoxel* v = file.voxels[i];
        if (!v) continue;
        if (!AlembicMeshFile::countsAsSource(v->getFlags(i), kind)) continue;
        MeshVoxel* mesh = file.getReducedVoxel(i);
        if (!mesh) continue;
        // The source comes first, followed by the voxels that repeat it: source 4 repeated by 7
        // and 9 is visited as 4, 7, 9.
        std::vector<int32_t> visits{i};
        if (const MeshChannel* c = mesh->getChannel(TsUtils::kChanRepeatedBy); c && c->usable())
            visits.insert(visits.end(), c->as<int32_t>(), c->as<int32_t>() + c->elementCount);
        for (size_t n = 0; n < visits.size(); ++n) {
            const int32_t visited = visits[n];
            VoxelTransform t = startTransform(mesh);
            if (n > 0) {
                // Only the instance's transform is needed, because the geometry is taken from the
                // source mesh. The instance voxel is therefore released as soon as the transform
                // is read.
                MeshVoxel* instance = file.getReducedVoxel(visited);
                if (!instance) continue;
                t = startTransform(instance);
                file.releaseVoxelMesh(instance, nullptr);
            }
            // The test applies to the visited voxel and not to the source, so a hidden source can
            // still supply geometry to its visible instances.
            if (file.getVoxelFlags(visited) & TsUtils::kVoxelFlagHidden) continue;
            AlembicVoxel* target = file.voxelAt(visited);
            const int32_t at = target ? target->previewRecord : -1;
            const int32_t before = previewCount;
            int32_t vertices = 0, primitives = 0;
            previewCount = sample(*mesh, t, visited, vertices, primitives);
            if (at >= 0 && at < pass.table.records.count()) {
                PreviewObjectRecord& r = pass.table.records[at];
                // The half-open range says where this object's primitives lie in the preview. If
                // it was sampled from 40 up to 55, the record holds 40 and 55, while the totals
                // below count the source before thinning.
                r.firstPrimitive = before;
                r.endPrimitive = previewCount;
                r.vertexTotal += vertices;
                r.primitiveTotal += primitives;
            }
        }
        file.releaseVoxelMesh(mesh, nullptr);
    }
}

// Element counts are 32-bit, so a count that does not fit is refused before the narrowing cast. A
// count of zero is passed on.
bool allocate(MeshChannel& c, int32_t elementSize, int64_t count, uint16_t id, uint16_t dependent,
              uint32_t flags) {
    if (count < 0 || count > 0x7FFFFFFF) return false;
    return MeshVoxel::initChannel(c, elementSize, int32_t(count), id, dependent, flags, true);
}

// The table is one element whose size is the whole byte length. When it is too large or cannot be
// allocated, the preview simply goes without it.
void appendTable(ChannelList& list, PreviewObjectTable& table, uint16_t id) {
    const int64_t size = writeObjectTable(table, nullptr);
    MeshChannel c;
    if (size > 0x7FFFFFFF ||
        !MeshVoxel::initChannel(c, int32_t(size), 1, id, 0, TsUtils::kChanFlagWhole, true))
        return;
    writeObjectTable(table, c.as<uint8_t>());
    list.add(c);
}

void appendNames(ChannelList& list, const std::vector<PreviewNameRecord>& names) {
    MeshChannel c;
    if (writeNameLists(names, c)) list.add(c);
}

// A setting of zero or less turns the kind off. Otherwise the budget is capped by what exists: a
// setting of 1000 with 300 primitives visible gives 300.
int64_t budget(int64_t setting, uint64_t available) {
    return setting <= 0 ? 0 : int64_t(std::min<uint64_t>(uint64_t(setting), available));
}

// Rounds up so that thinning stays near the budget: 1000 primitives for a budget of 300 give a
// step of 4 and about 250 picks. The value taken must be above zero, which the callers check
// first.
int32_t stride(uint64_t total, int64_t taken) {
    return std::max(1, int32_t(std::ceil(float(total) / float(taken))));
}

void buildMeshPreview(AlembicMeshFile& file, ChannelList& list, double time) {
    KindPass pass;
    recordsPass(file, TsUtils::kVoxelFlagMesh, pass);
    // The visible primitives are counted only when a budget is set, as the count has no other use
    // here.
    const uint64_t c = file.previewFaces > 0 ? file.visiblePrimitives(TsUtils::kVoxelFlagMesh, time) : 0;
    const int64_t d = budget(file.previewFaces, c);
    MeshChannel corners, triangles, faces, uvs, uvTriangles;
    // Dividing the limit by 3 keeps three corners per face within 32 bits. The allocations stop at
    // the first failure, and the else branch then drops all five channels.
    if (d > 0 && d + file.meshCount <= 0x7FFFFFFF / 3 &&
        allocate(corners, 12, 3 * (d + file.meshCount), TsUtils::kChanPositions, TsUtils::kChanTriangles,
                 TsUtils::kChanFlagPerVertex) &&
        allocate(triangles, 12, d + file.meshCount, TsUtils::kChanTriangles, 0,
                 TsUtils::kChanFlagPerTriangle) &&
        allocate(faces, 12, d + file.meshCount, TsUtils::kChanFaceInfo, 0, TsUtils::kChanFlagFaceInfo) &&
        allocate(uvs, 12, 3 * (d + file.meshCount), TsUtils::kChanMapVertices, TsUtils::kChanMapTriangles,
                 TsUtils::kChanFlagPerVertex) &&
        allocate(uvTriangles, 12, d + file.meshCount, TsUtils::kChanMapTriangles, 0,
                 TsUtils::kChanFlagPerTriangle)) {
        // The step restarts at face 0 in every source, so each one can round up by a face. Two
        // meshes of 5 faces with a step of 4 give faces 0 and 4 each, 4 in total where 10 / 4 is
        // 2.5. The extra mesh count makes room for this.
        const int32_t room = int32_t(d + file.meshCount);
        const int32_t s = stride(c, d);
        bool anyUVs = false;
        visitSources(
            file, TsUtils::kVoxelFlagMesh, pass, 0,
            [&](const MeshVoxel& m, const VoxelTransform& t, int32_t visited, int32_t& vertices,
                int32_t& primitives) {
                // The table holds the running face count between calls, so each visit continues
                // where the last one ended.
                int32_t f = pass.table.previewPrimitives;
                const MeshChannel* p = m.getChannel(TsUtils::kChanPositions);
                const MeshChannel* tri = p ? m.getChannel(p->dependentId) : nullptr;
                if (!p || !tri || !p->usable() || !tri->usable()) return f;
                vertices = p->elementCount;
                primitives = tri->elementCount;
                const MeshChannel* info = m.getChannel(TsUtils::kChanFaceInfo);
                const MeshChannel* mapV = m.getChannel(TsUtils::kChanMapVertices);
                // UVs per vertex share the geometry's triangles.
                const MeshChannel* mapT = mapV && mapV->dependentId == TsUtils::kChanTriangles
                                              ? tri
                                              : m.getChannel(TsUtils::kChanMapTriangles);
                const bool hasUVs = mapV && mapT && mapV->usable() && mapT->usable();
                // One mesh with usable UVs is enough to keep both UV channels for the whole
                // preview.
                anyUVs = anyUVs || hasUVs;
                const AlembicVoxel* target = file.voxelAt(visited);
                const AlembicVoxel* master = target ? file.voxelAt(target->masterIndex) : nullptr;
                // An instance reuses its master's face info, so the ids have to be shifted to its
                // own range. With bases 500 and 200 the offset is 300.
                const int32_t offset = file.instancing == 2 && master ? target->idBase - master->idBase : 0;
                const float* points = p->as<float>();
                const int32_t* index = tri->as<int32_t>();
                for (int32_t k = 0; k < tri->elementCount && f < room; k += s) {
                    for (int e = 0; e < 3; ++e) {
                        const int32_t vi = index[3 * k + e];
                        // Corners are not shared between preview faces: face f owns vertices 3f to
                        // 3f + 2, nine floats in all. Face 2 therefore uses vertices 6, 7 and 8,
                        // and its floats start at 18.
                        float* out = corners.as<float>() + 9 * f + 3 * e;
                        if (vi >= 0 && vi < p->elementCount) moveBy(t, points + 3 * vi, out);
                        triangles.as<int32_t>()[3 * f + e] = 3 * f + e;
                        uvTriangles.as<int32_t>()[3 * f + e] = 3 * f + e;
                        // The UV triangles may be fewer than the geometry's, so they are checked
                        // against their own count.
                        if (!hasUVs || k >= mapT->elementCount) continue;
                        const int32_t ui = mapT->as<int32_t>()[3 * k + e];
                        if (ui >= 0 && ui < mapV->elementCount && mapV->elementSize >= 12)
                            std::memcpy(uvs.as<float>() + 9 * f + 3 * e,
                                        static_cast<const char*>(mapV->data) + size_t(ui) * mapV->elementSize,
                                        12);
                    }
                    // Exactly 12 bytes are copied, while the source elements may be larger. The
                    // source is therefore stepped by its own element size, and smaller elements
                    // are not read.
                    if (info && info->usable() && k < info->elementCount && info->elementSize >= 12) {
                        int32_t* out = faces.as<int32_t>() + 3 * f;
                        std::memcpy(out, static_cast<const char*>(info->data) + size_t(k) * info->elementSize,
                                    12);
                        out[2] += offset;
                    }
                    ++f;
                }
                pass.table.previewPrimitives = f;
                return f;
            });
        // The channels were allocated for the largest possible result, so their counts are cut to
        // the faces actually written.
        const int32_t written = pass.table.previewPrimitives;
        pass.table.previewVertices = 3 * written;
        corners.elementCount = uvs.elementCount = 3 * written;
        triangles.elementCount = faces.elementCount = uvTriangles.elementCount = written;
        list.add(corners);
        list.add(triangles);
        list.add(faces);
        if (anyUVs) {
            list.add(uvs);
            list.add(uvTriangles);
        } else {
            MeshVoxel::dropData(uvs);
            MeshVoxel::dropData(uvTriangles);
        }
    } else {
        for (MeshChannel* m : {&corners, &triangles, &faces, &uvs, &uvTriangles}) MeshVoxel::dropData(*m);
    }
    // The table and names are added even when no geometry was sampled, so the objects are still
    // listed with a budget of zero.
    appendTable(list, pass.table, TsUtils::kChanPreviewObjects);
    appendNames(list, pass.names);
}

void buildHairPreview(AlembicMeshFile& file, ChannelList& list, double time) {
    KindPass pass;
    recordsPass(file, TsUtils::kVoxelFlagHair, pass);
    const uint64_t c = file.previewStrands > 0 ? file.visiblePrimitives(TsUtils::kVoxelFlagHair, time) : 0;
    const int64_t m = budget(file.previewStrands, c);
    MeshChannel counts;
    // One count per strand, plus one spare per hair voxel because the step starts again at strand
    // 0 in each.
    if (m > 0 &&
        allocate(counts, 4, m + file.hairCount, TsUtils::kChanHairCounts, 0, TsUtils::kChanFlagPerTriangle)) {
        const int32_t room = counts.elementCount;
        const int32_t s = stride(c, m);
        // The number of vertices is known only after the strands are chosen, since their lengths
        // differ. They are gathered here and copied into a channel of the right size at the end.
        std::vector<float> vertices;
        int32_t strands = 0;
        visitSources(file, TsUtils::kVoxelFlagHair, pass, 0,
                     [&](const MeshVoxel& h, const VoxelTransform& t, int32_t, int32_t& vertexTotal,
                         int32_t& primitives) {
                         const MeshChannel* p = h.getChannel(TsUtils::kChanHairPoints);
                         const MeshChannel* n = p ? h.getChannel(p->dependentId) : nullptr;
                         if (!p || !n || !p->usable() || !n->usable()) return strands;
                         vertexTotal = p->elementCount;
                         primitives = n->elementCount;
                         // Kept in 64 bits so that adding a strand length cannot overflow before
                         // the range check.
                         int64_t offset = 0;
                         for (int32_t k = 0; k < n->elementCount; ++k) {
                             const int32_t length = n->as<int32_t>()[k];
                             // A negative length or one that runs past the points makes every
                             // later offset meaningless, so the rest of this source is skipped.
                             if (length < 0 || offset + length > p->elementCount) break;
                             if (k % s == 0 && strands < room) {
                                 for (int32_t e = 0; e < length; ++e) {
                                     float q[3];
                                     moveBy(t, p->as<float>() + 3 * (offset + e), q);
                                     vertices.insert(vertices.end(), q, q + 3);
                                 }
                                 counts.as<int32_t>()[strands++] = length;
                             }
                             // Advances for skipped strands too. With lengths 4, 3, 5 and a step
                             // of 2, strands 0 and 2 are taken, and strand 2 starts at point 7.
                             offset += length;
                         }
                         return strands;
                     });
        MeshChannel points;
        const int64_t written = int64_t(vertices.size() / 3);
        if (allocate(points, 12, written, TsUtils::kChanHairPoints, TsUtils::kChanHairCounts,
                     TsUtils::kChanFlagPerVertex)) {
            if (written) std::memcpy(points.data, vertices.data(), vertices.size() * sizeof(float));
            counts.elementCount = strands;
            pass.table.previewVertices = int32_t(written);
            pass.table.previewPrimitives = strands;
            list.add(points);
            list.add(counts);
        } else {
            MeshVoxel::dropData(counts);
        }
    }
    appendTable(list, pass.table, TsUtils::kChanPreviewHair);
    appendNames(list, pass.names);
}

void buildParticlePreview(AlembicMeshFile& file, ChannelList& list, double time) {
    KindPass pass;
    recordsPass(file, TsUtils::kVoxelFlagParticles, pass);
    const uint64_t c =
        file.previewParticles > 0 ? file.visiblePrimitives(TsUtils::kVoxelFlagParticles, time) : 0;
    const int64_t m = budget(file.previewParticles, c);
    MeshChannel points, radii;
    // No spare room is needed here, unlike for meshes and hair, because the picks are spread over
    // all sources together and not per source.
    if (m > 0 && allocate(points, 12, m, TsUtils::kChanParticlePositions, 0, TsUtils::kChanFlagPerParticle) &&
        allocate(radii, 4, m, TsUtils::kChanParticleRadii, 0, TsUtils::kChanFlagPerParticle)) {
        uint64_t seen = 0;  // source particles of the counted visits so far
        int32_t written = 0;
        visitSources(file, TsUtils::kVoxelFlagParticles, pass, 0,
                     [&](const MeshVoxel& v, const VoxelTransform& t, int32_t, int32_t& vertices,
                         int32_t& primitives) {
                         const MeshChannel* p = v.getChannel(TsUtils::kChanParticlePositions);
                         if (!p || !p->usable()) return written;
                         const MeshChannel* r = v.getChannel(TsUtils::kChanParticleRadii);
                         // Radii are used only if there is one for each particle; otherwise the
                         // preview radius is 0.
                         const bool hasRadii = r && r->usable() && r->elementCount == p->elementCount;
                         vertices = primitives = p->elementCount;
                         for (int32_t k = 0; k < p->elementCount && written < m; ++k) {
                             // m picks spread evenly over the c visible particles: exact in 128 bits.
                             const unsigned __int128 g = seen + uint64_t(k);
                             // A particle is picked when the scaled position passes a whole
                             // number. With c = 10 and m = 3, particles 3, 6 and 9 are picked, 3
                             // in all. The budget keeps m at or below c, so no particle can be due
                             // twice.
                             if (g * uint64_t(m) / c == (g + 1) * uint64_t(m) / c) continue;
                             moveBy(t, p->as<float>() + 3 * k, points.as<float>() + 3 * written);
                             radii.as<float>()[written] = hasRadii ? r->as<float>()[k] : 0.0f;
                             ++written;
                         }
                         // Counts all particles of the visit and not just the picked ones, so the
                         // even spread carries on across sources.
                         seen += uint64_t(p->elementCount);
                         return written;
                     });
        points.elementCount = radii.elementCount = written;
        pass.table.previewVertices = pass.table.previewPrimitives = written;
        list.add(points);
        list.add(radii);
    } else {
        MeshVoxel::dropData(points);
        MeshVoxel::dropData(radii);
    }
    appendTable(list, pass.table, TsUtils::kChanPreviewParticles);
}

// Sets the hidden flag on voxels whose object is invisible at the given time. An object's own
// visibility value decides first, and its ancestors are asked only when it defers.
void visibilityPass(AlembicMeshFile& file, double time) {
    if (!file.visibilityCheck || (file.meshCount <= 0 && file.hairCount <= 0 && file.particleCount <= 0))
        return;
    VisibilityCache cache(10, 0.8f, 0.25f);
    // Takes the last sample at or before the time, so a visibility change does not show before it
    // happens.
    const kxabc::ISampleSelector selector(time, kxabc::ISampleSelector::kFloorIndex);
    for (int32_t i = 0; i < file.voxels.count(); ++i) {
        AlembicVoxel* v = file.voxels[i];
        if (!v || (v->flags & TsUtils::kVoxelFlagHidden)) continue;
        const kxabc::IObject* object = v->getAlembicObject();
        if (!object) continue;
        const VisibilityProperty own = getVisibilityProperty(*object);
        // An object without a visibility property or samples is treated like one that stores -1:
        // it defers to its parent. An object without a valid parent then counts as visible.
        int32_t value = own.valid() && own.getNumSamples() > 0 ? own.getValue(selector) : -1;
        if (value == -1) {
            const kxabc::IObject parent = object->getParent();
            value = parent.valid() ? isObjectVisible(parent, selector, cache, 1) : 1;
        }
        if (value == 0) v->flags |= TsUtils::kVoxelFlagHidden;
    }
}

}  // namespace

// Returns the byte size, and writes only if a buffer is given. A table without records takes six
// words, 24 bytes; a record named "ab" adds 4 for the id, 6 for the name and 24 for its counters.
int64_t writeObjectTable(PreviewObjectTable& table, uint8_t* buffer) {
    // The sums are rebuilt on every call. Since the function runs once to measure and once to
    // write, they would double without this reset.
    table.vertexSum = table.primitiveSum = 0;
    for (const PreviewObjectRecord& r : table.records) {
        table.vertexSum += r.vertexTotal;
        table.primitiveSum += r.primitiveTotal;
    }
    ByteWriter w(buffer);
    for (int32_t v : {table.vertexSum, table.primitiveSum, table.previewVertices, table.previewPrimitives,
                      table.voxelCount, table.records.count()})
        w.word(v);
    for (const PreviewObjectRecord& r : table.records) {
        w.word(r.id);
        w.text(r.name);
        for (int32_t v :
             {r.vertexTotal, r.primitiveTotal, r.firstPrimitive, r.endPrimitive, r.firstVoxel, r.endVoxel})
            w.word(v);
    }
    return w.size();
}

// Uses the same measure-then-write scheme as the object table. The result is false, with nothing
// written, if the size exceeds 32 bits or the channel cannot be allocated.
bool writeNameLists(const std::vector<PreviewNameRecord>& records, MeshChannel& out) {
    auto write = [&](uint8_t* buffer) {
        ByteWriter w(buffer);
        w.word(1);
        w.word(int32_t(records.size()));
        for (const PreviewNameRecord& r : records) {
            w.word(2);
            w.word(1);
            // Each list is preceded by its count, so an empty one still takes a word. A record
            // with no materials and no entries is four words, 16 bytes.
            w.word(r.materials.count());
            for (int32_t i = 0; i < r.materials.count(); ++i) w.text(r.materials.data()[i]);
            w.word(int32_t(r.entries.size()));
            for (const PreviewNameEntry& e : r.entries) {
                w.word(2);
                w.text(e.name);
                w.word(e.values.count());
                for (int32_t i = 0; i < e.values.count(); ++i) w.text(e.values.data()[i]);
                w.word(e.voxelIndex);
            }
        }
        return w.size();
    };
    const int64_t size = write(nullptr);
    if (size > 0x7FFFFFFF || !MeshVoxel::initChannel(out, 1, int32_t(size), TsUtils::kChanPreviewNames, 0,
                                                     TsUtils::kChanFlagWhole, true))
        return false;
    write(out.as<uint8_t>());
    return true;
}

// Returns one voxel for the whole file. A budget of zero or a failed allocation leaves out the
// channels concerned and does not stop the build.
MeshVoxel* buildPreview(AlembicMeshFile& file, int32_t index, double time) {
    // Must be set before any source is built, because it makes them build reduced voxels. Both
    // ways out of this function clear it again, so that later requests get complete ones.
    file.previewBuild = 1;
    ChannelList list(100);
    try {
        visibilityPass(file, time);
        if (file.meshCount >= 1) buildMeshPreview(file, list, time);
        if (file.hairCount > 0) buildHairPreview(file, list, time);
        if (file.particleCount > 0) buildParticlePreview(file, list, time);
    } catch (...) {
        file.previewBuild = 0;
        // The channels gathered so far belong to no voxel yet, so they are dropped here before the
        // exception goes on.
        AlembicScans::dropChannels(list);
        throw;
    }
    MeshChannel c;
    int64_t size = 0;
    // The first call has no buffer and only reports the size; the second one fills the channel.
    file.meshSets.writeToBuffer(nullptr, size);
    if (size > 0 && size <= 0x7FFFFFFF &&
        MeshVoxel::initChannel(c, int32_t(size), 1, TsUtils::kChanMeshSets, 0, TsUtils::kChanFlagMeshSets,
                               true)) {
        file.meshSets.writeToBuffer(c.data, size);
        list.add(c);
    }
    if (!file.previewText.empty() &&
        MeshVoxel::initTextChannel(c, TsUtils::kChanPreviewText, file.previewText.c_str()))
        list.add(c);
    // An offset of a thousandth or less is treated as none, and the channel is left out.
    if (std::fabs(file.frameOffset) > 0.001f &&
        MeshVoxel::initChannel(c, 4, 1, TsUtils::kChanFrameOffset, 0, TsUtils::kChanFlagWhole, true)) {
        *c.as<float>() = file.frameOffset;
        list.add(c);
    }
    MeshVoxel* voxel = AlembicScans::finishVoxel(list, index, file.meshContext);
    file.previewBuild = 0;
    return voxel;
}

AlembicPreview::AlembicPreview(AlembicMeshFile* file) : AlembicVoxel(file), m_meshFile(file) {}

// Joins the boxes of all geometry voxels in the file. With none, the result is a default box.
MeshBox AlembicPreview::getBBox(double time, float interval) {
    MeshBox box;
    for (int32_t i = 0; i < m_meshFile->voxels.count(); ++i) {
        AlembicVoxel* v = m_meshFile->voxels[i];
        // The preview is itself a voxel and may be in this list, so it is left out to keep it from
        // asking for its own box without end.
        if (v && v != this && (v->getFlags(i) & kGeometryKinds)) box.widen(v->getBBox(time, interval));
    }
    return box;
}

// The interval is not used: the preview shows a single moment and carries no motion.
MeshVoxel* AlembicPreview::getMeshVoxel(int32_t index, double time, float) {
    return buildPreview(*m_meshFile, index, time);
}
