// The mip-mapped texture buffers: MipMapBuffer<T, 0> keeps every level in memory as an
// Array2D and builds the smaller levels from the largest when a read first needs them;
// MipMapBuffer<T, 1> reads a tiled file tile by tile through a residency manager and takes
// its levels from the file. MipMapBmpBuf, MipMapTIFBuf and MipMapEXRBuf are the classes the
// factory makes.
//
// What does not depend on the pixel type lives in MipMapBufferBase (mip_map_buffer.cpp); the
// templates are instantiated once, in mip_levels.cpp and tiled_mip_buffer.cpp.
//
// Each instantiation counts its live buffers and keeps one thread manager that its buffers
// made without one share for their parallel jobs; the last buffer to go deletes it.
//
// The look-ups are the base's (mip_lookup.cpp): they read texels only through fetchBlock,
// accumulateEllipse and getNearestColor, which each pixel type and storage implements
// (mip_memory_lookup.cpp, mip_tiled_lookup.cpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "sdkutils/base/table.h"
#include "sdkutils/texbuf/array2d.h"
#include "sdkutils/texbuf/bmp_float_buf.h"
#include "sdkutils/texbuf/texel_transfer.h"
#include "sdkutils/texbuf/tiled_array2d.h"

namespace TsUtils {

class ResidencyManager;
class TextureTilePool;
class ThreadManager;
class ProgressCallback;
struct EwaFootprint;

// What a tiled buffer needs of the reader of its file; the tile loaders of the image-file
// code implement it. The levels load their tiles through its TiledLevelOwner part.
class TiledTextureFile : public TiledLevelOwner {
public:
    // Stores a copy of the name (null frees it).
    virtual void setFileName(const char* name) = 0;
    // Reads the header of the named file: levels, tile size, windows, value range.
    virtual ErrorCode readHeader() = 0;
    // Releases the open file; the reader stays usable for a later readHeader.
    virtual void closeFile() = 0;
    virtual int32_t getLevelCount() = 0;
    // From the header; 0 to 1 when the file names none.
    virtual void getValueRange(AColor* minColor, AColor* maxColor) = 0;
    // The data and display windows of the header; false when the file names none.
    virtual bool getWindows(PixelWindow* /*dataWindow*/, PixelWindow* /*displayWindow*/) { return false; }
};

// The size and windows an image reader reports; windows of width and height 0 are none.
struct ImageFileInfo {
    int32_t width = 0;
    int32_t height = 0;
    PixelWindow dataWindow;
    PixelWindow displayWindow;
};

// Reads an image file into a level: sizes it, allocates it and writes its pixels. The image
// file code, which sits above this folder, supplies it to the buffers it makes.
using ImageFileReader = ErrorCode (*)(const char* fileName, const char* firstLayer, const char* secondLayer,
                                      ImgBuffer* level, ImageFileInfo* info);

// The factory's request, as far as the buffers read it.
struct BufferCreateParams {
    ResidencyManager* resourceManager = nullptr;
    ThreadManager* threadManager = nullptr;
    TextureTilePool* tilePool = nullptr;
    void* filePool = nullptr;
    int32_t mayaVariant = 0;
    int32_t maxResolution = 0;
    TransferCurve* transferCurve = nullptr;
    ProgressCallback* logger = nullptr;
};

// The state that one instantiation's buffers share.
struct BufferClassState {
    std::mutex lock;
    int32_t liveCount = 0;
    ThreadManager* sharedThreadManager = nullptr;
};

class MipMapBufferBase : public MipMapBmpFloatBuf, public BmpFloatBufCheckPixels {
public:
    ~MipMapBufferBase() override;

    // ---- MipMapBmpFloatBuf --------------------------------------------------------------
    PluginInterface* newInterface(uint64_t id) override;
    int32_t getWidth() override { return width; }
    int32_t getHeight() override { return height; }
    int32_t getReserved() override { return 0; }
    float getScale() override { return scale; }
    const char* getTypeName(char* buffer, int32_t size) override;
    int32_t getPixelFormatFlags() override;
    int32_t getNumLevels() override { return numLevels; }
    const int32_t* getLevelPixelCounts() override { return levelPixelCounts; }
    const int32_t* getLevelWidths() override { return levelWidths; }
    const int32_t* getLevelHeights() override { return levelHeights; }
    // 3 picks the pixel type's own choice: bicubic for integer texels, bilinear for others.
    void setInterpolation(int32_t mode) override;
    void setFilterMode(int32_t mode) override { filterMode = mode; }
    // A new sharpness marks the weight table stale (gaussTableReady 0); takes no lock.
    void setFilterParams(const MipFilterParams& params) override;

