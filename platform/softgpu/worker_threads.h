// The software GPU's worker threads, for work outside it that should fan out over the same
// threads as its dispatches (the benchmarks' plain loops they compare against).
#pragma once

#include <cstdint>
#include <functional>

namespace softgpu {

// Threads that take part in a parallel job: the workers and the calling thread.
uint32_t workerConcurrency();
// Runs task(i) for every i below count on the workers and the calling thread; returns when
// all have run. Several callers may run jobs at once.
void parallelFor(uint32_t count, const std::function<void(uint32_t)>& task);
// Gives the calling thread the floating-point mode the workers' jobs run in (flush-to-zero
// and denormals-are-zero), for a plain loop that traces beside them.
void useWorkerFloatingPointMode();

}  // namespace softgpu
