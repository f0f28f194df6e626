// TamiroWebEngineView: the embedded asset-library browser. Its context menu offers navigation, a
// jump to the browser's home address and copying the current address instead of the page's own
// entries. A library of its own, so that nothing else needs WebEngine to build.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEngineView>

class QMenu;

namespace kestrix {

// Why the web engine would not start, or empty when it can: as the root user its browser
// process ends the whole program unless its sandbox is switched off (sandboxDisabled:
// QTWEBENGINE_DISABLE_SANDBOX is set; or "--no-sandbox" among flags, the engine's flags and the
// program's arguments).
QString webEngineStartRefusal(bool root, bool sandboxDisabled, const QStringList& flags);
// The same for this process.
QString webEngineStartRefusal();

class TamiroWebEngineView : public QWebEngineView {
    Q_OBJECT

public:
    using QWebEngineView::QWebEngineView;

    // The menu the context menu runs: Back, Forward, Reload, "Go to Astrel Home" and "Copy URL",
    // a child of the view; the caller deletes it.
    QMenu* createContextMenu();

    // The asset library's local web interface; the main window sets it.
    QUrl homeUrl;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

}  // namespace kestrix
