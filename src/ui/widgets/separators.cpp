/*
 * Both separators draw their line as a one-pixel border on one side, top or left, in a colour read
 * when the separator is built; a later palette change does not reach existing lines.
 */
#include "src/ui/widgets/separators.h"

#include <QGridLayout>
#include <QPalette>

#include "src/ui/widgets/app_palette.h"

namespace kestrix {

// name() gives "#rrggbb", a form style sheets accept.
static QString lineColour() { return appPalette().color(QPalette::BrightText).name(); }

TamiroHSeparator::TamiroHSeparator() {
    setMinimumSize(0, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFrameShape(QFrame::HLine);
    setFrameStyle(QFrame::Sunken);
    setStyleSheet(QStringLiteral("QWidget { border-radius: 0; border-top: 1px solid %1; }").arg(lineColour()));
}

TamiroVSeparator::TamiroVSeparator() {
    setMinimumSize(1, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFrameShape(QFrame::VLine);
    setStyleSheet(QStringLiteral("QWidget { border-radius: 0; border-left: 1px solid %1; }").arg(lineColour()));
}

TamiroHSeparator* addHSeparatorRow(QGridLayout* grid, int row) {
    auto* line = new TamiroHSeparator;
    // The constructor's setFrameStyle replaced the shape along with the shadow, so HLine is set
    // again.
    line->setFrameShape(QFrame::HLine);
    grid->addWidget(line, row, 0, 1, 2);
    return line;
}

}  // namespace kestrix
