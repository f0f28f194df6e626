// What the distributed-rendering plug-in asks the SDK about its own host: the DR version it
// speaks, whether a peer's version may join, the SDK version in a server's status record, and
// the folder of cached assets.
//
// The stand-in's choices: the versions are the constants below, settable for tests; a peer is
// compatible when its major byte (bits 16 to 23) is ours. The cache folder is
// $XDG_CACHE_HOME/zelk/assets (~/.cache/zelk/assets without it); asked for writing, it is made
// with mode 0700, since it holds the scene assets of whichever client sent them.
#pragma once

#include <cstdint>

#include "platform/zelk/zelk_api.h"

namespace TsUtils {

struct ZelkSequenceData;

constexpr uint64_t kZelkDRVersion = 0x050100;
constexpr uint32_t kZelkSdkVersion = 0x050100;

ZELK_API uint64_t getCurrentDRZelkVersion();
// Non-zero when a peer of that DR version may join a session with this host.
ZELK_API int32_t isOtherHostVerCompatible(uint64_t peerVersion);
ZELK_API uint32_t getZelkVersion_1017();
// The folder, without a trailing '/', cut to capacity; empty when no home is known.
ZELK_API void getAssetsCacheFolder(char* buffer, int capacity, bool forWriting);

// True when this machine renders nothing of the sequence itself (its skipLocal).
ZELK_API bool skipProcessingOnLocalMachine(ZelkSequenceData& sequence);

// Tests only: the local DR version, and compatibility forced on (1), off (0) or by the major
// byte (-1).
ZELK_API void setDRVersionForTesting(uint64_t version, int compatible);

}  // namespace TsUtils
