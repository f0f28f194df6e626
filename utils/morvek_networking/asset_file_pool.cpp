#include "utils/morvek_networking/include/morvek_networking/asset_file_pool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/os/tick_count.h"
#include "platform/os/user_folders.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/message.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek {

namespace {

// Name → file, remembering the last key found so that the repeated look-ups of one transfer's
// name skip hashing. The map holds no references: a file leaves it at its last release.
class FileMap {
public:
    AssetFile* find(const std::string& key) {
        if (m_last && m_lastKey == key) return m_last;
        auto it = m_map.find(key);
        if (it == m_map.end()) return nullptr;
        m_lastKey = key;
        m_last = it->second;
        return m_last;
    }
    void insert(const std::string& key, AssetFile* file) { m_map[key] = file; }
    bool removeFile(AssetFile* file) {
        for (auto it = m_map.begin(); it != m_map.end(); ++it)
            if (it->second == file) {
                if (m_last == file) m_last = nullptr;
                m_map.erase(it);
                return true;
            }
        return false;
    }
    template <typename F>
    void forEach(F f) {
        for (auto& entry : m_map) f(entry.second);
    }
    size_t size() const { return m_map.size(); }

private:
    std::unordered_map<std::string, AssetFile*> m_map;
    std::string m_lastKey;
    AssetFile* m_last = nullptr;
};

constexpr size_t kNameWords = 4;
constexpr size_t kCounterDigits = 16;

// Above 0: bytes below limit × 1024 stay in memory; 0 keeps everything; below 0 nothing.
// The product is 64-bit: a limit of 4 GiB or more must not wrap.
bool staysInMemory(int32_t limitKiB, uint64_t bytes) {
    if (limitKiB == 0) return true;
    if (limitKiB < 0) return false;
    return bytes < uint64_t(limitKiB) * 1024u;
}

std::atomic<uint32_t> g_poolFolderSequence{0};

}  // namespace

// ---- ServiceProcessUniqueID

void ServiceProcessUniqueID::generate(const void* poolAddress, int discriminator) {
    static std::mutex processWordsLock;
    static uint32_t hostWord = 0;
    static uint32_t randomHalf = 0;
    {
        std::lock_guard<std::mutex> lock(processWordsLock);
        if (hostWord == 0 && randomHalf == 0) {
            hostWord = 0xFFFFFFFFu;
            Err err;
            Networking::NetworkInterfaceInfo::Array interfaces;
            if (Networking::NetworkInterfaceInfo::listLocalInterfaces(err, interfaces))
                if (const Networking::NetworkInterfaceInfo* found =
                        interfaces.findLikelyRealPublicInterface()) {
                    if (found->address.isV4()) {
                        const uint8_t* o = found->address.v4Octets();
                        hostWord = uint32_t(o[0]) << 24 | uint32_t(o[1]) << 16 | uint32_t(o[2]) << 8 | o[3];
                    } else {
                        uint8_t b[16];
                        found->address.toNetworkBytes(b);
                        hostWord = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                   uint32_t(b[3]) << 24;
                    }
                }
            uint64_t x = uint64_t(kxos::tickCountMs()) ^ 0x9E3779B97F4A7C15ull;
            for (int round = 0; round < 2; ++round) {
                x ^= x >> 12;
                x ^= x << 25;
                x ^= x >> 27;
                x *= 0x2545F4914F6CDD1Dull;
            }
            randomHalf = uint32_t(x & 0x7FFF);
        }
        words[0] = hostWord;
        words[1] = randomHalf << 16 | (uint32_t(discriminator) & 0x7FFFu);
    }
    words[2] = uint32_t(reinterpret_cast<uintptr_t>(poolAddress) >> 3) & 0x3FFFu;
    words[3] = uint32_t(::getpid()) & 0x3FFFFFu;
}

// ---- SpillBuffer

struct SpillBuffer::State {
    Buffer memory;
    TsUtils::CharString directory;
    TsUtils::CharString name;
    int32_t limitKiB = -1;
    FileHandleRAII file;
    TsUtils::CharString path;
};

SpillBuffer::State* SpillBuffer::ensureState() {
    if (!m_state) m_state = new State;
    return m_state;
}

