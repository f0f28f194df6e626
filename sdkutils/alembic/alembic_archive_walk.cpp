// The opening of an Alembic mesh file: the archive over the file list, the index of its objects
// by path, the walk below the start object that makes the voxels (with their transform
// chains, time range and instancing links), then the numbering, the channel registries and
// the mesh-set names.
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/alembic/factory.h"
#include "platform/alembic/geom_schemas.h"
#include "sdkutils/alembic/alembic_hair.h"
#include "sdkutils/alembic/alembic_kinds.h"
#include "sdkutils/alembic/alembic_mesh_file.h"
#include "sdkutils/alembic/alembic_mesh_voxel.h"
#include "sdkutils/alembic/alembic_particles.h"
#include "sdkutils/alembic/alembic_preview.h"
#include "sdkutils/alembic/visibility.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/threads.h"
#include "sdkutils/log/log.h"

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::Table;

namespace {

constexpr const char* kInit = "AlembicMeshFile::init()";
constexpr int64_t kMaxSamples = 2147483646;

// The objects above an object, the top object first (during the walk: ending with the object
// being visited).
using AncestorChain = std::vector<kxabc::IObject>;

struct IndexEntry {
    kxabc::IObject object;
    AncestorChain ancestors;
};

// The archive of one opening and the index of its objects by full path.
struct ArchiveHolder {
    kxabc::IArchive archive;
    int32_t coreType = 3;
    std::string errorText;
    TsUtils::StringHashMap<IndexEntry*> index{10, 0.8f, 0.25f};

    ArchiveHolder() = default;
    ArchiveHolder(const ArchiveHolder&) = delete;
    ArchiveHolder& operator=(const ArchiveHolder&) = delete;
    ~ArchiveHolder() { clearIndex(); }
    void clearIndex() {
        for (auto entry : index) delete entry.value;
        index.clear();
    }
    bool valid() const { return archive.valid() && errorText.empty(); }
};

std::string schemaOf(const kxabc::IObject& o) {
    return o.valid() ? o.getMetaData().get("schema") : std::string();
}
bool isGeometry(const std::string& s) {
    return s == kxabc::kPolyMeshSchema || s == kxabc::kSubDSchema || s == kxabc::kCurvesSchema ||
           s == kxabc::kPointsSchema;
}

// What the renderer does not draw, by schema: null for what it draws or what belongs to
// something drawn (transforms, face sets) or carries no schema at all.
const char* skippedKind(const std::string& s) {
    if (s.empty() || isGeometry(s) || s == kxabc::kXformSchema || s == kxabc::kFaceSetSchema) return nullptr;
    if (s.rfind("AbcGeom_Camera_", 0) == 0) return "a camera";
    if (s.rfind("AbcGeom_Light_", 0) == 0) return "a light";
    if (s.rfind("AbcGeom_NuPatch_", 0) == 0) return "a NURBS patch";
    if (s.rfind("AbcMaterial_", 0) == 0) return "a material";
    return "an object of a kind the renderer does not draw";
}

void indexObjects(ArchiveHolder& holder, const kxabc::IObject& o) {
    const std::string schema = schemaOf(o);
    if ((schema == kxabc::kXformSchema && o.getNumChildren() > 0) || isGeometry(schema)) {
        IndexEntry*& entry = holder.index[o.getFullName().c_str()];
        if (!entry) entry = new IndexEntry();
        entry->object = o;
        entry->ancestors.clear();
        for (kxabc::IObject p = o.getParent(); p.valid(); p = p.getParent()) entry->ancestors.push_back(p);
        std::reverse(entry->ancestors.begin(), entry->ancestors.end());
    }
    for (size_t i = 0; i < o.getNumChildren(); ++i) indexObjects(holder, o.getChild(i));
}

// The last existing file of the list first; none gives no archive and core type 3.
void openArchive(const Table<CharString>& files, ArchiveHolder& holder) {
    std::vector<std::string> names;
    for (int32_t i = files.count() - 1; i >= 0; --i) {
        const char* name = files[i].ptr();
        if (!name || !*name || !TsUtils::fileExists(name)) continue;
        names.emplace_back(name);
    }
    if (names.empty()) return;
    try {
        kxabc::IFactory factory;
        factory.setPolicy(kxabc::kQuietNoopPolicy);
        kxabc::IFactory::CoreType type = kxabc::IFactory::kUnknown;
        kxabc::IArchive archive = factory.getArchive(names, type);
        if (archive.valid()) {
            holder.archive = archive;
            holder.coreType = int32_t(type);
            // A layer that cannot be read is left out of the others: the user is told.
            if (!factory.lastErrors().empty())
                AlembicMeshFile::reportOnce("Alembic: a file is left out of the layers: " +
                                            factory.lastErrors());
        } else {
            holder.errorText = factory.lastErrors();
            if (holder.errorText.empty()) holder.errorText = "not a readable Alembic archive";
            return;
        }
    } catch (const std::exception& e) {
        holder.errorText = e.what();
        if (holder.errorText.empty()) holder.errorText = "error";
        return;
    }
    // Errors of the index build are the opening's (a reading error).
    if (holder.archive.valid()) {
        holder.clearIndex();
        indexObjects(holder, holder.archive.getTop());
    }
}

void widen(AlembicMeshFile& file, const kxabc::TimeSamplingPtr& ts, int64_t samples) {
    if (!ts || samples <= 0) return;
    file.startTime = std::min(file.startTime, ts->getSampleTime(0));
    file.endTime = std::max(file.endTime, ts->getSampleTime(samples - 1));
}

void widenByVisibility(AlembicMeshFile& file, const kxabc::IObject& o) {
    const VisibilityProperty p = findVisibilityProperty(o);
    if (p.valid()) widen(file, p.getTimeSampling(), p.getNumSamples());
}

bool countFits(int64_t n) { return n >= 1 && n <= kMaxSamples; }

}  // namespace

