// The bitmap manager: the one place through which the utility code requests, shares, loads,
// refreshes and unloads bitmaps. Requests with the same file name and main settings share
// one entry and one buffer; files whose stored content hashes agree share one decode; the
// last user's release unloads a bitmap.
//
// Names with tags (UDIM and u/v tiles, frames, user attributes; multi_file_names.h) get a
// multi-file buffer whose files are entries of their own, found and loaded by the look-ups.
//
// Lock order: the table lock, then an entry lock, then the curve lock. The table lock is
// never taken while an entry lock is held: a load searches and loads its hash partner before
// it takes its entry lock, and an unload lets go of its partner, and a multi-file entry of
// its files, after it left its entry lock. A thread holds two entry locks only when a
// multi-file entry passes its settings on to its files; the files are single files, which
// never take another entry's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/plugin_base.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/bitmaps/bitmap_paths.h"
#include "sdkutils/bitmaps/default_tile_pool.h"
#include "sdkutils/texbuf/bmp_float_buf.h"
#include "sdkutils/texbuf/transfer_curve.h"

namespace TsUtils {

class BmpEvalContext;
class ProgressCallback;
class ResidencyManager;
class TextureTilePool;
class ThreadManager;
class UserAttributeResolver;

// A holder's handle of one entry.
class BmpHandle {
protected:
    BmpHandle() = default;
    ~BmpHandle() = default;
};

struct BitmapRequest {
    int32_t version = 4;             // 1 to 4: which of the later groups are filled in
    const char* fileName = nullptr;  // null gives no handle
    int32_t bufferKind = 0;          // -1, 0 factory; 2 summed-area table; 3 tsimg; other factory with option
    int32_t interpolation = 0;
    const char* layer1 = nullptr;
    const char* layer2 = nullptr;
    int32_t useWindows = 0;
    int32_t mayaFlag = 0;
    void* userData = nullptr;    // nonzero: the entry goes with its last user
    int32_t filterType = 0;      // version 2 on
    MipFilterParams elliptical;  // version 2 on
    int32_t quiet = 0;           // version 3 on
    TransferSpec transfer;       // version 4 on
};

// A registered loader of its own files.
class BitmapLoader : public PluginBase {
public:
    virtual bool canLoad(const char* fileName, void* userData) = 0;
    virtual BmpFloatBuf* load(const char* fileName, void* userData, ResidencyManager* resources,
                              ThreadManager* threads, ProgressCallback* log) = 0;
};

constexpr uint64_t kSceneBasePathInterfaceID = 0x7876F7AE;

// The base folder of a manager's relative bitmap paths.
class SceneBasePathInterface : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return kSceneBasePathInterfaceID; }
    const char* getInterfaceName() override { return "EXT_SCENE_BASE_PATH_INTERFACE"; }
    virtual void setSceneBasePath(const CharString& path) = 0;
    virtual CharString getSceneBasePath() = 0;
};

class BmpManager : public PluginBase {
public:
    virtual BmpHandle* getBitmapHandle(const BitmapRequest* request) = 0;
    virtual void releaseBitmapHandle(BmpHandle* handle) = 0;
    virtual BmpFloatBuf* getBufferForContext(BmpHandle* handle, float* uv, BmpEvalContext* context) = 0;
    virtual BmpFloatBuf* getBuffer(BmpHandle* handle) = 0;
    virtual void checkBitmapFiles() = 0;
    virtual void unloadAllBitmaps(int32_t deleteEntries) = 0;
    virtual ErrorCode loadBitmap(BmpHandle* handle, ResidencyManager* resources, ThreadManager* threads,
                                 UserAttributeResolver* attributes, ProgressCallback* log) = 0;
    virtual void unloadBitmap(BmpHandle* handle) = 0;
    virtual void setInterpolation(BmpHandle* handle, int32_t mode) = 0;
    virtual int32_t getTagFlags(BmpHandle* handle) = 0;
    virtual void setAbortOnMissingAsset(int32_t abort) = 0;
    virtual int32_t getAbortOnMissingAsset() = 0;
    virtual void refreshBitmap(BmpHandle* handle) = 0;
    virtual void refreshAllBitmaps() = 0;
    virtual bool addBitmapLoader(BitmapLoader* loader) = 0;
    virtual void removeBitmapLoader(BitmapLoader* loader) = 0;
    virtual void setFilterParams(BmpHandle* handle, int32_t filterType, const MipFilterParams& params) = 0;
    virtual bool unloadIfSingleUser(BmpHandle* handle) = 0;
    virtual int32_t findFrameFile(char* name, int32_t size, int32_t frame) = 0;
    virtual void setBufferOption(int32_t option) = 0;
    virtual int32_t getBufferOption() = 0;
    virtual TransferCurve* getTransferCurve(const TransferSpec* spec) = 0;
    virtual void releaseTransferCurve(TransferCurve* curve) = 0;
    virtual BmpHandle* getReferencedHandle(BmpHandle* handle) = 0;
};

