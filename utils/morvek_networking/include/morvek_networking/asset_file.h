// Morvek::AssetFile: a file of known size treated as a row of equal blocks, received block by
// block in any order into "<path>.in-progress.tmp" and moved into place once complete; with
// FileHandleRAII, an owned file descriptor, and FileStatInfo, a file's size and time.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/buffer.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"
#include "utils/morvek_networking/include/morvek_networking/morvek_api.h"

namespace Morvek {

class AssetFilePool;

struct MORVEK_API FileStatInfo {
    uint64_t size = UINT64_MAX;  // all bits set: unknown
    int64_t modTime = -1;        // Unix seconds, 64-bit throughout; -1 unknown

    mvbool getFromFile(const char* path);
    mvbool getFromOpenFile(int fd);
    // Stamps the file's modification time; Linux keeps no creation time to set.
    mvbool updateFileModTime(const char* path, mvbool alsoCreationTime) const;
    bool operator==(const FileStatInfo& o) const { return size == o.size && modTime == o.modTime; }
};

class MORVEK_API FileHandleRAII {
public:
    FileHandleRAII() = default;
    FileHandleRAII(const FileHandleRAII&) = delete;
    FileHandleRAII& operator=(const FileHandleRAII&) = delete;
    ~FileHandleRAII() { close(); }

    // Read-write, mode 0600, never through a link; exclusive fails when the file exists.
    mvbool create(mvbool exclusive, const char* path);
    mvbool openExisting(Err& err, const char* path, mvbool readOnly);
    mvbool read(void* buffer, uint64_t count, uint64_t& got);
    mvbool write(const void* data, uint64_t count);
    mvbool seek(uint64_t position);
    mvbool truncateAt(uint64_t position);
    mvbool getFileLength(uint64_t& length);
    void setAutoDeleteOnClose(const char* path);
    void moveAssign(FileHandleRAII& other);
    void close();
    bool isOpen() const { return fd >= 0; }

    int fd = -1;
    char* autoDeletePath = nullptr;
};

class MORVEK_API AssetFile {
public:
    enum StateFlags : uint8_t {
        State_Readable = 0x01,
        State_Writing = 0x02,
        State_ReadOnly = 0x04,
        State_PositionKnown = 0x08,
        State_WriteFailed = 0x10,
        State_InProgressPath = 0x20,
        State_Complete = 0x40,
        State_Ephemeral = 0x80,
    };
    enum WriteOption : uint32_t {
        Option_OpenOrTruncate = 0,
        Option_CreateNew = 4,
        Option_OpenOrTruncateOnFileinfoMismatch = 8,
    };
    enum OpenMode : uint32_t { OpenMode_ReadOnly = 0, OpenMode_ReadWrite = 1, OpenMode_AcceptCurrent = 2 };

    // A counted reference: a copy adds one, destroying or resetting drops one.
    class MORVEK_API Ref {
    public:
        Ref() = default;
        explicit Ref(AssetFile* adopted) : m_file(adopted) {}
        Ref(const Ref& other);
        Ref& operator=(const Ref& other);
        ~Ref() { reset(); }
        void reset();
        AssetFile* get() const { return m_file; }
        AssetFile* operator->() const { return m_file; }
        explicit operator bool() const { return m_file != nullptr; }

    private:
        AssetFile* m_file = nullptr;
    };

    static Ref New();
    virtual ~AssetFile();

    mvbool setPath(const TsUtils::CharString& base, const TsUtils::CharString& specific);
    mvbool setSimplePath(const TsUtils::CharString& path);
    mvbool writeNew(Err& err, uint32_t& blockSize, const FileStatInfo& stat, uint32_t option);
    mvbool openExisting(Err& err, uint32_t& blockSize, uint32_t mode);
    // 1 written, 2 written and complete, 0 empty block, -2 not writable, -3 bad index or data,
    // -4 positioning or writing failed, -5 the file could not be moved into place.
    int writeBlock(uint32_t index, const void* data);
    // Bytes read, 0 empty block, -1 not yet received, -2 not open, -3 bad index or buffer, -4 failed.
    int readBlock(uint32_t index, void* buffer);
    void close();
    mvbool allDataBlocksDelivered();
    uint32_t getNumPresentBlocksFromStart(mvbool deliveredOnly);
    uint32_t getBlockSize() const;
    uint32_t getLastBlockSize() const;
    const char* getBasePath() const { return m_basePath.ptr(); }
    const char* getSpecificPath() const { return m_specificPath.ptr(); }
    const char* getCurrentAbsolutePath() const;
    void enableThreadSafety();
    int64_t debugGetCurrentRefCount() const { return m_refCount.load(); }

    void beginDeliveryTracking();
    void markBlocksDelivered(uint32_t first, uint32_t count);

    uint8_t state() const { return m_state; }
    uint32_t blockCount() const { return m_blockCount; }
    const FileStatInfo& stat() const { return m_stat; }
    // The pool that registered the file; null for AssetFile::New and once the pool is gone.
    AssetFilePool* pool() const { return m_pool; }
    bool isInMemory() const { return m_inMemory; }

private:
    friend class AssetFilePool;
    AssetFile() = default;
    void addRefCount(int delta);
    void lock();
    void unlock();
    struct Guard;
    void applyLayout(uint32_t& blockSize, const FileStatInfo& stat);
    bool positionAt(uint64_t offset);
    int complete();
    uint8_t* memoryBytes();

    // Written under the file's lock, read without it by senders waiting for the file to complete.
    std::atomic<uint8_t> m_state{0};
    uint32_t m_blockCount = 0;
    std::atomic<int64_t> m_refCount{1};
    FileHandleRAII m_file;
    FileStatInfo m_stat;
    std::recursive_mutex* m_lock = nullptr;
    uint64_t m_position = 0;
    TsUtils::CharString m_basePath, m_specificPath, m_fullPath, m_inProgressPath;
    std::vector<bool> m_received;
    std::vector<bool>* m_delivered = nullptr;
    int32_t m_missing = -1;
    uint32_t m_blockSize = 0;
    uint32_t m_lastBlockSize = 0;
    // Ephemeral files: the pool's registration, and the data while it is held in memory.
    AssetFilePool* m_pool = nullptr;
    void* m_tag = nullptr;
    Buffer m_memory;
    bool m_inMemory = false;
    int32_t m_memoryLimit = -2;  // KiB; -2 none
};

}  // namespace Morvek
