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

}  // namespace kestrix