// Moves the memory into a new private file, which the next bytes continue.
mvbool SpillBuffer::spill() {
    State& s = *m_state;
    AssetFile::Ref probe = AssetFile::New();
    if (s.directory.empty() || s.name.empty() || !probe->setPath(s.directory, s.name)) return false;
    const char* path = probe->getCurrentAbsolutePath();
    if (!s.file.create(true, path)) return false;
    s.file.setAutoDeleteOnClose(path);
    s.path = TsUtils::CharString(path);
    if (s.memory.getLength() && s.memory.saveToNative(s.file.fd) != 0) return false;
    s.memory.freeBuffer();
    return true;
}

mvbool SpillBuffer::append(const void* data, uint64_t count) {
    if (count == 0) return true;
    State& s = *ensureState();
    if (!s.file.isOpen()) {
        if (staysInMemory(s.limitKiB, s.memory.getLength() + count)) {
            s.memory.append(data, size_t(count));
            return true;
        }
        if (!spill()) return false;
    }
    return s.file.write(data, count);
}

mvbool SpillBuffer::appendBuf(Buffer& src) {
    const uint64_t count = src.getLength();
    if (count == 0) return true;
    State& s = *ensureState();
    if (!s.file.isOpen()) {
        if (staysInMemory(s.limitKiB, s.memory.getLength() + count)) {
            s.memory.appendBuf(src);
            return true;
        }
        if (!spill()) return false;
    }
    const void* bytes = src.pullup(SIZE_MAX);
    const bool written = bytes && s.file.write(bytes, count);
    src.freeBuffer();
    return written;
}

uint64_t SpillBuffer::getLength() const {
    if (!m_state) return 0;
    if (!m_state->file.isOpen()) return m_state->memory.getLength();
    uint64_t length = 0;
    return m_state->file.getFileLength(length) ? length : UINT64_MAX;
}

void SpillBuffer::freeBuffer() {
    delete m_state;
    m_state = nullptr;
}

const char* SpillBuffer::spillPath() const {
    return m_state && m_state->file.isOpen() ? m_state->path.c_str() : nullptr;
}

const char* SpillBuffer::name() const { return m_state ? m_state->name.c_str() : nullptr; }

// ---- AssetFilePool

struct AssetFilePool::Impl {
    bool threadSafe = false;
    std::recursive_mutex lock;
    FileMap regular;
    FileMap ephemeral;
    int64_t counter = 1;
    TsUtils::CharString directory;
    bool directorySet = false;
    bool createdDirectory = false;
    ServiceProcessUniqueID id;
    bool idMade = false;

    // The directory of disk data, made on first need in the user's private temporary folder
    // (one folder per pool, so nothing of another pool or user can stand there); "" on failure.
    const TsUtils::CharString& resolveDirectory() {
        if (!directory.empty()) return directory;
        std::string parent;
        if (kxos::privateTempFolder(parent) != 0) return directory;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char leaf[64];
            std::snprintf(leaf, sizeof leaf, "/morvek-ephemeral-%d-%u", int(::getpid()),
                          g_poolFolderSequence.fetch_add(1));
            const std::string path = parent + leaf;
            if (::mkdir(path.c_str(), 0700) == 0) {
                directory = TsUtils::CharString(path.c_str());
                createdDirectory = true;
                break;
            }
            if (errno != EEXIST) break;
        }
        return directory;
    }

    std::string nextName() {
        char name[80];
        std::snprintf(name, sizeof name, ":%u-%u-%u-%u-%016" PRIX64, id.words[0], id.words[1], id.words[2],
                      id.words[3], uint64_t(counter++));
        return name;
    }
};

namespace {
// Takes the pool lock only while the pool is thread-safe, and remembers whether it did.
struct PoolGuard {
    template <typename Impl>
    explicit PoolGuard(Impl& impl) : lock(impl.threadSafe ? &impl.lock : nullptr) {
        if (lock) lock->lock();
    }
    ~PoolGuard() {
        if (lock) lock->unlock();
    }
    std::recursive_mutex* lock;
};
}  // namespace

AssetFilePool::AssetFilePool() : m_impl(new Impl) {}

AssetFilePool::~AssetFilePool() {
    {
        PoolGuard guard(*m_impl);
        // Files still referenced outlive the pool: their last release must not reach it.
        auto detach = [](AssetFile* file) { file->m_pool = nullptr; };
        m_impl->regular.forEach(detach);
        m_impl->ephemeral.forEach(detach);
    }
    if (m_impl->createdDirectory) ::rmdir(m_impl->directory.c_str());
    delete m_impl;
}

bool AssetFilePool::lockForRelease(AssetFilePool* pool) {
    if (!pool->m_impl->threadSafe) return false;
    pool->m_impl->lock.lock();
    return true;
}

