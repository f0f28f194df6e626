// Morvek::PumpSession: one end of a message pump connection, which sends and receives typed
// messages by priority, freestanding or in conversations; its callback and option records; the
// owning handle PumpSessionRef; and PumpSessionGroup, which takes the free messages of many
// sessions in one place.
#pragma once
#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/message.h"

struct timeval;

namespace Morvek {

// 0 no conversation; a generated ID is the session's counter with its side in bit 31.
using ConversationID = uint32_t;
constexpr ConversationID ConvID_Start = 0xFFFFFFFFu;
constexpr ConversationID ConvID_NotInitialized = 0xFFFFFFFEu;

class PumpSession;
class PumpSessionGroup;
struct SendOptionsExtension;

struct PumpErrorInfo {
    // 5 bad data from the peer (or a passed session bound), 7 a file piece could not be read,
    // 8 a received block could not be written; 1 to 6 are the client side's.
    uint32_t reason = 0;
    uint32_t httpErrorCode = 0xFFFFFFFFu;
    int32_t osError = -1;
    uint32_t flags = 0;
    const char* text = "";
    Err error;
    AssetFile::Ref file;
    int32_t value = 0;
    const char* detail = "";
};

struct PumpEventInfo {
    // 1 a received message had no object for its code, 3 connect finished, 4 a received block
    // was written (number in blockNumber).
    uint32_t kind = 0;
    uint32_t code = 0;
    uint32_t blockNumber = 0;
    AssetFile::Ref file;
};

struct PumpCallbacks {
    class MsgReceivedInfo {
    public:
        // Keeps the message queued for a receive that asks for it.
        virtual void claimMessage() = 0;
        Message* message = nullptr;

    protected:
        ~MsgReceivedInfo() = default;
    };

    uint64_t structSize = 96;
    void (*disconnectedCb)(PumpSession* session, int reason, void* user) = nullptr;
    void (*sessionDestroyedCb)(PumpSession* session, void* user) = nullptr;
    Message* (*messageFactory)(PumpSession* session, void* user, const MessageCode* code) = nullptr;
    void (*errorCb)(PumpSession* session, const PumpErrorInfo& info, void* user) = nullptr;
    void (*eventCb)(PumpSession* session, const PumpEventInfo& info, void* user) = nullptr;
    void (*msgReceivedCb)(PumpSession* session, MsgReceivedInfo* info, void* user) = nullptr;
    void (*connectedCb)(PumpSession* session, void* user) = nullptr;
    void (*userTimedCb)(PumpSession* session, void* user, timeval* rearm, void* userEventId) = nullptr;
    void (*incomingFileAttachmentCb)(PumpSession* session, IncomingFileAttachmentInfo& info,
                                     void* user) = nullptr;
    int32_t pingIntervalMs = 5000;
    int32_t maxChunkBytes = 0x40000;
    int32_t attachmentPieceBytes = 0x10000;
};

struct MORVEK_API SendMessageOptions {
    enum Flags : uint32_t { OwnsMessage = 1, FixedConversationStarter = 2 };

    SendMessageOptions() = default;
    SendMessageOptions(const SendMessageOptions&) = delete;
    SendMessageOptions& operator=(const SendMessageOptions&) = delete;
    ~SendMessageOptions() { freeMem(); }

    // Delivered only after every freestanding message sent before it.
    mvbool becomeBarrierMessage(Err& err);
    // A barrier that ends the session.
    mvbool becomeEndOfSessionMessage(Err& err, unsigned delaySeconds);
    // Delivered only after the listed freestanding messages of this session.
    mvbool doNotDeliverBefore(Err& err, const MessageFullID* ids, int count);
    mvbool reduceOutgoingLatency(Err& err);
    void setFixedConversationIDStarter(ConversationID id) {
        convID = id;
        flags |= FixedConversationStarter;
    }
    void freeMem();

    uint32_t structSize = 40;
    uint32_t flags = 0;
    SendOptionsExtension* ext = nullptr;
    Message* message = nullptr;
    MessageFullID assignedId = 0;
    ConversationID convID = ConvID_NotInitialized;
};

struct MORVEK_API ReceiveMessageOptions {
    enum InFlags : uint32_t { Block = 0x10000, Raw = 0x20000, StallAfterDelivery = 0x40000 };
    enum OutFlags : uint32_t { NoMoreMessages = 1, EndsConversation = 2, NextIsComplete = 4, Stalled = 8 };

    MessageCodeSet::TestResult messageCodeMatchesFreeMessagesFilter(MessageCode code) const;

