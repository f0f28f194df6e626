// The object list on a real scene graph and object tree: picks become one undoable step each, undo
// and changes from elsewhere show through the graph's notices, removals of several items are one
// step and one rebuild, and the pick target moves between lists.
#include "src/ui/editors/object_list_widget.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "src/editing/graph_connection_action.h"
#include "src/properties/json_fwd.h"
#include "src/ui/editors/testdata/scatter_editor_fixture.h"

namespace kestrix {
namespace {

using nebx::Graph;

// Each test gets its own scene and host. The lists are locals of the test bodies, so they are
// destroyed before the scene and host that their destructors still use.
class ObjectListTest : public ::testing::Test {
protected:
    std::unique_ptr<TamiroObjectListWidget> newList(const char* slot = "targets",
                                                    const QString& title = "Targets") {
        return std::make_unique<TamiroObjectListWidget>(title, host, *scene, kScatter, QByteArray(slot));
    }
    // Delivers only this list's posted refresh. Connection changes merely schedule a rebuild, so
    // without this call rows() would still give the old names.
    static void flush(TamiroObjectListWidget& list) {
        QCoreApplication::sendPostedEvents(&list, TamiroObjectListWidget::kRefreshEvent);
    }
    static QStringList rows(const TamiroObjectListWidget& list) {
        QStringList names;
        for (int i = 0; i < list.list()->count(); ++i) names << list.list()->item(i)->text();
        return names;
    }
    // A connection made elsewhere: another editor, a load.
    void connectElsewhere(int32_t id, const char* slot = "targets") {
        // Goes straight to the graph, so no list has a pending action and nothing is pushed for
        // undo.
        scene->graph().connect(Graph::SlotSpec{{Graph::kMovable, id}, nullptr},
                               Graph::SlotSpec{{Graph::kMovable, kScatter}, slot}, uint8_t(0));
    }

