#pragma once
// The connection and listener tables: connection records keyed by connection id.
#include "zelk_dr1/transport/frame.h"

#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/timers_locks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace zdr {

struct IpcChannel;

enum SocketType : int32_t { kTcpSocket = 1, kUdpSocket = 2 };

struct ConnectionRecord {
    ConnectionId id;
    uint64_t socket = 0;
    int32_t socketType = 0;
    HostAddress peerAddress;
    int32_t peerPort = 0;
    HostAddress localAddress;
    int32_t localPort = 0;
    // The shared-memory channels of a same-machine connection; null when it uses its socket.
    // The table entry owns them: removing it ends them.
    std::shared_ptr<IpcChannel> sendChannel;
    std::shared_ptr<IpcChannel> receiveChannel;
    // Set once the socket is closed: a descriptor is closed exactly once, as a second close
    // would cut whatever connection has been given the same number since.
    bool socketClosed = false;
    // Sends under way on the socket and the connection's reader (SocketLease): a close
    // meanwhile leaves the descriptor to the last of them.
    uint32_t socketUsers = 0;
};

// Look-ups take only the read side of the lock. A TCP send, and a connection's reader, take the
// write side twice, briefly, to take and end a SocketLease; the send or the reading runs outside
// the lock.
class HostTable {
public:
    HostTable();
    HostTable(const HostTable&) = delete;
    HostTable& operator=(const HostTable&) = delete;

    // A copy of the record; all zero when absent.
    ConnectionRecord find(ConnectionId id) const;
    // Registers the record and returns its id: (1, 1) for a UDP record, which replaces any
    // earlier one, else a fresh id; 0 when no fresh id could be found.
    ConnectionId add(ConnectionRecord record);
    bool remove(ConnectionId id);
    // Puts a record under an id of the caller's choice (tests and rebuilt entries). Leases (sends
    // and the connection's reader) still holding the entry it replaces keep their hold: on the
    // same descriptor they count on the new entry, else the last of them closes the old
    // descriptor if it was closed meanwhile.
    void put(ConnectionId id, ConnectionRecord record);

    // Shuts the record's socket down (waking its thread and any send on it) while its number
    // is still the record's: unless it was closed already with no send holding it.
    bool shutdownSocket(ConnectionId id);
    // Closes the record's socket unless it was closed already; true when this call closed it,
    // or marked it closed while a send holds it (that send's end closes the descriptor).
    bool closeSocket(ConnectionId id);

    // Calls use(socket) under the read lock while the record's socket is open, so that no
    // close can hand its number to another connection meanwhile; false when it is absent or
    // closed. For short calls only: a closer waits for it.
    template <class F>
    bool withOpenSocket(ConnectionId id, F&& use) const {
        lock_.lockRead();
        const uint32_t slot = map_.find(id.value());
        const bool open = slot < map_.capacity() && !map_.valueAt(slot).socketClosed;
        if (open) use(map_.valueAt(slot).socket);
        lock_.unlockRead();
        return open;
    }

    uint32_t count() const;
    uint32_t buckets() const;

    // Visits every record under the write lock (the walk at shutdown).
    template <class F>
    void forEach(F&& visit) {
        lock_.lockWrite();
        for (auto entry : map_) visit(entry.value);
        lock_.unlockWrite();
    }

    // Tests only: how fresh ids are drawn, so that collisions can be forced.
    using IdSource = ConnectionId (*)(void* context);
    void setIdSourceForTesting(IdSource source, void* context);
    // Tests only: how long a rejected id waits before the next try (5 ms by default).
    void setRetryDelayMsForTesting(uint32_t ms) { retryDelayMs_ = ms; }

    static constexpr uint32_t kMaxIdTries = 20001;

private:
    friend class SocketLease;
    // A descriptor whose record was removed or replaced while leases (sends, the reader) held
    // it; the last of them closes it when its record had closed it.
    struct Lingering {
        ConnectionId id;
        uint64_t socket;
        uint32_t users;
        bool closed;
    };

    ConnectionId freshId();
    bool takeSocket(ConnectionId id, uint64_t& socket);
    // A lease ends on the record or lingering descriptor it was taken on: (id, socket).
    void releaseSocket(ConnectionId id, uint64_t socket);

    mutable TsUtils::SpinRWLock lock_;
    TsUtils::HashMap<TsUtils::FixedKey<uint64_t>, ConnectionRecord> map_;
    uint32_t tableSalt_;
    uint32_t callCount_ = 0;
    uint64_t rngState_;
    IdSource idSource_ = nullptr;
    void* idContext_ = nullptr;
    uint32_t retryDelayMs_ = 5;
    std::vector<Lingering> lingering_;
};

// A send's or a reader's hold on a record's open socket. While one lives, a close only marks the
// record and the last lease to end closes the descriptor, so that its number cannot pass to
// another connection under the send or the read; the closer never waits for either. Taking and
// ending a lease are short steps under the table's lock.
class SocketLease {
public:
    SocketLease(HostTable& table, ConnectionId id) : table_(table), id_(id) {
        held_ = table.takeSocket(id, socket_);
    }
    ~SocketLease() {
        if (held_) table_.releaseSocket(id_, socket_);
    }
    SocketLease(const SocketLease&) = delete;
    SocketLease& operator=(const SocketLease&) = delete;

    // False when the record is absent or its socket was closed.
    bool held() const { return held_; }
    int socket() const { return int(socket_); }

private:
    HostTable& table_;
    ConnectionId id_;
    uint64_t socket_ = 0;
    bool held_ = false;
};

}  // namespace zdr
