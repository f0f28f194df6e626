// Mouse3DNavigation: the 3D mouse. The navigation library moves the camera itself; it reads the
// view, the model and the selection through the accessors here and writes the camera back. The
// application's keyboard commands are exported so that the device's buttons run them, and the
// viewport frame drives the library's frame clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/navlib/navlib.h"

namespace nebx {

// What the navigation reads and changes of the application; every call on the GUI thread.
class Mouse3DHost {
public:
    virtual ~Mouse3DHost() = default;
    // The scene's up axis is Z.
    virtual bool sceneZUp() = 0;
    // The active camera's frame: x, y and z axes, then the position; false without a camera.
    virtual bool cameraFrame(float frame[12]) = 0;
    // Sets the active camera's frame, marks the camera changed and restarts accumulation.
    virtual void setCameraFrame(const float frame[12]) = 0;
    virtual void renderSize(int& width, int& height) = 0;
    virtual void clipDistances(float& nearClip, float& farClip) = 0;
    virtual float fieldOfView() = 0;  // degrees, as stored
    virtual void setFieldOfView(float degrees) = 0;
    // Minimum x, y, z then maximum x, y, z; false while the box is still the empty sentinel.
    virtual bool sceneBounds(float bounds[6]) = 0;
    // The selection's bounding box; false when nothing is selected.
    virtual bool selectionBounds(float bounds[6]) = 0;
    // Whether the camera parameters show a navigation mode; showing one sets the orbit mode
    // about the pivot.
    virtual bool pivotShown() = 0;
    virtual void showPivot(bool shown, const float pivot[3]) = 0;
    // The surface point under the centre pixel of the render; false when nothing is hit.
    virtual bool pickCentre(float point[3]) = 0;
    // The main window's name of a command, and the user's binding of it (0 unbound).
    virtual std::string commandLabel(int command) = 0;
    virtual int commandShortcut(int command) = 0;
    // A key press or release with that key code (modifiers included in the code).
    virtual void sendKey(int key, bool press) = 0;
    // Usage statistics: the device moved the camera, or ran a command.
    virtual void markUsed(bool command) { (void)command; }
};

class Mouse3DNavigation : public navlib::Navigation3DBase {
public:
    static constexpr const char* kProfile = "Morvek Kestrix";
    // A null library: the machine's.
    explicit Mouse3DNavigation(Mouse3DHost& host, std::shared_ptr<navlib::Nav3DLibrary> library = nullptr);

    // Opens the session under the profile, sets the frame timing source and exports the
    // commands; false (the reason logged) when the library is missing or refuses.
    bool enable();
    // The command set "Morvek Kestrix": ids 7 to 55 but 11 and 38 to 49 under "General".
    void exportCommands();
    static navlib::CommandSet commandSet(Mouse3DHost& host);
    // The viewport frame's clock (monotonic nanoseconds), written in milliseconds.
    void writeFrameTime(int64_t nanoseconds);
    const std::string& profile() const { return m_profile; }
    const float* pivot() const { return m_pivot; }

protected:
    navlib::Status getCoordinateSystem(navlib::Matrix& m) override;
    navlib::Status getFrontView(navlib::Matrix& m) override { return getCoordinateSystem(m); }
    navlib::Status getCameraMatrix(navlib::Matrix& m) override;
    navlib::Status setCameraMatrix(const navlib::Matrix& m) override;
    navlib::Status getViewExtents(navlib::Box& box) override;
    navlib::Status getViewFov(double& fov) override;
    navlib::Status setViewFov(double fov) override;
    navlib::Status getIsViewRotatable(bool& rotatable) override;
    navlib::Status getModelExtents(navlib::Box& box) override;
    navlib::Status getIsSelectionEmpty(bool& empty) override;
    navlib::Status getSelectionExtents(navlib::Box& box) override;
    navlib::Status getPivotPosition(navlib::Point& p) override;
    navlib::Status setPivotPosition(const navlib::Point& p) override;
    navlib::Status getPivotVisible(bool& visible) override;
    navlib::Status setPivotVisible(bool visible) override;
    navlib::Status getLookAt(navlib::Point& p) override;
    navlib::Status setActiveCommand(const std::string& command) override;

private:
    Mouse3DHost& m_host;
    std::string m_profile;
    int m_timingSource = 0;
    int64_t m_lastFrameTime = 0;
    float m_pivot[3] = {0, 0, 0};
};

}  // namespace nebx
