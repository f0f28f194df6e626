/*
 * Runs the client's side of a distributed render session. startDR connects the listed hosts, gives
 * the session its nonzero id and sends the start; stopDR ends it. In between, queued messages pass
 * through handleMessage, whose gate stopDR closes while it tears down, to handleClientMessage,
 * which answers servers and updates the host list. When a connection ends, falls silent or is
 * given up, the paths meet in hostDropped, which fills the free place from the waiting hosts. The
 * host list, its counters and the peer map are guarded by hostLock_, which is recursive because
 * these methods call one another while holding it.
 */
#include "zelk_dr1/session/render_client.h"

#include "zelk_dr1/session/messages.h"
#include "zelk_dr1/transport/net_basics.h"

#include "platform/os/tick_count.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_observers.h"
#include "platform/zelk/dr_host_services.h"
#include "sdkutils/base/env_settings.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/sysinfo.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace zdr {
namespace {

// Compares the address alone. Callers that look for one server compare the port as well.
bool sameAddress(const HostAddress& a, const HostAddress& b) {
    return std::memcmp(a.octets, b.octets, sizeof a.octets) == 0;
}

// Posted to the client's own queue when a render server's connection ends (param1 the packed
// address, param2 the port): handled after the messages that server sent before it closed.
constexpr int32_t kHostEndedCode = -100;

// The file an asset is sent from, with the name the end of its stream reports.
class AssetFileStream : public TsUtils::PFileStream {
public:
    explicit AssetFileStream(std::string path) : path(std::move(path)) {}
    const std::string path;
};

// Sets the address, port and state and leaves the rest at HostEntry's defaults. The connection is
// filled in later by whoever connects the entry.
HostEntry newEntry(const DRHost& host, int32_t state) {
    HostEntry entry;
    entry.address = host.address;
    entry.port = host.port;
    entry.state = state;
    return entry;
}

}  // namespace

RenderClient::RenderClient(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed)
    : renderer_(renderer), distributed_(distributed) {}

RenderClient::~RenderClient() = default;

// Puts the client back to an empty host list before a session. The pointers stay the caller's:
// nothing here deletes them, and they are used until the next call replaces them, so they must
// live that long.
void RenderClient::configure(TsUtils::ZelkDistributedRenderer* distributed, int32_t serverPort,
                             TsUtils::ProgressCallback* log, TsUtils::DRAssetPathResolver* resolver) {
    distributed_ = distributed;
    serverPort_.store(serverPort);
    // The log and the resolver are atomics because message handlers load them without holding
    // hostLock_.
    log_.store(log);
    resolver_.store(resolver);
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    hosts_.clear();
    peers_.clear();
    loopbacks_ = 0;
    // Clears what setDone left, so that waitForRequest can wait again.
    done_.store(false);
    discovering_.store(false);
}

// Sends to the connected hosts one by one and skips those waiting or dropped. The lock is held
// throughout, so the list cannot change between two sends.
void RenderClient::sendToHosts(int32_t code, int32_t param1, int32_t param2) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    for (const auto& entry : hosts_)
        if (!entry.connection.isNull())
            sendAppMessage(entry.connection, uint32_t(sessionId()), uint32_t(code), uint32_t(param1),
                           uint32_t(param2));
}

// A second provider under the same name replaces the first, and a null one makes answerAssetsList
// reply with an empty list. The map has its own lock, so registering does not wait for a connect
// that holds hostLock_.
void RenderClient::setAssetsListProvider(const std::string& name, TsUtils::DRAssetsListProvider* provider) {
    std::lock_guard<std::mutex> hold(providersLock_);
    providers_[name] = provider;
}

// Builds the 64-bit word that goes out with a start and answers TM_GET_CAPABILITIES. Senders split
// it, low half in param1 and high half in param2.
uint64_t RenderClient::drCapabilities() {
    DRCapabilities capabilities;
    // Keeps the low 24 bits of the version, the width takeCapabilities reads back: 0x01020304 goes
    // out as 0x020304.
    capabilities.version = uint32_t(TsUtils::getCurrentDRZelkVersion() & 0xFFFFFF);
    // Without a renderer, a sequence or asset parameters the two asset flags keep the defaults of
    // DRCapabilities.
    if (renderer_ != nullptr && renderer_->sequence != nullptr) {
        const auto* assets = static_cast<const TsUtils::ZelkSequenceData::AssetParams*>(
            renderer_->sequence->newInterface(TsUtils::ZelkSequenceData::kAssetParamsID));
        if (assets != nullptr) {
            capabilities.transferAssets = assets->transferAssets != 0;
            capabilities.cacheAssets = assets->cacheAssets != 0;
        }
    }
    return capabilities.pack();
}

// True only when the renderer limits its work and less than one unit is left. Without a
// distributed renderer the answer is false, so hosts may still be connected.
bool RenderClient::noMoreWork() {
    return distributed_ != nullptr && distributed_->isWorkLimited() && distributed_->workLeft() < 1;
}

// Says what to do when no host is left and this machine does not render. It returns -1 when the
// question does not arise, and also when there is no log, so a caller that gets 0 or more may use
// the log untested. Otherwise bit 0 (value 1) tells hostDropped to wait, and bit 1 (value 2) tells
// startDR to wait.
int RenderClient::waitFlagsWhenNoLocalWork() {
    if (renderer_ == nullptr || renderer_->sequence == nullptr || log_.load() == nullptr) return -1;
    if (!TsUtils::skipProcessingOnLocalMachine(*renderer_->sequence)) return -1;
    const auto* wait = static_cast<const TsUtils::ZelkSequenceData::WaitParams*>(
        renderer_->sequence->newInterface(TsUtils::ZelkSequenceData::kWaitParamsID));
    // The default of 1 has bit 0 set and bit 1 clear: losing the last host during a render waits
    // for another, while a startDR that reaches no host aborts.
    return wait != nullptr ? wait->flags : 1;
}

// Asks the connection table first and falls back on peers_, which still knows a connection the
// table has forgotten. The result is 0 when neither knows it.
int32_t RenderClient::peerPort(ConnectionId id) {
    const ConnectionRecord record = connectionTable().find(id);
    if (!record.id.isNull()) return record.peerPort;
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    const auto peer = peers_.find(id.value());
    return peer != peers_.end() ? peer->second.port : 0;
}

// Takes the address from the first source that has one: the message itself, the connection table,
// then peers_. If all three fail, the text is that of the blank record the table returned.
std::string RenderClient::senderText(const ThreadMessage& message) {
    const HostAddress& given = message.peerAddress;
    if (given.packed() != 0) return formatHostAddress(given);
    const ConnectionRecord record = connectionTable().find(message.connectionId);
    if (!record.id.isNull()) return formatHostAddress(record.peerAddress);
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    const auto peer = peers_.find(message.connectionId.value());
    return formatHostAddress(peer != peers_.end() ? peer->second.address : record.peerAddress);
}

