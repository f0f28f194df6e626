// MultiBuffer and DefMultiBuffer: one bitmap buffer over the many files a tagged name stands
// for (UDIM and u/v tiles, frames, user attributes; multi_file_names.h). It holds no pixels:
// each look-up works out from the evaluation context which file is meant, obtains that
// file's handle from the bitmap manager once, and forwards the look-up to that file's
// buffer. Each file is an ordinary entry of the manager, held by this buffer until
// freeLevels.
//
// Look-ups run on many threads at once. The table of files found so far is read under the
// read side of the look-up lock; a missing file's handle is made (requested and loaded)
// outside the lock, and when another thread stored one for the same file meanwhile, the
// later handle is given back. A file whose name cannot be composed is remembered as missing.
//
// Names kept here for things that go by two names elsewhere: the BmpFloatBuf operations by
// this folder's names (bmp_float_buf.h); tileBufferForContext = the file buffer for a context.
#pragma once

#include <atomic>
#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "sdkutils/base/timers_locks.h"
#include "sdkutils/bitmaps/multi_file_names.h"
#include "sdkutils/texbuf/bmp_float_buf.h"
#include "sdkutils/texbuf/transfer_curve.h"

namespace TsUtils {

class BmpHandle;
class BmpManager;
class ProgressCallback;
class ResidencyManager;
class ThreadManager;

class MultiBuffer : public BmpFloatBuf {
public:
    virtual AColor& lookupFilteredInContext(AColor& out, const float uv[2], const float dUVdx[2],
                                            const float dUVdy[2], BmpEvalContext* context) = 0;
    virtual AColor& lookupAreaInContext(AColor& out, const float uv[2], const float size[2],
                                        BmpEvalContext* context) = 0;
    virtual AColor& lookupNearestInContext(AColor& out, const float uv[2], BmpEvalContext* context) = 0;
    virtual AColor& lookupBilinearInContext(AColor& out, const float uv[2], BmpEvalContext* context) = 0;
};

// Which file a look-up means: the tile, the frame and the user-attribute values.
struct TileKey {
    int32_t u = 0;
    int32_t v = 0;
    int32_t frame = 0;
    int32_t attributes[kMaxUserAttributes] = {};
};

// The context the buffer asks its own queries with: tile (0, 0), no user attributes and one
// frame.
class DefaultEvalContext final : public BmpEvalContext {
public:
    DefaultEvalContext(int32_t wrapMode, int32_t frame) : m_wrapMode(wrapMode), m_frame(frame) {}
    void getUV(float uv[2], int32_t) override { uv[0] = uv[1] = 0.0f; }
    int32_t getUserAttributesId() override { return 0; }
    const char* getUserAttributeText(UserAttributeText&) override { return nullptr; }
    int32_t getUserAttributeValue(int32_t) override { return 0; }
    void setFound(int32_t) override {}
    int32_t getWrapMode() override { return m_wrapMode; }
    bool getFrame(int32_t* frame) override {
        *frame = m_frame;
        return true;
    }

private:
    int32_t m_wrapMode;
    int32_t m_frame;
};

class DefMultiBuffer final : public MultiBuffer {
public:
    // kind: 0 and 2 mip-mapped member files (filtered look-ups go to them), 1 summed-area
    // requests, 3 tsimg requests, 4 a custom loader's files. The manager outlives the buffer.
    DefMultiBuffer(int32_t kind, ResidencyManager* resources, ThreadManager* threads,
                   UserAttributeResolver* attributeResolver, const char* fileName, BmpManager* manager,
                   void* userData, TransferSpec transfer);
    ~DefMultiBuffer() override;

