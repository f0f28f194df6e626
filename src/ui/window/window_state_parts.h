// What the window keeps of its state between runs and of its auxiliary windows: the seven
// recent-file lists, the Debug Log window and the asset-browser dock.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>

#include "src/ui/recent_files.h"

class QDockWidget;
class QWidget;

namespace kestrix {

class DebugLogWindow;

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

struct WindowStateParts {
    WindowStateParts();
    // An undocked Debug Log window has no parent to take it along.
    ~WindowStateParts();
    std::array<std::unique_ptr<RecentFileList>, kRecentListCount> lists;
    // Set once the stored state was applied: only then may closing write it back, so that a
    // start-up that ended early never overwrites the user's file with defaults.
    bool settingsLoaded = false;
    QPointer<DebugLogWindow> debugLog;
    QDockWidget* astrelDock = nullptr;
    QWidget* astrelView = nullptr;
};

// Where a window whose stored top-left corner is `stored` opens: there when a screen holds that
// point or the window's top-right corner (stored shifted right by `width`); otherwise the top-left
// corner of `current`, the screen the window is on.
QPoint windowPositionOnScreens(QPoint stored, int width, const QVector<QRect>& screens, QRect current);

// The floating dock's stored position: 1 pixel left of and 31 pixels above the dock's own.
inline QPoint storedAstrelDockPos(QPoint dockPos) { return dockPos - QPoint(1, 31); }

// "Version: 2.0.1,   Build: 1831340,   Aug 04 2023" from the build's constants.
QString aboutVersionText(int major, int minor, int patch, int build, const QString& date);

// The About dialog's three links; each may be set in the settings file's group "About"
// ("WebsiteUrl", "EulaUrl", "CreditsUrl", "CreditsText"), read only.
struct AboutLinks {
    QString website, eula, credits, creditsText;
};
AboutLinks aboutLinks();

}  // namespace kestrix
