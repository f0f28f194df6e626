// The timeline's mouse on the real animation classes: scrubbing with and without snapping, trim
// markers, edge zones and edge drags with their tool tips, moving cameras, the wheel, focus loss
// and camera drags entering and moving over the rows.
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QFocusEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QWheelEvent>
#include <functional>

#include "src/ui/cameras/camera_mime_data.h"
#include "src/ui/timeline/testdata/timeline_fixture.h"

namespace kestrix::testing {
namespace {

using Editor = TamiroAnimationEditor;

// Sends one wheel event straight to the widget. The pixel delta stays empty, so only the angle
// counts; 120 is one notch of an ordinary wheel. The Alt cases put the angle in x, because on some
// platforms Qt reports a wheel turned with Alt held as horizontal.
void wheel(QWidget* w, QPoint at, QPoint angle, Qt::KeyboardModifiers modifiers) {
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), angle, Qt::NoButton, modifiers,
                  Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns, so the caller can check the editor's state on its
    // next line.
    QApplication::sendEvent(w, &e);
}

// The third case shows that Shift switches the snap off while scrubbing: with the same 12-frame
// snap set, the time stays at 3.333 s.
TEST_F(TimelineTest, APressOnTheTimeBarMovesTheCursorThereAndScrubsWithPlaybackHeld) {
    struct Case {
        int snapFrames;
        Qt::KeyboardModifiers modifiers;
        double expected;
    };
    // 200 px into a 10 s timeline of 600 usable pixels is 3.333 s; a 12-frame snap lands on 3.5 s.
    for (const Case c : {Case{0, Qt::NoModifier, 10.0 / 3}, Case{12, Qt::NoModifier, 3.5},
                         Case{12, Qt::ShiftModifier, 10.0 / 3}}) {
        // The scene range and the speed belong to the timeline, not to the editor, so they are set
        // before a new editor is built for the case.
        timeline.scene.setRange(0, 10);
        timeline.tracks.setSpeed(1);
        makeEditor(611);
        if (c.snapFrames) editor->setSnapFrames(c.snapFrames);
        press(QPoint(205, 16), Qt::LeftButton, c.modifiers);
        EXPECT_NEAR(timeline.tracks.time(), c.expected, 1e-9) << c.snapFrames << " " << int(c.modifiers);
        EXPECT_TRUE(editor->isScrubbing());
        // The press holds playback by setting the speed to 0. The release further down has to give
        // back the 1 that was set before it.
        EXPECT_EQ(timeline.tracks.speed(), 0.0);
        EXPECT_EQ(editor->hoverPart(), Editor::kHoverCursor);
        EXPECT_EQ(editor->dragPhase(), Editor::kDragging);
        // Only the snapping case goes on to move. Column 262 is 257 / 60 = 4.283 s; the checks ask
        // for a multiple of the 0.5 s step beyond 3.9 s, which the neighbouring steps 4.0 and 4.5
        // both meet.
        if (c.snapFrames && !c.modifiers) {
            moveTo(QPoint(262, 16), Qt::LeftButton, c.modifiers);
            EXPECT_NEAR(std::fmod(timeline.tracks.time(), 0.5), 0.0, 1e-9) << timeline.tracks.time();
            EXPECT_GT(timeline.tracks.time(), 3.9);
        }
        release(QPoint(262, 16));
        EXPECT_FALSE(editor->isScrubbing());
        EXPECT_EQ(timeline.tracks.speed(), 1.0);
        EXPECT_EQ(editor->dragPhase(), Editor::kIdle);
        // The timeline outlives the case's editor, so the time goes back to 0 before the next case
        // starts.
        timeline.tracks.setTime(0);
    }
}

TEST_F(TimelineTest, AMoveOfTwoPixelsDoesNothing) {
    nebx::CameraAnimation* a = appendCamera(host.addCamera("A", 0, 1, 0));
    appendCamera(host.addCamera("B", 0, 1, 0));
    // Two cameras of 4 s fill columns 5 to 605, so 4 s puts the cursor's line at 305, clear of the
    // presses at 150 and 6. It is also a value that a stray scrub or trim would visibly change.
    timeline.tracks.setTime(4);
    makeEditor(611);
    paint();
    // A camera item: armed, never dragged.
    press(QPoint(150, 150));
    EXPECT_EQ(editor->dragPhase(), Editor::kArmed);
    // One pixel on each axis, two in sum, is still below the drag threshold. The item stays armed,
    // and the release counts as a click.
    moveTo(QPoint(151, 151));
    EXPECT_EQ(editor->dragPhase(), Editor::kArmed);
    release(QPoint(151, 151));
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "B"}));
    // The press selects the item even though no drag follows.
    EXPECT_EQ(editor->selectedItem(), a);
    // The trim start marker: the same.
    press(QPoint(6, 16));
    ASSERT_EQ(editor->hoverPart(), Editor::kHoverTrimStart);
    moveTo(QPoint(8, 16));
    release(QPoint(8, 16));
    EXPECT_EQ(timeline.tracks.startOffset(), 0.0);
    // A trim drag takes the time along and a press on the bar moves it, so an unchanged 4 s rules
    // out both.
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 4.0);
}

