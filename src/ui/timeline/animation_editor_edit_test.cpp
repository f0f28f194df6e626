// The timeline's edits on the real animation classes: inserting cameras with and without
// transitions, keeping transitions between cameras, splitting, replacing, deleting, the menus'
// enabled states (built, never run) and the duration dialog driven through its widgets.
#include <QDoubleSpinBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include "src/ui/timeline/testdata/timeline_fixture.h"
#include "src/ui/widgets/tool_dialog.h"

namespace kestrix::testing {
namespace {

using Access = AnimationEditorTestAccess;
using Editor = TamiroAnimationEditor;

// Looks only at the menu's own entries and compares the whole text, so an entry of a submenu is
// reached by a second call on the menu() of the action found. With two equal texts the first wins;
// with none the result is null, which stateOf turns into Absent.
QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->text() == text) return a;
    return nullptr;
}

// Keeps a missing entry apart from a greyed one, because the menus leave some actions out and only
// disable others, and the table below tests both.
enum class State { Absent, Disabled, Enabled, Checked, CheckedDisabled };

State stateOf(QMenu* menu, const QString& text) {
    QAction* a = findAction(menu, text);
    if (!a) return State::Absent;
    // The check mark is looked at first, so plain Enabled and Disabled also say that the entry is
    // not checked.
    if (a->isChecked()) return a->isEnabled() ? State::Checked : State::CheckedDisabled;
    return a->isEnabled() ? State::Enabled : State::Disabled;
}

// Turns a state into words, so that a failing table row prints "disabled, not enabled" and not two
// bare numbers.
const char* name(State s) {
    switch (s) {
        case State::Absent:
            return "absent";
        case State::Disabled:
            return "disabled";
        case State::Enabled:
            return "enabled";
        case State::Checked:
            return "checked";
        case State::CheckedDisabled:
            return "checked, disabled";
    }
    // Reached only by a value outside the enumeration; it gives the function a result on every
    // path.
    return "?";
}

class TimelineEditTest : public TimelineTest {
protected:
    // Runs anew before each test, so each starts with exactly three saved cameras. The splitting
    // tests rely on that count: the camera a split creates is expected to be called "Camera 3",
    // and the limit test is already full with these three.
    void SetUp() override {
        a = host.addCamera("A", 0, 1, 0);
        b = host.addCamera("B", 0, 1, 0);
        c = host.addCamera("C", 0, 1, 0);
    }
    // Borrowed pointers: the tests get rid of a camera through host.deleteCamera, and a test that
    // does so must not use the pointer afterwards.
    nebx::CameraConfig* a = nullptr;
    nebx::CameraConfig* b = nullptr;
    nebx::CameraConfig* c = nullptr;
};

// Inserts C at index 1 of A, B. With auto transition both new gaps are filled, giving A T C T B;
// without it the cameras simply stand side by side.
TEST_F(TimelineEditTest, InsertingACameraBetweenTwoAddsTransitionsOnlyWithAutoTransition) {
    struct Case {
        bool autoTransition;
        QStringList expected;
    };
    for (const Case& k : {Case{true, {"A", "T", "C", "T", "B"}}, Case{false, {"A", "C", "B"}}}) {
        // Each case needs an empty track and a new editor, so nothing from the first case, not
        // even its auto transition setting, reaches the second.
        cameraTrack().clear();
        nebx::CameraAnimation* first = appendCamera(a);
        nebx::CameraAnimation* last = appendCamera(b);
        makeEditor();
        editor->setAutoTransition(k.autoTransition);
        Access::addCamera(*editor, &cameraTrack(), 1, c);
        // An assertion that ends the test, because the lines below index up to position 3 and use
        // the casts without checking them for null.
        ASSERT_EQ(cameraTrackItems(), k.expected) << k.autoTransition;
        if (k.autoTransition) {
            auto* inserted = qobject_cast<nebx::CameraAnimation*>(cameraTrack().animations()[2]);
            auto* t1 = qobject_cast<nebx::CameraTransitionAnimation*>(cameraTrack().animations()[1]);
            auto* t2 = qobject_cast<nebx::CameraTransitionAnimation*>(cameraTrack().animations()[3]);
            // The ends of a transition are the items on the track, not the saved cameras, so they
            // are compared by identity with the items appended above.
            EXPECT_EQ(t1->from(), first);
            EXPECT_EQ(t1->to(), inserted);
            EXPECT_EQ(t2->from(), inserted);
            EXPECT_EQ(t2->to(), last);
            EXPECT_EQ(t1->easingType, 3) << "new transitions get In/Out Quad";
            // Being QObject children of the editor, the items it creates are deleted with it at
            // the latest.
            EXPECT_EQ(inserted->parent(), editor.get());
            EXPECT_EQ(t1->parent(), editor.get());
        }
        editor.reset();
    }
}

