// The timeline's painting: item widths and hit rectangles from the exact integer arithmetic,
// items out of view, hatched trims, the scroll row's hint, the camera-cut marker, offset
// corners, transition curves and the add-element buttons, probed in the widget's own grab.
#include <QApplication>
#include <QWheelEvent>

#include "src/ui/timeline/testdata/timeline_fixture.h"

namespace kestrix::testing {
namespace {

using Editor = TamiroAnimationEditor;

int countColour(const QImage& picture, const QRect& region, const QColor& colour) {
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            if (QColor(picture.pixel(x, y)) == colour) ++n;
    return n;
}

int countOther(const QImage& picture, const QRect& region, const QColor& colour) {
    return region.width() * region.height() - countColour(picture, region, colour);
}

void altWheel(QWidget* w, QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(delta, 0), Qt::NoButton,
                  Qt::AltModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

const QColor kPlaceholder(130, 130, 130);
const QColor kBackground(39, 39, 39);
const QColor kBright(82, 82, 82);

TEST_F(TimelineTest, ItemsOfAFractionalWidthShareTheirBoundaryColumns) {
    // Five items of 1.504 s at 100 px a second (1000 columns for a 10 s root): 150.4 px each.
    timeline.scene.setRange(0, 10);
    for (int i = 0; i < 5; ++i) appendPause(cameraTrack(), 1.504);
    makeEditor(1010);
    paint();
    const auto& items = editor->row(Editor::kCameraRow).items;
    ASSERT_EQ(items.size(), 5);
    const int lefts[] = {0, 150, 300, 451, 601};
    const int widths[] = {151, 151, 152, 151, 152};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(items[i].rect.left() - 5, lefts[i]) << i;
        EXPECT_EQ(items[i].rect.width(), widths[i]) << i;
        EXPECT_EQ(items[i].rect.top(), 119) << i;
        EXPECT_EQ(items[i].rect.bottom(), 178) << i;
        if (i > 0) {
            EXPECT_EQ(items[i].rect.left(), items[i - 1].rect.right()) << "one shared column, " << i;
        }
    }
}

TEST_F(TimelineTest, ItemsOutOfViewGetNullRectanglesAndAreNotHit) {
    std::vector<nebx::NullAnimation*> pauses;
    for (int i = 0; i < 4; ++i) pauses.push_back(appendPause(cameraTrack(), 2.5));
    makeEditor(611);
    altWheel(editor.get(), QPoint(605, 150), 120);  // the view becomes 5 .. 10 s
    ASSERT_DOUBLE_EQ(editor->viewStart(), 5.0);
    paint();
    const auto& items = editor->row(Editor::kCameraRow).items;
    EXPECT_TRUE(items[0].rect.isNull());
    EXPECT_EQ(items[0].item, pauses[0]);
    EXPECT_FALSE(items[2].rect.isNull());
    EXPECT_EQ(editor->itemAt(QPoint(items[2].rect.center())).first, pauses[2]);

    editor->resetView();
    altWheel(editor.get(), QPoint(5, 150), 120);  // 0 .. 5 s: the last item is never reached
    ASSERT_DOUBLE_EQ(editor->viewEnd(), 5.0);
    paint();
    EXPECT_TRUE(editor->row(Editor::kCameraRow).items[3].rect.isNull());
    EXPECT_FALSE(editor->row(Editor::kCameraRow).items[0].rect.isNull());
}

TEST_F(TimelineTest, TrimmedPartsAreHatchedInTheTimeBarAndTheRowsOutsideShotMode) {
    timeline.scene.setRange(0, 10);
    appendPause(sunTrack(), 10);
    makeEditor(611);
    timeline.tracks.setStartOffset(2);
    editor->resetView();
    ASSERT_EQ(editor->trimStartX(), 125);
    QImage shot = paint();
    // Time bar (y 13-20), scene row and sun row, between the start and the marker.
    for (const QRect& hatched :
         {QRect(QPoint(8, 14), QPoint(118, 19)), QRect(QPoint(10, 48), QPoint(118, 60)),
          QRect(QPoint(10, 85), QPoint(118, 97)), QRect(QPoint(10, 122), QPoint(118, 135))})
        EXPECT_GT(countColour(shot, hatched, kPlaceholder), 10) << hatched.y();
    for (const QRect& plain :
         {QRect(QPoint(200, 14), QPoint(500, 19)), QRect(QPoint(200, 48), QPoint(500, 60)),
          QRect(QPoint(200, 122), QPoint(500, 135))})
        EXPECT_EQ(countColour(shot, plain, kPlaceholder), 0) << plain.y();
    // Shot mode draws no hatching on the camera row.
    editor->setShotMode(true);
    shot = paint();
    EXPECT_EQ(countColour(shot, QRect(QPoint(10, 122), QPoint(118, 135)), kPlaceholder), 0);
    EXPECT_GT(countColour(shot, QRect(QPoint(10, 48), QPoint(118, 60)), kPlaceholder), 10);
}

TEST_F(TimelineTest, TheZoomHintShowsOnlyInTimeModeAtZoomOneWithARootLongerThanZero) {
    const QRect scroll(QPoint(5, 187), QPoint(300, 193));
    makeEditor(611);
    EXPECT_EQ(countOther(paint(), scroll, kBackground), 0) << "a root of no duration";
    timeline.scene.setRange(0, 10);
    EXPECT_GT(countOther(paint(), scroll, kBackground), 20) << "time mode at zoom 1";
    editor->setShotMode(true);
    EXPECT_EQ(countOther(paint(), scroll, kBackground), 0) << "shot mode";
    editor->setShotMode(false);
    altWheel(editor.get(), QPoint(305, 150), 120);
    ASSERT_DOUBLE_EQ(editor->zoomLevel(), 2.0);
    const QImage zoomed = paint();
    // Instead the visible part as a bar: c = 598, from x 5 + int(598 * 2.5 / 10 + 0.5) + 1 = 156, 299 wide.
    EXPECT_EQ(QColor(zoomed.pixel(157, 190)), kBright);
    EXPECT_EQ(QColor(zoomed.pixel(453, 190)), kBright);
    EXPECT_EQ(QColor(zoomed.pixel(154, 190)), kBackground);
    EXPECT_EQ(QColor(zoomed.pixel(456, 190)), kBackground);
}

TEST_F(TimelineTest, ACameraCutAtTheEndIsAnEightPixelMarkerInsideTheRow) {
    nebx::CameraAnimation* a = appendCamera(host.addCamera("A", 0, 1, 0));  // a scene camera: 4 s
    appendTransition(a, nullptr, 1.0);
    nebx::CameraAnimation* cut = appendCamera(host.addCamera("Cut", -1, 1, 0));  // one keyframe: 0 s
    ASSERT_EQ(cut->frameCount(), 0);
    makeEditor(611);
    const QImage shot = paint();
    const auto& items = editor->row(Editor::kCameraRow).items;
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[2].rect, QRect(QPoint(598, 119), QPoint(605, 178)));
    EXPECT_EQ(items[1].rect.right(), 598) << "the transition gives way to the marker";
    const QColor accent0(215, 152, 49);
    // Above the append button, which stands at the row's end.
    EXPECT_EQ(QColor(shot.pixel(600, 125)), accent0);
    EXPECT_EQ(QColor(shot.pixel(603, 125)), accent0);
    EXPECT_NE(QColor(shot.pixel(596, 125)), accent0);
    EXPECT_EQ(editor->itemAt(QPoint(601, 150)).first, cut);
}

// A still scene's timeline has no length: the scene camera put on its empty camera track (as the
// add button's "Insert Camera" does) is a cut of no length, which shows as its marker from the
// row's start and is hit there; a second cut follows it.
TEST_F(TimelineTest, ACameraCutOnATimelineOfNoLengthIsAMarkerAtTheRowsStart) {
    host.sceneLength = 0;
    nebx::CameraConfig* original = host.addCamera("Original Camera", 0, 1, 0);
    makeEditor(611);
    AnimationEditorTestAccess::addCamera(*editor, &cameraTrack(), 0, original);
    nebx::CameraAnimation* cut = appendCamera(host.addCamera("Cut", -1, 1, 0));
    ASSERT_EQ(cameraTrack().animationCount(), 2);
    ASSERT_DOUBLE_EQ(editor->viewEnd() - editor->viewStart(), 0.0);
    const QImage shot = paint();
    const auto& items = editor->row(Editor::kCameraRow).items;
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].rect, QRect(QPoint(5, 119), QPoint(12, 178)));
    EXPECT_EQ(items[1].rect, QRect(QPoint(12, 119), QPoint(19, 178)));
    const QColor accent0(215, 152, 49);
    for (int x : {7, 10, 14, 17}) EXPECT_EQ(QColor(shot.pixel(x, 125)), accent0) << x;
    EXPECT_NE(QColor(shot.pixel(22, 125)), accent0);
    EXPECT_EQ(editor->itemAt(QPoint(8, 150)).first, cameraTrack().animations().first());
    EXPECT_EQ(editor->itemAt(QPoint(16, 150)).first, cut);
}

