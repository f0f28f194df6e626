// The viewport in its frame (viewport_frame.cpp): the viewport widget, the frame that shows the
// viewport state, the aspect wrapper around it, the resolution controls, the central grid with
// the main area under the tool bars, the viewport state bits, the render resolution, full
// screen and the hidden interface.
#pragma once

#include <QList>
#include <QSize>
#include <Qt>

class QFrame;
class QGridLayout;
class QWidget;

namespace kestrix {

class AppWindowHost;
class AspectRatioWidget;
class TamiroQMainWindow;
class TamiroResolutionComboBox;
class TamiroResolutionWidget;
class TamiroViewportWidget;

// Made with the window; its widgets are the window's children and are made in the window's
// order of building (the central grid first, the viewport later).
class ViewportFrame {
public:
    ViewportFrame(TamiroQMainWindow& window, AppWindowHost* app);

    // The central widget's grid: the top bar, the tool bars, the main area and the status area.
    void buildCentralGrid(QWidget* central);
    // The viewport, the resolution controls, the frame and the aspect wrapper.
    void buildViewport();
    // The aspect wrapper over the animation bar, in the central grid's third row.
    void buildMainArea(QWidget* central, QWidget* animationBar);

    TamiroViewportWidget* viewportWidget() const { return m_viewport; }
    QFrame* frame() const { return m_frame; }
    AspectRatioWidget* aspectWrapper() const { return m_aspectWrapper; }
    TamiroResolutionComboBox* resolutionPresetBox() const { return m_resolutionPresets; }
    TamiroResolutionWidget* resolutionWidget() const { return m_resolution; }
    QGridLayout* centralGrid() const { return m_centralGrid; }
    QWidget* mainArea() const { return m_mainArea; }

    // The viewport and its frame at the resolution's aspect, limited to it without Fill; false
    // for a size without area, which changes nothing.
    bool setRenderResolution(QSize resolution);
    QSize renderResolution() const { return m_renderResolution; }
    // A requested size into the resolution controls, their signals blocked: the size boxes
    // and the preset of that size (else "Custom").
    void showResolutionRequest(QSize size);
    // The resolution widget's "Fill" state: the viewport fills its space, or is limited to the
    // render size. Fill until the widget exists.
    void setFillViewport(bool fill);
    bool fillViewport() const { return m_fillViewport; }

    // The state bits (viewport_state.h) with the frame's look; returns the bits now.
    int setStateFlag(int bit, bool on);
    int state() const { return m_state; }

    void setFullscreen(bool on);
    void toggleFullScreen();
    // Hides the animation bar, the menu bar, the Debug Log and the status area that show, and
    // shows them again.
    void setInterfaceVisible(bool visible);
    // The interface around the viewport is hidden (free look, "Toggle Interface").
    bool interfaceHidden() const { return !m_hiddenInterface.isEmpty(); }

private:
    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    TamiroViewportWidget* m_viewport = nullptr;
    QFrame* m_frame = nullptr;
    AspectRatioWidget* m_aspectWrapper = nullptr;
    TamiroResolutionComboBox* m_resolutionPresets = nullptr;
    TamiroResolutionWidget* m_resolution = nullptr;
    QGridLayout* m_centralGrid = nullptr;
    QWidget* m_mainArea = nullptr;
    bool m_fillViewport = true;
    int m_state = 0;
    QSize m_renderResolution{1280, 720};
    QList<QWidget*> m_hiddenInterface;
    Qt::WindowStates m_savedWindowStates;
    QSize m_savedWindowSize;
};

}  // namespace kestrix
