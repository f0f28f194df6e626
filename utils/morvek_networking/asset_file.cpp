#include "utils/morvek_networking/include/morvek_networking/asset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/safe_open.h"
#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"
#include "utils/morvek_networking/include/morvek_networking_private/asset_file_private.h"

namespace Morvek {

namespace AssetFileFaults {
std::atomic<int> openFailures{0};
std::atomic<int> writeFailures{0};
std::atomic<int> unlinkFailures{0};
}  // namespace AssetFileFaults

namespace {

bool injected(std::atomic<int>& count) {
    int n = count.load();
    while (n > 0)
        if (count.compare_exchange_weak(n, n - 1)) {
            errno = EIO;
            return true;
        }
    return false;
}

bool removeFile(const char* path) {
    if (!path || !*path || injected(AssetFileFaults::unlinkFailures)) return false;
    return ::unlink(path) == 0;
}

constexpr char kInProgressSuffix[] = ".in-progress.tmp";

}  // namespace

// ---- FileStatInfo

// Size and modification time from a stat that succeeded (found), else the not-found values.
static mvbool takeStat(FileStatInfo& info, bool found, const struct stat& st) {
    info.size = found ? uint64_t(st.st_size) : UINT64_MAX;
    info.modTime = found ? int64_t(st.st_mtim.tv_sec) : -1;
    return found;
}

mvbool FileStatInfo::getFromFile(const char* path) {
    struct stat st;
    return takeStat(*this, path && ::stat(path, &st) == 0, st);
}

mvbool FileStatInfo::getFromOpenFile(int fd) {
    struct stat st;
    return takeStat(*this, fd >= 0 && ::fstat(fd, &st) == 0, st);
}

mvbool FileStatInfo::updateFileModTime(const char* path, mvbool) const {
    if (modTime == -1 || !path) return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(modTime);
    times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0;
}

// ---- FileHandleRAII

mvbool FileHandleRAII::create(mvbool exclusive, const char* path) {
    close();
    if (!path || injected(AssetFileFaults::openFailures)) return false;
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (exclusive ? O_EXCL : 0);
    const int opened = ::open(path, flags, 0600);
    if (opened < 0) return false;
    // The file will hold the peer's data: only a regular file of this user, readable by it alone.
    struct stat st;
    if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
        ((st.st_mode & 0077) && ::fchmod(opened, 0600) != 0)) {
        ::close(opened);
        errno = EPERM;
        return false;
    }
    fd = opened;
    return true;
}

mvbool FileHandleRAII::openExisting(Err& err, const char* path, mvbool readOnly) {
    if (err.isError()) return false;
    close();
    const int opened = injected(AssetFileFaults::openFailures)
                           ? -1
                           : kxos::openRegularFile(path, readOnly ? O_RDONLY : O_RDWR);
    if (opened < 0)
        return MV_SET_ERROR(err, ErrCode::kFileFailed, "Failed to open %s (error %d)", path, errno);
    fd = opened;
    return true;
}

mvbool FileHandleRAII::read(void* buffer, uint64_t count, uint64_t& got) {
    got = 0;
    if (fd < 0) return false;
    const ssize_t n = ::read(fd, buffer, size_t(count));
    if (n < 0) return false;
    got = uint64_t(n);
    return true;
}

mvbool FileHandleRAII::write(const void* data, uint64_t count) {
    if (fd < 0 || injected(AssetFileFaults::writeFailures)) return false;
    return kxos::writeAllBytes(fd, data, size_t(count));
}

mvbool FileHandleRAII::seek(uint64_t position) {
    return fd >= 0 && ::lseek(fd, off_t(position), SEEK_SET) == off_t(position);
}

mvbool FileHandleRAII::truncateAt(uint64_t position) {
    return fd >= 0 && seek(position) && ::ftruncate(fd, off_t(position)) == 0;
}

mvbool FileHandleRAII::getFileLength(uint64_t& length) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    length = uint64_t(st.st_size);
    return true;
}

