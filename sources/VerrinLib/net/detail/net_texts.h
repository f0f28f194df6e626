// What the network layer's files share: the texts made at load time and the resolver's
// error texts.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/stack.h"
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
// An adapter as the system lists it: interface type 6 Ethernet, 71 Wi-Fi, 24 loopback.
struct RawAdapter {
    struct Address {
        bool ipv6;
        String text;
    };
    String name;
    bool up = false;
    int32_t type = 0;
    Stack<Address> addresses;
};
// Tests: the adapter list the system would give (null: the system's), or with error set, the
// failure to read it.
VERRIN_API void setAdaptersForTests(const Stack<RawAdapter>* adapters, const String* error = nullptr);
// Tests: the limited broadcast goes to this IPv4 address (network order) instead; 0 ends it.
VERRIN_API void setBroadcastRedirectForTests(uint32_t networkOrderAddress);
uint32_t broadcastRedirect();
// Tests: the next re-setting of a listening socket's non-blocking mode after an accept fails.
VERRIN_API void failNextListenerModeForTests();
// The "Sockets" module's start and stop.
void startSockets();
void stopSockets();
// AF_INET, AF_INET6 or AF_UNSPEC; another value is an impossible state.
int nativeFamily(IpVersion version);

}  // namespace Verrin::Net::Detail
