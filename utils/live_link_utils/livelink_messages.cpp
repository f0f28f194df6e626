/*
 * Implements the live-link messages as one template over payload type, code and send type, and
 * instantiates it for the payloads used, so that other sources can work with payload types that
 * are merely declared. On the way out, validateBeforeSend checks the conversation ID against the
 * send type and serializePayload writes the protobuf bytes into the pump's buffer. On the way in,
 * createLiveLinkMessage picks an empty message by its code and deserializePayload fills it.
 * Messages are made with new and give themselves up through release, which also frees the payload.
 */
#include "utils/live_link_utils/livelink_messages.h"

#include "protobuf_messages/livelink.pb.h"
#include "utils/morvek_networking/include/morvek_networking/pump.h"

namespace Morvek::LiveLink {

namespace {

// Conversation IDs below the generated range that a client may fix for its job.
constexpr uint32_t kLastFixedStarter = 3071;

// The top bit is masked off for starters, so 0x80000BFF passes with low bits 3071, while 3072 is
// refused. ConvID_Start is compared whole, before the range counts. InConversation does not check
// that the conversation exists, just that the ID is neither 0 nor ConvID_Start.
bool sendTypeAllows(SendType type, ConversationID convID) {
    switch (type) {
        case SendType::ConversationStarter: {
            const uint32_t low = convID & 0x7FFFFFFFu;
            return convID == ConvID_Start || (low >= 1 && low <= kLastFixedStarter);
        }
        case SendType::InConversation:
            return convID != 0 && convID != ConvID_Start;
        case SendType::Freestanding:
            return convID == 0;
    }
    // Reached when the value is none of the enumerators; such a send is refused.
    return false;
}

}  // namespace

template <class Payload, int32_t Code, SendType Type>
LiveLinkMessage<Payload, Code, Type>::LiveLinkMessage() : m_payload(new Payload) {
    code = Code;
}

template <class Payload, int32_t Code, SendType Type>
LiveLinkMessage<Payload, Code, Type>::~LiveLinkMessage() {
    delete m_payload;
}

// Deletes the message itself, so it must have come from new and must not be touched afterwards.
template <class Payload, int32_t Code, SendType Type>
void LiveLinkMessage<Payload, Code, Type>::release() {
    delete this;
}

template <class Payload, int32_t Code, SendType Type>
void LiveLinkMessage<Payload, Code, Type>::serializePayload(Err& err, Buffer& out) {
    // A payload with required fields unset is reported through err before the output buffer is
    // touched.
    if (!m_payload->IsInitialized()) {
        MV_SET_ERROR(err, ErrCode::kNotAllowed, "Message payload not fully initialized");
        return;
    }
    // ByteSizeLong also caches the sizes of nested messages, which SerializeWithCachedSizesToArray
    // relies on. The payload must not change between the two calls.
    const size_t size = m_payload->ByteSizeLong();
    auto* block = static_cast<uint8_t*>(out.expandToContiguousBlock(size));
    // An empty payload is valid and writes nothing, so the block pointer does not matter here.
    if (size == 0) return;
    uint8_t* end = block ? m_payload->SerializeWithCachedSizesToArray(block) : nullptr;
    // A null block leaves end null, which cannot match a nonzero size, so it ends in the same
    // error as a wrong byte count.
    if (end != block + size)
        MV_SET_ERROR(err, ErrCode::kRejected, "Protobuf serialization size consistency error");
}

template <class Payload, int32_t Code, SendType Type>
Err LiveLinkMessage<Payload, Code, Type>::deserializePayload(DeserializeInfo& info, Buffer& payload) {
    const size_t size = payload.getLength();
    // Parsing needs one contiguous run of bytes. An empty payload gets a non-null pointer instead,
    // so that it too goes through the parser.
    const void* bytes = size ? payload.pullup(SIZE_MAX) : "";
    // ParseFromArray takes an int length, so a larger size is refused before the cast could turn
    // it negative.
    if (bytes && size <= static_cast<size_t>(INT32_MAX) &&
        m_payload->ParseFromArray(bytes, static_cast<int>(size)))
        return Err();
    // A payload that does not parse aborts the session.
    info.failureIsFatal = 1;
    return Err::Make(ErrCode::kProtocolError, __FILE__, __LINE__, "protobuf failed to deserialize");
}

template <class Payload, int32_t Code, SendType Type>
mvbool LiveLinkMessage<Payload, Code, Type>::validateBeforeSend(Err& err, PumpSession*,
                                                                SendMessageOptions& options) {
    if (sendTypeAllows(Type, options.convID)) return true;
    MV_SET_ERROR(err, ErrCode::kRejected, "Incorrect send type");
    return false;
}

// The template bodies are visible in this source alone, so a new message needs an instantiation
// here as well as a case in createLiveLinkMessage. The payload types must be complete at this
// point because the destructor deletes them.
template class LiveLinkMessage<Proto::MsgBeginLiveLinkJob, kBeginLiveLinkJob, SendType::ConversationStarter>;
template class LiveLinkMessage<Proto::MsgJobAcceptedByLiveLinkServer, kJobAcceptedByLiveLinkServer,
                               SendType::InConversation>;
template class LiveLinkMessage<Proto::MsgClientBeginFrame, kClientBeginFrame, SendType::InConversation>;
template class LiveLinkMessage<Proto::MsgRequestMainSceneStreamFromClient, kRequestMainSceneStreamFromClient,
                               SendType::InConversation>;
template class LiveLinkMessage<Proto::MsgReceiveMainSceneStreamFromClient, kReceiveMainSceneStreamFromClient,
                               SendType::InConversation>;
template class LiveLinkMessage<Proto::MsgReceiveSceneUpdateFromClient, kReceiveSceneUpdateFromClient,
                               SendType::InConversation>;
template class LiveLinkMessage<Proto::MsgObjectManipulation, kObjectManipulation, SendType::Freestanding>;

bool ClientBeginFrame::hasSceneChanges() const { return payload().has_scene_changes(); }

JobAcceptedByLiveLinkServer* newJobAccepted() {
    auto* message = new JobAcceptedByLiveLinkServer;
    message->priority = 4;
    return message;
}

ObjectManipulation* newObjectManipulation(const char* name, float x, float y, float z) {
    auto* message = new ObjectManipulation;
    auto* position = new Proto::Vector;
    position->set_x(x);
    position->set_y(y);
    position->set_z(z);
    Proto::MsgObjectManipulation& payload = message->payload();
    // The payload takes ownership of position and frees it along with the message.
    payload.set_allocated_position(position);
    payload.set_name(name);
    payload.set_int_value(0);
    message->priority = 4;
    return message;
}

Message* createLiveLinkMessage(int32_t code) {
    switch (code) {
        case kBeginLiveLinkJob:
            return new BeginLiveLinkJob;
        case kJobAcceptedByLiveLinkServer:
            return new JobAcceptedByLiveLinkServer;
        case kClientBeginFrame:
            return new ClientBeginFrame;
        case kRequestMainSceneStreamFromClient:
            return new RequestMainSceneStreamFromClient;
        case kReceiveMainSceneStreamFromClient:
            return new ReceiveMainSceneStreamFromClient;
        case kReceiveSceneUpdateFromClient:
            return new ReceiveSceneUpdateFromClient;
        case kObjectManipulation:
            return new ObjectManipulation;
        default:
            return nullptr;
    }
}

}  // namespace Morvek::LiveLink
