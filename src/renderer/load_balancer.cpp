#include "src/renderer/load_balancer.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/environment.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/string_split.h"

namespace nebx {

namespace {
// A decimal row share with optional surrounding blanks; 0 for anything else.
int32_t parseForcedShare(const char* text) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value > INT32_MAX) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    return *end == 0 && value > 0 ? int32_t(value) : 0;
}
}  // namespace

LoadBalancer::LoadBalancer(int32_t deviceCount) {
    if (deviceCount <= 1) return;
    entries.setCount(deviceCount);
    m_shares.setCount(deviceCount);
    for (int32_t d = 0; d < deviceCount; ++d) m_shares[d] = kDefaultShare;
    std::string text;
    if (!kxos::getEnvironmentVariable("NEBX_FORCE_LOAD_BALANCE", text)) return;
    TsUtils::Table<TsUtils::CharString> parts{100};
    TsUtils::splitString(text.c_str(), ';', parts, 0);
    // A list of the wrong length is ignored, and so is one with a part that is no whole
    // number of at least 1: the dispatch would clamp such a share to one row while the copy
    // of the outputs gave it none, and the bands would no longer meet.
    if (parts.count() != deviceCount) return;
    TsUtils::Table<int32_t> forcedShares{deviceCount};
    for (int32_t d = 0; d < deviceCount; ++d) {
        const int32_t share = parseForcedShare(parts[d].c_str());
        if (share < 1) return;
        forcedShares.add(share);
    }
    for (int32_t d = 0; d < deviceCount; ++d) m_shares[d] = forcedShares[d];
    forced = true;
}

int32_t LoadBalancer::share(int32_t device) const {
    return device >= 0 && device < m_shares.count() ? m_shares[device] : 0;
}

void LoadBalancer::addSample(const uint64_t* deviceTimes, uint64_t deviceZeroExtra, uint64_t copyTime) {
    if (forced || entries.count() == 0) return;
    for (int32_t d = 0; d < entries.count(); ++d) entries[d].times[ringSlot] = deviceTimes[d];
    deviceZeroExtraTimes[ringSlot] = deviceZeroExtra;
    copyTimes[ringSlot] = copyTime;
    if (sampleFrames < kRingSize) ++sampleFrames;
    ringSlot = (ringSlot + 1) % kRingSize;
}

void LoadBalancer::resetSamples() {
    ringSlot = 0;
    sampleFrames = 0;
}

bool LoadBalancer::rebalance() {
    const int32_t n = entries.count();
    if (n < 2 || sampleFrames < kRingSize) return false;
    uint64_t copyTotal = 0;
    for (uint64_t t : copyTimes) copyTotal += t;
    double total = 0;
    for (int32_t d = 0; d < n; ++d) {
        uint64_t t = 0;
        for (uint64_t v : entries[d].times) t += v;
        if (d == 0)
            for (uint64_t v : deviceZeroExtraTimes) t += v;
        // No measured time (or no rows) says nothing about a device's speed.
        if (t == 0 || m_shares[d] <= 0) return false;
        entries[d].speed = 1.0 / (double(t) / (double(m_shares[d]) * 1000000.0 * kRingSize));
        total += entries[d].speed;
    }
    const int32_t units = kDefaultShare * n;
    // Device 0 also waits for the copy: it keeps at least the rows that time is worth.
    const float wanted = std::ceil(float(copyTotal) / 5000000.0f * float(entries[0].speed));
    const float minimum = wanted < float(kDefaultShare) ? wanted : float(kDefaultShare);
    if (double(minimum) > entries[0].speed / total * units) {
        const double speed = total / units * (double(minimum) + 0.001);
        total += speed - entries[0].speed;
        entries[0].speed = speed;
    }
    TsUtils::Table<int32_t> next{100};
    next.setCount(n);
    int32_t given = 0;
    for (int32_t d = 0; d + 1 < n; ++d) {
        const int32_t s = int32_t(units * entries[d].speed / total + 0.5);
        next[d] = s > kMinimumShare ? s : kMinimumShare;
        given += next[d];
    }
    next[n - 1] = units - given;
    if (next[n - 1] < kMinimumShare) {
        next[n - 2] -= kMinimumShare - next[n - 1];
        next[n - 1] = kMinimumShare;
    }
    bool changed = false;
    for (int32_t d = 0; d < n; ++d) changed |= next[d] != m_shares[d];
    if (!changed) return false;
    for (int32_t d = 0; d < n; ++d) m_shares[d] = next[d];
    resetSamples();
    return true;
}

void LoadBalancer::splitRows(const int32_t* shares, int32_t count, int32_t height, int32_t* rows) {
    if (count <= 0) return;
    for (int32_t d = 0; d < count; ++d) rows[d] = 0;
    if (height <= 0) return;
    if (count == 1 || !shares) {
        rows[0] = height;
        return;
    }
    int32_t given = 0;
    for (int32_t d = 0; given < height; d = (d + 1) % count) {
        const int32_t share = shares[d] > 1 ? shares[d] : 1;
        const int32_t take = share < height - given ? share : height - given;
        rows[d] += take;
        given += take;
    }
}

}  // namespace nebx
