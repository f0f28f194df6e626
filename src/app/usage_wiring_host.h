// What the usage wiring needs of the application: the property objects and the window whose
// signals it follows, the object its handlers live as long as, the session's usage record, and
// the application's own signals of a copied viewport and a live-link connection. The
// application implements it; the wiring reaches nothing else of it.
#pragma once

#include <functional>

#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class SceneProps;

namespace kestrix {

class TamiroTelemetry;

class UsageWiringHost : public AppHoldings {
public:
    // The parent of the wiring's relay and the context of its connections.
    virtual QObject& connectionContext() = 0;
    // The main window's object, whose signals are found by name; null without a window.
    virtual QObject* window() const = 0;
    virtual TamiroTelemetry& telemetry() = 0;
    // Calls the function whenever the viewport's image is copied, or the live link connects
    // or disconnects (with the new state).
    virtual void followViewportCopies(std::function<void()> copied) = 0;
    virtual void followLiveLinkToggles(std::function<void(bool connected)> toggled) = 0;
};

}  // namespace kestrix
