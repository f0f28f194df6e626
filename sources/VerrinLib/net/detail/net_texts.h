// What the network layer's files share: the texts made at load time and the resolver's
// error texts.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"

namespace Verrin::Net {
enum class IpVersion : int32_t;
}

namespace Verrin::Net::Detail {

// The source named by the layer's stop exceptions.
inline constexpr const char* kSocketsFile = "sources/VerrinLib/net/Sockets";

// Made when the library is loaded.
extern const String g_readTimeoutText;
extern const String g_writeTimeoutText;
extern const String g_invalidAddressText;

String resolverErrorText(int code);
// The "Sockets" module's start and stop.
void startSockets();
void stopSockets();
// AF_INET, AF_INET6 or AF_UNSPEC; another value is an impossible state.
int nativeFamily(IpVersion version);

}  // namespace Verrin::Net::Detail
