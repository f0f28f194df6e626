#include "utils/morvek_networking/include/morvek_networking/pump_serverside.h"

#include <event2/buffer.h>
#include <evhtp/evhtp.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "utils/morvek_networking/include/morvek_networking_private/pump_http_private.h"

namespace Morvek::Networking {

class PumpServerSide;

// Sessions by ID; looked up by the upstream requests of any worker.
struct ServerPumpEndpoint::Sessions {
    std::mutex lock;
    std::unordered_map<uint64_t, PumpServerSide*> byId;
};

namespace {

void sendHeaders(IncomingPumpConnectionRequest* request) {
    evhtp_request* r = request->httpRequest();
    for (Headers::const_iterator h = request->responseHeaders().enumerate(); !h.atEnd(); h.next())
        evhtp_headers_add_header(r->headers_out, evhtp_header_new(h.keyName(), h.value(), 1, 1));
}

void reply(IncomingPumpConnectionRequest* request, int status, const std::string& body) {
    evbuffer_add(request->httpRequest()->buffer_out, body.data(), body.size());
    evhtp_send_reply(request->httpRequest(), status);
}

}  // namespace

ServerPumpEndpoint::ServerPumpEndpoint(const TsUtils::CharString& pathPrefix, void* data)
    : PumpEndpointBase(pathPrefix, data), m_sessions(new Sessions) {}

ServerPumpEndpoint::~ServerPumpEndpoint() { delete m_sessions; }

mvbool ServerPumpEndpoint::acceptsDownstream() const { return callbacks.connect != nullptr; }

mvbool ServerPumpEndpoint::onDownstreamRequest(IncomingPumpConnectionRequest* request) {
    PumpCallbacks sessionCallbacks;
    void* sessionUser = nullptr;
    const int refused = callbacks.connect(request, userData, &sessionCallbacks, &sessionUser);
    if (refused) {
        request->responseHeaders().set("X-MorvekGroup-Explicit-Refuse-Pump-Connection", "1");
        sendHeaders(request);
        const TsUtils::CharString& text = request->refuseMessage();
        reply(request, refused,
              text.empty() ? std::string("Pump connection refused") : std::string(text.c_str()));
        return true;
    }
    if (!sessionCallbacks.messageFactory) {
        reply(request, 500,
              "PumpEndpointCallbacks::connect did not fill in messageFactory callback, this is a bug");
        return true;
    }
    // Accepting sessions comes with the server side of the session.
    reply(request, 500, "Pump sessions are not served yet");
    return true;
}

mvbool ServerPumpEndpoint::onUpstreamRequest(IncomingPumpConnectionRequest* request) {
    uint64_t s = 0, cid = 0;
    if (!parseUpstreamIds(request->getUrlParam("s"), request->getUrlParam("cid"), s, cid)) {
        reply(request, 200, upstreamMissingIdsLine());
        return true;
    }
    PumpServerSide* session = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_sessions->lock);
        const auto found = m_sessions->byId.find(s);
        if (found != m_sessions->byId.end()) session = found->second;
    }
    if (!session) {
        reply(request, 200, upstreamBadSessionLine(cid, s));
        return true;
    }
    // Sessions join the table once the server side accepts them.
    return false;
}

}  // namespace Morvek::Networking