TEST_F(TimelineTest, TrimMarkerDragsAreLimitedAndARightClickResetsThem) {
    timeline.scene.setRange(0, 10);
    // The trim end is now at 8 s. At 60 px a second that is 5 + 480 = 485, and the marker is
    // expected in the column after it. The time of 5 s keeps the cursor's line at 305, away from
    // both markers.
    timeline.tracks.setEndOffset(2);
    timeline.tracks.setTime(5);
    makeEditor(611);
    ASSERT_EQ(editor->trimStartX(), 5);
    ASSERT_EQ(editor->trimEndX(), 486);
    QSignalSpy edits(editor.get(), &Editor::animationEdited);
    press(QPoint(6, 16));
    ASSERT_EQ(editor->hoverPart(), Editor::kHoverTrimStart);
    // Column 600 would be about 9.9 s, past the trim end at 10 - 2 = 8 s, so the start offset
    // stops at 8.
    moveTo(QPoint(600, 16));
    EXPECT_DOUBLE_EQ(timeline.tracks.startOffset(), 8.0) << "stopped at the trim end";
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 8.0) << "the time moves with the trim start";
    EXPECT_GE(edits.count(), 1) << "every drag step is an edit";
    // Back at the pressed column the offset has to be exactly 0 again, although column 6 taken by
    // itself would be 1/60 s.
    moveTo(QPoint(6, 16));
    EXPECT_EQ(timeline.tracks.startOffset(), 0.0) << "never below 0";
    release(QPoint(6, 16));

    // The trim end marker dragged left past the start stops at it.
    timeline.tracks.setStartOffset(1);
    timeline.tracks.setTime(5);
    // The offsets were set on the timeline and not through the editor, so the view is reset before
    // the marker's column is read for the press.
    editor->resetView();
    const int end = editor->trimEndX();
    press(QPoint(end, 16));
    ASSERT_EQ(editor->hoverPart(), Editor::kHoverTrimEnd);
    moveTo(QPoint(5, 16));
    // Column 5 is 0 s, but the start is trimmed to 1 s, so at most 10 - 1 = 9 s can be cut from
    // the end.
    EXPECT_DOUBLE_EQ(timeline.tracks.endOffset(), 9.0);
    release(QPoint(5, 16));

    // Right clicks on the markers reset them, each an edit.
    timeline.tracks.setEndOffset(2);
    timeline.tracks.setTime(5);
    editor->resetView();
    // The drags above have already announced edits. Clearing the spy makes the counts below those
    // of the right clicks alone.
    edits.clear();
    press(QPoint(editor->trimStartX(), 16), Qt::RightButton);
    release(QPoint(editor->trimStartX(), 16), Qt::RightButton);
    EXPECT_EQ(timeline.tracks.startOffset(), 0.0);
    EXPECT_EQ(edits.count(), 1);
    // The column is asked for again here instead of being kept from before the first reset.
    press(QPoint(editor->trimEndX(), 16), Qt::RightButton);
    release(QPoint(editor->trimEndX(), 16), Qt::RightButton);
    EXPECT_EQ(timeline.tracks.endOffset(), 0.0);
    EXPECT_EQ(edits.count(), 2);
}

