/*
 * Keeps the host entries in a vector guarded by one mutex, which each public method takes for
 * itself. Look-ups by id go through findLocked, and results leave as copies or plain numbers, so
 * no caller holds a reference into the vector. An index is only a snapshot: a later removal can
 * shift it or make it name another entry.
 */
#include "zelk_dr1/transport/host_names.h"

#include <algorithm>
#include <cstring>

namespace zdr {

namespace {

// The text must be non-null and terminated. One byte is kept for the terminator, so "unknown" cut
// into 4 bytes becomes "unk".
void copyCut(char* out, size_t size, const char* text) {
    // Without this, size - 1 would wrap to the largest size_t and the copy would not be limited at
    // all.
    if (size == 0) return;
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

// The caller must already hold the lock. The mutex is not recursive, so the locked methods call
// this and not findHost, which would lock it again.
int HostNameList::findLocked(ConnectionId id) const {
    // The test comes before the decrement, so three entries are visited as 2, 1, 0 and an empty
    // list ends at once without the unsigned index wrapping.
    for (size_t i = entries_.size(); i-- > 0;)
        if (entries_[i].id == id) return int(i);
    return -1;
}

void HostNameList::add(ConnectionId id, const HostAddress& peer) {
    HostNameEntry entry;
    entry.peerAddress = peer;
    entry.id = id;
    // The entry is filled in before the lock is taken, which keeps the formatting out of the
    // locked part. An id already listed is not refused; the new entry hides the older one.
    copyCut(entry.name, sizeof entry.name, formatHostAddress(peer).c_str());
    std::lock_guard<std::mutex> hold(lock_);
    entries_.push_back(entry);
}

bool HostNameList::rename(ConnectionId id, const char* name) {
    std::lock_guard<std::mutex> hold(lock_);
    const int index = findLocked(id);
    if (index < 0) return false;
    copyCut(entries_[size_t(index)].name, HostNameEntry::kNameSize, name);
    return true;
}

int HostNameList::findHost(ConnectionId id) const {
    std::lock_guard<std::mutex> hold(lock_);
    return findLocked(id);
}

void HostNameList::remove(ConnectionId id) {
    std::lock_guard<std::mutex> hold(lock_);
    const int index = findLocked(id);
    // Entries behind the removed one move down by one index, and an older entry with the same id
    // becomes the one found.
    if (index >= 0) entries_.erase(entries_.begin() + index);
}

void HostNameList::clear() {
    std::lock_guard<std::mutex> hold(lock_);
    entries_.clear();
}

int HostNameList::hostName(ConnectionId id, char* buffer, size_t size) const {
    std::lock_guard<std::mutex> hold(lock_);
    const int index = findLocked(id);
    // The copy is made under the lock because the name lies inside the vector, which another
    // thread's add could reallocate.
    copyCut(buffer, size, index >= 0 ? entries_[size_t(index)].name : "unknown");
    return index;
}

uint32_t HostNameList::peerAddress(ConnectionId id) const {
    std::lock_guard<std::mutex> hold(lock_);
    const int index = findLocked(id);
    return index >= 0 ? entries_[size_t(index)].peerAddress.packed() : 0;
}

HostNameEntry HostNameList::entryAt(int index) const {
    std::lock_guard<std::mutex> hold(lock_);
    // The lock is released between calls, so an index taken from count or findHost may be out of
    // date by now and is checked again here.
    if (index < 0 || size_t(index) >= entries_.size()) return HostNameEntry{};
    return entries_[size_t(index)];
}

int HostNameList::count() const {
    std::lock_guard<std::mutex> hold(lock_);
    return int(entries_.size());
}

std::vector<ConnectionId> HostNameList::ids() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<ConnectionId> listed;
    listed.reserve(entries_.size());
    for (const auto& entry : entries_) listed.push_back(entry.id);
    return listed;
}

}  // namespace zdr
