/*
 * Drives a file-path row as a user would, by clicking its label and browse button, and checks the
 * property values, the label, the recent list and the undo history. Menus and dialogs would block
 * a test, so two static hooks, TamiroMenuWithHover::execFunction and
 * PropertyUILinksManager::openFileFunction, are replaced with functions that act at once. A test
 * usually builds the row with row(), plays a menu visit with runMenu(), and calls flush() before
 * it reads the label, since label updates arrive as posted events. The last tests delete owners,
 * widgets or the manager in the middle of a menu visit to check what the manager still touches
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "src/ui/binding/binding_fixture_test.h"
#include "src/ui/recent_files.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

using nebx::Property;
using nebx::PropertyOwner;
using nebx::Variant;
using testing::BindingTest;

// The entry of a menu (or of its submenus) showing the text.
QAction* entry(QMenu& menu, const QString& text) {
    // Searches depth first in menu order, testing an entry's own text before its submenu. If a
    // text occurs twice, the first one met is returned.
    for (QAction* a : menu.actions()) {
        if (a->text() == text) return a;
        if (a->menu())
            if (QAction* inner = entry(*a->menu(), text)) return inner;
    }
    return nullptr;
}

// Adds real files on disk, a recent list and the saved hooks to the shared fixture. The files have
// to exist because the menu lists the contents of folders.
class FilePaths : public BindingTest {
protected:
    FilePaths() {
        EXPECT_TRUE(folder.isValid());
        // The value a.ies makes this the current folder. The file notes.txt is there to be left
        // out by the "*.ies" filter.
        for (const char* name : {"a.ies", "b.ies", "c.ies", "d.ies", "notes.txt"}) {
            QFile f(file(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        // Must precede the write below, since QFile does not create missing folders.
        QDir(folder.path()).mkdir("builtin");
        QFile builtin(folder.path() + "/builtin/studio.ies");
        EXPECT_TRUE(builtin.open(QIODevice::WriteOnly));
        builtin.write("x");
        recent.builtInFolder = folder.path() + "/builtin";
        // The same folder serves as default, so browsing with an empty recent list is expected to
        // start in it.
        recent.defaultFolder = folder.path() + "/builtin";
    }
    // The hooks are static and the tests' replacements capture locals by reference, so they must
    // be put back before another test opens a menu or dialog.
    ~FilePaths() override {
        TamiroMenuWithHover::execFunction = savedExec;
        PropertyUILinksManager::openFileFunction = savedOpen;
    }

    QString file(const char* name) const { return QDir(folder.path()).filePath(QString::fromUtf8(name)); }
    // Returns a std::string by value; its c_str() may be used only within the same full
    // expression, as the calls here do.
    static std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }
    static QString value(Property* p) { return QString::fromUtf8(p->value().string().c_str()); }

    // A file-path row for the owners' "ies_file", set to a.ies.
    PropertyUILink* row(int ownerCount = 1, RecentFileList* list = nullptr) {
        // The row binds owners from index 0, so call this once per test, before any other owner is
        // made.
        for (int i = 0; i < ownerCount; ++i) {
            PropertyOwner& o = newOwner();
            prop(o, "ies_file")->setValue(Variant::string(utf8(file("a.ies")).c_str()));
        }
        PropertyLayoutContext context(grid);
        PropertyUILink* link = manager->addLink(context, prop(*owners[0], "ies_file"), 0, true, list);
        // The further owners join the first one's link, so one edit in the row writes to all of
        // them.
        for (int i = 1; i < ownerCount; ++i) manager->connectEditor(link, prop(*owners[i], "ies_file"), list);
        // Delivers the pending update, so a test can read the label straight away.
        flush();
        return link;
    }
    // Needs at least one owner; front() on an empty vector is undefined, which is why runMenu()
    // tests for that first.
    Property* first() { return prop(*owners.front(), "ies_file"); }
    QLabel* label(PropertyUILink* link) { return qobject_cast<QLabel*>(link->label); }

    // Opens the menu by clicking the label; the injected exec hovers the named entries, then
    // clicks the last one when click is set, else dismisses the menu. Values seen after each
    // hover are kept.
    void runMenu(PropertyUILink* link, const std::vector<QString>& texts, bool click, bool viaLabel = true) {
        seen.clear();
        // The lambda refers to this call's parameters and stays installed after the return, so a
        // test must not open another menu without calling runMenu() again or setting its own
        // function.
        TamiroMenuWithHover::execFunction = [&](TamiroMenuWithHover& menu, const QPoint&) -> QAction* {
            QAction* last = nullptr;
            for (const QString& t : texts) {
                last = entry(menu, t);
                EXPECT_TRUE(last) << t.toStdString();
                // A missing entry ends the visit as a dismissal, with the failure already recorded
                // above.
                if (!last) return nullptr;
                last->hover();
                // Recorded before duringMenu runs, so the first value is kept even if the callback
                // then removes the owner. With no owners left an empty string is stored.
                seen.push_back(owners.empty() ? QString() : value(first()));
                if (duringMenu) duringMenu();
            }
            if (!click || !last) return nullptr;
            // The injected function replaces the menu's own loop, so the entry has to be triggered
            // here for the choice to reach the manager.
            last->trigger();
            return last;
        };
        // The direct call lets a test delete the label while the menu is open without the label
        // being in the middle of its own click event.
        if (!viaLabel) {
            manager->showRecentFilesMenu(link, link->recentFiles);
            return;
        }
        auto* clickable = qobject_cast<TamiroClickableLabel*>(link->label);
        // A fatal assertion leaves this helper only; the calling test carries on.
        ASSERT_TRUE(clickable);
        QTest::mouseClick(clickable, Qt::LeftButton);
    }

    QTemporaryDir folder;
    RecentFileList recent{QStringLiteral("recentIes")};
    std::vector<QString> seen;
    std::function<void()> duringMenu;
    // Initialised while the fixture is built, before a test body can replace the hooks, so these
    // hold the original functions.
    decltype(TamiroMenuWithHover::execFunction) savedExec = TamiroMenuWithHover::execFunction;
    decltype(PropertyUILinksManager::openFileFunction) savedOpen = PropertyUILinksManager::openFileFunction;
};

TEST_F(FilePaths, TheRowIsAClickableNameAndATightBrowseButton) {
    path->browseTooltip = "Load IES file";
    PropertyUILink* link = row(1, &recent);
    EXPECT_EQ(link->kind, kLinkFilePath);
    EXPECT_TRUE(qobject_cast<TamiroClickableLabel*>(link->label));
    auto* button = qobject_cast<QPushButton*>(link->editor);
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_FALSE(button->icon().isNull());
    EXPECT_EQ(button->toolTip(), QString("Load IES file"));
    // An unset dynamic property reads as an invalid value, whose toBool() is false, so this also
    // fails if the property is missing.
    EXPECT_TRUE(button->property("tighter").toBool());
    EXPECT_EQ(button->iconSize(), QSize(16, 16));
    EXPECT_EQ(button->maximumWidth(), 20);
}

TEST_F(FilePaths, TheLabelShowsTheNameWithThePathAsTooltipOrTheNoFileTextOrMixed) {
    PropertyUILink* link = row(2, &recent);
    EXPECT_EQ(label(link)->text(), QString("a.ies"));
    EXPECT_EQ(label(link)->toolTip(), file("a.ies"));

    struct Case {
        const char* emptyText;
        const char* shown;
    };
    // The first round shows the description's own text; the second, with emptyText blank, falls to
    // the built-in "<no file>".
    for (const Case& c : {Case{"<no IES profile>", "<no IES profile>"}, Case{"", "<no file>"}}) {
        path->emptyText = c.emptyText;
        // In the second round the paths are empty already and just emptyText has changed, so the
        // label must be worked out again even for a rewrite of equal values.
        for (auto& o : owners) prop(*o, "ies_file")->setValue(Variant::string(""));
        flush();
        EXPECT_EQ(label(link)->text(), QString(c.shown));
        EXPECT_EQ(label(link)->toolTip(), QString(c.shown));
    }
    // The first owner still holds the empty path, so the two values now differ and the row turns
    // to the mixed text.
    prop(*owners[1], "ies_file")->setValue(Variant::string(utf8(file("b.ies")).c_str()));
    flush();
    EXPECT_EQ(label(link)->text(), QString("<mixed>"));
    EXPECT_EQ(label(link)->toolTip(), QString("<mixed>"));
    // A change from outside is no edit.
    EXPECT_EQ(host.offered, 0);
}

// A row that showed a file name and then shows the no-file text or the mixed text keeps showing
// it when it is laid out anew (a new width, a new font): the name it showed before does not
// come back.
TEST_F(FilePaths, TheNoFileAndMixedTextsStayWhenTheRowIsLaidOutAnew) {
    PropertyUILink* link = row(2, &recent);
    panel->resize(300, 100);
    panel->show();
    // The row has to be on screen for resizing and font changes to lay it out for real.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    EXPECT_EQ(label(link)->text(), QString("a.ies"));
    const auto layOutAnew = [&] {
        // Alternates between 300 and 340, since resizing to the present size would cause no new
        // layout.
        panel->resize(panel->width() == 300 ? 340 : 300, 100);
        QFont font = label(link)->font();
        font.setPointSize(font.pointSize() + 1);
        label(link)->setFont(font);
        // Lets the layout work posted by the new size and font take place before the text is
        // checked.
        QCoreApplication::processEvents();
    };
    const struct {
        const char* first;
        const char* second;
        const char* shown;
    } cases[] = {{"", "", "<no file>"}, {"a.ies", "b.ies", "<mixed>"}};
    for (const auto& c : cases) {
        // Each case starts from a shown name again, because the point is that this earlier name
        // must not return.
        for (auto& o : owners) prop(*o, "ies_file")->setValue(Variant::string(utf8(file("a.ies")).c_str()));
        flush();
        ASSERT_EQ(label(link)->text(), QString("a.ies"));
        // An empty name has to stay an empty path; file("") would name the folder itself.
        const auto at = [&](const char* name) { return *name ? utf8(file(name)) : std::string(); };
        prop(*owners[0], "ies_file")->setValue(Variant::string(at(c.first).c_str()));
        prop(*owners[1], "ies_file")->setValue(Variant::string(at(c.second).c_str()));
        flush();
        EXPECT_EQ(label(link)->text(), QString(c.shown));
        layOutAnew();
        // The same check as before the layout: the first proves the update, this one that the text
        // survived.
        EXPECT_EQ(label(link)->text(), QString(c.shown));
        EXPECT_EQ(label(link)->toolTip(), QString(c.shown));
    }
}

TEST_F(FilePaths, BrowseStartsInTheNewestEntrysFolderElseTheDefaultFolderAndWritesOneStep) {
    path->fileDialogCaption = "Open Photometric file";
    path->fileDialogFilter = "Photometric files (*.ies)";
    PropertyUILink* link = row(1, &recent);
    auto* button = qobject_cast<QPushButton*>(link->editor);
    // While answer is empty the injected dialog acts as cancelled, and browseForFile() returns
    // before it writes.
    QString startedIn, caption, filter, answer;
    // A marker that is compared and never dereferenced; the check against the panel passes only if
    // the dialog function has overwritten it.
    QWidget* parent = reinterpret_cast<QWidget*>(1);
    PropertyUILinksManager::openFileFunction = [&](QWidget* p, const QString& c, const QString& dir,
                                                   const QString& f) {
        parent = p;
        caption = c;
        startedIn = dir;
        filter = f;
        return answer;
    };

    // No entries: the default folder. A cancelled dialog changes nothing.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(startedIn, recent.defaultFolder);
    EXPECT_EQ(caption, QString("Open Photometric file"));
    EXPECT_EQ(filter, QString("Photometric files (*.ies)"));
    // The dialog's parent is the button's parent widget, which is the panel once the grid holds
    // the button.
    EXPECT_EQ(parent, panel.get());
    EXPECT_EQ(value(first()), file("a.ies"));
    EXPECT_EQ(host.stack.count(), 0);

    answer = recent.builtInFolder + "/studio.ies";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(value(first()), answer);
    EXPECT_EQ(host.stack.count(), 1);
    ASSERT_FALSE(recent.entries.isEmpty());
    // The chosen path was added to the list after the write and is now its newest entry.
    EXPECT_EQ(recent.entries.first(), answer);

    // The newest entry's folder, canonical; browsing to the current file writes it again.
    recent.add(file("c.ies"));
    // Moves the fake clock on before the second write to the same property, which is expected to
    // be a step of its own.
    kestrix::testing::fakeNow() += 5000;
    QTest::mouseClick(button, Qt::LeftButton);
    // Compared in canonical form, since the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(startedIn, QFileInfo(folder.path()).canonicalFilePath());
    // The answer equals the current value, yet browsing writes it: unlike the menu's callbacks,
    // browseForFile() does not ask whether anything differs.
    EXPECT_EQ(host.stack.count(), 2);
    // The first undo takes back the rewrite of the same path, the second the change from a.ies.
    host.stack.undo();
    host.stack.undo();
    EXPECT_EQ(value(first()), file("a.ies"));
}

TEST_F(FilePaths, HoveringThreeEntriesThenEscapePreviewsEachAndRestoresWithoutAStep) {
    for (const char* n : {"d.ies", "c.ies", "b.ies"}) recent.add(file(n));
    PropertyUILink* link = row(2, &recent);
    // The values go from a.ies to b, c and d, all gathered in one merged action. The dismissal
    // leaves the menu's chosen mark unset, so that action is undone and deleted instead of being
    // offered.
    runMenu(link, {"b.ies", "c.ies", "d.ies"}, false);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], file("b.ies"));
    EXPECT_EQ(seen[1], file("c.ies"));
    EXPECT_EQ(seen[2], file("d.ies"));
    for (auto& o : owners) EXPECT_EQ(value(prop(*o, "ies_file")), file("a.ies"));
    EXPECT_EQ(host.offered, 0);
    EXPECT_EQ(host.stack.count(), 0);
    // Both must be cleared when the menu closes: showRecentFilesMenu() refuses to open while
    // mergeMode is set.
    EXPECT_FALSE(manager->mergeMode);
    EXPECT_EQ(manager->mergedAction, nullptr);
    flush();
    EXPECT_EQ(label(link)->text(), QString("a.ies"));
}

TEST_F(FilePaths, HoveringTwoThenClickingAThirdIsOneStepBackToTheOriginal) {
    recent.add(file("d.ies"));
    PropertyUILink* link = row(2, &recent);
    const QStringList before = recent.entries;
    // The shortened path picks the recent entry and not the plain "d.ies" of the current folder.
    // Hovering it has already written d.ies, so the click writes nothing more and merely marks the
    // choice, which turns the merged action into the one step.
    runMenu(link, {"b.ies", "c.ies", shortenPath(file("d.ies"))}, true);
    for (auto& o : owners) EXPECT_EQ(value(prop(*o, "ies_file")), file("d.ies"));
    EXPECT_EQ(host.offered, 1);
    ASSERT_EQ(host.stack.count(), 1);
    // A recent entry leaves the list as it was.
    EXPECT_EQ(recent.entries, before);
    flush();
    EXPECT_EQ(label(link)->text(), QString("d.ies"));
    host.stack.undo();
    // Undo goes back past b.ies and c.ies to the value from before the menu opened.
    for (auto& o : owners) EXPECT_EQ(value(prop(*o, "ies_file")), file("a.ies"));
}

TEST_F(FilePaths, WithThePreviewFlagOffHoveringDoesNothingAndOnlyAClickApplies) {
    path->preview = false;
    PropertyUILink* link = row(1, &recent);
    // Without previews nothing is written and no merged action arises, so closing the menu has
    // nothing to undo or offer.
    runMenu(link, {"b.ies", "c.ies"}, false);
    EXPECT_EQ(seen, (std::vector<QString>{file("a.ies"), file("a.ies")}));
    EXPECT_EQ(host.offered, 0);
    // Here the click does the writing, since the hovers before it left a.ies in place.
    runMenu(link, {"b.ies", "c.ies"}, true);
    EXPECT_EQ(seen, (std::vector<QString>{file("a.ies"), file("a.ies")}));
    EXPECT_EQ(value(first()), file("c.ies"));
    EXPECT_EQ(host.stack.count(), 1);
}

TEST_F(FilePaths, ChoosingFromTheCurrentFolderAddsItAndABuiltInEntryDoesNot) {
    PropertyUILink* link = row(1, &recent);
    runMenu(link, {"c.ies"}, true);
    EXPECT_EQ(recent.entries, QStringList{file("c.ies")});
    // The path is applied, but the list takes in a choice only when it comes from the current
    // folder, so c.ies remains its sole entry.
    runMenu(link, {"studio.ies"}, true);
    EXPECT_EQ(value(first()), recent.builtInFolder + "/studio.ies");
    EXPECT_EQ(recent.entries, QStringList{file("c.ies")});
    // Choosing the current file writes nothing.
    kestrix::testing::fakeNow() += 5000;
    // The value is already studio.ies, so neither the hover nor the click finds a difference. No
    // merged action exists when the menu closes, and the count must stay as it is here.
    const int steps = host.stack.count();
    runMenu(link, {"studio.ies"}, true);
    EXPECT_EQ(host.stack.count(), steps);
}

TEST_F(FilePaths, ClearWritesTheEmptyPathAsOneStep) {
    path->emptyText = "<no IES profile>";
    PropertyUILink* link = row(1, &recent);
    runMenu(link, {"Clear"}, true);
    // A null and an empty QString compare equal, so this holds for an empty stored path.
    EXPECT_EQ(value(first()), QString());
    EXPECT_EQ(host.stack.count(), 1);
    flush();
    EXPECT_EQ(label(link)->text(), QString("<no IES profile>"));
    host.stack.undo();
    EXPECT_EQ(value(first()), file("a.ies"));
}

TEST_F(FilePaths, ALinkWithoutAListBrowsesFromNoFolderAndItsMenuOffersTheFolderOnly) {
    PropertyUILink* link = row(1, nullptr);
    // Starts non-empty, so the check below shows that the dialog function ran and was given an
    // empty folder.
    QString startedIn = "unset";
    PropertyUILinksManager::openFileFunction = [&](QWidget*, const QString&, const QString& dir,
                                                   const QString&) {
        startedIn = dir;
        return QString();
    };
    QTest::mouseClick(qobject_cast<QPushButton*>(link->editor), Qt::LeftButton);
    EXPECT_TRUE(startedIn.isEmpty());

    QStringList texts;
    // Collects the top-level texts only, so b.ies must stand in the menu itself and not in a
    // submenu. It triggers c.ies without hovering, so the one step comes from the choice alone.
    TamiroMenuWithHover::execFunction = [&](TamiroMenuWithHover& menu, const QPoint&) -> QAction* {
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) texts << a->text();
        QAction* c = entry(menu, "c.ies");
        if (c) c->trigger();
        return c;
    };
    QTest::mouseClick(qobject_cast<TamiroClickableLabel*>(link->label), Qt::LeftButton);
    EXPECT_TRUE(texts.contains("Clear"));
    // With no list there are no recent entries and no built-in folder to offer.
    EXPECT_FALSE(texts.contains("Recent"));
    EXPECT_FALSE(texts.contains("Built-in"));
    EXPECT_TRUE(texts.contains("b.ies"));
    EXPECT_FALSE(texts.contains("notes.txt"));
    EXPECT_EQ(value(first()), file("c.ies"));
    EXPECT_EQ(host.stack.count(), 1);
}

TEST_F(FilePaths, PropertiesReleasedWhileTheMenuIsOpenAreNeverTouched) {
    PropertyUILink* link = row(2, &recent);
    // After the first hover the second owner goes away (a scene load run by the idle tasks).
    int hovers = 0;
    // Runs after the first value is recorded: b.ies has been previewed on both owners when the
    // second one is destroyed.
    duringMenu = [&] {
        if (++hovers == 1) owners.pop_back();
    };
    runMenu(link, {"b.ies", "c.ies"}, false);
    EXPECT_EQ(seen, (std::vector<QString>{file("b.ies"), file("c.ies")}));
    // The undo at the dismissal reaches the owner that is left and must not touch the destroyed
    // one.
    EXPECT_EQ(value(first()), file("a.ies"));
    EXPECT_EQ(manager->propertyBindingCount(first()), 1);
    EXPECT_EQ(host.offered, 0);

    // Every bound property goes: later hovers, the choice and the end of the menu do nothing.
    hovers = 0;
    duringMenu = [&] {
        // The link itself outlives its properties, as the read of link->bindings below needs. With
        // no bindings, the later hover and the click return before marking a choice.
        if (++hovers == 1) owners.clear();
    };
    runMenu(link, {"b.ies", "c.ies"}, true);
    EXPECT_EQ(link->bindings, nullptr);
    EXPECT_EQ(host.offered, 0);
    EXPECT_EQ(manager->mergedAction, nullptr);
}

TEST_F(FilePaths, ARowDeletedWhileTheMenuIsOpenIsLeftAlone) {
    PropertyUILink* link = row(1, &recent);
    // Clearing duringMenu makes this run after the first hover only; a second run would delete the
    // widgets again through a released link.
    duringMenu = [&] {
        delete link->label;
        delete link->editor;
        duringMenu = nullptr;
    };
    // The hover before the row goes still previews; the click after it applies nothing, so the
    // preview is undone.
    runMenu(link, {"b.ies", "c.ies"}, true, false);
    EXPECT_EQ(seen, (std::vector<QString>{file("b.ies"), file("b.ies")}));
    EXPECT_EQ(value(first()), file("a.ies"));
    EXPECT_EQ(host.offered, 0);
    // Deleting the row's widgets has released its link, so link must not be used from here on.
    EXPECT_EQ(manager->liveLinkCount(), 0);
}

TEST_F(FilePaths, AManagerDeletedWhileTheMenuIsOpenIsNotCalledBack) {
    PropertyUILink* link = row(1, &recent);
    // The menu belongs to the recent list and so outlives the manager. Its callbacks find their
    // guarded pointer null, and showRecentFilesMenu() returns right after the menu closes without
    // touching its members.
    duringMenu = [&] {
        manager.reset();
        duringMenu = nullptr;
    };
    runMenu(link, {"b.ies", "c.ies"}, true, false);
    // The preview before stays (nobody is left to undo it); nothing after it is written.
    EXPECT_EQ(seen, (std::vector<QString>{file("b.ies"), file("b.ies")}));
    EXPECT_EQ(host.offered, 0);
}

}  // namespace
}  // namespace kestrix