// Only what changes the timeline is announced as an edit: the time cursor, the zoom and the
// scrolling of the view are not, nor a drag or a click that leaves the timeline as it was.
TEST_F(TimelineTest, OnlyChangesOfTheTimelineAreAnnouncedAsEdits) {
    appendCamera(host.addCamera("A", 0, 1, 0));
    appendCamera(host.addCamera("B", 0, 1, 0));
    appendCamera(host.addCamera("C", 0, 1, 0));
    // The first step of 10 px gets past the drag threshold, so the second move is handled as a
    // drag from the start.
    const auto drag = [this](QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton) {
        press(from, button);
        moveTo(QPoint(from.x() + 10, from.y()), button);
        moveTo(to, button);
        release(to, button);
    };
    const auto rightClick = [this](QPoint at) {
        press(at, Qt::RightButton);
        release(at, Qt::RightButton);
    };
    struct Case {
        const char* name;
        std::function<void()> act;
        // A trim drag announces an edit per step, so its count depends on the moves sent. A range
        // lets that case ask for at least one, while the others give an exact number.
        int least, most;  // edits announced
    };
    // The table is built before the loop makes its editor. Columns such as trimStartX() are
    // therefore read inside the lambdas, which run once the editor exists.
    const Case cases[] = {
        {"a scrub of the time cursor", [&] { drag(QPoint(205, 16), QPoint(305, 16)); }, 0, 0},
        {"the view zoomed and scrolled by the wheel",
         [&] {
             wheel(editor.get(), QPoint(205, 150), QPoint(120, 0), Qt::AltModifier);
             wheel(editor.get(), QPoint(205, 150), QPoint(0, 120), Qt::NoModifier);
             // Without this check a wheel that did nothing would also announce no edits and pass.
             ASSERT_GT(editor->zoomLevel(), 1.0);
         },
         0, 0},
        {"the zoomed view dragged by its scroll bar",
         [&] {
             wheel(editor.get(), QPoint(205, 150), QPoint(120, 0), Qt::AltModifier);
             // The scroll row's rectangle is read only after a paint of the zoomed view.
             paint();
             const double start = editor->viewStart();
             const QPoint bar = editor->row(Editor::kScrollRow).rect.center();
             drag(bar, bar + QPoint(60, 0));
             EXPECT_NE(editor->viewStart(), start) << "the view scrolled";
         },
         0, 0},
        {"a right click on a marker with nothing to reset",
         [&] { rightClick(QPoint(editor->trimStartX(), 16)); }, 0, 0},
        {"a camera dragged onto its own place", [&] { drag(QPoint(100, 150), QPoint(150, 150)); }, 0, 0},
        {"a trim marker dragged",
         [&] {
             drag(QPoint(editor->trimStartX(), 16), QPoint(100, 16));
             EXPECT_GT(timeline.tracks.startOffset(), 0.0);
         },
         1, 100},
        {"a trimmed marker reset by a right click",
         [&] {
             // The spy is already listening here, so the expected count of exactly 1 also shows
             // that setting the offset on the timeline is not announced by the editor; only the
             // click is.
             timeline.tracks.setEndOffset(2);
             editor->resetView();
             rightClick(QPoint(editor->trimEndX(), 16));
             EXPECT_EQ(timeline.tracks.endOffset(), 0.0);
         },
         1, 1},
        {"a camera moved along the track",
         [&] {
             // Column 390 is in the right half of B, which spans 205 to 405, so A lands after it.
             drag(QPoint(100, 150), QPoint(390, 150));
             EXPECT_EQ(cameraTrackItems(), QStringList({"B", "A", "C"}));
         },
         1, 1},
    };
    // Offsets and time are set back for every case, but the order of the cameras is not. The case
    // that reorders the track therefore stands last; earlier in the table it would change what the
    // later ones press.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline.tracks.setStartOffset(0);
        timeline.tracks.setEndOffset(0);
        // The cursor's line away from the markers and the items pressed.
        timeline.tracks.setTime(6);
        makeEditor(611);  // 4 s each: A 5-205, B 205-405, C 405-605
        paint();
        // The spy is made after the editor it listens to, and after the first paint, so nothing
        // announced while setting up is counted.
        QSignalSpy edits(editor.get(), &Editor::animationEdited);
        c.act();
        EXPECT_GE(edits.count(), c.least);
        EXPECT_LE(edits.count(), c.most);
    }
}