// C goes in at index 1, ahead of the transition, which gives A C T B for a moment. The old
// transition must then start from C, and a new one has to fill the gap between A and C.
TEST_F(TimelineEditTest, AnInsertionNextToAnExistingTransitionReattachesIt) {
    nebx::CameraAnimation* first = appendCamera(a);
    nebx::CameraAnimation* last = appendCamera(b);
    nebx::CameraTransitionAnimation* t = host.createCameraTransition(first, last);
    cameraTrack().insertAnimation(t, 1);
    makeEditor();
    Access::addCamera(*editor, &cameraTrack(), 1, c);  // before the transition
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "T", "C", "T", "B"}));
    // The old transition has moved to index 3; its start is now the item at index 2, while its
    // other end is untouched.
    EXPECT_EQ(t->from(), cameraTrack().animations()[2]) << "the old transition now leads from C";
    EXPECT_EQ(t->to(), last);
}

TEST_F(TimelineEditTest, TransitionsThatLoseACameraNeighbourGo) {
    nebx::CameraAnimation* ca = appendCamera(a);
    nebx::CameraAnimation* cb = appendCamera(b);
    nebx::CameraAnimation* cc = appendCamera(c);
    // The second index counts the item just inserted: A B C becomes A T B C, and inserting at 3
    // then gives A T B T C.
    cameraTrack().insertAnimation(host.createCameraTransition(ca, cb), 1);
    cameraTrack().insertAnimation(host.createCameraTransition(cb, cc), 3);
    makeEditor();
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "B", "T", "C"}));
    // Taken out of the track, the middle camera leaves two transitions side by side ...
    cameraTrack().removeAnimation(cb);
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "T", "C"}));
    // ... of which the next fix keeps the one that now sits between two cameras.
    editor->fixTransitions(&cameraTrack());
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "C"}));
    auto* kept = qobject_cast<nebx::CameraTransitionAnimation*>(cameraTrack().animations()[1]);
    // Before the fix one transition led from A to B and the other from B to C. Whichever is kept,
    // one of its ends pointed at B and must have been reattached for both checks to hold.
    EXPECT_EQ(kept->from(), ca);
    EXPECT_EQ(kept->to(), cc);
    // Deleting a camera item deletes it later; the transitions that followed it go with it.
    cameraTrack().insertAnimation(cb, 3);
    // B was put back at index 3, so inserting at 3 again pushes it to 4 and places the transition
    // between C and B.
    cameraTrack().insertAnimation(host.createCameraTransition(cc, cb), 3);
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "C", "T", "B"}));
    // The item's deletion is deferred, so the flush has to come before the track is looked at
    // again.
    Access::remove(*editor, &cameraTrack(), cc);
    flushDeletes();
    editor->fixTransitions(&cameraTrack());
    // Unlike after the plain removal above, neither neighbouring transition remains, and the fix
    // adds no new one between A and B.
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "B"}));
}

// A runs from 0 to 4 s and the transition from 4 to 6 s. A cursor at 4.5 s cuts it into 0.5 s and
// 1.5 s, which together keep the old length of 2 s.
TEST_F(TimelineEditTest, SplittingATransitionPutsANewCameraAtTheCursorAndKeepsTheEasing) {
    nebx::CameraAnimation* ca = appendCamera(a);
    nebx::CameraAnimation* cb = appendCamera(b);
    nebx::CameraTransitionAnimation* t = host.createCameraTransition(ca, cb);
    t->setRange(0, 2);
    // Differs from the 3 that new transitions get, so finding 1 on both halves shows that the
    // easing was copied.
    t->easingType = 1;
    cameraTrack().insertAnimation(t, 1);
    makeEditor();
    timeline.tracks.setTime(4.5);  // 0.5 s into the transition
    // Makes sure of the cut point first: the expected lengths of the halves rest on the
    // transition's own time, not on the track's.
    ASSERT_DOUBLE_EQ(t->time(), 0.5);
    editor->splitTransition(t);
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "Camera 3", "T", "B"}));
    auto* first = qobject_cast<nebx::CameraTransitionAnimation*>(cameraTrack().animations()[1]);
    auto* second = qobject_cast<nebx::CameraTransitionAnimation*>(cameraTrack().animations()[3]);
    EXPECT_DOUBLE_EQ(first->duration(), 0.5);
    EXPECT_DOUBLE_EQ(second->duration(), 1.5);
    EXPECT_EQ(first->easingType, 1);
    EXPECT_EQ(second->easingType, 1);
    // Splitting also makes the easing of the split transition the editor's default for later ones.
    EXPECT_EQ(editor->defaultEasing(), 1);
    EXPECT_EQ(first->from(), ca);
    EXPECT_EQ(second->to(), cb);
    // Taken while the old transition still exists, since its deletion is deferred. A QPointer
    // turns null when its object is destroyed, which a raw pointer could not show.
    QPointer<nebx::CameraTransitionAnimation> old(t);
    flushDeletes();
    EXPECT_TRUE(old.isNull()) << "the split transition is deleted";
    EXPECT_EQ(host.cameras.size(), 4u);
}