// Connects and records the peer. On failure it returns a null id with the cause in error, and
// neither peers_ nor the distributed renderer hears of the attempt.
ConnectionId RenderClient::connectTo(const HostAddress& address, int32_t port, int32_t& error) {
    error = 0;
    const ConnectionId id = connectHost(address, port, false, error);
    if (id.isNull()) return id;
    {
        // The lock is taken after connectHost has returned, so that startDR, which calls this
        // without the lock, does not hold up message handling while a peer is slow to answer.
        std::lock_guard<std::recursive_mutex> hold(hostLock_);
        // This entry stays when the connection ends and goes with the whole map in configure or
        // stopDR. A message handled after its sender has closed can thus still be traced to a
        // host.
        peers_[id.value()] = DRHost{address, port};
    }
    if (distributed_ != nullptr) distributed_->hostConnected(address.octets, port);
    return id;
}

// Returns a copy, so the caller can walk it without the lock. Its indices and connections may be
// out of date by the time they are used.
std::vector<HostEntry> RenderClient::hosts() {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    return hosts_;
}

int RenderClient::activeCount() {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    return active_;
}

int RenderClient::wantedCount() {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    return wanted_;
}

int RenderClient::loopbackCount() {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    return loopbacks_;
}

// Returns the index in hosts_ or -1. The caller must hold hostLock_, and the index holds only
// until an entry is erased or the list is rebuilt.
int RenderClient::findHostEntry(const HostAddress& address, int32_t port) {
    for (size_t i = 0; i < hosts_.size(); ++i)
        if (sameAddress(hosts_[i].address, address) && hosts_[i].port == port) return int(i);
    return -1;
}

// The caller must hold hostLock_. A host whose connection has been cleared is no longer found by
// its old id, which is why late messages are matched by address instead.
int RenderClient::findConnection(ConnectionId id) {
    for (size_t i = 0; i < hosts_.size(); ++i)
        if (hosts_[i].connection == id) return int(i);
    return -1;
}

// Must run before the entry's connection is cleared, because the id handed to the renderer is read
// from the entry. The entry is passed by pointer into hosts_, so the caller holds hostLock_.
void RenderClient::notifyDisconnected(int index, int32_t reason) {
    if (renderer_ == nullptr) return;
    const uint64_t connection = hosts_[size_t(index)].connection.value();
    renderer_->hostDisconnected(&connection, &hosts_[size_t(index)], reason);
}

// Restarts the silence count that onIdle checks. An id that belongs to no listed host changes
// nothing.
void RenderClient::markAlive(ConnectionId id) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    const int i = findConnection(id);
    if (i >= 0) hosts_[size_t(i)].lastContact = kxos::tickCountMs();
}

// Asks for the server's capabilities and then starts it. The answer arrives as TM_CAPABILITIES and
// is judged in takeCapabilities; until then the entry's capabilities stay 0, which hostEnded reads
// as no answer.
void RenderClient::sendStart(const HostEntry& entry) {
    const uint64_t capabilities = drCapabilities();
    const auto session = uint32_t(sessionId());
    sendAppMessage(entry.connection, session, TM_GET_CAPABILITIES, 0, 0);
    sendAppMessage(entry.connection, session, TM_START_RENDER, uint32_t(capabilities),
                   uint32_t(capabilities >> 32));
}

// Connects a waiting host but sends it nothing and leaves active_ alone: both are the caller's
// part. On failure the entry is untouched and still waiting, so a later free place tries it again.
bool RenderClient::connectWaiting(HostEntry& entry) {
    int32_t error = 0;
    const ConnectionId id = connectTo(entry.address, entry.port, error);
    if (id.isNull()) return false;
    entry.connection = id;
    entry.startId = 0;
    entry.state = HostEntry::kUsable;
    // Forgets the answer of an earlier connection, so that hostEnded judges this one by what it
    // sends itself.
    entry.capabilities = 0;
    entry.lastContact = kxos::tickCountMs();
    return true;
}

// Ends a connection from this side. The order matters: the renderer is told while the id is still
// in the entry, then the connection is closed and cleared, then the place is given up.
void RenderClient::dropHost(int index) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    notifyDisconnected(index, kDropped);
    closeConnection(hosts_[size_t(index)].connection);
    // With the id cleared, a later onHostDisconnected for this connection finds no entry, so
    // active_ is lowered once and not twice.
    hosts_[size_t(index)].connection = ConnectionId{};
    hostDropped(index);
}

// Gives up one active place and tries to fill it. With wanted_ 2 and two active hosts, a drop
// leaves active_ at 1, the first waiting host that connects is started, and active_ is 2 again.
// Entries are changed in place, neither added nor erased, so callers' indices and references stay
// valid.
void RenderClient::hostDropped(int index) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    // A host that is just being dropped must not be waiting, or the loop below could pick it as
    // its own replacement.
    if (hosts_[size_t(index)].state == HostEntry::kWaiting) hosts_[size_t(index)].state = HostEntry::kUsable;
    --active_;
    auto* log = log_.load();
    // With no work left to hand out a replacement would have nothing to do, so the place stays
    // empty.
    if (active_ < wanted_ && !noMoreWork()) {
        for (auto& entry : hosts_) {
            if (active_ >= wanted_) break;
            // A waiting host that cannot be reached is passed over, and the next one gets its
            // chance.
            if (entry.state != HostEntry::kWaiting || !connectWaiting(entry)) continue;
            sendStart(entry);
            // By port too: several servers may share a machine.
            if (log != nullptr)
                log->info("Skipped host %s:%d added", formatHostAddress(entry.address).c_str(), entry.port);
            ++active_;
        }
    }
    if (active_ != 0) return;
    // Reached when the last active host is gone. A negative result means that this machine renders
    // on its own or that there is nothing to report to.
    const int flags = waitFlagsWhenNoLocalWork();
    if (flags < 0) return;
    if (flags & 1) {
        log->warning(
            "Server dropped and there are no more render hosts that can work on the scene. Waiting for a host "
            "to connect...");
    } else {
        log->error("Server dropped and there are no more render hosts that can work on the scene. Aborting.");
        log->setState(1);
    }
}

// Judges a server by the version it reported. The caller holds hostLock_.
void RenderClient::takeCapabilities(int index, uint64_t capabilities) {
    HostEntry& entry = hosts_[size_t(index)];
    entry.capabilities = capabilities;
    // The version lies in bits 2 to 25, above two lower bits. A low half of 0xD, binary 1101,
    // gives 0xD >> 2 = 3.
    const uint32_t version = (uint32_t(capabilities) >> 2) & 0xFFFFFF;
    if (TsUtils::isOtherHostVerCompatible(version) != 0) return;
    // Excluded before the drop, so that neither the refill in hostDropped nor a later announcement
    // to serverStarted brings this server back.
    entry.state = HostEntry::kExcluded;
    if (auto* log = log_.load())
        log->error(
            "Server %s:%d is using a different Zelk version (%x). Client Zelk version is (%x). Server will "
            "be disconnected!",
            formatHostAddress(entry.address).c_str(), entry.port, version,
            unsigned(TsUtils::getCurrentDRZelkVersion()));
    // The drop frees a place, so a waiting host may be connected and started before this returns.
    dropHost(index);
}