// The parts of the opening that reach into the file's private state.
struct AlembicArchiveWalk {
    AlembicMeshFile& file;
    AncestorChain chain;

    void visit(const kxabc::IObject& o) {
        if (!o.valid()) return;
        chain.push_back(o);
        createVoxel(o);
        for (size_t i = 0; i < o.getNumChildren(); ++i) visit(o.getChild(i));
        chain.pop_back();
    }

    // Once per object and process: every thread of a load opens the file again.
    void skipped(const kxabc::IObject& o, const std::string& why) {
        AlembicMeshFile::reportOnce("Alembic file \"" + file.sourceName + "\": " + o.getFullName() +
                                    " is skipped: " + why);
    }

    void createVoxel(const kxabc::IObject& o) {
        const std::string schema = schemaOf(o);
        if (const char* kind = skippedKind(schema)) skipped(o, std::string("it is ") + kind);
        if (!isGeometry(schema)) return;
        const int32_t f = file.objectFlags;
        std::unique_ptr<AlembicVoxel> v;  // owned here until it is in the list
        if ((f & 1) && (schema == kxabc::kPolyMeshSchema || schema == kxabc::kSubDSchema)) {
            int64_t n = 0;
            kxabc::TimeSamplingPtr ts;
            if (schema == kxabc::kPolyMeshSchema) {
                const kxabc::IPolyMeshSchema s(o);
                if (!s.valid()) return;
                n = s.getPositionsProperty().getNumSamples();
                ts = s.getTimeSampling();
            } else {
                const kxabc::ISubDSchema s(o);
                if (!s.valid()) return;
                n = s.getNumSamples();
                ts = s.getTimeSampling();
            }
            if (!countFits(n)) return noSamples(o, n);
            widen(file, ts, n);
            ++file.meshCount;
            v = std::make_unique<AlembicMesh>(&file, o);
        } else if ((f & 2) && schema == kxabc::kCurvesSchema) {
            const kxabc::ICurvesSchema s(o);
            if (!s.valid()) return;
            const int64_t n = s.getPositionsProperty().getNumSamples();
            if (!countFits(n)) return noSamples(o, n);
            widen(file, s.getTimeSampling(), n);
            ++file.hairCount;
            v = std::make_unique<AlembicHair>(&file, o);
        } else if ((f & 4) && schema == kxabc::kPointsSchema) {
            const kxabc::IPointsSchema s(o);
            if (!s.valid()) return;
            const int64_t n =
                std::max(s.getPositionsProperty().getNumSamples(), s.getIdsProperty().getNumSamples());
            if (!countFits(n)) return noSamples(o, n);
            widen(file, s.getTimeSampling(), n);
            ++file.particleCount;
            auto particle = std::make_unique<AlembicParticle>(&file, o);
            particle->particleNormals = file.particleNormals;
            v = std::move(particle);
        } else {
            return;
        }
        if (file.useTransforms) fillTransformChain(*v);
        if (file.visibilityCheck) widenByVisibility(file, o);
        if (file.instancing && (!file.hairPadBounds || !(v->getFlags(0) & TsUtils::kVoxelFlagHair)))
            link(*v, o);
        file.voxels.add(v.release());
    }