    // The tiled form: the file's header only, through the tile loader. In-memory buffers
    // read the pixels with their image reader.
    ErrorCode loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                       ProgressCallback* progress, int32_t useFileWindows) override;

    // ---- Look-ups ----------------------------------------------------------------------
    AColor& sampleBaseLevel(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& sampleLevel(AColor& out, const float* uv, int32_t level, int32_t wrapMode) override;
    AColor& getTrilinearColor(AColor& out, const float uv[2], const float widths[2],
                              int32_t wrapMode) override;
    AColor& getFilteredColor(AColor& out, const float uv[2], const float dA[2], const float dB[2],
                             int32_t wrapMode) override;
    // A level (clamped into the chain and to no finer than minLevel) interpolated at (u, v),
    // fractions of the stored image; kNoDataColor without an image or for a level that
    // cannot be had, the zero colour outside a clamped axis.
    AColor& filterLevel(AColor& out, double u, double v, int32_t level, int32_t wrapMode);
    // The elliptical weighted average at the mapped point uv, with the v components of the
    // derivatives negated as the mapping flips v; fp holds the filter parameters, the buffer
    // and its weight table.
    AColor& ewaLookup(AColor& out, const float uv[2], const float dA[2], const float dB[2], EwaFootprint& fp);
    // The n x n neighbourhood (n = 2, 3 or 4) of a level from column x and row y, each axis
    // wrapped or clamped, converted by the type's group conversion (storage units without a
    // transfer); false when the level is absent.
    bool fetchTexels(int32_t n, int32_t x, int32_t y, bool wrapU, bool wrapV, int32_t level, AColor* out);
    // The weighted sum over the ellipse that fp sets up for fp.level; kNoDataColor for a
    // level outside the chain or absent, the zero colour when no weight is left.
    virtual AColor& accumulateEllipse(AColor& out, const EwaFootprint& fp) = 0;
    // The weight table for the current sharpness, built under the lock when it is stale.
    void ensureGaussTable();
    int32_t mapCropWindowUV(const float uv[2], double* u, double* v, int32_t wrapMode) const;
    int32_t mapCropWindowPixel(const float uv[2], double* x, double* y, int32_t wrapMode) const;

    // ---- BmpFloatBufCheckPixels ---------------------------------------------------------
    PluginBase* getPlugin() override { return this; }
    // What the pixel type alone decides; the in-memory buffers scan for the rest, tiled
    // buffers answer 0.
    int32_t checkOpacity() override { return m_type.noAlpha ? 1 : 0; }
    int32_t checkIfMonochrome() override { return (m_type.flags & kPixelFlagMono) ? 1 : 0; }

    // Both windows stored; cropActive when they differ.
    void setPixelWindows(const PixelWindow& data, const PixelWindow& display);
    // The file's windows when asked for and it names a data window, else the whole image.
    void setFileWindows(int32_t useFileWindows, const PixelWindow& data, const PixelWindow& display);

    // Brings the level tables back to the top level alone; called whenever it changed.
    void resetToBaseLevel();
    // A new top level of w x h: scale 1, both windows the whole image, then the level
    // tables reset to it.
    void adoptTopLevelSize(int32_t w, int32_t h);
    // 3000 Gaussian weights for squared distances (i / 3000) r^2, r the cut-off radius
    // that makes the weight at it 1e-4 (at least 1 texel).
    static void buildGaussTable(Table<float>& table, float& radius, float sharpness);

    // The buffer's manager, or its class's shared one, which it adopts from then on.
    ThreadManager* jobThreadManager();
    // The manager a buffer made from this one gets: none in place of this class's shared
    // one, which goes with the last buffer of this class.
    ThreadManager* managerForCopies();
    // Level builds run so far (each level is built once unless it is freed).
    int32_t levelBuildCount() const { return m_levelBuilds.load(); }
    bool isLevelReady(int32_t level) const {
        return level >= 0 && level < numLevels && levelReady[level].load(std::memory_order_acquire) != 0;
    }

    ImgBuffer* baseLevel = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    float scale = 1.0f;
    int32_t numLevels = 0;
    int32_t* levelPixelCounts = nullptr;
    int32_t* levelWidths = nullptr;
    int32_t* levelHeights = nullptr;
    ImgBuffer** levels = nullptr;
    // Nonzero once a level holds its final texels; written with release, read with acquire.
    std::atomic<int32_t>* levelReady = nullptr;
    std::recursive_mutex lock;  // lazy levels and the weight table
    int32_t interpolation = 0;
    int32_t maxResolution = 0;
    int32_t minLevel = -1;
    int32_t filterMode = 0;
    MipFilterParams filterParams;
    Table<float> gaussTable{100};
    float gaussRadius = 1.0f;
    int32_t gaussTableReady = 0;
    PixelWindow displayWindow;
    PixelWindow dataWindow;
    int32_t cropActive = 0;
    TiledTextureFile* tileLoader = nullptr;  // owned by a tiled buffer
    TextureTilePool* tilePool = nullptr;
    ResidencyManager* resourceManager = nullptr;
    std::atomic<ThreadManager*> threadManager{nullptr};  // never deleted by the buffer
    TexelTransfer transfer;
    int32_t srgbByFormat = 0;
    ImageFileReader imageFileReader = nullptr;  // in-memory buffers' loadFile

protected:
    // How the pixel type shows in the flags, names, interpolation rule and look-ups.
    struct TypeInfo {
        const char* pixelName;
        int32_t flags;  // kPixelFlagFloat and kPixelFlagMono
        bool integerTexels;
        bool noAlpha;     // no stored alpha channel: opaque by storage
        float rawFactor;  // storage units to normalised values (integer types)
        float clampLow;   // integer results are clamped to [clampLow, 1]
    };
    template <class T>
    static constexpr TypeInfo typeInfoOf() {
        constexpr int f = PixelTraits<T>::kFormat;
        constexpr bool isFloat = f == 1 || f == 2 || f == 5 || f == 6 || f == 8;
        constexpr bool isMono = f >= 6 && f <= 9;
        constexpr bool noAlpha = isMono || f == 4 || f == 10;
        constexpr float factor = PixelTraits<T>::kFactor;
        constexpr bool isSigned = factor == kFactorS8 || factor == kFactorS16;
        return {PixelTraits<T>::kTypeName,
                (isFloat ? kPixelFlagFloat : 0) | (isMono ? kPixelFlagMono : 0),
                !isFloat,
                noAlpha,
                isFloat ? 1.0f : factor,
                isSigned ? -1.0f : 0.0f};
    }

    // Whether there is an image to read: in memory a top level with storage; tiled buffers
    // make no such test.
    virtual bool hasImage() = 0;
    // The n x n texels at columns xs and rows ys (inside the level), row by row, converted by
    // the type's group conversion; false when the level is absent.
    virtual bool fetchBlock(int32_t n, const int32_t* xs, const int32_t* ys, int32_t level, AColor* out) = 0;

    MipMapBufferBase(BufferClassState& state, const TypeInfo& info, const char* className,
                     ThreadManager* manager, int32_t srgb);

    // Level k goes; the in-memory form deletes it, the tiled form first unregisters it.
    virtual void releaseLevel(int32_t k) { delete levels[k]; }
    // Both forms: every level, then the tables; the size becomes 0.
    void releaseAllLevels();
    // The five tables with n zeroed entries, the old ones freed (their levels are not).
    bool allocLevelTables(int32_t n);
    void freeLevelTables();
    // The in-memory chain: every level half the one before it, rounded up, down to 1 x 1.
    void setupMemoryLevels();
    // width x height for the tables: sizes read from a file may not fit 32 bits.
    static int32_t pixelCount(int32_t w, int32_t h);
    // Shared-manager adoption for a class state.
    static ThreadManager* sharedThreadManager(BufferClassState& state);
    // The last step of construction, after everything that can fail.
    void countLive();
    void deleteTileLoader();

    const char* m_className;
    BufferClassState* m_class;
    TypeInfo m_type;
    bool m_counted = false;
    std::atomic<int32_t> m_levelBuilds{0};
};

template <class T, int kTiled>
class MipMapBuffer;

// ---- In memory ---------------------------------------------------------------------------

template <class T>
class MipMapBuffer<T, 0> : public MipMapBufferBase {
public:
    MipMapBuffer(ThreadManager* manager, TransferCurve* curve, int32_t srgb,
                 const char* className = "MipMapBmpBuf");
    ~MipMapBuffer() override;

