// UsageWiring: the update check's time stamps and the usage marks of the features the user
// tries. The update link's click is stamped always; the window's, the preferences' and the
// application's signals mark features only when usage statistics were on at start-up. It
// reaches the application only through its host.
#pragma once

#include <cstdint>
#include <functional>

#include "src/app/host_part.h"

namespace kestrix {

class UsageWiringHost;

class UsageWiring : private HostPart<UsageWiringHost> {
public:
    using HostPart::HostPart;

    // Once, when the window and the property objects exist (later calls do nothing); the
    // usage handlers only when usage statistics are on now.
    void connectHandlers();
    // The version check answered: the time the handlers were made is stamped.
    void onVersionChecked();
    // The update link was clicked: its time is stamped and the feature marked.
    void onUpdateLinkClicked();
    // Seconds since the epoch, replaceable for tests.
    std::function<int64_t()> epochSeconds;
    // The usage marks are connected: usage statistics were on at start-up.
    bool marking() const { return m_marking; }

private:
    bool m_connected = false;
    bool m_marking = false;
    int64_t m_versionHandlerTime = 0;
};

}  // namespace kestrix
