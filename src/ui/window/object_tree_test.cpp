// The object tree on the real core with sample scenes: items and their eye boxes, selection
// both ways without echo and as ranges, visibility of a selection in one call and in the
// rendered image, deletion (children lifted, clones block it, temporary objects skipped, the
// items of descendants gone) and the reset when the scene closes. Also the row ranges and the
// camera group names on their own.
#include <gtest/gtest.h>

#include <QGroupBox>

#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidgetItem>

#include "src/app/app_message_box.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/object_list_widget.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/window/box_titles_test.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_companions.h"

#include "src/renderer/tamiro_core.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/tlas_wrapper.h"

namespace kestrix {
namespace {

// The ranges are index pairs into the sorted keys, first and last inclusive, and not row numbers.
// Paths {0}, {2}, {3} give {0, 0} and {1, 2}: the gap between rows 0 and 2 ends the first range,
// while rows 2 and 3 are keys 1 and 2. A range also ends where the parent changes, so {0, 1}, {0,
// 2}, {1, 0}, {1, 1} give two ranges. No keys give no ranges.
TEST(ObjectTreeRules, ConsecutiveRowsUnderOneParentFormOneRange) {
    const struct {
        std::vector<std::vector<int>> paths;  // as given, unsorted
        std::vector<std::pair<int, int>> ranges;
    } cases[] = {
        {{{2}, {0}, {1}}, {{0, 2}}},
        {{{0}, {2}, {3}}, {{0, 0}, {1, 2}}},
        {{{0, 1}, {0, 2}, {1, 0}, {1, 1}}, {{0, 1}, {2, 3}}},
        {{{0}, {0, 0}, {0, 1}}, {{0, 0}, {1, 2}}},  // a parent and its children
        {{{3, 4}, {5}}, {{0, 0}, {1, 1}}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        std::vector<TreeRowKey> keys;
        // The first member of each key stays null, so the sorting and the ranges are checked here
        // from the paths alone.
        for (const auto& p : c.paths) keys.push_back({nullptr, p});
        sortTreeRowKeys(keys);
        // Vectors compare element by element with a prefix first, so a parent {0} comes before its
        // children {0, 0} and {0, 1}. Strictly less also means that no path appears twice.
        for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1].path, keys[i].path);
        EXPECT_EQ(treeRowRanges(keys), c.ranges);
    }
}

// The name is cut at the last slash or backslash, then at the last dot of what remains. So
// "villa.day.tsscene" keeps "villa.day", the dot in the folder of "a.b/villa" plays no part, and
// "/x/.hidden" leaves an empty stem, of which just " Cams" is left. An empty path ends the same
// way.
TEST(ObjectTreeRules, SceneCameraGroupNames) {
    const struct {
        const char *file, *group;
    } cases[] = {{"villa.day.tsscene", "villa.day Cams"},
                 {"/scenes/villa", "villa Cams"},
                 {"C:\\work\\house.tsscene", "house Cams"},
                 {"a.b/villa", "villa Cams"},
                 {"/x/.hidden", " Cams"},
                 {"", " Cams"}};
    for (const auto& c : cases) EXPECT_EQ(sceneCamerasGroupName(c.file), QString(c.group)) << c.file;
}

using testing::answerKeepingTitle;
using testing::g_answer;
using testing::g_titles;

// Runs each test on a window with the real core, with the message boxes answered by a handler
// instead of a user. A test sets g_answer to choose the button and reads g_titles to see which
// question was asked. The helpers look objects up by name, because ids depend on the scene that is
// loaded.
class ObjectTree : public testing::WindowOnCore {
protected:
    // The answer and the titles are globals shared by the tests, so both are reset here. Without
    // it a test that left g_answer at "No" would make the next test's deletion be refused.
    void SetUp() override {
        WindowOnCore::SetUp();
        m_previous = setAppMessageBoxHandler(answerKeepingTitle);
        g_titles.clear();
        g_answer = kButtonYes;
    }
    // The earlier handler goes back before the base class takes the window down, so it is no
    // longer this fixture's handler that is installed during the base teardown or in later tests.
    void TearDown() override {
        setAppMessageBoxHandler(m_previous);
        WindowOnCore::TearDown();
    }
    // The render sample with extra red cubes in a row.
    QString cubes(int extra) {
        // The added nodes refer to cube_mesh and red_mtl by name, so the sample has to define
        // both. Its own nodes come first in the text and the extras follow in the order of their
        // numbers.
        QFile sample(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene");
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        QByteArray text = sample.readAll();
        // Each extra is a cube scaled to 0.2 and placed one unit further along x: extra0 at -2,
        // extra1 at -1, extra5 at 3. The spacing is wider than the scaling, which keeps them apart
        // in the image.
        for (int i = 0; i < extra; ++i)
            text +=
                "\nNode extra" + QByteArray::number(i) +
                "@node {\n  transform=Transform(Matrix(Vector(0.2, 0, 0), Vector(0, 0.2, 0), Vector(0, 0, 0.2)), "
                "Vector(" +
                QByteArray::number(-2 + i) + ", -3, 0.2));\n  geometry=cube_mesh;\n  material=red_mtl;\n}\n";
        // The file name is fixed, so a second call in the same test would overwrite the first
        // scene.
        const QString path = dir.path() + "/cubes.tsscene";
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The bytes may still sit in the file's buffer here. The file object closes and flushes
        // when the function returns, before the caller opens the path.
        out.write(text);
        return path;
    }
    // Needs an open scene. It is fetched anew at each call, so a test that opens another scene
    // does not go on with a reference to the one before.
    nebx::Scene& scene() { return *app->core()->tamiroCore()->scene(); }
    // An object's id is its index in the object tree, and a deleted object keeps its index with a
    // mark on it. Skipping the marked ones makes -1 mean "deleted or not there", which the
    // deletion tests rely on. If two objects share a name, the lower id is returned.
    int idOf(const char* name) {
        const nebx::SceneObjectTree& t = scene().objectTree();
        for (int i = 0; i < t.count(); ++i)
            if (!t.isDeleted(i) && t.objectName(i) == name) return i;
        // No object has the id -1, so this result can go straight into a map lookup.
        return -1;
    }
    // Null when the name is unknown or the object has no item: idOf then gives -1, which finds no
    // entry in the map and falls back to the default.
    QTreeWidgetItem* item(const char* name) {
        return window->panels().objectTreePanel->items().value(idOf(name), nullptr);
    }
    // Names in row order without the nested items, so a comparison of two such lists checks the
    // order as well as the content.
    QStringList topLevel() {
        QStringList out;
        for (int i = 0; i < window->panels().objectTreePanel->tree()->topLevelItemCount(); ++i)
            out << window->panels().objectTreePanel->tree()->topLevelItem(i)->text(0);
        return out;
    }
    // The ids as the scene holds them, not as the tree shows them; comparing the two is how the
    // tests see that both sides agree. Sorting makes the result independent of the order of
    // selecting.
    std::vector<int> selectedIds() {
        TsUtils::Table<int32_t> ids{100};
        scene().selection().getIds(ids);
        std::vector<int> out(ids.begin(), ids.end());
        std::sort(out.begin(), out.end());
        return out;
    }
    // Red pixels of the image after a few frames.
    int redPixels() {
        // The buffer holds four bytes a pixel at the render resolution, the size copyFinalImage is
        // asked for.
        const QSize size = app->renderSettings().renderResolution();
        std::vector<uint8_t> bgra(size_t(size.width()) * size.height() * 4);
        // Without the reset, frames gathered before a visibility change could still weigh in the
        // image, and hidden cubes would be counted as red.
        app->core()->resetAccumulation();
        for (int i = 0; i < 4; ++i) app->core()->renderFrame(0);
        EXPECT_TRUE(app->core()->copyFinalImage(bgra.data(), size.width(), size.height()));
        int red = 0;
        // The bytes run blue, green, red, alpha, so red is at offset 2. A pixel counts when red is
        // above 90 and more than twice both others: (20, 40, 100) counts, as 100 exceeds 80 and
        // 40, while (20, 60, 100) does not, as 100 is below 120. The doubling is done in int and
        // cannot wrap at 255.
        for (size_t i = 0; i + 3 < bgra.size(); i += 4)
            if (bgra[i + 2] > 90 && bgra[i + 2] > 2 * bgra[i + 1] && bgra[i + 2] > 2 * bgra[i]) ++red;
        return red;
    }

    // Holds the scenes that cubes() writes. It is removed with the fixture, which is destroyed
    // after TearDown has run.
    QTemporaryDir dir;

private:
    // What SetUp found installed, kept so that TearDown can put it back.
    AppMessageBoxHandler m_previous = nullptr;
};

TEST_F(ObjectTree, TheTreeListsTheScenesObjectsWithTheirEyeBoxes) {
    startWindow();
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    const QStringList names = topLevel();
    for (const char* name : {"cube@node", "ground@node", "rect_light", "sphere_light"})
        EXPECT_TRUE(names.contains(name)) << name << " in " << names.join(", ").toStdString();
    QTreeWidgetItem* light = item("sphere_light");
    ASSERT_TRUE(light);
    // Lights stand out in the tree by this text colour; the plain cube further down is checked not
    // to have it.
    EXPECT_EQ(light->foreground(0).color(), QColor(230, 200, 0));
    nebx::Property* on = app->core()->tamiroCore()->findObjectEnabledProperty(idOf("sphere_light"));
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->getBool());
    EXPECT_EQ(light->checkState(0), Qt::Checked);
    // With this flag Qt works out a parent's box from its children, which is where the mixed state
    // of a partly hidden group comes from.
    EXPECT_TRUE(light->flags() & Qt::ItemIsAutoTristate);
    // The id travels in the user role of column 0. It is the way back from an item to its object,
    // and other tests read it there too.
    EXPECT_EQ(light->data(0, Qt::UserRole).toInt(), idOf("sphere_light"));
    EXPECT_EQ(light->toolTip(0), QString("sphere_light"));
    EXPECT_NE(item("cube@node")->foreground(0).color(), QColor(230, 200, 0));
    // Every item has its entry.
    EXPECT_EQ(window->panels().objectTreePanel->items().size(),
              window->panels().objectTreePanel->tree()->topLevelItemCount());