    void freeLevels() override { releaseAllLevels(); }
    void initMipLevels(int32_t enable) override;
    void getMinMax(AColor& minColor, AColor& maxColor) override;
    void setPixel(int32_t x, int32_t y, const AColor& color) override;
    AColor getPixel(int32_t x, int32_t y) override;
    int64_t getMemoryUsage() override;
    void setTransferCurve(TransferCurve* curve) override { transfer.attach<T>(curve); }
    // The zero colour outside the levels or without an image; the no-data colour for a
    // level that could not be built.
    AColor& getLevelTexel(AColor& out, int32_t x, int32_t y, int32_t level) override;
    ErrorCode readTiledHeader() override { return ErrorCode(); }
    // kNoDataColor without an image; the zero colour outside it.
    AColor& getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& accumulateEllipse(AColor& out, const EwaFootprint& fp) override;
    ErrorCode loadFile(const char* fileName, const char* firstLayer, const char* secondLayer,
                       ProgressCallback* progress, int32_t useFileWindows) override;
    ErrorCode loadPixels(const void* source, int32_t width, int32_t height, int32_t alphaMode) override;
    int32_t checkOpacity() override;
    int32_t checkIfMonochrome() override;
    void alphaFromLuminance() override;
    BmpFloatBuf* makeOptimizedCopy(int32_t alphaFromLuminance) override;
    // The top level from the source's, converted to this type without the curve, with the
    // source's size, scale, sampling settings, windows and transfer curve; one level. 1, or
    // 0 when the source has no pixels or the level cannot be allocated. Instantiated for
    // the pairs that optimized copies make.
    template <class C>
    int32_t copy(MipMapBuffer<C, 0>& source);
    // An all-zero top level of that size in place of the levels, unless the size is the
    // current one; code 4 when its storage cannot be had (the buffer is empty then).
    ErrorCode setResolution(int32_t width, int32_t height);