// An item needs more than 30 px between its edges to have edge zones; the pause of 0.5 s sits
// exactly on that limit and gets none.
TEST_F(TimelineTest, EdgeZonesNeedMoreThanThirtyPixels) {
    timeline.scene.setRange(0, 10);
    appendPause(cameraTrack(), 1);  // keeps the others away from the trim start marker's column
    nebx::NullAnimation* narrow = appendPause(cameraTrack(), 0.5);  // 31 px: 30 between its edges
    appendPause(cameraTrack(), 2);
    nebx::CameraAnimation* path = appendCamera(host.addCamera("Path", -1, 3, 4000));
    timeline.tracks.setTime(9);  // the cursor's line away from the items probed
    makeEditor(611);
    paint();
    // Items are indexed in track order: 0 is the spacer pause, 1 the narrow one, 2 the 2 s pause
    // and 3 the path camera.
    const QRect n = editor->row(Editor::kCameraRow).items[1].rect;
    const QRect w = editor->row(Editor::kCameraRow).items[2].rect;
    const QRect p = editor->row(Editor::kCameraRow).items[3].rect;
    ASSERT_EQ(n.width(), 31);
    struct Case {
        const char* name;
        QPoint at;
        int hover;
        Qt::CursorShape cursor;
    };
    // Height matters as much as the column. At y 125, in the upper half, an edge belongs to one
    // item; at y 170 the same column is the boundary shared by two. A pause answers only at its
    // right edge, since its duration can change but it has no start to trim, while the path camera
    // also answers at its left.
    const Case cases[] = {
        {"narrow item, left", QPoint(n.left() + 1, 125), Editor::kHoverNone, Qt::ArrowCursor},
        {"narrow item, right", QPoint(n.right() - 1, 125), Editor::kHoverNone, Qt::ArrowCursor},
        {"pause, right edge", QPoint(w.right() - 2, 125), Editor::kHoverItemEnd, Qt::SizeHorCursor},
        {"pause, left edge", QPoint(w.left() + 2, 125), Editor::kHoverNone, Qt::ArrowCursor},
        {"path camera, left edge", QPoint(p.left() + 2, 125), Editor::kHoverItemStart, Qt::SizeHorCursor},
        {"pause and path camera, lower half", QPoint(p.left() + 2, 170), Editor::kHoverBoundary,
         Qt::SplitHCursor},
        {"path camera, middle", QPoint(p.center().x(), 150), Editor::kHoverCamera, Qt::ArrowCursor},
        {"time cursor", QPoint(editor->cursorX() + 3, 60), Editor::kHoverCursor, Qt::PointingHandCursor},
        {"time bar", QPoint(300, 16), Editor::kHoverTimeBar, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        // No button is held, so these moves only update the hover part and the mouse cursor and
        // start no drag.
        moveTo(c.at, Qt::NoButton);
        EXPECT_EQ(editor->hoverPart(), c.hover) << c.name;
        EXPECT_EQ(editor->cursor().shape(), c.cursor) << c.name;
    }
    // An item too narrow for edge zones can still be selected, even by a press right beside its
    // edge.
    press(QPoint(n.left() + 1, 150));
    EXPECT_EQ(editor->selectedItem(), narrow);
    release(QPoint(n.left() + 1, 150));
    (void)path;
}

TEST_F(TimelineTest, EdgeDragsSnapEvenWithShiftHeld) {
    timeline.scene.setRange(0, 10);
    nebx::NullAnimation* first = appendPause(cameraTrack(), 2);
    appendPause(cameraTrack(), 2);
    makeEditor(611);
    editor->setSnapFrames(12);
    paint();
    const QRect r = editor->row(Editor::kCameraRow).items[0].rect;
    // Shift is held from the press to the release. It turns the snap off for a scrub but has no
    // such effect on an edge drag.
    press(QPoint(r.right() - 2, 125), Qt::LeftButton, Qt::ShiftModifier);
    ASSERT_EQ(editor->hoverPart(), Editor::kHoverItemEnd);
    // The mouse goes 37 px from the press, or 0.617 s, which would make the pause 2.617 s. The
    // nearest 0.5 s step is 2.5 s.
    moveTo(QPoint(r.right() + 35, 125), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_NEAR(first->duration(), 2.5, 1e-6);
    EXPECT_EQ(editor->dragToolTip(), QStringLiteral("Duration 2.500s"));
    release(QPoint(r.right() + 35, 125), Qt::LeftButton, Qt::ShiftModifier);
}

TEST_F(TimelineTest, ThePauseAndPathCameraBoundaryChangesBothAndSaysSo) {
    timeline.scene.setRange(0, 10);
    nebx::NullAnimation* pause = appendPause(cameraTrack(), 2);
    nebx::CameraAnimation* path = appendCamera(host.addCamera("Path", -1, 3, 4000));
    makeEditor(611);
    // The boundary trims the start of the camera on its right, so that camera has to be trimmable
    // for this test to mean anything.
    ASSERT_TRUE(editor->isTrimmable(path));
    paint();
    // The pause ends at 5 + 2 * 60 = 125. The press is 2 px to the right of that and in the lower
    // half, where the shared boundary is.
    press(QPoint(127, 170));
    ASSERT_EQ(editor->hoverPart(), Editor::kHoverBoundary);
    // The drag is measured from the press: 160 - 127 = 33 px is 0.55 s. The pause grows by that
    // much and the camera's start is trimmed by the same amount, so the camera's end stays where
    // it was.
    moveTo(QPoint(160, 170));
    EXPECT_NEAR(pause->duration(), 2.55, 1e-6);
    EXPECT_NEAR(path->startOffset(), 0.55, 1e-6);
    EXPECT_EQ(editor->dragToolTip(), QStringLiteral("Left: Duration 2.550s\nRight: Trim start 0.550s"));
    // The camera's own start limits the boundary on the left.
    moveTo(QPoint(40, 170));
    EXPECT_NEAR(pause->duration(), 2.0, 1e-6);
    EXPECT_EQ(path->startOffset(), 0.0) << "a trim below 1 ms is exactly 0";
    release(QPoint(40, 170));
}

TEST_F(TimelineTest, DraggingACameraOntoItsOwnPlaceChangesNothing) {
    appendCamera(host.addCamera("A", 0, 1, 0));
    appendCamera(host.addCamera("B", 0, 1, 0));
    appendCamera(host.addCamera("C", 0, 1, 0));
    makeEditor(611);  // 4 s each: A 5-205, B 205-405, C 405-605
    // The paint at the start lays the row out in the order left by the previous drag, and the
    // paint before the release checks that drawing in mid-drag does not disturb the drop.
    auto drag = [&](QPoint from, QPoint to) {
        paint();
        press(from);
        moveTo(QPoint(from.x() + 10, from.y()));
        moveTo(to);
        paint();
        release(to);
    };
    drag(QPoint(100, 150), QPoint(150, 150));
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "B", "C"})) << "onto itself";
    // Column 230 is in the left half of B (205 to 405, middle 305), which means before B. That is
    // where A already is.
    drag(QPoint(100, 150), QPoint(230, 150));
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "B", "C"})) << "just after itself";
    drag(QPoint(100, 150), QPoint(390, 150));
    EXPECT_EQ(cameraTrackItems(), QStringList({"B", "A", "C"})) << "after B";
    // The order is now B, A, C with 200 px each, so 500 picks up C and 20 is the left half of B,
    // the front of the track.
    drag(QPoint(500, 150), QPoint(20, 150));
    EXPECT_EQ(cameraTrackItems(), QStringList({"C", "B", "A"})) << "C to the front";
}

