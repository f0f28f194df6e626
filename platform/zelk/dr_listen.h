// Where the transport plug-in's listeners (the control port and the discovery listener) accept
// peers. They accept unauthenticated peers that can change what is rendered, so they listen on
// 127.0.0.1 only unless this setting opens them to every interface. The default comes from
// ZELK_DR_LISTEN_ALL=1 (hosts and headless runs); the program sets it from its preference
// before it starts its first server. The plug-in reads it when its network manager starts.
#pragma once

#include "platform/zelk/zelk_api.h"

namespace TsUtils {

ZELK_API bool drListenAllInterfaces();
ZELK_API void setDRListenAllInterfaces(bool all);
// Tests only: forget any setting, so the next read takes the environment again.
ZELK_API void resetDRListenSettingForTesting();

}  // namespace TsUtils