    // Builds every missing level up to n under the buffer's lock. A level whose storage
    // cannot be had is freed, and it and the later ones stay unbuilt.
    void ensureLevel(int32_t n);
    // The level nearest to n (not above it) that is built, building up to n first; -1
    // without an image.
    int32_t builtLevelAtMost(int32_t n);
    Array2D<T>* level(int32_t k) { return static_cast<Array2D<T>*>(levels[k]); }
    Array2D<T>* base() { return static_cast<Array2D<T>*>(baseLevel); }

    static ThreadManager* getSharedThreadManager() { return sharedThreadManager(s_class); }
    static BufferClassState& classState() { return s_class; }

protected:
    bool hasImage() override { return baseLevel && !base()->isEmpty(); }
    // Builds the level first; a level that cannot be built is absent.
    bool fetchBlock(int32_t n, const int32_t* xs, const int32_t* ys, int32_t level, AColor* out) override;

private:
    static BufferClassState s_class;
};

template <class T>
class MipMapBmpBuf : public MipMapBuffer<T, 0> {
public:
    MipMapBmpBuf(ThreadManager* manager, TransferCurve* curve, int32_t srgb)
        : MipMapBuffer<T, 0>(manager, curve, srgb) {}
};

// The single-channel copies of grey three-channel buffers; null when the copy fails. The
// manager is the source's own, or none in place of its class's shared one.
MipMapBmpBuf<MonoU8Bmp>* createMonoBuffer(MipMapBuffer<RGB24Bmp, 0>& source, ThreadManager* manager);
MipMapBmpBuf<MonoU8BmpMaya>* createMonoBuffer(MipMapBuffer<RGB24BmpMaya, 0>& source, ThreadManager* manager);
MipMapBmpBuf<MonoS8Bmp>* createMonoBuffer(MipMapBuffer<RGB24BmpSigned, 0>& source, ThreadManager* manager);
MipMapBmpBuf<MonoS8BmpMaya>* createMonoBuffer(MipMapBuffer<RGB24BmpMayaSigned, 0>& source,
                                              ThreadManager* manager);

// ---- Tiled -------------------------------------------------------------------------------

template <class T>
class MipMapBuffer<T, 1> : public MipMapBufferBase {
public:
    // The loader is owned by the buffer from here on (the leaf classes delete it).
    MipMapBuffer(ResidencyManager* manager, ThreadManager* threads, TiledTextureFile* loader,
                 TextureTilePool* pool, int32_t maxRes, TransferCurve* curve, int32_t srgb,
                 const char* className);
    ~MipMapBuffer() override;

    bool isTiled() override { return true; }
    // Unloads and unregisters every level with the residency manager, then closes the file.
    void freeLevels() override;
    // One level object per file level (two for a single-level file), registered with the
    // residency manager; minLevel from maxResolution.
    void initMipLevels(int32_t enable) override;
    void getMinMax(AColor& minColor, AColor& maxColor) override;
    void setTransferCurve(TransferCurve* curve) override { transfer.attach<T>(curve); }
    AColor& getLevelTexel(AColor& out, int32_t x, int32_t y, int32_t level) override;
    ErrorCode readTiledHeader() override;
    // An empty tiled top level of that size in place of the levels (and the file closed),
    // unless the size is the current one.
    void setSize(int32_t width, int32_t height, int32_t unused = 0);