TEST_F(TimelineTest, AMovedCameraTakesTheTransitionsAlongTheTrack) {
    nebx::CameraAnimation* a = appendCamera(host.addCamera("A", 0, 1, 0));
    nebx::CameraAnimation* b = appendCamera(host.addCamera("B", 0, 1, 0));
    appendCamera(host.addCamera("C", 0, 1, 0));
    // Index 1 puts the transition between the two cameras it joins, so the track reads A, T, B, C
    // and C is item 3 below.
    cameraTrack().insertAnimation(host.createCameraTransition(a, b), 1);
    makeEditor(611);
    paint();
    // C dropped before A: the transition A -> B keeps its place between the two.
    const QRect c = editor->row(Editor::kCameraRow).items[3].rect;
    press(c.center());
    moveTo(c.center() + QPoint(10, 0));
    moveTo(QPoint(8, 150));
    release(QPoint(8, 150));
    EXPECT_EQ(cameraTrackItems(), QStringList({"C", "A", "T", "B"}));
}

TEST_F(TimelineTest, AltWheelZoomsAroundTheMouseAndTheWheelScrollsAZoomedView) {
    timeline.scene.setRange(0, 10);
    makeEditor(411);  // 400 usable pixels
    // At 40 px a second column 205 is 5 s, the middle of the view. One notch halves the 10 s shown
    // and keeps 5 s under the mouse, giving 2.5 to 7.5.
    wheel(editor.get(), QPoint(205, 150), QPoint(120, 0), Qt::AltModifier);
    EXPECT_DOUBLE_EQ(editor->viewStart(), 2.5);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 7.5);
    EXPECT_DOUBLE_EQ(editor->zoomLevel(), 2.0);
    // One notch scrolls by a quarter of the visible 5 s, so the start goes from 2.5 to 3.75. The
    // two notches back below take off 2.5 and give 1.25.
    wheel(editor.get(), QPoint(205, 150), QPoint(0, 120), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(editor->viewStart(), 3.75);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 8.75);
    wheel(editor.get(), QPoint(205, 150), QPoint(0, -240), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(editor->viewStart(), 1.25);
    // Zooming out around 3.75 s, now under the mouse, would begin the 10 s view before 0. The view
    // is held to the scene's range instead, at exactly 0 to 10.
    wheel(editor.get(), QPoint(205, 150), QPoint(-120, 0), Qt::AltModifier);
    EXPECT_EQ(editor->zoomLevel(), 1.0);
    EXPECT_EQ(editor->viewStart(), 0.0);
    EXPECT_EQ(editor->viewEnd(), 10.0);
    // Collapsed, Alt+wheel does not zoom.
    editor->setExpanded(false);
    wheel(editor.get(), QPoint(205, 20), QPoint(120, 0), Qt::AltModifier);
    EXPECT_EQ(editor->zoomLevel(), 1.0);
}

