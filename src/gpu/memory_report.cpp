#include "src/gpu/memory_report.h"

#include <cstdio>

#include "sdkutils/log/log.h"

namespace nebx {

char* formatMemorySize(int64_t bytes, char* text, int size) {
    double value = static_cast<double>(bytes);
    const char* unit = "";
    if (bytes > (int64_t(1) << 30)) {
        value /= double(int64_t(1) << 30);
        unit = " G";
    } else if (bytes >= (int64_t(1) << 20)) {
        value /= double(int64_t(1) << 20);
        unit = " M";
    } else if (bytes > 1024) {
        value /= 1024.0;
        unit = " K";
    }
    std::snprintf(text, static_cast<size_t>(size), "%.2lf%s", value, unit);
    return text;
}

void logMemoryBudget(const char* prefix, const softgpu::VideoMemoryInfo& info) {
    char budget[kMemorySizeTextSize], usage[kMemorySizeTextSize], available[kMemorySizeTextSize],
        reservation[kMemorySizeTextSize];
    logInfo("%s Budget : %8s, Usage : %8s, Available for reservation : %8s, Current reservation : %8s",
            prefix, formatMemorySize(static_cast<int64_t>(info.budget), budget),
            formatMemorySize(static_cast<int64_t>(info.currentUsage), usage),
            formatMemorySize(static_cast<int64_t>(info.availableForReservation), available),
            formatMemorySize(static_cast<int64_t>(info.currentReservation), reservation));
}

void formatMemoryUsage(char* text, const char* label, int64_t first, int64_t second) {
    char a[kMemorySizeTextSize], b[kMemorySizeTextSize];
    std::snprintf(text, 256, "%s %9s (%9s alloced) | ", label, formatMemorySize(first, a),
                  formatMemorySize(second, b));
}

void logMemoryUsage(const char* prefix, const MemoryUsage& usage, unsigned mask) {
    char dedicated[256], shared[256], total[256];
    formatMemoryUsage(dedicated, "Dedicated : ", usage.dedicated, usage.dedicatedAlloced);
    formatMemoryUsage(shared, "Shared : ", usage.shared, usage.sharedAlloced);
    formatMemoryUsage(total, "Total : ", usage.dedicated + usage.shared,
                      usage.dedicatedAlloced + usage.sharedAlloced);
    logDev("%s%s%s%s", prefix, (mask & 1) ? dedicated : "", (mask & 2) ? shared : "",
           (mask & 3) == 3 ? total : "");
}

}  // namespace nebx
