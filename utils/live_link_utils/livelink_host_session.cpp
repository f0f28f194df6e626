// A host's session on a second-protocol server, apart from the messages, so that what compiles
// the messages alone (the fuzz target) needs nothing of the client side.
#include "utils/live_link_utils/livelink_messages.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"
#include "utils/morvek_networking/include/morvek_networking/pump_clientside.h"

namespace Morvek::LiveLink {

namespace {

Message* hostMessageFactory(PumpSession*, void*, const MessageCode* code) {
    return code ? createLiveLinkMessage(code->code) : nullptr;
}

}  // namespace

bool connectHostSession(Err& err, const char* host, int32_t port, PumpSessionRef& session) {
    PumpConnectInfo info;
    info.serverHost = host;
    info.serverPort = port;
    info.endpoint = "/dr2/livelink/";
    PumpCallbacks callbacks;
    callbacks.messageFactory = hostMessageFactory;
    return PumpSession::NewClientSide(err, info, &callbacks, nullptr, session, nullptr) &&
           session->connectToServer(err, nullptr, "?service=livelink&proto=200") &&
           session->waitConnectDone() && !session->isInAbortState();
}

}  // namespace Morvek::LiveLink