void AssetFilePool::unlockAfterRelease(AssetFilePool* pool) { pool->m_impl->lock.unlock(); }

void AssetFilePool::forget(AssetFilePool* pool, AssetFile* file) {
    Impl& impl = *pool->m_impl;
    if (file->m_state & AssetFile::State_Ephemeral)
        impl.ephemeral.removeFile(file);
    else
        impl.regular.removeFile(file);
}

void AssetFilePool::enableThreadSafety() { m_impl->threadSafe = true; }

mvbool AssetFilePool::setEphemeralStorageDirectory(Err& err, const char* directory) {
    if (err.isError()) return false;
    if (!directory || !*directory) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Empty directory");
    PoolGuard guard(*m_impl);
    if (m_impl->directorySet) return MV_SET_ERROR(err, ErrCode::kAlreadyDone, "The directory is already set");
    bool created = false;
    if (!Networking::isDirectory(directory)) {
        const int32_t failed = kxos::createFolderPath(directory, 0700);
        if (failed != 0 || !Networking::isDirectory(directory))
            return MV_SET_ERROR(err, ErrCode::kFileFailed, "Failed to create %s (%s)", directory,
                                std::strerror(errno));
        created = true;
    }
    // A folder the pool made for itself before goes now, unless it is in use.
    if (m_impl->createdDirectory) ::rmdir(m_impl->directory.c_str());
    m_impl->directory = TsUtils::CharString(directory);
    m_impl->directorySet = true;
    m_impl->createdDirectory = created;
    return true;
}

void AssetFilePool::enableEphemeralAndSpillBufferSupport(int discriminator) {
    PoolGuard guard(*m_impl);
    if (m_impl->idMade) return;
    m_impl->id.generate(this, discriminator);
    m_impl->idMade = true;
}

AssetFile::Ref AssetFilePool::newAssetFile(const TsUtils::CharString& basePath,
                                           const TsUtils::CharString& specificPath, void* tag) {
    if (basePath.empty() || specificPath.empty()) return {};
    AssetFile::Ref made = AssetFile::New();
    if (!made->setPath(basePath, specificPath) || !made->getCurrentAbsolutePath()) return {};
    const std::string full = made->getCurrentAbsolutePath();
    PoolGuard guard(*m_impl);
    if (AssetFile* found = m_impl->regular.find(full)) {
        found->addRefCount(1);
        return AssetFile::Ref(found);
    }
    if (m_impl->threadSafe) made->enableThreadSafety();
    made->m_tag = tag;
    made->m_pool = this;
    m_impl->regular.insert(full, made.get());
    return made;
}

// A peer's path stays below the receiving folder: no ".." part, and no ephemeral name.
static bool staysInside(const char* path) {
    if (!path || !*path || *path == ':') return false;
    for (const char* part = path; *part;) {
        const char* end = part;
        while (*end && *end != '/' && *end != '\\') ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end ? end + 1 : end;
    }
    return true;
}

// The folders of full's path below base, made where missing.
static void makeFoldersBelow(const std::string& base, const std::string& full) {
    for (size_t slash = full.find('/', base.size() + 1); slash != std::string::npos;
         slash = full.find('/', slash + 1))
        ::mkdir(full.substr(0, slash).c_str(), 0777);
}

mvbool AssetFilePool::receiveAssetFile(Err& err, const TsUtils::CharString& basePath,
                                       IncomingFileAttachmentInfo& info, void* tag) {
    if (err.isError()) return false;
    AssetFile::Ref file;
    if (staysInside(info.name)) file = newAssetFile(basePath, info.name, tag);
    if (!file)
        return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Cannot receive \"%s\" below \"%s\"",
                            info.name ? info.name : "", basePath.c_str());
    // Pieces of one path arrive on several threads: only the first opens the file.
    file->lock();
    bool opened = (file->state() & (AssetFile::State_Writing | AssetFile::State_Complete)) != 0;
    if (!opened) {
        makeFoldersBelow(basePath.c_str(), file->getCurrentAbsolutePath());
        FileStatInfo announced;
        announced.size = info.fileSize;
        announced.modTime = info.modTime;
        uint32_t blockSize = info.blockSize;
        opened = file->writeNew(err, blockSize, announced, AssetFile::Option_OpenOrTruncate);
    }
    file->unlock();
    if (opened) info.file = file;
    return opened;
}

