/*
 * Turns edits of preset, width, height, aspect and display ratio into render size requests, and
 * keeps a child widget centred at a given aspect. Each edit handler in TamiroResolutionWidget
 * updates the sibling boxes under signal blockers and then calls request(), except the aspect
 * handler, which goes on through the width box's own handler. renderSize is read here but set from
 * outside, so setViewportSize must run after it changes for the ratio box to follow.
 * AspectRatioWidget works on its own and recomputes its grid stretches on resize.
 */
#include "src/ui/window/resolution_controls.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "src/app/app_window_host.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/viewport_frame.h"

namespace kestrix {

namespace {

// The default action gives the button its icon and checked state, and a click triggers that
// action, so handlers connect to the action and not to the button.
QToolButton* actionButton(QAction* action, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setMinimumSize(24, 24);
    button->setMaximumSize(24, 24);
    return button;
}

// An "n:1" ratio field.
TamiroDoubleSpinBox* ratioField(QWidget* parent, const QString& tip, int decimals, double lo, double hi) {
    auto* box = new TamiroDoubleSpinBox(parent);
    box->setToolTip(tip);
    box->setDecimals(decimals);
    box->setRange(lo, hi);
    box->setSingleStep(0.001);
    box->setSuffix(QStringLiteral(":1"));
    return box;
}

}  // namespace

TamiroResolutionWidget::TamiroResolutionWidget(TamiroResolutionComboBox* box, AppWindowHost* application,
                                               TamiroQMainWindow* window)
    : QWidget(nullptr), app(application), presetBox(box), m_window(window) {
    widthBox = new TamiroIntSpinBox(this);
    heightBox = new TamiroIntSpinBox(this);
    for (TamiroIntSpinBox* b : {widthBox, heightBox}) {
        b->setSingleStep(4);
        b->setRange(128, 16384);
    }
    // The lower limit is 128 / 16384, the narrowest shape the two size boxes allow; at four
    // decimals the box holds 0.0078. The field starts disabled because the lock starts checked,
    // and setChecked does not emit the triggered signal that would disable it.
    aspectBox = ratioField(this, tr("Aspect ratio"), 4, 0.0078125, 99.999);
    aspectBox->setEnabled(false);
    ratioBox = ratioField(this, tr("Display to render ratio"), 3, 0.01, 20.0);
    lockAction = new QAction(QIcon(QStringLiteral(":/res/icons/lock.svg")), tr("Lock aspect"), this);
    lockAction->setCheckable(true);
    lockAction->setChecked(true);
    fillAction = new QAction(QIcon(QStringLiteral(":/res/icons/fill.svg")), tr("Fill"), this);
    fillAction->setCheckable(true);
    fillAction->setChecked(true);
    lockButton = actionButton(lockAction, this);
    fillButton = actionButton(fillAction, this);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(2, 0, 0, 0);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(8);
    grid->addWidget(widthBox, 0, 0);
    grid->addWidget(heightBox, 0, 1);
    grid->addWidget(lockButton, 0, 2);
    grid->addWidget(aspectBox, 0, 3);
    auto* ratioLabel = new QLabel(tr("Display:Render ratio"), this);
    grid->addWidget(ratioLabel, 1, 0, 1, 2);
    // No text stands beside the size and aspect fields: a screen reader is told what they hold.
    widthBox->setAccessibleName(tr("Render width"));
    heightBox->setAccessibleName(tr("Render height"));
    aspectBox->setAccessibleName(tr("Aspect ratio"));
    nameByText(ratioBox, ratioLabel);
    grid->addWidget(fillButton, 1, 2);
    grid->addWidget(ratioBox, 1, 3);

    // A preset of 0 x 0 or no preset box leaves the boxes as they are, which also avoids dividing
    // by a zero height.
    const QSize preset = presetBox ? presetBox->currentSize() : QSize();
    if (preset.width() > 0 && preset.height() > 0) {
        widthBox->setValue(preset.width());
        heightBox->setValue(preset.height());
        aspectBox->setValue(double(preset.width()) / double(preset.height()));
    }

    // The handlers are connected after the initial values are set, so construction sends no
    // request.
    if (presetBox)
        connect(presetBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &TamiroResolutionWidget::onPresetChoice);
    connect(widthBox, qOverload<int>(&QSpinBox::valueChanged), this, &TamiroResolutionWidget::onValueChange);
    connect(heightBox, qOverload<int>(&QSpinBox::valueChanged), this, &TamiroResolutionWidget::onValueChange);
    connect(aspectBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TamiroResolutionWidget::onAspectChange);
    connect(ratioBox, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &TamiroResolutionWidget::onZoomChange);
    connect(lockAction, &QAction::triggered, aspectBox, &QWidget::setDisabled);
    connect(fillAction, &QAction::triggered, this, [this](bool on) {
        ratioBox->setEnabled(on);
        if (m_window) m_window->viewport().setFillViewport(on);
    });
}

bool TamiroResolutionWidget::fill() const { return fillAction->isChecked(); }

void TamiroResolutionWidget::request(int width, int height) {
    if (app) app->onResolutionChange(width, height, false, 0, 0, nullptr);
}

void TamiroResolutionWidget::setViewportSize(QSize size) {
    // Without the blocker, showing a new ratio would run onZoomChange and ask for another render
    // size. The ratio compares heights: a 540 high viewport on a 720 high render shows 0.75.
    const QSignalBlocker block(ratioBox);
    viewportSize = size;
    // Before the first render size there is no ratio to show.
    if (renderSize.height() > 0) ratioBox->setValue(double(size.height()) / double(renderSize.height()));
    ratioBox->setToolTip(
        tr("<p style='white-space:pre'>Display to render ratio.\nViewport resolution is <b>") +
        QString::number(size.width()) + QStringLiteral(" x ") + QString::number(size.height()) +
        QStringLiteral("</b>.</p>"));
}

void TamiroResolutionWidget::onPresetChoice(int) {
    const QSize size = presetBox->currentSize();
    if (size.width() <= 0 || size.height() <= 0) return;
    {
        // Unblocked, the new width would run onValueChange, which resets the preset to index 0 and
        // derives the height from the old aspect.
        const QSignalBlocker w(widthBox), h(heightBox), a(aspectBox);
        widthBox->setValue(size.width());
        heightBox->setValue(size.height());
        aspectBox->setValue(double(size.width()) / double(size.height()));
    }
    setViewportSize(viewportSize);
    // The values are read back from the boxes, so the size requested is within their 128 to 16384
    // range.
    request(widthBox->value(), heightBox->value());
}

// A typed size is no longer a preset, so the preset box goes to index 0 with its signals blocked.
// sender() tells which side was edited, so under the lock the other side follows only when this
// runs from a box's signal.
void TamiroResolutionWidget::onValueChange(int value) {
    if (presetBox) {
        const QSignalBlocker p(presetBox);
        presetBox->setCurrentIndex(0);
    }
    if (lockAction->isChecked()) {
        const double aspect = aspectBox->value();
        if (sender() == widthBox) {
            const QSignalBlocker h(heightBox);
            // Truncated, not rounded: 1000 at 1.7778 is 562.49 and gives 562. The aspect box is
            // left alone while locked, so these losses do not add up over repeated edits.
            heightBox->setValue(int(std::trunc(double(value) / aspect)));
        } else if (sender() == heightBox) {
            const QSignalBlocker w(widthBox);
            widthBox->setValue(int(std::trunc(aspect * double(value))));
        }
    } else {
        // Blocked because onAspectChange would otherwise set the width again while it is being
        // edited.
        const QSignalBlocker a(aspectBox);
        aspectBox->setValue(double(widthBox->value()) / double(heightBox->value()));
    }
    setViewportSize(viewportSize);
    request(widthBox->value(), heightBox->value());
}

void TamiroResolutionWidget::onAspectChange(double aspect) {
    // The height stays and the width follows: 1080 at 1.5 gives 1620. The signal is left open so
    // that onValueChange updates the preset and sends the request. When unlocked it also rewrites
    // the aspect from whole pixels: height 1081 gives width 1621, and the box then shows 1.4995.
    widthBox->setValue(int(std::trunc(double(heightBox->value()) * aspect)));
}

void TamiroResolutionWidget::onZoomChange(double zoom) {
    // Before the viewport's first resize its size is unknown: no request can be made from it.
    if (viewportSize.width() <= 0 || viewportSize.height() <= 0 || zoom <= 0.0) return;
    // The viewport's width sets the render width and the aspect box gives the height. A 1000 wide
    // viewport at 20:1 and aspect 1.7778 gives 50 x 28.
    const int w = int(std::trunc(double(viewportSize.width()) / zoom));
    const int h = int(std::trunc(double(w) / aspectBox->value()));
    if (w <= 0 || h <= 0) return;
    if (w == widthBox->value() && h == heightBox->value()) return;
    if (presetBox) {
        const QSignalBlocker p(presetBox);
        presetBox->setCurrentIndex(0);
    }
    {
        const QSignalBlocker wb(widthBox), hb(heightBox);
        widthBox->setValue(w);
        heightBox->setValue(h);
    }
    // The computed size, not the boxes' clamped one.
    request(w, h);
}

void TamiroResolutionWidget::setFill(bool on) {
    fillAction->setChecked(on);
    // setChecked does not emit triggered, so it is emitted by hand to run the handler that passes
    // the setting to the viewport.
    Q_EMIT fillAction->triggered(on);
    ratioBox->setEnabled(on);
}

AspectRatioWidget::AspectRatioWidget(QWidget* child, float width, float height)
    : QWidget(nullptr), aspectWidth(width), aspectHeight(height), m_child(child) {
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_grid->addWidget(child, 1, 1);
    // The points hold row and column, not x and y: (0, 1) is the cell above the child and (1, 2)
    // the one to its right.
    for (const QPoint& cell : {QPoint(0, 1), QPoint(2, 1), QPoint(1, 0), QPoint(1, 2)})
        m_grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), cell.x(),
                        cell.y());
}

