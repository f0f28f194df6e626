#include "src/outputs/render_statistics.h"

#include <algorithm>
#include <cstring>

namespace nebx {

RenderStatistics& fillRenderStatistics(const RenderStatisticsInputs& in, RenderStatistics& out) {
    std::memset(&out, 0, sizeof out);
    out.samples = std::max(in.sampleCount, 1);
    out.samplesPerSecond = in.samplesPerSecond;
    out.renderTime = float(in.accumulationMilliseconds * 0.001);
    out.postProcessTime = float(in.postProcessMicroseconds * 0.001);
    out.memoryUsage = in.memoryUsage;
    out.memoryBudget = in.memoryBudget;
    out.totalMemory = in.totalMemory;
    out.blasCount = in.blasCount;
    out.deviceCount = in.deviceCount;
    for (int32_t i = 0; i < in.deviceCount && i < kStatisticsDevices; ++i) {
        if (in.deviceRows && i < in.deviceRowCount) out.deviceRows[i] = in.deviceRows[i];
        const char* name = in.deviceNames ? in.deviceNames[i] : nullptr;
        if (!name) continue;
        int32_t n = 0;
        while (n < kDeviceNameBytes - 1 && name[n]) {
            out.deviceNames[i][n] = name[n];
            ++n;
        }
        // A cut inside a UTF-8 sequence drops the whole character: the window shows names,
        // and half a character would show as a replacement mark.
        if (name[n])
            while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) out.deviceNames[i][--n] = 0;
        out.deviceNames[i][n] = 0;
    }
    return out;
}

}  // namespace nebx