// A half is kept only if a camera stands at its outer end. At the start the first half is dropped
// and the 1.5 s after the cut stay; at the end the 0.5 s before the cut stay; alone, neither half
// is kept and just the new camera is left.
TEST_F(TimelineEditTest, ATransitionAtATrackEndSplitsIntoTheHalfWithACameraOnly) {
    struct Case {
        const char* name;
        bool cameraBefore;
        bool cameraAfter;
        QStringList expected;
    };
    const Case cases[] = {
        {"at the start", false, true, {"Camera 3", "T", "B"}},
        {"at the end", true, false, {"A", "T", "Camera 3"}},
        {"alone", false, false, {"Camera 3"}},
    };
    for (const Case& k : cases) {
        // Besides the track, the saved cameras are cut back to three, since each split adds one
        // and the next case expects the name "Camera 3" again.
        cameraTrack().clear();
        while (host.cameras.size() > 3) host.deleteCamera(host.cameras.back());
        nebx::CameraAnimation* ca = k.cameraBefore ? appendCamera(a) : nullptr;
        // The transition gets no target even where B is appended after it; a missing start is
        // passed as null.
        nebx::CameraTransitionAnimation* t = appendTransition(ca, nullptr, 2);
        if (k.cameraAfter) appendCamera(b);
        makeEditor();
        // Puts the cursor 0.5 s into the transition, which starts at 4 s behind camera A and at 0
        // s otherwise.
        timeline.tracks.setTime((k.cameraBefore ? 4 : 0) + 0.5);
        editor->splitTransition(t);
        EXPECT_EQ(cameraTrackItems(), k.expected) << k.name;
        // Finds the surviving half wherever it stands. The case "alone" has none, so it is covered
        // by the list comparison only.
        for (nebx::Animation* item : cameraTrack().animations()) {
            if (auto* half = qobject_cast<nebx::CameraTransitionAnimation*>(item)) {
                EXPECT_DOUBLE_EQ(half->duration(), k.cameraBefore ? 0.5 : 1.5) << k.name;
            }
        }
        // The editor goes first and the deferred deletions after it, so the next case starts
        // without leftovers.
        editor.reset();
        flushDeletes();
    }
}

TEST_F(TimelineEditTest, ASplitStopsWhenNoMoreCamerasCanBeSaved) {
    nebx::CameraAnimation* ca = appendCamera(a);
    nebx::CameraAnimation* cb = appendCamera(b);
    nebx::CameraTransitionAnimation* t = host.createCameraTransition(ca, cb);
    cameraTrack().insertAnimation(t, 1);
    // Equal to the number of cameras already saved, so the split has no room for its new one. The
    // unchanged list shows that the transition is not cut or removed when the camera cannot be
    // made.
    host.limit = 3;
    makeEditor();
    editor->splitTransition(t);
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "T", "B"}));
}

// One expectation of the table: the state that one menu entry has for one item.
struct MenuRow {
    int item;  // index into the fixture's items
    const char* action;
    State expected;
};

