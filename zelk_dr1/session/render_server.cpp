/*
 * Serves one render client at a time: a start request claims the session, and a scene request
 * posted to the server's own queue then fetches the scene, renders its frames and closes the
 * session inside one handler call. Questions to the client share a pattern: take the request lock,
 * reset an event, post the question and wait until handleMessage stores the answer and sets the
 * event. The abort flag and the progress state are the stop signals that the fetch and render
 * loops poll. Values that cross threads are atomics, while lists and reply texts have their own
 * mutexes. A session's end is followed by a server-started broadcast, which tells clients that the
 * server is free again.
 */
#include "zelk_dr1/session/render_server.h"

#include "platform/os/tick_count.h"
#include "platform/zelk/distributed_renderer.h"
#include "platform/zelk/dr_host_services.h"
#include "sdkutils/base/file_stream.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/progress_callback.h"
#include "sdkutils/base/sysinfo.h"
#include "sdkutils/base/thread_manager.h"

#include <glob.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace zdr {

// The construction tick is the zero point from which onIdle and idleWaitMs measure the delay of
// the start-up broadcast.
RenderServer::RenderServer(uint32_t localVersion)
    : session(localVersion), constructionTick_(kxos::tickCountMs()) {}

// Either pointer may be null. The methods load them into locals, and fetchAndRender ends the
// session at once when one is missing, so the helpers it calls may use the distributed renderer
// without testing it.
void RenderServer::setRenderers(TsUtils::ZelkRenderer* renderer,
                                TsUtils::ZelkDistributedRenderer* distributed) {
    renderer_.store(renderer);
    distributed_.store(distributed);
}

// The loops load these values again at each sleep, so a change made during a session takes effect
// from the next wait.
void RenderServer::setDelays(uint32_t startupBroadcastMs, uint32_t retryMs, uint32_t changesPollMs) {
    startupBroadcastMs_.store(startupBroadcastMs);
    retryMs_.store(retryMs);
    changesPollMs_.store(changesPollMs);
}

// The kernel's thread id, not the pthread handle: it fits the 32-bit parameter of TM_START_ASSET,
// where startAsset compares it with the id of the thread that handles the message.
int32_t RenderServer::currentThreadId() { return int32_t(::syscall(SYS_gettid)); }

void RenderServer::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The receiver is whoever holds the session at the moment of the call. The reference returned is
// the caller's own error object, so the result can be tested in the same expression.
TsUtils::ErrorCode& RenderServer::sendMessageToClient(TsUtils::ErrorCode& error, ThreadMessage& reply,
                                                      int32_t code, int32_t param1, int32_t param2,
                                                      int32_t param3, const void* data, uint32_t length,
                                                      int wait) {
    sendMessage(error, reply, session.client(), code, param1, param2, param3, data, length, wait);
    return error;
}

void RenderServer::onThreadStart() {
    if (auto* distributed = distributed_.load()) distributed->threadStarted();
}

// The first test takes no lock and lets most idle turns leave early. The flag is tested again
// under the lock because startSession sets it there too: once a client has claimed the session,
// the start-up broadcast is not sent.
void RenderServer::onIdle() {
    if (startupBroadcastSent_.load() || kxos::tickCountMs() - constructionTick_ <= startupBroadcastMs_.load())
        return;
    // Once per process, however many loops have run.
    std::lock_guard<std::mutex> hold(startupLock_);
    // The lock is held through the send as well, so a claim cannot slip in between the change of
    // the flag and the broadcast.
    if (!startupBroadcastSent_.exchange(true)) broadcastServerStarted(false);
}

// Keeps the loop from sleeping past the moment when the start-up broadcast falls due. Once that
// has been sent or given up, the plain idle wait applies.
uint32_t RenderServer::idleWaitMs() {
    if (startupBroadcastSent_.load()) return kIdleMs;
    // onIdle sends strictly after the delay: the wait ends a millisecond past it.
    const uint32_t since = kxos::tickCountMs() - constructionTick_;
    const uint32_t delay = startupBroadcastMs_.load();
    // With a delay of 5000 and 4990 ms gone, the wait is 11 ms, or kIdleMs if that is shorter. At
    // exactly 5000 it is 1, because onIdle still returns when the two are equal.
    return since > delay ? 1 : std::min(delay - since + 1, kIdleMs);
}

// Null when there is no renderer, no current sequence or no callback in it. fetchAndRender sets
// the renderer's sequence just before beginSequence and clears it after the frames, so a render
// state message that arrives outside that span normally finds nothing to change.
TsUtils::ProgressCallback* RenderServer::sequenceCallback() {
    auto* renderer = renderer_.load();
    TsUtils::ZelkSequenceData* sequence = renderer != nullptr ? renderer->sequence : nullptr;
    return sequence != nullptr ? sequence->progress : nullptr;
}

RenderServer::~RenderServer() {
    // Forced, because no later cleanup will come to retry a file that could not be removed.
    cleanupReceivedAssets(true);
    // The thread has to stop inside this body: the members are destroyed right after it and the
    // base class only after them, so a loop still running would work on dead members.
    stopThread();
}

// Registers a file for removal at the session's end. Add a path once: the list is not checked for
// duplicates, and a second removal of the same file counts as a failure.
void RenderServer::addReceivedAsset(const std::string& path) {
    std::lock_guard<std::mutex> hold(assetLock_);
    receivedAssets_.push_back(path);
}

// Returns a copy, so the caller can walk the list without the lock while other assets are being
// added.
std::vector<std::string> RenderServer::receivedAssets() {
    std::lock_guard<std::mutex> hold(assetLock_);
    return receivedAssets_;
}

// The two steps serve opposite cases. For a client without asset caching the first deletes the
// files and the second does nothing; for a caching client the first just forgets the list and the
// second trims the cache on disk.
void RenderServer::cleanupReceivedAssets(bool force) {
    removeReceivedAssets(force);
    applyCacheLimits();
}