    // A light switched off elsewhere shows in its box; the box switches it back, as one step.
    nebx::Property* enabled = app->core()->tamiroCore()->findObjectEnabledProperty(idOf("sphere_light"));
    ASSERT_TRUE(enabled);
    // The property is written directly, without the tree, so the box can change only by following
    // the property.
    enabled->setValue(nebx::Variant(false));
    EXPECT_EQ(light->checkState(0), Qt::Unchecked);
    // Read after the direct write, so that the one step expected below belongs to the click on the
    // box alone.
    const int steps = app->editing().sceneUndoStack().count();
    light->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(enabled->getBool());
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
}

TEST_F(ObjectTree, SelectionGoesBothWaysWithoutEcho) {
    startWindow();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubes(6)));
    QItemSelectionModel* model = window->panels().objectTreePanel->tree()->selectionModel();
    // The application's selection into the tree: one step, the items selected and current.
    const int steps = app->editing().sceneUndoStack().count();
    // The ids go to the application and not to the tree, as a selection made elsewhere in the
    // window would.
    TsUtils::Table<int32_t> ids{100};
    for (const char* name : {"extra1@node", "extra2@node", "extra3@node"}) ids.add(idOf(name));
    app->onObjectsSelectionChanged(ids, nebx::kSelectReplace);
    // One step for three objects. Had the tree handed the selection it was just shown back to the
    // application, a further step would appear here.
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
    EXPECT_TRUE(item("extra1@node")->isSelected() && item("extra2@node")->isSelected() &&
                item("extra3@node")->isSelected());
    EXPECT_FALSE(item("cube@node")->isSelected());
    // The three extras stand in adjoining rows, so the tree can select them as a single range; a
    // gap between them would need a second one.
    EXPECT_EQ(model->selection().size(), 1);  // consecutive rows: one range
    // The first of the added objects becomes the current item, not the last.
    EXPECT_EQ(window->panels().objectTreePanel->tree()->currentItem(), item("extra1@node"));

    // The tree's selection into the application: one more step.
    window->panels().objectTreePanel->tree()->clearSelection();
    // Clearing and selecting are two separate changes of the tree's selection, and each is handed
    // to the application as its own step. With the one from above that makes three.
    item("cube@node")->setSelected(true);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 3);  // the clearing and the new item
    EXPECT_EQ(selectedIds(), std::vector<int>{idOf("cube@node")});
    // The flag has to be down again once the hand-over is done: while it is up, selection changes
    // from the application are not shown in the tree.
    EXPECT_FALSE(window->panels().objectTreePanel->syncingSelection());
}

