#include "zelk_dr1/session/render_server.h"

#include "platform/zelk/dr_host_services.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/thread_manager.h"

#include <algorithm>
#include <cstring>

#include <vector>

namespace zdr {

RenderServer::RenderServer(uint32_t localVersion) : session(localVersion) {}

RenderServer::~RenderServer() { stopThread(); }

void RenderServer::storeListReply(std::string& text, kxos::Event& event, const ThreadMessage& reply) {
    if (reply.data != nullptr) {
        // The client's text need not end inside its data.
        std::lock_guard<std::mutex> hold(listTextLock_);
        text = boundedText(reply.data, reply.dataLength);
    }
    event.set();
}

int RenderServer::handleMessage(ThreadMessage& message) {
    const auto* data = static_cast<const uint8_t*>(message.data);
    switch (message.code) {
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
