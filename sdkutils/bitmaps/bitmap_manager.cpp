/*
 * Keeps a table of bitmap entries, one for each file name and set of settings, and loads, shares,
 * refreshes and unloads their pixel buffers. getBitmapHandle finds or adds an entry, loadBitmap
 * fills it, and releaseBitmapHandle counts users down and unloads. Entries with the same file
 * content share one buffer: the later one holds a handle on its partner and borrows the buffer.
 * Three kinds of lock are taken in the order table, entry, curve, so code that holds an entry lock
 * leaves it before it releases a partner. A thread may enter a lock it already holds, and several
 * paths here do.
 */
#include "sdkutils/bitmaps/bitmap_manager.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/bitmaps/bitmap_pixel_format.h"
#include "sdkutils/bitmaps/image_hash.h"
#include "sdkutils/bitmaps/image_io.h"
#include "sdkutils/bitmaps/multi_buffer.h"
#include "sdkutils/bitmaps/texture_buffer_factory.h"
#include "sdkutils/texbuf/sat_buffer.h"

namespace TsUtils {

namespace {

// Set by setTsImgBufferMaker and read by createBuffer on the loading threads. Without a test only
// buffer kind 3 asks for the maker; without a maker such a load fails with image error 5.
std::atomic<TsImgBufferMaker> g_tsImgMaker{nullptr};
std::atomic<TsImgFileTest> g_tsImgTest{nullptr};

// The Windows number of the common causes, as the callers of the utility code expect them.
int32_t systemErrorCode(int error) {
    switch (error) {
        case ENOENT:
            return 2;
        case ENOTDIR:
            return 3;
        case EACCES:
        case EPERM:
            return 5;
        default:
            return error;
    }
}

// A NaN on either side matches any gamma; other values must be exactly equal. The relation is
// therefore not transitive and must not be used to group entries.
bool gammaEqual(float a, float b) { return a == b || std::isnan(a) || std::isnan(b); }

// Turns a null name into an empty string, because the result goes straight into a %s of the log.
const char* typeName(BmpFloatBuf* buffer, char* text, int32_t size) {
    const char* name = buffer->getTypeName(text, size);
    return name ? name : "";
}

// The multi-file buffer of an entry with tags (it has no other kind of buffer).
DefMultiBuffer* multiBufferOf(const BufferInfo& e) {
    // The cast is unchecked. It rests on loadBitmap setting tagFlags to a nonzero value only where
    // it goes on to create a DefMultiBuffer.
    return e.tagFlags && e.buffer ? static_cast<DefMultiBuffer*>(e.buffer) : nullptr;
}

// The multi-file buffer kind for a request's buffer kind.
int32_t multiBufferKind(int32_t bufferKind) {
    // Kinds not listed, such as 1, become 2. Kind 4, a set of files read by a BitmapLoader, does
    // not come from here; loadBitmap passes it directly.
    switch (bufferKind) {
        case -1:
        case 0:
            return 0;
        case 2:
            return 1;
        case 3:
            return 3;
        default:
            return 2;
    }
}

}  // namespace

BmpFloatBuf* createSATBuffer(const char* fileName, TransferCurve* curve) {
    int tiled = 0, colourFile = 0;
    const int format = getBitmapPixelFormat(fileName, &tiled, &colourFile);
    // The curve may be null: createBuffer passes none and attaches the curve once it has worked
    // out which one the file needs.
    return createSATBuffer(format, colourFile, curve, &readImageFileIntoLevel);
}

// ---- Entries

BufferInfo::BufferInfo(const BitmapRequest& request, DefaultBmpManager* owner)
    : fileName(request.fileName),
      requestedName(request.fileName),
      bufferKind(request.bufferKind),
      interpolation(request.interpolation),
      layer1(request.layer1),
      layer2(request.layer2),
      useWindows(request.useWindows),
      mayaFlag(request.mayaFlag),
      userData(request.userData),
      m_owner(owner) {
    initCriticalSectionWithSpin(&lock);
    // Fields added by later request versions are read only if the request says it has them;
    // otherwise the entry keeps its own defaults.
    if (request.version >= 2) {
        filterType = request.filterType;
        elliptical = request.elliptical;
    }
    if (request.version >= 3) quiet = request.quiet;
    if (request.version >= 4) transfer = request.transfer;
}

BufferInfo::~BufferInfo() {
    // Must come before the lock is deleted, since unloading enters it. It also needs a living
    // owner, which takes back the curve and the partner.
    m_owner->unloadEntry(*this);
    deleteCriticalSection(&lock);
}

// Keeps the partner's handle in m_partnerToRelease instead of releasing it, so the table lock is
// not taken here. The next loadBitmap lets go of it after leaving the entry lock.
void BufferInfo::beforeTransfer() { m_owner->unloadEntry(*this, true); }

// ---- The manager

DefaultBmpManager::DefaultBmpManager(ProgressCallback* log, int32_t cacheUnusedBitmaps,
                                     TransferAssetsCallback* transfer)
    : m_cacheUnusedBitmaps(cacheUnusedBitmaps), m_transfer(transfer) {
    initCriticalSectionWithSpin(&m_tableLock);
    initCriticalSectionWithSpin(&m_curveLock);
    if (log) {
        const char* open = std::getenv("ZELK_MAX_OPEN_FILES");
        if (open)
            log->report(kProgressSummary, "Bitmap manager created, ZELK_MAX_OPEN_FILES=%s", open);
        else
            log->report(kProgressSummary, "Bitmap manager created.");
    }
}

DefaultBmpManager* newDefaultBmpManager(ProgressCallback* log, int32_t cacheUnusedBitmaps,
                                        TransferAssetsCallback* transfer) {
    return new DefaultBmpManager(log, cacheUnusedBitmaps, transfer);
}

DefaultBmpManager::~DefaultBmpManager() {
    // Comes first because entries give back curves and partners while they unload, which needs
    // both locks. Curves still in the list afterwards are deleted whatever their reference count.
    unloadAllBitmaps(1);
    for (TransferCurve* curve : m_curves) delete curve;
    deleteCriticalSection(&m_curveLock);
    deleteCriticalSection(&m_tableLock);
}

PluginInterface* DefaultBmpManager::newInterface(uint64_t id) {
    if (id == kSceneBasePathInterfaceID) return static_cast<SceneBasePathInterface*>(this);
    return BmpManager::newInterface(id);
}

void DefaultBmpManager::setSceneBasePath(const CharString& path) { m_sceneBasePath = path; }
CharString DefaultBmpManager::getSceneBasePath() { return m_sceneBasePath; }

CharString DefaultBmpManager::cacheKey(const char* name, int32_t kind, int32_t interpolation,
                                       int32_t useWindows, int32_t maya, const TransferSpec& transfer) const {
    // The name whole: names that differ only past a fixed length (the tiles of a set in a deep
    // folder) must not share an entry.
    char settings[160];
    // For "a.png" with kind 0, interpolation 1, the other numbers 0 and gamma 1 the key is
    // "a.png_f0_i1_d0_m0_cs0_g1.000000". Gammas that agree in six decimals share a key. Even the
    // longest numbers stay well below 160 characters.
    std::snprintf(settings, sizeof settings, "_f%i_i%i_d%i_m%i_cs%i_g%f", kind, interpolation, useWindows,
                  maya, transfer.mode, double(transfer.gamma));
    std::string key = name ? name : "";
    key += settings;
    return CharString(key.data(), key.size());
}

int32_t DefaultBmpManager::entryCount() {
    CriticalSectionLock table(m_tableLock);
    return int32_t(m_files.count());
}

int32_t DefaultBmpManager::curveCount() {
    CriticalSectionLock curves(m_curveLock);
    return m_curves.count();
}

std::vector<BufferInfo*> DefaultBmpManager::snapshot() {
    // The caller holds the table lock. Only pointers are copied and no users are added, so a walk
    // over the copy must also keep entries from being deleted, which m_walking does.
    std::vector<BufferInfo*> entries;
    for (uint32_t i = 0; i < m_files.capacity(); ++i)
        if (m_files.occupied(i)) entries.push_back(m_files.valueAt(i));
    return entries;
}

void DefaultBmpManager::deleteEntry(BufferInfo* e) {
    // The key is stored in the entry, so the table has to drop it before the entry is deleted. The
    // caller holds the table lock.
    m_files.erase(e->key.c_str());
    delete e;
}

// ---- Requests and releases

BmpHandle* DefaultBmpManager::getBitmapHandle(const BitmapRequest* request) {
    if (!request || !request->fileName) return nullptr;
    // The key takes the transfer fields whatever the version says.
    const CharString key = cacheKey(request->fileName, request->bufferKind, request->interpolation,
                                    request->useWindows, request->mayaFlag, request->transfer);
    // Held from the search to the insert, so that two threads asking for the same key cannot both
    // add an entry.
    CriticalSectionLock table(m_tableLock);
    // find answers with capacity() when there is no such key.
    const uint32_t slot = m_files.find(key.c_str());
    if (slot != m_files.capacity()) {
        BufferInfo* e = m_files.valueAt(slot);
        ++e->users;
        return e;
    }
    // The file is not touched yet; a wrong name shows only when loadBitmap runs.
    auto* e = new BufferInfo(*request, this);
    e->key = key;
    m_files.insert(key.c_str(), e);
    return e;
}

void DefaultBmpManager::releaseBitmapHandle(BmpHandle* handle) {
    if (!handle) return;
    BufferInfo& e = *entryOf(handle);
    CriticalSectionLock table(m_tableLock);
    if (--e.users > 0) return;
    if (m_cacheUnusedBitmaps) {
        // The kept buffer is checked against the file at this point, and a changed time or size
        // unloads it. Entries with tags are left alone, as they stand for no single file.
        if (!tagFlagsOf(e)) refreshEntry(e);
        return;
    }
    unloadEntry(e);
    // An entry without user data stays in the table, unloaded and with no users, and the next
    // request with the same key gets it back.
    if (!e.userData) return;
    // A walk of the table removes it when it is done.
    if (m_walking > 0)
        m_pendingRemovals.push_back(&e);
    else
        deleteEntry(&e);
}

bool DefaultBmpManager::unloadIfSingleUser(BmpHandle* handle) {
    if (!handle) return false;
    CriticalSectionLock table(m_tableLock);
    // True is also the answer when nothing was loaded. The user count stays as it is, so the
    // handle still has to be released.
    if (entryOf(handle)->users > 1) return false;
    unloadEntry(*entryOf(handle));
    return true;
}

BmpFloatBuf* DefaultBmpManager::getBuffer(BmpHandle* handle) {
    // The pointer is only lent. It ends when this entry, or the partner that owns the buffer, is
    // unloaded.
    return handle ? entryOf(handle)->buffer : nullptr;
}

BmpFloatBuf* DefaultBmpManager::getBufferForContext(BmpHandle* handle, float* uv, BmpEvalContext* context) {
    if (!handle) return nullptr;
    // Multi-file buffers pick their file by the context; single files are their own buffer.
    if (DefMultiBuffer* multi = context ? multiBufferOf(*entryOf(handle)) : nullptr)
        return multi->tileBufferForContext(uv, context);
    return getBuffer(handle);
}

int32_t DefaultBmpManager::getTagFlags(BmpHandle* handle) { return handle ? entryOf(handle)->tagFlags : 0; }

BmpHandle* DefaultBmpManager::getReferencedHandle(BmpHandle* handle) {
    // Adds no user to the partner, so the result must not be released by the caller.
    return handle ? entryOf(handle)->partner : nullptr;
}

// ---- Resolution

bool DefaultBmpManager::resolveEntry(BufferInfo& e, ProgressCallback* log, bool changeCheck) {
    // The name is resolved in a copy and changed under the entry's lock: a load of the entry on
    // another thread reads it under that lock, and the walks of the table come here without it.
    CharString name;
    {
        CriticalSectionLock entry(e.lock);
        // With a transfer callback each attempt starts from the name as requested, because
        // fileName already holds the outcome of an earlier attempt.
        name = m_transfer ? e.requestedName : e.fileName;
    }
    bool ok = resolveBitmapPath(name, log, false, m_sceneBasePath.c_str());
    // A name that resolved goes to checkAsset, any other to transferAsset, and their answer
    // replaces that of the resolving.
    if (m_transfer)
        ok = ok ? m_transfer->checkAsset(name, &e) : m_transfer->transferAsset(name, 0, changeCheck, &e);
    if (!ok && m_abortOnMissingAsset && log) {
        log->error("Missing asset \"%s\"; aborting render", name.c_str());
        log->setAbort(1);
    }
    const int64_t time = getFileModificationTime(name.c_str());
    const int64_t size = getFileSize(name.c_str());
    bool changed;
    {
        CriticalSectionLock entry(e.lock);
        if (!(e.fileName == name)) e.fileName = name;
        // The first load passes changeCheck as false and just records time and size. A later
        // refresh compares: a file grown from 1000 to 1200 bytes counts as changed, and its buffer
        // is dropped below.
        changed = changeCheck && (time != e.fileTime || size != e.fileSize);
        e.fileTime = time;
        e.fileSize = size;
    }
    // Not under the entry's lock: letting go of a partner takes the table lock.
    if (changed) unloadEntry(e);
    return ok;
}

int32_t DefaultBmpManager::findFrameFile(char* name, int32_t size, int32_t frame) {
    // The qualified name reaches the free function; without it the lookup would stop at this
    // member.
    return TsUtils::findFrameFile(m_sceneBasePath.c_str(), m_transfer, name, size, frame);
}

BufferInfo* DefaultBmpManager::findHashPartner(BufferInfo& e, const char* hash) {
    if (!hash || !*hash) return nullptr;
    // loadBitmap leaves the entry lock before it calls this, because the walks take the table lock
    // first and the entry locks inside it. The opposite order could deadlock.
    CriticalSectionLock table(m_tableLock);
    for (uint32_t i = 0; i < m_files.capacity(); ++i) {
        if (!m_files.occupied(i)) continue;
        BufferInfo* other = m_files.valueAt(i);
        if (other == &e || other->bufferKind != e.bufferKind || other->transfer.mode != e.transfer.mode ||
            other->mayaFlag != e.mayaFlag || std::strcmp(other->contentHash, hash) != 0)
            continue;
        if (e.transfer.mode == TransferSpec::kGamma && !gammaEqual(other->transfer.gamma, e.transfer.gamma))
            continue;
        // Counted as a user while the table is still locked, so the partner cannot be released to
        // zero before the caller has loaded it. The caller owns this handle and must give it back.
        ++other->users;
        return other;
    }
    // The hash is recorded only when no partner was found. Later entries with the same content
    // then find this one, which is going to own a buffer, and not one that merely borrows.
    std::snprintf(e.contentHash, sizeof e.contentHash, "%.40s", hash);
    return nullptr;
}

// ---- Loading

void setTsImgBufferMaker(TsImgBufferMaker maker, TsImgFileTest test) {
    g_tsImgTest.store(test);
    g_tsImgMaker.store(maker);
}

TsImgBufferMaker tsImgBufferMaker() { return g_tsImgMaker.load(); }

BmpFloatBuf* DefaultBmpManager::createBuffer(BufferInfo& e, int32_t tagFlags, ResidencyManager* resources,
                                             ThreadManager* threads, UserAttributeResolver* attributes,
                                             ProgressCallback* log, ErrorCode& result) {
    BmpFloatBuf* buffer = nullptr;
    // The order of the checks decides: tags win over the buffer kind, kind 2 wins over the TsImg
    // test, and the rest become mip map buffers. Nothing is read into the buffer here; loadBitmap
    // calls loadFile afterwards. A null return with result still ok is given a general error
    // there.
    if (tagFlags) {
        // Each file of the set is an entry of its own with its own transfer curve.
        auto* multi = new DefMultiBuffer(multiBufferKind(e.bufferKind), resources, threads, attributes,
                                         e.fileName.c_str(), this, nullptr, e.transfer);
        multi->setInterpolation(e.interpolation);
        multi->setFilterParams(e.filterType, e.elliptical);
        if (e.curve) releaseTransferCurve(e.curve);
        e.curve = nullptr;
        return multi;
    }
    const TsImgFileTest isTsImg = g_tsImgTest.load();
    if (e.bufferKind == 2) {
        buffer = createSATBuffer(e.fileName.c_str(), nullptr);
    } else if (e.bufferKind == 3 || (isTsImg && isTsImg(e.fileName.c_str()))) {
        const TsImgBufferMaker maker = g_tsImgMaker.load();
        if (!maker) {
            result = makeError(nullptr, 5, "%s", imgErrorCodeText(5));
            return nullptr;
        }
        buffer = maker(resources, threads);
    } else {
        BufferCreateParams params;
        params.resourceManager = resources;
        params.threadManager = threads;
        // The manager's mip map buffers share this one pool, which outlives them because the
        // destructor deletes the entries first.
        params.tilePool = &m_tilePool;
        params.filePool = m_filePool;
        params.mayaVariant = e.mayaFlag;
        params.logger = log;
        MipMapBmpFloatBuf* mip = createBitmapBuffer(e.fileName.c_str(), params);
        if (mip) {
            mip->setInterpolation(e.interpolation);
            mip->setFilterMode(e.filterType);
            mip->setFilterParams(e.elliptical);
        }
        buffer = mip;
    }
    if (!buffer) return nullptr;
    if (e.curve) {
        releaseTransferCurve(e.curve);
        e.curve = nullptr;
    }
    // A copy, so that the entry keeps kAutomatic: the next load decides afresh, and
    // findHashPartner compares the modes that were requested.
    TransferSpec spec = e.transfer;
    if (spec.mode == TransferSpec::kAutomatic) {
        spec.mode =
            (buffer->getPixelFormatFlags() & kPixelFlagSrgb) ? TransferSpec::kSRGB : TransferSpec::kNone;
        const char* reason = "based on file format";
        const char* name = e.fileName.c_str();
        // "_lin_srgb" contains "_srgb" and must be tested first. "wall_lin_srgb.exr" gives no
        // curve, "wall_srgb.exr" gives sRGB, "wall_raw.png" none. The search is case-sensitive and
        // covers the whole path, so a folder name can match too.
        const int32_t byName = std::strstr(name, "_lin_srgb") ? TransferSpec::kNone
                               : std::strstr(name, "_srgb")   ? TransferSpec::kSRGB
                               : std::strstr(name, "_raw")    ? TransferSpec::kNone
                                                              : -1;
        if (byName >= 0) {
            spec.mode = byName;
            reason = "based on file name substring";
        }
        if (log)
            log->info("Auto transfer function for file \"%s\" resolved to %s %s", name,
                      spec.mode == TransferSpec::kSRGB ? "sRGB" : "raw", reason);
    }
    // The entry holds the reference and returns it on unload; the buffer is only given the
    // pointer. Null means that no curve applies.
    e.curve = getTransferCurve(&spec);
    buffer->setTransferCurve(e.curve);
    return buffer;
}

ErrorCode DefaultBmpManager::loadBitmap(BmpHandle* handle, ResidencyManager* resources,
                                        ThreadManager* threads, UserAttributeResolver* attributes,
                                        ProgressCallback* log) {
    if (!handle) return makeError("DefaultBmpManager::loadBitmap", -1, "Invalid handle");
    BufferInfo& e = *entryOf(handle);
    // A quick look without the lock, repeated below once it is held. The flag is also set after a
    // failed load, so a second call returns ok without trying again until an unload or refresh
    // clears it.
    if (e.loaded) return ErrorCode();

    // Before the entry lock: the file, its content hash and the partner that shares it. The
    // partner is searched under the table lock and loaded under its own lock.
    ErrorCode result;
    BitmapLoader* loader = nullptr;
    BufferInfo* partner = nullptr;
    CharString partnerName;
    BmpFloatBuf* partnerBuffer = nullptr;
    bool fileMissing = false;
    int32_t tags = 0;
    {
        CriticalSectionLock entry(e.lock);
        if (e.loaded) return ErrorCode();
        if (log && log->checkAbort()) {
            // An aborted render reads nothing; the next load reads the file.
            return makeError("DefaultBmpManager::loadBitmap", -2,
                             "The render was aborted; \"%s\" was not loaded", e.fileName.c_str());
        }
        // The first registered loader that accepts the name is used.
        for (BitmapLoader* l : m_loaders) {
            if (l->canLoad(e.fileName.c_str(), e.userData)) {
                loader = l;
                break;
            }
        }
        char hash[41] = {};
        // A name with tags stands for files found by the look-ups: there is nothing to open.
        if (!e.buffer) tags = getPathTagFlags(e.fileName.c_str());
        if (!e.buffer && !e.partner && !loader && !tags) {
            resolveEntry(e, log, false);
            if (isWindowsPath(e.fileName.c_str()) || !fileExists(e.fileName.c_str())) {
                // An errno of 0 would read as success, so ENOENT takes its place.
                const int error = errno ? errno : ENOENT;
                const char* text = std::strerror(error);
                result = makeError(nullptr, systemErrorCode(error), "%s",
                                   text && *text ? text : "file does not exist");
                fileMissing = true;
            } else if (!readImageFileHash(e.fileName.c_str(), hash, sizeof hash)) {
                // A file that cannot be hashed is still loaded, only without looking for a
                // partner.
                hash[0] = 0;
            }
        }
        if (hash[0]) {
            // Left for the search, which takes the table lock, and for loading the partner, which
            // takes the partner's lock. Another thread may finish this entry in the meantime,
            // which is why loaded is tested once more below.
            e.lock.leave();
            partner = findHashPartner(e, hash);
            if (partner) {
                loadBitmap(partner, resources, threads, nullptr, log);
                // Read under its own lock: another thread may unload it or resolve its name.
                CriticalSectionLock other(partner->lock);
                partnerName = partner->fileName;
                partnerBuffer = partner->buffer;
            }
            e.lock.enter();
        }
    }

    CriticalSectionLock entry(e.lock);
    BufferInfo* dropPartner = nullptr;
    // The handle from findHashPartner is then surplus and goes back at the end.
    if (e.loaded) {
        // Another thread finished the load meanwhile.
        dropPartner = partner;
    } else {
        // Marks the partner's handle as one to return: unloadEntry releases a partner only if
        // manager is set.
        e.manager = this;
        bool ownLoadFailed = false;
        bool custom = false;
        if (partner) {
            if (partnerBuffer) {
                e.partner = partner;
                e.partnerName = partnerName;
                // Borrowed, not owned. While partner is set, unloadEntry clears this pointer and
                // does not delete the buffer.
                e.buffer = partnerBuffer;
            } else {
                // A partner without a buffer shares nothing: the entry loads its own file.
                dropPartner = partner;
                partner = nullptr;
            }
        }
        if (!e.buffer && !fileMissing) {
            e.tagFlags = tags;
            if (loader && tags) {
                e.buffer = new DefMultiBuffer(4, resources, threads, attributes, e.fileName.c_str(), this,
                                              e.userData, e.transfer);
            } else if (loader) {
                // The first section resolves names only when no loader took them, so it is done
                // here, before the loader sees the name.
                resolveEntry(e, log, false);
                e.buffer = loader->load(e.fileName.c_str(), e.userData, resources, threads, log);
                custom = true;
            } else {
                e.buffer = createBuffer(e, tags, resources, threads, attributes, log, result);
            }
        }
        if (!e.buffer && result.isOk()) result = makeError(nullptr, 1, "%s", imgErrorCodeText(1));
        // A partner's buffer was filled by its own load and must not be read again.
        if (e.buffer && !e.partner) {
            result =
                e.buffer->loadFile(e.fileName.c_str(), e.layer1.c_str(), e.layer2.c_str(), log, e.useWindows);
            if (result.isOk()) {
                // Luminance becomes alpha only for a Maya request that names no layer. The
                // optimized copy is told beforehand, and the conversion runs on whichever buffer
                // is kept.
                const bool alpha = e.mayaFlag && e.layer1.empty() && e.layer2.empty();
                if (BmpFloatBuf* smaller = e.buffer->makeOptimizedCopy(alpha)) {
                    if (log) {
                        char from[50], to[50];
                        log->info("Optimized bitmap buffer for file \"%s\": %s from %s", e.fileName.c_str(),
                                  typeName(smaller, to, sizeof to), typeName(e.buffer, from, sizeof from));
                    }
                    // The replacement takes over the curve pointer; the reference stays with the
                    // entry and is not counted twice. A null copy means that the present buffer is
                    // kept.
                    smaller->setTransferCurve(e.curve);
                    e.buffer->freeLevels();
                    delete e.buffer;
                    e.buffer = smaller;
                }
                if (alpha) e.buffer->alphaFromLuminance();
                // Done last, on the final buffer and after its alpha is set. The argument is 1 for
                // a kind above 0 or with forceFiltering; kinds 0 and -1 without it give 0.
                e.buffer->initMipLevels(e.bufferKind > 0 || e.forceFiltering ? 1 : 0);
            } else {
                ownLoadFailed = true;
            }
        }
        if (log) {
            // Kept for the messages of later refreshes and unloads, so the log has to live as long
            // as the entry may use it.
            e.log = log;
            if (result.isOk()) {
                if (!custom) {
                    const int level = e.quiet ? kProgressThreads : kProgressSummary;
                    if (e.partner)
                        log->report(level, "Bitmap file \"%s\" references \"%s\".", e.fileName.c_str(),
                                    e.partnerName.c_str());
                    else
                        log->report(level, "Bitmap file \"%s\" loaded.", e.fileName.c_str());
                }
            } else {
                char text[512];
                formatImageIOError(result, text, sizeof text);
                // A missing file of a quiet entry is only an info message, but a file that was
                // there and failed in loadFile is a warning even then.
                if (!e.quiet || ownLoadFailed)
                    log->warning("Bitmap file \"%s\" failed to load: %s", e.fileName.c_str(), text);
                else
                    log->info("Bitmap file \"%s\" failed to load: %s", e.fileName.c_str(), text);
            }
        }
        e.loaded = 1;
    }
    if (!dropPartner) dropPartner = e.m_partnerToRelease;
    e.m_partnerToRelease = nullptr;
    // Releasing a handle takes the table lock, so the entry lock has to be left first.
    e.lock.leave();
    if (dropPartner) releaseBitmapHandle(dropPartner);
    e.lock.enter();  // left again by the guard
    return result;
}

// ---- Unloading

void DefaultBmpManager::unloadEntry(BufferInfo& e, bool deferPartner) {
    // Both are only picked up under the entry lock and let go after it, because each of them leads
    // to the table lock.
    BufferInfo* partner = nullptr;
    BmpFloatBuf* multi = nullptr;
    {
        CriticalSectionLock entry(e.lock);
        ProgressCallback* log = e.log;
        if (e.partner) {
            if (e.manager) {
                if (log)
                    log->info("Bitmap file \"%s\" unreferenced by \"%s\".", e.partnerName.c_str(),
                              e.fileName.c_str());
                partner = e.partner;
            }
            e.partner = nullptr;
            e.partnerName = CharString();
            e.buffer = nullptr;
            e.manager = nullptr;
        } else if (e.buffer) {
            // A multi-file buffer gives back its files' handles, which takes the table lock:
            // it goes once the entry lock is left.
            if (e.tagFlags) {
                multi = e.buffer;
            } else {
                e.buffer->freeLevels();
                delete e.buffer;
            }
            e.buffer = nullptr;
            // Without its hash the entry is no longer offered as a partner while it has no buffer
            // to share.
            std::memset(e.contentHash, 0, sizeof e.contentHash);
            if (e.curve) releaseTransferCurve(e.curve);
            e.curve = nullptr;
            if (log) log->info("Bitmap file \"%s\" unloaded.", e.fileName.c_str());
            e.manager = nullptr;
        }
        // Cleared even if there was nothing to free, so that the next loadBitmap makes a new
        // attempt.
        e.loaded = 0;
        if (partner && deferPartner) {
            e.m_partnerToRelease = partner;
            partner = nullptr;
        }
    }
    if (multi) {
        multi->freeLevels();
        delete multi;
    }
    // If this was the partner's last user, it is unloaded in turn, unless unused bitmaps are
    // cached.
    if (partner) releaseBitmapHandle(partner);
}

void DefaultBmpManager::unloadBitmap(BmpHandle* handle) {
    if (handle) unloadEntry(*entryOf(handle));
}

void DefaultBmpManager::unloadAllBitmaps(int32_t deleteEntries) {
    CriticalSectionLock table(m_tableLock);
    // The walk goes over a copy: releasing a partner may end an entry with user data, which
    // leaves the table only when the walk is done.
    ++m_walking;
    const std::vector<BufferInfo*> entries = snapshot();
    // All entries are unloaded before the first is deleted: letting go of a partner touches
    // another entry, which must still exist.
    for (BufferInfo* e : entries) unloadEntry(*e);
    --m_walking;
    std::vector<BufferInfo*> removed;
    removed.swap(m_pendingRemovals);
    if (deleteEntries) {
        // Entries waiting for removal are still in the table and so also in the copy. Deleting the
        // copy's entries covers them once, and the removed list is simply dropped. Handles still
        // held by callers are invalid from here on.
        m_files.clear();
        for (BufferInfo* e : entries) delete e;
        return;
    }
    for (BufferInfo* e : removed) deleteEntry(e);
}

// ---- Refreshing

void DefaultBmpManager::refreshEntry(BufferInfo& e) {
    // Read under the entry's lock, under which a load on another thread changes them; the
    // resolving takes the lock itself where it must.
    DefMultiBuffer* multi;
    bool hasBuffer;
    ProgressCallback* log;
    {
        CriticalSectionLock entry(e.lock);
        multi = multiBufferOf(e);
        hasBuffer = e.buffer != nullptr;
        log = e.log;
        // Lets a load that failed earlier be tried again, for example once the file has appeared.
        if (!hasBuffer) e.loaded = 0;
    }
    // Its files are entries of their own: the next look-ups find them again.
    if (multi)
        multi->forgetTileLookups();
    else if (hasBuffer)
        resolveEntry(e, log, true);
}

int32_t DefaultBmpManager::tagFlagsOf(BufferInfo& e) {
    CriticalSectionLock entry(e.lock);
    return e.tagFlags;
}

void DefaultBmpManager::refreshBitmap(BmpHandle* handle) {
    if (handle) refreshEntry(*entryOf(handle));
}

void DefaultBmpManager::refreshAllBitmaps() {
    CriticalSectionLock table(m_tableLock);
    // A refresh may unload an entry and release its partner. While this count is above 0 no
    // released entry is deleted, so the pointers in the copy stay valid.
    ++m_walking;
    for (BufferInfo* e : snapshot()) refreshEntry(*e);
    --m_walking;
}

void DefaultBmpManager::checkBitmapFiles() {
    CriticalSectionLock table(m_tableLock);
    ++m_walking;
    const std::vector<BufferInfo*> entries = snapshot();
    for (BufferInfo* e : entries) {
        refreshEntry(*e);
        if (!tagFlagsOf(*e)) refreshEntry(*e);
    }
    // Needs a loop of its own, since a partner may come later in the table than its borrower. If
    // B's file changed, B has deleted its buffer and A, which borrowed it, still points there;
    // unloading A makes its next load hash the file and search again.
    for (BufferInfo* e : entries) {
        BufferInfo* partner;
        {
            CriticalSectionLock entry(e->lock);
            partner = e->partner;
        }
        if (partner && !partner->loaded) unloadEntry(*e);
    }
    --m_walking;
    std::vector<BufferInfo*> removed;
    removed.swap(m_pendingRemovals);
    for (BufferInfo* e : removed) deleteEntry(e);
}

// ---- Parameters

void DefaultBmpManager::setInterpolation(BmpHandle* handle, int32_t mode) {
    if (!handle) return;
    BufferInfo& e = *entryOf(handle);
    CriticalSectionLock entry(e.lock);
    // Stored for later loads as well, as a new buffer takes its setting from the entry. With
    // nothing loaded both casts below give null and only the stored value changes.
    e.interpolation = mode;
    if (DefMultiBuffer* multi = multiBufferOf(e))
        multi->setInterpolation(mode);
    else if (auto* mip = dynamic_cast<MipMapBmpFloatBuf*>(e.buffer))
        mip->setInterpolation(mode);
}

void DefaultBmpManager::setFilterParams(BmpHandle* handle, int32_t filterType,
                                        const MipFilterParams& params) {
    if (!handle) return;
    BufferInfo& e = *entryOf(handle);
    CriticalSectionLock entry(e.lock);
    // The same two steps as for the interpolation: remember the values for the next load, then
    // hand them to the buffer that exists now.
    e.filterType = filterType;
    e.elliptical = params;
    if (DefMultiBuffer* multi = multiBufferOf(e)) {
        multi->setFilterParams(filterType, params);
    } else if (auto* mip = dynamic_cast<MipMapBmpFloatBuf*>(e.buffer)) {
        mip->setFilterMode(filterType);
        mip->setFilterParams(params);
    }
}

bool DefaultBmpManager::addBitmapLoader(BitmapLoader* loader) {
    for (BitmapLoader* l : m_loaders)
        if (l == loader) return false;
    // Appended at the end, and loadBitmap asks in this order, so an earlier loader wins. The list
    // holds bare pointers; removing a loader does not delete it.
    m_loaders.add(loader);
    return true;
}

void DefaultBmpManager::removeBitmapLoader(BitmapLoader* loader) {
    for (int32_t i = 0; i < m_loaders.count(); ++i) {
        if (m_loaders[i] != loader) continue;
        m_loaders.remove(i);
        return;
    }
}

// ---- Transfer curves

TransferCurve* DefaultBmpManager::getTransferCurve(const TransferSpec* spec) {
    if (!spec || spec->mode == TransferSpec::kNone || spec->mode == TransferSpec::kAutomatic) return nullptr;
    // A gamma within 1e-6 of 1 changes nothing and needs no curve, nor does NaN. 1.0000005 gives
    // null, 2.2 goes on to the search.
    if (spec->mode == TransferSpec::kGamma &&
        (std::isnan(spec->gamma) || std::fabs(spec->gamma - 1.0f) < 1e-6f))
        return nullptr;
    // Spans the search and the adding, so that two threads cannot each create the same curve. A
    // curve returned from here is given back through releaseTransferCurve.
    CriticalSectionLock curves(m_curveLock);
    for (TransferCurve* curve : m_curves) {
        if (curve->mode() != spec->mode) continue;
        if (spec->mode == TransferSpec::kGamma && !gammaEqual(curve->gamma(), spec->gamma)) continue;
        curve->addReference();
        return curve;
    }
    TransferCurve* curve = makeTransferCurve(*spec);
    if (curve) m_curves.add(curve);
    return curve;
}

void DefaultBmpManager::releaseTransferCurve(TransferCurve* curve) {
    if (!curve) return;
    // Covers the countdown and the removal together; otherwise getTransferCurve could hand out a
    // curve whose count has just reached 0.
    CriticalSectionLock curves(m_curveLock);
    if (curve->releaseReference() > 0) return;
    for (int32_t i = 0; i < m_curves.count(); ++i) {
        if (m_curves[i] != curve) continue;
        m_curves.remove(i);
        break;
    }
    delete curve;
}

}  // namespace TsUtils
