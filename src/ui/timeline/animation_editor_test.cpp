// The timeline's layout, time mapping, ruler and time texts as golden tables, and the editor
// following changes of the animation objects made elsewhere.
#include <QAction>
#include <QSignalSpy>
#include <QToolButton>

#include "src/ui/timeline/testdata/timeline_fixture.h"

namespace kestrix::testing {
namespace {

using Editor = TamiroAnimationEditor;

// QRect's right and bottom name the last pixel inside, so with margins of 5 a row in a widget 400
// wide runs from 5 to 394, which is width - 6. Only the horizontal extent follows the width; the
// vertical bands are the same for all three widths.
TEST_F(TimelineTest, RowRectanglesSitAtTheirGoldenRanges) {
    struct Band {
        Editor::Row row;
        int top, bottom;
    };
    const Band bands[] = {{Editor::kTimeBarRow, 12, 21},  {Editor::kRulerRow, 24, 33},
                          {Editor::kSceneRow, 45, 79},    {Editor::kSunRow, 82, 116},
                          {Editor::kCameraRow, 119, 178}, {Editor::kScrollRow, 187, 193}};
    timeline.scene.setRange(0, 10);
    for (int width : {400, 611, 1920}) {
        makeEditor(width);
        for (const Band& band : bands) {
            const QRect r = editor->row(band.row).rect;
            EXPECT_EQ(r.left(), 5) << width << " row " << band.row;
            EXPECT_EQ(r.right(), width - 6) << width << " row " << band.row;
            EXPECT_EQ(r.top(), band.top) << width << " row " << band.row;
            EXPECT_EQ(r.bottom(), band.bottom) << width << " row " << band.row;
        }
        // Cursor at 0 s; handle 11 x 13 from y 10, trim markers 6 x 10 from y 12.
        EXPECT_EQ(editor->row(Editor::kCursorRow).rect, QRect(QPoint(0, 10), QPoint(10, 22)));
        // A trim marker reaches from 3 left of its position to 2 right of it: the start at x 5
        // gives 2 to 7, the end at width - 6 gives width - 9 to width - 4.
        EXPECT_EQ(editor->row(Editor::kTrimStartRow).rect, QRect(QPoint(2, 12), QPoint(7, 21)));
        EXPECT_EQ(editor->row(Editor::kTrimEndRow).rect, QRect(QPoint(width - 9, 12), QPoint(width - 4, 21)));
    }
}

// The two directions use different scales and so are not exact inverses: 5 s is drawn at x 306,
// while pixel 305 is the one that reads back as 5 s.
TEST_F(TimelineTest, TimesMapToPixelsRoundedHalfUpAndTheEndStaysInside) {
    timeline.scene.setRange(0, 10);
    makeEditor(611);  // times map over W - 2m = 601 pixels, pixels back over the usable 600
    struct Case {
        double time;
        int x;
    };
    // x is 5 + floor(time * 601 / 10 + 0.5). 5 s gives 300.5, rounded up to 301, so 306; 0.0125 s
    // gives 0.75, so 6; 0.0075 s gives 0.45, so 5. The 10 s case must stay last, since the cursor
    // check after the loop reads the position it leaves.
    for (const Case c : {Case{0, 5}, Case{5, 306}, Case{0.0125, 6}, Case{0.0075, 5}, Case{10, 605}}) {
        timeline.tracks.setTime(c.time);
        EXPECT_EQ(editor->cursorX(), c.x) << c.time;
    }
    // Without the limit the end would be 5 + 10 * 601 / 10 = 606, past the timeline.
    EXPECT_EQ(editor->cursorX(), 611 - 6);
    EXPECT_EQ(editor->trimEndX(), 611 - 6);
    EXPECT_EQ(editor->trimStartX(), 5);
    // And back: pixel 305 is 5 s into the view over the usable 600 pixels.
    EXPECT_DOUBLE_EQ(editor->pixelToTime(305), 5.0);
}

// A zero span has no pixels per second to scale by, so the cursor and both trim positions fall
// back to 0 rather than to the left margin at 5, and the ruler has no tick at all, not even one at
// 0.
TEST_F(TimelineTest, ARootOfNoDurationShowsAnEmptyViewAtZero) {
    makeEditor(611);
    EXPECT_EQ(editor->viewStart(), 0.0);
    EXPECT_EQ(editor->viewEnd(), 0.0);
    EXPECT_EQ(editor->zoomLevel(), 1.0);
    EXPECT_EQ(editor->cursorX(), 0);
    EXPECT_EQ(editor->trimStartX(), 0);
    EXPECT_EQ(editor->trimEndX(), 0);
    EXPECT_EQ(editor->tickCount(), 0);
    EXPECT_TRUE(editor->tickLabels().isEmpty());
}

// The tick count includes both ends, while spacing is in pixels and the label step in ticks. At 24
// frames a second, 2.5 s are 60 frames: 31 ticks 20 px apart are 2 frames each, and a label on
// every fifth tick gives 0, 10, 20 up to 60.
TEST_F(TimelineTest, TheRulerFollowsItsGoldenTable) {
    struct Case {
        const char* name;
        int display;
        double rootSeconds;
        int usable;
        int ticks;
        double spacing;
        int labelStep;
        QStringList labels;
    };
    QStringList everyFrame;
    for (int f = 0; f <= 12; ++f) everyFrame << QString::number(f);
    QStringList everyTenth;
    for (int f = 0; f <= 60; f += 10) everyTenth << QString::number(f);
    // In the 10 s cases a tick is 2 s, or 80 px, and every second one is labelled. The labels
    // therefore stop at 8 s: the end is tick 5, which the step of 2 skips. In the combined display
    // 4 s is also frame 96.
    const Case cases[] = {
        {"12 frames in 600 px", 1, 0.5, 600, 13, 50, 1, everyFrame},
        {"60 frames in 600 px", 1, 2.5, 600, 31, 20, 5, everyTenth},
        {"0-10 s in 400 px", 0, 10, 400, 6, 80, 2, {"0m:00.00s", "0m:04.00s", "0m:08.00s"}},
        {"0-10 s combined in 400 px", 2, 10, 400, 6, 80, 2, {"0m:00s; 0f", "0m:04s; 96f", "0m:08s; 192f"}},
    };
    for (const Case& c : cases) {
        timeline.scene.setRange(0, c.rootSeconds);
        // The usable width is the widget's less 11, so 600 usable pixels need a widget of 611.
        makeEditor(c.usable + 11);
        editor->setTimeDisplayMode(c.display);
        EXPECT_EQ(editor->tickCount(), c.ticks) << c.name;
        EXPECT_DOUBLE_EQ(editor->tickSpacing(), c.spacing) << c.name;
        EXPECT_EQ(editor->labelStep(), c.labelStep) << c.name;
        EXPECT_EQ(editor->firstLabelTick(), 0) << c.name;
        EXPECT_DOUBLE_EQ(editor->tickOffset(), 0) << c.name;
        EXPECT_EQ(editor->tickLabels(), c.labels) << c.name;
    }
}

// The last argument splits off the minutes when true and keeps plain seconds when false; the
// middle one is the number of decimals. Only the pure time display honours the decimals: the
// combined one shows whole seconds, and frames alone ignore both arguments. 75.25 s at 24 frames a
// second is frame 1806.
TEST_F(TimelineTest, TimeTextsFollowTheDisplayMode) {
    struct Case {
        int display;
        const char* ruler;
        const char* duration;
    };
    makeEditor();
    for (const Case c : {Case{0, "1m:15.25s", "75.250s"}, Case{1, "1806f", "1806f"},
                         Case{2, "1m:15s; 1806f", "75s; 1806f"}}) {
        editor->setTimeDisplayMode(c.display);
        EXPECT_EQ(editor->formatTime(75.25, 2, true), QString::fromLatin1(c.ruler)) << c.display;
        EXPECT_EQ(editor->formatTime(75.25, 3, false), QString::fromLatin1(c.duration)) << c.display;
    }
    editor->setTimeDisplayMode(0);
    EXPECT_EQ(editor->formatTime(0, 2, true), QStringLiteral("0m:00.00s"));
    // With the minutes split off, the seconds are padded to two digits, so 5.5 s without decimals
    // rounds to 06.
    EXPECT_EQ(editor->formatTime(5.5, 0, true), QStringLiteral("0m:06s"));
}

TEST_F(TimelineTest, ShotZoomIsTheContentOverTheWidthInQuarters) {
    // Five cameras and four transitions: 5 x 103 + 4 x 64 = 771 px in 600 px.
    std::vector<nebx::CameraAnimation*> cams;
    for (int i = 0; i < 5; ++i) {
        // The transition goes in before its following camera exists, hence the null second camera.
        // Skipping the first round leaves four transitions between five cameras.
        if (i > 0) appendTransition(cams.back(), nullptr);
        cams.push_back(appendCamera(host.addCamera(QStringLiteral("C%1").arg(i), 0, 1, 0)));
    }
    makeEditor(611);
    editor->setShotMode(true);
    // 771 / 600 is 1.285, which goes up to the next quarter, 1.5, and not to the nearer 1.25.
    EXPECT_DOUBLE_EQ(editor->shotZoom(), 1.5);
    // Collapsed, shot mode measures nothing.
    editor->setExpanded(false);
    // Shot mode is requested again after each change although it was set before, so these checks
    // don't show that collapsing or resizing alone measures anew.
    editor->setShotMode(true);
    EXPECT_DOUBLE_EQ(editor->shotZoom(), 1.0);
    // With room to spare the zoom stays 1 and the scroll position returns to 0.
    editor->setExpanded(true);
    // The widget now has 1189 usable pixels for 771 of content; the ratio is below 1, and the zoom
    // stops at 1.
    editor->resize(1200, 196);
    editor->setShotMode(true);
    EXPECT_DOUBLE_EQ(editor->shotZoom(), 1.0);
    EXPECT_DOUBLE_EQ(editor->shotScroll(), 0.0);
}

// An exact half goes down here, unlike the half-up rounding of the cursor's pixels. With a step of
// 0.5 s, 1.25 is 2.5 steps and becomes 2, so 1.0, while 1.26 is 2.52 steps and becomes 3, so 1.5.
TEST_F(TimelineTest, SnappingRoundsToTheNearestStepAboveHalf) {
    makeEditor();
    EXPECT_DOUBLE_EQ(editor->snapTime(1.26), 1.26) << "no snapping without a step";
    editor->setSnapFrames(12);  // at 24 frames per second
    EXPECT_DOUBLE_EQ(editor->snapStep(), 0.5);
    struct Case {
        double t, snapped;
    };
    for (const Case c : {Case{1.26, 1.5}, Case{1.24, 1.0}, Case{1.25, 1.0}, Case{0, 0}, Case{9.99, 10}})
        EXPECT_DOUBLE_EQ(editor->snapTime(c.t), c.snapped) << c.t;
}

TEST_F(TimelineTest, PixelRangesNeedATrackAndAVisibleSpan) {
    nebx::NullAnimation loose;
    loose.setRange(0, 1);
    makeEditor(611);
    // An animation in no track has no place on the timeline, even though its own range is not
    // empty.
    EXPECT_FALSE(editor->itemPixelRange(&loose).has_value());
    nebx::NullAnimation* pause = appendPause(sunTrack(), 2);
    // The root is empty apart from the pause, whose span the view shows.
    ASSERT_DOUBLE_EQ(editor->viewEnd(), 2.0);
    const auto range = editor->itemPixelRange(pause);
    ASSERT_TRUE(range.has_value());
    // The pause fills the whole view, so its end would come to 5 + 601 = 606 and is limited to
    // 605, the last column of the row.
    EXPECT_EQ(*range, std::make_pair(5, 605));
    pause->setRange(0, 0);
    EXPECT_EQ(editor->viewEnd(), 0.0);
    EXPECT_FALSE(editor->itemPixelRange(pause).has_value()) << "a zero span shows nothing";
}

// The view follows the root at once; no paint is needed between a change and its check.
TEST_F(TimelineTest, AZoomedViewKeepsItsLengthWhenTheRootShrinks) {
    timeline.scene.setRange(0, 20);
    makeEditor(611);
    const QPoint middle(305, 150);
    // The pointer is 300 of the 600 usable pixels in, at 10 s. One notch, 120, halves the span
    // around that time, so 0 to 20 becomes 5 to 15. The delta is horizontal because Qt's platform
    // code swaps the wheel's axes while Alt is held.
    QWheelEvent zoom(QPointF(middle), QPointF(editor->mapToGlobal(middle)), QPoint(), QPoint(120, 0),
                     Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.get(), &zoom);
    ASSERT_DOUBLE_EQ(editor->zoomLevel(), 2.0);
    ASSERT_DOUBLE_EQ(editor->viewStart(), 5.0);
    ASSERT_DOUBLE_EQ(editor->viewEnd(), 15.0);
    // The view is first cut at the new end, then kept inside the root.
    timeline.scene.setRange(0, 12);
    // The start stays at 5 as long as it lies inside the root, and only the end is cut. Zoom is
    // the root's length over the view's, here 12 / 7.
    EXPECT_DOUBLE_EQ(editor->viewStart(), 5.0);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 12.0);
    EXPECT_DOUBLE_EQ(editor->zoomLevel(), 12.0 / 7.0);
    timeline.scene.setRange(0, 8);
    EXPECT_DOUBLE_EQ(editor->viewStart(), 5.0);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 8.0);
    timeline.scene.setRange(0, 0);
    // With both lengths zero that ratio has no value, so the zoom returns to 1.
    EXPECT_EQ(editor->zoomLevel(), 1.0);
    EXPECT_EQ(editor->viewEnd(), 0.0);
}

