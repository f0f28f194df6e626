// Test hooks of the asset files' file layer: each positive count fails that many of the next
// calls with EIO (tests run as root, where permissions fail nothing).
#pragma once
#include <atomic>

namespace Morvek::AssetFileFaults {
extern std::atomic<int> openFailures;
extern std::atomic<int> writeFailures;
extern std::atomic<int> unlinkFailures;
}  // namespace Morvek::AssetFileFaults
