#include "src/ui/web_view/tamiro_web_engine_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>
#include <QWebEngineHistory>

namespace kestrix {

QMenu* TamiroWebEngineView::createContextMenu() {
    auto* menu = new QMenu(this);
    QAction* back = menu->addAction(style()->standardIcon(QStyle::SP_ArrowLeft), tr("Back"), this,
                                    &QWebEngineView::back);
    back->setEnabled(history()->canGoBack());
    QAction* forward = menu->addAction(style()->standardIcon(QStyle::SP_ArrowRight), tr("Forward"), this,
                                       &QWebEngineView::forward);
    forward->setEnabled(history()->canGoForward());
    menu->addAction(style()->standardIcon(QStyle::SP_BrowserReload), tr("Reload"), this, &QWebEngineView::reload);
    menu->addSeparator();
    menu->addAction(tr("Go to Astrel Home"), this, [this] { load(homeUrl); });
    menu->addSeparator();
    menu->addAction(tr("Copy URL"), this, [this] { QApplication::clipboard()->setText(url().toString()); });
    return menu;
}

void TamiroWebEngineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

}  // namespace kestrix
