// Recently used files: the bounded list kept in the settings file, and the pop-up menu that
// offers a file-path property its current file, the recent files, the files of the current
// file's folder and a built-in folder, previewing an entry while it is hovered.
#pragma once

#include <QMenu>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QSettings;

namespace kestrix {

// Where a hovered or chosen menu entry comes from.
enum RecentMenuFrom : int { kFromRecent = 0, kFromCurrentFolder = 1, kFromBuiltIn = 2, kFromClear = 3 };

// The pop-up of a recent-file list. chosen is cleared when the menu is filled and set by
// whoever handles a choice; currentPath is the property's file when the menu was filled.
class TamiroMenuWithHover : public QMenu {
    Q_OBJECT

public:
    using QMenu::QMenu;

    // Shows the menu modally at a screen position; the chosen action or null.
    QAction* execAt(const QPoint& position);
    // The modal call behind execAt; tests replace it (the default is QMenu::exec).
    static std::function<QAction*(TamiroMenuWithHover& menu, const QPoint& position)> execFunction;

    bool chosen = false;
    QString currentPath;
};

class RecentFileList {
public:
    explicit RecentFileList(QString arrayName, int maxCount = 10);
    RecentFileList(const RecentFileList&) = delete;
    RecentFileList& operator=(const RecentFileList&) = delete;

    // Puts an existing file or folder first, spelled as given, and keeps at most maxCount
    // entries; an entry of the same file (by its real path: through a link to its folder, or
    // with "..") leaves. An empty or missing path changes nothing. A path's bytes that are not
    // UTF-8 are the lone surrogates U+DC80 to U+DCFF in the text (as the command line's are);
    // the settings file keeps them as its escapes of those characters, so they come back as such.
    void add(const QString& path);
    // The array arrayName in the settings' current group: entry i holds "Filename".
    void save(QSettings& settings) const;
    // Appends the stored entries that are not empty and still exist, each file once (its first
    // entry) and up to maxCount in all; entries already in the list stay.
    void load(QSettings& settings);
    // Before a save: takes in the entries another copy of the program stored since this list
    // was last loaded or saved, after the ones this run put first and before the older ones.
    void mergeStored(QSettings& settings);

    QStringList entries;
    // What the file held when this list was last loaded or saved.
    QStringList synced;
    QString arrayName;
    int maxCount;
    TamiroMenuWithHover menu;
    QString defaultFolder;
    QString builtInFolder;
};

// The indexes of the entries an array of the settings holds, in order, for the array just begun
// with beginReadArray, whose size was given. The size may be damaged or edited by hand: a huge one
// held the start for hours over entries that are not there.
std::vector<int> storedArrayIndexes(QSettings& settings, int size);

using RecentMenuHandler = std::function<void(const QString& path, RecentMenuFrom from)>;

// A file's or folder's name as the text of a menu entry: an '&' of it is shown, not taken as the
// mark of the entry's shortcut letter.
QString menuEntryText(const QString& name);

// The display form of a long path: the first two components, "...", and as many last
// components as fit in about 30 characters; short paths and those that do not shorten stay whole.
QString shortenPath(const QString& path);

// Fills the menu: "Clear" when there is a current path, the list's entries (list may be null),
// the files of the current file's folder (or of the newest recent entry's) matching the name
// filters under "From ", the built-in folder's files under "Built-in", and a disabled
// "No recent files to show." when nothing else is there. Hovering an entry calls preview,
// triggering it choose, with its path and where it comes from.
void fillRecentFilesMenu(TamiroMenuWithHover& menu, const RecentFileList* list, const QString& builtInFolder,
                         const QStringList& nameFilters, const QString& currentPath,
                         const RecentMenuHandler& preview, const RecentMenuHandler& choose);

}  // namespace kestrix
