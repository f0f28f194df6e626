// LiveLinkExtraRoutes: the routes of another local HTTP server whose port the second live-link
// server comes to listen on. Only one socket can hold a port, so while both would, the live-link
// server holds it and answers every path outside its pump endpoint through these routes; the
// other server stops listening meanwhile and listens again once the live-link server stops or
// moves. The application's command server implements it.
#pragma once

#include <string>

namespace nebx {

class LiveLinkExtraRoutes {
public:
    struct Request {
        std::string method;
        std::string path;  // without the query
        std::string host;  // the Host header, empty without one
        std::string contentEncoding;
        std::string body;
        bool hasOrigin = false;     // an Origin header, also an empty one
        bool loopbackPeer = false;  // the connection comes from a loopback address
    };
    struct Reply {
        int status = 404;
        std::string body;
        bool json = false;
    };

    virtual ~LiveLinkExtraRoutes() = default;
    // The port the routes belong to: the one the other server listens on, or gave up to the
    // live-link server; 0 when neither.
    virtual int routesPort() = 0;
    // Called on an HTTP worker thread of the live-link server, never with the live-link lock.
    virtual Reply answerRoute(const Request& request) = 0;
    // The other server stops listening on its port, and listens on it again; on the GUI thread.
    virtual void yieldPort() = 0;
    virtual void resumePort() = 0;
};

}  // namespace nebx
