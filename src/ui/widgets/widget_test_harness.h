// Window tests of the widget library: a panel shown in a real top-level window on an X server
// (Xvfb, xcb), grabbed from the screen and checked at known pixels and against small reference
// pictures of its font-free regions (texts are checked through the widgets: fonts differ between
// machines). The program's test environment gives it the application's palette and style sheet.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

namespace kestrix::uitest {

// Shows the panel as a top-level window of the given size and waits until the server shows it.
bool showInWindow(QWidget* panel, const QSize& size);
// What the screen shows of the widget (which must lie inside a shown window), one pixel per pixel.
QImage grabFromScreen(const QWidget* widget);
// Lets pending paints reach the screen.
void settle();

::testing::AssertionResult pixelNear(const QImage& picture, const QPoint& at, const QColor& expected, int tolerance = 8);
// The region of the picture against tests/data/ui/<name>.png, every channel of every pixel within
// the tolerance. With KESTRIX_UPDATE_UI_REFERENCES=1 the reference is written instead.
::testing::AssertionResult matchesReference(const QImage& picture, const QRect& region, const QString& name,
                                            int tolerance = 12);

}  // namespace kestrix::uitest