    // The zero colour outside the image or without levels.
    AColor& getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) override;
    AColor& accumulateEllipse(AColor& out, const EwaFootprint& fp) override;
    // Blocks of a level at the columns xs and rows ys (inside the level), the level and every
    // tile they touch held by the hold rule until the block is copied; tiles that cannot be
    // had read as zero texels. threadIndex -1: no thread bracket.
    void fetchTiledTexels2x2(const int32_t xs[2], const int32_t ys[2], int32_t level, int32_t threadIndex,
                             AColor out[4]);
    void fetchTiledTexels3x3(const int32_t xs[3], const int32_t ys[3], int32_t level, int32_t threadIndex,
                             AColor out[9]);
    void fetchTiledTexels4x4(const int32_t xs[4], const int32_t ys[4], int32_t level, int32_t threadIndex,
                             AColor out[16]);
    // Texel (x, y) of a level, each axis wrapped or clamped; the zero colour for a level
    // outside the chain.
    AColor& fetchTiledTexel(AColor& out, int32_t x, int32_t y, int32_t level, bool wrapU, bool wrapV);

    MipMapTiledArray2D<T>* level(int32_t k) { return static_cast<MipMapTiledArray2D<T>*>(levels[k]); }
    static BufferClassState& classState() { return s_class; }

protected:
    void releaseLevel(int32_t k) override;
    bool hasImage() override { return true; }
    bool fetchBlock(int32_t n, const int32_t* xs, const int32_t* ys, int32_t level, AColor* out) override;
    // The calling thread's index in the buffer's thread manager; -1 without one.
    int32_t lookupThreadIndex();
    // Texel (x, y), inside the level, of a level that exists, held by the hold rule while it
    // is read; zero where the level or its tile cannot be had.
    AColor readTiledTexel(int32_t x, int32_t y, int32_t level, int32_t threadIndex);

private:
    static BufferClassState s_class;
};

template <class T>
class MipMapTIFBuf : public MipMapBuffer<T, 1> {
public:
    MipMapTIFBuf(const BufferCreateParams& params, TiledTextureFile* loader, int32_t srgb)
        : MipMapBuffer<T, 1>(params.resourceManager, params.threadManager, loader, params.tilePool,
                             params.maxResolution, params.transferCurve, srgb, "MipMapTIFBuf") {}
    ~MipMapTIFBuf() override {
        this->freeLevels();
        this->deleteTileLoader();
    }
};

// Tiled OpenEXR files are never sRGB by format.
template <class T>
class MipMapEXRBuf : public MipMapBuffer<T, 1> {
public:
    MipMapEXRBuf(const BufferCreateParams& params, TiledTextureFile* loader)
        : MipMapBuffer<T, 1>(params.resourceManager, params.threadManager, loader, params.tilePool,
                             params.maxResolution, params.transferCurve, 0, "MipMapEXRBuf") {}
    ~MipMapEXRBuf() override {
        this->freeLevels();
        this->deleteTileLoader();
    }
    int32_t getPixelFormatFlags() override {
        return MipMapBuffer<T, 1>::getPixelFormatFlags() & ~kPixelFlagSrgb;
    }
};

// The types of buffers in memory: the tiled ones and the shared-exponent ones.
#define KX_FOR_EACH_BUFFER_TYPE(X) KX_FOR_EACH_TILED_TYPE(X) X(RGBE32Bmp<0>) X(RGBE32Bmp<1>)

#define KX_FOR_EACH_EXR_TYPE(X) \
    X(AColorBmp) X(HalfBmp) X(MonoFPBmp) X(MonoFPBmpMaya) X(MonoHalfBmp) X(MonoHalfBmpMaya)

#define KX_EXTERN_MEMORY_BUFFER(T)            \
    extern template class MipMapBuffer<T, 0>; \
    extern template class MipMapBmpBuf<T>;
KX_FOR_EACH_BUFFER_TYPE(KX_EXTERN_MEMORY_BUFFER)
#undef KX_EXTERN_MEMORY_BUFFER

#define KX_EXTERN_TILED_BUFFER(T)             \
    extern template class MipMapBuffer<T, 1>; \
    extern template class MipMapTIFBuf<T>;
KX_FOR_EACH_TILED_TYPE(KX_EXTERN_TILED_BUFFER)
#undef KX_EXTERN_TILED_BUFFER

#define KX_EXTERN_EXR_BUFFER(T) extern template class MipMapEXRBuf<T>;
KX_FOR_EACH_EXR_TYPE(KX_EXTERN_EXR_BUFFER)
#undef KX_EXTERN_EXR_BUFFER

}  // namespace TsUtils
