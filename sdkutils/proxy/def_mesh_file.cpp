/*
 * Reads a tsmesh file in two stages: opening it loads only the frame tables, and each voxel's data
 * is read when somebody asks for it. A request goes from getVoxel through the record's slot to a
 * Loader, which calls loadVoxel to seek, read and, for preview voxels, thin the data by the masks.
 * Each voxel obtained has to be released again. The calls by index work on the current frame, so
 * setCurrentFrame decides which records they see. All reads share one stream, whose position is
 * guarded by the file lock. The factory that picks a reader by extension and the time-to-frame
 * mapping of animated proxies stand apart from this state.
 */
#include "sdkutils/proxy/def_mesh_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/os/text_escape.h"
#include "sdkutils/proxy/tsmesh_format.h"

using namespace TsUtils;

namespace TsUtils {

namespace {

// The extension is stored in lower case, without its dot and cut to 15 characters, the form
// lowerExtension also gives a file's extension before the two are compared.
struct MeshFileKind {
    char extension[16];
    MeshFileMaker maker;
};

// Filled during static initialisation by the libraries of other file kinds.
std::vector<MeshFileKind>& meshFileKinds() {
    // A function-local static is built at the first call, so a registration running during static
    // initialisation finds the list ready, whatever order the translation units start in.
    static std::vector<MeshFileKind> kinds;
    return kinds;
}

// Copies at most 15 characters into a zeroed buffer, so the result is always terminated.
// Extensions that differ only after the 15th character therefore count as equal.
void lowerExtension(const char* in, char out[16]) {
    std::memset(out, 0, 16);
    std::strncpy(out, in, 15);
    for (int i = 0; i < 16; ++i) out[i] = char(kxos::asciiLower(out[i]));
}

}  // namespace

bool registerMeshFileKind(const char* extension, MeshFileMaker maker) {
    if (!extension || !maker) return false;
    MeshFileKind kind;
    lowerExtension(extension, kind.extension);
    kind.maker = maker;
    // Replacing the maker in place keeps one entry per extension, so the lookup in newMeshFile can
    // stop at its first match.
    for (MeshFileKind& k : meshFileKinds())
        if (std::strcmp(k.extension, kind.extension) == 0) {
            k.maker = maker;
            return true;
        }
    meshFileKinds().push_back(kind);
    return true;
}

MeshFile* newMeshFile(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    // The last dot of the whole name is taken, folders included: "dir.v2/mesh" gives the extension
    // "v2/mesh", which normally matches no kind and so ends as a tsmesh file.
    const char* dot = std::strrchr(fileName, '.');
    if (dot) {
        char extension[16];
        lowerExtension(dot + 1, extension);
        for (const MeshFileKind& k : meshFileKinds())
            if (std::strcmp(k.extension, extension) == 0) return k.maker();
        // Alembic caches need the Alembic library linked in.
        if (std::strcmp(extension, "abc") == 0) return nullptr;
    }
    return new (std::nothrow) DefMeshFile;
}

// speedOut is set to the plain speed first; the branches that hold or run backwards overwrite it.
double getAnimatedFrame(double time, int32_t mode, int32_t start, int32_t length, double offset, double speed,
                        double* speedOut) {
    if (speedOut) *speedOut = speed;
    const double s = double(start), n = double(length);
    // Returning here also keeps the fmod calls below from dividing by zero: with a length of 1,
    // the period of mode 2 would be 2 * 1 - 2 = 0.
    if (length <= 1) {
        if (mode == 3 && speedOut) *speedOut = 0;
        return mode == 3 ? 0.0 : s;
    }
    const double u = (time - s) * speed + offset;
    switch (mode) {
        case 1:
            return s + std::min(std::max(u, 0.0), n - 1);
        case 2: {
            // The end frames are not doubled at the turn, hence 2n - 2. For length 5, start 0 and
            // speed 1, the period is 8: at time 6, l = 6 is past the last frame and folds to 8 - 6
            // = 2, with the speed reported as -1.
            const double period = 2 * n - 2;
            double l = std::fmod(u, period);
            if (l < 0) l += period;
            if (l >= n) {
                l = period - l;
                if (speedOut) *speedOut = -speed;
            }
            return l + s * speed;
        }
        case 3:
            if (speedOut) *speedOut = 0;
            return std::min(std::max(s + offset, 0.0), n - 1);
        default: {
            double l = std::fmod(u, n);
            // std::fmod keeps the sign of its first argument, so a time before the start gives a
            // negative remainder: u = -1 with n = 5 becomes frame 4 of the loop.
            if (l < 0) l += n;
            return l + s;
        }
    }
}

}  // namespace TsUtils