void RenderServer::applyCacheLimits() {
    const uint32_t type = effectiveLimitType_.load();
    // Type 0 means that no limit is in force.
    if (!DRCapabilities::unpack(session.capabilities()).cacheAssets || type == 0) return;
    TsUtils::debugPrintf("cachedAssetsLimitType: %d\n", int(type));
    char folder[1024];
    TsUtils::getAssetsCacheFolder(folder, sizeof folder, false);
    char pattern[1024];
    // The control port, padded to five digits, is the file name prefix that keeps servers sharing
    // one cache folder apart: port 811 matches "00811_*.*".
    const int written =
        std::snprintf(pattern, sizeof pattern, "%s/%05d_*.*", folder, int(controlPort_.load()));
    // A pattern cut to fit the buffer could match files other than this server's, so the limits
    // are not applied at all in that case.
    if (written < 0 || size_t(written) >= sizeof pattern) return;
    std::vector<std::string> files;
    glob_t found{};
    // A nonzero result, which includes finding no match, leaves the list empty. Starting from a
    // zeroed glob_t keeps the globfree below valid either way.
    if (::glob(pattern, 0, nullptr, &found) == 0)
        for (size_t i = 0; i < found.gl_pathc; ++i) files.emplace_back(found.gl_pathv[i]);
    ::globfree(&found);
    cachedAssets.applyAssetsCacheLimitations(progress_.load(), files, type, effectiveLimitValue_.load());
}

// Without force, a file that cannot be deleted stays in the list and is tried again at the next
// cleanup. With force, its path is dropped whatever the outcome.
void RenderServer::removeReceivedAssets(bool force) {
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
            // From here on there is only logging: the path has already been dropped, since it was
            // not added to the kept list.
            if (progress == nullptr) continue;
            if (removed)
                progress->info("Asset \"%s\" was deleted", path.c_str());
            else
                progress->warning("Failed to delete asset %s", path.c_str());
        }
        // The list now holds just the paths whose removal failed without force; after a forced run
        // it is empty.
        receivedAssets_.swap(kept);
        return;
    }
    // The files stay on disk and are no longer tracked here, so later cleanups will not delete
    // them. The cache limits decide what becomes of them.
    receivedAssets_.clear();
}

// The text is stored before the event is set, because the asking thread copies it as soon as it
// wakes. The event is set even for a reply without data, so that the asker does not go on waiting.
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

// Opens the gate that the list queries, startAsset and the success test in streamResult check.
// fetchAndRender opens it once the scene is loaded.
void RenderServer::enableAssetsTransfer() {
    std::lock_guard<std::mutex> hold(assetLock_);
    TsUtils::debugPrintf("[ZelkServer] enableAssetsTransfer\n");
    transferEnabled_.store(true);
}

// From here list queries return 0, new assets are not requested, and an asset whose stream ends
// later counts as not received.
void RenderServer::disableAssetsTransfer() {
    std::lock_guard<std::mutex> hold(assetLock_);
    TsUtils::debugPrintf("[ZelkServer] disableAssetsTransfer\n");
    transferEnabled_.store(false);
}

void RenderServer::endSession() {
    // The disconnect this causes may be handled before the session is released: it is no loss
    // of the client, to abort the session for and clean its assets up after.
    const ConnectionId client = session.client();
    // Must come before the shutdown: onHostDisconnected compares against this value to tell a
    // disconnect the server caused itself from the loss of the client.
    closingClient_.store(client.value());
    shutdownConnection(client);
    session.release();
    sessionId_.store(0);
    if (auto* distributed = distributed_.load()) distributed->sessionEnded();
}

// resetAbort is true on the paths that end a session, so that the abort of one session does not
// stop the next. The start-up broadcast passes false and leaves the flag as it is.
void RenderServer::broadcastServerStarted(bool resetAbort) {
    if (auto* progress = progress_.load()) progress->debug("Broadcasting TM_SERVER_STARTED after render");
    broadcastAppMessage(0, TM_SERVER_STARTED, serverStartedStamp(kxos::tickCountMs()),
                        uint32_t(controlPort_.load()), 0);
    if (resetAbort) session.aborted = 0;
}

