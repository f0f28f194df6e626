// What the viewport's state tag and frame show for the viewport state bits, and the colour
// rule of status-bar messages. Plain values, so the window and its tests share them.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace kestrix {

enum ViewportStateBit : int {
    kViewportPaused = 1,
    kViewportCameraRecording = 2,
    kViewportHighQuality = 4,
    kViewportCapture = 8,
    kViewportLiveLink = 16,
    kViewportIdle = 32,
    kViewportLoading = 64,  // a scene loads: no frame is rendered meanwhile
};

struct ViewportStateLook {
    QString text;  // translated
    QColor color;
    QString frameStyle;  // the frame's style sheet, the colour filled in
    bool showResolution = true;
};

// The row of the state table the bits choose, by priority.
ViewportStateLook viewportStateLook(int bits);
// The blink brightness |((now - t0) mod 5000) / 5000 - 0.5| + 0.5, for times in milliseconds.
float viewportBlinkValue(int64_t nowMs, int64_t t0Ms);
// The status bar's style sheet for a message: red for "error", yellow for "warning" (any
// letter case), else empty.
QString statusStyleFor(const QString& message);

}  // namespace kestrix
