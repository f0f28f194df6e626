// LiveLink2Manager: the server of the second live-link protocol. An HTTP server with one pump
// endpoint under "/dr2/livelink/" accepts at most one client session at a time; the session's
// own thread hands every change buffer the client attaches to the receiver and sends the
// viewport's object moves back.
#pragma once

#include <cstdint>
#include <memory>

namespace kestrix {
struct LogHandler;
}

namespace Morvek {
class Err;
}

namespace TsUtils {
class ZelkDistributedRenderer;
}

namespace nebx {

class LiveLinkExtraRoutes;

class ILiveLink2Sender {
public:
    virtual ~ILiveLink2Sender() = default;
    // False without a started session or with a missing or empty name.
    virtual bool sendObjectManipulation(const char* name, const float translation[3]) = 0;
    // True while a session thread holds the receiver active.
    virtual bool isSessionActive() = 0;
};

class LiveLink2Manager : public ILiveLink2Sender {
public:
    // Where the server listens: the loopback addresses, or every interface.
    enum class Interfaces { Loopback, All };

    LiveLink2Manager(TsUtils::ZelkDistributedRenderer* receiver, const kestrix::LogHandler& log);
    ~LiveLink2Manager() override;
    LiveLink2Manager(const LiveLink2Manager&) = delete;
    LiveLink2Manager& operator=(const LiveLink2Manager&) = delete;

    // Listens on port (IPv4 and IPv6; a machine without IPv6 serves IPv4 alone). On any
    // failure nothing stays behind: the server is stopped and its endpoint removed, so that
    // the next start can succeed. With routes, every other path is answered by them.
    bool start(Morvek::Err& err, int32_t port, Interfaces interfaces = Interfaces::Loopback,
               LiveLinkExtraRoutes* routes = nullptr);
    // The routes are no longer called once this returns (a call under way has ended); their
    // paths are answered 503 until the next start.
    void detachRoutes();
    // Whether the running server answers extra routes.
    bool servesRoutes() const;
    // Ends the current session and stops the server and the worker; start may follow.
    void destroy();
    // The port the server was started on, 0 when stopped.
    int32_t secondPort() const;
    // A session whose host has not begun a single message this long after it connected is
    // ended, so that a peer that connects and sends nothing cannot keep every host out. Once a
    // message has begun nothing is timed: a host may wait for its user as long as it likes.
    static constexpr uint32_t kFirstMessageWaitMs = 120000;
    void setFirstMessageWaitMs(uint32_t ms);
    // Tests: called on an ending session's thread once it has let go of its pump, before it
    // gives back the receiver, so that a test can hold a session there.
    void setSessionEndingHook(void (*hook)(void* user), void* user);
    // Tests: called on the session's thread with each message it received, before the message
    // is handed on, so that a test can hold a message that has reached the server.
    void setMessageHook(void (*hook)(void* user), void* user);
    // Whether messages of the host have reached the server and wait to be handed to the
    // receiver: their changes are not in the receiver yet.
    bool messagesWaiting() const;

    bool sendObjectManipulation(const char* name, const float translation[3]) override;
    bool isSessionActive() override;

    struct State;

private:
    std::unique_ptr<State> m_state;
};

}  // namespace nebx
