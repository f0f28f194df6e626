// The texel reads of the look-ups of the tiled buffers. Every read holds what it reads by the
// hold rule (canUseWithoutAcquire): a resident level or tile is read as it stands, any other
// is acquired from the residency manager and released before the read returns, tiles before
// their level. A level whose tile table, or a tile whose texels, cannot be had reads as zero
// texels.
#include <cstring>

#include "sdkutils/base/thread_manager.h"
#include "sdkutils/texbuf/ewa_accumulate.h"
#include "sdkutils/texbuf/mip_map_buffer.h"
#include "sdkutils/texbuf/residency_manager.h"
#include "sdkutils/texbuf/texture_lookup.h"

namespace TsUtils {

namespace {

// The tile at a grid position; null outside the grid or without a table.
template <class T>
CTextureTile<T>* tileAt(MipMapTiledArray2D<T>* level, int32_t column, int32_t row) {
    if (!level->tiles || column < 0 || row < 0 || column >= level->tilesPerRow ||
        row >= level->tilesPerColumn)
        return nullptr;
    return level->tiles[row * level->tilesPerRow + column];
}

// The hold rule: a resource is acquired unless it may be read as it stands. True when it was.
bool acquireUnlessUsable(ResidencyManager* manager, Resource* resource, int32_t thread) {
    if (!resource || canUseWithoutAcquire(manager, resource)) return false;
    manager->acquireResource(thread, resource);
    return true;
}

// A resource held under the hold rule until it is released.
class Hold {
public:
    Hold(ResidencyManager* manager, Resource* resource, int32_t thread)
        : m_manager(manager), m_thread(thread) {
        take(resource);
    }
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Lets the held resource go and holds another one (null: none).
    void take(Resource* resource) {
        release();
        m_resource = resource;
        m_held = acquireUnlessUsable(m_manager, resource, m_thread);
    }
    void release() {
        if (m_held) m_manager->releaseResource(m_thread, m_resource, 0);
        m_held = false;
    }

private:
    ResidencyManager* m_manager;
    Resource* m_resource = nullptr;
    int32_t m_thread;
    bool m_held = false;
};

// The bracket of one tiled access of a thread that has an index.
class ThreadAccess {
public:
    ThreadAccess(ResidencyManager* manager, int32_t thread) : m_manager(manager), m_thread(thread) {
        if (m_thread != -1) m_manager->beginThreadAccess(m_thread);
    }
    ~ThreadAccess() {
        if (m_thread != -1) m_manager->endThreadAccess(m_thread);
    }
    ThreadAccess(const ThreadAccess&) = delete;
    ThreadAccess& operator=(const ThreadAccess&) = delete;

private:
    ResidencyManager* m_manager;
    int32_t m_thread;
};

// An N x N block: one tile and N row copies when the block lies inside one tile with
// consecutive indices; otherwise each distinct tile is tested and acquired once, and every
// acquired tile stays held until the whole block is copied.
template <class T, int N>
void copyTiledBlock(ResidencyManager* manager, MipMapTiledArray2D<T>* level, const int32_t* xs,
                    const int32_t* ys, int32_t thread, T* raw) {
    const int32_t tw = level->tileWidth, th = level->tileHeight;
    if (!level->tiles || tw <= 0 || th <= 0) return;
    int32_t tx[N], ox[N], ty[N], oy[N];
    bool single = tw >= N && th >= N;
    for (int i = 0; i < N; ++i) {
        tx[i] = xs[i] / tw;
        ox[i] = xs[i] % tw;
        ty[i] = ys[i] / th;
        oy[i] = ys[i] % th;
        if (i > 0) single = single && xs[i] == xs[i - 1] + 1 && ys[i] == ys[i - 1] + 1;
    }
    single = single && ox[0] <= tw - N && oy[0] <= th - N;
    if (single) {
        CTextureTile<T>* tile = tileAt(level, tx[0], ty[0]);
        Hold hold(manager, tile, thread);
        if (tile && tile->pixels)
            for (int r = 0; r < N; ++r)
                std::memcpy(raw + r * N, tile->pixels + int64_t(oy[0] + r) * tw + ox[0], sizeof(T) * N);
        return;
    }
    CTextureTile<T>* tiles[N * N];
    bool held[N * N];
    for (int k = 0; k < N * N; ++k) {
        const int ix = k % N, iy = k / N;
        held[k] = false;
        auto sameTile = [&](int m) { return tx[m % N] == tx[ix] && ty[m / N] == ty[iy]; };
        if (k > 0 && sameTile(k - 1)) {
            tiles[k] = tiles[k - 1];
            const int p = k - 1;
            if (ox[p % N] == ox[ix] && oy[p / N] == oy[iy]) {
                raw[k] = raw[p];
                continue;
            }
        } else {
            int m = 0;
            while (m < k - 1 && !sameTile(m)) ++m;
            if (m < k - 1) {
                tiles[k] = tiles[m];
            } else {
                CTextureTile<T>* tile = tileAt(level, tx[ix], ty[iy]);
                held[k] = acquireUnlessUsable(manager, tile, thread);
                tiles[k] = tile;
            }
        }
        if (tiles[k] && tiles[k]->pixels) raw[k] = tiles[k]->pixels[int64_t(oy[iy]) * tw + ox[ix]];
    }
    for (int k = 0; k < N * N; ++k)
        if (held[k]) manager->releaseResource(thread, tiles[k], 0);
}

template <class T, int N>
void fetchTiled(MipMapBuffer<T, 1>& buffer, const int32_t* xs, const int32_t* ys, int32_t k, int32_t thread,
                AColor* out) {
    T raw[N * N] = {};  // what cannot be had reads as zero texels
    ResidencyManager* manager = buffer.resourceManager;
    MipMapTiledArray2D<T>* level = k >= 0 && k < buffer.numLevels ? buffer.level(k) : nullptr;
    if (manager && level) {
        ThreadAccess access(manager, thread);
        Hold levelHold(manager, level, thread);
        copyTiledBlock<T, N>(manager, level, xs, ys, thread, raw);
    }
    // After every release: the conversion works on the copy.
    buffer.transfer.convertTexels(raw, out, N * N);
}

// A tiled level for the elliptical sum. The cursor follows the walk's column and row as
// tile and in-tile position, so that no texel needs a division; a tile is looked up and held
// only when a texel inside the ellipse lies in another tile than the last one.
template <class T>
struct TiledEllipseLevel {
    MipMapTiledArray2D<T>* level;
    const TexelTransfer* transfer;
    int32_t tileWidth, tileHeight;
    int32_t startTileColumn, startX, cursorTileColumn = 0, cursorX = 0, cursorTileRow, cursorY;
    CTextureTile<T>* current = nullptr;
    Hold tileHold;
    int32_t tileColumn = -1, tileRow = -1;

