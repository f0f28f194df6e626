// loadProxyMesh: a proxy file into bottom-level structures, with the per-path asset
// records, the pre-scan of voxel face counts, the grouping of voxels and the threaded
// loading of their geometry.
#include "src/scene/proxy_loading.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/multithreaded.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/base/thread_manager.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/log/log.h"
#include "sdkutils/proxy/def_mesh_file.h"
#include "sdkutils/proxy/mesh_sets.h"
#include "sdkutils/proxy/mesh_voxel.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/geom_desc.h"
#include "src/scene/material_services.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::CharString;
using TsUtils::ErrorCode;
using TsUtils::MeshChannel;
using TsUtils::MeshFile;
using TsUtils::MeshVoxel;

namespace {

constexpr const char* kProxyWhere = "nebx::Scene::loadTsMesh";
constexpr int64_t kGroupFaces = 0x100000;
constexpr int64_t kMinSideFaces = 0x80000;
constexpr int32_t kTsmeshVersion = 4096;
constexpr int64_t kProxyRecordSize = 36;
constexpr int64_t kHeaderSize = 16;

void setError(ProxyLoadResult& result, ErrorCode error) {
    if (result.error) *result.error = std::move(error);
}

// The error of a proxy read that the scene load's stop ended, the load's own.
ErrorCode stoppedRead() { return TsUtils::makeError(kProxyWhere, 3, "Scene load stopped"); }

// The read of a proxy file for a scene load: the MiB its readers have read, told through the
// load's reports, and the load's stop, which the readers ask before every MiB. On the load's
// own thread (a scene without threads) that asking tells too; otherwise the load's thread
// tells it again as it waits for the reader threads.
class ProxyReadWatch final : public TsUtils::ProgressCallback {
public:
    ProxyReadWatch(const ProxyLoadResult& result, const char* file, int64_t bytes,
                   const SceneLoadShares& shares)
        : m_progress(result.progress),
          m_user(result.progressUser),
          m_shares(shares),
          m_totalMiB(int(std::min<int64_t>((bytes + kMiB - 1) / kMiB, INT32_MAX))) {
        std::snprintf(m_text, sizeof m_text, "Reading mesh file \"%s\" ...",
                      TsUtils::getFileName(file).c_str());
    }
    TsUtils::MeshReadStop stop() { return {&ProxyReadWatch::asked, this}; }
    void tell() {
        const int read = int(std::min<int64_t>(m_steps.load(std::memory_order_relaxed), m_totalMiB));
        if (m_progress) m_progress(m_user, m_text, read, m_totalMiB);
    }

    void setProgress(int) override {}
    int getProgress() override { return 0; }
    int checkAbort() override { return m_shares.stopAsked() ? 1 : 0; }
    int needsMessagePump() override { return 1; }
    void pumpMessages() override { tell(); }
    void vmessage(int, const char*, va_list) override {}

private:
    static constexpr int64_t kMiB = int64_t(1) << 20;
    static bool asked(void* self) {
        auto* watch = static_cast<ProxyReadWatch*>(self);
        watch->m_steps.fetch_add(1, std::memory_order_relaxed);
        if (std::this_thread::get_id() == watch->m_thread) watch->tell();
        return watch->m_shares.stopAsked();
    }