bool AssetFilePool::isGeneratedEphemeralName(const char* name) {
    if (!name || *name != ':') return false;
    const char* p = name + 1;
    for (size_t w = 0; w < kNameWords; ++w) {
        // Decimal as %u prints it: no sign, no leading zero, at most 32 bits.
        if (*p < '0' || *p > '9' || (*p == '0' && p[1] != '-')) return false;
        uint64_t value = 0;
        size_t digits = 0;
        for (; *p >= '0' && *p <= '9'; ++p, ++digits) {
            value = value * 10 + uint64_t(*p - '0');
            if (digits >= 10 || value > 0xFFFFFFFFull) return false;
        }
        if (*p++ != '-') return false;
    }
    for (size_t i = 0; i < kCounterDigits; ++i, ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F'))) return false;
    return *p == '\0';
}

// Moves an ephemeral file's data out of memory into a new private file when its limit asks
// for it; the sending side writes the data it holds, the receiving side starts empty.
mvbool AssetFilePool::moveToDisk(Err& err, AssetFile& f, bool sending) {
    if (err.isError() || !(f.m_state & AssetFile::State_Ephemeral)) return false;
    if (!f.m_inMemory || staysInMemory(f.m_memoryLimit, f.m_stat.size)) return true;
    f.m_inMemory = false;
    if (f.m_fullPath.empty()) return MV_SET_ERROR(err, ErrCode::kFileFailed, "No path for ephemeral data");
    const char* path = f.m_fullPath.c_str();
    // Exclusive and never through a link: the name is new in a folder only this user can enter.
    if (!f.m_file.create(true, path)) return false;
    f.m_inProgressPath = TsUtils::CharString();
    f.m_file.setAutoDeleteOnClose(path);
    while (sending && f.m_memory.getLength() > 0) {
        const size_t n = std::min<size_t>(f.m_memory.getLength(), f.m_blockSize);
        const void* chunk = f.m_memory.pullup(n);
        if (!chunk || !f.m_file.write(chunk, n)) {
            f.m_state = uint8_t((f.m_state & ~AssetFile::State_PositionKnown) | AssetFile::State_WriteFailed);
            return MV_SET_ERROR(err, ErrCode::kFileFailed, "Failed to write %s (error %d)", path, errno);
        }
        f.m_memory.drain(n);
    }
    f.m_state &= ~AssetFile::State_PositionKnown;
    return true;
}

AssetFile::Ref AssetFilePool::openEphemeralAssetFile(Err& err, uint32_t& blockSize, uint64_t size,
                                                     const char* name, int memoryLimitKiB, mvbool* existed,
                                                     void* tag) {
    if (err.isError()) return {};
    if (!isGeneratedEphemeralName(name)) {
        MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Not an ephemeral file name");
        return {};
    }
    PoolGuard guard(*m_impl);
    if (AssetFile* found = m_impl->ephemeral.find(name)) {
        found->addRefCount(1);
        blockSize = found->getBlockSize();
        if (existed) *existed = true;
        return AssetFile::Ref(found);
    }
    if (blockSize == 0) {
        MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Block size 0");
        return {};
    }
    const TsUtils::CharString& directory = m_impl->resolveDirectory();
    if (directory.empty()) {
        MV_SET_ERROR(err, ErrCode::kFileFailed, "No private folder for ephemeral files");
        return {};
    }
    AssetFile::Ref made = AssetFile::New();
    if (!made->setPath(directory, TsUtils::CharString(name))) {
        MV_SET_ERROR(err, ErrCode::kFileFailed, "Cannot build the path of %s", name);
        return {};
    }
    AssetFile& f = *made.get();
    if (m_impl->threadSafe) f.enableThreadSafety();
    f.m_tag = tag;
    FileStatInfo stat;
    stat.size = size;
    f.applyLayout(blockSize, stat);
    f.m_inMemory = true;
    f.m_memoryLimit = memoryLimitKiB;
    f.m_state = AssetFile::State_Ephemeral | AssetFile::State_Writing;
    if (size > 0 && f.m_blockCount > 0) {
        f.m_received.assign(f.m_blockCount, false);
        f.m_missing = int32_t(f.m_blockCount);
    }
    if (size > 0 && !moveToDisk(err, f, false)) return {};
    f.m_pool = this;
    m_impl->ephemeral.insert(name, &f);
    if (existed) *existed = false;
    return made;
}

AssetFile::Ref AssetFilePool::newEphemeralAssetFileEx(Err& err, uint32_t& blockSize, Buffer* data,
                                                      SpillBuffer* spill, int memoryLimitKiB, void* tag) {
    if (err.isError()) return {};
    PoolGuard guard(*m_impl);
    if (!m_impl->idMade) {
        MV_SET_ERROR(err, ErrCode::kNotReady, "Ephemeral files are not enabled");
        return {};
    }
    if (blockSize == 0) {
        MV_SET_ERROR(err, ErrCode::kInvalidArgument, "Block size 0");
        return {};
    }
    AssetFile::Ref made = AssetFile::New();
    AssetFile& f = *made.get();
    FileStatInfo stat;
    std::string name;
    if (data) {
        const TsUtils::CharString& directory = m_impl->resolveDirectory();
        name = m_impl->nextName();
        if (directory.empty() || !f.setPath(directory, TsUtils::CharString(name.c_str()))) {
            MV_SET_ERROR(err, ErrCode::kFileFailed, "No private folder for ephemeral files");
            return {};
        }
        stat.size = data->getLength();
    } else {
        SpillBuffer::State& s = *spill->ensureState();
        if (s.name.empty() || !f.setPath(s.directory, s.name)) return {};
        name = s.name.c_str();
        stat.size = spill->getLength();
        memoryLimitKiB = s.limitKiB;
        if (stat.size == UINT64_MAX) return {};
    }
    if (m_impl->threadSafe) f.enableThreadSafety();
    f.m_tag = tag;
    f.applyLayout(blockSize, stat);
    f.m_inMemory = true;
    f.m_memoryLimit = memoryLimitKiB;
    f.m_state = AssetFile::State_Readable | AssetFile::State_ReadOnly | AssetFile::State_Complete |
                AssetFile::State_Ephemeral;
    f.m_missing = 0;
    f.m_pool = this;
    m_impl->ephemeral.insert(name, &f);
    if (data) {
        f.m_memory.moveAssign(data);
        if (!moveToDisk(err, f, true)) return {};
    } else {
        SpillBuffer::State& s = *spill->m_state;
        if (s.file.isOpen()) {
            f.m_file.moveAssign(s.file);
            f.m_inMemory = false;
        } else {
            f.m_memory.moveAssign(&s.memory);
        }
        spill->freeBuffer();
    }
    return made;
}

AssetFile::Ref AssetFilePool::newEphemeralAssetFile(Err& err, uint32_t& blockSize, Buffer& data,
                                                    int memoryLimitKiB, void* tag) {
    return newEphemeralAssetFileEx(err, blockSize, &data, nullptr, memoryLimitKiB, tag);
}

AssetFile::Ref AssetFilePool::newEphemeralAssetFile(Err& err, uint32_t& blockSize, SpillBuffer& spill,
                                                    void* tag) {
    return newEphemeralAssetFileEx(err, blockSize, nullptr, &spill, 0, tag);
}

mvbool AssetFilePool::initializeSpillBuffer(Err& err, SpillBuffer& spill, int memoryLimitKiB) {
    if (err.isError()) return false;
    spill.freeBuffer();
    SpillBuffer::State& s = *spill.ensureState();
    PoolGuard guard(*m_impl);
    if (!m_impl->idMade) {
        spill.freeBuffer();
        return MV_SET_ERROR(err, ErrCode::kNotReady, "Spill buffers are not enabled");
    }
    const TsUtils::CharString& directory = m_impl->resolveDirectory();
    if (directory.empty()) {
        spill.freeBuffer();
        return MV_SET_ERROR(err, ErrCode::kFileFailed, "No private folder for spill files");
    }
    s.name = TsUtils::CharString(m_impl->nextName().c_str());
    s.directory = directory;
    s.limitKiB = memoryLimitKiB;
    return true;
}

void AssetFilePool::listOwnedObjects(void* tag, std::vector<AssetFile::Ref>& out) {
    out.clear();
    PoolGuard guard(*m_impl);
    auto take = [&](AssetFile* file) {
        if (tag && file->m_tag != tag) return;
        file->addRefCount(1);
        out.emplace_back(file);
    };
    m_impl->regular.forEach(take);
    m_impl->ephemeral.forEach(take);
}

void* AssetFilePool::getPoolTag(const AssetFile::Ref& file) { return file ? file->m_tag : nullptr; }

TsUtils::CharString AssetFilePool::ephemeralFolder() const {
    PoolGuard guard(*m_impl);
    return m_impl->directory;
}

const ServiceProcessUniqueID& AssetFilePool::uniqueId() const { return m_impl->id; }

}  // namespace Morvek
