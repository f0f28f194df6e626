// What the network layer's files share: the texts made at load time and the resolver's
// error texts.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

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
// Load-time item: the HTTP client's default headers.
void prepareDefaultHttpHeaders();
// Tests: the HTTP client trusts only this certificate authority (PEM file) while set; null
// returns to the system's store.
VERRIN_API void setCertificateAuthorityForTests(const char* pemFile);
// The "Sockets" module's start and stop.
void startSockets();
void stopSockets();
// AF_INET, AF_INET6 or AF_UNSPEC; another value is an impossible state.
int nativeFamily(IpVersion version);

}  // namespace Verrin::Net::Detail
