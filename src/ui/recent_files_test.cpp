/*
 * Checks the recent-file list and its pop-up menu against real files in a temporary folder and
 * real INI settings files. The list tests add, save, load and merge, and compare the entries in
 * order, since the order carries the meaning: newest first. The menu tests fill a menu, flatten it
 * to text with describe, and then hover or trigger its actions directly, so no menu has to appear
 * on screen. Files are created before they are added, because the list ignores paths that do not
 * exist.
 */
#include "src/ui/recent_files.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <vector>

// The menu's icons come from the window's resources, kept in a static library.
static void registerIcons() { Q_INIT_RESOURCE(window_resources); }

namespace kestrix {
namespace {

// Each test gets a fixture of its own and with it a fresh folder, so neither files nor settings
// carry over from one test to the next.
class RecentFiles : public ::testing::Test {
protected:
    void SetUp() override { registerIcons(); }
    // Makes an empty file, with its parent folders, and returns its path. A name such as
    // "maps/b.png" is therefore enough to set up a folder too. Calling it again for the same name
    // just empties the file.
    QString file(const QString& name) {
        const QString path = dir.path() + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can't be used in a
        // function that returns a value.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return path;
    }
    // The menu's entries as "text" (disabled entries in brackets, checked ones with a star,
    // submenus as "More...>" followed by their own entries and "<").
    static QStringList describe(const QMenu& menu) {
        QStringList out;
        for (QAction* a : menu.actions()) {
            if (a->isSeparator()) continue;
            if (a->menu()) {
                out << a->text() + ">";
                // The nested list is spliced in flat, so submenus inside submenus end in a run of
                // "<" entries, one for each level.
                out << describe(*a->menu());
                out << "<";
                continue;
            }
            QString t = a->text();
            if (!a->isEnabled()) t = "[" + t + "]";
            if (a->isChecked()) t += "*";
            out << t;
        }
        return out;
    }
    // Entries one to a line, as a failure shows them.
    static std::string lines(const QStringList& entries) { return entries.join('\n').toStdString(); }
    // Looks at the top level of the menu and compares the raw text, so an '&' in a name has to be
    // given doubled. Answers null when no entry matches, and the first one when several do.
    static QAction* entry(const QMenu& menu, const QString& text) {
        for (QAction* a : menu.actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Deleted with its contents when the fixture goes.
    QTemporaryDir dir;
};

// The cap is the constructor's default of ten, so eleven files are the fewest that show an entry
// being dropped.
TEST_F(RecentFiles, AddMovesAKnownPathFirstKeepsTheCapAndIgnoresMissingFiles) {
    RecentFileList list("RecentLUTs");
    std::vector<QString> paths;
    for (int i = 0; i < 11; ++i) paths.push_back(file(QString("f%1.cube").arg(i)));
    for (int i = 0; i < 3; ++i) list.add(paths[size_t(i)]);
    ASSERT_EQ(list.entries, QStringList({paths[2], paths[1], paths[0]}));
    list.add(paths[0]);  // third: moves to the front, same count
    EXPECT_EQ(list.entries, QStringList({paths[0], paths[2], paths[1]}));
    list.add(QString());
    // Neither an empty path nor a missing file may move or drop an entry, so the size stays at 3.
    list.add(dir.path() + "/missing.cube");
    EXPECT_EQ(list.entries.size(), 3);
    for (int i = 3; i < 10; ++i) list.add(paths[size_t(i)]);
    EXPECT_EQ(list.entries.size(), 10);
    list.add(paths[10]);  // an eleventh distinct path drops the oldest
    EXPECT_EQ(list.entries.size(), 10);
    EXPECT_EQ(list.entries.first(), paths[10]);
    // The oldest is paths[1], not paths[0]: adding paths[0] again left the order 0, 2, 1, and the
    // later files went in front of that.
    EXPECT_FALSE(list.entries.contains(paths[1]));
}

// Checks the stored layout by its keys as well as the round trip, so that a change of the format
// would show even if save and load still agreed with each other.
TEST_F(RecentFiles, SaveAndLoadRoundTripThroughSettingsArraysAndLoadSkipsDeletedFiles) {
    const QString ini = dir.path() + "/settings.ini";
    const QString a = file("a.ies"), b = file("b.ies"), c = file("c.ies");
    {
        RecentFileList list("RecentPhotometricFiles");
        list.add(a);
        list.add(b);
        list.add(c);
        QSettings settings(ini, QSettings::IniFormat);
        list.save(settings);
    }
    {
        QSettings settings(ini, QSettings::IniFormat);
        // QSettings counts array entries from 1, so the newest file c is under "1" and the oldest,
        // a, under "3".
        EXPECT_EQ(settings.value("RecentPhotometricFiles/size").toInt(), 3);
        EXPECT_EQ(settings.value("RecentPhotometricFiles/1/Filename").toString(), c);
        EXPECT_EQ(settings.value("RecentPhotometricFiles/3/Filename").toString(), a);
    }
    ASSERT_TRUE(QFile::remove(b));
    RecentFileList loaded("RecentPhotometricFiles");
    // Names no file, yet it survives the load: the check for existence is made on the stored
    // entries, not on those already in the list.
    loaded.entries << "kept";
    QSettings settings(ini, QSettings::IniFormat);
    loaded.load(settings);
    EXPECT_EQ(loaded.entries, QStringList({"kept", c, a}));
}

// A file whose name's bytes are not UTF-8 (Latin-1 "caf\xE9") is named by the escapes of those
// bytes, which the list takes, the settings file keeps and a later run reads back, as a file
// that is there; an entry of an earlier build's file reads as before.
TEST_F(RecentFiles, APathNotUtf8IsListedSavedAndReadBackByItsBytes) {
    const QString ini = dir.path() + "/settings.ini";
    const QByteArray bytes = QFile::encodeName(dir.path()) + "/caf\xE9.tsscene";
    // Opened through the C library by its bytes, because the name has no plain text form that
    // QFile could encode back to the same bytes.
    std::FILE* f = std::fopen(bytes.constData(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    // The byte 0xE9 becomes the lone surrogate U+DCE9, from 0xDC00 + 0xE9.
    const QString latin1 = dir.path() + "/caf" + QChar(char16_t(0xDC00 + 0xE9)) + ".tsscene";
    const QString plain = file("plain.tsscene");
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginWriteArray("RecentFiles", 1);  // as an earlier build wrote it
        settings.setArrayIndex(0);
        settings.setValue("Filename", plain);
        settings.endArray();
    }
    {
        RecentFileList list("RecentFiles");
        QSettings settings(ini, QSettings::IniFormat);
        list.load(settings);
        ASSERT_EQ(list.entries, QStringList({plain}));
        list.add(latin1);
        EXPECT_EQ(list.entries, QStringList({latin1, plain}));
        // The one stored entry, plain, is already in synced from the load, so the merge adds
        // nothing and the order stays latin1, plain.
        list.mergeStored(settings);
        list.save(settings);
    }
    RecentFileList loaded("RecentFiles");
    QSettings settings(ini, QSettings::IniFormat);
    loaded.load(settings);
    EXPECT_EQ(loaded.entries, QStringList({latin1, plain}));
    ASSERT_EQ(std::remove(bytes.constData()), 0);
    RecentFileList gone("RecentFiles");
    gone.load(settings);
    EXPECT_EQ(gone.entries, QStringList({plain})) << "a file that went is dropped";
}

TEST_F(RecentFiles, ALoadKeepsEachPathOnceAndNoMoreThanTheListsLength) {
    const QString ini = dir.path() + "/settings.ini";
    {
        // Written by hand: fifteen entries, the second the first again.
        QSettings settings(ini, QSettings::IniFormat);
        // Without a size given here, endArray stores the one that follows from the highest index
        // used, 15.
        settings.beginWriteArray("RecentFiles");
        for (int i = 0; i < 15; ++i) {
            settings.setArrayIndex(i);
            settings.setValue("Filename", file(QString("s%1.tsscene").arg(i == 1 ? 0 : i)));
        }
        settings.endArray();
    }
    RecentFileList list("RecentFiles", 10);
    QSettings settings(ini, QSettings::IniFormat);
    list.load(settings);
    QStringList expected;
    // s0 stands once, s1 was never written, and the cap of ten cuts the list after s10.
    for (int i : {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}) expected << dir.path() + QString("/s%1.tsscene").arg(i);
    EXPECT_EQ(list.entries, expected);
    // The entries left out are not taken for another copy's additions at the next save.
    list.mergeStored(settings);
    // s11 to s14 are in the file but not in entries. The merge leaves them out because synced
    // holds the stored list as it was before the cut.
    EXPECT_EQ(list.entries, expected);
}

// The array's size is only a claim: a damaged one, however large, reads the entries there are.
// A file is listed once however its path is spelled (through a link to its folder, a link to
// the file, with ".."), under the spelling it was last added by; a load of a file holding
// several spellings keeps the first, and another copy's spelling of a listed file is no new
// entry. An entry whose file went stays until it is chosen, as before.
TEST_F(RecentFiles, AFileReachedByAnotherPathIsListedOnceUnderTheLastOne) {
    const QString scene = file("real/scene.tsscene"), other = file("real/other.tsscene");
    ASSERT_TRUE(QFile::link(dir.path() + "/real", dir.path() + "/link"));
    ASSERT_TRUE(QFile::link(scene, dir.path() + "/alias.tsscene"));
    // In turn: through the linked folder, through the linked file, with "..", and with ".".
    const QString spellings[] = {dir.path() + "/link/scene.tsscene", dir.path() + "/alias.tsscene",
                                 dir.path() + "/real/../real/scene.tsscene",
                                 dir.path() + "/./real/scene.tsscene"};
    for (const QString& spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        RecentFileList list("RecentFiles");
        list.add(scene);
        list.add(other);
        // Before this the list is other, scene. The new spelling goes in front and scene, the same
        // file, leaves.
        list.add(spelling);
        EXPECT_EQ(lines(list.entries), lines({spelling, other}));
        list.add(scene);
        EXPECT_EQ(lines(list.entries), lines({scene, other}));

        const QString ini = dir.path() + "/settings.ini";
        // The settings file is removed in each round, so the stored array holds this round's
        // spelling and nothing from the last.
        QFile::remove(ini);
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginWriteArray("RecentFiles");
        const QString stored[] = {spelling, other, scene};
        for (int i = 0; i < 3; ++i) {
            settings.setArrayIndex(i);
            settings.setValue("Filename", stored[i]);
        }
        settings.endArray();
        RecentFileList loaded("RecentFiles");
        loaded.load(settings);
        EXPECT_EQ(lines(loaded.entries), lines({spelling, other}));
        // This list was never loaded, so its synced is empty and can't hold the stored entries
        // back. They are turned away because each is the same file as an entry already listed.
        list.mergeStored(settings);
        EXPECT_EQ(lines(list.entries), lines({scene, other})) << "another copy's spelling is no new entry";
    }

    RecentFileList list("RecentFiles");
    const QString gone = file("gone.tsscene");
    list.add(gone);
    ASSERT_TRUE(QFile::remove(gone));
    list.add(scene);
    list.add(dir.path() + "/link/scene.tsscene");
    // The missing file can't be resolved any more and is compared by its cleaned path. Adding
    // scene twice under two spellings neither removes it nor counts it as a duplicate.
    EXPECT_EQ(lines(list.entries), lines({dir.path() + "/link/scene.tsscene", gone}));
}

TEST_F(RecentFiles, ADamagedSizeReadsOnlyTheEntriesThatAreThere) {
    const QString ini = dir.path() + "/settings.ini";
    {
        QSettings settings(ini, QSettings::IniFormat);
        settings.beginWriteArray("RecentFiles");
        // Leaves a gap at the indexes 2 and 3, so the test also shows that reading does not stop
        // at the first missing entry.
        for (int i : {0, 1, 4}) {
            settings.setArrayIndex(i);
            settings.setValue("Filename", file(QString("s%1.tsscene").arg(i)));
        }
        settings.endArray();
        // Set after endArray, which stores a size of its own, 5 here, and would replace this one.
        settings.setValue("RecentFiles/size", 2000000000);
    }
    RecentFileList list("RecentFiles", 10);
    QSettings settings(ini, QSettings::IniFormat);
    list.load(settings);
    QStringList expected;
    for (int i : {0, 1, 4}) expected << dir.path() + QString("/s%1.tsscene").arg(i);
    EXPECT_EQ(list.entries, expected);
}

// Two copies of the program each load the list, open files and save: the one saving last keeps
// what the other saved meanwhile, after its own newest entries.
TEST_F(RecentFiles, ASaveKeepsWhatAnotherCopyAddedSinceTheLoadAfterThisRunsOwnEntries) {
    const QString ini = dir.path() + "/settings.ini";
    std::vector<QString> f;
    for (int i = 0; i < 12; ++i) f.push_back(file(QString("s%1.tsscene").arg(i)));
    // The numbers are indexes into f, and each list is newest first except where noted.
    struct Case {
        const char* what;
        std::vector<int> stored;  // what both copies loaded
        std::vector<int> mine;    // this copy's additions, oldest first
        std::vector<int> theirs;  // the other copy's additions, saved first
        std::vector<int> saved;
        int maxCount;
    };
    const Case cases[] = {
        {"both add", {0, 1}, {2}, {3}, {2, 3, 0, 1}, 10},
        {"only the other adds", {0, 1}, {}, {3, 4}, {4, 3, 0, 1}, 10},
        {"this one reopens an old one", {0, 1, 2}, {2}, {3}, {2, 3, 0, 1}, 10},
        {"both open the same", {0, 1}, {5}, {5}, {5, 0, 1}, 10},
        {"the cap drops the oldest", {0, 1, 2}, {3}, {4, 5}, {3, 5, 4}, 3},
        {"nothing new anywhere", {0, 1}, {}, {}, {0, 1}, 10},
    };
    auto toPaths = [&](const std::vector<int>& indices) {
        QStringList paths;
        for (int i : indices) paths << f[size_t(i)];
        return paths;
    };
    // The file names in order, for a readable failure.
    auto names = [](const QStringList& paths) {
        QStringList out;
        for (const QString& path : paths) out << QFileInfo(path).fileName();
        return out.join(' ').toStdString();
    };
    for (const Case& c : cases) {
        QFile::remove(ini);
        // Returned through a pointer because RecentFileList can be neither copied nor moved. Each
        // call opens the settings anew, as a separate copy of the program would.
        auto loadList = [&] {
            auto list = std::make_unique<RecentFileList>("RecentFiles", c.maxCount);
            QSettings settings(ini, QSettings::IniFormat);
            list->load(settings);
            return list;
        };
        {
            RecentFileList first("RecentFiles", c.maxCount);
            // Added from the back, since add puts each file in front: for 0, 1 it adds 1 and then
            // 0.
            for (auto it = c.stored.rbegin(); it != c.stored.rend(); ++it) first.add(f[size_t(*it)]);
            QSettings settings(ini, QSettings::IniFormat);
            first.save(settings);
        }
        // Both lists load before either one saves. If mine loaded later, the other copy's files
        // would already be in its synced and there would be nothing to merge.
        auto mine = loadList();
        auto theirs = loadList();
        for (int i : c.theirs) theirs->add(f[size_t(i)]);
        {
            QSettings settings(ini, QSettings::IniFormat);
            theirs->mergeStored(settings);
            // Clears the old array so that no entry past the new size is left behind. The merge
            // has to come first, as it reads that array.
            settings.remove("RecentFiles");
            theirs->save(settings);
        }
        for (int i : c.mine) mine->add(f[size_t(i)]);
        {
            QSettings settings(ini, QSettings::IniFormat);
            // In the case "the cap drops the oldest", mine is 3, 0, 1 and the file holds 5, 4, 0.
            // The files 5 and 4 go in after 3, giving 3, 5, 4, 0, 1, and the cap of three leaves
            // 3, 5, 4.
            mine->mergeStored(settings);
            settings.remove("RecentFiles");
            mine->save(settings);
        }
        EXPECT_EQ(names(mine->entries), names(toPaths(c.saved))) << c.what;
        // Loaded afresh, to see that the file holds the same list as memory does.
        EXPECT_EQ(names(loadList()->entries), names(toPaths(c.saved))) << c.what;
        // Saved again without changes, the list stays as it is.
        {
            QSettings settings(ini, QSettings::IniFormat);
            // The file now holds just what synced does, so a second merge must find nothing to
            // add.
            mine->mergeStored(settings);
        }
        EXPECT_EQ(names(mine->entries), names(toPaths(c.saved))) << c.what;
    }
}
TEST(ShortenPath, KeepsTwoLeadingComponentsAndAsManyTrailingOnesAsFit) {
    // In the first case the head "C:/Users/" has 9 characters; with "..." and "/scene.tsscene"
    // that makes 26, so "Projects" is taken in as well, for 35. The third path is long but has
    // nothing between its head and its last component, so it stays whole. The last one shows that
    // backslashes separate too and are kept as written.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:/Users/john/Documents/Projects/scene.tsscene", "C:/Users/.../Projects/scene.tsscene"},
        {"/home/user/a/b/c/d/e/projects/scene.tsscene", "/home/.../projects/scene.tsscene"},
        {"C:/x/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs",
         "C:/x/abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrs"},
        {"abcdefghijklmnopqrstuvwxyz/abc", "abcdefghijklmnopqrstuvwxyz/abc"},    // 30: whole
        {"abcdefghijklmnopqrstuvwxyz/abcd", "abcdefghijklmnopqrstuvwxyz/abcd"},  // 31, two parts
        {"D:\\Data\\one\\two\\three\\four\\image.exr", "D:\\Data\\...\\three\\four\\image.exr"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortenPath(c.in), QString(c.out)) << c.in;
}

TEST_F(RecentFiles, AnEmptyMenuSaysSoAndClearReportsAnEmptyPath) {
    TamiroMenuWithHover menu;
    RecentFileList list("RecentEnvs");
    // With no current path, no entries and no folders, no section is added; the null handlers
    // stand for empty ones.
    fillRecentFilesMenu(menu, &list, QString(), {"*.hdr"}, QString(), nullptr, nullptr);
    EXPECT_EQ(describe(menu), QStringList({"[No recent files to show.]"}));

    const QString current = file("env/sky.hdr");
    std::vector<std::pair<QString, int>> chosen;
    // Set by hand to see that filling the menu again resets it.
    menu.chosen = true;
    fillRecentFilesMenu(menu, &list, QString(), {"*.hdr"}, current, nullptr,
                        [&](const QString& p, RecentMenuFrom f) { chosen.emplace_back(p, f); });
    EXPECT_FALSE(menu.chosen);
    EXPECT_EQ(menu.currentPath, current);
    QAction* clear = entry(menu, "Clear");
    ASSERT_TRUE(clear);
    clear->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].first, QString());
    EXPECT_EQ(chosen[0].second, int(kFromClear));
}

TEST_F(RecentFiles, TheCurrentFileIsCheckedInTheRecentAndFolderEntriesAndHoverPreviews) {
    const QString current = file("maps/b.png"), other = file("maps/a.png");
    // Does not match the "*.png" filter, so it must not show among the folder's files.
    file("maps/notes.txt");
    RecentFileList list("RecentBackgrounds");
    list.add(other);
    list.add(current);
    TamiroMenuWithHover menu;
    std::vector<std::pair<QString, int>> hovered, chosen;
    fillRecentFilesMenu(
        menu, &list, QString(), {"*.png"}, current,
        [&](const QString& p, RecentMenuFrom f) { hovered.emplace_back(p, f); },
        [&](const QString& p, RecentMenuFrom f) { chosen.emplace_back(p, f); });
    // The folder's title is disabled, hence the brackets that describe puts around it.
    const QString from = "[From " + shortenPath(dir.path() + "/maps") + "]";
    EXPECT_EQ(describe(menu), QStringList({"Clear", "[Recent]", shortenPath(current) + "*",
                                           shortenPath(other), from, "a.png", "b.png*"}));
    // Hovering must reach the preview handler alone and triggering the choose handler alone, which
    // the two separate lists tell apart.
    entry(menu, "a.png")->hover();
    entry(menu, "b.png")->trigger();
    ASSERT_EQ(hovered.size(), 1u);
    EXPECT_EQ(hovered[0], std::make_pair(other, int(kFromCurrentFolder)));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(current, int(kFromCurrentFolder)));
    // The same file as "a.png" in the folder section, but the handler is told that it came from
    // the recent entries.
    entry(menu, shortenPath(other))->trigger();
    EXPECT_EQ(chosen.back(), std::make_pair(other, int(kFromRecent)));
}

// An '&' of a file or folder name shows in its entry rather than marking a shortcut letter (a
// menu shows "&&" as '&'); the entry still stands for its file.
TEST_F(RecentFiles, AnAmpersandOfANameShowsInItsEntry) {
    const QString current = file("maps & more/Bump & Normal.png");
    file("maps & more/a&&b.png");
    RecentFileList list("RecentBackgrounds");
    list.add(current);
    TamiroMenuWithHover menu;
    std::vector<std::pair<QString, int>> chosen;
    // No current path is given, so there is no "Clear" entry and the folder comes from the recent
    // file.
    fillRecentFilesMenu(menu, &list, QString(), {"*.png"}, QString(), nullptr,
                        [&](const QString& p, RecentMenuFrom f) { chosen.emplace_back(p, f); });
    auto doubled = [](QString text) { return text.replace("&", "&&"); };
    // The name with two '&' shows four. "a" stands before "Bump" because the folder is sorted
    // without regard to case.
    const QStringList expected = {"[Recent]", doubled(shortenPath(current)),
                                  "[From " + doubled(shortenPath(dir.path() + "/maps & more")) + "]",
                                  "a&&&&b.png", "Bump && Normal.png"};
    EXPECT_EQ(describe(menu).join('|').toStdString(), expected.join('|').toStdString());
    QAction* entered = entry(menu, "Bump && Normal.png");
    ASSERT_TRUE(entered);
    // Qt derives the icon text from the entry's text with the shortcut marks resolved, so it shows
    // the name as a user would read it.
    EXPECT_EQ(entered->iconText(), QString("Bump & Normal.png"));
    entered->trigger();
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(current, int(kFromCurrentFolder)));
}

TEST_F(RecentFiles, ALongFolderSplitsIntoMoreSubmenus) {
    // Padded to two digits, f00 to f69, so that the order by name is also the order by number.
    for (int i = 0; i < 70; ++i) file(QString("many/f%1.cube").arg(i, 2, 10, QChar('0')));
    const QString current = dir.path() + "/many/f00.cube";
    TamiroMenuWithHover menu;
    fillRecentFilesMenu(menu, nullptr, QString(), {"*.cube"}, current, nullptr, nullptr);
    const QStringList d = describe(menu);
    // Clear, the folder's title, 15 entries, then More... with 25, More... with 25, the last 5.
    ASSERT_EQ(d.size(), 1 + 1 + 15 + 1 + 25 + 1 + 25 + 1 + 5 + 1 + 1 + 1);
    EXPECT_EQ(d[2], "f00.cube*");
    EXPECT_EQ(d[17], "More...>");
    EXPECT_EQ(d[18], "f15.cube");
    EXPECT_EQ(d[43], "More...>");
    // Index 69 is 2 for "Clear" and the title, 15 entries, then twice a "More..." with its 25
    // files. The submenus are nested, so the three "<" follow together after f69.
    EXPECT_EQ(d[69], "More...>");
    EXPECT_EQ(d[70], "f65.cube");
    EXPECT_EQ(d[74], "f69.cube");
}

TEST_F(RecentFiles, ACurrentFileInTheBuiltInFolderListsTheFolderOfARecentFileInstead) {
    const QString builtIn = dir.path() + "/LUT";
    // The current file is in the built-in folder itself, which rules that folder out for the
    // "From" section and leaves the recent file's folder to fill it.
    const QString current = file("LUT/film.cube");
    file("LUT/warm.cube");
    const QString mine = file("mine/grade.cube");
    RecentFileList list("RecentLUTs");
    list.add(mine);
    TamiroMenuWithHover menu;
    std::vector<std::pair<QString, int>> chosen;
    fillRecentFilesMenu(menu, &list, builtIn, {"*.cube"}, current, nullptr,
                        [&](const QString& p, RecentMenuFrom f) { chosen.emplace_back(p, f); });
    const QStringList d = describe(menu);
    EXPECT_TRUE(d.contains("[From " + shortenPath(dir.path() + "/mine") + "]")) << d.join("|").toStdString();
    EXPECT_FALSE(d.contains("[From " + shortenPath(builtIn) + "]"));
    const int at = d.indexOf("[Built-in]");
    ASSERT_GE(at, 0);
    // The built-in section is the last one, so what follows its title is exactly that folder's
    // files. The current file is checked here as well.
    EXPECT_EQ(d.mid(at + 1), QStringList({"film.cube*", "warm.cube"}));
    entry(menu, "warm.cube")->trigger();
    EXPECT_EQ(chosen.back(), std::make_pair(builtIn + "/warm.cube", int(kFromBuiltIn)));
}

TEST_F(RecentFiles, WithoutAListTheMenuOffersTheFolderAndAnInjectedExecShowsIt) {
    const QString current = file("ies/a.ies");
    TamiroMenuWithHover menu;
    fillRecentFilesMenu(menu, nullptr, QString(), {"*.ies"}, current, nullptr, nullptr);
    // The first entry, "Clear", is skipped. With a null list there is no "Recent" title either.
    EXPECT_EQ(describe(menu).mid(1),
              QStringList({"[From " + shortenPath(dir.path() + "/ies") + "]", "a.ies*"}));
    // execFunction is static and the replacement refers to the local shownAt, so the old one has
    // to be put back before the test returns. The checks in between are EXPECTs, which let the
    // test run on to that line when they fail.
    auto saved = TamiroMenuWithHover::execFunction;
    QPoint shownAt;
    TamiroMenuWithHover::execFunction = [&](TamiroMenuWithHover& m, const QPoint& p) {
        shownAt = p;
        return m.actions().first();
    };
    EXPECT_EQ(menu.execAt(QPoint(40, 50)), menu.actions().first());
    EXPECT_EQ(shownAt, QPoint(40, 50));
    TamiroMenuWithHover::execFunction = saved;
}

}  // namespace
}  // namespace kestrix