    void (*m_progress)(void*, const char*, int, int);
    void* m_user;
    const SceneLoadShares& m_shares;
    const int m_totalMiB;
    const std::thread::id m_thread = std::this_thread::get_id();
    std::atomic<int64_t> m_steps{0};
    char m_text[1100] = {};
};

float centreOf(const VoxelExtent& e, int32_t axis) { return (e.box[axis] + e.box[axis + 3]) * 0.5f; }

// The channel when it has elements, data and the element size.
const MeshChannel* usableChannel(const MeshVoxel& v, int32_t id, int32_t elementSize) {
    const MeshChannel* c = v.getChannel(id);
    return c && c->usable() && c->elementSize == elementSize ? c : nullptr;
}

// The structures of one load: one per group of voxels, each after the first its child.
class SplitEvenlyCallbackVoxels final : public SplitEvenlyCallback {
public:
    SplitEvenlyCallbackVoxels(const CharString& key, std::vector<VoxelWorkItem>& work, BLASWrapper*& first,
                              ProxyLoadResult& result, TLASWrapper& tlas, int32_t defaultMapChannel)
        : m_key(key),
          m_work(work),
          m_first(first),
          m_result(result),
          m_tlas(tlas),
          m_default(defaultMapChannel) {}
    void group(const int32_t* voxels, int32_t count, int64_t) override {
        BLASWrapper* blas = m_tlas.addBLAS(m_key, m_first);
        if (!m_first) m_first = blas;
        m_result.blases->add(blas);
        for (int32_t i = 0; i < count; ++i) m_work.push_back({voxels[i], blas, m_default});
    }

private:
    const CharString& m_key;
    std::vector<VoxelWorkItem>& m_work;
    BLASWrapper*& m_first;
    ProxyLoadResult& m_result;
    TLASWrapper& m_tlas;
    int32_t m_default;
};

// One voxel's geometry into its structure; addGeomDesc copies what it keeps of the voxel's
// arrays before the voxel goes back.
void loadVoxelGeometry(MeshFile& file, const char* path, const VoxelWorkItem& item, VoxelLoadStats& stats,
                       const TsUtils::IntHashMap<CharString>& names, SceneMaterialServices* materials) {
    TsUtils::HighResTimer timer;
    MeshVoxel* voxel = file.getVoxel(item.voxel, nullptr);
    stats.getVoxelNanos += timer.lap(3);
    if (!voxel) {
        ++stats.unreadable;
        return;
    }
    voxel->sortChannels();
    GeomDesc desc;
    if (describeVoxelGeometry(*voxel, item.voxel, names, materials, item.defaultMapChannel, desc)) {
        desc.file = path;  // a voxel's name alone does not say which of many proxies is broken
        timer.lap(3);
        const int32_t added = item.blas->addGeomDesc(desc, 1);
        stats.addGeomDescNanos += timer.lap(3);
        if (added >= 0) {
            ++stats.voxels;
            stats.vertices += desc.channels[0].elements.count();
            stats.faces += desc.faceCount;
        }
    }
    timer.lap(3);
    file.releaseVoxel(item.voxel, nullptr);
    stats.releaseVoxelNanos += timer.lap(3);
}

class MultiThreadedLoadVoxels final : public TsUtils::MultiThreaded {
public:
    MultiThreadedLoadVoxels(const char* path, const std::vector<VoxelWorkItem>& work,
                            const TsUtils::IntHashMap<CharString>& names, SceneMaterialServices* materials,
                            float frameRate, float frame, int32_t threads,
                            const TsUtils::MeshFileParams* fileParams, TsUtils::ProgressCallback* progress)
        : m_path(path),
          m_work(work),
          m_names(names),
          m_materials(materials),
          m_frameRate(frameRate),
          m_frame(frame),
          m_fileParams(fileParams),
          m_progress(progress),
          stats(size_t(std::max(threads, 1))) {}

    const char* getThreadName() override { return "Proxy voxels"; }
    int threadProc(int* stopCode, int*, int t, int) override {
        std::unique_ptr<MeshFile> file(TsUtils::newMeshFile(m_path));
        if (!file) {
            logError("[thread %d] newDefaultMeshFile failed for %s", t, m_path);
            return 0;
        }
        const ErrorCode e = file->initFromFile(m_path);
        if (e.isError()) {
            logError("[thread %d] Failed to read proxy file %s (%d)", t, m_path, e.getCode());
            return 0;
        }
        opened.fetch_add(1);
        file->setFrameRate(m_frameRate);
        if (m_fileParams) file->setParams(*m_fileParams);
        file->setCurrentFrame(m_frame);
        VoxelLoadStats& mine = stats[size_t(t) < stats.size() ? size_t(t) : 0];
        // The progress's stop ends the work between voxels too when no manager runs it.
        while (!(stopCode && *stopCode) && !(m_progress && m_progress->checkAbort())) {
            const int32_t i = m_next.fetch_add(1);
            if (i >= int32_t(m_work.size())) break;
            loadVoxelGeometry(*file, m_path, m_work[size_t(i)], mine, m_names, m_materials);
        }
        return 0;
    }

private:
    const char* m_path;
    const std::vector<VoxelWorkItem>& m_work;
    const TsUtils::IntHashMap<CharString>& m_names;
    SceneMaterialServices* m_materials;
    float m_frameRate, m_frame;
    const TsUtils::MeshFileParams* m_fileParams;
    TsUtils::ProgressCallback* m_progress;
    std::atomic<int32_t> m_next{0};

public:
    std::vector<VoxelLoadStats> stats;
    std::atomic<int32_t> opened{0};
};

// The frame of the file for the request: 0 for a still file, else the fixed frame or the
// frame of the animation at the time. With use_alembic_offset a cache's frames are numbered as
// it numbers them (one written from frame 1001 starts at the scene's frame 1001), else from its
// first sample.
float proxyFrame(const LoadedAsset& asset, const GeomMeshFileParams& params, ProxyLoadResult& result) {
    if (asset.frameCount <= 1) return 0.0f;
    result.animated = 1;
    const float offset = asset.isAlembic && params.useAlembicOffset ? asset.timeOffset : 0.0f;
    if (params.animOverride == 2) return params.animFrame + offset;
    return float(TsUtils::getAnimatedFrame(params.time + double(offset), params.animType, 0, asset.frameCount,
                                           params.animOffset, params.animSpeed, nullptr));
}

template <class T>
bool readValue(TsUtils::PStream& s, T& value) {
    return s.ReadBuffer(&value, int32_t(sizeof(T))).isOk();
}

}  // namespace