namespace {

constexpr const char* kInit = "DefMeshFile::init";

// Bits are counted from the lowest of each byte, so index 10 is bit 2 of byte 1. There is no range
// check: callers first compare the mask's bit count with the number of elements.
bool bit(const std::vector<uint8_t>& mask, int32_t j) { return (mask[size_t(j) / 8] >> (j % 8)) & 1; }

// Copies no more bytes than the bit count needs and lowers the bit count to what those bytes hold:
// 20 bits declared with 2 bytes give min(20, 16) = 16. A null mask gives 0 bits, which switches
// that mask off in applyPreviewMasks.
void copyMask(const MeshBitMask& from, std::vector<uint8_t>& to, int32_t& bits) {
    const int32_t bytes = from.bytes ? std::min(from.byteCount, (std::max(from.bitCount, 0) + 7) / 8) : 0;
    to.assign(from.bytes, from.bytes + std::max(bytes, 0));
    bits = std::min(from.bitCount, bytes * 8);
}

}  // namespace

// Builds the record's voxel from the file under the file lock.
class DefMeshFile::Loader final : public VoxelBuilder {
public:
    Loader(DefMeshFile& file, int32_t index, uint64_t tag) : m_file(file), m_index(index), m_tag(tag) {}
    MeshVoxel* buildVoxel() override {
        ErrorCode error;
        MeshVoxel* voxel = m_file.loadVoxel(m_index, m_tag, error);
        if (!voxel) {
            // The reporter is called before m_errorLock is taken. That mutex is not recursive, so
            // a reporter that calls lastVoxelError under it would deadlock; called here, it still
            // sees the previous error.
            if (m_file.m_errorReporter) m_file.m_errorReporter->reportError(error);
            std::lock_guard<std::mutex> guard(m_file.m_errorLock);
            m_file.m_lastVoxelError = error;
        }
        return voxel;
    }

private:
    DefMeshFile& m_file;
    int32_t m_index;
    uint64_t m_tag;
};

DefMeshFile::DefMeshFile() = default;

DefMeshFile::~DefMeshFile() { freeData(); }

// ---- Opening ----------------------------------------------------------------------------------