TEST_F(ObjectTree, UncheckingOneOfFiveSelectedHidesAllFiveInOneStepAndInTheImage) {
    startWindow();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubes(4)));
    // The sample's own cube and four extras, all red, so that hiding the five takes nearly all the
    // red out of the image.
    QList<QTreeWidgetItem*> five = {item("cube@node")};
    for (const char* name : {"extra0@node", "extra1@node", "extra2@node", "extra3@node"})
        five.append(item(name));
    for (QTreeWidgetItem* i : five) i->setSelected(true);
    const int red = redPixels();
    // Guards the comparisons that follow. With hardly any red to begin with, red / 20 would be 0
    // and the check for hidden cubes could not pass.
    ASSERT_GT(red, 100);
    const int steps = app->editing().sceneUndoStack().count();
    // The box of a selected item speaks for the whole selection. The click is on extra1, the third
    // of the five, to show that the item need not be the first or the current one.
    five[2]->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
    for (QTreeWidgetItem* i : five) EXPECT_EQ(i->checkState(0), Qt::Unchecked) << i->text(0).toStdString();
    // The ground is not selected and so keeps its visibility.
    EXPECT_EQ(item("ground@node")->checkState(0), Qt::Checked);
    // Some red may remain through noise or reflection, so the limit is a twentieth: from 2000
    // pixels, fewer than 100 may be left.
    EXPECT_LT(redPixels(), red / 20);
    // Undone elsewhere: the boxes follow.
    app->editing().sceneUndoStack().undo();
    for (QTreeWidgetItem* i : five) EXPECT_EQ(i->checkState(0), Qt::Checked);
    // Fresh frames need not match the first image pixel by pixel, so nine tenths is enough: from
    // 2000 pixels, more than 1800 have to be back.
    EXPECT_GT(redPixels(), red * 9 / 10);
}

// A delegate that counts the rows the tree measures.
class RowMeasures : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The size comes from the base class unchanged, so counting does not alter the layout. The
    // function is const in Qt, which is why the counter has to be mutable.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        ++measured;
        return QStyledItemDelegate::sizeHint(option, index);
    }
    mutable int measured = 0;
};

TEST_F(ObjectTree, UncheckingALongSelectionMeasuresNoRowAnew) {
    startWindow();
    // A fatal assertion inside a helper returns from that helper alone. The wrapper ends the test
    // too, instead of letting it go on without a shown window.
    ASSERT_NO_FATAL_FAILURE(showAt(1300, 760));
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubes(600)));
    // The tree has to be on screen: a view in a hidden tab would put its layout off, and a low
    // count of measured rows would then prove nothing.
    SideTabs& tabs = *window->panels().sideTabs;
    ASSERT_NO_FATAL_FAILURE(
        openSideTab(tabs.rightSideBar(), tabs.rightStack(), tabs.objectsTab(), "Objects"));
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    TamiroQTreeWidget* tree = panel.tree();
    ASSERT_TRUE(tree->isVisible());
    // setItemDelegate does not take ownership, so the tree is given as the parent and deletes the
    // delegate.
    auto* rows = new RowMeasures(tree);
    tree->setItemDelegate(rows);
    tree->selectAllItems();
    // Lets the layout that the new delegate and the selection brought about finish first, so that
    // those measurements fall before the counter is set to zero.
    QCoreApplication::processEvents();
    const int selected = tree->selectedItems().size();
    ASSERT_GT(selected, 600);
    rows->measured = 0;
    // One box stands for over 600 selected rows. Measuring each switched row once would already
    // count more than 600, so the limit of ten leaves room for a few incidental calls and no more.
    item("extra300@node")->setCheckState(0, Qt::Unchecked);
    for (QTreeWidgetItem* i : tree->selectedItems()) EXPECT_EQ(i->checkState(0), Qt::Unchecked);
    // Each row switched was measured again, after a walk over every row above it.
    EXPECT_LT(rows->measured, 10);
    // Switching the boxes must not cost the user the selection.
    EXPECT_EQ(tree->selectedItems().size(), selected);
}