class DefaultBmpManager;

// One entry: a file with its settings, its buffer (or its partner's) and its users.
class BufferInfo final : public PreTransferAssetCallback, public BmpHandle {
public:
    BufferInfo(const BitmapRequest& request, DefaultBmpManager* owner);
    ~BufferInfo() override;
    // The transfer callback replaces the entry's file: the entry unloads itself.
    void beforeTransfer() override;

    CharString fileName;  // the resolved path
    CharString requestedName;
    BmpFloatBuf* buffer = nullptr;
    int32_t tagFlags = 0;
    int32_t users = 1;
    std::atomic<int32_t> loaded{0};  // read without the lock to skip a loaded entry
    CriticalSection lock;
    int32_t bufferKind = 0, interpolation = 0, filterType = 0;
    MipFilterParams elliptical;
    int32_t quiet = 0;
    TransferSpec transfer;
    TransferCurve* curve = nullptr;
    CharString layer1, layer2;
    int32_t useWindows = 0, mayaFlag = 0, forceFiltering = 0;
    void* userData = nullptr;
    ProgressCallback* log = nullptr;
    DefaultBmpManager* manager = nullptr;  // set by a load, cleared by an unload
    BufferInfo* partner = nullptr;         // the entry whose buffer this one shares
    CharString partnerName;                // its file, for the log lines
    char contentHash[41] = {};
    int64_t fileTime = 0, fileSize = 0;
    // The key the entry is filed under; the setters may change its fields later.
    CharString key;

private:
    friend class DefaultBmpManager;
    DefaultBmpManager* m_owner;
    BufferInfo* m_partnerToRelease = nullptr;  // let go of once the entry lock is left
};

class DefaultBmpManager final : public BmpManager, public SceneBasePathInterface {
public:
    DefaultBmpManager(ProgressCallback* log, int32_t cacheUnusedBitmaps, TransferAssetsCallback* transfer);
    ~DefaultBmpManager() override;

    // ---- PluginBase
    PluginInterface* newInterface(uint64_t id) override;

    // ---- BmpManager
    BmpHandle* getBitmapHandle(const BitmapRequest* request) override;
    void releaseBitmapHandle(BmpHandle* handle) override;
    BmpFloatBuf* getBufferForContext(BmpHandle* handle, float* uv, BmpEvalContext* context) override;
    BmpFloatBuf* getBuffer(BmpHandle* handle) override;
    void checkBitmapFiles() override;
    void unloadAllBitmaps(int32_t deleteEntries) override;
    ErrorCode loadBitmap(BmpHandle* handle, ResidencyManager* resources, ThreadManager* threads,
                         UserAttributeResolver* attributes, ProgressCallback* log) override;
    void unloadBitmap(BmpHandle* handle) override;
    void setInterpolation(BmpHandle* handle, int32_t mode) override;
    int32_t getTagFlags(BmpHandle* handle) override;
    void setAbortOnMissingAsset(int32_t abort) override { m_abortOnMissingAsset = abort; }
    int32_t getAbortOnMissingAsset() override { return m_abortOnMissingAsset; }
    void refreshBitmap(BmpHandle* handle) override;
    void refreshAllBitmaps() override;
    bool addBitmapLoader(BitmapLoader* loader) override;
    void removeBitmapLoader(BitmapLoader* loader) override;
    void setFilterParams(BmpHandle* handle, int32_t filterType, const MipFilterParams& params) override;
    bool unloadIfSingleUser(BmpHandle* handle) override;
    int32_t findFrameFile(char* name, int32_t size, int32_t frame) override;
    void setBufferOption(int32_t option) override { m_bufferOption = option; }
    int32_t getBufferOption() override { return m_bufferOption; }
    TransferCurve* getTransferCurve(const TransferSpec* spec) override;
    void releaseTransferCurve(TransferCurve* curve) override;
    BmpHandle* getReferencedHandle(BmpHandle* handle) override;