ErrorCode DefMeshFile::initFromFile(const char* fileName) {
    // Dropping the old frames and stream first lets one object open several files in turn.
    freeData();
    m_fileName = fileName ? fileName : "";
    const char* name = m_fileName.c_str();
    ErrorCode e = m_stream.OpenFile(name, PFileStream::kGenericRead, PFileStream::kFileShareRead, 0);
    if (e) return wrapError(e, kInit, -1, "Cannot open input file \"%s\"!", name);
    e = readHeader(m_stream);
    if (e) return wrapError(e, kInit, -2, "Error reading header of input file \"%s\"!", name);
    uint64_t table = 0;
    // Worked out before the table offset is read, because that call moves the stream to the table.
    // With the header ending at byte 100, the 8-byte offset follows and voxel data may start at
    // 108.
    m_dataStart = uint64_t(m_stream.Tell()) + sizeof table;
    e = readTableOffsetAndSeekTo(m_stream, table);
    if (e) return wrapError(e, kInit, -3, "Error reading table offset of input file \"%s\"!", name);
    m_tableOffset = table;
    // One table per frame: a count, then that many records. A count of 0 ends the list, and so
    // does a failed read once at least one frame is known; a failed read before that is an error.
    // A 0 as the very first count is accepted and leaves a file without frames.
    for (;;) {
        uint32_t count = 0;
        e = m_stream.ReadBuffer(&count, 4);
        if (e) {
            if (!m_frames.empty()) break;
            return wrapError(e, kInit, -4, "No frame information in input file \"%s\"!", name);
        }
        if (count == 0) break;
        // The records of a frame are in the file: a count the file cannot hold is not allocated.
        const int64_t left = bytesLeft(m_stream);
        // A negative left skips the size test; the INT32_MAX limit holds regardless, since the
        // count is kept as int32_t.
        if (count > uint32_t(INT32_MAX) ||
            (left >= 0 && uint64_t(count) * kTsmeshVoxelRecordSize > uint64_t(left)))
            return makeError(
                kInit, -6, "Error reading voxel information from input file \"%s\" with %d number of voxels!",
                name, int32_t(std::min<uint32_t>(count, INT32_MAX)));
        Frame frame;
        frame.voxels.reset(new (std::nothrow) VoxelRecord[count]);
        std::unique_ptr<unsigned char[]> raw(
            new (std::nothrow) unsigned char[size_t(count) * kTsmeshVoxelRecordSize]);
        if (!frame.voxels || !raw) {
            freeData();
            return makeError(kInit, -5,
                             "Memory allocation failed for input file \"%s\" with %d number of voxels!", name,
                             int32_t(count));
        }
        frame.count = int32_t(count);
        e = m_stream.ReadBuffer(raw.get(), int32_t(count * kTsmeshVoxelRecordSize));
        if (e)
            return wrapError(
                e, kInit, -6,
                "Error reading voxel information from input file \"%s\" with %d number of voxels!", name,
                int32_t(count));
        // Fields are copied one by one from bytes 0, 8, 20 and 32 of the record, because
        // VoxelRecord also has members that exist only in memory. Those keep their defaults, among
        // them the primitiveCount of -1 that marks a voxel as not yet counted.
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* r = raw.get() + size_t(i) * kTsmeshVoxelRecordSize;
            VoxelRecord& v = frame.voxels[i];
            std::memcpy(&v.offset, r, 8);
            std::memcpy(v.box.min, r + 8, 12);
            std::memcpy(v.box.max, r + 20, 12);
            std::memcpy(&v.flags, r + 32, 4);
        }
        m_frames.push_back(std::move(frame));
    }
    m_currentFrame = 0;
    return ErrorCode();
}

// Slots are emptied while their records still exist, since clearing m_frames destroys them. Masks,
// the id remap and the extra entries are not part of the file's data and stay.
void DefMeshFile::freeData() {
    for (Frame& f : m_frames)
        for (int32_t i = 0; i < f.count; ++i) freeVoxelSlot(f.voxels[i].slot);
    m_frames.clear();
    if (m_stream.IsOpen()) m_stream.Close();
}

// ---- Frames and records -----------------------------------------------------------------------

void DefMeshFile::setCurrentFrame(float frame) {
    const int32_t n = int32_t(m_frames.size());
    if (n > 0) {
        // NaN and infinity select frame 0, since std::fmod has no usable result for them. With 4
        // frames, -0.25 wraps to 3.75: frame 3, fraction 0.75.
        double f = std::isfinite(frame) ? std::fmod(double(frame), double(n)) : 0.0;
        if (f < 0) f += n;
        // A tiny negative frame such as -1e-20 rounds to exactly n when n is added, and the floor
        // would then name a frame past the end. The min keeps it on the last frame, with fraction
        // 1.
        const int32_t k = std::min(int32_t(std::floor(f)), n - 1);
        m_currentFrame = k;
        m_frameFraction = float(f - k);
    }
    // The ids come from the preview voxel of the current frame, so a frame change makes
    // getResolvedId read them again.
    m_idsResolved = 0;
    m_meshSets.clear();
    m_resolvedIds.clear();
}