TEST_F(ObjectTree, DeletingThisObjectOnlyLiftsItsChildren) {
    startWindow();
    ASSERT_TRUE(openSample("nested_sample.tsscene"));
    QTreeWidgetItem* left = item("left_sample");
    ASSERT_TRUE(left);
    ASSERT_GT(left->childCount(), 0);
    // Taken before the deletion, because the children are expected to move up into exactly this
    // place.
    const int row = window->panels().objectTreePanel->tree()->indexOfTopLevelItem(left);
    QStringList children;
    // The names are copied now: once the object is deleted, its item can no longer be asked for
    // its children.
    for (int i = 0; i < left->childCount(); ++i) children << left->child(i)->text(0);
    // Refused: nothing changes.
    g_answer = kButtonNo;
    // The slot is called by its name and runs before invokeMethod returns, as both sides are on
    // one thread. The flags stand for "without the children" and "ask first", so the answer set
    // above decides the outcome.
    QMetaObject::invokeMethod(&*window, "onObjectDelete_internal",
                              Q_ARG(QList<QTreeWidgetItem*>, (QList<QTreeWidgetItem*>{left})),
                              Q_ARG(bool, false), Q_ARG(bool, true));
    // Compares the pointers: the very same item is still there, not one rebuilt for the same
    // object.
    EXPECT_EQ(item("left_sample"), left);
    g_answer = kButtonYes;
    QMetaObject::invokeMethod(&*window, "onObjectDelete_internal",
                              Q_ARG(QList<QTreeWidgetItem*>, (QList<QTreeWidgetItem*>{left})),
                              Q_ARG(bool, false), Q_ARG(bool, true));
    EXPECT_EQ(g_titles.back(), QString("Confirm delete"));
    EXPECT_EQ(idOf("left_sample"), -1);
    // The children fill the gap in their old order. If the parent stood in row 1 with two
    // children, they are now in rows 1 and 2.
    for (int i = 0; i < children.size(); ++i)
        EXPECT_EQ(window->panels().objectTreePanel->tree()->topLevelItem(row + i)->text(0), children[i]);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), 0);  // a user's delete clears the history
}

TEST_F(ObjectTree, DeletingManyOfALongListRemovesTheirRowsAtOnceAndKeepsTheRest) {
    startWindow();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubes(600)));
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    const QStringList before = topLevel();
    // Every other extra goes; two kept ones and two doomed ones are selected.
    QList<int> doomed;
    QStringList kept;
    // For "extra12@node" the part after the first five letters is "12@node" and its first section
    // is 12, which is even, so the object is doomed. Of the numbers 0 to 599 that is 300. The
    // sample's own objects are kept.
    for (const QString& name : before) {
        const bool extra = name.startsWith("extra");
        if (extra && name.mid(5).section('@', 0, 0).toInt() % 2 == 0)
            doomed.append(idOf(name.toUtf8().constData()));
        else
            kept << name;
    }
    ASSERT_EQ(doomed.size(), 300);
    // Extras 2 and 598 are doomed while 1 and 301 stay, so the deletion has to drop half of the
    // selection and keep the other half.
    for (const char* name : {"extra1@node", "extra2@node", "extra301@node", "extra598@node"})
        item(name)->setSelected(true);
    ASSERT_EQ(selectedIds().size(), 4u);
    int removals = 0;
    // Counted before the rows go, at the model, which announces each block of removed rows once.
    // Taking 300 scattered items out one by one would announce 300.
    QObject::connect(panel.tree()->model(), &QAbstractItemModel::rowsAboutToBeRemoved,
                     [&removals] { ++removals; });
    panel.deleteObjects(doomed);
    // One removal of the rows, not one a deleted item.
    EXPECT_LE(removals, 2);
    // Checks the order too: taking out many rows at once must not shuffle the ones that stay.
    EXPECT_EQ(topLevel(), kept);
    // Each object has to be gone on both sides. An id left in the map would lead to an item that
    // no longer exists.
    for (int id : doomed) {
        EXPECT_TRUE(scene().objectTree().isDeleted(id));
        EXPECT_FALSE(panel.items().contains(id));
    }
    // The selection is read twice, from the items here and from the scene at the end, since
    // removing rows could disturb the one without the other.
    std::vector<int> selected;
    for (auto it = panel.items().cbegin(); it != panel.items().cend(); ++it)
        if (it.value()->isSelected()) selected.push_back(it.key());
    std::sort(selected.begin(), selected.end());
    std::vector<int> stillSelected = {idOf("extra1@node"), idOf("extra301@node")};
    std::sort(stillSelected.begin(), stillSelected.end());
    EXPECT_EQ(selected, stillSelected);
    EXPECT_EQ(selectedIds(), stillSelected);
}

