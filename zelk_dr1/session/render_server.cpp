#include "zelk_dr1/session/render_server.h"

#include "platform/os/tick_count.h"
#include "platform/zelk/dr_host_services.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/thread_manager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vector>

namespace zdr {

RenderServer::RenderServer(uint32_t localVersion) : session(localVersion) {}

RenderServer::~RenderServer() {
    cleanupReceivedAssets(true);
    stopThread();
}

void RenderServer::addReceivedAsset(const std::string& path) {
    std::lock_guard<std::mutex> hold(assetLock_);
    receivedAssets_.push_back(path);
}

std::vector<std::string> RenderServer::receivedAssets() {
    std::lock_guard<std::mutex> hold(assetLock_);
    return receivedAssets_;
}

void RenderServer::cleanupReceivedAssets(bool force) {
    std::lock_guard<std::mutex> hold(assetLock_);
    if (receivedAssets_.empty()) return;
    // A client that caches its assets wants them kept for its next session.
    if (!DRCapabilities::unpack(session.capabilities()).cacheAssets) {
        auto* progress = progress_.load();
        std::vector<std::string> kept;
        for (const std::string& path : receivedAssets_) {
            const bool removed = std::remove(path.c_str()) == 0;
            if (!removed && !force) {
                kept.push_back(path);
                continue;
            }
            if (progress == nullptr) continue;
            if (removed)
                progress->info("Asset \"%s\" was deleted", path.c_str());
            else
                progress->warning("Failed to delete asset %s", path.c_str());
        }
        receivedAssets_.swap(kept);
        return;
    }
    receivedAssets_.clear();
}

void RenderServer::storeListReply(std::string& text, kxos::Event& event, const ThreadMessage& reply) {
    if (reply.data != nullptr) {
        // The client's text need not end inside its data.
        std::lock_guard<std::mutex> hold(listTextLock_);
        text = boundedText(reply.data, reply.dataLength);
    }
    event.set();
}

std::string RenderServer::peerText(ConnectionId id) {
    return formatHostAddress(connectionTable().find(id).peerAddress);
}

void RenderServer::disableAssetsTransfer() {
    TsUtils::debugPrintf("[ZelkServer] disableAssetsTransfer\n");
    transferEnabled_.store(false);
}

void RenderServer::endSession() {
    shutdownConnection(session.client());
    session.release();
    sessionId_.store(0);
}

void RenderServer::broadcastServerStarted(bool resetAbort) {
    if (auto* progress = progress_.load()) progress->debug("Broadcasting TM_SERVER_STARTED after render");
    broadcastAppMessage(0, TM_SERVER_STARTED, serverStartedStamp(kxos::tickCountMs()),
                        uint32_t(controlPort_.load()), 0);
    if (resetAbort) session.aborted = 0;
}

void RenderServer::startSession(const ThreadMessage& message) {
    auto* progress = progress_.load();
    const std::string requester = peerText(message.connectionId);
    if (progress != nullptr) {
        progress->setState(0);
        progress->debug("Received TM_START_RENDER from %s", requester.c_str());
    }
    const uint64_t capabilities = uint64_t(uint32_t(message.param2)) << 32 | uint32_t(message.param1);
    // The claim is the one atomic test-and-take: of two requests arriving together one wins.
    if (!session.claim(message.sessionId, message.connectionId, capabilities)) {
        if (progress != nullptr) {
            const std::string current = peerText(session.client());
            progress->warning("DR request received from %s, but currently busy with %s", requester.c_str(),
                              current.c_str());
        }
        postMessage(message.connectionId, TM_SERVER_BUSY, 0, 0, 0, nullptr, 0, message.sessionId);
        return;
    }
    sessionId_.store(message.sessionId);
    if (progress != nullptr) {
        progress->info("%s", "");
        progress->info("Starting DR session from %s", requester.c_str());
    }
    postMessage(message.connectionId, TM_GET_CAPABILITIES, 0, 0, 0, nullptr, 0);
    const uint32_t clientVersion = DRCapabilities::unpack(capabilities).version;
    if (TsUtils::isOtherHostVerCompatible(clientVersion)) {
        postMessage(ConnectionId{}, TM_FETCH_SCENE, 0, 0, 0, nullptr, 0);
        return;
    }
    const auto serverVersion = unsigned(TsUtils::getCurrentDRZelkVersion());
    if (progress != nullptr)
        progress->error(
            "DR request received from client %s using Zelk version (%x). Render server Zelk version (%x).",
            requester.c_str(), clientVersion, serverVersion);
    char text[512];
    std::snprintf(
        text, sizeof text,
        "The render server is using a different Zelk version (%x). Client version (%x). Ignoring DR "
        "request.",
        serverVersion, clientVersion);
    postMessage(message.connectionId, TM_STATUS_TEXT, 0, 0, 0, text, uint32_t(std::strlen(text) + 1));
    endSession();
    broadcastServerStarted(true);
}

int RenderServer::endRenderRequest(const ThreadMessage& message) {
    auto* progress = progress_.load();
    if (progress != nullptr)
        progress->debug("Received TM_END_RENDER from %s", peerText(message.connectionId).c_str());
    if (message.sessionId != session.id()) {
        if (progress != nullptr) progress->debug("Session IDs don't match");
        return 0;
    }
    int result = 0;
    if (session.active()) {
        if (progress != nullptr) progress->setState(1);
        session.aborted = 1;
        closeAllStreams();
        result = 1;
    }
    disableAssetsTransfer();
    cleanupReceivedAssets(false);
    return result;
}

void RenderServer::onHostDisconnected(ConnectionId id) {
    if (id.isNull() || !(id == session.client())) return;
    session.aborted = 1;
    if (auto* progress = progress_.load()) progress->setState(1);
    wake();
    TsUtils::debugPrintf("[RenderServer] Disconnect from host detected, aborting.\n");
    disableAssetsTransfer();
    cleanupReceivedAssets(false);
}

int RenderServer::handleMessage(ThreadMessage& message) {
    const auto* data = static_cast<const uint8_t*>(message.data);
    switch (message.code) {
        case TM_START_RENDER:
            startSession(message);
            return 0;
        case TM_END_RENDER:
            return endRenderRequest(message);
        case TM_SERVER_STATUS: {
            // Only a peer asks; a record posted to this queue would outlive its storage.
            if (message.connectionId.isNull()) return 0;
            ServerStatus status;
            if (session.active()) {
                status.state = ServerStatus::kInSession;
                const HostAddress client = connectionTable().find(session.client()).peerAddress;
                for (int i = 0; i < 4; ++i) status.clientOctets[i] = client.octets[i];
            }
            status.threads = uint32_t(TsUtils::getNumThreads());
            status.version =
                sessionVersion(TsUtils::getZelkVersion_1017(), session.capabilities(), kestrixVersionRule());
            status.buildText = buildText();
            const std::vector<uint8_t> record = status.build();
            postMessage(message.connectionId, TM_SERVER_STATUS, 0, 0, 0, record.data(),
                        uint32_t(record.size()), message.sessionId);
            return 0;
        }
        case TM_GET_CAPABILITIES:
            // kestrix's live link takes the version from the start of the session only.
            if (!kestrixVersionRule())
                sendAppMessage(message.connectionId, uint32_t(sessionId()), TM_CAPABILITIES,
                               uint32_t(session.localVersion()) << 2, 0);
            return 0;
        case TM_CAPABILITIES:
            session.setCapabilities(uint64_t(uint32_t(message.param2)) << 32 | uint32_t(message.param1));
            return 0;
        case TM_CACHE_LIMITS:
            session.setRequestedLimits(uint32_t(message.param1), uint32_t(message.param2));
            return 0;
        case TM_GET_ASSETS_LIST:
            storeListReply(assetsList_, listEvent_, message);
            return 0;
        case TM_GET_FILE_LIST_IN_DIR_WILDCARD:
            storeListReply(fileList_, fileListEvent_, message);
            return 0;
        case TM_GET_ASSET_HASH: {
            // A short or cut answer leaves the slot as the query cleared it: no hash.
            AssetHashAnswer answer;
            if (AssetHashAnswer::read(data, message.dataLength, answer))
                hashes.setDRResult(answer.status, uint32_t(answer.hash.size()), answer.hash.data());
            hashEvent_.set();
            return 0;
        }
        default:
            return 0;
    }
}

namespace {

// The text at offset inside the block, ending with the block whatever length the record gives.
std::string textAt(const uint8_t* data, uint32_t length, uint64_t offset) {
    return offset < length ? boundedText(data + offset, size_t(length - offset)) : std::string();
}

uint32_t u32At(const uint8_t* data) {
    uint32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

TsUtils::PStream* RenderServer::getStream(int32_t kind, const uint8_t* request, uint32_t length) {
    if (kind != kAssetStreamKind || request == nullptr || length < 12) return nullptr;
    const uint64_t nameLength = u32At(request + 4);
    const std::string source = textAt(request, std::min<uint64_t>(length, 12 + nameLength), 12);
    const std::string destination = textAt(request, length, 12 + nameLength);
    TsUtils::createPathImpl(destination.c_str(), false);
    auto* stream = new TsUtils::PFileStream;
    const TsUtils::ErrorCode created = stream->Create(destination.c_str(), 0x20);
    if (!created.isError()) return stream;
    delete stream;
    assetResult_.store(0);
    assetEvent_.set();
    const std::string text = "Cannot receive asset " + source + " Error creating file " + destination +
                             " : " + created.toString().c_str() + " [RenderServer::getStream]";
    if (auto* progress = progress_.load()) progress->error("%s", text.c_str());
    postMessage(session.client(), TM_STATUS_TEXT, 0, 0, 0, text.c_str(), uint32_t(text.size() + 1));
    return nullptr;
}

int32_t RenderServer::getClientAssetHash(const char* clientPath, uint32_t method, uint32_t& length,
                                         const uint8_t*& bytes) {
    length = 0;
    bytes = nullptr;
    if (clientPath == nullptr) return kNoPath;
    std::lock_guard<std::recursive_mutex> hold(hashLock_);
    const std::vector<uint8_t> request = AssetHashRequest{method, clientPath}.build();
    if (isAborted()) return kAborted;
    int32_t result = kNoReply;
    requestLock().lock();
    hashEvent_.reset();
    // Without this the previous asset's answer would stand in for one that never came whole.
    hashes.clearDRResult();
    postMessage(session.client(), TM_GET_ASSET_HASH, 0, 0, 0, request.data(), uint32_t(request.size()));
    if (waitEvent(hashEvent_) == 1) {
        int32_t status = 0;
        uint32_t size = 0;
        const uint8_t* hash = nullptr;
        hashes.getDRResult(status, size, hash);
        if (hash != nullptr) {
            const std::vector<uint8_t> copy(hash, hash + size);
            result = hashes.setHash(clientPath, method, size, copy.data());
            if (result == 0) result = hashes.getHash(clientPath, method, length, bytes, true);
        } else {
            result = kNoHash;
        }
    }
    if (result != kHashReceived) {
        length = 0;
        bytes = nullptr;
    }
    return result;
}

std::string RenderServer::assetsListReply() {
    std::lock_guard<std::mutex> text(listTextLock_);
    return assetsList_;
}

std::string RenderServer::fileListReply() {
    std::lock_guard<std::mutex> text(listTextLock_);
    return fileList_;
}

int RenderServer::getAssetsList(std::string& list, const char* name) {
    if (!running() || !transferEnabled_.load() ||
        !DRCapabilities::unpack(session.capabilities()).transferAssets)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(listLock_);
    const std::string request = name != nullptr ? name : "";
    if (isAborted()) return 0;
    requestLock().lock();
    listEvent_.reset();
    postMessage(session.client(), TM_GET_ASSETS_LIST, 0, 0, 0, request.c_str(), uint32_t(request.size() + 1));
    if (waitEvent(listEvent_) != 1) return 0;
    list = assetsListReply();
    return 1;
}

}  // namespace zdr