SplitEvenlyCallback::~SplitEvenlyCallback() = default;

void SceneLoadStats::appendCount(CharString& text, const char* label, int64_t value) {
    if (value <= 0) return;
    char number[64];
    if (TsUtils::formatLargeNumber(number, sizeof number, value, TsUtils::kLargeNumberWords) < 0) return;
    char piece[256];
    std::snprintf(piece, sizeof piece, "%s%s | ", label, number);
    if (text.length() + std::strlen(piece) <= 1023)
        text = CharString((std::string(text.c_str()) + piece).c_str());
}

void SceneLoadStats::countDropped() {
    std::atomic_ref<int64_t>(droppedObjects).fetch_add(1, std::memory_order_relaxed);
}

void SceneLoadStats::countChanged() {
    std::atomic_ref<int64_t>(changedObjects).fetch_add(1, std::memory_order_relaxed);
}

CharString SceneLoadStats::format() const {
    CharString text;
    appendCount(text, "Voxels : ", voxels);
    appendCount(text, "Uniq. vertices : ", vertices);
    appendCount(text, "Uniq. faces : ", faces);
    appendCount(text, "Nodes : ", nodes);
    appendCount(text, "Animated Nodes : ", animatedNodes);
    appendCount(text, "Meshes : ", meshes);
    appendCount(text, "Lights : ", lights);
    const struct {
        const char* label;
        int64_t nanos;
    } times[] = {{"getVoxel : ", getVoxelNanos},
                 {"voxel addGeomDesc : ", addGeomDescNanos},
                 {"releaseVoxel : ", releaseVoxelNanos}};
    for (const auto& t : times) {
        if (t.nanos <= 0) continue;
        char piece[128];
        std::snprintf(piece, sizeof piece, "%s%lld ms | ", t.label, (long long)(t.nanos / 1000000));
        if (text.length() + std::strlen(piece) <= 1023)
            text = CharString((std::string(text.c_str()) + piece).c_str());
    }
    return text;
}

int32_t proxyDefaultMapChannel(int32_t hostId) { return hostId == 2 || hostId == 3 || hostId == 7 ? 0 : 1; }

CharString proxyFrameKey(float frame) {
    char key[64];
    std::snprintf(key, sizeof key, "%.2f", double(frame));
    return CharString(key);
}

CharString proxyLoadKey(float frame, const GeomMeshFileParams& params, bool alembic) {
    if (!alembic) return proxyFrameKey(frame);
    const TsUtils::SubdivisionSettings& s = params.subdivision;
    const GeomMeshFileParams defaults;
    const TsUtils::SubdivisionSettings& d = defaults.subdivision;
    if (s.scheme == d.scheme && s.levels == d.levels && s.textureBoundaryMode == d.textureBoundaryMode &&
        s.pinBoundaries == d.pinBoundaries && s.smoothTextures == d.smoothTextures &&
        params.subdivideAllMeshes == defaults.subdivideAllMeshes)
        return proxyFrameKey(frame);
    char key[128];
    std::snprintf(key, sizeof key, "%.2f subdivision %d %d %d %d %d %d", double(frame), s.scheme, s.levels,
                  s.textureBoundaryMode, s.pinBoundaries, s.smoothTextures, params.subdivideAllMeshes);
    return CharString(key);
}

void packEdgeVisibility(const int32_t* faceInfo, int32_t entries, int32_t faces, int32_t* words) {
    for (int32_t w = 0; w < (faces + 9) / 10; ++w) words[w] = 0;
    for (int32_t j = 0; j < faces; ++j) {
        const uint32_t bits = j < entries ? uint32_t(faceInfo[3 * j + 1]) & 7u : 7u;
        words[j / 10] = int32_t(uint32_t(words[j / 10]) | bits << (3 * (j % 10)));
    }
}