// Starts a session in three steps: list the hosts under the lock, connect a copy of the list
// without it, then write the connections back and send the start under the lock. The first hosts
// that answer are used until wanted of them are connected; the rest wait. It returns 1 even when
// none could be reached.
int RenderClient::startDR(const std::vector<DRHost>& hosts, int wanted, TsUtils::ProgressCallback* log) {
    log_.store(log);
    if (log != nullptr)
        for (const auto& host : hosts)
            log->info("dr host: %s:%d", formatHostAddress(host.address).c_str(), host.port);
    std::vector<HostEntry> entries;
    {
        std::lock_guard<std::recursive_mutex> hold(hostLock_);
        hosts_.clear();
        wanted_ = wanted;
        loopbacks_ = 0;
        const uint32_t now = kxos::tickCountMs();
        for (const auto& host : hosts) {
            hosts_.push_back(newEntry(host, HostEntry::kUsable));
            hosts_.back().lastContact = now;
            if (host.address.octets[0] == 127) ++loopbacks_;
        }
        // From here until the lock is taken again the new connections exist only in this copy.
        // Messages for them find no entry in hosts_.
        entries = hosts_;
        // While this is set, TM_CAPABILITIES and onHostDisconnected store what they cannot match
        // in hosts_, and the last step takes it up. Without it an early answer or an early close
        // would be lost.
        listing_ = true;
        endedUnlisted_.clear();
        answeredUnlisted_.clear();
    }
    // The connects run without the lock: one may wait seconds for its peer.
    int counted = 0;
    for (auto& entry : entries) {
        entry.startId = 0;
        // A failed connect does not count, so the next host is tried in its place. With four
        // hosts, wanted 2 and the first unreachable, the second and third are used and the fourth
        // waits.
        if (counted >= wanted) {
            entry.state = HostEntry::kWaiting;
            if (log != nullptr)
                log->info("Host %s:%d added to waiting list", formatHostAddress(entry.address).c_str(),
                          entry.port);
            continue;
        }
        int32_t error = 0;
        entry.connection = connectTo(entry.address, entry.port, error);
        if (!entry.connection.isNull()) {
            if (log != nullptr)
                log->info("Connected to render host %s:%d", formatHostAddress(entry.address).c_str(),
                          entry.port);
            sendAppMessage(entry.connection, uint32_t(sessionId()), TM_GET_CAPABILITIES, 0, 0);
            ++counted;
        } else if (log != nullptr) {
            char text[512];
            errorText(error, text, sizeof text);
            log->warning("Could not connect to host %s:%d: %s", formatHostAddress(entry.address).c_str(),
                         entry.port, text);
        }
    }
    if (log != nullptr) {
        if (counted > 0)
            log->info("Using %i hosts for distributed rendering.", counted);
        else if (!entries.empty())
            log->warning("Could not use any of the selected (%d) hosts for distributed rendering!",
                         int(entries.size()));
    }
    if (counted == 0) {
        // The log needs no null test below: without one the flags are negative.
        const int flags = waitFlagsWhenNoLocalWork();
        if (flags >= 0) {
            if (flags & 2) {
                log->warning(
                    "Local machine is not used for distributed rendering and no servers can join! Waiting for "
                    "hosts...");
            } else {
                log->error("Local machine is not used for distributed rendering and no servers can join!");
                log->setState(1);
            }
        }
    }
    {
        std::lock_guard<std::recursive_mutex> hold(hostLock_);
        const uint32_t now = kxos::tickCountMs();
        // The copy was made from hosts_, so entries match by index. The second bound keeps the
        // walk inside the copy if the list has grown meanwhile.
        for (size_t i = 0; i < hosts_.size() && i < entries.size(); ++i) {
            hosts_[i].connection = entries[i].connection;
            hosts_[i].state = entries[i].state;
            hosts_[i].startId = 0;
        }
        // Silence is counted from now. The time spent on connecting other hosts would otherwise
        // count against those connected first.
        for (auto& entry : hosts_) entry.lastContact = now;
        active_ = counted;
        // Zero means no session, so the lowest bit is forced on: a tick count of 0 gives 1, and
        // 1000 gives 1001. The id is set before the start is sent, because the start carries it.
        sessionId_.store(int32_t(kxos::tickCountMs() | 1u));
        const uint64_t capabilities = drCapabilities();
        const int32_t result = sendAppMessage(kAllHostsId, uint32_t(sessionId()), TM_START_RENDER,
                                              uint32_t(capabilities), uint32_t(capabilities >> 32));
        if (result != 0) TsUtils::debugPrintf("[startDR] Error sending TM_START_RENDER (%i)\n", result);
        // An answer that came during the connects is taken now, before the closes below: a host
        // that answered and then closed was a render server, and one of another version goes.
        listing_ = false;
        // The lock has been held since the connections were written back, so an event that comes
        // from now on finds its host in the list and needs no storing.
        for (size_t i = 0; i < hosts_.size(); ++i) {
            if (hosts_[i].connection.isNull()) continue;
            const auto answer = answeredUnlisted_.find(hosts_[i].connection.value());
            if (answer != answeredUnlisted_.end()) takeCapabilities(int(i), answer->second);
        }
        answeredUnlisted_.clear();
        // A peer that closed during the connects goes now as it would have then: reported, and a
        // waiting host takes its place, after the start above so that it is not sent twice.
        for (size_t i = 0; i < hosts_.size(); ++i)
            if (!hosts_[i].connection.isNull() && endedUnlisted_.count(hosts_[i].connection.value()) != 0)
                hostEnded(i);
        endedUnlisted_.clear();
    }
    return 1;
}

// Connects one listed host and starts it. It returns 1 when the host is connected, but also when
// there is no work left and nothing was tried; 0 means that the connect or the start failed.
int RenderClient::connectEntry(int index) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    HostEntry& entry = hosts_[size_t(index)];
    if (!entry.connection.isNull() || noMoreWork()) return 1;
    int32_t error = 0;
    entry.connection = connectTo(entry.address, entry.port, error);
    if (entry.connection.isNull()) {
        entry.lastContact = 0;
        entry.startId = 0;
        return 0;
    }
    const uint64_t capabilities = drCapabilities();
    // A start that cannot be sent leaves a connection of no use: it is closed and cleared, and
    // hostDropped looks for another host.
    if (sendAppMessage(entry.connection, uint32_t(sessionId()), TM_START_RENDER, uint32_t(capabilities),
                       uint32_t(capabilities >> 32)) != 0) {
        closeConnection(entry.connection);
        entry.connection = ConnectionId{};
        hostDropped(index);
        return 0;
    }
    entry.lastContact = kxos::tickCountMs();
    entry.startId = 0;
    return 1;
}

