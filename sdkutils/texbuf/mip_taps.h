// The arithmetic of building a mip level that does not depend on the pixel type: which rows a
// band of the job holds and which source texels, with which weights, one destination texel
// of an odd-sided level covers.
#pragma once

#include <cstdint>

namespace TsUtils {

class MultiThreadedFor;
class ThreadManager;

// Runs a job of that many row bands on as many threads of the manager. Bands a worker could
// not take are done on the calling thread: every band only touches its own rows.
void runBandJob(MultiThreadedFor& job, ThreadManager* manager, int32_t bands);

struct RowBand {
    int32_t begin, end;  // end excluded
};

// Rows index * height / bands up to (index + 1) * height / bands.
RowBand rowBand(int32_t index, int32_t bands, int32_t height);

// Up to three source texels along one axis; unused taps have weight 0.
struct OddTaps {
    int32_t index[3];
    double weight[3];
};

// The source texels that destination texel x covers when a side of srcSize texels shrinks
// to dstSize, weighted by the part of each under it; the weights add up to 1.
OddTaps oddTaps(int32_t x, int32_t srcSize, int32_t dstSize);

}  // namespace TsUtils
