/*
 * Keeps a bounded list of recently used files, newest first, and builds the pop-up menu that
 * offers them. Paths that lead to the same real file share one entry, so add, load and mergeStored
 * go through realFile. The stored array may change after it was read, so the list remembers in
 * synced what it last saw there; mergeStored works from that and has to run before save overwrites
 * the array. The menu half reads the list without changing it and reports hovers and choices
 * through the two handlers it is given.
 */
#include "src/ui/recent_files.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QSettings>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/text_convert.h"
#include "src/ui/widgets/resource_icon.h"

namespace kestrix {

std::function<QAction*(TamiroMenuWithHover&, const QPoint&)> TamiroMenuWithHover::execFunction =
    [](TamiroMenuWithHover& menu, const QPoint& position) { return menu.QMenu::exec(position); };

QAction* TamiroMenuWithHover::execAt(const QPoint& position) {
    return execFunction ? execFunction(*this, position) : nullptr;
}

namespace {

std::string pathBytes(const QString& path) {
    return TsUtils::pathBytesFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size())));
}

// Asked through the path's bytes: a name that is not UTF-8 is carried in the text as escapes,
// which QFileInfo would turn into other bytes and not find.
bool pathExists(const QString& path) {
    TsUtils::PathStatus status;
    return TsUtils::statPath(pathBytes(path).c_str(), status);
}

// The file a path names, by its real path: links, "." and ".." followed, so that a scene opened
// through a link to its folder and through the folder itself is one entry. A path that names
// nothing (a file that went) stands for itself, spelled clean.
std::string realFile(const QString& path) {
    const std::string bytes = pathBytes(path);
    // Given a null buffer, realpath allocates its result, so it is copied and then freed with
    // free. A null answer, as for a file that is gone, leads to the fallback below.
    if (char* real = ::realpath(bytes.c_str(), nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    // Works on the text alone: "/a/../b/x" becomes "/b/x", but links are not followed. Two
    // spellings of a vanished file through different links stay two entries.
    return pathBytes(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
}

// Keeps the first entry of each file, in order.
void removeSameFiles(QStringList& entries) {
    std::vector<std::string> seen;
    for (int i = 0; i < entries.size();) {
        const std::string file = realFile(entries[i]);
        if (std::find(seen.begin(), seen.end(), file) != seen.end()) {
            // The index stays put after a removal, since the next entry has moved into this place.
            entries.removeAt(i);
            continue;
        }
        seen.push_back(file);
        ++i;
    }
}

bool holdsFile(const QStringList& entries, const QString& path) {
    const std::string file = realFile(path);
    return std::any_of(entries.begin(), entries.end(), [&](const QString& e) { return realFile(e) == file; });
}

}  // namespace

RecentFileList::RecentFileList(QString name, int count) : arrayName(std::move(name)), maxCount(count) {}

void RecentFileList::add(const QString& path) {
    if (path.isEmpty() || !pathExists(path)) return;
    // The path as given is the one shown: an earlier spelling of the same file leaves.
    entries.prepend(path);
    // The new path is already in front, so the older spelling is the one that goes. Adding a to c,
    // b, a gives a, c, b; the cut to maxCount comes after this, so a known file costs no other
    // entry its place.
    removeSameFiles(entries);
    while (entries.size() > maxCount && !entries.isEmpty()) entries.removeLast();
}

void RecentFileList::save(QSettings& settings) const {
    // Entries left from a longer array stored earlier are not removed by this, but
    // storedArrayIndexes skips those past the new size.
    settings.beginWriteArray(arrayName, entries.size());
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("Filename"), entries[i]);
    }
    settings.endArray();
}

// Walks the groups that exist instead of counting up to size. QSettings numbers array entries from
// 1, so with size 3 the groups "1", "3" and "7" give the indexes 0 and 2. No index may be set yet,
// because setArrayIndex moves the settings into one entry's group.
std::vector<int> storedArrayIndexes(QSettings& settings, int size) {
    std::vector<int> indexes;
    for (const QString& group : settings.childGroups()) {
        bool number = false;
        const int n = group.toInt(&number);
        if (number && n >= 1 && n <= size) indexes.push_back(n - 1);
    }
    std::sort(indexes.begin(), indexes.end());
    // "1" and "01" both read as 1 and would otherwise fetch the same entry twice.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    return indexes;
}

