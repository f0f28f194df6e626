// LiveLinkController: the live-link servers as the application controls them. It starts and
// stops them and changes their port from the main window, and follows their connection on
// every idle tick: the window and the tools in use step aside while a client is connected. It
// reaches the application only through its host.
#pragma once

#include <functional>
#include <utility>

#include "src/app/host_part.h"
#include "src/app/live_link_watch.h"

class AppProps;

namespace kestrix {

class LiveLinkHost;
struct LiveLinkReadings;

class LiveLinkController : private HostPart<LiveLinkHost> {
public:
    using HostPart::HostPart;

    // ---- Control from the main window (live_link_controller.cpp). Every change happens under
    // the live-link lock with the changing mark set.
    // The effective port: the override when above 0, else the preference.
    int port() const;
    // The port the servers start on with the program, 0 when they do not start: none unless
    // startLiveLinkServerWithApp is set; KESTRIX_LIVE_LINK_PORT, when it holds 0 to 65535, wins
    // over the preferences, 0 keeping the servers off (test runs that must not meet on one port).
    static int startupPort(const AppProps& props);
    void startServers();
    void stopServers();
    // Asks for the port (the dialog's range 1024 to 65535), which becomes the preference in
    // place of any override; running servers move to it.
    void changePort();
    // Replaces the port dialog (tests): answers the port, ok false when cancelled.
    void setPortQuestion(std::function<int(int preset, bool& ok)> question) {
        m_portQuestion = std::move(question);
    }

    // ---- The connection (live_link_connection.cpp)
    // As the idle tick last saw it; read also by the command server's threads.
    LiveLinkInfo info() const { return m_watch.seen(); }
    // The idle tick's look at the servers, under their lock: a client's connection closes the
    // home screen, ends the focus pause, loads the scene it sent, and hides the window and sets
    // the tool in use aside until it goes; every change is announced. A file the host appended
    // that could not be read is told in the window's status line.
    void followConnection();
    // After a live-link batch that created or deleted plugins: "Original Camera" follows the
    // scene's first camera and the render size follows the active camera.
    void followLiveLinkCameras();

private:
    // Whether servers in that state start (or restart) on the port.
    static bool startsOn(int port, const LiveLinkReadings& readings);

    LiveLinkWatch m_watch;  // the connection as last seen, and the tool set aside
    int m_appendFailuresSeen = 0;
    std::function<int(int, bool&)> m_portQuestion;
};

}  // namespace kestrix