TEST_F(TimelineTest, TheTrackButtonsFlipTheirTrackWhateverTheirState) {
    makeEditor();
    QAction* cameras = editor->trackButton(1)->defaultAction();
    ASSERT_NE(cameras, nullptr);
    EXPECT_EQ(cameras->text(), QStringLiteral("Toggle cameras animation"));
    EXPECT_EQ(editor->trackButton(0)->defaultAction()->text(),
              QStringLiteral("Toggle imported scene animation"));
    EXPECT_EQ(editor->trackButton(2)->defaultAction()->text(), QStringLiteral("Toggle sun animation"));
    // This puts the button out of step with its track, which is still on. QAction::setChecked
    // emits toggled but not triggered, so the track is left alone until the trigger below, which
    // flips the track's own state instead of copying the button's.
    cameras->setChecked(false);
    cameras->trigger();  // checks it again: the track still goes off
    EXPECT_FALSE(cameraTrack().isNotifying());
    paint();
    EXPECT_FALSE(cameras->isChecked()) << "the button follows the track at the next paint";
    cameras->trigger();
    EXPECT_TRUE(cameraTrack().isNotifying());
    EXPECT_TRUE(sceneTrack().isNotifying());
}

TEST_F(TimelineTest, ExpandingShowsTheTrackButtonsAndCollapsingResetsAZoom) {
    timeline.scene.setRange(0, 10);
    makeEditor(611, false);
    EXPECT_EQ(editor->minimumSizeHint(), QSize(400, 36));
    // isHidden is asked rather than isVisible, which would also be false for a shown button whose
    // window is not on screen.
    EXPECT_TRUE(editor->trackButton(0)->isHidden());
    editor->setExpanded(true);
    EXPECT_EQ(editor->minimumSizeHint(), QSize(400, 196));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(editor->trackButton(i)->isHidden()) << i;
    EXPECT_EQ(editor->trackButton(1)->styleSheet(),
              QStringLiteral("QToolButton { padding-top: 16; padding-bottom:16;}"));
    const QPoint middle(305, 150);
    QWheelEvent zoom(QPointF(middle), QPointF(editor->mapToGlobal(middle)), QPoint(), QPoint(120, 0),
                     Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(editor.get(), &zoom);
    ASSERT_GT(editor->zoomLevel(), 1.0);
    editor->setExpanded(false);
    EXPECT_EQ(editor->zoomLevel(), 1.0);
    EXPECT_EQ(editor->viewEnd(), 10.0);
}

// The view's span changes as soon as an animation does, but the items' rectangles are rebuilt only
// by painting, so each check of them needs a paint first.
TEST_F(TimelineTest, ChangesMadeElsewhereReachTheRowsAtTheNextPaint) {
    nebx::CameraConfig* a = host.addCamera("A", 0, 1, 0);
    nebx::CameraConfig* b = host.addCamera("B", 0, 1, 0);
    appendCamera(a);
    makeEditor(611);
    paint();
    ASSERT_EQ(editor->row(Editor::kCameraRow).items.size(), 1);
    EXPECT_EQ(editor->row(Editor::kCameraRow).items[0].rect.width(), 601);
    // An item added through the group halves the first one's width.
    nebx::CameraAnimation* second = appendCamera(b);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 8.0);
    paint();
    ASSERT_EQ(editor->row(Editor::kCameraRow).items.size(), 2);
    // The boundary at 4 of 8 s is 300.5 columns in; items drop the fraction, giving 305, where the
    // cursor would round up to 306. Both items include that column.
    EXPECT_EQ(editor->row(Editor::kCameraRow).items[0].rect, QRect(QPoint(5, 119), QPoint(305, 178)));
    EXPECT_EQ(editor->row(Editor::kCameraRow).items[1].rect, QRect(QPoint(305, 119), QPoint(605, 178)));
    // A trim set on the item shortens it on the timeline.
    second->setRange(0, 2);
    paint();
    // The root is now 4 + 2 s, so the first item ends at 5 + int(4 * 601 / 6) = 405.
    EXPECT_EQ(editor->row(Editor::kCameraRow).items[0].rect.right(), 405);
    // A deleted camera takes its item off the track.
    host.deleteCamera(a);
    flushDeletes();
    paint();
    ASSERT_EQ(editor->row(Editor::kCameraRow).items.size(), 1);
    EXPECT_EQ(editor->row(Editor::kCameraRow).items[0].item, second);
    // Playback moves the cursor.
    timeline.tracks.setTime(1);
    // Only the 2 s item is left, so 1 s is 300.5 columns in and rounds up to 301.
    EXPECT_EQ(editor->cursorX(), 306);
}

TEST_F(TimelineTest, ANewTrackAndItsItemsAreFollowedAndARemovedOneIsLeft) {
    makeEditor(611);
    auto* extra = new nebx::AnimationGroupSequential(editor.get());
    // This local object is still in the group when the group is deleted below, so the group must
    // not delete its items.
    nebx::NullAnimation pause;
    pause.setRange(0, 3);
    extra->insertAnimation(&pause);
    // The track joins the root with its item already inside, so the editor has to take up existing
    // items as well as later insertions.
    timeline.tracks.insertAnimation(extra);
    EXPECT_DOUBLE_EQ(editor->viewEnd(), 3.0);
    // QPointer turns null when its object is destroyed, which lets the test see the deletion
    // without touching freed memory.
    QPointer<nebx::AnimationGroupSequential> ref(extra);
    timeline.tracks.removeAnimation(extra);
    flushDeletes();
    EXPECT_TRUE(ref.isNull()) << "a track the editor owned goes when the root drops it";
    EXPECT_EQ(editor->viewEnd(), 0.0);
}

}  // namespace
}  // namespace kestrix::testing
