// The camera panel and its groups on the offscreen platform, on the real saved-camera
// commands: global numbering, groups made, renamed, collapsed, deleted and restored from the
// scene-changes file's records (also broken ones), drops on groups, scrolling and the current
// card; after every operation the application lists the cameras in the panel's order.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <functional>

#include "src/ui/cameras/camera_panel_fixture_test.h"
#include "src/ui/scene_states/scene_states_chooser.h"

namespace kestrix {
namespace {

using testing::CameraPanelTest;
using testing::payloadOf;

// Drives the panel through its public slots and methods or through Qt events sent straight to its
// widgets, then compares the resulting layout with a compact string. In that string a bar starts
// each group, so "C0,C1|C2|" means two ungrouped cameras, a group holding C2 and an empty group.
// The panel, the host with its command set, the scripted answer and the recorded questions come
// from the fixture and are shared by the helpers here. Many tests check consistency after an
// operation, because the panel and the application's camera list must change together.
class CameraGroups : public CameraPanelTest {
protected:
    // Three ungrouped cameras and a group of two: C0,C1,C2 | C3,C4.
    std::vector<nebx::CameraConfig*> threeAndTwo() {
        auto cams = saveCameras(5);
        const int g = panel->onCreateGroup("Hall", -1);
        // A drop on a group appends, so the loop order is the order inside the group: C3 first,
        // then C4. Both start ungrouped, hence the source index -1.
        for (int i = 3; i < 5; ++i) panel->onCameraDroppedInGroup(cams[size_t(i)], -1, g);
        return cams;
    }
    TamiroCameraGroup* group(int g) const { return panel->groups()[g]; }
    // Thirty cameras made while the panel is shown at that height, as the user makes them (the
    // scroll to each new one is done with), those from firstGrouped on in the group "Hall".
    std::vector<nebx::CameraConfig*> shownList(int height, int firstGrouped) {
        // The height is set before the cameras are made, so the layout and the scrolling work with
        // a real viewport. Events are processed after each stage because layout and scroll
        // requests may settle only in the event loop, and a leftover one would shift the scroll
        // bar during the test proper.
        panel->resize(200, height);
        panel->show();
        auto cams = saveCameras(30);
        QCoreApplication::processEvents();
        const int g = panel->onCreateGroup("Hall", -1);
        QCoreApplication::processEvents();
        for (int i = firstGrouped; i < 30; ++i) panel->onCameraDroppedInGroup(cams[size_t(i)], -1, g);
        QCoreApplication::processEvents();
        return cams;
    }
};

TEST_F(CameraGroups, GlobalIndicesRunThroughTheUngroupedCamerasAndThenEachGroup) {
    auto cams = threeAndTwo();
    EXPECT_EQ(order(), "C0,C1,C2|C3,C4");
    expectConsistent();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(panel->globalIndexOf(cams[size_t(i)]), i);
    EXPECT_EQ(panel->cameraAt(5), nullptr);
    EXPECT_EQ(panel->cameraAt(-1), nullptr);
    nebx::CameraConfig stranger;
    // An unknown camera gets the count, here 5, which is one past the last valid index. A caller
    // has to compare it with cameraCount() before treating it as a position; cameraAt(5) gives
    // null.
    EXPECT_EQ(panel->globalIndexOf(&stranger), 5);
    EXPECT_EQ(panel->cameraCount(), 5);
    // The number in the label is the global index and not the place within the group: C3 is the
    // first camera of its group but the fourth of the panel, so it has index 3 and shows F3.
    EXPECT_EQ(card(cams[3])->nameLabel()->text(), "[F3] C3");
}

// The proposed number is the position the new group takes. The first group is therefore "Group 0",
// and after three groups named by the caller the next proposal is "Group 4", although no Group 1
// to 3 exists. A taken name counts up from 2: "Cam", "Cam #2", "Cam #3".
TEST_F(CameraGroups, NewGroupsAreProposedByNumberAndTakenNamesGetASuffix) {
    EXPECT_EQ(panel->onCreateGroup(), 0);
    EXPECT_EQ(group(0)->header()->name(), "Group 0");
    panel->onCreateGroup("Cam", -1);
    panel->onCreateGroup("Cam", -1);
    panel->onCreateGroup("Cam", -1);
    EXPECT_EQ(group(1)->header()->name(), "Cam");
    EXPECT_EQ(group(2)->header()->name(), "Cam #2");
    EXPECT_EQ(group(3)->header()->name(), "Cam #3");
    EXPECT_EQ(panel->onCreateGroup(), 4);
    EXPECT_EQ(group(4)->header()->name(), "Group 4");
    expectConsistent();
}

// The uniqueness check has to leave out the group being renamed. Otherwise confirming "Roof"
// unchanged would turn it into "Roof #2", while "Hall", held by the other group, must become "Hall
// #2".
TEST_F(CameraGroups, RenamingAGroupKeepsNamesUniqueAndItsOwnNameChangesNothing) {
    panel->onCreateGroup("Hall", -1);
    panel->onCreateGroup("Roof", -1);
    TamiroCameraGroupControl* header = group(1)->header();
    auto rename = [&](const QString& text) {
        // The slot is called by name through the meta-object, so renaming it would still compile
        // and fail only when the test runs.
        QMetaObject::invokeMethod(header, "onGroupNameStartEdit");
        EXPECT_EQ(header->nameStack()->currentWidget(), header->nameEditor());
        EXPECT_EQ(header->nameEditor()->text(), header->name());
        EXPECT_EQ(header->nameEditor()->selectedText(), header->name());
        header->nameEditor()->setText(text);
        // setText does not emit editingFinished, so the signal is raised by hand to stand for
        // Return or the loss of focus. It commits the name and brings the label back in place of
        // the editor.
        Q_EMIT header->nameEditor()->editingFinished();
        EXPECT_EQ(header->nameStack()->currentWidget(), header->nameLabel());
    };
    rename("Roof");
    EXPECT_EQ(header->name(), "Roof");
    rename("Hall");
    EXPECT_EQ(header->name(), "Hall #2");
    rename("");
    EXPECT_EQ(header->name(), "") << "an empty name is a name like any other";
}

TEST_F(CameraGroups, LongNamesAreElidedTo85PixelsWithTheFullNameInTheTooltip) {
    const QString name = "A very long group name that will never fit the header";
    panel->onCreateGroup(name, -1);
    TamiroCameraGroupControl* header = group(0)->header();
    const QString shown = header->nameLabel()->text();
    EXPECT_NE(shown, name);
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // The width is measured with the label's own font metrics, so the limit holds for whatever
    // font the platform supplies. The text already includes the ellipsis character, which counts
    // towards the 85 pixels.
    EXPECT_LE(header->nameLabel()->fontMetrics().horizontalAdvance(shown), 85);
    EXPECT_EQ(header->nameLabel()->toolTip(), name + "\nDouble-click to rename");
    panel->onCreateGroup("Short", -1);
    EXPECT_EQ(group(1)->header()->nameLabel()->text(), "Short");
}

// A click on the name is ambiguous until the filter delay has passed, since a second click may
// still make it a double click. The toggle therefore waits for the timer, and a double click has
// to cancel it. The rest of the header has no such double meaning and reacts at once.
TEST_F(CameraGroups, ASingleClickCollapsesAfterTheFilterDelayAndADoubleClickEdits) {
    threeAndTwo();
    TamiroCameraGroupControl* header = group(0)->header();
    QLabel* name = header->nameLabel();
    auto mouse = [](QWidget* w, QEvent::Type type, Qt::MouseButton b) {
        // A release event reports the buttons still held afterwards, which is none, while a press
        // or double click includes its own button. Handlers that look at buttons() see what real
        // input would give them.
        QMouseEvent e(type, QPointF(2, 2), b,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(b),
                      Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    };
    QSignalSpy toggled(header, &TamiroCameraGroupControl::toggleGroupVisibility);
    mouse(name, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(name, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_TRUE(header->isExpanded()) << "not before the delay";
    // wait() runs the event loop, which the filter's timer needs to fire. Four intervals leave
    // room for a slow machine without making a normal run longer, because the wait ends with the
    // signal.
    ASSERT_TRUE(toggled.wait(header->clickFilter()->interval() * 4));
    EXPECT_FALSE(header->isExpanded());
    EXPECT_TRUE(group(0)->cameras()->isHidden());
    // Equal cache keys mean that the label shows the very pixmap the header holds for this state,
    // so no pixels need to be compared.
    EXPECT_EQ(header->arrowLabel()->pixmap(Qt::ReturnByValue).cacheKey(),
              header->collapsedArrow().cacheKey());
    EXPECT_EQ(header->styleSheet(), "QWidget { background-color: #474747; }");
    // A double click edits the name and leaves the group as it is.
    mouse(name, QEvent::MouseButtonPress, Qt::LeftButton);
    mouse(name, QEvent::MouseButtonRelease, Qt::LeftButton);
    mouse(name, QEvent::MouseButtonDblClick, Qt::LeftButton);
    mouse(name, QEvent::MouseButtonRelease, Qt::LeftButton);
    // Here the wait has to time out. It lasts 100 ms longer than the filter's interval, so a
    // toggle left pending by the first click of the pair would have arrived by then, and the count
    // of 1 is the earlier single click.
    EXPECT_FALSE(toggled.wait(header->clickFilter()->interval() + 100));
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(header->nameStack()->currentWidget(), header->nameEditor());
    // On the header itself: a left release toggles at once, a right one does nothing.
    mouse(header, QEvent::MouseButtonRelease, Qt::RightButton);
    EXPECT_FALSE(header->isExpanded());
    mouse(header, QEvent::MouseButtonRelease, Qt::LeftButton);
    EXPECT_TRUE(header->isExpanded());
    EXPECT_FALSE(group(0)->cameras()->isHidden());
    EXPECT_EQ(header->arrowLabel()->pixmap(Qt::ReturnByValue).cacheKey(), header->expandedArrow().cacheKey());
}

TEST_F(CameraGroups, DeletingAnEmptyGroupAsksNothing) {
    saveCameras(2);
    panel->onCreateGroup("Empty", -1);
    panel->onDeleteGroup(group(0));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(panel->groups().isEmpty());
    EXPECT_EQ(order(), "C0,C1");
    expectConsistent();
}

// The wording depends on how many cameras the group holds at the time of asking. The first
// question is asked with two cameras in it; after C3 has left, the second is asked with C4 alone
// and uses the singular in the text and on both buttons.
TEST_F(CameraGroups, TheQuestionNamesOneCameraOrSeveral) {
    auto cams = threeAndTwo();
    panel->onDeleteGroup(group(0));
    panel->onCameraDroppedInGroup(cams[3], 0, -1);  // an invalid group: nothing moves
    // Unlike a drop on a group, a group change accepts -1 as its destination and means the
    // ungrouped list by it. C3 lands directly below C1, which gives C0,C1,C3,C2.
    panel->onCameraGroupChanged(0, cams[3], -1, cams[1], false);
    EXPECT_EQ(order(), "C0,C1,C3,C2|C4");
    panel->onDeleteGroup(group(0));
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(
        questions[0],
        "Morvek Kestrix|You're about to delete a camera group.\nDo you want to keep the cameras out of the "
        "groups or delete them?|Keep cameras|Delete cameras");
    EXPECT_EQ(
        questions[1],
        "Morvek Kestrix|You're about to delete a camera group.\nDo you want to keep the camera out of the "
        "groups or delete it?|Keep camera|Delete camera");
}

// The three answers are tried in turn on one panel, each from the state the last one left. C4 is
// current throughout, so the test also shows what happens to the current card: it survives a
// cancel and a keep, and a deletion leaves no card current.
TEST_F(CameraGroups, KeepAppendsTheCamerasDeleteDeletesThemCancelChangesNothing) {
    auto cams = threeAndTwo();
    host.commands.onCamLoad(cams[4], true);
    answer = TamiroCameraGroupsList::kCancel;
    panel->onDeleteGroup(group(0));
    EXPECT_EQ(order(), "C0,C1,C2|C3,C4");
    EXPECT_EQ(panel->currentCard(), card(cams[4]));
    expectConsistent();

    answer = TamiroCameraGroupsList::kKeepCameras;
    panel->onDeleteGroup(group(0));
    EXPECT_EQ(order(), "C0,C1,C2,C3,C4");
    EXPECT_EQ(panel->currentCard(), card(cams[4])) << "a kept camera stays current";
    expectConsistent();

    const int g = panel->onCreateGroup("Gone", -1);
    panel->onCameraDroppedInGroup(cams[1], -1, g);
    panel->onCameraDroppedInGroup(cams[4], -1, g);
    EXPECT_EQ(order(), "C0,C2,C3|C1,C4");
    // The guarded pointers turn null once the cameras are destroyed, so they can be tested
    // afterwards where the plain pointers in cams could not.
    QPointer<nebx::CameraConfig> c1 = cams[1], c4 = cams[4];
    answer = TamiroCameraGroupsList::kDeleteCameras;
    panel->onDeleteGroup(group(0));
    EXPECT_EQ(order(), "C0,C2,C3");
    EXPECT_EQ(panel->currentCard(), nullptr);
    expectConsistent();
    // deleteLater only posts an event, and nothing here returns to an event loop that would handle
    // it. Delivering the deferred deletions explicitly makes the destruction visible to the next
    // check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(c1.isNull() && c4.isNull()) << "the application deleted them";
}

// A camera stores its group's position, so removing a group has to lower the stored index of each
// camera in the later groups. Deleting position 0 moves G1 and G2 to 0 and 1: C2 goes from 1 to 0
// and C3 from 2 to 1. Position 2 then names no group and has the scene state -1.
TEST_F(CameraGroups, DeletingTheFirstOfThreeGroupsRenumbersTheRest) {
    auto cams = saveCameras(4);
    for (int g = 0; g < 3; ++g) panel->onCreateGroup(QString("G%1").arg(g), -1);
    panel->onCameraDroppedInGroup(cams[1], -1, 0);
    panel->onCameraDroppedInGroup(cams[2], -1, 1);
    panel->onCameraDroppedInGroup(cams[3], -1, 2);
    EXPECT_EQ(order(), "C0|C1|C2|C3");
    answer = TamiroCameraGroupsList::kDeleteCameras;
    panel->onDeleteGroup(group(0));
    EXPECT_EQ(order(), "C0|C2|C3");
    EXPECT_EQ(group(0)->header()->name(), "G1");
    EXPECT_EQ(cams[2]->groupIndex, 0);
    EXPECT_EQ(cams[3]->groupIndex, 1);
    expectConsistent();
    // A deleted group's header is never asked again.
    EXPECT_EQ(panel->groupSceneState(2), -1);
}

TEST_F(CameraGroups, DropsOnAGroupGoToItsEndAlsoFromTheGroupItself) {
    auto cams = threeAndTwo();
    // The drop is delivered even when the enter event was refused. The order checked afterwards
    // thus proves that the drop handler itself turns the camera away and does not rely on the
    // refusal at entry.
    auto drop = [&](nebx::CameraConfig* camera, TamiroCameraGroup* target) {
        auto data = payloadOf(camera, camera->groupIndex);
        QDragEnterEvent enterEvent(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        testing::deliver(target, &enterEvent);
        const bool entered = enterEvent.isAccepted();
        QDropEvent dropEvent(QPointF(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        testing::deliver(target, &dropEvent);
        return entered;
    };
    // A drop on the camera's own group is a move to its end and not a no-op, so C3,C4 becomes
    // C4,C3.
    EXPECT_TRUE(drop(cams[3], group(0)));
    EXPECT_EQ(order(), "C0,C1,C2|C4,C3");
    EXPECT_TRUE(drop(cams[1], group(0)));
    EXPECT_EQ(order(), "C0,C2|C4,C3,C1");
    EXPECT_FALSE(drop(cams[0], group(0))) << "the panel's first camera never moves";
    EXPECT_EQ(order(), "C0,C2|C4,C3,C1");
    expectConsistent();
    // Fault 12: a camera the application no longer lists.
    host.commands.onCamDelete(cams[2]);
    EXPECT_FALSE(drop(cams[2], group(0)));
    EXPECT_EQ(order(), "C0|C4,C3,C1");
    expectConsistent();
}

// The last argument chooses above or below the reference card. In the first move C2 goes above C4,
// giving C3,C2,C4 in the group; with C0, C1 and C3 before it, C2 has the global index 3 and its
// label shows F3.
TEST_F(CameraGroups, MovesBetweenGroupsThroughCardDrops) {
    auto cams = threeAndTwo();
    panel->onCreateGroup("Roof", -1);
    // From the ungrouped cameras above a grouped one, from a group to below an ungrouped one.
    panel->onCameraGroupChanged(-1, cams[2], 0, cams[4], true);
    EXPECT_EQ(order(), "C0,C1|C3,C2,C4|");
    EXPECT_EQ(card(cams[2])->nameLabel()->text(), "[F3] C2");
    panel->onCameraGroupChanged(0, cams[3], -1, cams[0], false);
    EXPECT_EQ(order(), "C0,C3,C1|C2,C4|");
    // Nothing goes above the Home camera, and the Home camera leaves for no group.
    panel->onCameraGroupChanged(0, cams[4], -1, cams[0], true);
    EXPECT_EQ(order(), "C0,C4,C3,C1|C2|");
    panel->onCameraGroupChanged(-1, cams[0], 0, cams[2], true);
    EXPECT_EQ(order(), "C0,C4,C3,C1|C2|");
    expectConsistent();
}

// Fault 8: operations that name cameras the panel has no card for.
TEST_F(CameraGroups, OperationsOnAbsentCamerasLeaveThePanelAsItWas) {
    auto cams = threeAndTwo();
    // This camera was never added, so the panel holds no card for it. The calls below pair it,
    // null pointers and group positions that do not exist with otherwise valid arguments; only
    // group 0 exists, so 1, 4, 7 and -5 are all out of range.
    nebx::CameraConfig stranger;
    panel->onDeleteCamera(&stranger, -1);
    panel->onDeleteCamera(&stranger, 7);
    panel->onDeleteCamera(nullptr, 0);
    panel->onCameraGroupChanged(-1, &stranger, 0, cams[3], true);
    panel->onCameraGroupChanged(0, cams[3], -1, &stranger, true);
    panel->onCameraGroupChanged(0, nullptr, -1, nullptr, true);
    panel->onCameraDroppedInGroup(&stranger, -1, 0);
    panel->onCameraDroppedInGroup(cams[1], -1, 1);
    panel->onCameraDroppedInGroup(cams[1], -1, -5);
    panel->onCameraDroppedInGroup(nullptr, -1, 0);
    panel->onDeleteGroup(nullptr);
    panel->moveGroupCamerasOut(4);
    panel->removeCameraCard(&stranger);
    panel->setCurrentCamera(&stranger);
    EXPECT_EQ(panel->currentCard(), nullptr);
    EXPECT_EQ(order(), "C0,C1,C2|C3,C4");
    expectConsistent();
    // A camera's own stale group index does not misplace its deletion.
    cams[4]->groupIndex = 9;
    panel->onDeleteCamera(cams[4], 9);
    EXPECT_EQ(order(), "C0,C1,C2|C3");
    expectConsistent();
}

// These changes start in the application's commands, and the panel has to follow them. Deleting C1
// shifts the later cards, so the renamed camera's label goes from F3 to F2 without any call on the
// panel.
TEST_F(CameraGroups, TheApplicationsOwnRenamesAndDeletionsShowInThePanel) {
    auto cams = threeAndTwo();
    host.commands.onCamRename(cams[3], "Stairs");
    EXPECT_EQ(card(cams[3])->nameLabel()->text(), "[F3] Stairs");
    host.commands.onCamDelete(cams[1]);
    EXPECT_EQ(order(), "C0,C2|Stairs,C4");
    EXPECT_EQ(card(cams[3])->nameLabel()->text(), "[F2] Stairs");
    expectConsistent();
    host.commands.onCamDelete(cams[4]);
    EXPECT_EQ(order(), "C0,C2|Stairs");
    expectConsistent();
    // A camera deleted outright (the command set replaced) takes its card along.
    host.commands.cameras.removeOne(cams[2]);
    delete cams[2];
    EXPECT_EQ(panel->cameraCount(), 2);
    EXPECT_EQ(card(cams[3])->cameraIndex(), 1);
}

// The application updating a grouped camera by name (a camera of the same name saved with
// "update existing") leaves it in its group: the panel keeps its card there.
TEST_F(CameraGroups, AnUpdatedGroupedCameraStaysInItsGroup) {
    auto cams = threeAndTwo();
    auto* update = new nebx::CameraConfig(nullptr);
    update->setObjectName("C3");
    update->keyframes.resize(1);
    // The incoming camera carries the ungrouped index -1. Updating C3 from it must not copy that
    // value over C3's own 0, or the stored index would disagree with the list its card stands in.
    ASSERT_EQ(update->groupIndex, -1);
    EXPECT_EQ(host.commands.onCamNew(update, true), nebx::CameraSaveOutcome::kUpdatedExisting);
    EXPECT_EQ(cams[3]->groupIndex, 0);
    EXPECT_EQ(order(), "C0,C1,C2|C3,C4");
    expectConsistent();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(CameraGroups, TheCurrentCameraSetAgainShowsNoMessage) {
    auto cams = threeAndTwo();
    // Messages from the setup are dropped, so the list compared below holds only what the calls in
    // this test produce. Setting C3 twice yields one message, and switching to C0 adds the second.
    host.status.clear();
    panel->setCurrentCamera(cams[3]);
    panel->setCurrentCamera(cams[3]);
    EXPECT_EQ(host.status, std::vector<std::string>{"Switched to camera C3 10000"});
    panel->setCurrentCamera(cams[0]);
    EXPECT_EQ(host.status.size(), 2u);
    EXPECT_EQ(panel->currentCameraIndex(), 0);
}

// The injected clock makes the interval exact. A request passes only when more than 150 ms have
// gone by since the last restart, and a dropped request must not restart the interval.
TEST_F(CameraGroups, ScrollRequestsWithinTheThrottleAreDropped) {
    qint64 now = 1000;
    panel->clock = [&now] { return now; };
    auto cams = saveCameras(30);
    panel->resize(200, 300);
    panel->show();
    QCoreApplication::processEvents();
    QScrollArea* area = panel->scrollArea();
    QScrollBar* bar = area->verticalScrollBar();
    QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    now = 2000;
    panel->rebuild();  // restarts the throttle at 2000
    // The rebuild makes the list anew, so the scroll area and its bar are fetched again; pointers
    // taken before it must not be used afterwards.
    area = panel->scrollArea();
    panel->resize(200, 300);
    QCoreApplication::processEvents();
    bar = area->verticalScrollBar();
    bar->setValue(0);
    // The dragged camera and the card under it differ: request(1) drags C1 over the card of C28.
    // The card that is entered asks to be scrolled into view, so a change of the bar shows that
    // the request was accepted.
    auto request = [&](int camera) {
        auto data = payloadOf(cams[size_t(camera)], -1);
        QDragEnterEvent e(QPoint(5, 5), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        testing::deliver(card(cams[29 - camera]), &e);
    };
    now = 2150;  // not more than 150 ms after the restart
    request(1);
    EXPECT_EQ(bar->value(), 0);
    now = 2151;
    request(1);  // the card of C28, far below
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    now = 2200;
    bar->setValue(0);
    request(1);
    EXPECT_EQ(bar->value(), 0) << "within 150 ms of the accepted one";
    // The interval counts from the accepted request at 2151, so 2302 is 151 ms later and passes.
    // Had the dropped request at 2200 restarted it, only 102 ms would have gone by and this one
    // would be dropped too.
    now = 2302;
    request(1);
    EXPECT_EQ(bar->value(), scrolled);
    panel->hide();
}

// The operations an undo or a redo runs make the list anew: it stays where it was scrolled to,
// with the current card still in view.
TEST_F(CameraGroups, GroupsPutBackOrTakenOutKeepTheListsScrollPlace) {
    auto cams = shownList(300, 20);
    // The bar is fetched on each use because the steps rebuild the list, and a pointer kept across
    // a step could refer to a scroll bar that has been replaced.
    const auto bar = [this] { return panel->scrollArea()->verticalScrollBar(); };
    ASSERT_GT(bar()->maximum(), 400);
    panel->setCurrentCamera(cams[12]);
    // Each step works on what the last one left. Attic pushes Hall from position 0 to 1 and its
    // removal brings Hall back to 0, which is why C14 can then join C25 there. The final removal
    // takes Hall out, and its ten cameras go to the end of the ungrouped list.
    const struct {
        const char* what;
        std::function<void()> step;
    } steps[] = {
        {"a group put back", [this] { panel->insertGroup(0, "Attic", -1, true); }},
        {"a group taken out", [this] { panel->removeGroup(0); }},
        {"a camera moved into a group", [&] { panel->placeCamera(cams[14], 0, cams[25], true); }},
        {"the camera moved back", [&] { panel->placeCamera(cams[14], -1, cams[15], true); }},
        {"a group taken out with its cameras", [this] { panel->removeGroup(0); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        const QRect shown = card(cams[12])->geometry();
        // The current card near the top of the view; what changes lies below it.
        bar()->setValue(card(cams[12])->mapTo(panel->scrollArea()->widget(), QPoint(0, 0)).y() - 100);
        const int place = bar()->value();
        ASSERT_GT(place, 0);
        s.step();
        // The content gets its new height only through layout events, and until then the bar's
        // range may be too short to hold the old value. The place can be put back only after that,
        // so the events are processed twice.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(bar()->value(), place);
        const QPoint top = card(cams[12])->mapTo(panel->scrollArea()->viewport(), QPoint(0, 0));
        EXPECT_GE(top.y(), 0) << "the current card in view";
        EXPECT_LE(top.y() + shown.height(), panel->scrollArea()->viewport()->height());
    }
    // Scrolled by the user before the content settles: the user's place stays.
    bar()->setValue(50);
    panel->insertGroup(0, "Cellar", -1, true);
    // triggerAction emits actionTriggered as a user's own scrolling does, which setValue does not.
    // It comes after the rebuild has noted place 50 and before the events run, so the pending
    // restore has to give way and the bar stays at 0.
    bar()->triggerAction(QAbstractSlider::SliderToMinimum);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar()->value(), 0);
    panel->hide();
}

// A list made shorter than the place it was scrolled to ends at its bottom; that old place is
// not taken up again later when the list grows or the panel shrinks without a rebuild.
TEST_F(CameraGroups, APlaceTheShorterListCannotHoldIsNotPutBackLater) {
    // Ten cameras stay ungrouped and twenty go into the group. Deleting the group with its cameras
    // leaves a third of the list, far too short for the scroll place taken at its old bottom.
    shownList(600, 10);
    QScrollBar* bar = panel->scrollArea()->verticalScrollBar();
    bar->setValue(bar->maximum());
    const int place = bar->value();
    answer = TamiroCameraGroupsList::kDeleteCameras;
    panel->onDeleteGroup(group(0));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    bar = panel->scrollArea()->verticalScrollBar();
    ASSERT_LT(bar->maximum(), place / 2) << "the list lost most of its height";
    const int bottom = bar->value();
    EXPECT_EQ(bottom, bar->maximum());
    // The panel made shorter: its content stays where it was, as any scroll area's does.
    panel->resize(200, 400);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    ASSERT_GT(bar->maximum(), bottom);
    EXPECT_EQ(bar->value(), bottom);
    panel->hide();
}

// Clearing has to forget the current card as well as the cards themselves. The next camera saved
// then counts as the first one again and is marked current, with nothing left over from C3.
TEST_F(CameraGroups, AfterClearNoCardIsCurrentAndTheNextCameraIsMarked) {
    auto cams = threeAndTwo();
    host.commands.onCamLoad(cams[3], true);
    panel->clear();
    EXPECT_EQ(panel->currentCard(), nullptr);
    EXPECT_EQ(panel->cameraCount(), 0);
    EXPECT_TRUE(panel->groups().isEmpty());
    EXPECT_TRUE(host.commands.cameras.isEmpty()) << "the application deleted them";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    nebx::CameraConfig* fresh = host.save("Fresh");
    EXPECT_EQ(panel->currentCard(), card(fresh));
    EXPECT_EQ(order(), "Fresh");
    expectConsistent();
}

// An appended scene's new cameras gathered under the scene's name, once.
TEST_F(CameraGroups, AnAppendedScenesCamerasAreGatheredIntoAGroupOfItsName) {
    auto cams = saveCameras(4);
    EXPECT_EQ(panel->groupCameras("Barn Cams", {cams[2], cams[3]}), 0);
    EXPECT_EQ(order(), "C0,C1|C2,C3");
    EXPECT_EQ(group(0)->header()->name(), "Barn Cams");
    EXPECT_EQ(panel->groupCameras("Barn Cams", {cams[1]}), -1) << "the group exists";
    nebx::CameraConfig stranger;
    EXPECT_EQ(panel->groupCameras("Nothing", {&stranger}), -1);
    EXPECT_EQ(panel->groupCameras("Home", {cams[0]}), -1) << "the Home camera stays where it is";
    EXPECT_EQ(order(), "C0,C1|C2,C3");
    expectConsistent();
}

// ---- The scene-changes file's records

TEST_F(CameraGroups, GroupRecordsRoundTripWithNamesStatesFlagsAndCameras) {
    host.states.addState("Day", "NONE", "NONE", "NONE", "NONE", "NONE", false);
    host.states.addState("Night", "NONE", "NONE", "NONE", "NONE", "NONE", false);
    auto cams = saveCameras(6);
    panel->onCreateGroup("Hall", 1);
    panel->onCreateGroup("Roof", -1);
    panel->onCreateGroup("Empty", 0);
    panel->onCameraDroppedInGroup(cams[4], -1, 0);
    // C4 is dropped before C1 on purpose. The group then holds C4,C1, which differs from the order
    // the cameras were made in, so the round trip shows that the order inside a group is kept too.
    panel->onCameraDroppedInGroup(cams[1], -1, 0);
    panel->onCameraDroppedInGroup(cams[3], -1, 1);
    group(1)->header()->onToggleGroupVisibility();
    EXPECT_EQ(order(), "C0,C2,C5|C4,C1|C3|");
    const QVector<CameraGroupInfo> infos = panel->groupInfos();
    ASSERT_EQ(infos.size(), 3);
    struct Want {
        const char* name;
        bool visible;
        int ssIdx, index, count;
    };
    const Want want[] = {{"Hall", true, 1, 0, 2}, {"Roof", false, -1, 1, 1}, {"Empty", true, 0, 2, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(infos[i].name.toStdString(), want[i].name);
        EXPECT_EQ(infos[i].visible, want[i].visible);
        EXPECT_EQ(infos[i].ssIdx, want[i].ssIdx);
        EXPECT_EQ(infos[i].firstIdx, -1);
        EXPECT_EQ(infos[i].index, want[i].index);
        EXPECT_EQ(infos[i].count, want[i].count);
    }
    // As a file brings them back: the cameras first, each with its group index, then the groups.
    std::vector<std::pair<QString, int>> saved;
    // Names and group indices are copied by value, because clear() has the application delete the
    // cameras. The list is read in panel order, the order in which a file would bring them back.
    for (nebx::CameraConfig* c : host.commands.cameras) saved.emplace_back(c->objectName(), c->groupIndex);
    panel->clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto& [name, groupIndex] : saved) {
        auto* camera = new nebx::CameraConfig(nullptr);
        camera->setObjectName(name);
        camera->groupIndex = groupIndex;
        host.commands.onCamNew(camera, false);
    }
    // The cameras arrive before any group exists, so they all stand in the ungrouped list. Each
    // keeps its stored group index meanwhile, and restoreGroups uses that index to move it into
    // its group.
    EXPECT_EQ(order(), "C0,C2,C5,C4,C1,C3") << "waiting for their groups";
    panel->restoreGroups(infos);
    EXPECT_EQ(order(), "C0,C2,C5|C4,C1|C3|");
    const QVector<CameraGroupInfo> again = panel->groupInfos();
    ASSERT_EQ(again.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(again[i].name, infos[i].name);
        EXPECT_EQ(again[i].visible, infos[i].visible);
        EXPECT_EQ(again[i].ssIdx, infos[i].ssIdx);
        EXPECT_EQ(again[i].index, infos[i].index);
        EXPECT_EQ(again[i].count, infos[i].count);
    }
    EXPECT_EQ(group(0)->header()->sceneStateChooser()->label()->text(), "Night");
    EXPECT_TRUE(group(1)->cameras()->isHidden());
    expectConsistent();
}

// Records with index -2 describe groups as runs of the ungrouped list. A starts at 2 and takes two
// cameras, C2 and C3. B has no start of its own (-1) and continues where A ended, at 4, taking C4.
// C5 lies beyond both runs and stays ungrouped.
TEST_F(CameraGroups, OlderRecordsLayGroupsOutFromTheFirstIndex) {
    saveCameras(6);
    CameraGroupInfo first;
    first.name = "A", first.index = -2, first.firstIdx = 2, first.count = 2;
    CameraGroupInfo second;
    second.name = "B", second.index = -2, second.firstIdx = -1, second.count = 1, second.visible = false;
    panel->restoreGroups({first, second});
    EXPECT_EQ(order(), "C0,C1,C5|C2,C3|C4");
    EXPECT_TRUE(group(1)->cameras()->isHidden());
    expectConsistent();
}

TEST_F(CameraGroups, AnEmptyRecordListMakesNoGroup) {
    saveCameras(2);
    panel->restoreGroups({});
    EXPECT_TRUE(panel->groups().isEmpty());
    EXPECT_EQ(order(), "C0,C1");
    expectConsistent();
}

// Fault 9: records with gaps, duplicates, negative or huge indices and cameras naming groups
// that are not there: every group sits at its position, every camera outside a group is
// ungrouped, and deleting any camera afterwards finds its card.
TEST_F(CameraGroups, BrokenGroupRecordsLeaveThePanelConsistent) {
    struct Case {
        const char* what;
        std::vector<int> recordIndices;
        std::vector<int> cameraGroups;  // of C0..C5 as the file gave them
        const char* order;
    };
    // Groups take their positions in record order, and cameras are matched by the recorded index
    // and not by the new position. In "gap" record 5 becomes position 1 and collects C2 and C3. In
    // "duplicate" the first record of index 1 gets all its cameras and the second stays empty,
    // while C4, naming 0, has no record and is ungrouped although a position 0 exists. Negative
    // indices match no camera.
    const Case cases[] = {
        {"gap", {0, 5}, {-1, 0, 5, 5, 3, -1}, "C0,C4,C5|C1|C2,C3"},
        {"duplicate", {1, 1}, {-1, 1, 1, -1, 0, 1}, "C0,C3,C4|C1,C2,C5|"},
        {"negative", {-1, -7, 0}, {-1, -1, 0, -7, -1, 0}, "C0,C1,C3,C4|||C2,C5"},
        {"huge", {2147483647, 0}, {2147483647, 0, 2147483647, -1, 2147483646, 0}, "C3,C4|C0,C2|C1,C5"},
        {"no records for the cameras' groups", {7}, {3, 3, 4, -1, 9, 0}, "C0,C1,C2,C3,C4,C5|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        panel->clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (size_t i = 0; i < c.cameraGroups.size(); ++i) {
            auto* camera = new nebx::CameraConfig(nullptr);
            camera->setObjectName(QString("C%1").arg(i));
            camera->groupIndex = c.cameraGroups[i];
            host.commands.onCamNew(camera, false);
        }
        QVector<CameraGroupInfo> records;
        for (int index : c.recordIndices) {
            CameraGroupInfo r;
            r.name = "G";
            r.index = index;
            records.append(r);
        }
        panel->restoreGroups(records);
        EXPECT_EQ(order(), c.order);
        expectConsistent();
        // The delete button is hidden on exactly the card with global index 0. In the "huge" case
        // C0 moves into a group, so C3 becomes the first camera and has to take over that role.
        for (TamiroCameraWidget* cardShown : panel->ungroupedList()->cards())
            EXPECT_EQ(cardShown->deleteButton()->isHidden(), cardShown->cameraIndex() == 0);
        // Deleting every camera through its card's own report finds each card.
        while (panel->cameraCount() > 0) {
            nebx::CameraConfig* camera = panel->cameraAt(panel->cameraCount() - 1);
            panel->onDeleteCamera(camera, camera->groupIndex);
        }
        EXPECT_TRUE(host.commands.cameras.isEmpty());
    }
}

TEST_F(CameraGroups, AHugeNumberOfRecordsIsCapped) {
    saveCameras(1);
    QVector<CameraGroupInfo> records(5000);
    for (int i = 0; i < records.size(); ++i) records[i].index = i;
    panel->restoreGroups(records);
    // Only 100 of the 5000 records become groups. The records have the same empty name, so the
    // limit also bounds the work of making names unique.
    EXPECT_EQ(panel->groups().size(), 100);
    expectConsistent();
}

TEST_F(CameraGroups, TheGroupsSceneStateReachesTheApplicationsCameraLoad) {
    host.stateCount = 3;
    auto cams = threeAndTwo();
    // The index is written straight into the chooser. The host's selected state therefore shows
    // that loading C3 asked the panel for the state of the camera's group. Positions 1 and -1 name
    // no group and give -1.
    group(0)->header()->sceneStateChooser()->stateIndex = 2;
    host.commands.onCamLoad(cams[3], true);
    EXPECT_EQ(host.selectedState, 2);
    EXPECT_EQ(panel->groupSceneState(0), 2);
    EXPECT_EQ(panel->groupSceneState(1), -1);
    EXPECT_EQ(panel->groupSceneState(-1), -1);
}

}  // namespace
}  // namespace kestrix