namespace {

// The voxel's placing at its sample time: an Alembic object's points are in its own space and
// its transforms (the chain of its parents) in a channel of the voxel. False for none or the
// identity, whose points are used as they are.
bool voxelPlacing(const MeshVoxel& voxel, TsUtils::VoxelTransform& t) {
    if (!voxel.getTransform(0.0f, t)) return false;
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return std::memcmp(t.matrix.m, kIdentity, sizeof kIdentity) != 0 || t.offset[0] != 0.0f ||
           t.offset[1] != 0.0f || t.offset[2] != 0.0f;
}

// Points (or, with normals set, directions by the inverse transpose, of unit length) placed by
// the transform, into an array of their own: the voxel's are the file's.
TsUtils::SharedArray<TsUtils::Vector> placed(const MeshChannel& c, const TsUtils::VoxelTransform& t,
                                             bool normals) {
    TsUtils::SharedArray<TsUtils::Vector> out;
    if (!out.allocateUninitialized(c.elementCount)) return out;
    const float* m = t.matrix.m;  // columns
    float cols[9];
    std::memcpy(cols, m, sizeof cols);
    if (normals) {
        // The cofactors: the inverse transpose times the determinant, whose sign is undone.
        const float* a = m;
        const float* b = m + 3;
        const float* d = m + 6;
        auto cross = [](const float* u, const float* v, float* w) {
            w[0] = u[1] * v[2] - u[2] * v[1];
            w[1] = u[2] * v[0] - u[0] * v[2];
            w[2] = u[0] * v[1] - u[1] * v[0];
        };
        cross(b, d, cols);
        cross(d, a, cols + 3);
        cross(a, b, cols + 6);
        const float det = a[0] * cols[0] + a[1] * cols[1] + a[2] * cols[2];
        if (det < 0.0f)
            for (float& v : cols) v = -v;
    }
    const auto* in = static_cast<const float*>(c.data);
    for (int32_t i = 0; i < c.elementCount; ++i) {
        const float* p = in + 3 * size_t(i);
        float q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = p[0] * cols[r] + p[1] * cols[3 + r] + p[2] * cols[6 + r] + (normals ? 0.0f : t.offset[r]);
        if (normals) {
            const float length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
            if (length > 0.0f)
                for (float& v : q) v /= length;
        }
        out[i] = TsUtils::Vector{q[0], q[1], q[2]};
    }
    return out;
}

}  // namespace

bool describeVoxelGeometry(const MeshVoxel& voxel, int32_t index,
                           const TsUtils::IntHashMap<CharString>& names, SceneMaterialServices* materials,
                           int32_t defaultMapChannel, GeomDesc& desc) {
    const MeshChannel* positions = usableChannel(voxel, TsUtils::kChanPositions, 12);
    const MeshChannel* faces = usableChannel(voxel, TsUtils::kChanTriangles, 12);
    if (!positions || !faces || int64_t(faces->elementCount) * 3 > INT32_MAX) return false;
    char name[32];
    std::snprintf(name, sizeof name, "Voxel %d", index);
    desc.name = name;
    desc.faceCount = faces->elementCount;
    auto vectors = [](const MeshChannel& c) {
        return TsUtils::SharedArray<TsUtils::Vector>::view(static_cast<TsUtils::Vector*>(c.data),
                                                           c.elementCount);
    };
    auto indices = [](const MeshChannel& c) {
        return TsUtils::SharedArray<int32_t>::view(static_cast<int32_t*>(c.data), 3 * c.elementCount);
    };
    TsUtils::VoxelTransform placing;
    const bool moved = voxelPlacing(voxel, placing);
    GeometryChannel p;
    p.kind = kChannelPositions;
    p.elements = moved ? placed(*positions, placing, false) : vectors(*positions);
    if (p.elements.count() != positions->elementCount) return false;
    p.faceIndices = indices(*faces);
    desc.channels.add(std::move(p));
    if (const MeshChannel* normals = usableChannel(voxel, TsUtils::kChanNormals, 12))
        if (const MeshChannel* normalFaces = usableChannel(voxel, normals->dependentId, 12)) {
            GeometryChannel n;
            n.kind = kChannelNormals;
            n.elements = moved ? placed(*normals, placing, true) : vectors(*normals);
            n.faceIndices = indices(*normalFaces);
            if (n.elements.count() == normals->elementCount) desc.channels.add(std::move(n));
        }
    for (int32_t k = 0; k < TsUtils::kMaxMapChannels; ++k) {
        const MeshChannel* uvw = usableChannel(voxel, TsUtils::kChanMapVertices + k, 12);
        const MeshChannel* uvwFaces =
            uvw ? usableChannel(voxel, TsUtils::kChanMapTriangles + k, 12) : nullptr;
        if (!uvwFaces) continue;
        GeometryChannel m;
        m.kind = kChannelUVW;
        m.channelIndex = k;
        const uint32_t slot = names.find(uint32_t(k));
        if (slot != names.capacity()) m.name = names.valueAt(slot);
        m.nameIndex = m.name.empty() || !materials ? -1 : materials->channelNameId(m.name.c_str());
        m.primary = k == defaultMapChannel ? 1 : 0;
        m.elements = vectors(*uvw);
        m.faceIndices = indices(*uvwFaces);
        desc.channels.add(std::move(m));
    }
    if (const MeshChannel* info = usableChannel(voxel, TsUtils::kChanFaceInfo, 12)) {
        const int32_t* records = info->as<const int32_t>();
        const int32_t n = desc.faceCount, entries = std::min(info->elementCount, n);
        FaceChannel ids, visibility;
        ids.kind = kFaceMaterialIds;
        visibility.kind = kFaceEdgeVisibility;
        if (ids.values.allocate(n) && visibility.values.allocate((n + 9) / 10)) {
            for (int32_t j = 0; j < entries; ++j) ids.values[j] = records[3 * j + 2];
            packEdgeVisibility(records, entries, n, visibility.values.data());
            desc.intArrays.add(std::move(ids));
            desc.intArrays.add(std::move(visibility));
        }
    }
    return true;
}

