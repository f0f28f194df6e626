// The denoiser's worker threads: one process-wide set, started on first use, that splits a
// range of rows among itself and the calling thread. Jobs from several threads run one after
// the other.
#pragma once

#include <cstdint>

namespace kxoidn {

using RowJob = void (*)(void* context, uint32_t begin, uint32_t end);

// Runs job over [0, count) in bands and returns when every band is done.
void parallelRows(uint32_t count, RowJob job, void* context);

// Threads that take part in a job (the workers and the caller).
uint32_t denoiseThreadCount();

}  // namespace kxoidn