bool AspectRatioWidget::event(QEvent* e) {
    // The event still goes to the base class, so normal enter handling is kept.
    if (e->type() == QEvent::Enter) Q_EMIT hovered();
    return QWidget::event(e);
}

void AspectRatioWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    updateStretches(e->size());
}

void AspectRatioWidget::updateStretches(QSize s) {
    if (s.width() <= 0 || s.height() <= 0 || aspectWidth <= 0.0f || aspectHeight <= 0.0f) return;
    const double a = double(aspectWidth) / double(aspectHeight);
    const int W = width(), H = height();
    // The aspect is the picture's inside the child's frame, whose border takes the same pixels
    // whatever the size: applied to the whole child, it made the picture wider or taller than
    // the render it shows, which then was resampled and stretched. The picture's side is cut
    // down to whole pixels as the render's fit cuts its own, so that both are the same.
    const QRect inner = m_child->contentsRect();
    // Total border, both sides together. With 4 pixels each way, aspect 2 and a 1200 x 504 area,
    // the picture is 1000 x 500 and the child 1004 wide, with 98 left on either side.
    const int bw = m_child->width() - inner.width(), bh = m_child->height() - inner.height();
    if (double(s.width()) / double(s.height()) > a) {
        // Clears the stretches that the other branch may have set for an earlier shape; they would
        // otherwise still share out the height.
        for (int r = 0; r < 3; ++r) m_grid->setRowStretch(r, 0);
        // The stretches are pixel counts that add up to the full width. The small addend keeps a
        // product that lands just under a whole number from losing a pixel when truncated. An odd
        // remainder puts its extra pixel on the right.
        const int cw = std::min(W, int(double(std::max(0, H - bh)) * aspectWidth / aspectHeight + 1e-6) + bw);
        const int left = std::max(0, (W - cw) / 2);
        m_grid->setColumnStretch(0, left);
        m_grid->setColumnStretch(1, std::max(0, cw));
        m_grid->setColumnStretch(2, std::max(0, W - cw - left));
    } else {
        for (int c = 0; c < 3; ++c) m_grid->setColumnStretch(c, 0);
        // The same calculation for an area narrower than the aspect, or equal to it: 400 x 400 at
        // aspect 2 without a border gives a height of 200 with 100 above and below.
        const int ch = std::min(H, int(double(std::max(0, W - bw)) * aspectHeight / aspectWidth + 1e-6) + bh);
        const int top = std::max(0, (H - ch) / 2);
        m_grid->setRowStretch(0, top);
        m_grid->setRowStretch(1, std::max(0, ch));
        m_grid->setRowStretch(2, std::max(0, H - ch - top));
    }
}

}  // namespace kestrix