TEST_F(TimelineTest, OffsetsMarkTheirItemsCornersOverTheTexts) {
    timeline.scene.setRange(0, 10);
    nebx::NullAnimation* first = appendPause(cameraTrack(), 5);
    nebx::NullAnimation* second = appendPause(cameraTrack(), 5);
    first->setStartOffset(1);
    second->setEndOffset(1);
    makeEditor(611);
    const QImage shot = paint();
    const auto& items = editor->row(Editor::kCameraRow).items;
    ASSERT_EQ(items.size(), 2);
    const QColor accent0(215, 152, 49);
    struct Corner {
        int item;
        bool right;  // the end's corner, else the start's
        bool marked;
    } corners[] = {{0, false, true}, {0, true, false}, {1, false, false}, {1, true, true}};
    for (const Corner& c : corners) {
        const QRect& r = items[c.item].rect;
        const QPoint at =
            c.right ? QPoint(r.left() + r.width() - 4, r.top() + 2) : QPoint(r.left() + 2, r.top() + 2);
        EXPECT_EQ(QColor(shot.pixel(at)) == accent0, c.marked)
            << "item " << c.item << (c.right ? " end" : " start");
    }
}

TEST_F(TimelineTest, EachEasingFillsItsTransitionBelowItsOwnCurve) {
    nebx::CameraAnimation* a = appendCamera(host.addCamera("A", 0, 1, 0));
    nebx::CameraTransitionAnimation* t = appendTransition(a, nullptr, 4.0);
    makeEditor(611);
    std::vector<QImage> fills;
    for (int32_t easing = 0; easing < 4; ++easing) {
        t->easingType = easing;
        const QImage shot = paint();
        const QRect r = editor->row(Editor::kCameraRow).items[1].rect.adjusted(2, 2, -2, -2);
        ASSERT_GT(r.width(), 40);
        fills.push_back(shot.copy(r));
        // Every curve runs from the bottom at the start to the top at the end: filled at the
        // bottom right, empty at the top left.
        const QImage& f = fills.back();
        EXPECT_EQ(QColor(f.pixel(f.width() - 3, f.height() - 3)), kBright) << easing;
        EXPECT_NE(QColor(f.pixel(2, 2)), kBright) << easing;
    }
    for (size_t i = 0; i < fills.size(); ++i)
        for (size_t j = i + 1; j < fills.size(); ++j) EXPECT_NE(fills[i], fills[j]) << i << " and " << j;
}