namespace {

QStringList storedEntries(QSettings& settings, const QString& arrayName) {
    QStringList paths;
    const int count = settings.beginReadArray(arrayName);
    for (int i : storedArrayIndexes(settings, count)) {
        settings.setArrayIndex(i);
        const QString path = settings.value(QStringLiteral("Filename")).toString();
        if (!path.isEmpty() && pathExists(path)) paths.append(path);
    }
    settings.endArray();
    return paths;
}

}  // namespace

void RecentFileList::load(QSettings& settings) {
    // synced takes the stored entries before duplicates and surplus go. Otherwise an entry cut off
    // here would look to mergeStored like one that another copy had added.
    synced = storedEntries(settings, arrayName);
    entries.append(synced);
    // A list written by hand or by a version that keeps more is held to this one's length, as
    // add() holds it: the menus would otherwise run off the screen.
    removeSameFiles(entries);
    while (entries.size() > maxCount) entries.removeLast();
}

void RecentFileList::mergeStored(QSettings& settings) {
    QStringList added;
    // An entry that is in synced but no longer in entries was dropped by this list and stays out.
    // One missing from synced is new, unless it is the same file as one already held under another
    // spelling.
    for (const QString& path : storedEntries(settings, arrayName))
        if (!synced.contains(path) && !holdsFile(entries, path) && !holdsFile(added, path))
            added.append(path);
    if (!added.isEmpty()) {
        // The entries this run put first are those before the rest of the list as it was synced.
        int own = 0;
        // Tries growing prefixes until what follows them is the start of synced without the
        // prefix's paths. With synced 0, 1, 2 and entries 2, 0, 1 after reopening 2, own = 0 fails
        // and own = 1 leaves 0, 1 on both sides, so an added 3 gives 2, 3, 0, 1.
        for (; own < entries.size(); ++own) {
            QStringList rest;
            for (const QString& path : synced)
                if (!entries.mid(0, own).contains(path)) rest.append(path);
            // rest is cut to the same length because the cap may have dropped its tail from
            // entries. If no prefix fits, own ends at the list's size and the additions go last.
            if (entries.mid(own) == rest.mid(0, entries.size() - own)) break;
        }
        for (int i = 0; i < added.size(); ++i) entries.insert(own + i, added[i]);
        while (entries.size() > maxCount) entries.removeLast();
    }
    synced = entries;
}

namespace {

QString trMenu(const char* text) { return QCoreApplication::translate("QMenu", text); }

// The current file's folder qualifies when it exists, holds something and is not the built-in one.
bool isBrowsableFolder(const QString& builtInFolder, const QString& file) {
    if (file.isEmpty()) return false;
    const QDir folder = QFileInfo(file).absoluteDir();
    if (!folder.exists()) return false;
    if (folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden).isEmpty())
        return false;
    // The empty case is tested first because a QDir of an empty path stands for the working
    // directory.
    return builtInFolder.isEmpty() || folder != QDir(builtInFolder);
}

// Lives for one call of fillRecentFilesMenu and holds references to its arguments; the handlers
// and paths are copied into the connections, which outlast that call.
struct MenuFiller {
    TamiroMenuWithHover& menu;
    const QStringList& nameFilters;
    const RecentMenuHandler& preview;
    const RecentMenuHandler& choose;
    bool currentExists;
    QFileInfo current;

    QAction* addEntry(QMenu* into, const QString& text, const QString& path, RecentMenuFrom from) {
        QAction* action = into->addAction(menuEntryText(text));
        action->setShortcut(QKeySequence());
        if (currentExists && QFileInfo(path) == current) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // The menu is the context: handlers never run once it is gone.
        QObject::connect(action, &QAction::triggered, &menu, [this_choose = choose, path, from] {
            if (this_choose) this_choose(path, from);
        });
        QObject::connect(action, &QAction::hovered, &menu, [this_preview = preview, path, from] {
            if (this_preview) this_preview(path, from);
        });
        return action;
    }