    void noSamples(const kxabc::IObject& o, int64_t n) {
        skipped(o, n < 1 ? "it holds no samples" : "it holds more samples than can be read");
    }

    void fillTransformChain(AlembicVoxel& v) {
        v.transformChain.setCount(0);
        for (size_t k = chain.size(); k-- > 0;) {
            const kxabc::IObject& o = chain[k];
            if (schemaOf(o) != kxabc::kXformSchema) continue;
            const kxabc::IXformSchema schema(o);
            const int64_t g = schema.getNumSamples();
            if (g > 0) {
                v.transformChain.add({o, schema});
                if (g > 1) v.staticTransform = 0;
                widen(file, schema.getTimeSampling(), g);
            }
            if (v.visibilityCheck) widenByVisibility(file, o);
        }
    }

    void link(AlembicVoxel& v, const kxabc::IObject& o) {
        kxabc::Digest hash;
        if (!o.getPropertiesHash(hash)) return;
        const int32_t k = file.voxels.count();
        const uint32_t at = file.instanceIndex.find(hash);
        if (at == file.instanceIndex.capacity()) {
            file.instanceIndex.insert(hash, k);
            return;
        }
        const int32_t m = file.instanceIndex.valueAt(at);
        v.masterIndex = m;
        v.flags |= TsUtils::kVoxelFlagRepeats;
        file.voxels[m]->instances.add(k);
        file.voxels[m]->flags |= TsUtils::kVoxelFlagRepeated;
    }

    bool excluded(AlembicVoxel& v) const {
        return (v.flags & TsUtils::kVoxelFlagRepeats) && file.instancing != 2;
    }

    void number(uint32_t bit) {
        for (int32_t i = 0; i < file.voxels.count(); ++i) {
            AlembicVoxel* v = file.voxels[i];
            if (!v || !(v->getFlags(i) & bit) || excluded(*v)) continue;
            v->idBase = file.idTotal;
            file.idTotal += v->getNumIDs();
            v->objectId = ++file.voxelNumber;
            for (const CharString& name : v->uvNames) file.uvChannels.registerName(name, 0);
        }
        file.uvChannelCount = file.uvChannels.names.count();
    }

    // After all passes, so that an instance ordered before its master (a sort by name) still
    // gets its master's numbers.
    void shareInstanceNumbers() {
        if (file.instancing == 2) return;
        for (AlembicVoxel* v : file.voxels) {
            AlembicVoxel* master =
                v && (v->flags & TsUtils::kVoxelFlagRepeats) ? file.voxelAt(v->masterIndex) : nullptr;
            if (!master) continue;
            v->objectId = master->objectId;
            v->idBase = master->idBase;
        }
    }