// The one bounds check for frame and index; null stands for no such voxel. The pointer is valid
// until the frames are freed.
DefMeshFile::VoxelRecord* DefMeshFile::record(int32_t frame, int32_t index) {
    if (frame < 0 || frame >= int32_t(m_frames.size())) return nullptr;
    Frame& f = m_frames[size_t(frame)];
    return index >= 0 && index < f.count ? &f.voxels[index] : nullptr;
}

int32_t DefMeshFile::getNumVoxels() { return m_frames.empty() ? 0 : m_frames[size_t(m_currentFrame)].count; }

MeshBox DefMeshFile::getVoxelBBox(int32_t index, uint32_t) {
    const VoxelRecord* r = record(m_currentFrame, index);
    return r ? r->box : MeshBox();
}

uint32_t DefMeshFile::getVoxelFlags(int32_t index) {
    const VoxelRecord* r = record(m_currentFrame, index);
    return r ? r->flags : 0;
}

// ---- Voxels -----------------------------------------------------------------------------------

MeshVoxel* DefMeshFile::loadVoxel(int32_t index, uint64_t tag, ErrorCode& error) {
    VoxelRecord* r = record(m_currentFrame, index);
    // Wraps the cause with the voxel and file name but keeps its code, so callers can still tell
    // the kinds of failure apart.
    auto fail = [&](ErrorCode& cause) -> MeshVoxel* {
        error = wrapError(cause, "DefMeshFile::getVoxel", cause.getCode(),
                          "Error loading voxel %d for mesh file \"%s\"", index, m_fileName.c_str());
        return nullptr;
    };
    // The record pointer is used unchecked here: getVoxel has already turned away an index out of
    // range.
    if (!inVoxelData(r->offset)) {
        ErrorCode outside = makeError("DefMeshFile::getVoxel", -1,
                                      "The voxel's offset %llu lies outside the voxel data (%llu to %llu)",
                                      (unsigned long long)r->offset, (unsigned long long)m_dataStart,
                                      (unsigned long long)m_tableOffset);
        return fail(outside);
    }
    ErrorCode e = m_stream.Seek(int64_t(r->offset));
    if (e) return fail(e);
    auto* voxel = new (std::nothrow) MeshVoxel;
    if (!voxel) {
        e = makeError("DefMeshFile::getVoxel", -1, "Out of memory");
        return fail(e);
    }
    // The voxel remembers its frame and index so that releaseVoxelMesh can find its slot again,
    // even after the current frame has changed.
    voxel->frameIndex = m_currentFrame;
    voxel->detailValue = r->detailValue;
    voxel->voxelIndex = index;
    voxel->setMeshContext(m_meshContext);
    voxel->tag = tag;
    voxel->keepFlag = m_keepVoxels;
    e = voxel->load(m_stream, m_frameFraction, &m_loadLevel, &m_detailScale, &m_viewSwitch, &m_stop);
    if (e) {
        delete voxel;
        return fail(e);
    }
    // Masks are applied only at this point, so one set later does not alter a voxel that is
    // already built. They have to be set before the preview voxel is loaded.
    if (r->flags & kVoxelFlagPreview) applyPreviewMasks(*voxel);
    return voxel;
}

MeshVoxel* DefMeshFile::getVoxel(int32_t index, uint32_t, int64_t* memory, uint64_t tag) {
    VoxelRecord* r = record(m_currentFrame, index);
    if (!r) return nullptr;
    Loader loader(*this, index, tag);
    return acquireVoxel(r->slot, m_fileLock, tag, memory, loader);
}

// Looks in the current frame. A voxel obtained before a setCurrentFrame call has to go back
// through releaseVoxelMesh, or the slot of another frame would be released.
void DefMeshFile::releaseVoxel(int32_t index, int64_t* memory) {
    if (VoxelRecord* r = record(m_currentFrame, index)) releaseVoxelSlot(r->slot, m_keepVoxels != 0, memory);
}