    void addFolderEntries(const QString& title, const QString& folder, int first, int step,
                          RecentMenuFrom from) {
        const QFileInfoList files =
            QDir(folder).entryInfoList(nameFilters, QDir::Files, QDir::Name | QDir::IgnoreCase);
        if (files.isEmpty()) return;
        QAction* header = menu.addAction(resourceIcon("browse.svg"), title);
        header->setEnabled(false);
        menu.addSeparator();
        QMenu* into = &menu;
        for (int i = 0; i < files.size(); ++i) {
            // With first 15 and step 25, submenus start at i = 15, 40, 65 and so on. Each opens
            // inside the one before, because into moves along. A first of 0 keeps the files on one
            // level.
            if (first > 0 && step > 0 && (i == first || (i > first && (i - first) % step == 0)))
                into = into->addMenu(QStringLiteral("More..."));
            addEntry(into, files[i].fileName(), files[i].absoluteFilePath(), from);
        }
        menu.addSeparator();
    }
};

}  // namespace

QString menuEntryText(const QString& name) {
    QString text = name;
    return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

QString shortenPath(const QString& path) {
    const int n = path.size();
    if (n <= 30) return path;
    int i = 0;
    for (int part = 0; part < 2; ++part) {
        while (i < n && !TsUtils::isPathSeparator(path[i].unicode())) ++i;
        if (i >= n) return path;
        while (i < n && TsUtils::isPathSeparator(path[i].unicode())) ++i;
        if (i >= n) return path;
    }
    const int headLength = i;
    int pos = n - 1;
    for (;;) {
        while (pos >= headLength && !TsUtils::isPathSeparator(path[pos].unicode())) --pos;
        if (pos < headLength) return path;
        while (pos >= headLength && TsUtils::isPathSeparator(path[pos].unicode())) --pos;
        if (pos < headLength) return path;
        // The tail starts with its separator. For "/home/user/a/b/c/d/e/projects/scene.tsscene"
        // the head "/home/" has 6 characters; "/scene.tsscene" makes 6 + 3 + 14 = 23, too short,
        // and "/projects/scene.tsscene" makes 32, which ends the search. The result can thus be
        // longer than 30.
        const int tailLength = n - 1 - pos;
        if (headLength + 3 + tailLength >= 30) break;
    }
    return path.left(headLength) + QStringLiteral("...") + path.mid(pos + 1);
}

void fillRecentFilesMenu(TamiroMenuWithHover& menu, const RecentFileList* list, const QString& builtInFolder,
                         const QStringList& nameFilters, const QString& currentPath,
                         const RecentMenuHandler& preview, const RecentMenuHandler& choose) {
    menu.clear();
    menu.chosen = false;
    menu.currentPath = currentPath;
    MenuFiller fill{menu,
                    nameFilters,
                    preview,
                    choose,
                    !currentPath.isEmpty() && QFileInfo::exists(currentPath),
                    QFileInfo(currentPath)};

    if (!currentPath.isEmpty()) {
        QAction* clear = menu.addAction(resourceIcon("trash_icon.svg"), trMenu("Clear"));
        clear->setShortcut(QKeySequence());
        QObject::connect(clear, &QAction::triggered, &menu, [choose] {
            if (choose) choose(QString(), kFromClear);
        });
        menu.addSeparator();
    }
    // A copy: the handlers keep the paths as they were when the menu was built.
    const QStringList recent = list ? list->entries : QStringList();
    if (!recent.isEmpty()) {
        QAction* header = menu.addAction(resourceIcon("recent_icon.svg"), trMenu("Recent"));
        header->setEnabled(false);
        menu.addSeparator();
        for (const QString& path : recent) fill.addEntry(&menu, shortenPath(path), path, kFromRecent);
        menu.addSeparator();
    }
    QString folder;
    // A current file in the built-in folder does not qualify, as that folder has its own section
    // below; the first recent file whose folder qualifies then supplies it.
    if (isBrowsableFolder(builtInFolder, currentPath)) {
        folder = QFileInfo(currentPath).absolutePath();
    } else {
        for (const QString& path : recent)
            if (!path.isEmpty() && isBrowsableFolder(builtInFolder, path)) {
                folder = QFileInfo(path).absolutePath();
                break;
            }
    }
    if (!folder.isEmpty())
        fill.addFolderEntries(trMenu("From ") + menuEntryText(shortenPath(folder)), folder, 15, 25,
                              kFromCurrentFolder);
    if (!builtInFolder.isEmpty())
        fill.addFolderEntries(trMenu("Built-in"), builtInFolder, 0, 0, kFromBuiltIn);
    // Separators count as actions too, but they are added along with an entry or a title, so this
    // holds just when no section had anything to show.
    if (menu.actions().isEmpty())
        menu.addAction(QStringLiteral("No recent files to show."))->setEnabled(false);
}

}  // namespace kestrix