// Adds a host during a session. The result is 1 when a new host was taken on, 2 for an excluded
// host when no work is left, and 0 otherwise, which includes a known host that is connected again
// here.
int RenderClient::addHost(const DRHost& host) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    if (sessionId() == 0) return 0;
    const int i = findHostEntry(host.address, host.port);
    if (i < 0) {
        // The wanted number grows with the list, so a host added this way does not take the place
        // of one already wanted.
        ++wanted_;
        ++active_;
        hosts_.push_back(newEntry(host, HostEntry::kUsable));
        if (host.address.octets[0] == 127) ++loopbacks_;
        return connectEntry(int(hosts_.size()) - 1);
    }
    const HostEntry& entry = hosts_[size_t(i)];
    if (!entry.connection.isNull()) return 0;
    if (entry.state == HostEntry::kUsable) {
        connectEntry(i);
        return 0;
    }
    if (entry.state == HostEntry::kExcluded) return noMoreWork() ? 2 : 0;
    return 0;
}

// Takes a host off the list for good. It returns 0 without a session or when the host is not
// listed.
int RenderClient::removeHost(const DRHost& host) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    if (sessionId() == 0) return 0;
    const int i = findHostEntry(host.address, host.port);
    if (i < 0) return 0;
    // Dropped while still listed, because the report and the close read its entry. Since
    // hostDropped changes entries in place, index i still names this host for the erase below.
    dropHost(i);
    if (hosts_[size_t(i)].address.octets[0] == 127) --loopbacks_;
    hosts_.erase(hosts_.begin() + i);
    return 1;
}

// Changes the list during a session: hosts no longer given go, new ones join as waiting, then
// places are filled or freed until the count fits. With A and B connected, B and C given and
// wanted 2, A is removed, B keeps its connection, C is added as waiting and then connected.
int RenderClient::setHosts(const std::vector<DRHost>& given, int wanted) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    if (sessionId() == 0) return 0;
    auto* log = log_.load();
    auto listed = [&](const HostEntry& entry) {
        for (const auto& host : given)
            if (sameAddress(host.address, entry.address) && host.port == entry.port) return true;
        return false;
    };
    auto removeWith = [&](size_t& i) {
        // Copied before the removal, since the log line needs the address after the entry has been
        // erased.
        const DRHost host{hosts_[i].address, hosts_[i].port};
        const std::string text = formatHostAddress(host.address);
        const int removed = removeHost(host);
        if (log != nullptr) {
            if (removed != 0)
                log->info("Host %s:%d deleted", text.c_str(), host.port);
            else
                log->info("Host %s:%d deletion failed", text.c_str(), host.port);
        }
        // A successful removal moves the next entry to index i, so i advances only when nothing
        // was erased. Otherwise a host would be skipped, or the caller's loop would not end.
        if (removed == 0) ++i;
    };
    for (size_t i = 0; i < hosts_.size();) {
        if (listed(hosts_[i]))
            ++i;
        else
            removeWith(i);
    }
    wanted_ = wanted;
    for (const auto& host : given) {
        const int i = findHostEntry(host.address, host.port);
        if (i < 0) {
            hosts_.push_back(newEntry(host, HostEntry::kWaiting));
            if (host.address.octets[0] == 127) ++loopbacks_;
        } else if (hosts_[size_t(i)].connection.isNull() && hosts_[size_t(i)].state != HostEntry::kExcluded) {
            hosts_[size_t(i)].state = HostEntry::kWaiting;
        }
    }
    // Counted afresh, since the removals above may have connected waiting hosts through
    // hostDropped, still under the old wanted number.
    int connected = 0;
    for (const auto& entry : hosts_) connected += entry.connection.isNull() ? 0 : 1;
    for (auto& entry : hosts_) {
        if (connected >= wanted_ || noMoreWork()) break;
        if (entry.state != HostEntry::kWaiting || !connectWaiting(entry)) continue;
        const uint64_t capabilities = drCapabilities();
        sendAppMessage(entry.connection, uint32_t(sessionId()), TM_START_RENDER, uint32_t(capabilities),
                       uint32_t(capabilities >> 32));
        if (log != nullptr)
            log->info("Host %s:%d added", formatHostAddress(entry.address).c_str(), entry.port);
        ++connected;
    }
    active_ = connected;
    // Frees places from the front of the list. Each removal lowers active_ through dropHost, which
    // is what ends the loop: with 3 active and 1 wanted, the first two connected hosts go. As
    // active_ does not fall below wanted_ here, no replacement is connected.
    for (size_t i = 0; i < hosts_.size() && active_ > wanted_;) {
        if (hosts_[i].connection.isNull()) {
            ++i;
            continue;
        }
        const DRHost host{hosts_[i].address, hosts_[i].port};
        if (removeHost(host) != 0) {
            if (log != nullptr)
                log->info("Host %s:%d deleted", formatHostAddress(host.address).c_str(), host.port);
        } else {
            ++i;
        }
    }
    return 1;
}

// Called with the id of a connection that has ended. One that dropHost closed and cleared is no
// longer in the list and is passed over.
void RenderClient::onHostDisconnected(ConnectionId id) {
    // Hosts without a connection hold a null id, so a null id would match each of them and end
    // hosts that are not connected.
    if (id.isNull()) return;
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    bool listed = false;
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (!(hosts_[i].connection == id)) continue;
        listed = true;
        hostEnded(i);
    }
    // During the connects of startDR the id may belong to a host whose connection is not written
    // back yet, so it is kept for the end of startDR.
    if (!listed && listing_) endedUnlisted_.insert(id.value());
}