    // ---- SceneBasePathInterface
    PluginBase* getPlugin() override { return this; }
    void setSceneBasePath(const CharString& path) override;
    CharString getSceneBasePath() override;

    // The entries in the file table.
    int32_t entryCount();
    // Where the tiles of tiled files come from.
    DefaultTilePool& tilePool() { return m_tilePool; }
    int32_t curveCount();

private:
    friend class BufferInfo;
    static BufferInfo* entryOf(BmpHandle* handle) { return static_cast<BufferInfo*>(handle); }
    CharString cacheKey(const char* name, int32_t kind, int32_t interpolation, int32_t useWindows,
                        int32_t maya, const TransferSpec& transfer) const;
    bool resolveEntry(BufferInfo& e, ProgressCallback* log, bool changeCheck);
    BufferInfo* findHashPartner(BufferInfo& e, const char* hash);
    BmpFloatBuf* createBuffer(BufferInfo& e, int32_t tagFlags, ResidencyManager* resources,
                              ThreadManager* threads, UserAttributeResolver* attributes,
                              ProgressCallback* log, ErrorCode& result);
    // Unloads the entry under its lock; its partner is let go of afterwards, or (deferred)
    // by whoever leaves the entry lock last.
    void unloadEntry(BufferInfo& e, bool deferPartner = false);
    void refreshEntry(BufferInfo& e);
    int32_t tagFlagsOf(BufferInfo& e);
    std::vector<BufferInfo*> snapshot();
    void deleteEntry(BufferInfo* e);

    StringHashMap<BufferInfo*> m_files{10, 0.8f, 0.25f};
    CriticalSection m_tableLock;
    int32_t m_cacheUnusedBitmaps;
    TransferAssetsCallback* m_transfer;
    int32_t m_abortOnMissingAsset = 0;
    DefaultTilePool m_tilePool;
    void* m_filePool = nullptr;
    Table<BitmapLoader*> m_loaders{100};
    int32_t m_bufferOption = 0;
    Table<TransferCurve*> m_curves{-1};
    CriticalSection m_curveLock;
    CharString m_sceneBasePath;
    // While a bulk operation walks the table, entries that lose their last user wait here.
    int32_t m_walking = 0;
    std::vector<BufferInfo*> m_pendingRemovals;
};

// The summed-area-table buffer of a file, of the type its pixel format asks for; it reads the
// file through the image readers. Owned by the caller.
BmpFloatBuf* createSATBuffer(const char* fileName, TransferCurve* curve);

// Logs "Bitmap manager created" (with ZELK_MAX_OPEN_FILES when set) to log when given.
// The maker of buffer kind 3, tsimg files served bucket by bucket, whose code lives above
// this library and registers itself; without one, kind 3 answers "format is not supported".
using TsImgBufferMaker = BmpFloatBuf* (*)(ResidencyManager* resources, ThreadManager* threads);
// With a file test, a file that passes it is served by the maker whatever kind (but the
// summed-area table) was asked for: a tsimg file named as any bitmap reads as one.
using TsImgFileTest = bool (*)(const char* path);
void setTsImgBufferMaker(TsImgBufferMaker maker, TsImgFileTest test = nullptr);
TsImgBufferMaker tsImgBufferMaker();

DefaultBmpManager* newDefaultBmpManager(ProgressCallback* log, int32_t cacheUnusedBitmaps,
                                        TransferAssetsCallback* transfer);

}  // namespace TsUtils
