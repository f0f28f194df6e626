// The timeline in a real window on an X server, grabbed from the screen: a scene item, a sun item
// and three cameras joined by transitions, the last a camera cut. The row bands, the ruler's
// ticks, the time cursor's column, the cameras' boundaries and the cut's marker sit at their
// pixels in the palette's colours.
#include <QColor>

#include "src/ui/timeline/testdata/timeline_fixture.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix::testing {
namespace {

const QColor kWindow(39, 39, 39);     // window, base and mid
const QColor kButton(59, 59, 59);     // row background
const QColor kBright(82, 82, 82);     // items and the active range
const QColor kTick(130, 130, 130);    // ruler ticks (placeholder text)
const QColor kCursor(122, 183, 210);  // highlight
const QColor kAccent0(215, 152, 49);

TEST_F(TimelineTest, ATimelineOfThreeCamerasInARealWindow) {
    timeline.scene.setRange(0, 10);
    timeline.sun.setRange(0, 6);
    nebx::CameraAnimation* a = appendCamera(host.addCamera("Hall", 0, 1, 0));  // a scene camera: 4 s
    nebx::CameraAnimation* b = appendCamera(host.addCamera("Walk", -1, 3, 4000));
    nebx::CameraAnimation* c = appendCamera(host.addCamera("Cut", -1, 1, 0));
    cameraTrack().insertAnimation(host.createCameraTransition(a, b), 1);
    cameraTrack().insertAnimation(host.createCameraTransition(b, c), 3);
    ASSERT_DOUBLE_EQ(timeline.tracks.duration(), 10.0);
    timeline.tracks.setTime(3);
    makeEditor(611);
    ASSERT_TRUE(uitest::showInWindow(editor.get(), QSize(611, 196)));
    uitest::settle();
    const QImage shot = uitest::grabFromScreen(editor.get());
    ASSERT_EQ(shot.size(), QSize(611, 196));

    // Time bar 12-21: the active range from 13 to 20.
    EXPECT_TRUE(uitest::pixelNear(shot, {400, 13}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {400, 20}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {400, 22}, kWindow, 0));
    // Ruler 24-33: a tick a second (60 px), every other one long.
    EXPECT_TRUE(uitest::pixelNear(shot, {65, 24}, kTick, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {65, 28}, kTick, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {65, 31}, kWindow, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {125, 33}, kTick, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {95, 26}, kWindow, 0));
    // Scene row 45-79, filled by the scene item.
    EXPECT_TRUE(uitest::pixelNear(shot, {300, 44}, kWindow, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {300, 46}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {300, 78}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {300, 80}, kWindow, 0));
    // Sun row 82-116: the sun item for 6 s, the row's own background after it.
    EXPECT_TRUE(uitest::pixelNear(shot, {300, 84}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {500, 83}, kButton, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {500, 115}, kButton, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {500, 81}, kWindow, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {500, 117}, kWindow, 0));
    // Camera row 119-178.
    EXPECT_TRUE(uitest::pixelNear(shot, {100, 120}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {100, 177}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {100, 118}, kWindow, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {100, 179}, kWindow, 0));
    // The cameras' boundaries: Hall 5-245, transition 245-305, Walk 305-545, transition 545-598.
    for (int boundary : {245, 305, 545})
        EXPECT_TRUE(uitest::pixelNear(shot, {boundary, 125}, kWindow, 0)) << boundary;
    EXPECT_TRUE(uitest::pixelNear(shot, {244, 125}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {306, 125}, kBright, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {544, 125}, kBright, 0));
    // The cut: an 8-pixel marker in accent 0 at the row's end.
    EXPECT_TRUE(uitest::pixelNear(shot, {599, 125}, kAccent0, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {604, 125}, kAccent0, 0));
    EXPECT_TRUE(uitest::pixelNear(shot, {605, 125}, kTick, 0)) << "the trim end line at the end";
    // The time cursor at 3 s: x = 5 + 3 * 601 / 10 rounded, down through the rows.
    ASSERT_EQ(editor->cursorX(), 185);
    for (int y : {16, 60, 100, 150}) EXPECT_TRUE(uitest::pixelNear(shot, {185, y}, kCursor, 0)) << y;
    EXPECT_FALSE(uitest::pixelNear(shot, {186, 60}, kCursor, 0));
    // Scroll row 187-193: the zoom hint's text, nothing above or below.
    int hint = 0;
    for (int y = 187; y <= 193; ++y)
        for (int x = 5; x < 200; ++x) hint += QColor(shot.pixel(x, y)) != kWindow;
    EXPECT_GT(hint, 20);
    for (int x = 5; x < 200; ++x) EXPECT_TRUE(uitest::pixelNear(shot, {x, 195}, kWindow, 0)) << x;
}

// The ruler's labels in a real window, for spans whose end tick is labelled: every label lies
// inside the ruler row (x 5 to W - 6) apart from its neighbours, the end's label too, left of its
// tick; on screen the margin right of the row stays bare and each label's place shows its text.
TEST_F(TimelineTest, TheRulersLabelsStayInsideTheRulerAtEveryTimeDisplay) {
    const struct {
        double seconds;
        int width;
        int display;  // 0 time, 1 frames, 2 combined
        const char* endLabel;
    } cases[] = {
        {1, 740, 0, "0m:01.00s"}, {10, 611, 0, "0m:10.00s"}, {10, 611, 2, nullptr},
        {10, 611, 1, nullptr},    {75.25, 903, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.seconds << " s at " << c.width << " px, display " << c.display);
        timeline.scene.setRange(0, c.seconds);
        makeEditor(c.width);
        editor->setTimeDisplayMode(c.display);
        ASSERT_TRUE(uitest::showInWindow(editor.get(), QSize(c.width, 196)));
        uitest::settle();
        const QVector<TamiroAnimationEditor::RulerLabel> labels = editor->rulerLabels();
        ASSERT_GE(labels.size(), 2);
        // At most one label, next to the end's, gives way.
        EXPECT_GE(labels.size(), editor->tickLabels().size() - 1);
        int previousRight = 0;
        for (const auto& label : labels) {
            EXPECT_GE(label.rect.left(), 5) << label.text.toStdString();
            EXPECT_LE(label.rect.right(), c.width - 6) << label.text.toStdString();
            EXPECT_GT(label.rect.left(), previousRight) << label.text.toStdString();
            previousRight = label.rect.right();
        }
        if (c.endLabel) {
            EXPECT_EQ(labels.last().text.toStdString(), c.endLabel);
        }

        const QImage shot = uitest::grabFromScreen(editor.get());
        ASSERT_EQ(shot.width(), c.width);
        int past = 0;
        for (int y = 24; y < 38; ++y)
            for (int x = c.width - 5; x < c.width; ++x) past += QColor(shot.pixel(x, y)) != kWindow;
        EXPECT_EQ(past, 0) << "text past the ruler's end";
        for (const auto& label : labels) {
            int ink = 0;
            for (int y = label.rect.top(); y <= label.rect.bottom(); ++y)
                for (int x = label.rect.left(); x <= label.rect.right(); ++x)
                    ink += qGray(shot.pixel(x, y)) > 90;
            EXPECT_GT(ink, 3 * label.text.size()) << label.text.toStdString();
        }
        editor.reset();
    }
}

}  // namespace
}  // namespace kestrix::testing
