// The File menu's "R&ecent Files" and the pop-ups of the file-path lists.
#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include "src/app/app_window_host.h"
#include "src/app/native_paths.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {

void MenuBar::rebuildRecentFilesMenu() {
    if (!m_recentFilesMenu) return;
    m_recentFilesMenu->clear();
    const RecentFileList* scenes = m_window.windowSettings().recentList(kRecentScenes);
    const QStringList paths = scenes ? scenes->entries : QStringList();
    for (int i = 0; i < paths.size(); ++i) {
        const QString& path = paths[i];
        // Numbered, the first ten by their own key: "&1" to "1&0". A name whose bytes are not
        // UTF-8 shows by their Latin-1 reading; the entry opens the path's own bytes.
        const QString number = i < 9    ? QStringLiteral("&%1").arg(i + 1)
                               : i == 9 ? QStringLiteral("1&0")
                                        : QString::number(i + 1);
        QAction* action = m_recentFilesMenu->addAction(
            number + QLatin1Char(' ') + menuEntryText(pathBytesAsLatin1(QFileInfo(path).fileName())));
        action->setShortcut(QKeySequence());
        action->setToolTip(pathBytesAsLatin1(path));
        // The path is the one shown: the list may have changed by the time the entry is chosen.
        connect(action, &QAction::triggered, this, [this, path] {
            // A scene whose file went (moved or deleted) leaves the list, as the next start would
            // drop it, rather than failing again each time it is chosen. The menu is rebuilt
            // once the entry's own signal is over.
            PathStatus status;
            if (!statPath(pathToBytes(path), status)) {
                if (RecentFileList* scenes = m_window.windowSettings().recentList(kRecentScenes))
                    scenes->entries.removeAll(path);
                QMetaObject::invokeMethod(this, &MenuBar::rebuildRecentFilesMenu, Qt::QueuedConnection);
            }
            if (m_app) m_app->onFileOpen(path);
        });
    }
    m_recentFilesMenu->setEnabled(!paths.isEmpty());
}

void MenuBar::buildRecentMenu(RecentFileList& list, const QString& builtInFolder,
                              const QStringList& nameFilters, const QString& currentFile,
                              const std::function<void(const QString&, RecentMenuFrom)>& hover,
                              const std::function<void(const QString&, RecentMenuFrom)>& choose) {
    fillRecentFilesMenu(list.menu, &list, builtInFolder, nameFilters, currentFile, hover, choose);
}

}  // namespace kestrix
