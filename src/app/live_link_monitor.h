// The application's reading of the live link over the core's receiver: its lock is the
// receiver's live-link lock, a client is connected while the receiver is active, and a new
// scene is ready when an activation waits with the scene sent and complete.
#pragma once

#include "src/app/app_services.h"

namespace nebx {
class LiveLinkServers;
}

namespace kestrix {

class ReceiverLiveLinkMonitor final : public LiveLinkMonitor {
public:
    // The live link read from now on (null: none, everything reads false).
    void attach(nebx::LiveLinkServers* servers);
    void lock() override;
    void unlock() override;
    void setGuiReading(bool reading) override { m_guiReading = reading; }
    LiveLinkReadings read() override;
    bool guiReading() const { return m_guiReading; }

private:
    nebx::LiveLinkServers* m_servers = nullptr;
    nebx::LiveLinkServers* m_locked = nullptr;  // whose lock lock() took
    bool m_guiReading = false;
};

}  // namespace kestrix
