/*
 * Maps the viewport's state bits to a single caption, colour and frame style, and holds the rules
 * for the blink and the status bar colour. The bits are tested in a fixed order and the first
 * match returns, so one row is shown however many bits are set. Nothing is kept between calls.
 */
#include "src/ui/window/viewport_state.h"

#include <QCoreApplication>
#include <QPalette>
#include <cmath>

#include "src/ui/widgets/app_palette.h"

namespace kestrix {

namespace {

// The 2px border takes the room of the plain look's 2px margin, so the framed content does not
// shift when the state changes.
const char* const kDashed = "QFrame { margin: 0px; border: 2px dashed %1; }";
const char* const kDotted = "QFrame { margin: 0px; border: 2px dotted %1; }";
const char* const kSolid = "QFrame { margin: 0px; border: 2px solid %1; }";

// The text reaches translate() as a variable, so each caller marks its literal with
// QT_TRANSLATE_NOOP for the translation tools to find.
ViewportStateLook look(const char* text, const QColor& color, const char* frame, bool showResolution) {
    ViewportStateLook l;
    l.text = QCoreApplication::translate("TamiroQMainWindow", text);
    l.color = color;
    if (*frame) l.frameStyle = QString::fromLatin1(frame).arg(color.name());
    l.showResolution = showResolution;
    return l;
}

}  // namespace

ViewportStateLook viewportStateLook(int bits) {
    const QColor highlight = appPalette().color(QPalette::Highlight);
    const QColor amber(243, 184, 48);
    const bool live = bits & kViewportLiveLink;
    // The window paints during a load: whatever else is set, nothing renders until it ends.
    if (bits & kViewportLoading)
        return look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "LOADING SCENE"), highlight, kDotted, false);
    // Bits 1 + 16 give PAUSED LIVE LINK; bits 1 + 4 give plain PAUSED, as the quality bit is not
    // reached.
    if (bits & kViewportPaused)
        return live ? look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "PAUSED LIVE LINK"), highlight, kDashed,
                           false)
                    : look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "PAUSED"), amber, kDashed, false);
    if (bits & kViewportIdle)
        return live
                   ? look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "IDLE LIVE LINK"), highlight, kDotted, false)
                   : look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "IDLE"), amber, kDotted, false);
    if (bits & kViewportHighQuality)
        return look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "HQ RENDERING"), QColor(119, 178, 42), kSolid,
                    true);
    if (bits & kViewportCameraRecording)
        return look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "CAMERA RECORDING"), QColor(231, 69, 73), kSolid,
                    true);
    if (bits & kViewportCapture)
        return look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "VIEWPORT CAPTURE"), QColor(177, 96, 159), kSolid,
                    true);
    if (live) return look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "LIVE LINK"), highlight, kSolid, true);
    ViewportStateLook plain = look(QT_TRANSLATE_NOOP("TamiroQMainWindow", "RENDERING"),
                                   appPalette().color(QPalette::PlaceholderText), "", true);
    // Set here because this style has no %1, which arg() in look() would warn about.
    plain.frameStyle = QStringLiteral("QFrame { margin: 2px; border: none; }");
    return plain;
}

// Falls from 1 to 0.5 at 2500 ms and climbs back: phase 1250 gives |0.25 - 0.5| + 0.5 = 0.75.
float viewportBlinkValue(int64_t nowMs, int64_t t0Ms) {
    int64_t phase = (nowMs - t0Ms) % 5000;
    // In C++ the remainder keeps the dividend's sign: 1000 ms before t0 gives -1000, which becomes
    // phase 4000.
    if (phase < 0) phase += 5000;
    return std::fabs(float(phase) / 5000.0f - 0.5f) + 0.5f;
}

QString statusStyleFor(const QString& message) {
    // Tested first, so a message holding both words is red.
    if (message.contains(QLatin1String("error"), Qt::CaseInsensitive))
        return QStringLiteral("QStatusBar { color: red }");
    if (message.contains(QLatin1String("warning"), Qt::CaseInsensitive))
        return QStringLiteral("QStatusBar { color: yellow }");
    return QString();
}

}  // namespace kestrix