    TiledEllipseLevel(ResidencyManager* m, MipMapTiledArray2D<T>* l, const TexelTransfer* t,
                      int32_t threadIndex, const EwaFootprint& fp)
        : level(l),
          transfer(t),
          tileWidth(l->tileWidth),
          tileHeight(l->tileHeight),
          tileHold(m, nullptr, threadIndex) {
        const bool usable = l->tiles && tileWidth > 0 && tileHeight > 0;
        startTileColumn = usable ? fp.uStart / tileWidth : 0;
        startX = usable ? fp.uStart % tileWidth : 0;
        cursorTileRow = usable ? fp.vStart / tileHeight : 0;
        cursorY = usable ? fp.vStart % tileHeight : 0;
        if (!usable) tileWidth = tileHeight = 0;
    }
    void startRow(int32_t) {
        cursorTileColumn = startTileColumn;
        cursorX = startX;
    }
    void texel(int32_t, AColor& c) {
        if (!tileWidth) {
            c = kZeroColor;
            return;
        }
        if (!current || cursorTileColumn != tileColumn || cursorTileRow != tileRow) {
            current = tileAt(level, cursorTileColumn, cursorTileRow);
            tileHold.take(current);
            tileColumn = cursorTileColumn;
            tileRow = cursorTileRow;
        }
        if (current && current->pixels)
            transfer->convertTexel(c, current->pixels + int64_t(cursorY) * tileWidth + cursorX);
        else
            c = kZeroColor;
    }
    void nextColumn(bool wrapped) {
        if (wrapped) {
            cursorTileColumn = cursorX = 0;
        } else if (++cursorX == tileWidth) {
            cursorX = 0;
            ++cursorTileColumn;
        }
    }
    void nextRow(bool wrapped) {
        if (wrapped) {
            cursorTileRow = cursorY = 0;
        } else if (++cursorY == tileHeight) {
            cursorY = 0;
            ++cursorTileRow;
        }
    }
};

}  // namespace

template <class T>
int32_t MipMapBuffer<T, 1>::lookupThreadIndex() {
    ThreadManager* threads = threadManager.load(std::memory_order_acquire);
    return threads ? threads->getThreadIndex() : -1;
}

template <class T>
void MipMapBuffer<T, 1>::fetchTiledTexels2x2(const int32_t xs[2], const int32_t ys[2], int32_t k,
                                             int32_t thread, AColor out[4]) {
    fetchTiled<T, 2>(*this, xs, ys, k, thread, out);
}

template <class T>
void MipMapBuffer<T, 1>::fetchTiledTexels3x3(const int32_t xs[3], const int32_t ys[3], int32_t k,
                                             int32_t thread, AColor out[9]) {
    fetchTiled<T, 3>(*this, xs, ys, k, thread, out);
}

template <class T>
void MipMapBuffer<T, 1>::fetchTiledTexels4x4(const int32_t xs[4], const int32_t ys[4], int32_t k,
                                             int32_t thread, AColor out[16]) {
    fetchTiled<T, 4>(*this, xs, ys, k, thread, out);
}

template <class T>
bool MipMapBuffer<T, 1>::fetchBlock(int32_t n, const int32_t* xs, const int32_t* ys, int32_t k, AColor* out) {
    if (k < 0 || k >= numLevels || !levels[k]) return false;
    const int32_t thread = lookupThreadIndex();
    if (n == 2)
        fetchTiled<T, 2>(*this, xs, ys, k, thread, out);
    else if (n == 3)
        fetchTiled<T, 3>(*this, xs, ys, k, thread, out);
    else
        fetchTiled<T, 4>(*this, xs, ys, k, thread, out);
    return true;
}

template <class T>
AColor MipMapBuffer<T, 1>::readTiledTexel(int32_t x, int32_t y, int32_t k, int32_t thread) {
    AColor texel = kZeroColor;
    MipMapTiledArray2D<T>* lvl = level(k);
    if (!resourceManager || !lvl) return texel;
    Hold levelHold(resourceManager, lvl, thread);
    const int32_t tw = lvl->tileWidth, th = lvl->tileHeight;
    if (tw <= 0 || th <= 0 || x < 0 || y < 0 || x >= lvl->width || y >= lvl->height) return texel;
    CTextureTile<T>* tile = tileAt(lvl, x / tw, y / th);
    Hold tileHold(resourceManager, tile, thread);
    if (tile && tile->pixels) transfer.convertTexel(texel, tile->pixels + int64_t(y % th) * tw + x % tw);
    return texel;
}

template <class T>
AColor& MipMapBuffer<T, 1>::getLevelTexel(AColor& out, int32_t x, int32_t y, int32_t k) {
    if (k < 0 || k >= numLevels || !levels[k] || !resourceManager) return out = kZeroColor;
    const int32_t thread = lookupThreadIndex();
    ThreadAccess access(resourceManager, thread);
    return out = readTiledTexel(x, y, k, thread);
}

template <class T>
AColor& MipMapBuffer<T, 1>::fetchTiledTexel(AColor& out, int32_t x, int32_t y, int32_t k, bool wrapU,
                                            bool wrapV) {
    if (k < 0 || k >= numLevels || !levels[k] || levelWidths[k] <= 0 || levelHeights[k] <= 0)
        return out = kZeroColor;
    x = wrapOrClamp(x, levelWidths[k], wrapU);
    y = wrapOrClamp(y, levelHeights[k], wrapV);
    return out = readTiledTexel(x, y, k, lookupThreadIndex());
}

template <class T>
AColor& MipMapBuffer<T, 1>::getNearestColor(AColor& out, const float uv[2], int32_t wrapMode) {
    double x, y;
    if (!mapCropWindowPixel(uv, &x, &y, wrapMode)) return out = kZeroColor;
    int32_t i = texelIndex(x), j = texelIndex(y);
    AColor c;
    if (resourceManager) {
        ThreadAccess access(resourceManager, lookupThreadIndex());
        fetchTiledTexel(c, i, j, 0, wrapsU(wrapMode), wrapsV(wrapMode));
    } else {
        c = kZeroColor;
    }
    const float s = scale;
    return out = {c.r / s, c.g / s, c.b / s, c.a / s};
}

template <class T>
AColor& MipMapBuffer<T, 1>::accumulateEllipse(AColor& out, const EwaFootprint& fp) {
    const int32_t k = fp.level;
    // Out of the chain: not a single call into the manager.
    if (k < 0 || k >= numLevels || !levels[k]) return out = kNoDataColor;
    if (!resourceManager) return out = kZeroColor;
    const int32_t thread = lookupThreadIndex();
    ThreadAccess access(resourceManager, thread);
    MipMapTiledArray2D<T>* lvl = level(k);
    Hold levelHold(resourceManager, lvl, thread);
    // The tile cursor releases its last tile before the level goes.
    TiledEllipseLevel<T> walk(resourceManager, lvl, &transfer, thread, fp);
    out = ellipseWeightedSum(fp, walk);
    walk.tileHold.release();
    return out;
}

#define KX_INSTANTIATE_TILED_LOOKUP(T)                                                                       \
    template int32_t MipMapBuffer<T, 1>::lookupThreadIndex();                                                \
    template void MipMapBuffer<T, 1>::fetchTiledTexels2x2(const int32_t*, const int32_t*, int32_t, int32_t,  \
                                                          AColor*);                                          \
    template void MipMapBuffer<T, 1>::fetchTiledTexels3x3(const int32_t*, const int32_t*, int32_t, int32_t,  \
                                                          AColor*);                                          \
    template void MipMapBuffer<T, 1>::fetchTiledTexels4x4(const int32_t*, const int32_t*, int32_t, int32_t,  \
                                                          AColor*);                                          \
    template bool MipMapBuffer<T, 1>::fetchBlock(int32_t, const int32_t*, const int32_t*, int32_t, AColor*); \
    template AColor MipMapBuffer<T, 1>::readTiledTexel(int32_t, int32_t, int32_t, int32_t);                  \
    template AColor& MipMapBuffer<T, 1>::getLevelTexel(AColor&, int32_t, int32_t, int32_t);                  \
    template AColor& MipMapBuffer<T, 1>::fetchTiledTexel(AColor&, int32_t, int32_t, int32_t, bool, bool);    \
    template AColor& MipMapBuffer<T, 1>::getNearestColor(AColor&, const float*, int32_t);                    \
    template AColor& MipMapBuffer<T, 1>::accumulateEllipse(AColor&, const EwaFootprint&);
KX_FOR_EACH_TILED_TYPE(KX_INSTANTIATE_TILED_LOOKUP)
#undef KX_INSTANTIATE_TILED_LOOKUP

}  // namespace TsUtils