    static constexpr int32_t kScatter = 0;
    testing::SceneWithObjects scene{6};
    testing::ScatterEditorTestHost host;
};

TEST_F(ObjectListTest, APickAddsTheObjectAtTheEndAsOneStepThatUndoRemoves) {
    connectElsewhere(3);
    auto list = newList();
    // No flush is needed, because the connection was there before the list and the constructor
    // fills the rows itself.
    EXPECT_EQ(rows(*list), QStringList{"Box 3"});
    list->addObject(1, false);  // not picking: ignored
    EXPECT_EQ(host.pushes, 0);

    // The click reaches the list's state by way of the host: onPickClicked() asks for the target,
    // and the host's answer turns picking on.
    list->pickButton()->click();
    ASSERT_EQ(host.pickTarget, list.get());
    EXPECT_TRUE(list->pickButton()->isChecked());
    list->addObject(1, false);
    flush(*list);
    // Rows follow the order of connecting and not the ids, so object 1 comes after object 3.
    EXPECT_EQ(rows(*list), (QStringList{"Box 3", "Box 1"}));
    ASSERT_EQ(host.stack.count(), 1);
    EXPECT_EQ(host.stack.undoName(), QString("Modify object list"));
    // The rebuild cleared the row and with it the id; refresh() restored the id and selected the
    // new row.
    EXPECT_EQ(list->currentObjectId(), 1);

    // Undo changes the graph with no action pending in the list, so its notice leads to a rebuild
    // and not to another undo step.
    host.stack.undo();
    flush(*list);
    EXPECT_EQ(rows(*list), QStringList{"Box 3"});
    host.stack.redo();
    flush(*list);
    EXPECT_EQ(rows(*list), (QStringList{"Box 3", "Box 1"}));
}

TEST_F(ObjectListTest, CtrlRemovesAListedObjectAndPushesNothingForOneThatIsNot) {
    connectElsewhere(2);
    auto list = newList();
    host.setPickTarget(list.get());
    list->addObject(4, true);   // not listed
    list->addObject(2, false);  // listed already
    // Neither call changed the graph, so both actions stayed empty and were deleted without
    // reaching the host.
    EXPECT_EQ(host.pushes, 0);
    list->addObject(2, true);
    flush(*list);
    EXPECT_TRUE(rows(*list).isEmpty());
    EXPECT_EQ(host.pushes, 1);
    host.stack.undo();
    flush(*list);
    EXPECT_EQ(rows(*list), QStringList{"Box 2"});
}

TEST_F(ObjectListTest, PicksOfTheOwnerOrOfNothingAreIgnored) {
    auto list = newList();
    host.setPickTarget(list.get());
    // The owner's id is 0, which passes the check for negative ids, so only the comparison with
    // the slot's own node stops this pick.
    list->addObject(kScatter, false);
    list->addObject(-1, false);
    EXPECT_EQ(host.pushes, 0);
    EXPECT_FALSE(scene->graph().isConnected(Graph::SlotSpec{{Graph::kMovable, kScatter}, nullptr},
                                            Graph::SlotSpec{{Graph::kMovable, kScatter}, "targets"}));
}

TEST_F(ObjectListTest, DeletingThreeSelectedItemsIsOneStepAndOneRebuild) {
    for (int32_t id : {1, 2, 3, 4}) connectElsewhere(id);
    auto list = newList();
    // Rows 0, 2 and 3 hold objects 1, 3 and 4, which leaves object 2.
    for (int i : {0, 2, 3}) list->list()->item(i)->setSelected(true);
    const int before = list->refreshCount();
    list->removeButton()->click();
    flush(*list);
    EXPECT_EQ(rows(*list), QStringList{"Box 2"});
    // The constructor's refresh makes the count 1. The three removals send three notices but post
    // one event, so it ends at 2.
    EXPECT_EQ(list->refreshCount(), before + 1);
    ASSERT_EQ(host.stack.count(), 1);
    auto* action = dynamic_cast<nebx::GraphAddRemoveConnAction*>(host.stack.action(0));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->changes.size(), 3u);
    // One undo brings back all three connections. The order recorded with each change is what
    // allows them to return between the others and not at the end.
    host.stack.undo();
    flush(*list);
    // Back in their old places.
    EXPECT_EQ(rows(*list), (QStringList{"Box 1", "Box 2", "Box 3", "Box 4"}));
}

TEST_F(ObjectListTest, HoveringMakesAListedObjectCurrentAndTellsWhetherAClickWouldAdd) {
    connectElsewhere(5);
    auto list = newList();
    // False here although object 1 is not connected: without picking a click would add nothing.
    EXPECT_FALSE(list->selectObject(1));  // not picking
    host.setPickTarget(list.get());
    // Object 5 is connected already, so the answer is false, yet its row still becomes current.
    EXPECT_FALSE(list->selectObject(5));
    EXPECT_EQ(pickCursor(false), Qt::ForbiddenCursor);
    EXPECT_EQ(list->list()->currentItem()->text(), QString("Box 5"));
    EXPECT_EQ(list->currentObjectId(), 5);
    // Object 1 has no row, so the current row is cleared, and the graph has no such connection, so
    // the answer is true.
    EXPECT_TRUE(list->selectObject(1));
    EXPECT_EQ(pickCursor(true), Qt::CrossCursor);
    EXPECT_EQ(list->list()->currentItem(), nullptr);
    EXPECT_FALSE(list->selectObject(-1));
    // Ending the pick clears the current item.
    list->selectObject(5);
    // The hover just before left the id at 5, and that is the condition on which setPicking(false)
    // clears the current row.
    host.setPickTarget(nullptr);
    EXPECT_EQ(list->list()->currentItem(), nullptr);
    EXPECT_FALSE(list->pickButton()->isChecked());
}

TEST_F(ObjectListTest, ThePickButtonOfASecondListUnchecksTheFirst) {
    auto first = newList("targets");
    auto second = newList("models");
    first->pickButton()->click();
    // The lists do not know each other; the first is switched off through the host's change of
    // target.
    second->pickButton()->click();
    EXPECT_EQ(host.pickTarget, second.get());
    EXPECT_FALSE(first->pickButton()->isChecked());
    EXPECT_FALSE(first->isPicking());
    EXPECT_TRUE(second->pickButton()->isChecked());
    second->pickButton()->click();  // again: picking ends
    EXPECT_EQ(host.pickTarget, nullptr);
    EXPECT_FALSE(second->pickButton()->isChecked());
    // A list destroyed while it is the target lets go of it.
    first->pickButton()->click();
    // Picking is still on, so the destructor asks the host to drop the target. Otherwise the host
    // would keep a pointer to a deleted list.
    first.reset();
    EXPECT_EQ(host.pickTarget, nullptr);
}

TEST_F(ObjectListTest, TheApplicationCanSwitchPickingThroughTheDynamicProperty) {
    auto list = newList();
    // Qt sends the property change event during setProperty(), so picking is on when the call
    // returns and no flush is needed. The host's pick target plays no part in this path.
    list->setProperty("pickCurrent", true);
    EXPECT_TRUE(list->isPicking());
    EXPECT_TRUE(list->pickButton()->isChecked());
    list->setProperty("pickCurrent", false);
    EXPECT_FALSE(list->isPicking());
    EXPECT_FALSE(list->pickButton()->isChecked());
}

TEST_F(ObjectListTest, ChangesMadeElsewhereShowAtOnceAndUnnamedObjectsAreLeftOut) {
    auto list = newList();
    auto other = newList();  // a second list of the same slot
    host.setPickTarget(other.get());
    // Both lists hear of the change, but only the one that was picked into has a pending action,
    // so one step is recorded and not two.
    other->addObject(2, false);
    connectElsewhere(scene.unnamed);
    // refresh() reads only the list's own slot, so object 6 must not appear among the targets.
    connectElsewhere(6, "models");  // another slot
    flush(*list);
    EXPECT_EQ(rows(*list), QStringList{"Box 2"});
    EXPECT_EQ(list->objectOf(list->list()->item(0)), 2);
}

// The graph's saved form keeps nodes by their own ids.
struct SameNodes : Graph::SaveNodeCallback, Graph::LoadNodeCallback {
    bool saveNode(nebx::JsonValue& out, nebx::JsonAllocator&, int32_t, int32_t id) override {
        out.SetInt(id);
        return true;
    }
    // Ignores the JSON value and uses the type and number passed in. Object 4 and the owner
    // therefore keep their ids, and the loaded connection arrives at the slot the list is
    // watching.
    Graph::Node loadNode(const nebx::JsonValue&, int32_t type, int32_t number) override {
        return Graph::Node{type, number};
    }
};

TEST_F(ObjectListTest, ConnectionsLoadedFromASavedGraphShow) {
    auto list = newList();
    Graph saved;
    saved.connect(Graph::SlotSpec{{Graph::kMovable, 4}, nullptr},
                  Graph::SlotSpec{{Graph::kMovable, kScatter}, "targets"}, uint8_t(0));
    SameNodes nodes;
    rapidjson::Document document;
    nebx::JsonValue json;
    const bool none[Graph::kNodeTypeCount] = {};
    saved.saveToJSONValue(json, document.GetAllocator(), nodes, none);
    // Loads into the graph the list already observes, so the row has to come from a notice and not
    // from the constructor.
    ASSERT_TRUE(scene->graph().loadFromJSONValue(json, nodes).isOk());
    flush(*list);
    EXPECT_EQ(rows(*list), QStringList{"Box 4"});
}

TEST_F(ObjectListTest, TheMetaObjectAnswersForTheObserverBase) {
    auto list = newList();
    // The observer is the second base class and so lies at another address than the QObject part.
    // The cast by name must give that adjusted pointer, hence the comparison with a static_cast.
    EXPECT_EQ(list->qt_metacast("nebx::GraphObserver"), static_cast<nebx::GraphObserver*>(list.get()));
    EXPECT_GE(list->metaObject()->indexOfSlot("onPickClicked()"), 0);
    EXPECT_GE(list->metaObject()->indexOfSlot("onRemoveClicked()"), 0);
}

TEST_F(ObjectListTest, WithoutATitleTheButtonsAreInRowZero) {
    auto titled = newList("targets", "Include");
    auto plain = newList("models", QString());
    auto rowOf = [](TamiroObjectListWidget& w, QWidget* child) {
        auto* grid = qobject_cast<QGridLayout*>(w.layout());
        // The row starts at -1, and getItemPosition() leaves it so for a widget that is not in the
        // grid, so a missing child cannot pass for row 0.
        int row = -1, column, rowSpan, columnSpan;
        grid->getItemPosition(grid->indexOf(child), &row, &column, &rowSpan, &columnSpan);
        return row;
    };
    ASSERT_TRUE(titled->titleLabel());
    EXPECT_EQ(titled->titleLabel()->text(), QString("Include"));
    // The title takes row 0 and moves the buttons to 1 and the list to 2; without it they sit in 0
    // and 1.
    EXPECT_EQ(rowOf(*titled, titled->buttonRow()), 1);
    EXPECT_EQ(rowOf(*titled, titled->list()), 2);
    EXPECT_EQ(plain->titleLabel(), nullptr);
    EXPECT_EQ(rowOf(*plain, plain->buttonRow()), 0);
    EXPECT_EQ(rowOf(*plain, plain->list()), 1);
    EXPECT_EQ(plain->list()->sizeHint(), QSize(256, 100));
    EXPECT_EQ(plain->list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(plain->pickButton()->toolTip(), QString("Pick scene object(s)"));
    EXPECT_EQ(plain->removeButton()->toolTip(), QString("Delete selected object(s) from the list"));
    EXPECT_TRUE(plain->pickButton()->property("tighter").toBool());
}

TEST_F(ObjectListTest, ClearingTheGraphEmptiesTheListAndEndsObserving) {
    connectElsewhere(1);
    auto list = newList();
    ASSERT_EQ(list->list()->count(), 1);
    // The clear notice empties the rows directly and not through a posted event, so the checks
    // below hold without a flush.
    scene->graph().clear();
    EXPECT_FALSE(list->isObserving());
    EXPECT_EQ(list->list()->count(), 0);
    list.reset();  // unregisters nothing more
}

}  // namespace
}  // namespace kestrix