// Handles a close from the other side; the caller holds hostLock_. The log lines, the queued code
// and the renderer's report all read the entry, so they come before its connection is cleared.
void RenderClient::hostEnded(size_t i) {
    // A render server answers the capabilities asked for on connecting: a peer that goes
    // before it has is something else on that port, and the log says no more of it otherwise.
    if (hosts_[i].capabilities == 0)
        if (auto* log = log_.load()) {
            const std::string host = formatHostAddress(hosts_[i].address);
            if (closedForSilence(hosts_[i].connection))
                log->warning(
                    "Host %s:%d sent nothing for %g s: it is no render server or it hangs, and its "
                    "connection is closed",
                    host.c_str(), hosts_[i].port, double(firstFrameWaitMs_.load()) / 1000.0);
            else
                log->warning("Host %s:%d closed the connection without answering as a render server",
                             host.c_str(), hosts_[i].port);
        }
    // A server that has done its part says so before it closes, but that message may still wait
    // in the queue: whether it was lost is told once the queue has reached its close.
    if (hosts_[i].capabilities != 0 && sessionId() != 0)
        postMessage(ConnectionId{}, kHostEndedCode, int32_t(hosts_[i].address.packed()), hosts_[i].port, 0,
                    nullptr, 0);
    // An excluded host was already finished or refused, so its end is reported with another reason
    // than that of a host still in use.
    notifyDisconnected(int(i), hosts_[i].state == HostEntry::kExcluded ? kExcludedEnded : kUsableEnded);
    hosts_[i].connection = ConnectionId{};
    hostDropped(int(i));
    if (distributed_ != nullptr) distributed_->hostRemoved(hosts_[i].address.octets, hosts_[i].port);
}

// Drops a host that has been silent for longer than kPeerSilenceMs. One call drops at most one
// host, and further silent ones are left to the next call.
void RenderClient::onIdle() {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    const uint32_t now = kxos::tickCountMs();
    for (size_t i = 0; i < hosts_.size(); ++i) {
        if (hosts_[i].connection.isNull()) continue;
        // The unsigned difference stays right when the tick count wraps: contact at 0xFFFFFFFB and
        // now at 5 gives 10 ms.
        const uint32_t silent = now - hosts_[i].lastContact;
        if (silent <= kPeerSilenceMs) continue;
        // Looked up before the drop, which closes the connection and clears its id.
        const std::string peer = formatHostAddress(connectionTable().find(hosts_[i].connection).peerAddress);
        if (auto* log = log_.load())
            log->info("Ping not received from host %s for %u milliseconds, dropping connection.",
                      peer.c_str(), silent);
        TsUtils::debugPrintf("Ping not received from host %s for %u milliseconds, dropping connection.\n",
                             peer.c_str(), silent);
        dropHost(int(i));
        return;
    }
}

// The gate in front of the handlers. depth_ counts those running; once a stop is requested new
// messages are discarded, and whoever finds depth_ at 0 sets stopped_. The handler itself runs
// without gateLock_, so a stop can be requested while it works.
int RenderClient::handleMessage(ThreadMessage& message) {
    {
        std::lock_guard<std::mutex> hold(gateLock_);
        if (stopRequested_) {
            if (depth_ == 0) stopped_ = true;
            return 0;
        }
        ++depth_;
    }
    handleClientMessage(message);
    std::lock_guard<std::mutex> hold(gateLock_);
    --depth_;
    if (stopRequested_ && depth_ == 0) stopped_ = true;
    return 0;
}

