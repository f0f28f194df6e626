// The socket layer's start-up and clean-up, counted as the Windows calls are: POSIX sockets
// need no set-up, but a clean-up without a start-up is still refused, and the last start-up's
// result is kept for those who ask.
#pragma once

#include <cstdint>

namespace kxos {

// 0, or 10092 (version not supported) for a version below 2.0; each success counts once.
int32_t startSockets(uint16_t version);
// 0, or 10093 (not started) when every start-up was cleaned up already.
int32_t cleanupSockets();
// Start-ups not yet cleaned up.
int32_t socketStartCount();
// The result of the last startSockets; -1 before the first.
int32_t lastSocketStartResult();

}  // namespace kxos
