// Replaying the rays a benchmark recorded on the render threads: each thread's rays cut into
// chunks in the order it recorded them, the chunks taken in turn by the replaying threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/softgpu/worker_threads.h"

namespace kxbench {

template <class Ray>
struct RayChunk {
    const Ray* begin;
    const Ray* end;
};

// Appends the rays to the chunks, 4096 rays a chunk, in order.
template <class Ray>
void appendRayChunks(std::vector<RayChunk<Ray>>& chunks, const std::vector<Ray>& rays) {
    constexpr size_t kChunk = 4096;
    for (size_t i = 0; i < rays.size(); i += kChunk)
        chunks.push_back({rays.data() + i, rays.data() + std::min(rays.size(), i + kChunk)});
}

// Hands every chunk to trace(begin, end) on `threads` threads, each taking the next chunk until
// none is left; the sum of what trace returned (the rays it found wrong). The threads run in
// the software GPU's workers' floating-point mode, so that raw Embree and the renderer trace
// alike.
template <class Ray, class Trace>
uint64_t traceChunks(const std::vector<RayChunk<Ray>>& chunks, unsigned threads, Trace&& trace) {
    std::atomic<size_t> next{0};
    std::atomic<uint64_t> wrong{0};
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            softgpu::useWorkerFloatingPointMode();
            uint64_t mine = 0;
            for (size_t c; (c = next.fetch_add(1)) < chunks.size();)
                mine += trace(chunks[c].begin, chunks[c].end);
            wrong += mine;
        });
    for (std::thread& t : pool) t.join();
    return wrong;
}

// Traces every ray of the chunks on `threads` threads, each taking the next chunk until none is
// left; the count of rays for which trace returned false.
template <class Ray, class Trace>
uint64_t traceRayChunks(const std::vector<RayChunk<Ray>>& chunks, unsigned threads, Trace&& trace) {
    return traceChunks(chunks, threads, [&](const Ray* begin, const Ray* end) {
        uint64_t wrong = 0;
        for (const Ray* r = begin; r != end; ++r) wrong += !trace(*r);
        return wrong;
    });
}

}  // namespace kxbench
