// The networking library's process-wide context. Only name look-up lives here so far; start-up,
// shutdown and the shared resources join it with the library's context.
#pragma once

#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek::Networking {

class MORVEK_API NetworkingContext {
public:
    // Look-up flags.
    static constexpr unsigned kLookupIPv4Only = 0x1;
    static constexpr unsigned kLookupIPv6Only = 0x2;

    // The addresses of a host name, in the resolver's order, without repeats, at most 32.
    // Empty without an error for a null name, for both flags at once and when no address of
    // the asked family came back; resolver failures raise -806 .. -810.
    IPs DNSLookup(Err& err, const char* name, unsigned flags);
};

}  // namespace Morvek::Networking
