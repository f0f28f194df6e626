// Saving any proxy source as a tsmesh file, written once against the interface's reading
// operations, and the parts of MeshFile every source shares.
#include <cstring>
#include <vector>

#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/output_file.h"
#include "sdkutils/base/pstream.h"
#include "sdkutils/proxy/mesh_file.h"
#include "sdkutils/proxy/tsmesh_format.h"

namespace TsUtils {

// The writer's record of an incremental save.
struct MeshSaveState {
    // One voxel's entry in the table; offset is the stream position where its data starts.
    struct Record {
        MeshBox box;
        uint32_t flags = 0;
        uint64_t offset = 0;
    };
    // One list of records per frame. Records stay in memory until endSave, because the table goes
    // after all voxel data.
    std::vector<std::vector<Record>> frames;
    // Borrowed from the caller of beginSave, so it must stay open until endSave has returned.
    PStream* stream = nullptr;
    // Position of the table offset in the header, which endSave comes back to fill in.
    uint64_t tableField = 0;
    // The first write error; later writes go on.
    ErrorCode error;
    // An ErrorCode tests true when it holds an error, so a success never replaces a kept failure.
    void keep(const ErrorCode& e) {
        if (e && error.isOk()) error = e;
    }
};

MeshDetailResolver::~MeshDetailResolver() = default;
MeshNameResolver::~MeshNameResolver() = default;
MeshErrorReporter::~MeshErrorReporter() = default;
MeshInterface::~MeshInterface() = default;

ErrorCode MeshFile::init(const Table<CharString>& files, const char* objectPath) {
    if (files.count() == 0) return makeError("MeshFile::init()", -1, "No input file(s)!");
    return initFromFile(files[0].c_str());
}

MeshBox MeshInterface::getBBox() {
    MeshBox box;
    for (int32_t i = 0, n = getNumVoxels(); i < n; ++i)
        if (!(getVoxelFlags(i) & (kVoxelFlagHidden | kVoxelFlagPreview))) box.widen(getVoxelBBox(i));
    return box;
}

namespace {

// Packs the fields by hand at bytes 0, 8, 20 and 32, so struct padding cannot reach the file.
// beginSave reads the same layout back when appending, so the two must change together.
ErrorCode writeTableRecord(PStream& s, uint64_t offset, const MeshBox& box, uint32_t flags) {
    unsigned char r[kTsmeshVoxelRecordSize];
    std::memcpy(r, &offset, 8);
    std::memcpy(r + 8, box.min, 12);
    std::memcpy(r + 20, box.max, 12);
    std::memcpy(r + 32, &flags, 4);
    return s.WriteBuffer(r, kTsmeshVoxelRecordSize);
}

int32_t finish(const ErrorCode& first, ErrorCode* error) {
    if (error) *error = first;
    return first ? 0 : 1;
}

}  // namespace

// Writes the voxels first and the table last, since the offsets are known only once each voxel has
// been written. The table is a single frame with no closing empty one, unlike that of endSave.
int32_t MeshInterface::saveToStream(PStream& s, ErrorCode* error) {
    ErrorCode first;
    auto keep = [&](const ErrorCode& e) {
        if (e && first.isOk()) first = e;
    };
    // Header, then a place for the voxel table's offset, filled in at the end.
    keep(writeHeader(s));
    const int64_t tableField = s.Tell();
    const uint64_t zero = 0;
    keep(s.WriteBuffer(&zero, 8));
    // Every voxel, remembering where each starts.
    const int32_t n = getNumVoxels();
    // A negative voxel count is treated as zero here and in the count written below.
    std::vector<uint64_t> offsets(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; ++i) {
        offsets[size_t(i)] = uint64_t(s.Tell());
        MeshVoxel* v = getVoxel(i, nullptr);
        if (!v) {
            // A voxel the source cannot deliver is stored without channels.
            const uint32_t none = 0;
            // A channel count of zero keeps this voxel's place, so later indices and table records
            // still line up.
            keep(s.WriteBuffer(&none, 4));
            keep(makeError("MeshInterface::saveToStream", -1, "Voxel %d could not be read", i));
            continue;
        }
        keep(v->save(s));
        // Released at once, so the save holds just one voxel at a time.
        releaseVoxelMesh(v, nullptr);
    }
    // The voxel table.
    const uint64_t table = uint64_t(s.Tell());
    const uint32_t count = uint32_t(n > 0 ? n : 0);
    keep(s.WriteBuffer(&count, 4));
    for (int32_t i = 0; i < n; ++i)
        keep(writeTableRecord(s, offsets[size_t(i)], getVoxelBBox(i), getVoxelFlags(i)));
    // Point the header at it.
    keep(s.Seek(tableField));
    // Overwrites the zero placeholder; the stream is left just behind this field, not at its end.
    keep(s.WriteBuffer(&table, 8));
    return finish(first, error);
}

bool MeshInterface::saveToFile(const char* fileName, ErrorCode* error) {
    // Written beside the target and renamed over it, so a failed save keeps an older file.
    static constexpr char kLocation[] = "MeshInterface::saveToFile";
    OutputFile out;
    ErrorCode result;
    if (out.create(result, kLocation, fileName)) {
        PFileStream file;
        result = file.Create(out.temporaryName(), PFileStream::kFlagCreateAlways);
        if (result.isOk()) {
            ErrorCode written;
            saveToStream(file, &written);
            ErrorCode closed = file.Close();
            // The write error came first and is the more telling one, so a close error is reported
            // only when the writing succeeded.
            result = written ? written : closed;
        }
        // The rename comes after Close and only without errors, so the target never receives a
        // partly written file.
        if (result.isOk()) result = out.commit(kLocation);
    }
    if (error) *error = result;
    return result.isOk();
}

// Starts a new file, or reloads the table of an existing one into the state so that endSave can
// write old and new records together. The caller owns the state until endSave deletes it.
MeshSaveState* MeshInterface::beginSave(PStream& s, int32_t append) {
    auto* state = new MeshSaveState;
    state->stream = &s;
    if (!append) {
        state->keep(writeHeader(s));
        state->tableField = uint64_t(s.Tell());
        const uint64_t zero = 0;
        state->keep(s.WriteBuffer(&zero, 8));
        // saveVoxel needs a current frame, so the first one is opened here.
        nextSaveFrame(state);
        return state;
    }
    uint64_t oldTable = 0;
    bool failed = s.Seek(0).isError() || readHeader(s).isError();
    if (!failed) {
        state->tableField = uint64_t(s.Tell());
        failed = readTableOffsetAndSeekTo(s, oldTable).isError();
    }
    if (failed) {
        delete state;
        return nullptr;
    }
    nextSaveFrame(state);
    // Each pass reads one frame's count and records. The first frame is already open, so only
    // later counts open another. A closing zero count thus leaves a fresh frame for the new
    // voxels, whereas a table that ends with the stream leaves its last frame current.
    for (bool firstCount = true;; firstCount = false) {
        uint32_t count = 0;
        if (s.ReadBuffer(&count, 4)) break;
        if (!firstCount) nextSaveFrame(state);
        if (count == 0) break;
        const int64_t left = bytesLeft(s);
        // Rejects a count the stream cannot hold before any record is read. The product is taken
        // in 64 bits so that a large count cannot wrap around; a negative bytesLeft skips the
        // test.
        if (left >= 0 && uint64_t(count) * kTsmeshVoxelRecordSize > uint64_t(left)) {
            failed = true;
            break;
        }
        for (uint32_t i = 0; i < count; ++i) {
            unsigned char r[kTsmeshVoxelRecordSize];
            if (s.ReadBuffer(r, kTsmeshVoxelRecordSize)) {
                failed = true;
                break;
            }
            MeshSaveState::Record record;
            std::memcpy(&record.offset, r, 8);
            std::memcpy(record.box.min, r + 8, 12);
            std::memcpy(record.box.max, r + 20, 12);
            std::memcpy(&record.flags, r + 32, 4);
            state->frames.back().push_back(record);
        }
    }
    // New voxel data starts where the old table was and overwrites it, which works because its
    // records are now in the state.
    if (failed || s.Seek(int64_t(oldTable)).isError()) {
        delete state;
        return nullptr;
    }
    return state;
}

int32_t MeshInterface::saveVoxel(MeshVoxel* voxel, const MeshBox& box, uint32_t flags, MeshSaveState* state) {
    if (!state || state->frames.empty()) return 0;
    MeshSaveState::Record record;
    record.box = box;
    record.flags = flags;
    // Taken before the save call moves the stream on.
    record.offset = uint64_t(state->stream->Tell());
    state->frames.back().push_back(record);
    ErrorCode e =
        voxel ? voxel->save(*state->stream) : makeError("MeshInterface::saveVoxel", -1, "No voxel to save");
    state->keep(e);
    return e ? 0 : 1;
}

int32_t MeshInterface::nextSaveFrame(MeshSaveState* state) {
    if (!state) return 0;
    state->frames.emplace_back();
    return 1;
}

int32_t MeshInterface::endSave(MeshSaveState* state, ErrorCode* error) {
    if (!state) return finish(makeError("MeshInterface::endSave", -1, "No save in progress"), error);
    PStream& s = *state->stream;
    // Point the header at the table, which starts here.
    const uint64_t table = uint64_t(s.Tell());
    // The position was taken above as the table's start, and the stream returns to it after the
    // header has been patched.
    state->keep(s.Flush());
    state->keep(s.Seek(int64_t(state->tableField)));
    state->keep(s.WriteBuffer(&table, 8));
    state->keep(s.Flush());
    state->keep(s.Seek(int64_t(table)));
    // A table of records per frame, closed by an empty one.
    for (const auto& frame : state->frames) {
        const uint32_t count = uint32_t(frame.size());
        state->keep(s.WriteBuffer(&count, 4));
        for (const MeshSaveState::Record& r : frame)
            state->keep(writeTableRecord(s, r.offset, r.box, r.flags));
    }
    // The zero count ends the frame list; the reading loop of beginSave stops at it.
    const uint32_t end = 0;
    state->keep(s.WriteBuffer(&end, 4));
    state->keep(s.Flush());
    // Copied out because the state that holds it is deleted next.
    const ErrorCode first = state->error;
    delete state;
    return finish(first, error);
}

}  // namespace TsUtils