TEST_F(TimelineTest, TheSelectedCamerasButtonsAndTheAppendButton) {
    nebx::CameraAnimation* a = appendCamera(host.addCamera("A", 0, 1, 0));
    nebx::CameraAnimation* b = appendCamera(host.addCamera("B", 0, 1, 0));
    makeEditor(611);
    paint();
    ASSERT_EQ(editor->addButtons().size(), 1);
    EXPECT_EQ(editor->addButtons()[0].kind, 3);
    EXPECT_EQ(editor->addButtons()[0].item, b);
    EXPECT_EQ(editor->addButtons()[0].x, 605);
    EXPECT_EQ(editor->addButtons()[0].y, 149);

    press(QPoint(150, 160));
    release(QPoint(150, 160));
    ASSERT_EQ(editor->selectedItem(), a);
    paint();
    ASSERT_EQ(editor->addButtons().size(), 3);
    EXPECT_EQ(editor->addButtons()[0].kind, 1);
    EXPECT_EQ(editor->addButtons()[0].x, 5 + 8);
    EXPECT_EQ(editor->addButtons()[0].y, 133);
    EXPECT_EQ(editor->addButtons()[1].kind, 2);
    EXPECT_EQ(editor->addButtons()[1].x, 305 - 8);
    EXPECT_EQ(editor->addButtons()[2].kind, 3);

    // The last camera's own after-button replaces the append button.
    press(QPoint(450, 160));
    release(QPoint(450, 160));
    ASSERT_EQ(editor->selectedItem(), b);
    paint();
    ASSERT_EQ(editor->addButtons().size(), 2);
    EXPECT_EQ(editor->addButtons()[1].kind, 2);
    EXPECT_EQ(editor->addButtons()[1].item, b);
}

