// The machine's network adapters with their addresses, one address of the local computer, and
// discovery of peers by one UDP datagram to the limited broadcast address through every
// Ethernet or Wi-Fi adapter that is up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/net/sockets.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/timer.h"

namespace Verrin::Net {

enum class AdapterFlag : uint32_t {
    Ipv4 = 1,
    Ipv6 = 2,
    OperationalOnly = 4,
    Ethernet = 8,
    Wireless = 16,
};

struct VERRIN_API AdapterInfo {
    String name;
    String friendlyName;
    Stack<String> addresses;  // numeric texts of the requested versions, in system order
};

VERRIN_API Expected<Stack<AdapterInfo>, String> getNetworkAdapters(Flags<AdapterFlag> flags);
VERRIN_API Expected<String, String> getLocalIpAddress(IpVersion version);

class VERRIN_API BroadcastSocketSet {
public:
    enum class ConstructionError : int32_t { SocketNotOpened = 0, AdaptersUnavailable = 1 };
    enum class IterationBehavior : int32_t { SinglePass = 0, Cycle = 1 };

    struct Reply {
        Stack<std::byte> data;
        SocketAddress sender;
    };

    class VERRIN_API ReplyIterator {
    public:
        ReplyIterator(BroadcastSocketSet* set, IterationBehavior behavior, int64_t limitMs);
        // Empty when the iteration has ended.
        Optional<Reply> getNext();

    private:
        BroadcastSocketSet* m_set;
        IterationBehavior m_behavior;
        int32_t m_current = 0;
        Optional<Timer> m_deadline;
    };

    using ErrorCallback = Function<void(ConstructionError, const String&)>;

    // Throws Exception "No sockets could be bound!" when no adapter's socket could be bound.
    explicit BroadcastSocketSet(const ErrorCallback& onError = ErrorCallback());
    ~BroadcastSocketSet();
    BroadcastSocketSet(const BroadcastSocketSet&) = delete;
    BroadcastSocketSet& operator=(const BroadcastSocketSet&) = delete;

    // True when at least one socket sent the payload.
    bool broadcast(uint16_t port, ArrayView<const std::byte> payload,
                   const Function<void(const String&)>& onError = Function<void(const String&)>());
    ReplyIterator processReplies(IterationBehavior behavior, int64_t limitMs);

    int32_t socketCount() const { return m_sockets.size(); }
    // The read time-out of every socket, which bounds each wait for a reply (1000 ms at first).
    void setReplyTimeout(int64_t ms);

private:
    Stack<UdpSocket> m_sockets;
};

}  // namespace Verrin::Net