TEST_F(ObjectTree, AChildSelectedElsewhereOpensItsParentsAndAMixedParentSendsNothing) {
    startWindow();
    ASSERT_TRUE(openSample("nested_sample.tsscene"));
    QTreeWidgetItem* left = item("left_sample");
    ASSERT_TRUE(left && left->childCount() >= 2);
    // Collapsed first, so that an open parent afterwards can only come from selecting the child.
    left->setExpanded(false);
    QTreeWidgetItem* child = left->child(0);
    TsUtils::Table<int32_t> ids{100};
    ids.add(child->data(0, Qt::UserRole).toInt());
    app->onObjectsSelectionChanged(ids, nebx::kSelectReplace);
    EXPECT_TRUE(left->isExpanded());
    EXPECT_TRUE(child->isSelected());
    // The parents are opened to bring the child into view, and a child with nothing below it is
    // not opened itself.
    EXPECT_FALSE(child->isExpanded() && child->childCount() == 0);
    EXPECT_EQ(window->panels().objectTreePanel->tree()->currentItem(), child);
    // One child hidden: the parent shows the mixed state, which is not a visibility of its own.
    window->panels().objectTreePanel->tree()->clearSelection();
    // Counted after the selection is cleared, because the clearing is a step of its own. It also
    // has to be cleared for the box below to stand for its one item.
    const int steps = app->editing().sceneUndoStack().count();
    // The parent's box changes along with the child's and reports a change of its own. Were that
    // sent on as a visibility, a second step would appear or the other children would be switched
    // as well.
    left->child(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(left->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
}

TEST_F(ObjectTree, DeletingWithChildrenAnItemAndItsDescendantTogether) {
    startWindow();
    ASSERT_TRUE(openSample("nested_sample.tsscene"));
    QTreeWidgetItem* right = item("right_sample");
    ASSERT_TRUE(right && right->childCount() > 0);
    QTreeWidgetItem* child = right->child(0);
    // The ids are read while the items exist; after the deletion neither pointer may be used.
    const int childId = child->data(0, Qt::UserRole).toInt();
    const int rightId = right->data(0, Qt::UserRole).toInt();
    // The descendant is listed after its ancestor: it goes with it, once.
    QMetaObject::invokeMethod(&*window, "onObjectDelete_internal",
                              Q_ARG(QList<QTreeWidgetItem*>, (QList<QTreeWidgetItem*>{right, child})),
                              Q_ARG(bool, true), Q_ARG(bool, true));
    // Deleting the parent with its children already removes the child's item. When the list then
    // reaches the child, it has to be passed over, not deleted a second time.
    EXPECT_FALSE(window->panels().objectTreePanel->items().contains(rightId));
    EXPECT_FALSE(window->panels().objectTreePanel->items().contains(childId));
    EXPECT_TRUE(scene().objectTree().isDeleted(childId));
    // Later updates for the removed ids find nothing.
    window->updateObjectVisibility(childId, false);
    window->updateSelectedObjects({}, {childId}, {}, {});
    for (auto it = window->panels().objectTreePanel->items().cbegin();
         it != window->panels().objectTreePanel->items().cend(); ++it)
        EXPECT_FALSE(it.value()->isSelected());
}

TEST_F(ObjectTree, ClonesBlockADeleteAndTemporaryObjectsAreSkipped) {
    startWindow();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(cubes(1)));
    const int cube = idOf("cube@node");
    nebx::Graph& graph = scene().graph();
    // Makes the cube the source of a clone: the extra is tied to the cube's "clones" slot, and
    // that tie is what stops the deletion.
    graph.connect({{nebx::Graph::kMovable, idOf("extra0@node")}, "src"},
                  {{nebx::Graph::kMovable, cube}, "clones"}, 0);
    QMetaObject::invokeMethod(&*window, "onObjectDelete_internal",
                              Q_ARG(QList<QTreeWidgetItem*>, (QList<QTreeWidgetItem*>{item("cube@node")})),
                              Q_ARG(bool, false), Q_ARG(bool, true));
    // The title tells the refusal from the usual question, so the cube is known to stay because of
    // its clone and not because of the answer, which is "Yes" here.
    EXPECT_EQ(g_titles.back(), QString("Cannot complete delete operation"));
    EXPECT_NE(idOf("cube@node"), -1);
    // Undone with the same ends and slots, so that the clone no longer plays a part when the
    // temporary object is tried.
    graph.disconnect({{nebx::Graph::kMovable, idOf("extra0@node")}, "src"},
                     {{nebx::Graph::kMovable, cube}, "clones"}, 0);

    // The tie to the temporary objects is what marks the cube as one of them.
    graph.connect({{nebx::Graph::kMovable, cube}, nullptr}, {{nebx::Graph::kTempObjects, 0}, nullptr}, 0);
    QMetaObject::invokeMethod(&*window, "onObjectDelete_internal",
                              Q_ARG(QList<QTreeWidgetItem*>, (QList<QTreeWidgetItem*>{item("cube@node")})),
                              Q_ARG(bool, false), Q_ARG(bool, true));
    EXPECT_NE(idOf("cube@node"), -1);  // skipped through the confirming path
    // Deleting by ids does not pass over temporary objects, so the same cube that was skipped a
    // moment ago goes now.
    window->panels().objectTreePanel->deleteObjects({cube});
    EXPECT_EQ(idOf("cube@node"), -1);
    EXPECT_FALSE(window->panels().objectTreePanel->items().contains(cube));
}

TEST_F(ObjectTree, TheContextMenuOffersItsFourDeletes) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    QStringList texts;
    QList<bool> enabled;
    // Takes the place of showing the menu, which would otherwise wait for a user. The texts and
    // states are copied out during the call, since the actions belong to the menu.
    window->panels().objectTreePanel->execObjectMenu = [&](QMenu& menu, const QPoint&) {
        for (QAction* a : menu.actions()) {
            texts << a->text();
            enabled << a->isEnabled();
            EXPECT_EQ(a->toolTip(), QString("This action cannot be undone!"));
        }
    };
    TamiroQTreeWidget* tree = window->panels().objectTreePanel->tree();
    // Gives the tree a known size, so that the first item has a rectangle to point at and a point
    // near the bottom edge lies below the few rows.
    tree->resize(300, 300);
    tree->clearSelection();
    const QRect first = tree->visualItemRect(tree->topLevelItem(0));
    QMetaObject::invokeMethod(&*window, "onObjectTreeCustomMenu", Q_ARG(QPoint, first.center()));
    EXPECT_EQ(texts, QStringList({"Delete THIS object only", "Delete THIS object and its CHILDREN",
                                  "Delete SELECTED objects", "Delete SELECTED objects and their CHILDREN"}));
    // Nothing is selected, so the two entries for the selection are shown but disabled, while the
    // two for the object under the pointer can be used.
    EXPECT_EQ(enabled, QList<bool>({true, true, false, false}));
    texts.clear();
    enabled.clear();
    // A point below the last row hits no item, and the menu then has two entries instead of four.
    QMetaObject::invokeMethod(&*window, "onObjectTreeCustomMenu", Q_ARG(QPoint, QPoint(5, 290)));
    EXPECT_EQ(texts.size(), 2);
}

