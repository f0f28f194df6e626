// What the 3D mouse needs of the application: the core whose camera it moves, the render size
// and the camera properties it reads, the main window's commands and their keys, and the
// viewport their key presses go to. The application implements it; the link reaches nothing
// else of it.
#pragma once

class QSize;
class QString;
class QWidget;
class SceneProps;

namespace nebx {
class TamiroCore;
}  // namespace nebx

namespace kestrix {

class TamiroTelemetry;

class Mouse3DLinkHost {
public:
    virtual ~Mouse3DLinkHost() = default;

    // The core the editing works on; null without one.
    virtual nebx::TamiroCore* core() const = 0;
    virtual QSize renderResolution() const = 0;
    // Null before the property objects exist.
    virtual SceneProps* sceneProps() const = 0;
    // The main window's name of a command; empty without a window.
    virtual QString commandName(int command) const = 0;
    // The user's binding of a command (0 unbound).
    virtual int commandShortcut(int command) const = 0;
    // The viewport that takes the keys; null without a window.
    virtual QWidget* viewport() const = 0;
    // The usage record the device's navigation and button commands are marked in.
    virtual TamiroTelemetry& telemetry() const = 0;
};

}  // namespace kestrix
