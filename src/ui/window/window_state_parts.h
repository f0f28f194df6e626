// What the window keeps of its state between runs: the seven recent-file lists' order and names,
// where the window and the floating asset-browser dock open, and the About dialog's texts.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>

#include "src/ui/recent_files.h"

class QWidget;

namespace kestrix {

// The lists in their settings order; the first is the File menu's, the others back the
// file-path properties.
enum RecentListIndex : int {
    kRecentScenes = 0,
    kRecentLUTs,
    kRecentEnvs,
    kRecentBackgrounds,
    kRecentMtlThumbnailTsscene,
    kRecentPhotometricFiles,
    kRecentLightTexture,
    kRecentListCount
};

// The settings array name of each list.
const char* recentListKey(int index);
// The list behind a renderer option naming a file (the LUT, environment and background images),
// -1 for other options.
int recentListForOption(const char* option);

// Where a window whose stored top-left corner is `stored` opens: there when a screen holds that
// point or the window's top-right corner (stored shifted right by `width`); otherwise the top-left
// corner of `current`, the screen the window is on.
QPoint windowPositionOnScreens(QPoint stored, int width, const QVector<QRect>& screens, QRect current);

// Where a window wanting `wanted` opens on a screen whose free area is `available`: exactly as
// wanted when its size fits that area; otherwise cut down to the area and moved wholly onto it.
QRect windowGeometryOnScreen(QRect wanted, QRect available);

// The frame the window system adds around `window`'s own area (none before it has one).
QMargins windowFrameMargins(const QWidget& window);

// Where a dialog wanting `wanted` (placed over its window) opens on a screen whose free area is
// `available`: cut down to the area where larger, and moved in from any edge it would reach past.
QRect dialogGeometryOnScreen(QRect wanted, QRect available);

// The floating dock's stored position: 1 pixel left of and 31 pixels above the dock's own, as
// files written by earlier builds hold it. Read back through astrelDockPosFromStored, which adds
// the offset again, so the dock comes back where it was instead of creeping up at each restart.
inline QPoint storedAstrelDockPos(QPoint dockPos) { return dockPos - QPoint(1, 31); }
inline QPoint astrelDockPosFromStored(QPoint stored) { return stored + QPoint(1, 31); }

// "Version: 2.0.1,   Build: 1831340,   Aug 04 2023" from the build's constants.
QString aboutVersionText(int major, int minor, int patch, int build, const QString& date);

// The About dialog's three links; each may be set in the settings file's group "About"
// ("WebsiteUrl", "EulaUrl", "CreditsUrl", "CreditsText"), read only.
struct AboutLinks {
    QString website, eula, credits, creditsText;
};
AboutLinks aboutLinks();

}  // namespace kestrix