// Checks the menus against the items' neighbours. The camera track is A T B C P, so A already has
// a transition after it, B has one before it, and C stands between a camera and a pause.
TEST_F(TimelineEditTest, TheItemMenusEnabledStatesFollowTheirTable) {
    nebx::NullAnimation* scenePause = appendPause(sceneTrack(), 1);
    // Removing an item from the track does not delete it, so the same pause can be put back in
    // front of the scene.
    sceneTrack().removeAnimation(scenePause);
    sceneTrack().insertAnimation(scenePause, 0);  // a pause before the scene
    timeline.scene.setRange(0, 10);
    nebx::CameraAnimation* ca = appendCamera(a);
    nebx::CameraAnimation* cb = appendCamera(b);
    nebx::CameraAnimation* cc = appendCamera(c);
    nebx::CameraTransitionAnimation* t = host.createCameraTransition(ca, cb);
    cameraTrack().insertAnimation(t, 1);
    nebx::NullAnimation* pause = appendPause(cameraTrack(), 1);
    makeEditor();
    struct Item {
        nebx::Animation* item;
        nebx::AnimationGroup* track;
    };
    // Pairs each item with its track, as the menu is built from both.
    const Item items[] = {{&timeline.scene, &sceneTrack()},
                          {scenePause, &sceneTrack()},
                          {&timeline.sun, &sunTrack()},
                          {ca, &cameraTrack()},
                          {cb, &cameraTrack()},
                          {cc, &cameraTrack()},
                          {t, &cameraTrack()},
                          {pause, &cameraTrack()}};
    // These names index the array above, so both lists must keep the same order.
    enum { kScene, kScenePause, kSun, kFirstCamera, kMiddleCamera, kThirdCamera, kTransition, kPause };
    // Examples from the rows: the scene cannot get a pause before it because one is there already,
    // while the sun can. C can get a transition before it, towards B, but none after it, because a
    // pause follows. Nothing comes before A, so a pause may be added there but no transition.
    const MenuRow rows[] = {
        {kScene, "Camera", State::Checked},
        {kScene, "Frame Interpolation", State::Checked},
        {kScene, "Add Pause Before", State::Disabled},
        {kScene, "Set Duration", State::Absent},
        {kScene, "Delete", State::Disabled},
        {kScene, "Delete ALL", State::Disabled},
        {kScene, "Go To Start", State::Enabled},
        {kScenePause, "Pause", State::Disabled},
        {kScenePause, "Add Pause Before", State::Absent},
        {kScenePause, "Set Duration", State::Enabled},
        {kScenePause, "Delete", State::Enabled},
        {kScenePause, "Delete ALL", State::Enabled},
        {kSun, "Add Pause Before", State::Enabled},
        {kSun, "Set Duration", State::Enabled},
        {kSun, "Delete", State::Disabled},
        {kSun, "Delete ALL", State::Absent},
        {kFirstCamera, "A", State::Enabled},  // the submenu of saved cameras
        {kFirstCamera, "Add Transition Before", State::Disabled},
        {kFirstCamera, "Add Pause Before", State::Enabled},
        {kFirstCamera, "Add Transition After", State::Disabled},
        {kFirstCamera, "Add Pause After", State::Disabled},
        {kFirstCamera, "Set Duration", State::Absent},
        {kFirstCamera, "Delete ALL", State::Enabled},
        {kMiddleCamera, "Add Transition Before", State::Disabled},
        {kMiddleCamera, "Add Pause Before", State::Disabled},
        {kMiddleCamera, "Add Transition After", State::Enabled},
        {kMiddleCamera, "Add Pause After", State::Enabled},
        {kThirdCamera, "Add Transition Before", State::Enabled},
        {kThirdCamera, "Add Pause Before", State::Enabled},
        {kThirdCamera, "Add Transition After", State::Disabled},
        {kThirdCamera, "Add Pause After", State::Disabled},
        {kTransition, "Transition", State::Disabled},
        {kTransition, "Linear", State::Checked},
        {kTransition, "In/Out Quad", State::Enabled},
        {kTransition, "Set Duration", State::Enabled},
        {kTransition, "Add Pause Before", State::Absent},
        {kPause, "Pause", State::Disabled},
        {kPause, "Set Duration", State::Enabled},
        {kPause, "Go To End", State::Enabled},
    };
    for (const MenuRow& row : rows) {
        // Each row gets a menu of its own, which the test deletes; it is built but never shown.
        QMenu* menu = editor->buildItemMenu(QPoint(100, 100), items[row.item].track, items[row.item].item);
        const State got = stateOf(menu, QString::fromLatin1(row.action));
        // An expectation and not an assertion, so one run reports every row that differs.
        EXPECT_EQ(got, row.expected) << "item " << row.item << ", \"" << row.action << "\": " << name(got)
                                     << ", not " << name(row.expected);
        delete menu;
    }
    // The label's object name, and the saved cameras with the one the item plays checked and off.
    QMenu* pauseMenu = editor->buildItemMenu(QPoint(), &cameraTrack(), pause);
    EXPECT_EQ(findAction(pauseMenu, "Pause")->objectName(), QStringLiteral("propertyLabel"));
    delete pauseMenu;
    QMenu* cameraMenu = editor->buildItemMenu(QPoint(), &cameraTrack(), ca);
    // The entry that opens the submenu carries the name of the camera the item plays, so "A"
    // occurs twice: once in the item's menu and once inside the submenu.
    QMenu* cameras = findAction(cameraMenu, "A")->menu();
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(stateOf(cameras, "A"), State::CheckedDisabled);
    EXPECT_EQ(stateOf(cameras, "B"), State::Enabled);
    // One entry for each camera saved by SetUp, including the one in use.
    EXPECT_EQ(cameras->actions().size(), 3);
    delete cameraMenu;
}