void FileHandleRAII::setAutoDeleteOnClose(const char* path) {
    std::free(autoDeletePath);
    autoDeletePath = path && *path ? ::strdup(path) : nullptr;
}

void FileHandleRAII::moveAssign(FileHandleRAII& other) {
    if (&other == this) return;
    close();
    fd = other.fd;
    autoDeletePath = other.autoDeletePath;
    other.fd = -1;
    other.autoDeletePath = nullptr;
}

void FileHandleRAII::close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    if (autoDeletePath) removeFile(autoDeletePath);
    setAutoDeleteOnClose(nullptr);
}

// ---- AssetFile

struct AssetFile::Guard {
    explicit Guard(AssetFile& f) : file(f) { file.lock(); }
    ~Guard() { file.unlock(); }
    AssetFile& file;
};

AssetFile::Ref::Ref(const Ref& other) : m_file(other.m_file) {
    if (m_file) m_file->addRefCount(1);
}

AssetFile::Ref& AssetFile::Ref::operator=(const Ref& other) {
    if (other.m_file) other.m_file->addRefCount(1);
    reset();
    m_file = other.m_file;
    return *this;
}

void AssetFile::Ref::reset() {
    AssetFile* f = m_file;
    m_file = nullptr;
    if (f) f->addRefCount(-1);
}

AssetFile::Ref AssetFile::New() { return Ref(new AssetFile); }

AssetFile::~AssetFile() {
    delete m_delivered;
    delete m_lock;
}

// The last release holds the pool's lock while the count reaches 0, so a look-up in the pool
// never hands out a file that is being destroyed.
void AssetFile::addRefCount(int delta) {
    AssetFilePool* pool = delta < 0 ? m_pool : nullptr;
    const bool locked = pool && AssetFilePool::lockForRelease(pool);
    if (m_refCount.fetch_add(delta) + delta == 0) {
        close();
        if (m_pool) AssetFilePool::forget(m_pool, this);
        if (locked) AssetFilePool::unlockAfterRelease(pool);
        delete this;
        return;
    }
    if (locked) AssetFilePool::unlockAfterRelease(pool);
}

// The lock is recursive: an operation holding it may call another locking one.
void AssetFile::lock() {
    if (m_lock) m_lock->lock();
}
void AssetFile::unlock() {
    if (m_lock) m_lock->unlock();
}

void AssetFile::enableThreadSafety() {
    if (!m_lock) m_lock = new std::recursive_mutex;
}

mvbool AssetFile::setPath(const TsUtils::CharString& base, const TsUtils::CharString& specific) {
    if (base.empty() || specific.empty() || specific.length() > 255) return false;
    std::string name = specific.c_str();
    if (name[0] == '/' || name[0] == '\\') name.erase(0, 1);
    if (name[0] == ':') name = name.substr(std::min<size_t>(2, name.size())) + ".tmp";
    if (name.empty()) return false;
    std::string full = base.c_str();
    if (full.back() != '/') full += '/';
    m_fullPath = TsUtils::CharString((full + name).c_str());
    m_basePath = base;
    m_specificPath = specific;
    return true;
}

mvbool AssetFile::setSimplePath(const TsUtils::CharString& path) {
    if (path.empty()) return false;
    m_basePath = path;
    m_fullPath = path;
    m_specificPath = TsUtils::CharString();
    return true;
}

void AssetFile::applyLayout(uint32_t& blockSize, const FileStatInfo& stat) {
    uint64_t b = std::max<uint32_t>(blockSize, 8);
    b = (b + 7) & ~uint64_t(7);
    blockSize = uint32_t(std::min<uint64_t>(b, 0xFFFFFFF8u));
    m_blockSize = blockSize;
    m_stat = stat;
    m_blockCount = uint32_t(stat.size / m_blockSize + (stat.size % m_blockSize ? 1 : 0));
    const uint64_t rest = stat.size % m_blockSize;
    m_lastBlockSize = rest ? uint32_t(rest) : m_blockSize;
}