void DefMeshFile::releaseVoxelMesh(MeshVoxel* voxel, int64_t* memory) {
    if (!voxel) return;
    const int32_t frame = voxel->frameIndex >= 0 && voxel->frameIndex < int32_t(m_frames.size())
                              ? voxel->frameIndex
                              : m_currentFrame;
    if (VoxelRecord* r = record(frame, voxel->voxelIndex))
        releaseVoxelSlot(r->slot, m_keepVoxels != 0, memory);
}

ErrorCode DefMeshFile::lastVoxelError() const {
    std::lock_guard<std::mutex> guard(m_errorLock);
    return m_lastVoxelError;
}

void DefMeshFile::setKeepVoxels(int32_t keep) {
    const uint8_t k = keep ? 1 : 0;
    if (k == m_keepVoxels) return;
    m_keepVoxels = k;
    if (m_frames.empty()) return;
    Frame& f = m_frames[size_t(m_currentFrame)];
    // Only the current frame's slots are visited; voxels of other frames keep the flag they were
    // loaded with.
    for (int32_t i = 0; i < f.count; ++i) {
        VoxelSlot& slot = f.voxels[i].slot;
        // Set anew for every slot, because a failed compare-exchange overwrites it with the state
        // it found. The exchange succeeds only when the state is exactly kExists, with no users
        // added.
        uint32_t kept = VoxelSlot::kExists;
        if (!k && slot.state.compare_exchange_strong(kept, 0)) {
            // Nobody uses a kept voxel any more.
            MeshVoxel* v = slot.voxel.exchange(nullptr);
            if (v) {
                v->freeData();
                delete v;
            }
            continue;
        }
        // Counts this thread as a user while it changes the flag, and takes itself off again
        // below. The voxel's own lock covers the write.
        slot.state.fetch_add(1);
        if (slot.state.load() & VoxelSlot::kExists)
            if (MeshVoxel* v = slot.voxel.load()) {
                v->lock();
                v->keepFlag = k;
                v->unlock();
            }
        slot.state.fetch_sub(1);
    }
}

// ---- Preview ----------------------------------------------------------------------------------

void DefMeshFile::setPreviewFaceMask(const MeshBitMask& mask) { copyMask(mask, m_faceMask, m_faceMaskBits); }
void DefMeshFile::setPreviewStrandMask(const MeshBitMask& mask) {
    copyMask(mask, m_strandMask, m_strandMaskBits);
}
void DefMeshFile::setPreviewParticleMask(const MeshBitMask& mask) {
    copyMask(mask, m_particleMask, m_particleMaskBits);
}

void DefMeshFile::applyPreviewMasks(MeshVoxel& v) const {
    // Packs the kept elements to the front in their old order and returns their number. With mask
    // bits 1, 0, 1, 1, elements 2 and 3 move to places 1 and 2 and the result is 3. The target is
    // never behind the source, so no unread element is overwritten; the memory block keeps its
    // size.
    auto keepElements = [](MeshChannel& c, const std::vector<uint8_t>& mask, int32_t count) {
        int32_t kept = 0;
        char* p = static_cast<char*>(c.data);
        const size_t size = size_t(c.elementSize);
        for (int32_t j = 0; j < count; ++j)
            if (bit(mask, j)) {
                if (kept != j) std::memmove(p + size_t(kept) * size, p + size_t(j) * size, size);
                ++kept;
            }
        return kept;
    };
    MeshChannel* triangles = v.getChannel(kChanTriangles);
    // A mask shorter than the channel leaves it whole, because the bits beyond its end can't be
    // read.
    if (triangles && triangles->data && m_faceMaskBits > 0 && m_faceMaskBits >= triangles->elementCount) {
        // Taken before the triangle count is overwritten, since the face information has to be
        // packed by the original indices.
        const int32_t count = triangles->elementCount;
        triangles->elementCount = keepElements(*triangles, m_faceMask, count);
        MeshChannel* faces = v.getChannel(kChanFaceInfo);
        if (faces && faces->data) keepElements(*faces, m_faceMask, std::min(count, faces->elementCount));
    }
    MeshChannel* points = v.getChannel(kChanHairPoints);
    MeshChannel* counts = v.getChannel(kChanHairCounts);
    if (points && counts && points->data && counts->data && counts->elementSize == 4 &&
        m_strandMaskBits > 0 && m_strandMaskBits >= counts->elementCount) {
        int32_t* n = counts->as<int32_t>();
        char* p = static_cast<char*>(points->data);
        const size_t size = size_t(points->elementSize);
        // Both positions are in points, not strands. Counts 3, 2, 4 with strand 1 masked out:
        // strand 0 stays, strand 1 moves read to 5, and the 4 points of strand 2 go from 5 to 3.
        // That leaves counts 3, 4 and 7 points.
        int64_t read = 0, written = 0;
        int32_t keptStrands = 0;
        for (int32_t j = 0; j < counts->elementCount; ++j) {
            const int32_t k = n[j];
            if (bit(m_strandMask, j)) {
                if (written != read)
                    std::memmove(p + size * size_t(written), p + size * size_t(read), size * size_t(k));
                written += k;
                n[keptStrands++] = k;
            }
            read += k;
        }
        counts->elementCount = keptStrands;
        points->elementCount = int32_t(written);
    }
    MeshChannel* particles = v.getChannel(kChanParticlePositions);
    if (particles && particles->data && m_particleMaskBits > 0 &&
        m_particleMaskBits >= particles->elementCount)
        particles->elementCount = keepElements(*particles, m_particleMask, particles->elementCount);
}