ErrorCode loadVoxelsOnThreads(const char* path, const std::vector<VoxelWorkItem>& work,
                              const TsUtils::IntHashMap<CharString>& names, SceneMaterialServices* materials,
                              float frameRate, float frame, TsUtils::ThreadManager* threads,
                              std::vector<VoxelLoadStats>& stats, const TsUtils::MeshFileParams* fileParams,
                              TsUtils::ProgressCallback* progress) {
    const int32_t count = threads ? TsUtils::getNumThreads() : 1;
    MultiThreadedLoadVoxels job(path, work, names, materials, frameRate, frame, count, fileParams, progress);
    TsUtils::MultiThreaded::run(&job, threads, count, progress, 0);
    stats = job.stats;
    if (job.opened.load() == 0)
        return TsUtils::makeError(kProxyWhere, -101, "Failed to read proxy file %s", path ? path : "");
    return ErrorCode();
}

bool readVoxelFaceCounts(const char* path, std::vector<int32_t>& faceCounts) {
    faceCounts.clear();
    TsUtils::PFileStream s;
    if (!path ||
        s.OpenFile(path, TsUtils::PFileStream::kGenericRead, TsUtils::PFileStream::kFileShareRead, 0))
        return false;
    const int64_t size = s.GetSize();
    char magic[7];
    uint32_t version = 0, count = 0;
    uint64_t table = 0;
    if (s.ReadBuffer(magic, 7) || std::memcmp(magic, "tsmesh", 7) != 0) return false;
    if (!readValue(s, version) || version != uint32_t(kTsmeshVersion)) return false;
    if (!readValue(s, table) || table == 0 || int64_t(table) > size - 4) return false;
    if (s.Seek(int64_t(table)) || !readValue(s, count) || count == 0) return false;
    // The table's records are in the file.
    if (int64_t(count) > (size - int64_t(table) - 4) / kProxyRecordSize) return false;
    std::vector<uint64_t> offsets(count);
    unsigned char record[kProxyRecordSize];
    for (uint32_t i = 0; i < count; ++i) {
        if (s.ReadBuffer(record, int32_t(kProxyRecordSize))) return false;
        std::memcpy(&offsets[i], record, 8);
    }
    faceCounts.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        if (int64_t(offsets[i]) < 0 || int64_t(offsets[i]) > size || s.Seek(int64_t(offsets[i]))) {
            faceCounts.clear();
            return false;
        }
        uint32_t channels = 0;
        if (!readValue(s, channels)) continue;
        const int64_t fit = (size - int64_t(offsets[i]) - 4) / kHeaderSize;
        for (uint32_t c = 0; c < channels && int64_t(c) < fit; ++c) {
            unsigned char header[kHeaderSize];
            if (s.ReadBuffer(header, int32_t(kHeaderSize))) break;
            uint16_t id;
            std::memcpy(&id, header + 8, 2);
            if (id == TsUtils::kChanTriangles) {
                uint32_t elements;
                std::memcpy(&elements, header + 4, 4);
                faceCounts[i] = int32_t(std::min<uint32_t>(elements, INT32_MAX));
                break;
            }
        }
    }
    return true;
}