// The steps build on each other: the transition added by the first is given an easing by the
// second and led to another camera by the third, so their order matters.
TEST_F(TimelineEditTest, MenuActionsEditTheModel) {
    nebx::CameraAnimation* ca = appendCamera(a);
    nebx::CameraAnimation* cb = appendCamera(b);
    makeEditor();
    // Add Transition After between two cameras.
    QMenu* menu = editor->buildItemMenu(QPoint(), &cameraTrack(), ca);
    findAction(menu, "Add Transition After")->trigger();
    delete menu;
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "B"}));
    // Easing of that transition, which also becomes the default.
    auto* t = qobject_cast<nebx::CameraTransitionAnimation*>(cameraTrack().animations()[1]);
    menu = editor->buildItemMenu(QPoint(), &cameraTrack(), t);
    findAction(menu, "Out Quad")->trigger();
    delete menu;
    EXPECT_EQ(t->easingType, 2);
    EXPECT_EQ(editor->defaultEasing(), 2);
    // Replacing B's camera by C: the transition now leads to the new item.
    menu = editor->buildItemMenu(QPoint(), &cameraTrack(), cb);
    // The outer search opens the submenu named after the item's current camera, the inner one
    // picks the camera to play instead.
    findAction(findAction(menu, "B")->menu(), "C")->trigger();
    delete menu;
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "C"}));
    // The transition must point at the new item before the old one is really deleted; otherwise it
    // would go along with its former end in the flush below.
    EXPECT_EQ(t->to(), cameraTrack().animations()[2]);
    flushDeletes();
    EXPECT_EQ(cameraTrack().animationCount(), 3) << "the transition survives the old item's deletion";
    // A camera renamed while the menu was open is not found and nothing changes.
    menu = editor->buildItemMenu(QPoint(), &cameraTrack(), ca);
    // The action is fetched before the renaming and triggered after it, so it still stands for the
    // name "B", which no saved camera has by then.
    QAction* toB = findAction(findAction(menu, "A")->menu(), "B");
    b->setObjectName("Renamed");
    toB->trigger();
    delete menu;
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "T", "C"}));
    // The scene's play flags.
    menu = editor->buildItemMenu(QPoint(), &sceneTrack(), &timeline.scene);
    findAction(menu, "Lights")->trigger();
    delete menu;
    // Only the bit for the lights is tested, whatever the other play flags are.
    EXPECT_EQ(timeline.scene.useFlags & nebx::kAnimateLights, 0);
    // Go To End of the first camera.
    menu = editor->buildItemMenu(QPoint(), &cameraTrack(), ca);
    findAction(menu, "Go To End")->trigger();
    delete menu;
    // The end of A's own 4 s, although a transition and C follow it on the track.
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 4.0);
}

TEST_F(TimelineEditTest, TheSceneMenuChoosesTheActiveCamera) {
    timeline.scene.setRange(0, 10);
    timeline.scene.names = QStringList({"Main", "Drone"});
    makeEditor();
    // Attached before the choice, so it counts every change of the index that the menu causes.
    QSignalSpy changes(&timeline.scene, &nebx::SceneAnimation::camIndexChanged);
    QMenu* menu = editor->buildItemMenu(QPoint(), &sceneTrack(), &timeline.scene);
    QMenu* active = findAction(menu, "Active Camera")->menu();
    ASSERT_NE(active, nullptr);
    // The first name is checked while the index is still the initial one; choosing the second name
    // gives index 1.
    EXPECT_EQ(stateOf(active, "Main"), State::Checked);
    findAction(active, "Drone")->trigger();
    delete menu;
    EXPECT_EQ(timeline.scene.camIndex(), 1);
    // Ends the test if no signal came, as the next line reads the first one's argument.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toInt(), 1);
}

TEST_F(TimelineEditTest, DeleteAllAsksFirst) {
    appendCamera(a);
    appendCamera(b);
    makeEditor();
    QStringList asked;
    bool answer = false;
    // Replaces the question box, which would wait for a user. Both variables are captured by
    // reference, so changing the answer below is enough to turn the second call into a yes.
    editor->confirm = [&](QWidget*, const QString& title, const QString& text) {
        asked << title << text;
        return answer;
    };
    Access::removeAll(*editor, &cameraTrack());
    // Title and text are appended one after the other, so exactly two strings also prove that the
    // question was put once.
    EXPECT_EQ(asked,
              QStringList({"Confirm deletion",
                           "This will delete all items in this animation track.\n\nDelete them all now?"}));
    // After a no, both items are still there.
    EXPECT_EQ(cameraTrack().animationCount(), 2);
    answer = true;
    Access::removeAll(*editor, &cameraTrack());
    EXPECT_EQ(cameraTrack().animationCount(), 0);
}