// A list picking objects from the tree.
class PickingList : public ObjectPickTarget {
public:
    // The calls in the order they came, each as the object's id and whether it was to be removed.
    std::vector<std::pair<int, bool>> added;
    // The one id the list accepts. No object has -1, so until a test sets it every hover is turned
    // down.
    int takes = -1;
    bool ended = false;
    void addObject(int id, bool remove) override { added.push_back({id, remove}); }
    // The answer to a hover, which picks the pointer's shape: accepted gives the cross, turned
    // down the forbidden sign. Nothing is added yet.
    bool selectObject(int id) override { return id == takes; }
    void pickingEnded() override { ended = true; }
};

TEST_F(ObjectTree, PickingHandsClicksAndHoversToTheList) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    PickingList list;
    list.takes = idOf("cube@node");
    // The tree keeps a plain pointer to the list, so picking has to end before the list goes out
    // of scope. The deletion further down sees to that.
    window->panels().objectTreePanel->setPickTarget(&list);
    TamiroQTreeWidget* tree = window->panels().objectTreePanel->tree();
    // Picking and selecting exclude each other: with selection switched off, a click goes to the
    // list and leaves the application's selection as it is.
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::NoSelection);
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemEntered", Q_ARG(QTreeWidgetItem*, item("cube@node")),
                              Q_ARG(int, 0));
    EXPECT_EQ(tree->cursor().shape(), Qt::CrossCursor);
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemEntered",
                              Q_ARG(QTreeWidgetItem*, item("ground@node")), Q_ARG(int, 0));
    EXPECT_EQ(tree->cursor().shape(), Qt::ForbiddenCursor);
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemClicked", Q_ARG(QTreeWidgetItem*, item("cube@node")),
                              Q_ARG(int, 0));
    // The two hovers before the click have added nothing; the click alone makes the entry, and
    // with the remove flag down.
    ASSERT_EQ(list.added.size(), 1u);
    EXPECT_EQ(list.added[0], std::make_pair(idOf("cube@node"), false));
    // A deletion ends the picking.
    window->panels().objectTreePanel->deleteObjects({idOf("ground@node")});
    // The list is told, and the tree then lets go of it and returns to its usual selection mode.
    EXPECT_TRUE(list.ended);
    EXPECT_EQ(window->panels().objectTreePanel->pickTarget(), nullptr);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
}

TEST_F(ObjectTree, TheCurrentObjectsDetailsGoWithTheObject) {
    startWindow();
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    const int id = idOf("sphere_light");
    window->panels().objectTreePanel->tree()->setCurrentItem(item("sphere_light"));
    // A guarded pointer: it turns null when the widget is destroyed, so the test can tell "hidden"
    // from "deleted" further down.
    QPointer<QWidget> details = window->panels().objectTreePanel->detailsEditor();
    ASSERT_TRUE(details);
    EXPECT_TRUE(window->panels().lightListerPanel->lightPanelForObject(id));
    window->panels().objectTreePanel->deleteObjects({id});
    // The editor disappears from view at once, but the widget lives on until the event loop runs,
    // so that code still working with it can finish.
    EXPECT_TRUE(details->isHidden());
    // The next current object's details, if any, are another object's.
    if (auto* now = qobject_cast<TamiroLightWidget*>(window->panels().objectTreePanel->detailsEditor())) {
        // Removing the current item can make a neighbour current, which may be a light with an
        // editor of its own. It just must not be the deleted light's.
        EXPECT_NE(now->lightUid(), id);
    }
    EXPECT_EQ(window->panels().lightListerPanel->lightPanelForObject(id), nullptr);
    // Delivers the pending deletions directly, as no event loop runs in the test to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(details);
    EXPECT_EQ(idOf("sphere_light"), -1);
}

