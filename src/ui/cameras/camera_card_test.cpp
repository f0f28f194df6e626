// Camera cards on the offscreen platform, in a panel on the real saved-camera commands: the
// look by keyframes and thumbnail, shortcut prefixes, the delete and rename rules, and drops
// judged from synthetic drag events that carry a camera payload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "src/scene_states/scene_state_manager.h"
#include "src/ui/cameras/camera_panel_fixture_test.h"
#include "src/ui/scene_states/scene_states_chooser.h"

namespace kestrix {
namespace {

using testing::CameraPanelTest;
using testing::payloadOf;

class CameraCard : public CameraPanelTest {};

// Only the time is set; the braces value-initialise the other members, so two keys differ in
// nothing but their moment.
nebx::CameraKeyframe keyAt(float seconds) {
    nebx::CameraKeyframe key{};
    key.time = seconds;
    return key;
}

TEST_F(CameraCard, AnAnimatedCameraIsFramedRedAndCannotBeUpdatedFromItsCard) {
    auto cams = saveCameras(2);
    // Two keys, at 0 and 2, make the camera count as animated. They are written straight to the
    // field, so the card is given its thumbnail and index again before its look is checked.
    cams[1]->keyframes = {keyAt(0), keyAt(2)};
    TamiroCameraWidget* animated = card(cams[1]);
    animated->setThumbnail(cams[1]->thumbnail());
    animated->setCameraIndex(1);
    // The sheet is compared as an exact string. In a Qt selector the "::" of a namespaced class is
    // written "--", hence kestrix--TamiroCameraThumbnail.
    EXPECT_EQ(animated->thumbnail()->styleSheet(),
              "kestrix--TamiroCameraThumbnail { border: 1px solid red; }");
    EXPECT_FALSE(animated->updateButton()->isEnabled());
    // The still camera in the same panel is the control: without it, a card that framed everything
    // red would pass.
    TamiroCameraWidget* still = card(cams[0]);
    EXPECT_EQ(still->thumbnail()->styleSheet(), "kestrix--TamiroCameraThumbnail { border: none; }");
    EXPECT_TRUE(still->updateButton()->isEnabled());
}

TEST_F(CameraCard, ANullThumbnailShowsBlack144By81) {
    auto cams = saveCameras(1);
    // The black picture below proves the fallback only if the camera really has no thumbnail, so
    // the test stops here otherwise.
    ASSERT_TRUE(cams[0]->thumbnail().isNull());
    const QPixmap shown = card(cams[0])->thumbnail()->pixmap(Qt::ReturnByValue);
    ASSERT_FALSE(shown.isNull());
    // A pixmap's size is in device pixels. Divided by the ratio it gives the logical size: at a
    // ratio of 2, 288 by 162 pixels come out as 144 by 81.
    EXPECT_EQ(shown.size() / shown.devicePixelRatio(), QSize(144, 81));
    const QImage image = shown.toImage();
    // Two opposite corners are sampled, the far one at width - 1 and height - 1, to show that the
    // black reaches across the picture.
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(Qt::black));
    EXPECT_EQ(card(cams[0])->thumbnail()->size(), QSize(144, 81));
}

TEST_F(CameraCard, TheShortcutPrefixFollowsTheIndexAndGroup) {
    auto cams = saveCameras(1);
    TamiroCameraWidget* c = card(cams[0]);
    struct Row {
        int group, index;
        const char* text;
    };
    // Group -1 means ungrouped. There index 0 is Home, 1 to 12 are F1 to F12, and 13 has no key,
    // so the bare name is shown. In a group index 0 reads F0 instead of Home, and an index as high
    // as 40 has no prefix.
    for (const Row& row : {Row{-1, 0, "[Home] C0"}, Row{-1, 1, "[F1] C0"}, Row{-1, 12, "[F12] C0"},
                           Row{-1, 13, "C0"}, Row{0, 0, "[F0] C0"}, Row{2, 5, "[F5] C0"}, Row{0, 40, "C0"}}) {
        // The group goes in first, since setCameraIndex is the call after which the label is
        // expected to match both values.
        cams[0]->groupIndex = row.group;
        c->setCameraIndex(row.index);
        EXPECT_EQ(c->nameLabel()->text().toStdString(), row.text) << row.group << " " << row.index;
    }
}

TEST_F(CameraCard, TheDeleteButtonShowsForGroupedCamerasAndLaterUserCameras) {
    auto cams = saveCameras(1);
    TamiroCameraWidget* c = card(cams[0]);
    struct Row {
        int group, sceneCamera, index;
        bool visible;
    };
    // Ungrouped, the button needs a scene camera index of -1 and a place after the first: index 0
    // hides it, index 1 shows it, and scene camera 0 or 3 hides it again. In a group it shows even
    // at index 0 and for scene cameras.
    for (const Row& row :
         {Row{-1, -1, 0, false}, Row{-1, -1, 1, true}, Row{-1, 0, 1, false}, Row{-1, 3, 7, false},
          Row{0, 0, 0, true}, Row{1, 2, 4, true}, Row{0, -1, 0, true}}) {
        cams[0]->groupIndex = row.group;
        cams[0]->sceneCameraIndex = row.sceneCamera;
        c->setCameraIndex(row.index);
        // isHidden reads the widget's own flag. isVisible would also depend on its ancestors being
        // shown, and this test shows no window.
        EXPECT_EQ(!c->deleteButton()->isHidden(), row.visible)
            << row.group << " " << row.sceneCamera << " " << row.index;
    }
}

TEST_F(CameraCard, OnlyUserCamerasAreRenamedAndOnlyToANewNonEmptyName) {
    auto cams = saveCameras(3);
    TamiroCameraWidget* c = card(cams[1]);
    // A tsscene camera: no editor, and the tooltip says why.
    cams[1]->sceneCameraIndex = 2;
    // The same index is set again on purpose: the scene camera index was changed behind the card's
    // back, and this call brings the tooltip up to date.
    c->setCameraIndex(1);
    EXPECT_EQ(c->nameLabel()->toolTip(), "Can't rename tsscene camera");
    // Called directly, without a double-click, to show that the refusal sits in startRename itself
    // and not merely in the mouse handling.
    c->startRename();
    EXPECT_TRUE(c->nameEditor()->isHidden());
    cams[1]->sceneCameraIndex = -1;
    c->setCameraIndex(1);
    EXPECT_EQ(c->nameLabel()->toolTip(), "Double-click to rename");
    struct Row {
        const char* typed;
        bool renamed;
    };
    // The rows share one card, so their order counts: "C1" is the unchanged name only until "Hall"
    // has been accepted in the last row.
    for (const Row& row : {Row{"", false}, Row{"C1", false}, Row{"Hall", true}}) {
        c->startRename();
        EXPECT_FALSE(c->nameEditor()->isHidden());
        EXPECT_TRUE(c->nameLabel()->isHidden());
        c->nameEditor()->setText(row.typed);
        c->finishRename();
        EXPECT_TRUE(c->nameEditor()->isHidden());
        EXPECT_FALSE(c->nameLabel()->isHidden());
        // The empty check comes first because back() on an empty vector is undefined. After the
        // rows "" and "C1" nothing has been recorded, so the left side is false.
        EXPECT_EQ(!host.renames.empty() && host.renames.back() == row.typed, row.renamed) << row.typed;
    }
    // The loop compares just the last recorded name; the count also rules out a rename sent to the
    // host with some other text, or sent twice.
    EXPECT_EQ(host.renames.size(), 1u);
    EXPECT_EQ(cams[1]->objectName(), "Hall");
    EXPECT_EQ(c->nameLabel()->text(), "[F1] Hall");
    EXPECT_EQ(c->thumbnail()->toolTip(), "Hall");
    // A taken name is made unique by the application; the card shows what it chose.
    c->startRename();
    // C2 is the name of the third camera, so this rename collides and comes back as "C2 #2".
    c->nameEditor()->setText("C2");
    c->finishRename();
    EXPECT_EQ(cams[1]->objectName(), "C2 #2");
    EXPECT_EQ(c->nameLabel()->text(), "[F1] C2 #2");
    EXPECT_EQ(c->thumbnail()->toolTip(), "C2 #2");
}

// The editor takes the keys with the whole current name selected, so that typing replaces it
// instead of reaching the window's one-key shortcuts.
TEST_F(CameraCard, RenamingFocusesTheEditorOnTheWholeCurrentName) {
    auto cams = saveCameras(2);
    TamiroCameraWidget* c = card(cams[1]);
    c->window()->show();
    c->startRename();
    // The window's focusWidget is the child that last took focus within it, so the check does not
    // need the window to be the active one.
    EXPECT_EQ(c->window()->focusWidget(), c->nameEditor());
    // The editor holds the camera's bare name, "C1", without the "[F1] " that the label puts
    // before it.
    EXPECT_EQ(c->nameEditor()->selectedText(), cams[1]->objectName());
    c->nameEditor()->setText("Hall");
    c->finishRename();
    // Named otherwise since (the application made it unique): the editor starts from that name.
    cams[1]->setObjectName("Hall #2");
    c->startRename();
    EXPECT_EQ(c->nameEditor()->text(), "Hall #2");
    EXPECT_EQ(c->nameEditor()->selectedText(), "Hall #2");
    EXPECT_EQ(c->window()->focusWidget(), c->nameEditor());
}

// A name wider than the card is shortened with an ellipsis to the label's room, at the normal
// and at the current card's bold weight, and the tooltip names it in full above the hint.
TEST_F(CameraCard, ALongNameIsElidedToTheCardWithTheFullNameInTheTooltip) {
    auto cams = saveCameras(2);
    const QString longName = QStringLiteral("A camera name far wider than the card under its thumbnail");
    cams[1]->setObjectName(longName);
    // The label gets its real width from the layout, so the panel is shown and its events
    // processed before any width is compared.
    panel->show();
    QCoreApplication::processEvents();
    TamiroCameraWidget* c = card(cams[1]);
    QLabel* label = c->nameLabel();
    for (bool current : {false, true}) {
        // Turning the card current makes its name bold and therefore wider, so the text has to be
        // shortened anew; the events are processed to let the layout settle.
        c->setCurrent(current);
        QCoreApplication::processEvents();
        const QString shown = label->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("[F1] A camera"))) << shown.toStdString();
        // One ellipsis character is expected, not three dots, and at the end, so the prefix and
        // the start of the name stay readable.
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Measured with the label's own font after the change of weight; normal metrics would
        // understate the bold text. contentsRect leaves out the label's margins.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width()) << current;
        EXPECT_EQ(label->toolTip().toStdString(),
                  ("[F1] " + longName + "\nDouble-click to rename").toStdString());
    }
    // A short name is shown whole, the tooltip the hint alone.
    cams[1]->setObjectName(QStringLiteral("Hall"));
    EXPECT_EQ(label->text(), "[F1] Hall");
    EXPECT_EQ(label->toolTip(), "Double-click to rename");
    EXPECT_EQ(card(cams[0])->nameLabel()->text(), "[Home] C0");
}