    void registerChannels(uint32_t bit) {
        for (int32_t i = 0; i < file.voxels.count(); ++i) {
            AlembicVoxel* v = file.voxels[i];
            if (!v || !(v->getFlags(i) & bit)) continue;
            for (int32_t c = 0; c < v->getNumMapChannels(); ++c) {
                const CharString name = v->getMapChannelName(c);
                if (name.ptr()) file.channels.registerName(name, file.uvChannelCount);
            }
            if (file.alembicMode == 1 && file.faceSetMode != 0)
                for (int32_t s = 0; s < v->getNumFaceSets(); ++s) {
                    std::string key = "set:";
                    key += v->getFaceSetName(s).c_str();
                    file.channels.registerName(CharString(std::string_view(key)), file.uvChannelCount);
                }
        }
    }

    void nameMeshSets() {
        int32_t id = 0;
        for (uint32_t bit :
             {TsUtils::kVoxelFlagMesh, TsUtils::kVoxelFlagHair, TsUtils::kVoxelFlagParticles}) {
            for (int32_t i = 0; i < file.voxels.count(); ++i) {
                AlembicVoxel* v = file.voxels[i];
                if (!v || !(v->getFlags(i) & bit) || excluded(*v)) continue;
                const CharString base = file.useFullNames ? v->getFullName() : v->getName();
                const int32_t sets =
                    bit == TsUtils::kVoxelFlagMesh && file.faceSetMode ? v->getNumFaceSets() : 0;
                if (sets == 0) {
                    file.meshSets.addIdName(id++, base.ptr());
                    continue;
                }
                for (int32_t s = 0; s < sets; ++s) {
                    std::string name = base.c_str();
                    if (file.faceSetMode == 2) name += "/";
                    name += v->getFaceSetName(s).c_str();
                    file.meshSets.addIdName(id++, name.c_str());
                }
            }
        }
        file.meshSets.setDefaultSetNames(file.uvChannelCount);
        for (int32_t j = 0; j < file.uvChannelCount; ++j)
            if (!file.uvChannels.names[j].empty())
                file.meshSets.setSetName(0, j, file.uvChannels.names[j].c_str());
        file.meshSets.setNumSets(1, file.channels.names.count());
        for (int32_t j = 0; j < file.channels.names.count(); ++j)
            file.meshSets.setSetName(1, j, file.channels.names[j].c_str());
        if (!file.nameResolver) {
            file.resolvedNames.setCount(0);
            return;
        }
        file.resolvedNames.setCount(id);
        for (int32_t d = 0; d < id; ++d)
            if (const char* name = file.meshSets.getSetName(2, d))
                file.resolvedNames[d] = file.nameResolver->resolveName(name);
    }
};

void AlembicMeshFile::reportOnce(const std::string& message) {
    static std::mutex lock;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (told.size() > 4096 || !told.insert(message).second) return;
    }
    logWarning("%s", message.c_str());
}

CharString normaliseAlembicPath(const char* path) {
    std::string p = path ? path : "";
    std::vector<char> buffer(p.begin(), p.end());
    buffer.push_back('\0');
    TsUtils::unifySeparators(buffer.data(), '/');
    p = buffer.data();
    if (p.empty() || p[0] != '/') p.insert(p.begin(), '/');
    if (!p.empty() && p.back() == '/') p.pop_back();
    return CharString(std::string_view(p));
}