// Returns when no handler is running and new messages are being discarded. It must not be called
// from inside a handler: that handler keeps depth_ above 0 until it returns, and the wait would
// not end.
void RenderClient::stopHandling() {
    {
        std::lock_guard<std::mutex> hold(gateLock_);
        stopped_ = false;
        stopRequested_ = true;
    }
    // Sends an empty message through the closed gate. If no handler is running, there is none that
    // could set stopped_ on its way out, so this call does it.
    ThreadMessage none;
    handleMessage(none);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(gateLock_);
            if (stopped_) return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Lets messages through again. Those that came while the gate was closed were discarded, not kept.
void RenderClient::reopenHandling() {
    std::lock_guard<std::mutex> hold(gateLock_);
    stopRequested_ = false;
    stopped_ = false;
}

// Handles one message from the queue. Data requests and results are dropped outside a session,
// while questions about capabilities, files and assets are answered without one.
void RenderClient::handleClientMessage(ThreadMessage& message) {
    const auto* data = static_cast<const uint8_t*>(message.data);
    auto* log = log_.load();
    const bool inSession = sessionId() != 0;
    switch (message.code) {
        case TM_PING:
            // A ping of another session does not prove that the host still works for this one, so
            // it does not reset the silence count.
            if (message.sessionId == sessionId())
                markAlive(message.connectionId);
            else
                TsUtils::debugPrintf("[ZelkClient] Session IDs don't match\n");
            return;
        case TM_FOUND_HOST: {
            const std::string sender = senderText(message);
            TsUtils::debugPrintf("[ZelkClient] (from %s) TM_FOUND_HOST\n", sender.c_str());
            // Announcements that come outside the waiting time of findHosts are ignored.
            if (!discovering_.load()) return;
            std::lock_guard<std::recursive_mutex> hold(hostLock_);
            DRHost host;
            host.address = message.peerAddress;
            // In this list the port field holds a flag, 1 when param1 is nonzero and 0 otherwise,
            // not a port number.
            host.port = message.param1 != 0 ? 1 : 0;
            found_.push_back(host);
            return;
        }
        case TM_DATA_REQUEST:
            if (inSession) answerDataRequest(message);
            return;
        case TM_DATA_RESULT:
            if (!inSession) return;
            // param1 holds two values, the top 8 bits and the low 24: 0x02000005 is passed on as 2
            // and 5. The shift is done unsigned, so a top byte of 0x80 arrives as 128 and not as a
            // negative number.
            if (renderer_ != nullptr)
                renderer_->serverNotification(&message, int32_t(uint32_t(message.param1) >> 24),
                                              message.param1 & 0xFFFFFF, message.param2, message.param3, data,
                                              message.dataLength);
            markAlive(message.connectionId);
            return;
        // This only acknowledges the request. The scene itself is handed out by getStream as a
        // stream.
        case TM_GET_SCENE: {
            if (log != nullptr)
                log->debug("Received TM_GET_SCENE from %s:%d", senderText(message).c_str(),
                           peerPort(message.connectionId));
            TsUtils::ErrorCode ignored =
                postMessage(message.connectionId, TM_REPLY_OK, TM_GET_SCENE, 0, 0, nullptr, 0);
            markAlive(message.connectionId);
            return;
        }
        case TM_SERVER_BUSY: {
            // Named before the drop: the network thread forgets a closed connection's peer.
            const std::string sender = senderText(message);
            const int32_t port = peerPort(message.connectionId);
            std::lock_guard<std::recursive_mutex> hold(hostLock_);
            const int i = findConnection(message.connectionId);
            if (i >= 0) {
                // A nonzero param1 means that the server has finished: it is excluded, and its
                // connection is left for the server to close. Zero means that it is busy, so it is
                // dropped and a waiting host can take its place.
                if (message.param1 != 0)
                    hosts_[size_t(i)].state = HostEntry::kExcluded;
                else
                    dropHost(i);
            } else if (message.param1 != 0) {
                // A server that has done its part says so and closes at once: handled after the
                // close, the host is found by its address, so that its next announcement does
                // not start it again.
                const auto peer = peers_.find(message.connectionId.value());
                const int k =
                    peer != peers_.end() ? findHostEntry(peer->second.address, peer->second.port) : -1;
                if (k >= 0) hosts_[size_t(k)].state = HostEntry::kExcluded;
            }
            if (message.param1 == 0 && log != nullptr)
                log->warning("Server %s:%d%s", sender.c_str(), port, kServerBusyWords);
            return;
        }
        case TM_STATUS_TEXT: {
            const std::string sender = senderText(message);
            const int32_t port = peerPort(message.connectionId);
            // The text is the peer's: never read past what arrived.
            const std::string text = boundedText(data, message.dataLength);
            if (log != nullptr)
                log->message(TsUtils::kProgressServerText, "Server %s:%d: %s", sender.c_str(), port,
                             text.c_str());
            markAlive(message.connectionId);
            // Only a param1 of 1 also shuts the server out; other texts are just logged.
            if (message.param1 != 1) return;
            std::lock_guard<std::recursive_mutex> hold(hostLock_);
            HostAddress address;
            // The address is read back from the text because senderText has already chosen among
            // its sources, so the host is found even if the message carries no address.
            parseHostAddress(sender.c_str(), address);
            const int i = findHostEntry(address, port);
            if (i < 0) return;
            hosts_[size_t(i)].state = HostEntry::kExcluded;
            if (log != nullptr)
                log->message(TsUtils::kProgressServerText, "Server %s:%d excluded from render",
                             sender.c_str(), port);
            return;
        }
        case TM_SERVER_STARTED:
            serverStarted(message, senderText(message));
            return;
        case TM_GET_CAPABILITIES:
            answerCapabilities(message);
            return;
        case TM_CAPABILITIES: {
            std::lock_guard<std::recursive_mutex> hold(hostLock_);
            // Joins the halves that the sender split. The low half goes through uint32_t first, or
            // a negative param1 would fill the high half with ones. param2 = 1 and param1 = 5 give
            // 0x100000005.
            const uint64_t capabilities = uint64_t(uint32_t(message.param2)) << 32 | uint32_t(message.param1);
            const int i = findConnection(message.connectionId);
            if (i >= 0)
                takeCapabilities(i, capabilities);
            else if (listing_)
                answeredUnlisted_[message.connectionId.value()] = capabilities;
            return;
        }
        case TM_PROCESS_STREAM: {
            if (log == nullptr) return;
            char name[64];
            hostNames().hostName(message.connectionId, name, sizeof name);
            // Stream ends are logged and change nothing in the host list. For an asset the data
            // holds the file name.
            if (message.param1 == kSceneStreamKind)
                log->info("Scene transferred to %s:%d", name, peerPort(message.connectionId));
            if (message.param1 == kAssetStreamKind)
                log->info("Asset \"%s\" transferred to %s:%d", boundedText(data, message.dataLength).c_str(),
                          name, peerPort(message.connectionId));
            return;
        }
        case TM_GET_ASSET_HASH:
            answerAssetHash(message);
            return;
        case TM_GET_FILE_LIST_IN_DIR_WILDCARD: {
            if (log != nullptr)
                log->debug("Received TM_GET_FILE_LIST_IN_DIR_WILDCARD from %s:%d",
                           senderText(message).c_str(), peerPort(message.connectionId));
            markAlive(message.connectionId);
            // A request without a pattern gets no reply, though it still counts as a sign of life.
            if (data == nullptr) return;
            const std::string pattern = boundedText(data, message.dataLength);
            std::vector<std::string> paths;
            TsUtils::FileList list(pattern.c_str());
            for (const char* path = list.next(); path != nullptr; path = list.next()) paths.push_back(path);
            const std::string answer = fileListAnswer(paths);
            TsUtils::ErrorCode ignored = postMessage(message.connectionId, TM_GET_FILE_LIST_IN_DIR_WILDCARD,
                                                     0, 0, 0, answer.data(), uint32_t(answer.size()));
            return;
        }
        case TM_GET_ASSETS_LIST:
            answerAssetsList(message);
            return;
        case kHostEndedCode: {
            // Posted here only, in this session: a peer's, or one of a session since stopped, is not.
            if (!message.connectionId.isNull() || !inSession || message.sessionId != sessionId()) return;
            std::lock_guard<std::recursive_mutex> hold(hostLock_);
            // The host is looked up by address because its connection was cleared before this was
            // posted. If it is excluded by now, its own message of having finished was handled
            // first, and there is nothing to warn of.
            const int i = findHostEntry(HostAddress::fromPacked(uint32_t(message.param1)), message.param2);
            if (i < 0 || hosts_[size_t(i)].state == HostEntry::kExcluded || log == nullptr) return;
            log->warning("Render host %s:%d closed the connection before its part of the render was done",
                         formatHostAddress(hosts_[size_t(i)].address).c_str(), hosts_[size_t(i)].port);
            return;
        }
        default:
            return;
    }
}

// Passes a server's request to the renderer and posts the result. Requests below 16 bytes, or a
// client without a renderer, get the refusal set at the start, so the server hears back either
// way.
void RenderClient::answerDataRequest(ThreadMessage& message) {
    const auto* data = static_cast<const uint8_t*>(message.data);
    int32_t reply = TM_REPLY_REFUSED;
    void* answer = nullptr;
    uint32_t answerLength = 0;
    if (message.dataLength >= 16 && renderer_ != nullptr) {
        // The request stays the message's: it is freed with it. A renderer reads the whole
        // 24-byte record; a peer's shorter request reaches it padded with zeros.
        const void* request = data;
        uint8_t padded[24] = {};
        // A 20-byte request is copied and its last four bytes read as zero. One of 24 bytes or
        // more is passed on in place.
        if (message.dataLength < sizeof padded) {
            std::memcpy(padded, data, message.dataLength);
            request = padded;
        }
        reply = replyCodeForStatus(renderer_->dataRequest(&message, request, &answer, &answerLength, 0));
        // An answer that comes with a failed status is freed and not sent: the reply then carries
        // the code alone.
        if (reply != TM_REPLY_OK) {
            std::free(answer);
            answer = nullptr;
            answerLength = 0;
        }
    }
    TsUtils::ErrorCode ignored =
        postMessage(message.connectionId, reply, TM_DATA_REQUEST, 0, 0, answer, answerLength);
    // The renderer hands over its buffer, which must come from malloc. It is freed after posting,
    // and the pointer is null here if it was freed above or not set.
    std::free(answer);
    markAlive(message.connectionId);
}

// Replies with this client's capabilities and, if the sequence has cache limits, sends those in a
// second message. A server gets no TM_CACHE_LIMITS when there are none.
void RenderClient::answerCapabilities(const ThreadMessage& message) {
    auto* log = log_.load();
    if (log != nullptr)
        log->debug("Received TM_GET_CAPABILITIES from %s:%d", senderText(message).c_str(),
                   peerPort(message.connectionId));
    const uint64_t capabilities = drCapabilities();
    sendAppMessage(message.connectionId, uint32_t(sessionId()), TM_CAPABILITIES, uint32_t(capabilities),
                   uint32_t(capabilities >> 32));
    if (renderer_ == nullptr || renderer_->sequence == nullptr) return;
    const auto* limits = static_cast<const TsUtils::ZelkSequenceData::CacheLimitParams*>(
        renderer_->sequence->newInterface(TsUtils::ZelkSequenceData::kCacheLimitParamsID));
    if (limits == nullptr) return;
    CacheLimits packed;
    packed.limitType = uint32_t(limits->limitType);
    packed.precedence = uint32_t(limits->precedence);
    packed.limitValue = limits->limitValue;
    uint32_t param1 = 0, param2 = 0;
    packed.pack(param1, param2);
    sendAppMessage(message.connectionId, uint32_t(sessionId()), TM_CACHE_LIMITS, param1, param2);
}

// Replies with the list of the provider named in the request. An unknown name or a provider
// without a list gives an empty text, sent as one byte, its terminator. A request without data
// gets no reply.
void RenderClient::answerAssetsList(const ThreadMessage& message) {
    const auto* data = static_cast<const uint8_t*>(message.data);
    auto* log = log_.load();
    if (log != nullptr)
        log->debug("Received TM_GET_ASSETS_LIST from %s:%d", senderText(message).c_str(),
                   peerPort(message.connectionId));
    markAlive(message.connectionId);
    if (data == nullptr) return;
    TsUtils::DRAssetsListProvider* provider = nullptr;
    {
        // The lock covers the lookup alone. The provider is called after it is released, so a slow
        // list does not block setAssetsListProvider; the provider must therefore outlive the call.
        std::lock_guard<std::mutex> hold(providersLock_);
        const auto found = providers_.find(boundedText(data, message.dataLength));
        if (found != providers_.end()) provider = found->second;
    }
    TsUtils::CharString list;
    if (provider != nullptr) {
        TsUtils::ErrorCode error;
        provider->list(error, list);
        if (error.isError() && log != nullptr) log->report(error);
    }
    const std::string text = list.c_str() != nullptr ? list.c_str() : "";
    TsUtils::ErrorCode ignored = postMessage(message.connectionId, TM_GET_ASSETS_LIST, 0, 0, 0, text.c_str(),
                                             uint32_t(text.size() + 1));
}

void RenderClient::answerAssetHash(const ThreadMessage& message) {
    if (auto* log = log_.load())
        log->debug("Received TM_GET_ASSET_HASH from %s:%d", senderText(message).c_str(),
                   peerPort(message.connectionId));
    markAlive(message.connectionId);
    // Below 12 bytes no reply is sent at all, unlike a longer request that cannot be read, which
    // is answered with kNoHash.
    if (message.dataLength < 12) return;
    // The name is the peer's: it is read only inside what arrived, and a request whose name
    // does not lie whole inside it is answered with no hash, so that the server transfers.
    AssetHashRequest request;
    AssetHashAnswer answer;
    answer.status = TsUtils::AssetHashManager::kNoHash;
    if (AssetHashRequest::read(static_cast<const uint8_t*>(message.data), message.dataLength, request)) {
        TsUtils::CharString name(request.name.c_str());
        // Variables are expanded first, so that the resolver sees the path they stand for.
        TsUtils::expandEnvironmentVariables(name);
        if (auto* resolver = resolver_.load()) resolver->resolve(name);
        uint32_t length = 0;
        const uint8_t* bytes = nullptr;
        answer.status = hashes_.getHash(name.c_str(), request.method, length, bytes, false);
        // The bytes are copied into the answer only on status 0, so a failed lookup sends its
        // status without a hash.
        if (answer.status == 0 && bytes != nullptr) answer.hash.assign(bytes, bytes + length);
    }
    const std::vector<uint8_t> reply = answer.build();
    TsUtils::ErrorCode ignored =
        postMessage(message.connectionId, TM_GET_ASSET_HASH, 0, 0, 0, reply.data(), uint32_t(reply.size()));
}

// Takes up a server that announces itself, if it is on the list. The port comes from the message,
// not from a connection, since the server need not have one yet.
void RenderClient::serverStarted(const ThreadMessage& message, const std::string& sender) {
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    auto* log = log_.load();
    const int32_t port = message.param2;
    if (log != nullptr) log->debug("TM_SERVER_STARTED received from %s:%d", sender.c_str(), port);
    int i = findHostEntry(message.peerAddress, port);
    // A server on this machine may announce itself with the address of a network adapter while the
    // list has it as loopback. If the sender is one of the local adapters, the loopback entry with
    // the same port is taken.
    if (i < 0 && loopbacks_ > 0 && adapters_.findAdapter(message.peerAddress.packed()) >= 0) {
        for (size_t k = 0; k < hosts_.size() && i < 0; ++k)
            if (hosts_[k].address.octets[0] == 127 && hosts_[k].port == port) i = int(k);
    }
    const bool noWork = noMoreWork();
    if (log != nullptr) {
        if (i < 0)
            log->debug("Server not found in waiting list, ignoring");
        else if (noWork)
            log->debug("Ignoring host because there is no more work");
    }
    if (sessionId() == 0 || i < 0 || noWork || hosts_[size_t(i)].state == HostEntry::kExcluded) return;
    const auto startId = uint32_t(message.param1);
    if (!hosts_[size_t(i)].connection.isNull()) {
        // The same start id means a repeated announcement of the process already connected.
        // Another id means that the server was started anew and the old connection is stale. An
        // entry connected by startDR holds 0, so it differs from any nonzero id.
        if (hosts_[size_t(i)].startId == startId) return;
        notifyDisconnected(i, kRestarted);
        closeConnection(hosts_[size_t(i)].connection);
        hosts_[size_t(i)].connection = ConnectionId{};
        hostDropped(i);
    }
    HostEntry& entry = hosts_[size_t(i)];
    // Tested after the drop above, which may have given the place to a waiting host. With wanted_
    // 1 and a second host waiting, the restarted server can thus end up on the waiting list
    // itself.
    if (active_ < wanted_) {
        int32_t error = 0;
        const ConnectionId id = connectTo(entry.address, entry.port, error);
        // Left as it is when the connect fails: the place stays free, and the next announcement
        // tries again.
        if (id.isNull()) return;
        entry.state = HostEntry::kUsable;
        entry.connection = id;
        entry.capabilities = 0;
        entry.startId = startId;
        entry.lastContact = kxos::tickCountMs();
        sendStart(entry);
        if (log != nullptr) log->info("Render host %s:%d added", sender.c_str(), port);
        ++active_;
    } else {
        entry.connection = ConnectionId{};
        entry.state = HostEntry::kWaiting;
        if (log != nullptr) log->info("Render host %s:%d added to waiting list", sender.c_str(), port);
    }
}

// Collects the servers that announce themselves within discoveryMs_ and blocks the caller for that
// long. It returns 1 even when none was found.
int RenderClient::findHosts(std::vector<DRHost>& found) {
    {
        std::lock_guard<std::recursive_mutex> hold(hostLock_);
        found_.clear();
    }
    int32_t error = 0;
    const ConnectionId listener = AcceptHosts(0, true, error);
    discovering_.store(true);
    // Slept without hostLock_, because the TM_FOUND_HOST handler needs it to add to found_. The
    // messages must be handled on another thread meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(discoveryMs_.load()));
    discovering_.store(false);
    if (!listener.isNull()) shutdownConnection(listener);
    std::lock_guard<std::recursive_mutex> hold(hostLock_);
    found = found_;
    found_.clear();
    return 1;
}

// Chooses the stream for a server's request; null means that nothing is sent. What is returned
// here comes back to streamDone under the same kind, where it is released.
TsUtils::PStream* RenderClient::getStream(int32_t kind, const uint8_t* request, uint32_t length) {
    if (kind == kSceneStreamKind) {
        if (distributed_ == nullptr) return nullptr;
        const uint64_t version = readSceneRequestVersion(request, length);
        // A scene request without content carries no version to compare, so it is served
        // unchecked. One with content must come from a compatible version, since the server has to
        // read the scene.
        if (request == nullptr || length == 0 || TsUtils::isOtherHostVerCompatible(version) != 0)
            return distributed_->getSceneStream(1, request, length);
        if (auto* log = log_.load())
            log->error(
                "Received request for scene from server using a different Zelk version (%x). Client Zelk version "
                "is (%x). Ignoring request!",
                unsigned(version), unsigned(TsUtils::getCurrentDRZelkVersion()));
        return nullptr;
    }
    if (kind == kAssetStreamKind) return assetStream(request, length);
    if (kind == kDataStreamKind && length >= 4 && distributed_ != nullptr)
        return distributed_->getDataStream(request, length);
    return nullptr;
}

// Returns a closed stream for the requested file, or null if the request cannot be read or the
// file cannot be opened. The stream belongs to whoever receives it until streamDone deletes it.
TsUtils::PStream* RenderClient::assetStream(const uint8_t* request, uint32_t length) {
    AssetRequest asset;
    if (length < 12 || !AssetRequest::read(request, length, asset)) return nullptr;
    auto* stream = new AssetFileStream(asset.source);
    // Opened here to find out now whether the file can be read, while the error can still be
    // logged with its name. Sharing for reading and writing lets other programs keep the file
    // open.
    const TsUtils::ErrorCode error =
        stream->OpenFile(asset.source.c_str(), TsUtils::PFileStream::kGenericRead,
                         TsUtils::PFileStream::kFileShareRead | TsUtils::PFileStream::kFileShareWrite, 0);
    if (error.isError()) {
        delete stream;
        if (auto* log = log_.load())
            log->error("Cannot send asset %s Error opening file: %s [RenderClient::getStream]",
                       asset.source.c_str(), error.toString().c_str());
        return nullptr;
    }
    // The network layer opens it again before it reads.
    stream->Close();
    return stream;
}

// Takes back a stream from getStream after the transfer. Scene and data streams return to the
// distributed renderer, which made them, while asset streams are deleted here.
void RenderClient::streamDone(ThreadMessage* message, int32_t kind, TsUtils::PStream* stream, int failed) {
    if (kind == kAssetStreamKind) {
        // The cast relies on the kind: asset streams are made in assetStream alone, as
        // AssetFileStream.
        auto* asset = static_cast<AssetFileStream*>(stream);
        if (message != nullptr && asset != nullptr) {
            // The terminator is sent along, so a path of 5 characters takes 6 bytes. The name is
            // copied because the stream that holds it is deleted just below.
            const size_t size = asset->path.size() + 1;
            message->data = std::malloc(size);
            std::memcpy(message->data, asset->path.c_str(), size);
            message->dataLength = uint32_t(size);
        }
        delete asset;
        return;
    }
    if (distributed_ == nullptr) return;
    if (kind == kSceneStreamKind) distributed_->releaseStream(stream, 1, failed);
    if (kind == kDataStreamKind) distributed_->releaseDataStream(stream, failed);
}

// Asks the renderer every 100 ms until it gives a final result. Results 0 and 1 return 1, 2 means
// ask again, and other values return 0. An abort by the observer also returns 1, so the caller
// cannot tell it from a result.
int RenderClient::waitForRequest(int32_t a, int32_t b, TsUtils::DRWaitObserver* observer) {
    if (renderer_ == nullptr) return 0;
    const uint32_t request[8] = {32, 3, 0, uint32_t(a), 8192, 0, uint32_t(b), 0};
    for (;;) {
        ThreadMessage scratch;
        void* data = nullptr;
        uint32_t length = 0;
        const int32_t result = renderer_->dataRequest(&scratch, request, &data, &length, 0);
        // Only the status matters here, so the answer of each round is freed unread.
        std::free(data);
        if (result == 0 || result == 1) return 1;
        // setDone ends the wait here, but only after the renderer was asked once more, so a result
        // that is ready still counts.
        if (result != 2 || done_.load()) return 0;
        if (observer != nullptr) {
            if (observer->pending() != 0) observer->update();
            if (observer->aborted() != 0) return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Ends the session. Handling is stopped before hostLock_ is taken: a running handler may need that
// lock to finish, and waiting for it while holding the lock would block both.
int RenderClient::stopDR() {
    stopHandling();
    {
        std::lock_guard<std::recursive_mutex> hold(hostLock_);
        // The end is sent to the connected hosts before the first connection is closed, and while
        // the session id it carries is still set.
        for (const auto& entry : hosts_)
            if (!entry.connection.isNull())
                sendAppMessage(entry.connection, uint32_t(sessionId()), TM_END_RENDER, 0, 0);
        for (const auto& entry : hosts_)
            if (!entry.connection.isNull()) closeConnection(entry.connection);
        // From here addHost, removeHost and setHosts return 0 and serverStarted ignores
        // announcements, until startDR sets a new id.
        sessionId_.store(0);
        closeAllStreams();
        hosts_.clear();
        peers_.clear();
        hostNames().clear();
        loopbacks_ = 0;
        wanted_ = 0;
    }
    // Opened last, so that no handler sees the list half cleared. Messages outside a session, such
    // as those findHosts waits for, need the gate open.
    reopenHandling();
    return 1;
}

void RenderClient::setDone() {
    // Set before the wake, so that a woken thread finds it true. It stays set until configure
    // clears it.
    done_.store(true);
    wake();
}

}  // namespace zdr