// An add button holds a position, the item it belongs to and a kind: 1 inserts before the item, 2
// after it and 3 at the end of the track.
TEST_F(TimelineEditTest, TheAddMenuInsertsWhereItsButtonStands) {
    makeEditor();
    // An empty track: the append button has no item and inserts at 0.
    QMenu* menu = editor->buildAddMenu(Editor::AddButton{0, 0, nullptr, 3});
    // With nothing on the track there is no camera to lead from or to, and a pause is not offered
    // either; only a camera can come first.
    EXPECT_EQ(stateOf(menu, "Add Transition"), State::Disabled);
    EXPECT_EQ(stateOf(menu, "Add Pause"), State::Disabled);
    findAction(findAction(menu, "Insert Camera")->menu(), "B")->trigger();
    delete menu;
    ASSERT_EQ(cameraTrackItems(), QStringList({"B"}));
    // Kept for the later menus: B stays the same item while its index moves from 0 to 2.
    nebx::Animation* itemB = cameraTrack().animations()[0];
    // Before B (kind 1) with auto transition: A, T, B.
    menu = editor->buildAddMenu(Editor::AddButton{0, 0, itemB, 1});
    findAction(findAction(menu, "Insert Camera")->menu(), "A")->trigger();
    delete menu;
    ASSERT_EQ(cameraTrackItems(), QStringList({"A", "T", "B"}));
    // After B (kind 2): a pause; a transition has no camera after B to go to.
    menu = editor->buildAddMenu(Editor::AddButton{0, 0, itemB, 2});
    EXPECT_EQ(stateOf(menu, "Add Transition"), State::Disabled);
    findAction(menu, "Add Pause")->trigger();
    delete menu;
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "T", "B", "P"}));
    // A camera deleted while the menu is open is ignored.
    menu = editor->buildAddMenu(Editor::AddButton{0, 0, itemB, 2});
    QAction* insertC = findAction(findAction(menu, "Insert Camera")->menu(), "C");
    // C has no item on the track, so deleting it takes nothing out, and the unchanged list shows
    // that the insertion itself was ignored.
    host.deleteCamera(c);
    insertC->trigger();
    delete menu;
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "T", "B", "P"}));
}

// A chosen action that changes the timeline is announced as an edit; one that only moves the
// time cursor is not, nor a menu closed without a choice.
TEST_F(TimelineEditTest, AChosenMenuActionThatChangesTheTimelineIsAnnouncedAsAnEdit) {
    appendCamera(a);  // 4 s
    makeEditor();
    paint();
    QSignalSpy edits(editor.get(), &Editor::animationEdited);
    // The time before and after shows that the action really ran, even where no edit is expected.
    struct Case {
        const char* action;  // null: the menu is closed
        double timeBefore, timeAfter;
        int edits;
    };
    // Deleting comes last, because it removes the only item and a later case would have nothing to
    // click on.
    const Case cases[] = {
        {"Go To End", 0, 4, 0},
        {"Go To Start", 2, 0, 0},
        {nullptr, 2, 2, 0},
        {"Delete", 2, 2, 1},
    };
    // Inside the loop this name hides the fixture's third camera.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action ? c.action : "no choice");
        // The spy lives through all cases, so its count is set back for each.
        edits.clear();
        timeline.tracks.setTime(c.timeBefore);
        QAction* chosen = nullptr;
        // Stands in for running the menu, which would wait for the user. Like QMenu::exec it
        // triggers the chosen action and returns it, or returns null for a menu closed without a
        // choice.
        editor->execMenu = [&](QMenu* menu, const QPoint&) {
            chosen = c.action ? findAction(menu, c.action) : nullptr;
            if (chosen) chosen->trigger();
            return chosen;
        };
        // The menu opens on the release, not on the press, so both events are needed.
        press(QPoint(300, 150), Qt::RightButton);
        release(QPoint(300, 150), Qt::RightButton);
        // Catches a label that was not found; without this, the cases that expect no edit would
        // pass although nothing was chosen.
        EXPECT_EQ(chosen != nullptr, c.action != nullptr);
        EXPECT_DOUBLE_EQ(timeline.tracks.time(), c.timeAfter);
        ASSERT_EQ(edits.count(), c.edits);
        for (const QList<QVariant>& edit : edits) EXPECT_FALSE(edit[0].toBool()) << "not in shot mode";
    }
}

// The path's 2500 ms come back as 2.5 s after its item was reduced to zero length, so the length
// is read from the camera again and not from the item.
TEST_F(TimelineEditTest, TransientAndBackGiveTheCameraItsOwnLength) {
    nebx::CameraAnimation* path = appendCamera(host.addCamera("Path", -1, 3, 2500));
    nebx::CameraAnimation* still = appendCamera(host.addCamera("Still", -1, 1, 0));
    makeEditor();
    ASSERT_DOUBLE_EQ(path->duration(), 2.5);
    Access::makeTransient(*editor, path);
    EXPECT_EQ(path->duration(), 0.0);
    Access::makeNonTransient(*editor, path);
    EXPECT_DOUBLE_EQ(path->duration(), 2.5);
    // Set below a second on purpose: the still camera has no length of its own, and the result is
    // 1 s, not this 0.5 s.
    host.transitionTime = 0.5;
    Access::makeNonTransient(*editor, still);
    EXPECT_DOUBLE_EQ(still->duration(), 1.0) << "at least a second";
}