    // ---- BmpFloatBuf
    // Gives back the handle of every file found so far.
    void freeLevels() override;
    // Records the name template; more than kMaxUserAttributes attribute tags give code 1
    // (reported to log) and a buffer that answers every query with 0 or the zero colour.
    ErrorCode loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                       ProgressCallback* log, int32_t useFileWindows) override;
    bool isTiled() override { return m_anyTiled.load(std::memory_order_relaxed) != 0; }
    // The files requested from now on derive alpha from luminance.
    void alphaFromLuminance() override { m_alphaFlag = 1; }
    // The files requested from now on are set up for filtered look-ups.
    void initMipLevels(int32_t enable) override { m_filtering = enable; }
    // These and the size queries answer for the first file (tile (0, 0), frame 1) with wrap
    // mode 0.
    AColor& getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                              int32_t wrapMode) override;
    AColor& getColor(AColor& out, const float uv[2]) override { return sampleBaseLevel(out, uv, 0); }
    // The first file of that frame.
    int32_t queryWidth(int32_t frame) override;
    int32_t queryHeight(int32_t frame) override;
    int32_t getWidth() override { return queryWidth(1); }
    int32_t getHeight() override { return queryHeight(1); }
    int32_t getReserved() override { return 0; }
    float getScale() override { return 1.0f; }
    void getMinMax(AColor& minColor, AColor& maxColor) override;
    const char* getTypeName(char* buffer, int32_t size) override;
    int32_t getPixelFormatFlags() override;
    void setTransferCurve(TransferCurve*) override {}

    // ---- MultiBuffer
    AColor& lookupFilteredInContext(AColor& out, const float uv[2], const float dUVdx[2],
                                    const float dUVdy[2], BmpEvalContext* context) override;
    AColor& lookupAreaInContext(AColor& out, const float uv[2], const float size[2],
                                BmpEvalContext* context) override;
    AColor& lookupNearestInContext(AColor& out, const float uv[2], BmpEvalContext* context) override;
    AColor& lookupBilinearInContext(AColor& out, const float uv[2], BmpEvalContext* context) override;

    // ---- For the manager
    // The buffer of the file the context selects; uv (may be null) made local to its tile.
    // Null without a template or when the file cannot be had.
    BmpFloatBuf* tileBufferForContext(float* uv, BmpEvalContext* context);
    // Stored, and for kinds 0 and 2 passed on to every file found so far.
    void setInterpolation(int32_t mode);
    void setFilterParams(int32_t filterType, const MipFilterParams& params);
    // Forgets the files found so far, so that the next look-ups find them again; their
    // handles are given back with freeLevels, as look-ups may still read their buffers.
    void forgetTileLookups();

    int32_t tagFlags() const { return m_tagFlags; }
    int32_t tileKind() const { return m_tagFlags & kTileKindMask; }
    const Table<UserAttribute>& attributes() const { return m_attributes; }
    // Files found so far (missing ones included).
    int32_t tileCount();

protected:
    // The buffer of the file of tile (u, v) for the context.
    BmpFloatBuf* getMariBuffer(int32_t u, int32_t v, BmpEvalContext* context);

private:
    BmpHandle* makeTileHandle(int32_t u, int32_t v, BmpEvalContext* context, int32_t frame);
    BmpFloatBuf* firstFile(int32_t frame);
    // The file buffer for a context look-up, the local uv and the wrap mode; null after
    // telling the context that nothing was found.
    BmpFloatBuf* contextFile(float uv[2], BmpEvalContext* context, bool needsSize, int32_t* wrapMode);

    BmpManager* m_manager;
    SpinRWLock m_lookupLock;
    HashMap<FixedKey<TileKey>, BmpHandle*> m_tiles{10, 0.8f, 0.25f};
    PtrHashSet m_forgotten{10, 0.8f, 0.25f};  // one hold of each file forgotten; write side
    int32_t m_alphaFlag = 0;
    int32_t m_filtering = 0;
    int32_t m_interpolation = 0;
    int32_t m_filterType = 0;
    MipFilterParams m_elliptical;
    int32_t m_kind;
    ResidencyManager* m_resources;
    ThreadManager* m_threads;
    UserAttributeResolver* m_attributeResolver;
    ProgressCallback* m_log = nullptr;
    CharString m_template;
    CharString m_fileName;
    int32_t m_useWindows = 1;
    std::atomic<int32_t> m_anyTiled{0};
    int32_t m_tagFlags = 0;
    Table<UserAttribute> m_attributes{8};
    void* m_userData;
    TransferSpec m_transfer;
};

}  // namespace TsUtils