void splitEvenly(const VoxelExtent* extents, int32_t* byX, int32_t* byY, int32_t* byZ, int32_t* scratch,
                 int32_t count, SplitEvenlyCallback& callback) {
    if (count <= 0) return;
    float box[6] = {1e20f, 1e20f, 1e20f, -1e20f, -1e20f, -1e20f};
    int64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const VoxelExtent& e = extents[byX[i]];
        for (int32_t k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], e.box[k]);
            box[k + 3] = std::max(box[k + 3], e.box[k + 3]);
        }
        total += e.faces;
    }
    if (total <= kGroupFaces) {
        callback.group(byX, count, total);
        return;
    }
    int32_t axis = 0;
    float longest = std::fabs(box[3] - box[0]);
    if (std::fabs(box[4] - box[1]) > longest) axis = 1, longest = std::fabs(box[4] - box[1]);
    if (std::fabs(box[5] - box[2]) > longest) axis = 2;
    int32_t* sorted[3] = {byX, byY, byZ};
    const int32_t* along = sorted[axis];

    int64_t left = 0, best = total;
    int32_t split = -1;
    float splitValue = 0;
    for (int32_t i = 0; i < count;) {
        const float c = centreOf(extents[along[i]], axis);
        int64_t faces = 0;
        int32_t j = i;
        while (j < count && centreOf(extents[along[j]], axis) == c) faces += extents[along[j++]].faces;
        const int64_t balance = std::llabs(total - 2 * (left + faces));
        if (balance > best) {
            split = i;
            splitValue = c;
            break;
        }
        best = balance;
        left += faces;
        i = j;
    }
    if (split <= 0 || std::min(left, total - left) < kMinSideFaces) {
        callback.group(byX, count, total);
        return;
    }
    // The other two orders keep their order on both sides.
    for (int32_t k = 0; k < 3; ++k) {
        if (k == axis) continue;
        int32_t* a = sorted[k];
        int32_t n = 0;
        for (int32_t i = 0; i < count; ++i)
            if (centreOf(extents[a[i]], axis) < splitValue) scratch[n++] = a[i];
        for (int32_t i = 0; i < count; ++i)
            if (!(centreOf(extents[a[i]], axis) < splitValue)) scratch[n++] = a[i];
        std::copy(scratch, scratch + count, a);
    }
    splitEvenly(extents, byX, byY, byZ, scratch, split, callback);
    splitEvenly(extents, byX + split, byY + split, byZ + split, scratch, count - split, callback);
}

// The kind an Alembic cache's mesh file reports (MeshFile::getFileKind).
constexpr int32_t kAlembicFileKind = 2;

