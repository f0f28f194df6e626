// The messages of the second live-link protocol: each carries one protobuf payload in the
// pump's body and its change buffers as memory attachments. The payload types are only
// declared here; sources that read their fields include "protobuf_messages/livelink.pb.h".
#pragma once
#include <cstdint>
#include <memory>

#include "utils/morvek_networking/include/morvek_networking/message.h"

namespace Morvek {

class PumpSessionRef;

namespace DR2 {

// The base of the distributed-rendering messages; it adds nothing to Message.
class DR2Message : public Message {
protected:
    DR2Message() = default;
};

}  // namespace DR2

namespace LiveLink {

namespace Proto {
class MsgBeginLiveLinkJob;
class MsgJobAcceptedByLiveLinkServer;
class MsgClientBeginFrame;
class MsgRequestMainSceneStreamFromClient;
class MsgReceiveMainSceneStreamFromClient;
class MsgReceiveSceneUpdateFromClient;
class MsgObjectManipulation;
}  // namespace Proto

enum MessageCodes : int32_t {
    kBeginLiveLinkJob = 10000,
    kJobAcceptedByLiveLinkServer = 10001,
    kClientBeginFrame = 10002,
    kRequestMainSceneStreamFromClient = 10003,
    kReceiveMainSceneStreamFromClient = 10004,
    kReceiveSceneUpdateFromClient = 10005,
    kObjectManipulation = 10006,
};

// A busy server's refusal text, with HTTP 200: another host is connected.
constexpr const char* kBusyReason = "MVR_REJECTED_BECAUSE_BUSY";

// The memory attachments that hold change buffers.
enum AttachmentIds : uint32_t {
    kSceneUpdateAttachment = 100,
    kMainSceneAttachment = 102,
    kFrameChangesAttachment = 110,
};

// How a message may be sent: which conversation IDs its send options may carry.
enum class SendType {
    ConversationStarter,  // ConvID_Start, or a fixed starter whose low 31 bits are 1 to 3071
    InConversation,       // neither freestanding nor a new conversation
    Freestanding,         // conversation 0 only
};

template <class Payload, int32_t Code, SendType Type>
class LiveLinkMessage : public DR2::DR2Message {
public:
    static constexpr int32_t kCode = Code;

    LiveLinkMessage();
    ~LiveLinkMessage() override;
    void release() override;
    void serializePayload(Err& err, Buffer& out) override;
    Err deserializePayload(DeserializeInfo& info, Buffer& payload) override;
    mvbool validateBeforeSend(Err& err, PumpSession* session, SendMessageOptions& options) override;

    Payload& payload() { return *m_payload; }
    const Payload& payload() const { return *m_payload; }

private:
    Payload* m_payload;
};

class BeginLiveLinkJob final
    : public LiveLinkMessage<Proto::MsgBeginLiveLinkJob, kBeginLiveLinkJob, SendType::ConversationStarter> {};
class JobAcceptedByLiveLinkServer final
    : public LiveLinkMessage<Proto::MsgJobAcceptedByLiveLinkServer, kJobAcceptedByLiveLinkServer,
                             SendType::InConversation> {};
class ClientBeginFrame final
    : public LiveLinkMessage<Proto::MsgClientBeginFrame, kClientBeginFrame, SendType::InConversation> {
public:
    bool hasSceneChanges() const;
};
class RequestMainSceneStreamFromClient final
    : public LiveLinkMessage<Proto::MsgRequestMainSceneStreamFromClient, kRequestMainSceneStreamFromClient,
                             SendType::InConversation> {};
class ReceiveMainSceneStreamFromClient final
    : public LiveLinkMessage<Proto::MsgReceiveMainSceneStreamFromClient, kReceiveMainSceneStreamFromClient,
                             SendType::InConversation> {};
class ReceiveSceneUpdateFromClient final
    : public LiveLinkMessage<Proto::MsgReceiveSceneUpdateFromClient, kReceiveSceneUpdateFromClient,
                             SendType::InConversation> {};
class ObjectManipulation final
    : public LiveLinkMessage<Proto::MsgObjectManipulation, kObjectManipulation, SendType::Freestanding> {};

// Owns a message and frees it through its own release.
struct MessageRelease {
    void operator()(Message* message) const {
        if (message) message->release();
    }
};
using MessagePtr = std::unique_ptr<Message, MessageRelease>;

// The reply to a job: empty payload, priority 4.
JobAcceptedByLiveLinkServer* newJobAccepted();
// An object's new position for the client, priority 4; name is neither null nor empty.
ObjectManipulation* newObjectManipulation(const char* name, float x, float y, float z);

// The pump's message factory for live-link sessions: an empty message for codes 10000 to
// 10006, else null (the pump treats the message as unknown).
Message* createLiveLinkMessage(int32_t code);

// A host's session on a second-protocol server at host:port, its messages made by the factory
// above; true once the server accepted it (false also for a refusal, the busy one included).
bool connectHostSession(Err& err, const char* host, int32_t port, PumpSessionRef& session);

}  // namespace LiveLink
}  // namespace Morvek