TEST_F(CameraCard, ClicksOnTheThumbnailLoadTheCameraSmoothlyOrAtOnce) {
    auto cams = saveCameras(2);
    TamiroCameraThumbnail* thumb = card(cams[1])->thumbnail();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The last button argument is the state after the event, so a release of the sole pressed
    // button carries NoButton.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(10, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(thumb, &press);
    // Loading on the press would be too early, as the same press may turn out to begin a drag.
    EXPECT_TRUE(host.loads.empty()) << "the click is reported on release";
    QCoreApplication::sendEvent(thumb, &release);
    QCoreApplication::sendEvent(thumb, &twice);
    // The release gives the smooth load and the double-click the one at once. The vector
    // comparison fixes their order and that there is no third load.
    EXPECT_EQ(host.loads, (std::vector<std::string>{"C1 smoothly", "C1 at once"}));
    EXPECT_EQ(panel->currentCard(), card(cams[1]));
}

TEST_F(CameraCard, APressAndMoveBeyondTheDragDistanceStartsADragOfTheCamera) {
    auto cams = saveCameras(2);
    std::vector<std::pair<nebx::CameraConfig*, int>> drags;
    // The replaced runner records the payload instead of starting a real drag, whose nested loop
    // would block the test. The payload belongs to the drag, so it is read before the drag is
    // deleted.
    const CameraDragRunner previous = setCameraDragRunner([&](QDrag* drag, Qt::DropActions) {
        const auto* data = qobject_cast<const TamiroMimeData*>(drag->mimeData());
        // A payload of another type is recorded as a null camera and group 99, neither of which
        // can pass the checks at the end.
        drags.emplace_back(data ? data->camera() : nullptr, data ? data->groupIndex() : 99);
        delete drag;
        return Qt::IgnoreAction;
    });
    TamiroCameraThumbnail* thumb = card(cams[1])->thumbnail();
    // Distances are built from the platform's own setting. With a setting of 10, the near move
    // ends at (10, 19), 9 away and too short, and the far one at (20, 10), exactly 10 away, which
    // is enough.
    const int far = QApplication::startDragDistance();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent near(QEvent::MouseMove, QPointF(10, 10 + far - 1), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent away(QEvent::MouseMove, QPointF(10 + far, 10), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // No button is held here, so although this move lies farther out it must not start a second
    // drag.
    QMouseEvent hover(QEvent::MouseMove, QPointF(40, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(thumb, &press);
    QCoreApplication::sendEvent(thumb, &near);
    EXPECT_TRUE(drags.empty());
    QCoreApplication::sendEvent(thumb, &away);
    QCoreApplication::sendEvent(thumb, &hover);
    // The runner is restored before the ASSERT, because a failing ASSERT returns at once and would
    // leave a runner installed that refers to this function's local vector.
    setCameraDragRunner(previous);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0].first, cams[1]);
    EXPECT_EQ(drags[0].second, -1);
}

// ---- Drops

struct Over {
    int sourceCamera;  // index into the cameras
    int card;
    int y;  // in the card
};

class CardDrops : public CameraPanelTest {
protected:
    void SetUp() override {
        CameraPanelTest::SetUp();
        cams = saveCameras(5);
        panel->resize(300, 1200);
        // With the cards 110 high, the heights 10 and 100 used by the tests lie clearly near the
        // upper and the lower edge.
        for (nebx::CameraConfig* c : cams) card(c)->resize(160, 110);
    }
    // The card's answer to a drag move of camera s over card c at height y, and its marker.
    std::pair<bool, int> moveOver(int s, int c, int y) {
        // The event keeps a bare pointer to the payload, so the payload has to stay alive in this
        // scope until the event is delivered.
        auto data = payloadOf(cams[size_t(s)], cams[size_t(s)]->groupIndex);
        TamiroCameraWidget* target = card(cams[size_t(c)]);
        // Marker and event both start from "no", so a marker left by an earlier row or a default
        // acceptance cannot pass for the card's answer.
        target->setDropMarker(0);
        QDragMoveEvent move(QPoint(20, y), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        move.ignore();
        testing::deliver(target, &move);
        return {move.isAccepted(), target->dropMarker()};
    }
    bool enter(nebx::CameraConfig* camera, int c) {
        // A null camera is given group -1, since there is no camera to read a group from.
        auto data = payloadOf(camera, camera ? camera->groupIndex : -1);
        QDragEnterEvent event(QPoint(20, 20), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        event.ignore();
        testing::deliver(card(cams[size_t(c)]), &event);
        return event.isAccepted();
    }
    // Indices follow the order at set-up and not later moves: cams[3] stays C3 wherever its card
    // goes.
    std::vector<nebx::CameraConfig*> cams;
};

TEST_F(CardDrops, TheMarkersFollowThePointerAndRefuseMovesThatChangeNothing) {
    struct Row {
        int source, card, y;
        bool accepted;
        int marker;
    };
    // Marker 1 is the line above, 2 the line below, 0 none. C3 over the top of C1 would land
    // between C0 and C1, so it is accepted with 1. C1 over the top of C2 already sits there and is
    // refused, as is C3 over the bottom of C2.
    const int top = 10, bottom = 100;
    for (const Row& row : {Row{3, 1, top, true, 1}, Row{3, 1, bottom, true, 2}, Row{1, 2, top, false, 0},
                           Row{1, 2, bottom, true, 2}, Row{3, 2, bottom, false, 0}, Row{3, 2, top, true, 1},
                           Row{2, 2, top, false, 0}, Row{2, 2, bottom, false, 0},
                           // Over the first card only the lower marker, never for its neighbour.
                           Row{3, 0, top, true, 2}, Row{3, 0, bottom, true, 2}, Row{1, 0, top, false, 0}}) {
        const auto [accepted, marker] = moveOver(row.source, row.card, row.y);
        EXPECT_EQ(accepted, row.accepted) << row.source << " over " << row.card << " at " << row.y;
        EXPECT_EQ(marker, row.marker) << row.source << " over " << row.card << " at " << row.y;
    }
}

TEST_F(CardDrops, TheMarkerLinesAreTheHighlightColourAndGoOnLeaving) {
    TamiroCameraWidget* c = card(cams[2]);
    c->setDropMarker(1);
    EXPECT_EQ(c->styleSheet(),
              "kestrix--TamiroCameraWidget { border-top: 2px solid #7ab7d2; border-radius: 0; }");
    c->setDropMarker(2);
    EXPECT_EQ(c->styleSheet(),
              "kestrix--TamiroCameraWidget { border-bottom: 2px solid #7ab7d2; border-radius: 0; }");
    QDragLeaveEvent leave;
    // Leaving must both reset the number and put the plain sheet back, or the line would stay
    // after the pointer has gone.
    testing::deliver(c, &leave);
    EXPECT_EQ(c->dropMarker(), 0);
    EXPECT_EQ(c->styleSheet(), "kestrix--TamiroCameraWidget { border: none; }");
}

TEST_F(CardDrops, TheFirstCameraIsNeverDraggedOntoACardAndOtherPayloadsAreRefused) {
    EXPECT_FALSE(enter(cams[0], 3));
    // The same target takes C2, which shows that the refusal above is due to the dragged camera
    // and not to the card.
    EXPECT_TRUE(enter(cams[2], 3));
    QMimeData plain;
    // The type name matches but the object is a plain QMimeData, so the type name alone must not
    // be enough for the card.
    plain.setData(kCameraMimeType, "C2");
    QDragEnterEvent foreign(QPoint(20, 20), Qt::MoveAction, &plain, Qt::LeftButton, Qt::NoModifier);
    // Accepted beforehand, so the card has to refuse the event actively; doing nothing would fail
    // the check.
    foreign.accept();
    testing::deliver(card(cams[3]), &foreign);
    EXPECT_FALSE(foreign.isAccepted());
}

TEST_F(CardDrops, DroppingMovesTheCardAboveOrBelowAndBelowTheFirstCard) {
    // Both s and c pick cameras by their place at set-up, while the order changes from drop to
    // drop.
    auto drop = [&](int s, int c, int y) {
        auto data = payloadOf(cams[size_t(s)], cams[size_t(s)]->groupIndex);
        QDropEvent event(QPointF(20, y), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        testing::deliver(card(cams[size_t(c)]), &event);
    };
    drop(4, 1, 10);  // above C1
    EXPECT_EQ(order(), "C0,C4,C1,C2,C3");
    expectConsistent();
    drop(3, 0, 10);  // over the first card: below it
    EXPECT_EQ(order(), "C0,C3,C4,C1,C2");
    expectConsistent();
    // A move downwards: C3 leaves place 1, the cards after it each move up by one, and it ends at
    // place 4, behind C2.
    drop(3, 2, 100);  // below C2 (the last)
    EXPECT_EQ(order(), "C0,C4,C1,C2,C3");
    expectConsistent();
}

// Fault 12: a drag's nested loop may delete the dragged camera; its pointer is never used.
TEST_F(CardDrops, ADropNamingACameraThatIsGoneIsIgnored) {
    nebx::CameraConfig* gone = cams[3];
    host.commands.onCamDelete(gone);
    EXPECT_EQ(order(), "C0,C1,C2,C4");
    // The group is given as -1 and not read from the camera, because the pointer may no longer
    // lead to a live object.
    auto data = payloadOf(gone, -1);
    QDragEnterEvent enterEvent(QPoint(20, 20), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    testing::deliver(card(cams[1]), &enterEvent);
    EXPECT_FALSE(enterEvent.isAccepted());
    QDropEvent drop(QPointF(20, 10), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    // The drop is delivered although the enter was refused, so the drop handler has to check the
    // camera for itself.
    testing::deliver(card(cams[1]), &drop);
    EXPECT_EQ(order(), "C0,C1,C2,C4");
    expectConsistent();
    // A payload without a camera (raw data under the camera type) neither.
    TamiroMimeData raw;
    // This one has the right class and the right type but names no camera, so a class check alone
    // would let a null camera through.
    raw.setData(kCameraMimeType, "x");
    QDropEvent rawDrop(QPointF(20, 10), Qt::MoveAction, &raw, Qt::LeftButton, Qt::NoModifier);
    testing::deliver(card(cams[1]), &rawDrop);
    EXPECT_EQ(order(), "C0,C1,C2,C4");
}

TEST_F(CameraCard, TheCurrentCardIsHighlightedAndOnlyItsChooserIsEnabled) {
    auto cams = saveCameras(2);
    // The card becomes current through the load command, not by a call on the card, so the path
    // from command to card is tested too.
    host.commands.onCamLoad(cams[1], true);
    TamiroCameraWidget* current = card(cams[1]);
    EXPECT_EQ(current->nameLabel()->styleSheet(),
              "QLabel { color: #7ab7d2; font-weight: bold; background-color: none; }");
    EXPECT_EQ(current->styleSheet(),
              "QFrame { background-color: #364951; } QFrame:hover { background-color: #364951; }");
    EXPECT_TRUE(current->sceneStateChooser()->isEnabled());
    EXPECT_EQ(card(cams[0])->nameLabel()->styleSheet(),
              "QLabel { color: #ffffff; font-weight: normal; background-color: none; }");
    EXPECT_FALSE(card(cams[0])->sceneStateChooser()->isEnabled());
}

// The application's side of a camera shows on its card: thumbnail, scene state, name.
TEST_F(CameraCard, AnUpdateOfTheCameraByTheApplicationShowsOnItsCard) {
    host.states.addState("Day", "NONE", "NONE", "NONE", "NONE", "NONE", false);
    host.states.addState("Night", "NONE", "NONE", "NONE", "NONE", "NONE", false);
    auto cams = saveCameras(2);
    TamiroCameraWidget* c = card(cams[1]);
    EXPECT_EQ(c->sceneStateChooser()->label()->text(), "NONE");
    // A camera of the same name handed to the application with "update existing".
    auto* replacement = new nebx::CameraConfig(nullptr);
    replacement->setObjectName("C1");
    replacement->keyframes = {keyAt(0)};
    replacement->linkedSceneState = 1;
    // Twice 144 by 81, the same proportions as the card's picture, so scaling leaves no border and
    // the pixel at (10, 10) is red.
    QImage red(288, 162, QImage::Format_RGB32);
    red.fill(Qt::red);
    replacement->setThumbnail(QPixmap::fromImage(red));
    EXPECT_EQ(host.commands.onCamNew(replacement, true), nebx::CameraSaveOutcome::kUpdatedExisting);
    EXPECT_EQ(c->thumbnail()->pixmap(Qt::ReturnByValue).toImage().pixelColor(10, 10), QColor(Qt::red));
    EXPECT_EQ(c->sceneStateChooser()->stateIndex, 1);
    EXPECT_EQ(c->sceneStateChooser()->label()->text(), "Night");
    // The camera that was there takes over the new values and stays in its place; the replacement
    // does not become a third card.
    EXPECT_EQ(cams[1]->linkedSceneState, 1);
    EXPECT_EQ(order(), "C0,C1");
    expectConsistent();
    // Objects given to deleteLater wait for an event loop, and none runs here, so their deletion
    // is carried out now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The labels' refresh shows each card's camera's link: moved with its state when a state went
// in before it, the card names that state, not the one now at the old place.
TEST_F(CameraCard, TheRefreshedLabelNamesTheStateTheCameraLinks) {
    host.states.addState("Day", "NONE", "NONE", "NONE", "NONE", "NONE", false);
    host.states.addState("Night", "NONE", "NONE", "NONE", "NONE", "NONE", false);
    auto cams = saveCameras(2);
    cams[1]->setSceneState(1);
    TamiroCameraWidget* c = card(cams[1]);
    ASSERT_EQ(c->sceneStateChooser()->label()->text(), "Night");
    host.states.addState("SAVED SCENE", "NONE", "NONE", "NONE", "NONE", "NONE", true);
    // The link is written to the field by hand, from 1 to 2, to match Night's new place; the
    // refresh then has to read it afresh.
    cams[1]->linkedSceneState = 2;
    panel->refreshSceneStateLabels();
    EXPECT_EQ(c->sceneStateChooser()->label()->text(), "Night");
    EXPECT_EQ(c->sceneStateChooser()->stateIndex, 2);
}

}  // namespace
}  // namespace kestrix