BLASWrapper* loadProxyMesh(Scene& scene, const char* path, const GeomMeshFileParams& params,
                           ProxyLoadResult& result, int32_t defaultMapChannel) {
    SceneAssets& assets = scene.assets();
    SceneLoadStats& loadStats = scene.stats();
    TLASWrapper* tlas = scene.tlas();
    const char* file = path ? path : "";
    // A scene load that was asked to stop reads no more.
    const bool stoppable = result.progress != nullptr;
    if (stoppable && scene.loadShares().stopAsked()) {
        setError(result, stoppedRead());
        return nullptr;
    }
    // 1. The asset of the path.
    LoadedAssetRef asset;
    const bool known = assets.contains(file);
    float frame = 0;
    CharString key;
    if (known) {
        asset = assets.find(file);
        if (!asset) {
            setError(result,
                     TsUtils::makeError(kProxyWhere, -102, "Skipping file that already failed: %s.", file));
            return nullptr;
        }
        frame = proxyFrame(*asset, params, result);
        key = proxyLoadKey(frame, params, asset->isAlembic != 0);
        const uint32_t slot = asset->frameMap.find(key.c_str());
        if (slot != asset->frameMap.capacity()) {
            ++asset->useCount;
            return asset->frameMap.valueAt(slot);
        }
    }
    // 3. Opening. A folder would only give the system's "access is denied".
    if (TsUtils::isDirectory(file)) {
        setError(result, TsUtils::makeError(kProxyWhere, -101, "'%s' is a folder, not a proxy file", file));
        if (!known) assets.markFailed(file);
        return nullptr;
    }
    std::unique_ptr<MeshFile> mesh(TsUtils::newMeshFile(file));
    if (!mesh) {
        setError(result, TsUtils::makeError(kProxyWhere, -100, "newDefaultMeshFile failed for %s", file));
        if (!known) assets.markFailed(file);
        return nullptr;
    }
    ErrorCode opened = mesh->initFromFile(file);
    if (opened.isError()) {
        if (mesh->getFileKind() == kAlembicFileKind)
            std::atomic_ref<int64_t>(loadStats.unreadableAlembicFiles)
                .fetch_add(1, std::memory_order_relaxed);
        mesh.reset();
        setError(result, TsUtils::wrapError(opened, kProxyWhere, -101, "Failed to read proxy file %s", file));
        if (!known) assets.markFailed(file);
        return nullptr;
    }
    const float frameRate =
        scene.animationState().framesPerSecond() > 0 ? scene.animationState().framesPerSecond() : 24.0f;
    mesh->setFrameRate(frameRate);
    TsUtils::MeshFileParams fileParams;
    // An Alembic cache gives the frame number of its first sample, negated (a tsmesh file would
    // read its preview for it, which nothing here uses).
    float fileFrameOffset = 0.0f;
    if (mesh->getFileKind() == kAlembicFileKind) fileParams.frameOffset = &fileFrameOffset;
    fileParams.subdivision = &params.subdivision;
    fileParams.subdivideAllMeshes = params.subdivideAllMeshes;
    std::unique_ptr<ProxyReadWatch> watch;
    if (stoppable) {
        watch =
            std::make_unique<ProxyReadWatch>(result, file, TsUtils::getFileSize(file), scene.loadShares());
        fileParams.stop = watch->stop();
    }
    mesh->setParams(fileParams);
    if (!known) {
        asset = std::make_shared<LoadedAsset>();
        asset->path = file;
        asset->useCount = 1;
        asset->sceneId = scene.sceneId();
        asset->assetId = -1;
        asset->paths = assets.newResolver();
        asset->paths->setSceneFile("");
        asset->notLiveLink = scene.liveLinkActive() ? 0 : 1;
        assets.insertPath(file, asset);
        asset->isAlembic = mesh->getFileKind() == 2 ? 1 : 0;
        asset->frameCount = mesh->getNumFrames();
        asset->timeOffset = fileFrameOffset;
        frame = proxyFrame(*asset, params, result);
        key = proxyLoadKey(frame, params, asset->isAlembic != 0);
    } else {
        ++asset->useCount;
    }
    mesh->setCurrentFrame(frame);
    // An Alembic object hidden at this frame (its "visible" property, or a parent's) is not drawn.
    mesh->updateVisibility(TsUtils::MeshBitMask());
    const int32_t voxelCount = mesh->getNumVoxels();

    // 4. The mapping-channel names of the mesh-set voxels, and the geometry voxels.
    TsUtils::IntHashMap<CharString> names{10, 0.8f, 0.25f};
    std::vector<int32_t> geometry;
    int32_t notDrawn = 0, hidden = 0;
    for (int32_t i = 0; i < voxelCount; ++i) {
        const uint32_t flags = mesh->getVoxelFlags(i);
        if (flags & TsUtils::kVoxelFlagPreview) {
            if (MeshVoxel* v = mesh->getVoxel(i, nullptr)) {
                const MeshChannel* c = v->getChannel(TsUtils::kChanMeshSets);
                TsUtils::DefaultMeshSetsData sets;
                if (c && c->data && sets.readFromBuffer(c->data, int64_t(c->byteSize())).isOk())
                    for (int32_t kind : {TsUtils::kMeshSetNames0, TsUtils::kMeshSetNames1})
                        for (int32_t s = 0, n = sets.getNumSets(kind); s < n; ++s) {
                            const char* name = sets.getSetName(kind, s);
                            if (!name) continue;
                            const int32_t index = sets.findSetIndexAnyKind(name);
                            if (index >= 0) names.insert(uint32_t(index), CharString(name));
                        }
                mesh->releaseVoxel(i, nullptr);
            }
        } else if ((flags & TsUtils::kVoxelFlagHidden) && !(flags & TsUtils::kVoxelFlagRepeated)) {
            ++hidden;
        } else if (flags & TsUtils::kVoxelFlagMesh) {
            geometry.push_back(i);
        } else if (flags & (TsUtils::kVoxelFlagHair | TsUtils::kVoxelFlagParticles)) {
            ++notDrawn;
        }
    }
    // Curves and points are read from the file but only meshes are drawn: the user is told.
    if (notDrawn > 0)
        logWarning("'%s': %d curve or point object%s not drawn (only meshes of a proxy file are)", file,
                   notDrawn, notDrawn == 1 ? " is" : "s are");
    std::vector<VoxelWorkItem> work;
    BLASWrapper* first = nullptr;
    const int32_t before = result.blases->count();
    std::vector<int32_t> faceCounts;
    if (!geometry.empty() && readVoxelFaceCounts(file, faceCounts) &&
        int32_t(faceCounts.size()) == voxelCount) {
        std::vector<VoxelExtent> extents(size_t(voxelCount), VoxelExtent{{0, 0, 0, 0, 0, 0}, 0});
        for (int32_t v : geometry) {
            const TsUtils::MeshBox b = mesh->getVoxelBBox(v);
            VoxelExtent& e = extents[size_t(v)];
            std::memcpy(e.box, b.min, 12);
            std::memcpy(e.box + 3, b.max, 12);
            e.faces = faceCounts[size_t(v)];
        }
        std::vector<int32_t> sorted[3] = {geometry, geometry, geometry}, scratch(geometry.size());
        for (int32_t k = 0; k < 3; ++k)
            std::stable_sort(sorted[k].begin(), sorted[k].end(), [&](int32_t a, int32_t b) {
                return centreOf(extents[size_t(a)], k) < centreOf(extents[size_t(b)], k);
            });
        SplitEvenlyCallbackVoxels groups(key, work, first, result, *tlas, defaultMapChannel);
        splitEvenly(extents.data(), sorted[0].data(), sorted[1].data(), sorted[2].data(), scratch.data(),
                    int32_t(geometry.size()), groups);
    } else {
        for (int32_t v : geometry) {
            CharString name = key;
            if (first) {
                char suffix[32];
                std::snprintf(suffix, sizeof suffix, " - voxel %d", v);
                name = CharString((std::string(key.c_str()) + suffix).c_str());
            }
            BLASWrapper* blas = tlas->addBLAS(name, first);
            if (!first) first = blas;
            result.blases->add(blas);
            work.push_back({v, blas, defaultMapChannel});
        }
    }
    mesh.reset();
    if (result.error) result.error->clear();
    if (work.empty() && hidden > 0) {
        // Everything is hidden at this frame: an empty structure, so that an animated instance
        // shows nothing now instead of keeping the frame before, and its meshes where they show.
        first = tlas->addBLAS(key, nullptr);
        result.blases->add(first);
        asset->frameMap.insert(key.c_str(), first);
        first->sourceName = asset->path;
        return first;
    }
    if (work.empty()) {
        logInfo("No triangles in '%s'", file);
        return nullptr;
    }

    // 5. The voxels' geometry on every thread, each with its file object.
    if (watch) watch->tell();
    std::vector<VoxelLoadStats> stats;
    ErrorCode loaded = loadVoxelsOnThreads(file, work, names, scene.materials(), frameRate, frame,
                                           scene.threadManager(), stats, &fileParams, watch.get());
    if (stoppable && scene.loadShares().stopAsked()) {
        // Stopped while it read: no part of the mesh stays, and the file did not fail.
        for (int32_t i = result.blases->count() - 1; i >= before; --i) tlas->removeBLAS((*result.blases)[i]);
        result.blases->setCount(before);
        if (known)
            --asset->useCount;
        else
            assets.erasePath(file);
        setError(result, stoppedRead());
        return nullptr;
    }
    // A file none of whose voxels can be read is damaged, not a mesh of nothing: loading it
    // empty would let a job render a blank image and call it done.
    int32_t unreadable = 0;
    for (const VoxelLoadStats& s : stats) unreadable += s.unreadable;
    if (loaded.isOk() && unreadable == int32_t(work.size()))
        loaded = TsUtils::makeError(kProxyWhere, -101,
                                    "Failed to read proxy file %s: none of its %d mesh voxels could be read",
                                    file, unreadable);
    if (loaded.isError()) {
        // No thread could read the file: the structures stay empty, and the load failed.
        for (int32_t i = result.blases->count() - 1; i >= before; --i) tlas->removeBLAS((*result.blases)[i]);
        result.blases->setCount(before);
        setError(result, std::move(loaded));
        return nullptr;
    }

    // 9. Completion.
    SceneLoadStats local;
    for (const VoxelLoadStats& s : stats) {
        local.voxels += s.voxels;
        local.vertices += s.vertices;
        local.faces += s.faces;
        local.getVoxelNanos += s.getVoxelNanos;
        local.addGeomDescNanos += s.addGeomDescNanos;
        local.releaseVoxelNanos += s.releaseVoxelNanos;
    }
    std::atomic_ref<int64_t>(loadStats.vertices).fetch_add(local.vertices);
    std::atomic_ref<int64_t>(loadStats.faces).fetch_add(local.faces);
    loadStats.voxels += local.voxels;
    loadStats.getVoxelNanos += local.getVoxelNanos;
    loadStats.addGeomDescNanos += local.addGeomDescNanos;
    loadStats.releaseVoxelNanos += local.releaseVoxelNanos;
    logInfo("Loaded '%s' | %s", file, local.format().c_str());
    // A broken voxel costs the mesh only its own geometry, which the user is told of.
    if (unreadable > 0) {
        logWarning("'%s': %d of %zu voxels could not be read; the mesh is loaded without them", file,
                   unreadable, work.size());
        loadStats.countChanged();
    }
    asset->frameMap.insert(key.c_str(), first);
    first->sourceName = asset->path;
    return first;
}

}  // namespace nebx