// Only the last flagged voxel is tried: if it fails to load, the result is null although index is
// already set. Without a flagged voxel, index is left as it was.
MeshVoxel* DefMeshFile::getPreviewVoxel(int32_t* index) {
    for (int32_t i = getNumVoxels() - 1; i >= 0; --i)
        if (getVoxelFlags(i) & kVoxelFlagPreview) {
            if (index) *index = i;
            return getVoxel(i, nullptr);
        }
    return nullptr;
}

void DefMeshFile::setParams(const MeshFileParams& params) {
    // Stored before the preview voxel is requested, because loadVoxel hands m_stop to the read.
    m_stop = params.stop;
    if (!params.frameOffset) return;
    int32_t index = -1;
    MeshVoxel* preview = getPreviewVoxel(&index);
    if (!preview) return;
    const MeshChannel* c = preview->getChannel(kChanFrameOffset);
    // The caller's value stays as it was when the preview voxel has no such channel or fewer than
    // 4 bytes in it.
    if (c && c->data && c->byteSize() >= 4) std::memcpy(params.frameOffset, c->data, 4);
    releaseVoxel(index, nullptr);
}

// ---- Ids, details, visibility -----------------------------------------------------------------

ResolvedId DefMeshFile::getResolvedId(uint32_t, int32_t id) {
    if (!m_idsResolved) {
        std::lock_guard<std::recursive_mutex> guard(m_resolveLock);
        if (!m_idsResolved) {
            int32_t index = -1;
            // Without a resolver no voxel is loaded, yet the ids still count as resolved below. A
            // resolver set afterwards takes effect only after the next setCurrentFrame, so it
            // belongs before the first lookup.
            MeshVoxel* preview = m_nameResolver ? getPreviewVoxel(&index) : nullptr;
            const MeshChannel* sets = preview ? preview->getChannel(kChanMeshSets) : nullptr;
            if (sets && sets->data) {
                m_meshSets.clear();
                m_meshSets.readFromBuffer(sets->data, int64_t(sets->byteSize()));
                m_resolvedIds.clear();
                for (const auto& entry : m_meshSets.idNames())
                    m_resolvedIds.insert(entry.key, m_nameResolver->resolveName(entry.value.c_str()));
            }
            if (preview) releaseVoxel(index, nullptr);
            // Set even when no sets were found, so that a file without them does not load its
            // preview voxel at every lookup.
            m_idsResolved = 1;
        }
    }
    if (!m_nameResolver || m_resolvedIds.count() == 0) return ResolvedId();
    const uint32_t slot = m_resolvedIds.find(uint32_t(id));
    // The map's find gives capacity() for a missing key, which becomes an empty ResolvedId here.
    return slot != m_resolvedIds.capacity() ? m_resolvedIds.valueAt(slot) : ResolvedId();
}

