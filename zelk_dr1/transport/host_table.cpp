#include "zelk_dr1/transport/host_table.h"

#include "platform/os/tick_count.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

namespace zdr {

namespace {

uint64_t splitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

HostTable::HostTable() {
    std::random_device device;
    tableSalt_ = device();
    rngState_ = (uint64_t(device()) << 32) | device();
}

ConnectionRecord HostTable::find(ConnectionId id) const {
    lock_.lockRead();
    const uint32_t slot = map_.find(id.value());
    ConnectionRecord record = slot < map_.capacity() ? map_.valueAt(slot) : ConnectionRecord{};
    lock_.unlockRead();
    return record;
}

ConnectionId HostTable::freshId() {
    if (idSource_ != nullptr) return idSource_(idContext_);
    // Unpredictable enough not to repeat while a connection lives; nothing is taken from
    // addresses.
    const uint32_t call = ++callCount_;
    const uint64_t random = splitMix(rngState_);
    ConnectionId id;
    id.low = (kxos::tickCountMs() * 2654435761u) ^ tableSalt_ ^ uint32_t(random);
    id.high = uint32_t(random >> 32) ^ (call * 0x85EBCA6Bu);
    return id;
}

ConnectionId HostTable::add(ConnectionRecord record) {
    if (record.socketType == kUdpSocket) {
        put(kUdpConnectionId, std::move(record));
        return kUdpConnectionId;
    }
    record.socketUsers = 0;
    for (uint32_t attempt = 0; attempt < kMaxIdTries; ++attempt) {
        if (attempt > 0 && retryDelayMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(retryDelayMs_));
        lock_.lockWrite();
        const ConnectionId id = freshId();
        const bool usable =
            !id.isNull() && id != kUdpConnectionId && map_.find(id.value()) == map_.capacity();
        if (usable) {
            record.id = id;
            map_[id.value()] = std::move(record);
        }
        lock_.unlockWrite();
        if (usable) return id;
    }
    return ConnectionId{};
}

void HostTable::put(ConnectionId id, ConnectionRecord record) {
    record.id = id;
    // A copy brings its leases' count along; the new entry's leases are its own.
    record.socketUsers = 0;
    ConnectionRecord replaced;
    lock_.lockWrite();
    const uint32_t slot = map_.find(id.value());
    if (slot < map_.capacity() && map_.valueAt(slot).socketUsers > 0) {
        const ConnectionRecord& old = map_.valueAt(slot);
        // The leases held keep their descriptor: the new entry's close waits for them when it
        // is the same one, else their end closes the old one as its entry would have.
        if (old.socket == record.socket)
            record.socketUsers = old.socketUsers;
        else
            lingering_.push_back(Lingering{id, old.socket, old.socketUsers, old.socketClosed});
    }
    if (slot < map_.capacity()) replaced = std::move(map_.valueAt(slot));
    map_[id.value()] = std::move(record);
    lock_.unlockWrite();
    // The replaced entry's channels end here, outside the lock.
}

bool HostTable::remove(ConnectionId id) {
    ConnectionRecord removed;
    lock_.lockWrite();
    const uint32_t slot = map_.find(id.value());
    const bool present = slot < map_.capacity();
    if (present) {
        removed = std::move(map_.valueAt(slot));
        map_.eraseAt(slot);
        // A close left to the leases still held stays theirs after the entry goes.
        if (removed.socketClosed && removed.socketUsers > 0)
            lingering_.push_back(Lingering{id, removed.socket, removed.socketUsers, true});
    }
    lock_.unlockWrite();
    // The channels end here, outside the lock.
    return present;
}

bool HostTable::shutdownSocket(ConnectionId id) {
    lock_.lockWrite();
    const uint32_t slot = map_.find(id.value());
    const bool open =
        slot < map_.capacity() && (!map_.valueAt(slot).socketClosed || map_.valueAt(slot).socketUsers > 0);
    if (open) ::shutdown(int(map_.valueAt(slot).socket), SHUT_RDWR);
    lock_.unlockWrite();
    return open;
}

bool HostTable::closeSocket(ConnectionId id) {
    // Under the write lock, so that a shutdown from the clean-up never meets a number that
    // was closed and handed out again.
    lock_.lockWrite();
    const uint32_t slot = map_.find(id.value());
    const bool open = slot < map_.capacity() && !map_.valueAt(slot).socketClosed;
    if (open) {
        ConnectionRecord& record = map_.valueAt(slot);
        record.socketClosed = true;
        if (record.socketUsers == 0) ::close(int(record.socket));
    }
    lock_.unlockWrite();
    return open;
}

bool HostTable::takeSocket(ConnectionId id, uint64_t& socket) {
    lock_.lockWrite();
    const uint32_t slot = map_.find(id.value());
    const bool open = slot < map_.capacity() && !map_.valueAt(slot).socketClosed;
    if (open) {
        ConnectionRecord& record = map_.valueAt(slot);
        ++record.socketUsers;
        socket = record.socket;
    }
    lock_.unlockWrite();
    return open;
}

void HostTable::releaseSocket(ConnectionId id, uint64_t socket) {
    // The close happens under the write lock, as in closeSocket. A record put under the same id
    // since the lease was taken is not the lease's unless it holds the same descriptor.
    lock_.lockWrite();
    const uint32_t slot = map_.find(id.value());
    if (slot < map_.capacity() && map_.valueAt(slot).socket == socket && map_.valueAt(slot).socketUsers > 0) {
        ConnectionRecord& record = map_.valueAt(slot);
        if (--record.socketUsers == 0 && record.socketClosed) ::close(int(record.socket));
    } else {
        for (size_t i = 0; i < lingering_.size(); ++i) {
            if (lingering_[i].id != id || lingering_[i].socket != socket) continue;
            if (--lingering_[i].users == 0) {
                if (lingering_[i].closed) ::close(int(lingering_[i].socket));
                lingering_.erase(lingering_.begin() + std::ptrdiff_t(i));
            }
            break;
        }
    }
    lock_.unlockWrite();
}

uint32_t HostTable::count() const {
    lock_.lockRead();
    const uint32_t n = map_.count();
    lock_.unlockRead();
    return n;
}

uint32_t HostTable::buckets() const {
    lock_.lockRead();
    const uint32_t n = map_.capacity();
    lock_.unlockRead();
    return n;
}

void HostTable::setIdSourceForTesting(IdSource source, void* context) {
    idSource_ = source;
    idContext_ = context;
}

}  // namespace zdr
