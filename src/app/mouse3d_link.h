// Mouse3DLink: the application's side of the 3D mouse. It makes the navigation on the editing
// core's camera where the machine has the device's library, opens its session again after every
// scene load and drives its frame clock from the viewport frame. It reaches the application only
// through its host.
#pragma once

#include <functional>
#include <memory>

namespace navlib {
class Nav3DLibrary;
}

namespace nebx {
class Mouse3DNavigation;
}

namespace kestrix {

class Mouse3DLinkHost;

class Mouse3DLink {
public:
    explicit Mouse3DLink(Mouse3DLinkHost& host);
    ~Mouse3DLink();
    Mouse3DLink(const Mouse3DLink&) = delete;
    Mouse3DLink& operator=(const Mouse3DLink&) = delete;

    // Enabled at start-up and again after every scene load; none without the library (the
    // failure logged once).
    bool enable(std::shared_ptr<navlib::Nav3DLibrary> library = nullptr);
    // The navigation goes (shutdown, before the core).
    void reset();
    nebx::Mouse3DNavigation* navigation() const { return m_navigation.get(); }
    // The viewport frame's clock (monotonic nanoseconds); nothing without a navigation.
    void writeFrameTime();
    // A key press or release the 3D mouse's commands send into the viewport input.
    std::function<void(int key, bool press)> keySink;

private:
    class NavigationHost;
    Mouse3DLinkHost& m_host;
    std::unique_ptr<NavigationHost> m_navigationHost;
    std::unique_ptr<nebx::Mouse3DNavigation> m_navigation;
    bool m_failureLogged = false;
};

}  // namespace kestrix