TEST_F(TimelineTest, TheSplitButtonSitsOnTheCursorStrictlyInsideATransition) {
    nebx::CameraAnimation* a = appendCamera(host.addCamera("A", 0, 1, 0));
    nebx::CameraAnimation* b = appendCamera(host.addCamera("B", 0, 1, 0));
    nebx::CameraTransitionAnimation* t = host.createCameraTransition(a, b);
    t->setRange(0, 2);
    cameraTrack().insertAnimation(t, 1);
    makeEditor(611);
    auto splitButtons = [&] {
        paint();
        int n = 0;
        for (const auto& button : editor->addButtons())
            if (button.kind == 0) {
                EXPECT_EQ(button.item, t);
                EXPECT_EQ(button.x, editor->cursorX());
                EXPECT_EQ(button.y, (59 + 1) / 2 + 119 + 16);
                ++n;
            }
        return n;
    };
    timeline.tracks.setTime(5);
    EXPECT_EQ(splitButtons(), 1);
    timeline.tracks.setTime(4);
    EXPECT_EQ(splitButtons(), 0) << "at the transition's start";
    timeline.tracks.setTime(6);
    EXPECT_EQ(splitButtons(), 0) << "at its end";
    timeline.tracks.setTime(5);
    editor->setShotMode(true);
    EXPECT_EQ(splitButtons(), 0) << "shot mode";
}

// The time bar's current time at its left and the whole duration at its right; where the two
// would meet, the duration is left out rather than drawn over the current time.
TEST_F(TimelineTest, TheDurationShowsOnlyWhereItClearsTheCurrentTime) {
    timeline.scene.setRange(0, 10);
    makeEditor(611);
    QFont small = editor->font();
    small.setPixelSize(10);
    const QFontMetrics metrics(small);
    const int nowRight = 5 + metrics.horizontalAdvance(QStringLiteral("0m:00.00s"));
    struct Case {
        int width;
        bool duration;
    };
    // 20 columns past the current time: less than the duration's text needs.
    for (const Case c : {Case{611, true}, Case{nowRight + 26, false}}) {
        makeEditor(c.width);
        const QImage picture = paint();
        const QRect now(QPoint(5, 0), QPoint(nowRight, 9));
        // Up to the end's trim marker, whose line stands in the last column of the bar.
        const QRect right(QPoint(nowRight + 2, 0), QPoint(c.width - 7, 9));
        EXPECT_GT(countOther(picture, now, kBackground), 10) << c.width;
        if (c.duration)
            EXPECT_GT(countOther(picture, right, kBackground), 10) << c.width;
        else
            EXPECT_EQ(countOther(picture, right, kBackground), 0) << c.width;
    }
}

TEST_F(TimelineTest, EmptyRootsZeroSpansAndNarrowWidgetsPaintNothingWrong) {
    struct Case {
        int width;
        double sceneSeconds;
    };
    for (const Case c : {Case{611, 0}, Case{0, 10}, Case{1, 10}, Case{8, 10}, Case{10, 10}, Case{11, 10},
                         Case{12, 0}, Case{12, 10}}) {
        timeline.scene.setRange(0, c.sceneSeconds);
        appendPause(cameraTrack(), 0);
        makeEditor(std::max(c.width, 1));
        editor->resize(c.width, 196);
        editor->setShotMode(true);
        editor->setShotMode(false);
        paint();
        if (c.width - 11 <= 0 || c.sceneSeconds == 0) {
            EXPECT_EQ(editor->tickCount(), 0) << c.width;
            for (const auto& hit : editor->row(Editor::kSceneRow).items)
                EXPECT_TRUE(hit.rect.isNull()) << c.width;
        }
        EXPECT_FALSE(editor->itemPixelRange(&timeline.scene).has_value() && c.width - 11 <= 0) << c.width;
        // The mouse over such a widget does nothing harmful either.
        press(QPoint(3, 16));
        moveTo(QPoint(7, 16));
        release(QPoint(7, 16));
        altWheel(editor.get(), QPoint(3, 150), 120);
        altWheel(editor.get(), QPoint(3, 150), -120);
    }
}

}  // namespace
}  // namespace kestrix::testing
