// What the application holds that most of its parts' hosts hand on: the property objects,
// the main window and the renderer's core. The property objects exist from start-up on (null
// before it); the window and the core may be null (in console mode, before start-up).
#pragma once

class AppProps;
class SceneProps;

namespace kestrix {

class AppMainWindow;
class RendererCore;

class AppHoldings {
public:
    virtual ~AppHoldings() = default;

    virtual AppProps* appProps() const = 0;
    virtual SceneProps* sceneProps() const = 0;
    virtual AppMainWindow* mainWindow() const = 0;
    virtual RendererCore* core() const = 0;
};

}  // namespace kestrix