void AlembicMeshFile::sortVoxelsByName() {
    const int32_t n = voxels.count();
    std::vector<int32_t> order(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [this](int32_t a, int32_t b) { return compareVoxelsByFullName(voxels[a], voxels[b]); });
    // The instancing links name positions: they follow the voxels to their new places.
    std::vector<int32_t> newIndex(static_cast<size_t>(n));
    std::vector<AlembicVoxel*> sorted(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        newIndex[size_t(order[size_t(i)])] = i;
        sorted[size_t(i)] = voxels[order[size_t(i)]];
    }
    for (int32_t i = 0; i < n; ++i) {
        AlembicVoxel* v = sorted[size_t(i)];
        voxels[i] = v;
        if (v->masterIndex >= 0 && v->masterIndex < n) v->masterIndex = newIndex[size_t(v->masterIndex)];
        for (int32_t& k : v->instances)
            if (k >= 0 && k < n) k = newIndex[size_t(k)];
    }
    for (auto entry : instanceIndex)
        if (entry.value >= 0 && entry.value < n) entry.value = newIndex[size_t(entry.value)];
}

void AlembicMeshFile::numberAndName() {
    AlembicArchiveWalk walk{*this, {}};
    const uint32_t kinds[3] = {TsUtils::kVoxelFlagMesh, TsUtils::kVoxelFlagHair,
                               TsUtils::kVoxelFlagParticles};
    for (uint32_t bit : kinds) walk.number(bit);
    walk.shareInstanceNumbers();
    for (AlembicVoxel* v : voxels)
        if (AlembicVoxel* master = v ? voxelAt(v->masterIndex) : nullptr)
            v->instanceIdOffset = v->idBase - master->idBase;
    for (uint32_t bit : kinds) walk.registerChannels(bit);
    walk.nameMeshSets();
}

ErrorCode AlembicMeshFile::init(const Table<CharString>& files, const char* objectPath) {
    const int allocations = zevereGetDefaultAllocationsEnable();
    struct Restore {
        int value;
        ~Restore() { zevereSetDefaultAllocations(value); }
    } restore{allocations};
    const char* first = files.count() > 0 ? files[0].c_str() : "";
    sourceName = first;
    try {
        ArchiveHolder holder;
        openArchive(files, holder);
        coreType = holder.coreType;
        if (!holder.errorText.empty())
            return TsUtils::makeError(kInit, -2, "Can't read Alembic file \"%s\": %s", first,
                                      holder.errorText.c_str());
        if (holder.valid()) {
            AlembicArchiveWalk walk{*this, {}};
            if (objectPath && *objectPath) {
                const CharString path = normaliseAlembicPath(objectPath);
                const uint32_t at = path.empty() ? holder.index.capacity() : holder.index.find(path.c_str());
                if (at == holder.index.capacity())
                    return TsUtils::makeError(kInit, -1, "Can't find Alembic object \"%s\" in file \"%s\"!",
                                              path.c_str(), first);
                const IndexEntry* entry = holder.index.valueAt(at);
                walk.chain = entry->ancestors;
                walk.visit(entry->object);
            } else {
                walk.visit(holder.archive.getTop());
            }
            // An empty walk leaves the range unset; its offset would overflow.
            if (startTime < kAlembicNoTime) frameOffset = float(-(double(frameRate) * startTime));
            if (sortByName) sortVoxelsByName();
            if (voxels.count() > 0) voxels.add(new AlembicPreview(this));
            numberAndName();
        }
    } catch (const std::exception& e) {
        freeData();
        return TsUtils::makeError(kInit, -1, "Error reading Alembic archive for file \"%s\": %s", first,
                                  e.what());
    }
    m_cacheLock.reset();
    // No archive opened (no file of the list is there): an error whatever kinds were asked for,
    // or a job would render without the cache and succeed.
    if (voxels.count() == 0 && coreType == 3)
        return TsUtils::makeError(
            kInit, -2, "Can't read Alembic file \"%s\": %s", first,
            files.count() > 1 ? "none of its layers is there" : "there is no such file");
    // A readable archive without anything drawn (only cameras, lights, transforms...) opens
    // empty; what it holds was told object by object.
    if (voxels.count() == 0 && (objectFlags & 7) == 7)
        reportOnce("Alembic file \"" + sourceName + "\" holds no geometry the renderer draws");
    return ErrorCode();
}