// What a scene object list asks of its application: recorded here.
class ListHost : public ObjectListHost {
public:
    int actions = 0;
    // The host owns the action it is handed and frees it here. It does not run it, so a change
    // seen in the scene afterwards was not made by this host.
    void pushUndoAction(nebx::Action* action) override {
        ++actions;
        delete action;
    }
    // Does nothing, so a list with this host does not reach the tree by itself; the test has to
    // connect the two by hand.
    void setPickTarget(TamiroObjectListWidget*) override {}
};

TEST_F(ObjectTree, ASceneObjectListPicksFromTheTree) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    ListHost host;
    // The list stands for the slot "picked" of the ground object, and what is picked from the tree
    // gets connected to that slot.
    TamiroObjectListWidget list("Picked", host, scene(), idOf("ground@node"), "picked");
    // Set by hand along with the tree's pick target, because both sides keep a state of their own
    // and the host does not pass it on.
    list.setPicking(true);
    window->panels().objectTreePanel->setListPickTarget(&list);
    EXPECT_EQ(window->panels().objectTreePanel->tree()->selectionMode(), QAbstractItemView::NoSelection);
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemEntered", Q_ARG(QTreeWidgetItem*, item("cube@node")),
                              Q_ARG(int, 0));
    EXPECT_EQ(window->panels().objectTreePanel->tree()->cursor().shape(), Qt::CrossCursor);
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemClicked", Q_ARG(QTreeWidgetItem*, item("cube@node")),
                              Q_ARG(int, 0));
    EXPECT_EQ(host.actions, 1);
    // The picked object is the source and the list's owner the destination, with the slot name on
    // the owner's side.
    EXPECT_TRUE(scene().graph().isConnected({{nebx::Graph::kMovable, idOf("cube@node")}, nullptr},
                                            {{nebx::Graph::kMovable, idOf("ground@node")}, "picked"}));
    // Giving null ends the picking on both sides: the tree selects again and the list learns that
    // it is no longer picking. It also has the tree let go of the list before the list is
    // destroyed.
    window->panels().objectTreePanel->setListPickTarget(nullptr);
    EXPECT_FALSE(list.isPicking());
    EXPECT_EQ(window->panels().objectTreePanel->tree()->selectionMode(),
              QAbstractItemView::ExtendedSelection);
}

// A scatter object made with the Objects tab's button: its ids, newest last.
std::vector<int> scatterIds(nebx::Scene& scene) {
    std::vector<int> ids;
    const nebx::SceneObjectTree& t = scene.objectTree();
    // The index is the id. An object counts as a scatter object when the scene's edits have a
    // scatter for it.
    for (int i = 0; i < t.count(); ++i)
        if (!t.isDeleted(i) && scene.edits().getScatter(i)) ids.push_back(i);
    return ids;
}

TEST_F(ObjectTree, AScatterObjectsEditorShowsInTheDetailsAndItsListsPickFromTheTree) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    panel.createScatterButton()->click();
    const std::vector<int> made = scatterIds(scene());
    // The sample brings no scatter object of its own, so the single id is the one the button made.
    ASSERT_EQ(made.size(), 1u);
    const int id = made[0];
    QTreeWidgetItem* scatterItem = panel.items().value(id, nullptr);
    ASSERT_TRUE(scatterItem);
    panel.tree()->setCurrentItem(scatterItem);
    // The cast gives null for an editor of another kind, so this also checks that the details show
    // the scatter editor.
    auto* editor = qobject_cast<TamiroMorvekScatterWidget*>(panel.detailsEditor());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->scatterUid(), id);
    EXPECT_FALSE(panel.details()->isHidden());
    ASSERT_TRUE(editor->linkOf("common.seed"));

    // The targets' pick button makes the list the application's pick target, and the tree
    // hands its clicks to it: one step on the scene history, undone as one.
    TamiroObjectListWidget* targets = editor->objectList(0);
    ASSERT_TRUE(targets);
    targets->pickButton()->click();
    EXPECT_EQ(app->editing().pickTarget(), targets);
    EXPECT_TRUE(targets->isPicking());
    EXPECT_EQ(panel.tree()->selectionMode(), QAbstractItemView::NoSelection);
    // Counted after the pick button: starting to pick is not part of the step that the click on
    // the ground is expected to add.
    const int steps = app->editing().sceneUndoStack().count();
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemClicked",
                              Q_ARG(QTreeWidgetItem*, item("ground@node")), Q_ARG(int, 0));
    // A connection runs from the picked object, without a slot name, to the named slot of the
    // scatter object. Both ends are kept to check the same connection again after the undo.
    const nebx::Graph::SlotSpec ground{{nebx::Graph::kMovable, idOf("ground@node")}, nullptr};
    const nebx::Graph::SlotSpec slot{{nebx::Graph::kMovable, id}, "targets"};
    EXPECT_TRUE(scene().graph().isConnected(ground, slot));
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
    // The object itself is no target of its own.
    QMetaObject::invokeMethod(&*window, "onObjectTreeItemClicked", Q_ARG(QTreeWidgetItem*, scatterItem),
                              Q_ARG(int, 0));
    EXPECT_FALSE(scene().graph().isConnected({{nebx::Graph::kMovable, id}, nullptr}, slot));
    // The button again ends picking in the application and in the tree.
    targets->pickButton()->click();
    EXPECT_EQ(app->editing().pickTarget(), nullptr);
    EXPECT_FALSE(targets->isPicking());
    EXPECT_EQ(panel.tree()->selectionMode(), QAbstractItemView::ExtendedSelection);
    // One undo takes the connection away again, which shows that ending the picking did not put a
    // step of its own on top.
    app->onEditUndo();
    EXPECT_FALSE(scene().graph().isConnected(ground, slot));
}

