// Morvek::AssetFilePool: one shared AssetFile per path, and ephemeral asset files, which carry
// generated data between processes under a generated name beginning ":" and live in memory or
// in a private temporary file that disappears when the file is closed. SpillBuffer collects
// such data in memory up to a limit and then continues in a temporary file.
#pragma once

#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/asset_file.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek {

struct IncomingFileAttachmentInfo;

// Makes generated names unique across hosts, processes and pools.
struct MORVEK_API ServiceProcessUniqueID {
    // Host address, random half-word with the caller's discriminator, pool address bits and
    // process id.
    uint32_t words[4] = {0, 0, 0, 0};

    void generate(const void* poolAddress, int discriminator);
};

class MORVEK_API SpillBuffer {
public:
    SpillBuffer() = default;
    SpillBuffer(const SpillBuffer&) = delete;
    SpillBuffer& operator=(const SpillBuffer&) = delete;
    ~SpillBuffer() { freeBuffer(); }

    mvbool append(const void* data, uint64_t count);
    // Takes the bytes of src, which is left empty.
    mvbool appendBuf(Buffer& src);
    // The bytes held; all bits set when a spilled file's length cannot be had.
    uint64_t getLength() const;
    // Closes (and so deletes) the file and frees the memory.
    void freeBuffer();

    // The temporary file once the bytes spilled, else null.
    const char* spillPath() const;
    const char* name() const;

private:
    friend class AssetFilePool;
    struct State;
    State* ensureState();
    mvbool spill();
    State* m_state = nullptr;
};

class MORVEK_API AssetFilePool {
public:
    AssetFilePool();
    AssetFilePool(const AssetFilePool&) = delete;
    AssetFilePool& operator=(const AssetFilePool&) = delete;
    // Files still referenced are detached (their pool becomes null); a folder the pool made
    // goes when it is empty.
    ~AssetFilePool();

    void enableThreadSafety();
    // The folder of ephemeral and spill files, once (-814 the second time); made with mode 0700
    // when missing. Without it the pool makes a folder of its own in the private temporary folder.
    mvbool setEphemeralStorageDirectory(Err& err, const char* directory);
    void enableEphemeralAndSpillBufferSupport(int discriminator);

    AssetFile::Ref newAssetFile(const TsUtils::CharString& basePath, const TsUtils::CharString& specificPath,
                                void* tag);
    // The receiving file of a file attachment's path, for incomingFileAttachmentCb: one file per
    // path, opened for writing at the announced size, time and block size by the first piece
    // only, its missing folders made below basePath; stored in info.file. A path with a ".."
    // part or a leading ":" is refused (-815).
    mvbool receiveAssetFile(Err& err, const TsUtils::CharString& basePath, IncomingFileAttachmentInfo& info,
                            void* tag);
    // The receiving file of an ephemeral name a peer sent: made on the first call, shared later.
    // Only names of the generated form are accepted (-815).
    AssetFile::Ref openEphemeralAssetFile(Err& err, uint32_t& blockSize, uint64_t size, const char* name,
                                          int memoryLimitKiB, mvbool* existed, void* tag);
    // A complete ephemeral file of data's bytes (data is left empty).
    AssetFile::Ref newEphemeralAssetFile(Err& err, uint32_t& blockSize, Buffer& data, int memoryLimitKiB,
                                         void* tag);
    // A complete ephemeral file of the spill buffer's bytes; the spill buffer is freed.
    AssetFile::Ref newEphemeralAssetFile(Err& err, uint32_t& blockSize, SpillBuffer& spill, void* tag);
    mvbool initializeSpillBuffer(Err& err, SpillBuffer& spill, int memoryLimitKiB);
    // A reference to each registered file of tag (all files for null), regular files first.
    void listOwnedObjects(void* tag, std::vector<AssetFile::Ref>& out);
    static void* getPoolTag(const AssetFile::Ref& file);

    // The folder ephemeral and spill files go to; "" until one is needed or set.
    TsUtils::CharString ephemeralFolder() const;
    const ServiceProcessUniqueID& uniqueId() const;
    // True for ":%u-%u-%u-%u-" followed by 16 upper-case hex digits, exactly as generated.
    static bool isGeneratedEphemeralName(const char* name);

private:
    friend class AssetFile;
    struct Impl;
    static bool lockForRelease(AssetFilePool* pool);
    static void unlockAfterRelease(AssetFilePool* pool);
    static void forget(AssetFilePool* pool, AssetFile* file);
    static mvbool moveToDisk(Err& err, AssetFile& file, bool sending);
    AssetFile::Ref newEphemeralAssetFileEx(Err& err, uint32_t& blockSize, Buffer* data, SpillBuffer* spill,
                                           int memoryLimitKiB, void* tag);
    Impl* m_impl;
};

}  // namespace Morvek
