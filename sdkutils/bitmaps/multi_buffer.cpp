#include "sdkutils/bitmaps/multi_buffer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/bitmaps/bitmap_manager.h"
#include "sdkutils/bitmaps/image_io.h"

namespace TsUtils {

namespace {

// floor of a texture coordinate as a tile index; a NaN is tile 0, and far coordinates stay
// within what a name can spell.
int32_t tileIndex(float x) {
    constexpr float kBound = 1e6f;
    if (!(x == x)) return 0;
    const float f = std::floor(std::clamp(x, -kBound, kBound));
    return int32_t(f);
}

float localCoordinate(float x, int32_t tile) { return std::clamp(x - float(tile), 0.0f, 1.0f); }

}  // namespace

DefMultiBuffer::DefMultiBuffer(int32_t kind, ResidencyManager* resources, ThreadManager* threads,
                               UserAttributeResolver* attributeResolver, const char* fileName,
                               BmpManager* manager, void* userData, TransferSpec transfer)
    : m_manager(manager),
      m_kind(kind),
      m_resources(resources),
      m_threads(threads),
      m_attributeResolver(attributeResolver),
      m_fileName(fileName ? fileName : ""),
      m_userData(userData),
      m_transfer(transfer) {
    m_tagFlags = detectMultiFileTags(fileName, &m_attributes, attributeResolver);
}

DefMultiBuffer::~DefMultiBuffer() { freeLevels(); }

void DefMultiBuffer::freeLevels() {
    std::vector<BmpHandle*> held;
    m_lookupLock.lockWrite();
    for (auto tile : m_tiles)
        if (tile.value) held.push_back(tile.value);
    m_tiles.clear();
    for (auto forgotten : m_forgotten)
        held.push_back(static_cast<BmpHandle*>(const_cast<void*>(forgotten.key)));
    m_forgotten.clear();
    m_lookupLock.unlockWrite();
    for (BmpHandle* h : held) m_manager->releaseBitmapHandle(h);
}

ErrorCode DefMultiBuffer::loadFile(const char* fileName, const char*, const char*, ProgressCallback* log,
                                   int32_t useFileWindows) {
    m_useWindows = useFileWindows;
    m_log = log;
    if (m_attributes.count() <= kMaxUserAttributes) {
        m_template = CharString(fileName ? fileName : "");
        return ErrorCode();
    }
    if (log)
        log->error("Bitmap file \"%s\" has too many user attribute tags: %i, max=%i!", m_fileName.c_str(),
                   int(m_attributes.count()), int(kMaxUserAttributes));
    m_template = CharString("");
    ErrorCode result;
    makeImageIOError(result, 1);
    return result;
}

// ---- Files

BmpHandle* DefMultiBuffer::makeTileHandle(int32_t u, int32_t v, BmpEvalContext* context, int32_t frame) {
    CharString name;
    if (!composeTileFileName(m_template.c_str(), m_tagFlags, u, v, frame, &m_attributes, context, m_manager,
                             name))
        return nullptr;
    BitmapRequest request;
    request.version = 4;
    request.fileName = name.c_str();
    request.bufferKind = m_filtering ? 1 : 0;
    request.interpolation = m_interpolation;
    request.useWindows = m_useWindows;
    request.mayaFlag = m_alphaFlag;
    request.userData = m_userData;
    request.filterType = m_filterType;
    request.elliptical = m_elliptical;
    request.quiet = 1;
    request.transfer = m_transfer;
    BmpHandle* handle = m_manager->getBitmapHandle(&request);
    if (!handle) return nullptr;
    // A file that cannot be loaded reports itself through its own entry.
    m_manager->loadBitmap(handle, m_resources, m_threads, m_attributeResolver, m_log);
    BmpFloatBuf* buffer = m_manager->getBufferForContext(handle, nullptr, context);
    if (buffer && buffer->isTiled()) m_anyTiled.store(1, std::memory_order_relaxed);
    return handle;
}

BmpFloatBuf* DefMultiBuffer::getMariBuffer(int32_t u, int32_t v, BmpEvalContext* context) {
    int32_t frame = 0;
    if ((m_tagFlags & kTagFrame) && context) {
        int32_t f = 0;
        if (context->getFrame(&f)) frame = f;
    }
    TileKey key;
    if (tileKind()) {
        key.u = u;
        key.v = v;
    }
    key.frame = frame;
    if (context) {
        if (m_attributeResolver) {
            const int32_t n = std::min(m_attributes.count(), kMaxUserAttributes);
            for (int32_t i = 0; i < n; ++i)
                key.attributes[i] = context->getUserAttributeValue(m_attributes[i].id);
        } else if (m_attributes.count() > 0) {
            key.attributes[0] = context->getUserAttributesId();
        }
    }

    m_lookupLock.lockRead();
    uint32_t slot = m_tiles.find(key);
    const bool known = slot != m_tiles.capacity();
    BmpHandle* handle = known ? m_tiles.valueAt(slot) : nullptr;
    m_lookupLock.unlockRead();
    if (!known) {
        BmpHandle* made = makeTileHandle(u, v, context, frame);
        BmpHandle* loser = nullptr;
        m_lookupLock.lockWrite();
        slot = m_tiles.find(key);
        if (slot != m_tiles.capacity()) {
            // Another thread stored this file meanwhile: its handle stays, ours goes back.
            handle = m_tiles.valueAt(slot);
            loser = made;
        } else {
            m_tiles.insert(key, made);
            handle = made;
        }
        m_lookupLock.unlockWrite();
        if (loser) m_manager->releaseBitmapHandle(loser);
    }
    return handle ? m_manager->getBufferForContext(handle, nullptr, context) : nullptr;
}

BmpFloatBuf* DefMultiBuffer::tileBufferForContext(float* uv, BmpEvalContext* context) {
    if (m_template.empty()) return nullptr;
    int32_t tu = 0, tv = 0;
    if (context && tileKind()) {
        float at[2] = {0.0f, 0.0f};
        context->getUV(at, 0);
        tu = tileIndex(at[0]);
        tv = tileIndex(at[1]);
        if (uv) {
            uv[0] = localCoordinate(uv[0], tu);
            uv[1] = localCoordinate(uv[1], tv);
        }
    }
    return getMariBuffer(tu, tv, context);
}

BmpFloatBuf* DefMultiBuffer::firstFile(int32_t frame) {
    if (m_template.empty()) return nullptr;
    DefaultEvalContext context(tileKind(), frame);
    return getMariBuffer(0, 0, &context);
}

int32_t DefMultiBuffer::tileCount() {
    m_lookupLock.lockRead();
    const int32_t n = int32_t(m_tiles.count());
    m_lookupLock.unlockRead();
    return n;
}

// ---- Queries of the first file

AColor& DefMultiBuffer::getNearestColor(AColor& out, const float uv[2], int32_t) {
    BmpFloatBuf* file = firstFile(1);
    return file ? file->getNearestColor(out, uv, 0) : out = kZeroColor;
}

AColor& DefMultiBuffer::sampleBaseLevel(AColor& out, const float uv[2], int32_t) {
    BmpFloatBuf* file = firstFile(1);
    return file ? file->sampleBaseLevel(out, uv, 0) : out = kZeroColor;
}

AColor& DefMultiBuffer::getTrilinearColor(AColor& out, const float uv[2], const float widths[2], int32_t) {
    BmpFloatBuf* file = firstFile(1);
    return file ? file->getTrilinearColor(out, uv, widths, 0) : out = kZeroColor;
}

int32_t DefMultiBuffer::queryWidth(int32_t frame) {
    BmpFloatBuf* file = firstFile(frame);
    return file ? file->getWidth() : 0;
}

int32_t DefMultiBuffer::queryHeight(int32_t frame) {
    BmpFloatBuf* file = firstFile(frame);
    return file ? file->getHeight() : 0;
}

void DefMultiBuffer::getMinMax(AColor& minColor, AColor& maxColor) {
    minColor = {0, 0, 0, 0};
    maxColor = {1, 1, 1, 1};
}

const char* DefMultiBuffer::getTypeName(char* buffer, int32_t size) {
    if (!buffer || size <= 0) return "DefMultiBuffer";
    formatString(buffer, size, "DefMultiBuffer");
    return buffer;
}

int32_t DefMultiBuffer::getPixelFormatFlags() {
    BmpFloatBuf* file = firstFile(1);
    return file ? file->getPixelFormatFlags() : 0;
}

// ---- Look-ups in a context

BmpFloatBuf* DefMultiBuffer::contextFile(float uv[2], BmpEvalContext* context, bool needsSize,
                                         int32_t* wrapMode) {
    BmpFloatBuf* file = tileBufferForContext(uv, context);
    if (!file || (needsSize && file->getWidth() == 0)) {
        if (context) context->setFound(0);
        return nullptr;
    }
    // Tiles never wrap into each other; a set of frames or attributes wraps as asked.
    *wrapMode = tileKind() || !context ? 0 : context->getWrapMode();
    return file;
}

AColor& DefMultiBuffer::lookupFilteredInContext(AColor& out, const float uv[2], const float dUVdx[2],
                                                const float dUVdy[2], BmpEvalContext* context) {
    float local[2] = {uv[0], uv[1]};
    int32_t wrap = 0;
    BmpFloatBuf* file = contextFile(local, context, true, &wrap);
    if (!file) return out = kZeroColor;
    if (m_kind == 0 || m_kind == 2) {
        if (auto* mip = dynamic_cast<MipMapBmpFloatBuf*>(file))
            return mip->getFilteredColor(out, local, dUVdx, dUVdy, wrap);
    }
    // The bounding box of the two derivative vectors.
    const float size[2] = {std::max({0.0f, dUVdx[0], dUVdy[0]}) - std::min({0.0f, dUVdx[0], dUVdy[0]}),
                           std::max({0.0f, dUVdx[1], dUVdy[1]}) - std::min({0.0f, dUVdx[1], dUVdy[1]})};
    return file->getTrilinearColor(out, local, size, wrap);
}

AColor& DefMultiBuffer::lookupAreaInContext(AColor& out, const float uv[2], const float size[2],
                                            BmpEvalContext* context) {
    float local[2] = {uv[0], uv[1]};
    int32_t wrap = 0;
    BmpFloatBuf* file = contextFile(local, context, true, &wrap);
    return file ? file->getTrilinearColor(out, local, size, wrap) : out = kZeroColor;
}

AColor& DefMultiBuffer::lookupNearestInContext(AColor& out, const float uv[2], BmpEvalContext* context) {
    float local[2] = {uv[0], uv[1]};
    int32_t wrap = 0;
    BmpFloatBuf* file = contextFile(local, context, false, &wrap);
    return file ? file->getNearestColor(out, local, wrap) : out = kZeroColor;
}

AColor& DefMultiBuffer::lookupBilinearInContext(AColor& out, const float uv[2], BmpEvalContext* context) {
    float local[2] = {uv[0], uv[1]};
    int32_t wrap = 0;
    BmpFloatBuf* file = contextFile(local, context, false, &wrap);
    return file ? file->sampleBaseLevel(out, local, wrap) : out = kZeroColor;
}

// ---- Settings passed on to the files

void DefMultiBuffer::setInterpolation(int32_t mode) {
    m_interpolation = mode;
    if (m_kind != 0 && m_kind != 2) return;
    m_lookupLock.lockRead();
    for (auto tile : m_tiles)
        if (tile.value) m_manager->setInterpolation(tile.value, mode);
    m_lookupLock.unlockRead();
}

void DefMultiBuffer::setFilterParams(int32_t filterType, const MipFilterParams& params) {
    m_filterType = filterType;
    m_elliptical = params;
    if (m_kind != 0 && m_kind != 2) return;
    m_lookupLock.lockRead();
    for (auto tile : m_tiles)
        if (tile.value) m_manager->setFilterParams(tile.value, filterType, params);
    m_lookupLock.unlockRead();
}

void DefMultiBuffer::forgetTileLookups() {
    // One hold of each forgotten file is kept; a file forgotten again gives its second back.
    std::vector<BmpHandle*> twice;
    m_lookupLock.lockWrite();
    for (auto tile : m_tiles) {
        if (!tile.value) continue;
        if (m_forgotten.find(tile.value) != m_forgotten.capacity())
            twice.push_back(tile.value);
        else
            m_forgotten.insert(tile.value);
    }
    m_tiles.clear();
    m_lookupLock.unlockWrite();
    for (BmpHandle* h : twice) m_manager->releaseBitmapHandle(h);
}

}  // namespace TsUtils
