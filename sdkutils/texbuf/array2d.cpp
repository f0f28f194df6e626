#include "sdkutils/texbuf/array2d.h"

#include <atomic>
#include <cstdlib>

namespace TsUtils {

namespace {
std::atomic<int32_t> g_failSkip{0};
std::atomic<int32_t> g_failCount{0};

bool injectedFailure() {
    if (g_failCount.load(std::memory_order_relaxed) <= 0) return false;
    if (g_failSkip.fetch_sub(1) > 0) return false;
    return g_failCount.fetch_sub(1) > 0;
}
}  // namespace

void failLevelAllocations(int32_t skip, int32_t count) {
    g_failSkip.store(skip);
    g_failCount.store(count);
}

template <class T, int kBlockBytes>
int32_t Array2D<T, kBlockBytes>::allocate() {
    freeRows();
    const int64_t w = this->width;
    const int64_t h = this->height;
    if (w < 0 || h < 0) return 0;
    int32_t shift = 0;
    if (w != 0 && w < kBlockPixels) {
        shift = 1;
        while ((w << shift) < kBlockPixels) ++shift;
    }
    blockShift = shift;
    // 64-bit: a 32-bit product wraps for large images and would undersize the blocks.
    const int64_t total = w * h;
    if (total == 0) return 1;
    if (total > kMaxPixels || injectedFailure()) return 0;
    const int64_t per = (w << shift) < total ? (w << shift) : total;
    const int64_t count = (total + per - 1) / per;
    blocks = static_cast<T**>(std::calloc(static_cast<size_t>(count), sizeof(T*)));
    if (!blocks) return 0;
    numBlocks = static_cast<int32_t>(count);
    int64_t remaining = total;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t n = remaining < per ? remaining : per;
        // calloc: large blocks come as fresh zero pages, touched only when written.
        blocks[i] = static_cast<T*>(std::calloc(static_cast<size_t>(n), sizeof(T)));
        if (!blocks[i]) {
            freeRows();
            return 0;
        }
        remaining -= n;
    }
    this->resetMinMax();
    return 1;
}

template <class T, int kBlockBytes>
void Array2D<T, kBlockBytes>::freeRows() {
    if (blocks) {
        for (int32_t i = 0; i < numBlocks; ++i) std::free(blocks[i]);
        std::free(blocks);
    }
    blocks = nullptr;
    numBlocks = 0;
    blockShift = 0;
}

#define KX_INSTANTIATE_ARRAY2D(T) template class Array2D<T>;
KX_FOR_EACH_LEVEL_TYPE(KX_INSTANTIATE_ARRAY2D)
#undef KX_INSTANTIATE_ARRAY2D

}  // namespace TsUtils
