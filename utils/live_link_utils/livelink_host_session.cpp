// A host's session on a second-protocol server, apart from the messages, so that what compiles
// the messages alone (the fuzz target) needs nothing of the client side.
#include "utils/live_link_utils/livelink_messages.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

#include <atomic>
#include <mutex>
#include <string>

namespace Morvek::LiveLink {

namespace {

Message* hostMessageFactory(PumpSession*, void*, const MessageCode* code) {
    return code ? createLiveLinkMessage(code->code) : nullptr;
}

// Whether the connection attempt failed, and the server's reason when it refused: its end
// alone does not say, and a session whose attempt failed is not aborted. It lives as long as
// the session.
struct Attempt {
    std::atomic<bool> failed{false};
    std::mutex lock;
    bool refused = false;
    std::string reason;
};

void onAttemptError(PumpSession*, const PumpErrorInfo& info, void* user) {
    // The first flag: the failure ended the connection attempt.
    if (!(info.flags & 1)) return;
    auto* attempt = static_cast<Attempt*>(user);
    // Reason 4: the server's explicit refusal, with its text.
    if (info.reason == 4) {
        std::lock_guard<std::mutex> hold(attempt->lock);
        attempt->refused = true;
        attempt->reason = info.text ? info.text : "";
    }
    attempt->failed = true;
}

void onSessionGone(PumpSession*, void* user) { delete static_cast<Attempt*>(user); }

}  // namespace

bool connectHostSession(Err& err, const char* host, int32_t port, PumpSessionRef& session) {
    PumpConnectInfo info;
    info.serverHost = host;
    info.serverPort = port;
    info.endpoint = "/dr2/livelink/";
    PumpCallbacks callbacks;
    callbacks.messageFactory = hostMessageFactory;
    callbacks.errorCb = onAttemptError;
    callbacks.sessionDestroyedCb = onSessionGone;
    auto* attempt = new Attempt;
    if (!PumpSession::NewClientSide(err, info, &callbacks, attempt, session, nullptr)) {
        delete attempt;
        return false;
    }
    if (!session->connectToServer(err, nullptr, "?service=livelink&proto=200") ||
        !session->waitConnectDone() || session->isInAbortState())
        return false;
    if (!attempt->failed) return true;
    {
        std::lock_guard<std::mutex> hold(attempt->lock);
        if (attempt->refused) {
            const std::string& why = attempt->reason;
            if (why == kBusyReason)
                return MV_SET_ERROR(err, ErrCode::kServiceRefused,
                                    "the live-link server on %s:%d is busy: another host is connected (%s)",
                                    host, int(port), why.c_str());
            return MV_SET_ERROR(err, ErrCode::kServiceRefused, "the live-link server on %s:%d refused: %.*s",
                                host, int(port), 256, why.empty() ? "no reason given" : why.c_str());
        }
    }
    // No server on the port, or an answer that is not a live-link server's.
    return MV_SET_ERROR(err, ErrCode::kConnectFailed, "no live-link server answered on %s:%d", host,
                        int(port));
}

}  // namespace Morvek::LiveLink