void DefMeshFile::assignDetailValues(MeshDetailResolver* resolver) {
    if (resolver && !m_frames.empty()) {
        Frame& f = m_frames[size_t(m_currentFrame)];
        for (int32_t i = 0; i < f.count; ++i) {
            const MeshBox& b = f.voxels[i].box;
            const float centre[3] = {(b.min[0] + b.max[0]) * 0.5f, (b.min[1] + b.max[1]) * 0.5f,
                                     (b.min[2] + b.max[2]) * 0.5f};
            // The value waits in the record until loadVoxel copies it, so voxels loaded earlier
            // keep their old one. Records of other frames are not touched.
            f.voxels[i].detailValue = resolver->detailValue(centre);
        }
    }
    m_detailResolver = resolver;
}

void DefMeshFile::updateVisibility(const MeshBitMask& mask) {
    const int32_t n = getNumVoxels();
    // A mask that doesn't cover every voxel of the frame is ignored as a whole, so visibility is
    // never updated for only some of them.
    if (n == 0 || !mask.bytes || mask.bitCount < n || mask.byteCount * 8 < n) return;
    Frame& f = m_frames[size_t(m_currentFrame)];
    for (int32_t i = 0; i < n; ++i) {
        const bool visible = (mask.bytes[i / 8] >> (i % 8)) & 1;
        if (visible)
            f.voxels[i].flags &= ~uint32_t(kVoxelFlagHidden);
        else
            f.voxels[i].flags |= kVoxelFlagHidden;
    }
}

// A count of 0 clears the table, after which remapId returns ids unchanged.
void DefMeshFile::setIdRemap(const int32_t* values, int32_t count) {
    if (count < 0 || (count > 0 && !values)) return;
    m_idRemap.assign(values, values + count);
}

// With the table {5, 7}, id 1 gives 7, while 2 and -1 lie outside and give 0.
int32_t DefMeshFile::remapId(int32_t id) {
    if (m_idRemap.empty()) return id;
    return id >= 0 && id < int32_t(m_idRemap.size()) ? m_idRemap[size_t(id)] : 0;
}

ResolvedId DefMeshFile::getExtraEntry(int32_t index) {
    return index >= 0 && index < int32_t(m_extraEntries.size()) ? m_extraEntries[size_t(index)]
                                                                : ResolvedId();
}

// Adds to the entries already there; their indices stay as they are.
void DefMeshFile::appendExtraEntries(const Table<ResolvedId>& entries) {
    for (const ResolvedId& e : entries) m_extraEntries.push_back(e);
}

// ---- Primitive counts -------------------------------------------------------------------------

namespace {

// The order decides for a voxel with several kind flags: particles before hair before mesh. Hair
// is counted by its counts channel, so the result is strands, not points.
int32_t countedChannel(uint32_t flags) {
    if (flags & kVoxelFlagParticles) return kChanParticlePositions;
    if (flags & kVoxelFlagHair) return kChanHairCounts;
    if (flags & kVoxelFlagMesh) return kChanTriangles;
    return -1;
}

}  // namespace