TEST_F(ObjectTree, GoingFromOneScatterObjectToAnotherKeepsThePage) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    panel.createScatterButton()->click();
    panel.createScatterButton()->click();
    const std::vector<int> made = scatterIds(scene());
    ASSERT_EQ(made.size(), 2u);
    panel.tree()->setCurrentItem(panel.items().value(made[0], nullptr));
    auto* first = qobject_cast<TamiroMorvekScatterWidget*>(panel.detailsEditor());
    ASSERT_TRUE(first);
    // The pages show icons; their tool tips name them.
    QTabWidget* tabs = first->tabWidget();
    int scale = -1;
    // The page is found by its tool tip and not by a fixed index, so the test holds when pages are
    // added or reordered.
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabToolTip(i) == "Scale") scale = i;
    ASSERT_GE(scale, 0);
    tabs->setCurrentIndex(scale);
    // The current item goes straight from one scatter object to the other, with no plain object in
    // between that would close the editor.
    panel.tree()->setCurrentItem(panel.items().value(made[1], nullptr));
    auto* second = qobject_cast<TamiroMorvekScatterWidget*>(panel.detailsEditor());
    ASSERT_TRUE(second);
    // Checks the object first: an unchanged page would mean nothing if the editor still showed the
    // first one.
    EXPECT_EQ(second->scatterUid(), made[1]);
    EXPECT_EQ(second->tabWidget()->tabToolTip(second->tabWidget()->currentIndex()), QString("Scale"));
    // A plain object has no editor.
    panel.tree()->setCurrentItem(item("cube@node"));
    // With no editor to show, the whole box is hidden, so no empty frame stays below the tree.
    EXPECT_EQ(panel.detailsEditor(), nullptr);
    EXPECT_TRUE(panel.details()->isHidden());
}

TEST_F(ObjectTree, DeletingAScatterObjectWhileItsListPicksEndsPickingAndTheEditor) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    panel.createScatterButton()->click();
    const int id = scatterIds(scene()).at(0);
    panel.tree()->setCurrentItem(panel.items().value(id, nullptr));
    QPointer<TamiroMorvekScatterWidget> editor =
        qobject_cast<TamiroMorvekScatterWidget*>(panel.detailsEditor());
    ASSERT_TRUE(editor);
    // Starts picking for a list that is part of the very editor about to go. The application and
    // the tree then both point to it, and both have to let go when the object is deleted.
    editor->objectList(1)->pickButton()->click();
    ASSERT_EQ(app->editing().pickTarget(), editor->objectList(1));
    panel.deleteObjects({id});
    // Cleared in the application and in the tree, before the editor with its lists is destroyed; a
    // pointer left in either would outlive the list.
    EXPECT_EQ(app->editing().pickTarget(), nullptr);
    EXPECT_EQ(panel.pickTarget(), nullptr);
    EXPECT_TRUE(editor->isHidden());
    // The next current object's details, if any, are another object's.
    EXPECT_NE(panel.detailsEditor(), editor.data());
    // Only now is the widget destroyed. The picking ended earlier, so nothing is handed to the
    // list any more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(editor);
    EXPECT_TRUE(scatterIds(scene()).empty());
    // The scene goes on without it.
    app->core()->renderFrame(0);
}

TEST_F(ObjectTree, ClosingTheSceneEmptiesThePanels) {
    startWindow();
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    // Selects the light and makes it current, so that closing the scene has a selection, an item
    // and an open editor to clear away. The checks that follow make sure the editor was there to
    // begin with.
    item("sphere_light")->setSelected(true);
    window->panels().objectTreePanel->tree()->setCurrentItem(item("sphere_light"));
    EXPECT_TRUE(window->panels().objectTreePanel->detailsEditor());
    EXPECT_FALSE(window->panels().objectTreePanel->details()->isHidden());
    // Opening another scene closes the present one, which is what empties the panels; the new
    // scene's objects then fill the tree.
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    EXPECT_EQ(window->panels().objectTreePanel->detailsEditor(), nullptr);
    EXPECT_TRUE(window->panels().objectTreePanel->details()->isHidden());
    // The old item is gone and the new scene's are there, so the tree was emptied first and not
    // just added to.
    EXPECT_FALSE(topLevel().contains("sphere_light"));
    EXPECT_TRUE(topLevel().contains("cube@node"));
    // The new scene brings no lights: the one panel left is the loader's default sun.
    ASSERT_EQ(window->panels().lightListerPanel->lightPanels().size(), 1);
    EXPECT_TRUE(isSunLight(window->panels().lightListerPanel->lightPanels().first()->light));
}

}  // namespace
}  // namespace kestrix
