// TamiroWebEngineView: the embedded asset-library browser. Its context menu offers navigation, a
// jump to the browser's home address and copying the current address instead of the page's own
// entries. A library of its own, so that nothing else needs WebEngine to build.
#pragma once

#include <QUrl>
#include <QWebEngineView>

class QMenu;

namespace kestrix {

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