// Needs the file lock, which getNumPrimitives holds, because it may move the shared stream. Counts
// come from the loaded voxel when there is one, else from the channel headers in the file.
void DefMeshFile::countPrimitives(VoxelRecord& r) {
    const int32_t counted = countedChannel(r.flags);
    // Zero rather than -1 from the start: if a read below fails, the voxel counts as empty and is
    // not read again at the next call.
    r.primitiveCount = 0;
    r.instanceCount = 0;
    std::vector<int32_t> repeats;
    MeshVoxel* loaded = (r.slot.state.load() & VoxelSlot::kExists) ? r.slot.voxel.load() : nullptr;
    if (loaded) {
        if (const MeshChannel* c = counted >= 0 ? loaded->getChannel(counted) : nullptr)
            r.primitiveCount = c->elementCount;
        if (const MeshChannel* c = loaded->getChannel(kChanRepeatedBy); c && c->data && c->elementSize == 4)
            repeats.assign(c->as<const int32_t>(), c->as<const int32_t>() + c->elementCount);
    } else {
        // Only the headers, and the data of channel 49 when the voxel has one.
        MeshVoxel headers;
        uint32_t n = 0;
        if (!inVoxelData(r.offset) || m_stream.Seek(int64_t(r.offset)) || m_stream.ReadBuffer(&n, 4)) return;
        const int64_t left = bytesLeft(m_stream);
        if (n > kTsmeshMaxChannels ||
            (left >= 0 && uint64_t(n) * kTsmeshChannelHeaderSize > uint64_t(left)) ||
            !headers.allocChannels(int32_t(n)))
            return;
        int32_t repeatIndex = -1;
        for (uint32_t i = 0; i < n; ++i) {
            unsigned char h[kTsmeshChannelHeaderSize];
            if (m_stream.ReadBuffer(h, kTsmeshChannelHeaderSize)) return;
            MeshChannel& c = headers.channels[i];
            std::memcpy(&c.elementSize, h, 4);
            std::memcpy(&c.elementCount, h + 4, 4);
            std::memcpy(&c.id, h + 8, 2);
            std::memcpy(&c.dependentId, h + 10, 2);
            std::memcpy(&c.flags, h + 12, 4);
            // The flag word comes from the file, and no data has been allocated for this channel
            // yet, so it must not be marked as owned.
            c.flags &= ~uint32_t(kChanFlagOwned);
            if (c.elementSize < 0 || c.elementCount < 0) return;
            if (int32_t(c.id) == counted && r.primitiveCount == 0) r.primitiveCount = c.elementCount;
            if (c.id == kChanRepeatedBy && repeatIndex < 0) repeatIndex = int32_t(i);
        }
        if (repeatIndex >= 0) {
            // Channel data follows the headers in channel order, so the blocks before the wanted
            // one have to be passed over first.
            for (int32_t i = 0; i < repeatIndex; ++i)
                if (readChannelData(m_stream, headers.channels[i], true)) return;
            MeshChannel& c = headers.channels[repeatIndex];
            if (c.elementSize == 4 && !readChannelData(m_stream, c, false))
                repeats.assign(c.as<const int32_t>(), c.as<const int32_t>() + c.elementCount);
        }
    }
    // Only repeats that exist in this frame and aren't hidden count; an index out of range finds
    // no record.
    for (int32_t index : repeats) {
        const VoxelRecord* other = record(m_currentFrame, index);
        if (other && !(other->flags & kVoxelFlagHidden)) ++r.instanceCount;
    }
}

uint64_t DefMeshFile::getNumPrimitives(uint32_t kindMask) {
    std::lock_guard<std::recursive_mutex> guard(m_fileLock);
    if (m_frames.empty()) return 0;
    Frame& f = m_frames[size_t(m_currentFrame)];
    uint64_t total = 0;
    for (int32_t i = 0; i < f.count; ++i) {
        VoxelRecord& r = f.voxels[i];
        const uint32_t flags = r.flags;
        if (!(flags & kindMask)) continue;
        // A hidden voxel still counts if others repeat it. A voxel flagged as a repeat is left
        // out, because it is already included in the instanceCount of the one it repeats.
        if (((flags & kVoxelFlagHidden) && !(flags & kVoxelFlagRepeated)) || (flags & kVoxelFlagRepeats))
            continue;
        if (r.primitiveCount < 0) countPrimitives(r);
        // With 100 triangles and 3 visible repeats, a visible voxel adds 100 + 300 = 400 and a
        // hidden one 300.
        total += uint64_t((flags & kVoxelFlagHidden) ? 0 : 1) * uint64_t(r.primitiveCount) +
                 uint64_t(r.instanceCount) * uint64_t(r.primitiveCount);
    }
    return total;
}
