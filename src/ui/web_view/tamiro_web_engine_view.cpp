/*
 * Decides whether the web engine may start in this process and builds and runs the browser view's
 * context menu. The start check without arguments gathers the process's state and passes it to the
 * one with arguments, which depends on nothing else and can be tested with made-up values. A right
 * click builds a fresh menu, runs it and deletes it.
 */
#include "src/ui/web_view/tamiro_web_engine_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStyle>
#include <QWebEngineHistory>
#include <unistd.h>

namespace kestrix {

QString webEngineStartRefusal(bool root, bool sandboxDisabled, const QStringList& flags) {
    // The flag must match a whole list entry: "--no-sandboxes" does not count.
    if (!root || sandboxDisabled || flags.contains("--no-sandbox")) return QString();
    return QObject::tr(
        "The Astrel browser cannot be shown: its web engine does not run for the root user with its "
        "sandbox on.\nStart Kestrix as another user, or with QTWEBENGINE_DISABLE_SANDBOX=1 set.");
}

QString webEngineStartRefusal() {
    QStringList flags =
        QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).split(' ', Qt::SkipEmptyParts);
    flags += QCoreApplication::arguments();
    // The effective user decides, and the variable counts by being set, whatever its value.
    return webEngineStartRefusal(::geteuid() == 0, qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"),
                                 flags);
}

QMenu* TamiroWebEngineView::createContextMenu() {
    auto* menu = new QMenu(this);
    QAction* back =
        menu->addAction(style()->standardIcon(QStyle::SP_ArrowLeft), tr("Back"), this, &QWebEngineView::back);
    // The enabled states are fixed here, so a menu kept across a page change would be out of date.
    back->setEnabled(history()->canGoBack());
    QAction* forward = menu->addAction(style()->standardIcon(QStyle::SP_ArrowRight), tr("Forward"), this,
                                       &QWebEngineView::forward);
    forward->setEnabled(history()->canGoForward());
    menu->addAction(style()->standardIcon(QStyle::SP_BrowserReload), tr("Reload"), this,
                    &QWebEngineView::reload);
    menu->addSeparator();
    menu->addAction(tr("Go to Astrel Home"), this, [this] { load(homeUrl); });
    menu->addSeparator();
    menu->addAction(tr("Copy URL"), this, [this] { QApplication::clipboard()->setText(url().toString()); });
    return menu;
}

void TamiroWebEngineView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createContextMenu();
    menu->exec(event->globalPos());
    // exec returns once the menu has closed; without the delete, each menu would stay a child of
    // the view.
    delete menu;
}

}  // namespace kestrix
