// The steps of name look-up after the resolver, for tests that cannot make a resolver answer.
#pragma once

#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"

struct evutil_addrinfo;

namespace Morvek::Networking {

// The most addresses one look-up keeps.
inline constexpr int kMaxLookupAddresses = 32;

// Appends the resolver's answers to out in their order: IPv4 and IPv6 only, the other family
// skipped when flags ask for one, each address once, at most kMaxLookupAddresses in all.
void collectLookupAddresses(const evutil_addrinfo* answers, unsigned flags, IPs& out);

}  // namespace Morvek::Networking