TEST_F(TimelineEditTest, GoingToATimeOutsideTheViewScrollsItThere) {
    timeline.scene.setRange(0, 20);
    makeEditor(611);
    // The turn is given on the horizontal axis, which wheelEvent reads while Alt is down. At the
    // left edge of the timeline one step halves the view of 0 to 20 s to 0 to 10 s.
    QWheelEvent zoom(QPointF(5, 150), QPointF(editor->mapToGlobal(QPoint(5, 150))), QPoint(), QPoint(120, 0),
                     Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.get(), &zoom);
    ASSERT_DOUBLE_EQ(editor->viewEnd(), 10.0);
    Access::goToTime(*editor, 5);
    EXPECT_DOUBLE_EQ(editor->viewStart(), 0.0) << "inside the view nothing moves";
    Access::goToTime(*editor, 17);
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 17.0);
    // Centred on 17 s, the 10 s view would run from 12 to 22 s; it is moved back to stop at the
    // end, 20 s.
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 20.0);
    EXPECT_DOUBLE_EQ(editor->viewStart(), 10.0);
    Access::goToTime(*editor, 8);
    // 8 s lies before the view of 10 to 20 s, so the view is centred on it: 8 - 5 = 3 and 8 + 5 =
    // 13.
    EXPECT_DOUBLE_EQ(editor->viewStart(), 3.0);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 13.0);
}

// The pause starts with 1 s, which is 24 frames at 24 frames per second. The seconds and frames
// boxes follow each other and both write to the item while the dialog is open.
TEST_F(TimelineEditTest, TheDurationDialogEditsTheItemLiveAndCancelRestoresIt) {
    nebx::NullAnimation* pause = appendPause(cameraTrack(), 1);
    makeEditor();
    Access::durationDialog(*editor, QPoint(300, 400), pause);
    TamiroToolDialog* dialog = editor->durationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->pos(), QPoint(300, 300));
    // QDoubleSpinBox and QSpinBox do not derive from each other, so each search can only find its
    // own box.
    auto* seconds = dialog->findChild<QDoubleSpinBox*>();
    auto* frames = dialog->findChild<QSpinBox*>();
    ASSERT_TRUE(seconds && frames);
    EXPECT_EQ(seconds->suffix(), QStringLiteral(" s"));
    EXPECT_EQ(frames->value(), 24);
    // Looks through all labels, so the test does not depend on their order in the dialog.
    bool rateShown = false;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        rateShown |= label->text() == QStringLiteral("24 fps");
    EXPECT_TRUE(rateShown);
    // Each change shows on the item; only the value the dialog closes with is an edit.
    QSignalSpy edits(editor.get(), &Editor::animationEdited);
    seconds->setValue(2.5);
    EXPECT_EQ(frames->value(), 60);
    EXPECT_DOUBLE_EQ(pause->duration(), 2.5);
    // 61 frames are 2.54166... s. The box shows this rounded to 2.542, but the item gets the exact
    // quotient, so the rounding of the display does not reach the model.
    frames->setValue(61);
    EXPECT_EQ(seconds->text(), QStringLiteral("2.542 s"));
    EXPECT_DOUBLE_EQ(pause->duration(), 61 / 24.0);
    EXPECT_EQ(edits.count(), 0);
    // One frame is the least.
    seconds->setValue(0);
    EXPECT_EQ(frames->value(), 1);
    // One frame is 0.041667 s; in a box with three decimals that is 0.042, so the tolerance is
    // half of the last digit.
    EXPECT_NEAR(seconds->value(), 1 / 24.0, 0.0005);
    auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("secondaryButton"));
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    // Brings back the length from before the dialog was opened, not the value before the last
    // change.
    EXPECT_DOUBLE_EQ(pause->duration(), 1.0);
    EXPECT_EQ(edits.count(), 0) << "the item is as it was";
    // The dialog deletes itself by a deferred deletion, so the editor's pointer is checked only
    // after the flush.
    flushDeletes();
    EXPECT_EQ(editor->durationDialog(), nullptr) << "the dialog deletes itself once finished";
}

