// The interface's one dark palette and its four accent colours, shared by every window part.
#pragma once

#include <QMap>

class QColor;
class QPalette;

namespace kestrix {

// Built on first use and kept for the rest of the process.
const QPalette& appPalette();
// Keys 0 to 3; any other key reads as an invalid colour through QMap::value.
const QMap<int, QColor>& accentColors();
// The status bar's figures (frame rate, video memory) from bad (0) to good (3): red, orange,
// yellow and green, each reading at 4.5:1 at least on the window's background.
QColor figureColor(int level);
// How far apart two colours read, from 1 (alike) to 21 (black and white), by their relative
// luminance: text needs 4.5 against its background to read well.
double contrastRatio(const QColor& a, const QColor& b);

}  // namespace kestrix
