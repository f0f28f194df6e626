// The render-resolution controls: the preset box, the width / height / aspect / ratio editor
// with its lock and Fill switches, and the wrapper that keeps the viewport at an aspect.
#pragma once

#include <QSize>
#include <QWidget>

#include "src/ui/widgets/resolution_combo_box.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"

class QAction;
class QGridLayout;
class QToolButton;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;

class TamiroResolutionWidget : public QWidget {
    Q_OBJECT

public:
    // app and window may be null (then requests go nowhere and Fill re-applies nothing).
    TamiroResolutionWidget(TamiroResolutionComboBox* presetBox, AppWindowHost* app, TamiroQMainWindow* window);

    // The viewport's size: the ratio box and its tooltip follow.
    void setViewportSize(QSize size);
    void setFill(bool on);
    bool fill() const;

    QSize viewportSize{-1, -1};
    QSize renderSize{-1, -1};
    AppWindowHost* app;
    TamiroResolutionComboBox* presetBox;
    TamiroIntSpinBox* widthBox = nullptr;
    TamiroIntSpinBox* heightBox = nullptr;
    TamiroDoubleSpinBox* aspectBox = nullptr;
    TamiroDoubleSpinBox* ratioBox = nullptr;
    QToolButton* lockButton = nullptr;
    QToolButton* fillButton = nullptr;
    QAction* lockAction = nullptr;
    QAction* fillAction = nullptr;

private Q_SLOTS:
    void onPresetChoice(int index);
    void onValueChange(int value);
    void onAspectChange(double value);
    void onZoomChange(double zoom);

private:
    void request(int width, int height);
    TamiroQMainWindow* m_window;
};

// Holds one child at an aspect: the spacers around it take the rest, centred.
class AspectRatioWidget : public QWidget {
    Q_OBJECT

public:
    AspectRatioWidget(QWidget* child, float aspectWidth, float aspectHeight);
    void updateStretches(QSize size);
    QGridLayout* grid() const { return m_grid; }

    float aspectWidth, aspectHeight;

Q_SIGNALS:
    void hovered();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_child;
    QGridLayout* m_grid;
};

}  // namespace kestrix