TEST_F(TimelineTest, TheWheelScrollsTheShotRow) {
    for (int i = 0; i < 12; ++i) appendCamera(host.addCamera(QStringLiteral("C%1").arg(i), 0, 1, 0));
    makeEditor(611);
    editor->setShotMode(true);
    // The row scrolls only if its shots do not fit, which is why twelve cameras are added.
    ASSERT_GT(editor->shotZoom(), 1.0);
    wheel(editor.get(), QPoint(300, 150), QPoint(0, 120), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(editor->shotScroll(), 0.1);
    // Three notches back from 0.1 would go below 0; the scroll stops at the start of the row.
    wheel(editor.get(), QPoint(300, 150), QPoint(0, -360), Qt::NoModifier);
    EXPECT_DOUBLE_EQ(editor->shotScroll(), 0.0);
}

TEST_F(TimelineTest, ADoubleClickGoesToTheItemsStart) {
    appendCamera(host.addCamera("A", 0, 1, 0));
    appendCamera(host.addCamera("B", 0, 1, 0));
    makeEditor(611);
    paint();
    // Qt sends a double click as press, release and then a double-click event in place of the
    // second press. The same sequence is sent here, on B, which starts at 4 s.
    press(QPoint(450, 150));
    release(QPoint(450, 150));
    mouse(QEvent::MouseButtonDblClick, QPoint(450, 150), Qt::LeftButton, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(timeline.tracks.time(), 4.0);
}

TEST_F(TimelineTest, LosingTheFocusEndsAScrub) {
    timeline.scene.setRange(0, 10);
    // A speed other than 1 shows that the scrub gives back the speed it found and not a fixed
    // normal speed.
    timeline.tracks.setSpeed(2);
    makeEditor(611);
    press(QPoint(205, 16));
    ASSERT_TRUE(editor->isScrubbing());
    QFocusEvent out(QEvent::FocusOut);
    // No release follows the press. Losing the focus alone has to end the drag, or playback would
    // stay held at speed 0.
    QApplication::sendEvent(editor.get(), &out);
    EXPECT_FALSE(editor->isScrubbing());
    EXPECT_EQ(timeline.tracks.speed(), 2.0);
    EXPECT_EQ(editor->dragPhase(), Editor::kIdle);
    EXPECT_EQ(editor->hoverPart(), Editor::kHoverNone);
}

TEST_F(TimelineTest, CameraDragsEnterOnTheirFormatAndAreRefusedOverTheSceneAndSunRows) {
    appendCamera(host.addCamera("A", 0, 1, 0));
    appendCamera(host.addCamera("B", 0, 1, 0));
    makeEditor(611);
    paint();
    QMimeData other;
    other.setText("A");
    QDragEnterEvent refused(QPoint(300, 150), Qt::MoveAction, &other, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData camera;
    // Entering is decided by the format alone: the single byte names no camera and is still
    // accepted. What the data holds matters only at the drop.
    camera.setData(QStringLiteral("application/x-kestrix-camera"), QByteArray("x"));
    QDragEnterEvent enter(QPoint(300, 150), Qt::MoveAction, &camera, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    EXPECT_EQ(editor->hoverPart(), Editor::kHoverDrop);

    struct Case {
        const char* name;
        QPoint at;
        bool accepted;
        // The index is the place in the track where the camera would be inserted: 0 before A, 1
        // between A and B, 2 after B, and -1 for no place. A spans 5 to 305 and B 305 to 605, and
        // the nearer edge decides.
        int dropIndex;
    };
    const Case cases[] = {
        {"near the right edge of A", QPoint(290, 150), true, 1},
        {"near the left edge of A", QPoint(20, 150), true, 0},
        {"near the right edge of B", QPoint(600, 150), true, 2},
        {"the scene row", QPoint(300, 60), false, -1},
        {"the sun row", QPoint(300, 100), false, -1},
        {"the time bar", QPoint(300, 16), true, -1},
    };
    for (const Case& c : cases) {
        QDragMoveEvent move(c.at, Qt::MoveAction, &camera, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &move);
        // Accepting a move does not imply a place to drop. Over the time bar the drag stays
        // accepted with index -1 and no track.
        EXPECT_EQ(move.isAccepted(), c.accepted) << c.name;
        EXPECT_EQ(editor->dropIndex(), c.dropIndex) << c.name;
        EXPECT_EQ(editor->dropTrack() != nullptr, c.dropIndex >= 0) << c.name;
    }
    // Leaving clears the hover part and the drop place, so no mark of the drag stays behind in the
    // editor.
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor.get(), &leave);
    EXPECT_EQ(editor->hoverPart(), Editor::kHoverNone);
    EXPECT_EQ(editor->dropIndex(), -1);
}

// Sets up two cameras on the track and a third that only the host knows, together with a payload
// that carries the third one as a drag would.
class TimelineDropTest : public TimelineTest {
protected:
    void SetUp() override {
        a = appendCamera(host.addCamera("A", 0, 1, 0));
        b = appendCamera(host.addCamera("B", 0, 1, 0));
        dropped = host.addCamera("Dropped", 0, 1, 0);
        makeEditor(611);  // A 5-305, B 305-605
        paint();
        payload.setText("Dropped");
        // The camera travels as a pointer inside the payload object, and the text is only its
        // name. A drop has to get the pointer from here, which plain mime data cannot offer.
        payload.payload = QVariant::fromValue(CameraConfigGroupIdxPair{dropped, -1});
    }
    // Enters, moves to at and drops there; whether the drop was taken.
    bool dropAt(QMimeData* data, QPoint at) {
        // Enter, move and drop follow one another as in a real drag. Skipping the move would leave
        // out the step that works out the drop index.
        QDragEnterEvent enter(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &move);
        QDropEvent drop(at, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(editor.get(), &drop);
        // The hover state is cleared after a drop whether it was taken or refused, so this holds
        // for every test that uses the helper.
        EXPECT_EQ(editor->hoverPart(), Editor::kHoverNone);
        return drop.isAccepted();
    }

    nebx::CameraAnimation* a = nullptr;
    nebx::CameraAnimation* b = nullptr;
    nebx::CameraConfig* dropped = nullptr;
    // The events keep only a pointer to the mime data, so the payload is a member that lives as
    // long as the test.
    TamiroMimeData payload;
};

TEST_F(TimelineDropTest, ACameraCardDroppedNearACamerasRightEdgeGoesAfterIt) {
    QSignalSpy edits(editor.get(), &Editor::animationEdited);
    EXPECT_TRUE(dropAt(&payload, QPoint(290, 150)));
    // The drop also adds a transition on each side of the new camera, joining it to A and to B.
    // These three insertions are announced as one edit.
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "T", "Dropped", "T", "B"}));
    EXPECT_EQ(edits.count(), 1);
    auto* item = qobject_cast<nebx::CameraAnimation*>(cameraTrack().animations()[2]);
    ASSERT_NE(item, nullptr);
    // The animation refers to the host's own camera object, not to a copy of it.
    EXPECT_EQ(item->camera, dropped);
    // As a QObject child of the editor, the animation is deleted along with it unless it is given
    // another parent.
    EXPECT_EQ(item->parent(), editor.get());
}

TEST_F(TimelineDropTest, DropsOnTheSceneOrSunRowAndForeignPayloadsAreRefused) {
    EXPECT_FALSE(dropAt(&payload, QPoint(300, 60)));
    EXPECT_FALSE(dropAt(&payload, QPoint(300, 100)));
    // Another program's data under the same type is never a camera.
    QMimeData foreign;
    // The type matches, so the format check lets it in, but this is plain QMimeData without the
    // payload member. Bytes that spell a camera's name are not enough.
    foreign.setData(QLatin1String(kCameraMimeType), QByteArray("Dropped"));
    EXPECT_FALSE(dropAt(&foreign, QPoint(290, 150)));
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "B"}));
}

TEST_F(TimelineDropTest, ACameraDeletedDuringTheDragIsNotDropped) {
    host.deleteCamera(dropped);  // the payload's pointer now names nothing
    // The same point takes the drop in the first test, so the refusal here comes from the camera
    // being gone. The pointer can be compared with the host's cameras but must not be followed.
    EXPECT_FALSE(dropAt(&payload, QPoint(290, 150)));
    EXPECT_EQ(cameraTrackItems(), QStringList({"A", "B"}));
}

}  // namespace
}  // namespace kestrix::testing