mvbool AssetFile::writeNew(Err& err, uint32_t& blockSize, const FileStatInfo& stat, uint32_t option) {
    if (err.isError()) return false;
    Guard guard(*this);
    if (m_basePath.empty() || blockSize == 0 || stat.size == UINT64_MAX ||
        (option != Option_OpenOrTruncate && option != Option_CreateNew &&
         option != Option_OpenOrTruncateOnFileinfoMismatch))
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    const bool matchOption = option == Option_OpenOrTruncateOnFileinfoMismatch;
    if (matchOption && stat.modTime == -1)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument,
                            "Option_OpenOrTruncateOnFileinfoMismatch requires a valid modification stamp");
    if (m_state & State_Readable) {
        if (matchOption && stat == m_stat) return true;
        return MV_SET_ERROR(err, ErrCode::kWrongState,
                            matchOption
                                ? "%s already open for reading and does not match requested stamp/size"
                                : "%s already open for reading, cannot truncate",
                            m_specificPath.c_str());
    }
    if (m_state & State_Writing) return MV_SET_ERROR(err, ErrCode::kWrongState, "writeNew() already called");
    // The block count of the announced size must fit its 32 bits.
    const uint64_t b = (uint64_t(std::max<uint32_t>(blockSize, 8)) + 7) & ~uint64_t(7);
    if (stat.size / b + (stat.size % b ? 1 : 0) > 0xFFFFFFFFu)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    if (matchOption) {
        Err ignored;
        FileHandleRAII existing;
        FileStatInfo onDisk;
        if (existing.openExisting(ignored, m_fullPath.c_str(), true) && onDisk.getFromOpenFile(existing.fd) &&
            onDisk == stat) {
            m_file.moveAssign(existing);
            applyLayout(blockSize, stat);
            m_missing = 0;
            m_inProgressPath = TsUtils::CharString();
            m_position = 0;
            m_state |= State_Readable | State_PositionKnown | State_ReadOnly | State_Complete;
            return true;
        }
    }
    // The file already at the full path stays until the received one replaces it, so a failed
    // transfer keeps the old copy.
    const std::string inProgress = std::string(m_fullPath.c_str()) + kInProgressSuffix;
    if (!m_file.create(option == Option_CreateNew, inProgress.c_str()))
        return MV_SET_ERROR(err, ErrCode::kFileFailed, "Failed to open %s (error %d)", inProgress.c_str(),
                            errno);
    m_inProgressPath = TsUtils::CharString(inProgress.c_str());
    applyLayout(blockSize, stat);
    m_state |= State_Writing | State_PositionKnown | State_InProgressPath;
    m_received.assign(m_blockCount, false);
    m_missing = int32_t(m_blockCount);
    m_position = 0;
    if (option != Option_CreateNew) m_file.truncateAt(0);
    // An empty file has no block whose arrival could complete it.
    if (m_blockCount == 0 && complete() < 0)
        return MV_SET_ERROR(err, ErrCode::kFileFailed, "Failed to open %s (error %d)", m_fullPath.c_str(),
                            errno);
    return true;
}

mvbool AssetFile::openExisting(Err& err, uint32_t& blockSize, uint32_t mode) {
    if (err.isError()) return false;
    Guard guard(*this);
    if (m_basePath.empty() || blockSize == 0) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, nullptr);
    const bool readOnly = (mode & 3) != OpenMode_ReadWrite;
    if (m_state & State_Readable) {
        if ((mode & OpenMode_AcceptCurrent) || readOnly == bool(m_state & State_ReadOnly)) {
            blockSize = m_blockSize;
            return true;
        }
        return MV_SET_ERROR(err, ErrCode::kWrongState, nullptr);
    }
    if (m_state & State_Writing) {
        if (!readOnly) return MV_SET_ERROR(err, ErrCode::kWrongState, nullptr);
        blockSize = m_blockSize;
        return true;
    }
    FileStatInfo onDisk;
    if (!m_file.openExisting(err, m_fullPath.c_str(), readOnly) || !onDisk.getFromOpenFile(m_file.fd)) {
        m_file.close();
        return false;
    }
    applyLayout(blockSize, onDisk);
    m_missing = 0;
    m_inProgressPath = TsUtils::CharString();
    m_position = 0;
    m_state |= State_Readable | State_PositionKnown;
    if (readOnly) m_state |= State_ReadOnly | State_Complete;
    return true;
}

