// The window's own groups of "kestrix.ini" (window_settings.cpp): what the window keeps between
// runs, the recent-file lists and the file dialogs' folders among it.
#pragma once

#include <QRect>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "src/ui/window/window_state_parts.h"

class AppProps;

namespace kestrix {

class AppWindowHost;
class TamiroQMainWindow;
class TamiroSideBar;

// The folders the window's file dialogs start in, each the last one used.
struct DialogFolders {
    QString scene;
    QString saveConfig;  // of the last save-as
    QString image, video;
};

// The stored window state: read once, in the second start-up stage, and written back when the
// window goes and after each scene load. The window owns it; it reads and sets the window's
// geometry, side-bar pins, asset-browser dock, resolution Fill and command keys.
class WindowSettings {
public:
    WindowSettings(TamiroQMainWindow& window, AppWindowHost* app, AppProps* appProps);
    ~WindowSettings();

    // Not written when autoSaveIniFile is off, nor before the state was loaded.
    void load();
    void save();
    // Index 0 the scenes, then the LUTs, environments, backgrounds, material thumbnail scenes,
    // photometric files and light textures (RecentListIndex).
    RecentFileList* recentList(int index) const;
    // A side panel the user pins by hand (a double click on its tab) for which the screen has no
    // room is let go again with a word on the status line; one that fits keeps the window on
    // the screen. Called once the side bars exist.
    void watchHandPins();
    DialogFolders& folders() { return m_folders; }
    const DialogFolders& folders() const { return m_folders; }

private:
    // Fits the window onto its screen, first releasing (releasePins) the pins it has no room for.
    void fitOntoScreen(bool releasePins);
    void fitHandPin(TamiroSideBar& bar, QRect before);
    void scheduleHandPinFit();
    // Fits the asset browser, when it floats, wholly onto its screen.
    void fitFloatingBrowser();

    TamiroQMainWindow& m_window;
    AppWindowHost* m_app;
    AppProps* m_appProps;
    std::array<std::unique_ptr<RecentFileList>, kRecentListCount> m_lists;
    // Set once the stored state was applied: only then may closing write it back, so that a
    // start-up that ended early never overwrites the user's file with defaults.
    bool m_loaded = false;
    // The browser was not restored (a job): the file keeps whether the window shows it.
    bool m_browserKept = false;
    // A pin released at the start for want of room: still written as pinned, so that a larger
    // screen brings the panel back beside the viewport.
    bool m_leftPinKept = false, m_rightPinKept = false;
    bool m_leftPinStored = false, m_rightPinStored = false;  // the file's pins
    bool m_browserRestored = false;  // shown as the file gave, its place taken on the first show
    // The panel last pinned by hand while it stays pinned, and the window's geometry before.
    TamiroSideBar* m_handPin = nullptr;
    QRect m_beforeHandPin;
    int m_handPinWidth = 0;  // the window's width when it was last resized
    bool m_handPinFitPending = false;
    DialogFolders m_folders;
    DialogFolders m_foldersInFile;  // as this run last read or wrote them
    // The command keys as this run last read or wrote them: a key it has not changed since is
    // not written again, so that another copy's change saved meanwhile stays. Sized in the .cpp,
    // so that this header needs no command table.
    std::vector<int32_t> m_keysInFile;
};

}  // namespace kestrix
