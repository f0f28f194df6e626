/*
 * Builds the viewport's widgets and keeps their limits, the resolution controls, the frame's look
 * and the window's full screen and interface state in step. buildViewport has to run before
 * buildMainArea, which places the aspect wrapper it makes, and before the setters that reach into
 * the viewport or frame. The stored render resolution and the fill flag together decide the size
 * limits, so a change of fill applies the same resolution again. Control values written from here
 * have their signals blocked, so that they are not taken for user input.
 */
#include "src/ui/window/viewport_frame.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <algorithm>

#include "src/app/app_window_host.h"
#include "src/ui/debug_log_window.h"
#include "src/ui/window/asset_browser_dock.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/resolution_controls.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/viewport_drop_target.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/window_util.h"

namespace kestrix {

ViewportFrame::ViewportFrame(TamiroQMainWindow& window, AppWindowHost* app) : m_window(window), m_app(app) {}

void ViewportFrame::buildCentralGrid(QWidget* central) {
    m_centralGrid = new QGridLayout(central);
    m_centralGrid->setHorizontalSpacing(2);
    m_centralGrid->setVerticalSpacing(0);
    m_centralGrid->setContentsMargins(0, 0, 0, 0);
}

void ViewportFrame::buildViewport() {
    m_viewport = new TamiroViewportWidget(&m_window);
    // Without tracking, Qt sends move events only while a mouse button is held.
    m_viewport->setMouseTracking(true);
    m_viewport->setFocusPolicy(Qt::WheelFocus);
    m_viewport->app = m_app;
    // Files and asset-library items dropped on the viewport; the viewport deletes the target.
    m_viewport->dropTarget = m_app ? new ViewportDropTarget(m_viewport, appDropTargetHost(*m_app)) : nullptr;

    m_resolutionPresets = new TamiroResolutionComboBox(nullptr);
    // Custom takes index 0, which showResolutionRequest relies on as its fallback. With the
    // separator it moves the entries already in the box down by two, so index 3 below is the
    // second of those.
    m_resolutionPresets->insertItem(0, QCoreApplication::translate("TamiroQMainWindow", "Custom", "resolution"),
                                    QSize(0, 0));
    m_resolutionPresets->insertSeparator(1);
    m_resolutionPresets->setToolTip(trw("Resolution preset"));
    m_resolutionPresets->setMinimumWidth(60);
    m_resolutionPresets->setCurrentIndex(3);
    m_resolution = new TamiroResolutionWidget(m_resolutionPresets, m_app, &m_window);
    m_resolution->renderSize = m_renderResolution;
    m_viewport->resolutionWidget = m_resolution;

    m_frame = new QFrame(&m_window);
    m_frame->setObjectName(QStringLiteral("vpFrame"));
    auto* frameLayout = new QHBoxLayout(m_frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_viewport);
    m_aspectWrapper = new AspectRatioWidget(m_frame, 16.0f, 9.0f);
    m_aspectWrapper->setObjectName(QStringLiteral("vpAspectWrapper"));
}

void ViewportFrame::buildMainArea(QWidget* central, QWidget* animationBar) {
    m_mainArea = new QWidget(central);
    auto* mainGrid = new QGridLayout(m_mainArea);
    mainGrid->setSpacing(2);
    mainGrid->setContentsMargins(0, 0, 0, 0);
    mainGrid->addWidget(m_aspectWrapper, 0, 1);
    mainGrid->addWidget(animationBar, 1, 1);
    // The wrapper's row takes the spare height, so the animation bar does not grow with the
    // window.
    mainGrid->setRowStretch(0, 1);
    mainGrid->setColumnStretch(1, 1);
}

bool ViewportFrame::setRenderResolution(QSize resolution) {
    const int w = resolution.width(), h = resolution.height();
    // A size without area would give infinite ratios.
    if (w <= 0 || h <= 0) return false;
    m_renderResolution = resolution;
    m_aspectWrapper->aspectWidth = float(w);
    m_aspectWrapper->aspectHeight = float(h);
    // Assigning the two aspect fields resizes nothing, so the stretches are worked out again for
    // the present size.
    m_aspectWrapper->updateStretches(m_aspectWrapper->size());
    // A minimum width of zero means no minimum is in force, and it stays that way. Otherwise the
    // hint's shorter side is kept and the other follows the aspect: a hint height of 100 at
    // 1280x720 gives int(177.7), so 177x100. The lower bound of 1 catches extreme ratios that
    // truncate to 0.
    if (m_viewport->minimumWidth() > 0) {
        const QSize hint = m_viewport->minimumSizeHint().isValid() ? m_viewport->minimumSizeHint() : QSize(1, 1);
        const float r = float(w) / float(h);
        if (r > 1.0f)
            m_viewport->setMinimumSize(std::max(1, int(float(hint.height()) * r)), std::max(1, hint.height()));
        else
            m_viewport->setMinimumSize(std::max(1, hint.width()), std::max(1, int(float(hint.width()) / r)));
    }
    if (m_fillViewport) {
        m_viewport->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        m_frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        m_viewport->setMaximumSize(w, h);
        // The frame gets 4 pixels more than the viewport in each direction: 1284x724 around
        // 1280x720.
        m_frame->setMaximumSize(w + 4, h + 4);
        // Emitted on each call made without fill, not only when fill is switched off.
        Q_EMIT m_window.viewportStrechingDisabled();
    }
    if (m_resolution) {
        m_resolution->renderSize = resolution;
        const double aspect = double(w) / double(h);
        if (m_resolution->aspectBox->value() != aspect) {
            const QSignalBlocker block(m_resolution->aspectBox);
            m_resolution->aspectBox->setValue(aspect);
        }
        // The ratio is viewport height over render height, 360 / 720 = 0.5 for example; a viewport
        // size without height leaves the box alone.
        if (m_resolution->viewportSize.height() > 0) {
            const double ratio = double(m_resolution->viewportSize.height()) / double(h);
            if (m_resolution->ratioBox->value() != ratio) {
                const QSignalBlocker block(m_resolution->ratioBox);
                m_resolution->ratioBox->setValue(ratio);
            }
        }
    }
    return true;
}

void ViewportFrame::setFillViewport(bool fill) {
    // Stored first, because applying the resolution at the end reads it to choose the limits.
    m_fillViewport = fill;
    if (m_resolution && m_resolution->fillAction->isChecked() != fill) {
        // Blocking the action also silences its listeners, so ratioBox is enabled or disabled by
        // hand here.
        const QSignalBlocker block(m_resolution->fillAction);
        m_resolution->fillAction->setChecked(fill);
        m_resolution->ratioBox->setEnabled(fill);
    }
    // Through the window: the status area shows the resolution too.
    m_window.setRenderResolution(m_renderResolution);
}

// Changes only what the controls show; m_renderResolution and the widget limits stay as they are.
void ViewportFrame::showResolutionRequest(QSize size) {
    if (!m_resolution) return;
    if (m_resolution->widthBox->value() != size.width()) {
        const QSignalBlocker block(m_resolution->widthBox);
        m_resolution->widthBox->setValue(size.width());
    }
    if (m_resolution->heightBox->value() != size.height()) {
        const QSignalBlocker block(m_resolution->heightBox);
        m_resolution->heightBox->setValue(size.height());
    }
    // Falls back to Custom when no entry has the size; among entries of equal size the first wins.
    int preset = 0;
    for (int i = 0; i < m_resolutionPresets->count(); ++i)
        if (m_resolutionPresets->sizeAt(i) == size) {
            preset = i;
            break;
        }
    const QSignalBlocker block(m_resolutionPresets);
    m_resolutionPresets->setCurrentIndex(preset);
}

// The bit is a mask, not a position: state 5 with bit 4 off becomes 1. The frame's style is made
// anew from the whole state, so the other flags keep their effect.
int ViewportFrame::setStateFlag(int bit, bool on) {
    if (on)
        m_state |= bit;
    else
        m_state &= ~bit;
    m_frame->setStyleSheet(viewportStateLook(m_state).frameStyle);
    return m_state;
}

void ViewportFrame::setFullscreen(bool on) {
    // A repeated request must stop here: entering twice would overwrite the saved state and size
    // with the full screen ones.
    if (on == m_window.isFullScreen()) return;
    if (on) {
        m_savedWindowStates = m_window.windowState();
        m_savedWindowSize = m_window.size();
        m_window.showFullScreen();
    } else {
        m_window.setWindowState(m_savedWindowStates & ~Qt::WindowFullScreen);
        // A window that was maximized gets its size from that state; only otherwise is the saved
        // size put back.
        if (!(m_savedWindowStates & Qt::WindowMaximized)) m_window.resize(m_savedWindowSize);
    }
    Q_EMIT m_window.fullscreenToggled(on);
}

void ViewportFrame::toggleFullScreen() { setFullscreen(!m_window.isFullScreen()); }

void ViewportFrame::setInterfaceVisible(bool visible) {
    StatusArea* statusArea = m_window.statusArea();
    const QList<QWidget*> candidates = {m_window.panels().animationBar, m_window.menuBar(), m_window.assetBrowser() ? m_window.assetBrowser()->debugLog() : nullptr,
                                        statusArea};
    // Comes down to whether the hidden list is empty: a filled list gives false, an empty one true
    // on either branch. Hiding twice therefore keeps the first list.
    const bool shown = statusArea->isVisibleTo(&m_window) || !m_hiddenInterface.isEmpty() ? m_hiddenInterface.isEmpty() : true;
    if (!visible && shown) {
        m_hiddenInterface.clear();
        // Only widgets visible now are recorded, so one that was already hidden stays hidden when
        // the interface returns. The list holds plain pointers, which must remain valid until
        // then.
        for (QWidget* w : candidates)
            if (w && w->isVisible()) {
                w->hide();
                m_hiddenInterface.append(w);
            }
    } else if (visible && !shown) {
        statusArea->clearMessage();
        for (QWidget* w : m_hiddenInterface) w->show();
        m_hiddenInterface.clear();
    }
}

}  // namespace kestrix