bool AssetFile::positionAt(uint64_t offset) {
    if ((m_state & State_PositionKnown) && m_position == offset) return true;
    if (!m_file.seek(offset)) {
        m_state &= ~State_PositionKnown;
        return false;
    }
    m_position = offset;
    m_state |= State_PositionKnown;
    return true;
}

// The memory of an in-memory file as one block of the file's size.
uint8_t* AssetFile::memoryBytes() {
    if (m_memory.getLength() != m_stat.size && m_stat.size != 0)
        return static_cast<uint8_t*>(m_memory.expandToContiguousBlock(size_t(m_stat.size)));
    return static_cast<uint8_t*>(m_memory.pullup(SIZE_MAX));
}

// Moves the received file into place with the sender's time and reopens it for reading; an
// ephemeral file stays where it is, in memory or in its temporary file.
int AssetFile::complete() {
    if (m_state & State_Ephemeral) {
        m_state = uint8_t((m_state & ~(State_Writing | State_PositionKnown | State_InProgressPath)) |
                          State_Readable | State_ReadOnly | State_Complete);
        return 2;
    }
    m_file.setAutoDeleteOnClose(nullptr);
    m_file.close();
    if (::rename(m_inProgressPath.c_str(), m_fullPath.c_str()) != 0) return -5;
    if (m_stat.modTime != -1 && !m_stat.updateFileModTime(m_fullPath.c_str(), true)) return -5;
    Err err;
    if (!m_file.openExisting(err, m_fullPath.c_str(), true)) return -5;
    m_inProgressPath = TsUtils::CharString();
    // One store: a sender polling from its own thread never sees the file neither being
    // written nor readable.
    m_state = uint8_t((m_state & ~(State_Writing | State_PositionKnown | State_InProgressPath)) |
                      State_Readable | State_ReadOnly | State_Complete);
    return 2;
}

int AssetFile::writeBlock(uint32_t index, const void* data) {
    if (!data) return -3;
    Guard guard(*this);
    const bool receiving = m_state & State_Writing;
    if (!receiving && !((m_state & State_Readable) && !(m_state & State_ReadOnly))) return -2;
    if (index >= m_blockCount) return -3;
    const uint64_t offset = uint64_t(index) * m_blockSize;
    if (!m_inMemory && !positionAt(offset)) return -4;
    const uint32_t length = index + 1 == m_blockCount ? m_lastBlockSize : m_blockSize;
    if (length == 0) return 0;
    if (m_inMemory) {
        uint8_t* bytes = memoryBytes();
        if (!bytes) return -4;
        std::memcpy(bytes + offset, data, length);
    } else if (!m_file.write(data, length)) {
        m_state = uint8_t((m_state & ~State_PositionKnown) | State_WriteFailed);
        return -4;
    } else {
        m_position += length;
    }
    if (receiving) {
        if (!m_received[index]) {
            m_received[index] = true;
            --m_missing;
        }
        return m_missing == 0 ? complete() : 1;
    }
    if (m_stat.size == UINT64_MAX)
        m_stat.getFromOpenFile(m_file.fd);
    else
        m_stat.size = std::max(m_stat.size, m_position);
    return 1;
}