// A value typed (the box takes it as it loses the focus or on Enter) or stepped with the arrow
// key ('+'): the item shows each value, and the dialog is one edit when it closes with a value
// other than the one it opened with (OK or Enter), none after Cancel or with the same value.
TEST_F(TimelineEditTest, TheDurationDialogIsOneEditWhenItClosesWithANewValue) {
    // The three ways to close the dialog: both buttons and the Enter key pressed in the frames
    // box.
    enum Close { kOk, kEnter, kCancel };
    // The frames are typed as a string in which '\b' is Backspace. "120\b\b\b24" goes away from
    // the original 24 and returns to it, which must not count as an edit. Three steps up make 27
    // frames, or 27/24 s.
    const struct {
        const char* what;
        const char* typed;
        Close close;
        double duration;
        int edits;
    } rows[] = {
        {"OK after 120 frames", "120", kOk, 5.0, 1},
        {"Enter after 120 frames", "120", kEnter, 5.0, 1},
        {"Cancel after 120 frames", "120", kCancel, 1.0, 0},
        {"OK after the frames it had", "24", kOk, 1.0, 0},
        {"OK after 120 frames typed back to the ones it had", "120\b\b\b24", kOk, 1.0, 0},
        {"OK after three frames up", "+++", kOk, 27 / 24.0, 1},
        {"Cancel after three frames up", "+++", kCancel, 1.0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        nebx::NullAnimation* pause = appendPause(cameraTrack(), 1);
        makeEditor();
        Access::durationDialog(*editor, QPoint(300, 400), pause);
        // A guarded pointer, because the dialog is expected to be gone later in the row.
        QPointer<TamiroToolDialog> dialog = editor->durationDialog();
        ASSERT_TRUE(dialog);
        dialog->show();
        auto* frames = dialog->findChild<QSpinBox*>();
        ASSERT_TRUE(frames);
        QSignalSpy edits(editor.get(), &Editor::animationEdited);
        // The first digit then replaces the 24 in the box instead of being mixed with it.
        frames->selectAll();
        // Qt's key codes for the digits equal their character codes, so a digit can be cast
        // directly.
        for (const char* c = row.typed; *c; ++c)
            QTest::keyClick(frames, *c == '\b' ? Qt::Key_Backspace : *c == '+' ? Qt::Key_Up : Qt::Key(*c));
        // Checked only for steps, which the box takes at once; typed digits are still pending at
        // this point.
        if (row.typed[0] == '+') {
            EXPECT_EQ(pause->frameCount(), 27) << "each step shows on the item";
        }
        EXPECT_EQ(edits.count(), 0) << "nothing announced before the dialog closes";
        if (row.close == kEnter)
            QTest::keyClick(frames, Qt::Key_Return);
        else
            dialog->findChild<QPushButton*>(row.close == kOk ? "primaryButton" : "secondaryButton")->click();
        // Carries out the dialog's deferred deletion, before it is checked and before the next row
        // opens another one.
        flushDeletes();
        EXPECT_TRUE(dialog.isNull()) << "closed";
        EXPECT_NEAR(pause->duration(), row.duration, 1e-9);
        EXPECT_EQ(edits.count(), row.edits);
        // Done last, after the pause has been read; the next row appends a new pause to an empty
        // track.
        cameraTrack().clear();
    }
}

// With the display switched to frames the item takes the frame count itself: 36 frames, which are
// 1.5 s at 24 frames per second.
TEST_F(TimelineEditTest, TheDurationDialogInFramesDisplaySetsFrameRanges) {
    nebx::NullAnimation* pause = appendPause(cameraTrack(), 1);
    makeEditor();
    editor->setTimeDisplayMode(1);
    Access::durationDialog(*editor, QPoint(), pause);
    auto* frames = editor->durationDialog()->findChild<QSpinBox*>();
    frames->setValue(36);
    EXPECT_EQ(pause->frameCount(), 36);
    EXPECT_DOUBLE_EQ(pause->duration(), 1.5);
    editor->durationDialog()->findChild<QPushButton*>(QStringLiteral("primaryButton"))->click();
    EXPECT_DOUBLE_EQ(pause->duration(), 1.5) << "OK keeps the edit";
}

// The dialog writes to its item with every change, so it must not stay open once the item is gone.
TEST_F(TimelineEditTest, AnItemDestroyedWhileItsDurationDialogIsOpenClosesTheDialog) {
    nebx::CameraConfig* path = host.addCamera("Path", -1, 2, 3000);
    nebx::CameraAnimation* item = appendCamera(path);
    makeEditor();
    Access::durationDialog(*editor, QPoint(), item);
    QPointer<TamiroToolDialog> dialog(editor->durationDialog());
    ASSERT_FALSE(dialog.isNull());
    // Watches a widget inside the dialog too, to show that the contents are destroyed and not
    // merely hidden.
    QPointer<QDoubleSpinBox> seconds(dialog->findChild<QDoubleSpinBox*>());
    host.deleteCamera(path);  // the camera's item goes with it
    flushDeletes();
    EXPECT_EQ(cameraTrack().animationCount(), 0);
    EXPECT_TRUE(dialog.isNull());
    EXPECT_TRUE(seconds.isNull());
}

}  // namespace
}  // namespace kestrix::testing