    uint32_t structSize = 48;
    uint32_t inFlags = 0;
    uint32_t outFlags = 0;
    ConversationID convID = 0;
    Message* message = nullptr;
    MessageCodeSetEntry* freeMessagesFilter = nullptr;
    MessageFullID explicitId = 0;
    uint64_t reserved = 0;
};

class PumpSessionRef;
struct PumpConnectInfo;
class OneShotEvent;
class Headers;

struct NewLocalPumpInfo {
    uint32_t structSize = sizeof(NewLocalPumpInfo);
    const PumpCallbacks* cliToServerCallbacks = nullptr;
    void* cliToServerUser = nullptr;
    const PumpCallbacks* srvToClientCallbacks = nullptr;
    void* srvToClientUser = nullptr;
};

class MORVEK_API PumpSession {
public:
    PumpSession(const PumpSession&) = delete;
    PumpSession& operator=(const PumpSession&) = delete;
    virtual ~PumpSession();

    mvbool send(Err& err, SendMessageOptions& options);
    mvbool receive(Err& err, ReceiveMessageOptions& options);
    void abort();
    mvbool isInAbortState() const;
    void incrementUseCount();
    void decrementUseCount();
    mvbool cancelFreestandingMessage(Err& err, MessageFullID id);
    mvbool cancelMessagesByType(Err& err, MessageCode code);
    mvbool unstallConversationReceiveQueue(Err& err, ConversationID id);
    mvbool installTimedCallback(Err& err, void* userEventId, const timeval* delay);

    // A connected pair inside this process; both handles must be empty and ext null.
    static mvbool NewInProcessLocal(Err& err, const NewLocalPumpInfo& info, PumpSessionRef& cliToServer,
                                    PumpSessionRef& srvToClient, void* ext);

    // A session that connects to a server's pump endpoint (pump_clientside.h); nothing touches
    // the network until connectToServer. ext must be null.
    static mvbool NewClientSide(Err& err, const PumpConnectInfo& info, const PumpCallbacks* callbacks,
                                void* user, PumpSessionRef& cliToServer, void* ext);
    // Queues the downstream request; the outcome comes later (the connect-done event, errorCb).
    mvbool connectToServer(Err& err, const Headers* headers, const char* extraQuery);
    mvbool getConnectDoneEventObject(Err& err, OneShotEvent& event) const;
    // Blocks until the attempt is over; false at once for other kinds of session.
    mvbool waitConnectDone() const;

protected:
    PumpSession() = default;
};

class MORVEK_API PumpSessionRef {
public:
    PumpSessionRef() = default;
    // Takes a use of its own.
    explicit PumpSessionRef(PumpSession* session);
    PumpSessionRef(const PumpSessionRef& other);
    PumpSessionRef& operator=(const PumpSessionRef& other);
    ~PumpSessionRef();

    PumpSession* get() const { return m_session; }
    PumpSession* operator->() const { return m_session; }
    explicit operator bool() const { return m_session != nullptr; }
    void reset();
    // Takes over a use the caller already holds.
    void adopt(PumpSession* session);

    class MORVEK_API Array {
    public:
        explicit Array(int count);
        Array(const Array& other);
        Array& operator=(const Array&) = delete;
        ~Array();
        PumpSessionRef& operator[](int i) { return m_refs[i]; }
        int count() const { return m_count; }

    private:
        PumpSessionRef* m_refs;
        int m_count;
    };

private:
    PumpSession* m_session = nullptr;
};

struct PumpGroupCallbacks {
    uint64_t structSize = 16;
    void (*freeMessageCb)(PumpSessionGroup* group, Message* message, void* user) = nullptr;
};

struct PumpSessionGroupPrivate;

class MORVEK_API PumpSessionGroup {
public:
    PumpSessionGroup();
    PumpSessionGroup(const PumpSessionGroup&) = delete;
    PumpSessionGroup& operator=(const PumpSessionGroup&) = delete;
    // Aborts every member and waits until all have left.
    ~PumpSessionGroup();

    void abortAll();
    mvbool addToGroup(Err& err, const PumpSessionRef& session);
    void setCallbacks(const PumpGroupCallbacks* callbacks, void* user);
    // Takes the first queued free message the filter accepts, highest priority first; with the
    // block flag waits for one, or until the last member has left (output flag 1).
    mvbool receive(Err& err, ReceiveMessageOptions& options);

    PumpSessionGroupPrivate* privatePart() const { return m_private; }

private:
    PumpSessionGroupPrivate* m_private;
};

// Library-wide bounds of what one peer can make a session hold; passing one fails the session.
MORVEK_API uint64_t maxIncompleteIncomingBytes();
MORVEK_API void setMaxIncompleteIncomingBytes(uint64_t bytes);
MORVEK_API uint32_t maxOpenPeerConversations();
MORVEK_API void setMaxOpenPeerConversations(uint32_t count);

}  // namespace Morvek