int AssetFile::readBlock(uint32_t index, void* buffer) {
    if (!buffer) return -3;
    Guard guard(*this);
    if (!(m_state & (State_Readable | State_Writing))) return -2;
    if (index >= m_blockCount) return -3;
    if ((m_state & State_Writing) && !m_received[index]) return -1;
    const uint32_t length = index + 1 == m_blockCount ? m_lastBlockSize : m_blockSize;
    if (m_inMemory) {
        const uint8_t* bytes = length ? memoryBytes() : nullptr;
        if (length && !bytes) return -4;
        if (length) std::memcpy(buffer, bytes + uint64_t(index) * m_blockSize, length);
        return int(length);
    }
    if (!positionAt(uint64_t(index) * m_blockSize)) return -4;
    if (length == 0) return 0;
    uint64_t got = 0;
    if (!m_file.read(buffer, length, got) || got != length) {
        m_state &= ~State_PositionKnown;
        return -4;
    }
    m_position += length;
    return int(length);
}

void AssetFile::close() {
    Guard guard(*this);
    const bool ephemeral = m_state & State_Ephemeral;
    if (m_state & State_Readable) {
        m_file.close();
        if (ephemeral) {
            m_memory.freeBuffer();
            m_fullPath = TsUtils::CharString();
            m_memoryLimit = -2;
            m_inMemory = false;
        }
        m_state &= State_Ephemeral | State_Writing;
    }
    if (m_state & State_Writing) {
        m_state &= ~State_Writing;
        // Incomplete data goes; whatever stands at the full path is left alone.
        if (ephemeral) {
            // The temporary file goes through its auto-delete path.
            m_file.close();
            m_memory.freeBuffer();
        } else if ((m_state & State_WriteFailed) || m_missing != 0) {
            m_file.setAutoDeleteOnClose(getCurrentAbsolutePath());
            m_file.close();
        } else {
            m_file.close();
            if (m_state & State_InProgressPath) ::rename(m_inProgressPath.c_str(), m_fullPath.c_str());
            m_stat.updateFileModTime(m_fullPath.c_str(), true);
        }
        m_state &= State_Readable | State_Ephemeral;
        m_inMemory = false;
        m_memoryLimit = -2;
        m_received.clear();
        m_missing = 0;
        m_fullPath = TsUtils::CharString();
        m_inProgressPath = TsUtils::CharString();
    }
}

mvbool AssetFile::allDataBlocksDelivered() {
    if (!m_delivered) return (m_state & State_Complete) != 0;
    Guard guard(*this);
    return !m_delivered || std::all_of(m_delivered->begin(), m_delivered->end(), [](bool b) { return b; });
}

uint32_t AssetFile::getNumPresentBlocksFromStart(mvbool deliveredOnly) {
    Guard guard(*this);
    if (!(m_state & (State_Readable | State_Writing))) return 0;
    if ((m_state & State_Readable) && !deliveredOnly) return m_blockCount;
    const std::vector<bool>& bits = deliveredOnly && m_delivered ? *m_delivered : m_received;
    if (&bits == &m_received && m_missing == 0) return m_blockCount;
    return uint32_t(std::find(bits.begin(), bits.end(), false) - bits.begin());
}

uint32_t AssetFile::getBlockSize() const {
    return (m_state & (State_Readable | State_Writing)) ? m_blockSize : 0xFFFFFFFFu;
}

uint32_t AssetFile::getLastBlockSize() const {
    return (m_state & (State_Readable | State_Writing)) ? m_lastBlockSize : 0xFFFFFFFFu;
}

const char* AssetFile::getCurrentAbsolutePath() const {
    return (m_state & State_InProgressPath) ? m_inProgressPath.ptr() : m_fullPath.ptr();
}

void AssetFile::beginDeliveryTracking() {
    Guard guard(*this);
    if (!m_delivered) m_delivered = new std::vector<bool>(m_received.size(), false);
}

void AssetFile::markBlocksDelivered(uint32_t first, uint32_t count) {
    Guard guard(*this);
    if (!m_delivered) return;
    for (uint64_t i = first; i < uint64_t(first) + count && i < m_delivered->size(); ++i)
        (*m_delivered)[i] = true;
    if (std::all_of(m_delivered->begin(), m_delivered->end(), [](bool b) { return b; })) {
        delete m_delivered;
        m_delivered = nullptr;
    }
}

}  // namespace Morvek