// Answers a start request in one of three ways: busy, when another session or client holds the
// server; refused with a text, when the versions do not fit; or accepted, when a scene request is
// queued and the session stays claimed after the return.
void RenderServer::startSession(const ThreadMessage& message) {
    auto* progress = progress_.load();
    const std::string requester = peerText(message.connectionId);
    if (progress != nullptr) {
        progress->setState(0);
        progress->debug("Received TM_START_RENDER from %s", requester.c_str());
    }
    // The inner casts to uint32_t prevent sign extension. With param2 = 1 and param1 = -1 the
    // result is 0x1FFFFFFFF; widening -1 directly would set all the upper 32 bits and wipe out
    // param2's half.
    const uint64_t capabilities = uint64_t(uint32_t(message.param2)) << 32 | uint32_t(message.param1);
    // A renderer a session of another kind holds takes no client: the client would take the
    // other session's scene for its own.
    auto* distributed = distributed_.load();
    auto* held = distributed != nullptr
                     ? static_cast<TsUtils::DistributedRendererHeldInterface*>(
                           distributed->newInterface(TsUtils::kDistributedRendererHeldInterfaceID))
                     : nullptr;
    if (held != nullptr && held->held() != 0) {
        if (progress != nullptr)
            progress->warning("DR request received from %s, but the renderer is busy with another session",
                              requester.c_str());
        // The reply carries the session id of the request itself, since the asker has no part in
        // the session that this server may be holding.
        postMessage(message.connectionId, TM_SERVER_BUSY, 0, 0, 0, nullptr, 0, message.sessionId);
        return;
    }
    // The claim is the one atomic test-and-take: of two requests arriving together one wins.
    bool claimed = false;
    {
        std::lock_guard<std::mutex> hold(startupLock_);
        claimed = session.claim(message.sessionId, message.connectionId, capabilities);
        // The session's end announces the server free; a start-up broadcast after it, with
        // another stamp, would read to a client as a restart.
        if (claimed) startupBroadcastSent_.store(true);
    }
    if (!claimed) {
        if (progress != nullptr) {
            const std::string current = peerText(session.client());
            progress->warning("DR request received from %s, but currently busy with %s", requester.c_str(),
                              current.c_str());
        }
        postMessage(message.connectionId, TM_SERVER_BUSY, 0, 0, 0, nullptr, 0, message.sessionId);
        return;
    }
    // Starts the silence clock at the claim; otherwise answerOverdue could measure from a message
    // of an earlier client.
    clientHeard_.store(kxos::tickCountMs());
    sessionId_.store(message.sessionId);
    if (progress != nullptr) {
        progress->info("%s", "");
        progress->info("Starting DR session from %s", requester.c_str());
    }
    // The answer arrives later and replaces the session's capabilities. The version check below
    // does not wait for it and uses the word sent with the start request.
    postMessage(message.connectionId, TM_GET_CAPABILITIES, 0, 0, 0, nullptr, 0);
    const uint32_t clientVersion = DRCapabilities::unpack(capabilities).version;
    if (TsUtils::isOtherHostVerCompatible(clientVersion)) {
        // The null connection id marks the message as internal, and handleMessage runs
        // fetchAndRender for no other. Queuing it lets this handler return before the long fetch
        // and render begin.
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
    // The length includes the terminating zero. The text has to be posted before endSession, which
    // shuts the client's connection down.
    postMessage(message.connectionId, TM_STATUS_TEXT, 0, 0, 0, text, uint32_t(std::strlen(text) + 1));
    endSession();
    broadcastServerStarted(true);
}

// Stops the render but does not release the session: the abort flag makes the loops under
// fetchAndRender leave, and that method then ends the session. Returns 1 when an active session
// was told to stop, otherwise 0.
int RenderServer::endRenderRequest(const ThreadMessage& message) {
    auto* progress = progress_.load();
    if (progress != nullptr)
        progress->debug("Received TM_END_RENDER from %s", peerText(message.connectionId).c_str());
    // A late end message from an earlier render must not abort the present session or delete its
    // assets, so a different id returns before anything is touched.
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
    // Three disconnects are ignored: one without an id, one from a peer that does not hold the
    // session, and one that endSession caused itself.
    if (id.isNull() || !(id == session.client()) || id.value() == closingClient_.load()) return;
    // The flag is set before wake, so that whatever the wake rouses already finds the session
    // aborted.
    session.aborted = 1;
    if (auto* progress = progress_.load()) progress->setState(1);
    wake();
    TsUtils::debugPrintf("[RenderServer] Disconnect from host detected, aborting.\n");
    disableAssetsTransfer();
    cleanupReceivedAssets(false);
}

int RenderServer::processMessage(FrameRecord& frame) {
    // Any frame from the client counts as a sign of life, whatever its code and even if its
    // handling does nothing. The time is stored before the dispatch because a handler may run for
    // a long time.
    if (session.active() && frame.connectionId == session.client()) clientHeard_.store(kxos::tickCountMs());
    return MessageThread::processMessage(frame);
}

// Tells whether the client has left a question unanswered for too long, and aborts the session if
// so. askedMs is the tick at which the question was put. An already aborted session returns false,
// so the warning is not repeated for it.
bool RenderServer::answerOverdue(uint32_t askedMs) {
    if (!session.active() || session.aborted.load() != 0) return false;
    // A client need not speak while the server renders: its silence counts from the question.
    const uint32_t now = kxos::tickCountMs();
    // The shorter span counts. If the client was last heard 90000 ms ago but was asked 2000 ms
    // ago, its silence is 2000 ms. The unsigned differences stay right when the tick counter
    // wraps.
    const uint32_t silent = std::min(now - clientHeard_.load(), now - askedMs);
    const uint32_t limit = clientSilenceMs_.load();
    // A silence of exactly the limit is still allowed.
    if (silent <= limit) return false;
    char text[512];
    std::snprintf(text, sizeof text,
                  "The client %s has sent nothing for %u ms (the limit is %u ms) while the server waited for "
                  "its answer: its session ends",
                  peerText(session.client()).c_str(), unsigned(silent), unsigned(limit));
    if (auto* progress = progress_.load()) {
        progress->warning("%s", text);
        progress->setState(1);
    }
    TsUtils::debugPrintf("[RenderServer] %s\n", text);
    // The flag goes up before the streams are closed and the loop is woken, so code that resumes
    // because of either sees an aborted session.
    session.aborted = 1;
    closeAllStreams();
    wake();
    return true;
}

namespace {

// What the session's client tells the server of its session, or answers to its questions.
bool fromTheClientOnly(int32_t code) {
    switch (code) {
        case TM_SET_RENDER_STATE_4:
        case TM_SET_RENDER_STATE:
        case TM_CAPABILITIES:
        case TM_CACHE_LIMITS:
        case TM_END_RENDER:
        case TM_GET_ASSETS_LIST:
        case TM_GET_FILE_LIST_IN_DIR_WILDCARD:
        case TM_GET_ASSET_HASH:
        case TM_PROCESS_STREAM:
        case TM_STREAM_ERROR:
            return true;
        // Codes such as TM_START_RENDER, TM_SERVER_STATUS and TM_GET_CAPABILITIES have to work for
        // peers that hold no session. TM_FETCH_SCENE and TM_START_ASSET are not listed because
        // their own handling turns away any message with a connection id.
        default:
            return false;
    }
}

// The transport's own record of a stream's end: it carries the stream, with no length. It is
// handled whoever holds the session now, so that the stream is given back.
bool carriesStream(const ThreadMessage& message) {
    return (message.code == TM_PROCESS_STREAM || message.code == TM_STREAM_ERROR) &&
           message.data != nullptr && message.dataLength == 0;
}

}  // namespace

// Dispatches one message by its code. The result is 0 except for TM_END_RENDER, which passes on
// whether a render was stopped. Answers to the server's own questions are stored here and wake the
// waiting method through its event.
int RenderServer::handleMessage(ThreadMessage& message) {
    const auto* data = static_cast<const uint8_t*>(message.data);
    auto* progress = progress_.load();
    // Another peer would change the session's capabilities, limits or render state, end it, or
    // answer for the client; what is posted inside the process names no connection.
    if (!message.connectionId.isNull() && !(message.connectionId == session.client()) &&
        fromTheClientOnly(message.code) && !carriesStream(message)) {
        if (progress != nullptr)
            progress->debug("Ignored %s from %s, which is not the session's client",
                            messageName(message.code), peerText(message.connectionId).c_str());
        return 0;
    }
    switch (message.code) {
        case TM_FIND_HOST:
            if (progress != nullptr)
                progress->debug("Recevied TM_FIND_HOST from %s", peerText(message.connectionId).c_str());
            return 0;
        case TM_FETCH_SCENE:
            // Posted inside the process only, once the session is taken: a peer's would fetch the
            // scene again and render it a second time on its connection's thread.
            if (message.connectionId.isNull())
                fetchAndRender(message);
            else if (progress != nullptr)
                progress->debug("Ignored TM_FETCH_SCENE from %s", peerText(message.connectionId).c_str());
            return 0;
        case TM_START_ASSET:
            startAsset(message);
            return 0;
        // Has an effect only while renderImage is running; between frames the message is dropped,
        // so it cannot leave a state behind for the next frame.
        case TM_SET_RENDER_STATE_4:
            if (renderingImage_.load())
                if (auto* callback = sequenceCallback()) callback->setState(TsUtils::kProgressState4);
            return 0;
        // The state is passed on unchanged to the sequence's callback. renderFrames polls that
        // callback: a restart value is reset to 0, and any other nonzero value ends the frame
        // loop.
        case TM_SET_RENDER_STATE:
            if (auto* callback = sequenceCallback()) callback->setState(message.param1);
            return 0;
        case TM_PROCESS_STREAM:
        case TM_STREAM_ERROR:
            streamResult(message, message.code == TM_STREAM_ERROR);
            return 0;
        case TM_START_RENDER:
            startSession(message);
            return 0;
        case TM_END_RENDER:
            return endRenderRequest(message);
        case TM_SERVER_STATUS: {
            // Only a peer asks; a record posted to this queue would outlive its storage.
            if (message.connectionId.isNull()) return 0;
            if (progress != nullptr)
                progress->debug("Received TM_SERVER_STATUS from %s (renderer: %p)",
                                peerText(message.connectionId).c_str(), static_cast<void*>(renderer_.load()));
            ServerStatus status;
            // The client's address is filled in just for an active session; otherwise the record
            // keeps its initial state and octets.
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
        // The local version is sent shifted left by two, so version 5 goes out as 20, with the two
        // low bits and the second word zero.
        case TM_GET_CAPABILITIES:
            if (progress != nullptr)
                progress->debug("Received TM_GET_CAPABILITIES from %s",
                                peerText(message.connectionId).c_str());
            // kestrix's live link takes the version from the start of the session only.
            if (!kestrixVersionRule())
                sendAppMessage(message.connectionId, uint32_t(sessionId()), TM_CAPABILITIES,
                               uint32_t(session.localVersion()) << 2, 0);
            return 0;
        case TM_CAPABILITIES:
            // Joins the halves as startSession does, again through uint32_t so that a negative low
            // half does not overwrite the upper one.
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
            // Set even after an unreadable answer, so that the asker returns with kNoHash at once
            // instead of waiting on.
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
    // The offset is 64 bits wide because callers add 12 to a 32-bit length from the record: that
    // sum could wrap in 32 bits and point back into the header. An offset at or past the end gives
    // an empty string.
    return offset < length ? boundedText(data + offset, size_t(length - offset)) : std::string();
}

// Copied with memcpy because the field may lie at any alignment within the block. The value is
// read in the host's byte order.
uint32_t u32At(const uint8_t* data) {
    uint32_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

// Supplies the stream that incoming data is written to, or null for an unknown kind or too short a
// request. An asset request has 12 header bytes with the source name's length at byte 4, then the
// source name, then the destination. With a length of 6, the source takes bytes 12 to 17 and the
// destination starts at 18.
TsUtils::PStream* RenderServer::getStream(int32_t kind, const uint8_t* request, uint32_t length) {
    if (kind == kSceneStreamKind) {
        auto* distributed = distributed_.load();
        return distributed != nullptr ? distributed->getSceneStream(0, request, length) : nullptr;
    }
    if (kind != kAssetStreamKind || request == nullptr || length < 12) return nullptr;
    const uint64_t nameLength = u32At(request + 4);
    // The smaller bound stops the source name where the destination begins. If the stated length
    // runs past the record, the source is cut at the record's end and the destination comes out
    // empty.
    const std::string source = textAt(request, std::min<uint64_t>(length, 12 + nameLength), 12);
    const std::string destination = textAt(request, length, 12 + nameLength);
    TsUtils::createPathImpl(destination.c_str(), false);
    auto* stream = new TsUtils::PFileStream;
    const TsUtils::ErrorCode created = stream->Create(destination.c_str(), 0x20);
    if (!created.isError()) {
        // A client's scene assets are for this user only.
        ::chmod(destination.c_str(), S_IRUSR | S_IWUSR);
        // The stream passes to the transport and comes back through streamDone, which deletes it.
        return stream;
    }
    delete stream;
    // With no stream there will be no end-of-stream message either, so the failure is reported
    // here. The result is stored before the event is set, because transferAsset reads it as soon
    // as it wakes.
    assetResult_.store(0);
    assetEvent_.set();
    const std::string text = "Cannot receive asset " + source + " Error creating file " + destination +
                             " : " + created.toString().c_str() + " [RenderServer::getStream]";
    if (auto* progress = progress_.load()) progress->error("%s", text.c_str());
    postMessage(session.client(), TM_STATUS_TEXT, 0, 0, 0, text.c_str(), uint32_t(text.size() + 1));
    return nullptr;
}

// Streams run from the client to the server only, so each request for one is logged and answered
// with null.
TsUtils::PStream* RenderServer::getPeerStream(ConnectionId id, int32_t kind, const uint8_t*, uint32_t) {
    const std::string text = "Refused the stream of kind " + std::to_string(kind) + " that " + peerText(id) +
                             " asked for: a render server sends none";
    if (auto* progress = progress_.load())
        progress->warning("%s", text.c_str());
    else
        TsUtils::debugPrintf("[RenderServer] %s\n", text.c_str());
    return nullptr;
}

// Fetches one asset and blocks until its outcome is known. The request goes through the server's
// own queue with this thread's id, and startAsset accepts it only on that same thread.
// streamResult, or getStream when the file cannot be created, then stores the result and sets the
// event.
int RenderServer::transferAsset(const std::vector<uint8_t>& record) {
    if (isAborted()) return kAssetNotAsked;
    requestLock().lock();
    // Event and result are cleared before the post; clearing them afterwards could erase an answer
    // that had already come.
    assetEvent_.reset();
    assetResult_.store(0);
    // Queued without a copy: the record outlives the wait that handles it.
    postMessage(ConnectionId{}, TM_START_ASSET, currentThreadId(), 0, 0, record.data(),
                uint32_t(record.size()));
    if (waitEvent(assetEvent_) != 1) return kAssetAborted;
    return assetResult_.load() != 0 ? kAssetReceived : kAssetNotReceived;
}

// Asks the client for the hash of one of its files, stores the answer in the hash table and
// returns the stored entry. length and bytes are meaningful only with kHashReceived; on any other
// result they are 0 and null.
int32_t RenderServer::getClientAssetHash(const char* clientPath, uint32_t method, uint32_t& length,
                                         const uint8_t*& bytes) {
    length = 0;
    bytes = nullptr;
    if (clientPath == nullptr) return kNoPath;
    // Held across the whole wait, because there is a single answer slot and a second question
    // would clear it. The mutex is recursive, so the thread that holds it can enter again without
    // blocking itself.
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
            // Copied first, so that what setHash reads does not depend on the answer slot it came
            // from.
            const std::vector<uint8_t> copy(hash, hash + size);
            result = hashes.setHash(clientPath, method, size, copy.data());
            // The caller gets the hash from the table entry just written, not from the answer
            // slot, which the next query clears.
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

// Copies the text under the lock that storeListReply writes it under, so that a reply arriving
// meanwhile cannot change it halfway through.
std::string RenderServer::assetsListReply() {
    std::lock_guard<std::mutex> text(listTextLock_);
    return assetsList_;
}

std::string RenderServer::fileListReply() {
    std::lock_guard<std::mutex> text(listTextLock_);
    return fileList_;
}

// Returns 1 with the client's list, or 0 with the caller's string untouched when the server is not
// running, transfer is closed, the client lacks the capability or the wait ends without an answer.
// A null name is sent as an empty one.
int RenderServer::getAssetsList(std::string& list, const char* name) {
    if (!running() || !transferEnabled_.load() ||
        !DRCapabilities::unpack(session.capabilities()).transferAssets)
        return 0;
    // A different lock from listTextLock_ on purpose: this one is held during the wait, and the
    // handler must still be able to take the other to store the reply.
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

// Works like getAssetsList but refuses a null or empty pattern. The paths are appended to the
// caller's list, which is not cleared first.
int RenderServer::getFileListInDirWildcard(std::vector<std::string>& list, const char* pattern) {
    if (pattern == nullptr || *pattern == 0 || !running() || !transferEnabled_.load() ||
        !DRCapabilities::unpack(session.capabilities()).transferAssets)
        return 0;
    std::lock_guard<std::recursive_mutex> hold(fileListLock_);
    if (isAborted()) return 0;
    requestLock().lock();
    fileListEvent_.reset();
    postMessage(session.client(), TM_GET_FILE_LIST_IN_DIR_WILDCARD, 0, 0, 0, pattern,
                uint32_t(std::strlen(pattern) + 1));
    if (waitEvent(fileListEvent_) != 1) return 0;
    // Every non-empty run ended by ';' is one path; what follows the last ';' is dropped.
    std::string path;
    // For "a/x.png;;b/y.png;c" the result is a/x.png and b/y.png: the empty run is skipped, and c
    // has no closing semicolon. Zero bytes are passed over, so the text's terminator never becomes
    // part of a path.
    for (const char c : fileListReply()) {
        if (c == ';') {
            if (!path.empty()) list.push_back(path);
            path.clear();
        } else if (c != 0) {
            path += c;
        }
    }
    return 1;
}

// Takes back streams at their end. An asset stream is deleted here in every case. A scene stream
// that still has a message is left alone, because streamResult reads it first and then releases
// it; releasing it here too would do so twice.
void RenderServer::streamDone(ThreadMessage* message, int32_t kind, TsUtils::PStream* stream, int) {
    if (stream == nullptr) return;
    // The asset file is closed here; its outcome comes with the stream's message.
    if (kind == kAssetStreamKind) {
        delete stream;
        return;
    }
    // A scene stream of another session reaches no handler: give it back here.
    if (kind == kSceneStreamKind && message == nullptr)
        if (auto* distributed = distributed_.load()) distributed->releaseStream(stream, 0, 1);
}

void RenderServer::streamResult(const ThreadMessage& message, bool failed) {
    // Only the record the transport queues at a stream's end carries a stream, with no length;
    // the same codes from a peer bring bytes, which are never taken for a stream.
    if (message.dataLength != 0) return;
    auto* progress = progress_.load();
    auto* distributed = distributed_.load();
    auto* stream = static_cast<TsUtils::PStream*>(message.data);
    const std::string from = peerText(message.connectionId);
    if (failed) {
        if (progress != nullptr) progress->debug("Received TM_STREAM_ERROR from %s", from.c_str());
    } else {
        TsUtils::debugPrintf("[ZelkServer] (from %s) TM_PROCESS_STREAM\n", from.c_str());
    }
    if (message.param1 == kSceneStreamKind) {
        // Without a stream there is nothing to load or release; without a distributed renderer
        // there is nothing to do either with.
        if (stream == nullptr || distributed == nullptr) return;
        if (!failed) {
            if (progress != nullptr)
                progress->debug("DR scene received from %s", peerText(session.client()).c_str());
            // Stored for fetchAndRender, which reads it after requestStream returns; 0 means that
            // the scene was loaded.
            sceneLoadResult_.store(distributed->sceneReceived(stream));
        }
        // Released after sceneReceived has read it, and on failure as well, since streamDone
        // leaves this stream to the handler.
        distributed->releaseStream(stream, 0, failed ? 1 : 0);
        return;
    }
    // For an asset the pointer is compared with null and not followed, because streamDone deletes
    // asset streams.
    if (message.param1 != kAssetStreamKind || (!failed && stream == nullptr)) return;
    // An asset that arrives after transfer was closed counts as not received. The result is stored
    // before the event wakes transferAsset.
    assetResult_.store(!failed && transferEnabled_.load() ? 1 : 0);
    assetEvent_.set();
}

// Turns a request queued by transferAsset into a stream request to the client. One that was queued
// by another thread, or that is handled after an abort or with transfer closed, is dropped.
void RenderServer::startAsset(ThreadMessage& message) {
    // Posted inside the process only: a peer's message cannot ask for an asset.
    const bool forThisThread = message.connectionId.isNull() && isAborted() == 0 && transferEnabled_.load() &&
                               message.param1 == currentThreadId() && message.param2 == 0;
    const void* data = message.data;
    const uint32_t length = message.dataLength;
    // The data stays with its poster whoever takes the message.
    message.data = nullptr;
    message.dataLength = 0;
    if (!forThisThread) return;
    if (auto* progress = progress_.load()) {
        // The record is taken apart here for the log line alone. The client gets it unchanged, and
        // getStream reads the same fields again to open the file.
        if (length < 12) {
            progress->warning("Invalid TM_START_ASSET message buffer");
        } else {
            const auto* bytes = static_cast<const uint8_t*>(data);
            const uint64_t nameLength = u32At(bytes + 4);
            const std::string source = textAt(bytes, std::min<uint64_t>(length, 12 + nameLength), 12);
            const std::string destination = textAt(bytes, length, 12 + nameLength);
            progress->info("Receiving asset \"%s\" into \"%s\" from %s", source.c_str(), destination.c_str(),
                           peerText(session.client()).c_str());
        }
    }
    ThreadMessage result;
    // The result message is not examined: the outcome reaches transferAsset through the asset
    // result and its event.
    requestStream(result, session.client(), kAssetStreamKind, data, length, nullptr);
}

// Passes one numbered question to the renderer and returns its status, or -1 without a renderer.
// The block belongs to the caller, who must release it with std::free before asking again, because
// the pointer is overwritten on entry.
int32_t RenderServer::dataRequest(uint32_t kind, int32_t frame, uint64_t value, void*& block,
                                  uint32_t& length) {
    block = nullptr;
    length = 0;
    auto* renderer = renderer_.load();
    if (renderer == nullptr) return -1;
    DataRequest request;
    request.kind = kind;
    request.frame = frame;
    request.value = value;
    const std::vector<uint8_t> record = request.build();
    ThreadMessage scratch;
    void* answer = nullptr;
    uint32_t size = 0;
    const int32_t status = renderer->dataRequest(&scratch, record.data(), &answer, &size, 0);
    block = answer;
    // The length is 0 whenever there is no block, so callers may test the length alone.
    length = answer != nullptr ? size : 0;
    return status;
}

// Settles the limit that applyCacheLimits will use. The low byte of the client's word is the limit
// type, and any higher bit asks for precedence. With a local limit set, 0x002 yields to it, while
// 0x102 overrides it with type 2.
void RenderServer::setupCacheLimits() {
    const uint32_t word = session.requestedLimitWord();
    auto* renderer = renderer_.load();
    TsUtils::ZelkSequenceData* own = renderer != nullptr ? renderer->sequence : nullptr;
    const auto* limits = own != nullptr
                             ? static_cast<const TsUtils::ZelkSequenceData::CacheLimitParams*>(
                                   own->newInterface(TsUtils::ZelkSequenceData::kCacheLimitParamsID))
                             : nullptr;
    // The client's limit wins when it asks for precedence or this server sets none.
    if ((word & ~0xFFu) == 0 && limits != nullptr && limits->limitType != 0) {
        effectiveLimitType_.store(uint32_t(limits->limitType));
        effectiveLimitValue_.store(limits->limitValue);
        return;
    }
    // With neither side setting a limit the type becomes 0, which turns applyCacheLimits off.
    effectiveLimitType_.store(word & 0xFFu);
    effectiveLimitValue_.store(session.requestedLimits().limitValue);
}

// Applies one block of changes and frees it, so the caller must not use the block afterwards.
// Returns true when the answer names no index beyond the one already reached. At 5 an answer
// naming 8 gives false, and the question is then asked at 8; an answer naming 8 again gives true.
bool RenderServer::applyChangesAnswer(void* block, uint32_t length, int sequence, uint64_t reached,
                                      uint64_t& next) {
    // Zeroed first, so that an answer without a readable index counts as the last one instead of
    // leaving a stale value.
    next = 0;
    readChangesIndex(static_cast<const uint8_t*>(block), length, next);
    distributed_.load()->applyChanges(block, length, sequence);
    std::free(block);
    if (reached < next) return false;
    if (auto* progress = progress_.load())
        progress->debug("[DR] final data index %llu", static_cast<unsigned long long>(next));
    return true;
}

// Gets the sequence parameters, retrying while the client has none ready, and then applies scene
// changes until the client has no newer index. Returns null on failure or abort. index receives
// the point reached, from which getFrameData goes on.
TsUtils::ZelkSequenceData* RenderServer::fetchSequence(uint64_t& index) {
    auto* progress = progress_.load();
    auto* distributed = distributed_.load();
    index = 0;
    if (progress != nullptr) progress->debug("[DR] getting sequence data...");
    const uint32_t minimum = distributed->minSequenceDataSize(0, 0);
    void* block = nullptr;
    uint32_t length = 0;
    int32_t status;
    while ((status = dataRequest(DataRequest::kSequence, DataRequest::kNoFrameYet, session.version(), block,
                                 length)) == TsUtils::ZelkRenderer::kDataRetry &&
           !isAborted()) {
        // Each retry frees its block, since the next request overwrites the pointer. If an abort
        // ends the loop, the last block is freed after it.
        std::free(block);
        sleepMs(retryMs_.load());
    }
    TsUtils::ZelkSequenceData* sequence = nullptr;
    // A block shorter than the distributed renderer's minimum is never handed to
    // createSequenceData. An abort during the retries can end up here too, and is then logged as a
    // failed receipt.
    if (block != nullptr && length >= minimum) {
        if (status == TsUtils::ZelkRenderer::kDataDone)
            sequence = distributed->createSequenceData(block, length);
    } else if (progress != nullptr) {
        progress->error("[DR] Failed to receive sequence params");
    }
    std::free(block);
    if (status != TsUtils::ZelkRenderer::kDataDone || sequence == nullptr) return sequence;

    // The changes up to the index the client has reached; each answer names the next.
    uint64_t reached = 0, previous = 0;
    for (;;) {
        if (progress != nullptr) {
            if (progress->getState() != 0) {
                progress->debug("[DR] aborted while fetching changes");
                return nullptr;
            }
            // Logged at the start and after real progress, so that polling at an unchanged index
            // above 0 does not repeat the line.
            if (reached == 0 || reached > previous)
                progress->debug("[DR] fetching changes (now at %llu)",
                                static_cast<unsigned long long>(reached));
        }
        status = dataRequest(DataRequest::kSequenceChanges, DataRequest::kNoFrameYet, reached, block, length);
        if (status == TsUtils::ZelkRenderer::kDataDone && length > 0) {
            uint64_t next = 0;
            // If the first answer names 40, its changes are applied and the next question asks
            // from 40. When that answer names 40 again, the loop ends and index becomes 40.
            if (applyChangesAnswer(block, length, 1, reached, next)) break;
            previous = reached;
            reached = next;
            continue;
        }
        std::free(block);
        // A finished status with no data counts as a failure, like any status other than retry and
        // no-more. Those two keep the sequence.
        if (status == TsUtils::ZelkRenderer::kDataDone ||
            (status != TsUtils::ZelkRenderer::kDataRetry && status != TsUtils::ZelkRenderer::kDataNoMore)) {
            sequence = nullptr;
            break;
        }
        auto* renderer = renderer_.load();
        auto* polling = static_cast<TsUtils::RendererPollingInterface*>(
            renderer->newInterface(TsUtils::kRendererPollingInterfaceID));
        // A retry leads to another question only while the renderer's polling interface asks for
        // it. Otherwise the sequence is used with the changes received so far.
        if (status != TsUtils::ZelkRenderer::kDataRetry || polling == nullptr || polling->keepPolling() == 0)
            break;
        sleepMs(changesPollMs_.load());
        // Makes the two indices equal, which keeps the log line above quiet on the next turn.
        previous = reached;
    }
    index = reached;
    return sequence;
}

// Waits until the client names a frame other than the given one, creates its data and applies the
// changes that belong to it. frame and index are updated in place and must be passed back on the
// next call. Null means stop, abort or failure, and ends the render loop.
TsUtils::ZelkFrameData* RenderServer::getFrameData(TsUtils::ZelkSequenceData* sequence, int32_t& frame,
                                                   uint64_t& index) {
    auto* progress = progress_.load();
    auto* distributed = distributed_.load();
    const uint32_t minimum = distributed->minFrameDataSize(0, 0, index);
    TsUtils::ZelkFrameData* result = nullptr;
    void* block = nullptr;
    uint32_t length = 0;
    for (;;) {
        // Returning without a free is right here: on the first turn there is no block yet, and the
        // paths that loop back have already freed theirs.
        if ((sequence->progress != nullptr && sequence->progress->getState() != 0) || isAborted())
            return nullptr;
        const int32_t status = dataRequest(DataRequest::kFrame, frame, 0, block, length);
        if (status == TsUtils::ZelkRenderer::kDataRetry) {
            std::free(block);
            sleepMs(retryMs_.load());
            continue;
        }
        if (status == TsUtils::ZelkRenderer::kDataStop) {
            std::free(block);
            return nullptr;
        }
        int32_t answered = 0;
        if (block == nullptr || length < minimum ||
            !readAnsweredFrame(static_cast<const uint8_t*>(block), length, answered)) {
            if (progress != nullptr) progress->error("[DR] Failed to receive frame params");
            std::free(block);
            return nullptr;
        }
        if (status != TsUtils::ZelkRenderer::kDataDone) {
            std::free(block);
            return nullptr;
        }
        // The client has no new frame yet.
        if (answered == frame) {
            std::free(block);
            sleepMs(retryMs_.load());
            continue;
        }
        // The new number goes out with the next request, so that the same frame is recognised and
        // not rendered twice.
        frame = answered;
        result = distributed->createFrameData(block, length);
        std::free(block);
        break;
    }
    for (;;) {
        if (progress != nullptr) {
            if (progress->getState() != 0) {
                progress->debug("[DR] aborted while fetching frame changes");
                return nullptr;
            }
            progress->debug("[DR] fetching frame changes (now at %llu)",
                            static_cast<unsigned long long>(index));
        }
        const int32_t status = dataRequest(DataRequest::kFrameChanges, frame, index, block, length);
        if (status == TsUtils::ZelkRenderer::kDataDone && length > 0) {
            uint64_t next = 0;
            // index already holds the final value at this point, since the answer named nothing
            // beyond it.
            if (applyChangesAnswer(block, length, 0, index, next)) return result;
            index = next;
            continue;
        }
        if (index != 0 && progress != nullptr)
            progress->debug("[DR] final frame data index %llu", static_cast<unsigned long long>(index));
        std::free(block);
        // With retry or no-more the frame is rendered with the changes received so far. Anything
        // else, including a finished status without data, drops it.
        return status == TsUtils::ZelkRenderer::kDataRetry || status == TsUtils::ZelkRenderer::kDataNoMore
                   ? result
                   : nullptr;
    }
}

// Renders frames until an abort, a stop state or missing frame data ends the loop. The caller must
// have called beginSequence; the matching endSequence comes after the loop, whichever way it ends.
void RenderServer::renderFrames(TsUtils::ZelkSequenceData* sequence, uint64_t index) {
    auto* progress = progress_.load();
    auto* renderer = renderer_.load();
    auto* distributed = distributed_.load();
    int32_t frame = DataRequest::kNoFrameYet;
    bool restarted = false;
    while (!isAborted()) {
        TsUtils::ProgressCallback* callback = sequence->progress;
        if (callback != nullptr) {
            const int32_t state = callback->getState();
            // A restart is not a stop: the state returns to 0 and the loop goes on. Any other
            // nonzero state ends the rendering.
            if (state == TsUtils::kProgressRestartPass)
                callback->setState(0);
            else if (state != 0)
                break;
        }
        if (progress != nullptr) progress->debug("[DR] getting frame data...");
        TsUtils::ZelkFrameData* data = getFrameData(sequence, frame, index);
        if (progress != nullptr) progress->debug("[DR] frame number is %i", frame);
        if (data == nullptr) {
            if (callback != nullptr) callback->setState(1);
            if (progress != nullptr) progress->debug("[DR] frame data is NULL, aborting");
            break;
        }
        // Checked a second time because getFrameData may have waited long, and the client may have
        // changed the state meanwhile.
        if (callback != nullptr) {
            const int32_t state = callback->getState();
            if (state == TsUtils::kProgressRestartPass) {
                callback->setState(0);
                continue;
            }
            if (state != 0) break;
        }
        char text[512];
        std::snprintf(text, sizeof text, "Starting frame %i", data->frame);
        postMessage(session.client(), TM_STATUS_TEXT, 0, 0, 0, text, uint32_t(std::strlen(text) + 1));
        if (progress != nullptr) progress->debug("[DR] Calling beginFrame()");
        // Carries a restart noticed after the previous image into this frame. The mark is set
        // before beginFrame so that the renderer can see it from the start of the frame.
        if (restarted) {
            sequence->passRestarted = 1;
            restarted = false;
        }
        renderer->beginFrame(data);
        // Raised just around renderImage, because TM_SET_RENDER_STATE_4 acts only while this flag
        // is up.
        renderingImage_.store(true);
        if (progress != nullptr) progress->debug("[DR] Calling renderImage()");
        renderer->renderImage(distributed->renderImageParameter());
        renderingImage_.store(false);
        if (progress != nullptr) {
            progress->debug("[DR] Calling endFrame()");
            // This reads the server's own progress object, while the checks above read the
            // sequence's callback. The state is cleared so that getFrameData does not take the
            // restart for an abort.
            if (progress->getState() == TsUtils::kProgressRestartPass) {
                progress->setState(0);
                restarted = true;
            }
        }
        renderer->endFrame();
    }
    if (progress != nullptr) progress->debug("[DR] Calling endSeqeunce()");
    renderer->endSequence();
}

// Runs a claimed session from scene to shutdown in one call. Each way out ends the session first
// and broadcasts afterwards, so the server is free by the time clients hear of it.
void RenderServer::fetchAndRender(const ThreadMessage&) {
    auto* progress = progress_.load();
    auto* renderer = renderer_.load();
    auto* distributed = distributed_.load();
    if (renderer == nullptr || distributed == nullptr) {
        endSession();
        broadcastServerStarted(true);
        return;
    }
    auto* setActive = static_cast<TsUtils::DistributedRendererSetActiveInterface*>(
        distributed->newInterface(TsUtils::kDistributedRendererSetActiveInterfaceID));
    auto* held = static_cast<TsUtils::DistributedRendererHeldInterface*>(
        distributed->newInterface(TsUtils::kDistributedRendererHeldInterfaceID));
    const ConnectionId client = session.client();
    // The address is read while the connection is still open, for the log lines that follow.
    const std::string from = peerText(client);
    // A session of another kind that took the renderer since the claim keeps it.
    if (held != nullptr && held->activateUnlessHeld() == 0) {
        if (progress != nullptr)
            progress->warning("DR session from %s ended: the renderer is busy with another session",
                              from.c_str());
        // This path returns without deactivating the renderer, because another session holds it.
        postMessage(client, TM_SERVER_BUSY, 0, 0, 0, nullptr, 0);
        endSession();
        broadcastServerStarted(true);
        return;
    }
    // The plain activation is for a distributed renderer without the held interface; with that
    // interface, activateUnlessHeld has already taken it.
    if (held == nullptr && setActive != nullptr) setActive->activate();
    if (progress != nullptr) progress->info("Receiving DR scene from %s", from.c_str());
    const std::vector<uint8_t> request = buildSceneRequest(session.version());
    ThreadMessage result;
    // Cleared before the request, because streamResult writes the load result while the stream is
    // coming in and an old error would end this session.
    sceneLoadResult_.store(0);
    const int received =
        requestStream(result, client, kSceneStreamKind, request.data(), uint32_t(request.size()), nullptr);
    // Both must hold: the request succeeded and the stream ended with TM_PROCESS_STREAM. Only then
    // does the load result below say anything about this scene.
    if (received == 0 || result.code != TM_PROCESS_STREAM) {
        if (progress != nullptr)
            progress->error("Error receiving DR scene (%i), closing DR session", received);
        endSession();
    } else if (const int32_t loaded = sceneLoadResult_.load(); loaded != 0) {
        // A scene the renderer refused is not rendered: the frames would show whatever it held
        // before. The server leaves the render, so that the client does not start it again.
        if (progress != nullptr) progress->error("Error loading DR scene (%i), closing DR session", loaded);
        postMessage(client, TM_SERVER_BUSY, 1, 0, 0, nullptr, 0);
        static const char kNotLoaded[] = "Scene could not be loaded; closing session";
        postMessage(client, TM_STATUS_TEXT, 0, 0, 0, kNotLoaded, sizeof kNotLoaded);
        endSession();
    } else {
        // Opened before the sequence is fetched, so that assets can already be requested while its
        // data and changes are applied.
        enableAssetsTransfer();
        static const char kLoaded[] = "Scene loaded; starting render";
        postMessage(client, TM_STATUS_TEXT, 0, 0, 0, kLoaded, sizeof kLoaded);
        uint64_t index = 0;
        TsUtils::ZelkSequenceData* sequence = fetchSequence(index);
        if (sequence == nullptr) {
            if (progress != nullptr) progress->debug("[DR] sequence data is NULL, aborting");
        } else {
            sequence->sequenceBegun = 1;
            if (sequence->progress != nullptr) sequence->progress->setState(0);
            if (progress != nullptr) progress->debug("[DR] Calling beginSeqeunce()");
            // The renderer's sequence is the one TM_SET_RENDER_STATE and the cache limits read.
            renderer->sequence = sequence;
            renderer->beginSequence(sequence);
            // Has to follow the assignment of renderer->sequence, from which it reads the local
            // limits, and to precede the cleanups that apply them.
            setupCacheLimits();
            renderFrames(sequence, index);
            // From here late render state messages find no callback to act on.
            renderer->sequence = nullptr;
        }
        disableAssetsTransfer();
        // The closing messages go out before endSession, which shuts the connection they travel
        // on.
        postMessage(client, TM_SERVER_BUSY, 1, 0, 0, nullptr, 0);
        static const char kCompleted[] = "Render completed";
        postMessage(client, TM_STATUS_TEXT, 0, 0, 0, kCompleted, sizeof kCompleted);
        if (progress != nullptr) progress->info("Closing DR session from %s", from.c_str());
        endSession();
        cleanupReceivedAssets(false);
    }
    broadcastServerStarted(true);
    // The renderer is given back last, after the failure branches as well as after a completed
    // render.
    if (setActive != nullptr) setActive->deactivate();
}

}  // namespace zdr
