// What the timeline controller needs of the application: the object its camera, transition and
// pause items are children of, the transition time preference, the handlers that put a camera
// item's time on the view, the scene whose sun lights the sun keys animate, and the status line;
// and what the timeline's time moves: the core, playback and the window's play controls.
// The application implements it; the controller reaches nothing else of it.
#pragma once

#include "src/app/app_holdings.h"

class AppProps;
class QObject;
class QString;
class SceneProps;

namespace nebx {
class CameraAnimation;
class CameraTransitionAnimation;
class Scene;
}  // namespace nebx

namespace kestrix {

class RendererCore;

class TimelineControllerHost : public AppHoldings {
public:
    // The parent of the items the controller makes; they live as long as it.
    virtual QObject& itemParent() = 0;
    // Playing the item moves the view: its time reaches the camera controller.
    virtual void followCameraAnimation(nebx::CameraAnimation& animation) = 0;
    virtual void followCameraTransition(nebx::CameraTransitionAnimation& transition) = 0;
    // The open scene; null without a core or a scene.
    virtual nebx::Scene* scene() const = 0;
    // A message on the main window's status line; nothing without a window.
    virtual void showStatusMessage(const QString& text, int timeoutMs) = 0;

    // ---- What the timeline's time moves (the core, and the scene's values among the
    // holdings; without the preferences the transition time is one second)
    // While the live link is connected it sets the scene's time itself.
    virtual bool liveLinkConnected() const = 0;
    // The running offline job waits for the dynamic objects at its frame's time.
    virtual bool offlineJobWaits() const = 0;
    virtual bool playing() const = 0;
    // Playback stops as the window's play button would stop it.
    virtual void stopPlaying() = 0;
    // A resolution change held back for the next frame reaches the core.
    virtual void applyPendingResolution() = 0;
    // The window's play controls show the tracks and playback; nothing without a window.
    virtual void updateAnimationControls() = 0;
};

}  // namespace kestrix
