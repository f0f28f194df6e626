// Painted sliders and slider-spinners driven through real mouse events on the offscreen platform.
#include "src/ui/widgets/slider.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <vector>

namespace kestrix {
namespace {

// The event needs both a local and a global position, so the global one is worked out from the
// widget. A move names no button of its own and lists the held ones, which is what tells a drag
// from a hover. sendEvent returns once the event has been handled, so a test can check the state
// on its next line.
void mouse(QWidget& w, QEvent::Type type, QPointF local, Qt::MouseButton button, Qt::MouseButtons held,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, local, w.mapToGlobal(local.toPoint()), button, held, modifiers);
    QApplication::sendEvent(&w, &event);
}

// Grabs the handle at the left end, then drags to each x with the modifiers held.
template <typename Slider>
std::vector<double> dragThrough(Slider& s, const std::vector<double>& xs, Qt::KeyboardModifiers modifiers) {
    std::vector<double> values;
    // The press lands on the handle's centre, wherever the value has put it, and its y is kept for
    // the moves. xs must not be empty, as the release takes its last entry.
    const QPoint c = s.handleCenter();
    mouse(s, QEvent::MouseButtonPress, c, Qt::LeftButton, Qt::LeftButton, modifiers);
    for (double x : xs) {
        mouse(s, QEvent::MouseMove, QPointF(x, c.y()), Qt::NoButton, Qt::LeftButton, modifiers);
        values.push_back(static_cast<double>(s.value()));
    }
    mouse(s, QEvent::MouseButtonRelease, QPointF(xs.back(), c.y()), Qt::LeftButton, Qt::NoButton, modifiers);
    return values;
}

// A slider whose track is exactly 100 px long (radius 7: 100 + 14 + 1).
template <typename Slider>
void sizeTo100(Slider& s) {
    // A hidden widget gets its resize event only when it is shown, so the track length is read
    // after show(). A failed ASSERT returns from this helper only; the calling test runs on.
    s.resize(115, 14);
    s.show();
    ASSERT_EQ(s.trackLength(), 100);
}

TEST(Slider, SizeHints) {
    TamiroDoubleSlider slider;
    EXPECT_EQ(slider.sizeHint(), QSize(120, 14));
    EXPECT_EQ(slider.minimumSizeHint(), QSize(60, 14));
    // The third argument picks the pair's style: compact, the default, gives a slider 12 px high
    // and false one of 16 px, against 14 px for a slider alone.
    TamiroDoubleSliderSpinner compact("Size");
    EXPECT_EQ(compact.slider->sizeHint().height(), 12);
    TamiroIntSliderSpinner wide("Size", nullptr, false);
    EXPECT_EQ(wide.slider->sizeHint().height(), 16);
}

TEST(Slider, ShiftSnapping) {
    // Each x is 7, the track's left end, plus a distance on the 100 px track, so that distance
    // reads as a percentage of the range. In 0..10, 23 % is 2.3 and snaps to 2; in 5..8, 19 % is
    // 5.57 and snaps to 5.6. In 2..40, 3 % is 3.14 and snaps to 4, while 0 % stays at the bound 2,
    // though 2 is no multiple of 4.
    struct Case {
        double minimum, maximum;
        std::vector<double> xs, expected;
    } cases[] = {
        // 0..10: multiples of 1 (the far bound's tenth).
        {0, 10, {7 + 23, 7 + 57, 7 + 96}, {2, 6, 10}},
        // -1..1 crosses zero: uniform, halved fraction, so multiples of 0.1.
        {-1, 1, {7 + 2, 7 + 27, 7 + 74}, {-1, -0.5, 0.5}},
        // 5..8: uniform tenths of the range.
        {5, 8, {7 + 11, 7 + 19, 7 + 100}, {5.3, 5.6, 8}},
        // 2..40: multiples of 4, the left end exactly 2.
        {2, 40, {7 + 3, 7 + 0, 7 + 50, 7 + 100}, {4, 2, 20, 40}},
    };
    for (const Case& c : cases) {
        TamiroDoubleSlider s;
        sizeTo100(s);
        // The range comes first, so that the minimum set next lies inside it and the handle starts
        // at the track's left end.
        s.setRange(c.minimum, c.maximum);
        s.setValue(c.minimum);
        const std::vector<double> got = dragThrough(s, c.xs, Qt::ShiftModifier);
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.expected[i], 1e-9) << c.minimum << ".." << c.maximum << " x=" << c.xs[i];
    }
}

TEST(Slider, ControlDragging) {
    TamiroIntSlider small;
    sizeTo100(small);
    small.setRange(0, 50);
    // A range of 50 over 100 px is half a unit per pixel, and here Control changes nothing: 50 px
    // still gives 25.
    const std::vector<double> plain = dragThrough(small, {7 + 50, 7 + 100}, Qt::ControlModifier);
    EXPECT_EQ(plain, (std::vector<double>{25, 50}));

    TamiroDoubleSlider fine;
    sizeTo100(fine);
    fine.setRange(0, 1000);
    fine.setValue(500);
    // A range of 1000 would move 10 per pixel on this track; with Control a pixel moves 1. From
    // 500 the three moves give 501, 504 and, two pixels back, 502.
    const int x = fine.handleCenter().x();
    const std::vector<double> got = dragThrough(fine, {x + 1.0, x + 4.0, x + 2.0}, Qt::ControlModifier);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NEAR(got[0], 501, 1e-9);
    EXPECT_NEAR(got[1], 504, 1e-9);
    EXPECT_NEAR(got[2], 502, 1e-9);
}

TEST(Slider, ClickJumpsAndRightButtonResets) {
    TamiroDoubleSlider s;
    sizeTo100(s);
    s.setRange(0, 1);
    s.resetValue = 0.25;
    // The spy is made after setRange, so only the press, the refused setValue, the release and the
    // reset can add to its count.
    QSignalSpy spy(&s, qOverload<double>(&TamiroDoubleSliderBase::valueChanged));
    mouse(s, QEvent::MouseButtonPress, QPointF(7 + 80, 7), Qt::LeftButton, Qt::LeftButton);
    EXPECT_NEAR(s.value(), 0.8, 1e-9);
    EXPECT_TRUE(s.isDragging());
    // While dragging, a value from outside does not move the handle.
    s.setValue(0.1);
    EXPECT_NEAR(s.value(), 0.8, 1e-9);
    mouse(s, QEvent::MouseButtonRelease, QPointF(7 + 80, 7), Qt::LeftButton, Qt::NoButton);
    // The reset takes no notice of where the click lands: x = 30 would mean 0.23, yet the value
    // becomes resetValue.
    mouse(s, QEvent::MouseButtonPress, QPointF(30, 7), Qt::RightButton, Qt::RightButton);
    EXPECT_NEAR(s.value(), 0.25, 1e-9);
    EXPECT_EQ(spy.count(), 3);
    // Above the band: nothing.
    TamiroDoubleSlider tall;
    tall.setHandleSize(QSize(10, 10), 20);
    tall.resize(115, 60);
    tall.show();
    mouse(tall, QEvent::MouseButtonPress, QPointF(60, 40), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(tall.isDragging());
    EXPECT_EQ(tall.value(), 0.0);
}

TEST(Slider, ZeroTrackLengthKeepsTheValue) {
    TamiroDoubleSlider s;
    // A width of 15 leaves nothing for the track, as 15 - 14 - 1 = 0. No position can be turned
    // into a share of such a track, so the press and the move with Shift must both leave 0.5
    // alone.
    s.resize(15, 14);
    s.show();
    ASSERT_EQ(s.trackLength(), 0);
    s.setValue(0.5);
    mouse(s, QEvent::MouseButtonPress, QPointF(14, 7), Qt::LeftButton, Qt::LeftButton);
    mouse(s, QEvent::MouseMove, QPointF(3, 7), Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(s.value(), 0.5);
}

TEST(Slider, ReversedRangeIsTakenTheRightWayRound) {
    TamiroIntSlider s;
    // The bounds are swapped to 2..10, and the initial value 0, now below the range, is raised to
    // 2.
    s.setRange(10, 2);
    EXPECT_EQ(s.minimum(), 2);
    EXPECT_EQ(s.maximum(), 10);
    EXPECT_EQ(s.value(), 2);
}

TEST(Slider, HandleColours) {
    TamiroDoubleSlider s;
    sizeTo100(s);
    s.setValue(0.5);
    const QPoint c = s.handleCenter();
    // grab() paints the widget on the spot, so each colour is read from the state set just before
    // it.
    EXPECT_EQ(s.grab().toImage().pixelColor(c), QColor("#7ab7d2"));
    mouse(s, QEvent::MouseMove, c, Qt::NoButton, Qt::NoButton);
    // An ASSERT, because the hover colour checked next would mean nothing if the move had not
    // counted as a hover.
    ASSERT_TRUE(s.isHovered());
    EXPECT_EQ(s.grab().toImage().pixelColor(c), QColor("#53a4c6"));
    s.setEnabled(false);
    EXPECT_EQ(s.grab().toImage().pixelColor(c), QColor(130, 130, 130));
}

TEST(SliderSpinner, ExtendSliderRange) {
    struct Case {
        int lo, hi, typed, newLo, newHi;
    } cases[] = {
        {0, 100, 500, 0, 1000}, {100, 1000, 80, 60, 1000}, {100, 1000, 40, 0, 1000}, {0, 100, 50, 0, 100}};
    // Only the side that the typed value lies beyond moves: 500 raises the top of 0..100 to 1000,
    // 80 lowers the bottom of 100..1000 to 60, and 50 lies inside 0..100 and changes nothing. The
    // new bounds stay within the box's 0..1000.
    for (const Case& c : cases) {
        TamiroIntSliderSpinner pair("Value");
        // The box's range has to be set first, since setSliderRange clamps each bound into
        // whatever range the box has at that moment.
        pair.spinBox->setRange(0, 1000);
        pair.setSliderRange(c.lo, c.hi);
        pair.show();
        pair.spinBox->setFocus();
        // Selecting the old text makes the first typed digit replace it instead of joining it.
        pair.spinBox->textField()->selectAll();
        QTest::keyClicks(pair.spinBox->textField(), QString::number(c.typed));
        // Keyboard tracking is off in the box, so the digits are only text until Return commits
        // them as one value.
        QTest::keyClick(pair.spinBox, Qt::Key_Return);
        EXPECT_EQ(pair.slider->minimum(), c.newLo) << c.typed;
        EXPECT_EQ(pair.slider->maximum(), c.newHi) << c.typed;
        EXPECT_EQ(pair.slider->value(), c.typed);
    }
}

TEST(SliderSpinner, NeverBounces) {
    TamiroDoubleSliderSpinner pair("Value");
    pair.spinBox->setRange(0, 10);
    pair.setSliderRange(0, 10);
    pair.show();
    // The slider is sized after show(), once the layout has placed it, so the click below meets a
    // known width.
    pair.slider->resize(115, 12);
    QSignalSpy fromSlider(pair.slider, qOverload<double>(&TamiroDoubleSliderBase::valueChanged));
    QSignalSpy fromSpin(pair.spinBox, qOverload<double>(&QDoubleSpinBox::valueChanged));
    mouse(*pair.slider, QEvent::MouseButtonPress, QPointF(4 + 53, 6), Qt::LeftButton, Qt::LeftButton);
    // A change is signalled once, by the control the user moved; the partner follows silently. If
    // both signalled, each would set the other again.
    EXPECT_EQ(fromSlider.count(), 1);
    EXPECT_EQ(fromSpin.count(), 0);
    // The box keeps three decimals, so the two values need only agree to within 1e-3.
    EXPECT_NEAR(pair.spinBox->value(), pair.slider->value(), 1e-3);
    mouse(*pair.slider, QEvent::MouseButtonRelease, QPointF(4 + 53, 6), Qt::LeftButton, Qt::NoButton);
    // Drops what the press and release signalled, so that the zero below speaks only of the box's
    // own change.
    fromSlider.clear();
    pair.spinBox->setValue(2.0);
    EXPECT_EQ(fromSpin.count(), 1);
    EXPECT_EQ(fromSlider.count(), 0);
    EXPECT_DOUBLE_EQ(pair.slider->value(), 2.0);
}

TEST(SliderSpinner, LayoutAndControls) {
    TamiroIntSliderSpinner labelled("Samples");
    ASSERT_NE(labelled.label(), nullptr);
    EXPECT_EQ(labelled.label()->font().pixelSize(), 10);
    labelled.setControlsEnabled(false);
    EXPECT_FALSE(labelled.slider->isEnabled());
    EXPECT_FALSE(labelled.spinBox->isEnabled());
    EXPECT_TRUE(labelled.label()->isEnabled());
    TamiroIntSliderSpinner bare("");
    EXPECT_EQ(bare.label(), nullptr);
    EXPECT_EQ(bare.spinBox->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    bare.setIndent(19);  // no spacer: nothing happens

    // With a label widget of the owner's: label and box above, indent and slider below.
    auto* own = new QLabel("Own");
    // The layout makes the label widget a child of the pair, which then deletes it, so it is
    // created with new and never freed here.
    TamiroDoubleSliderSpinner withWidget("", nullptr, true, own);
    auto* grid = qobject_cast<QGridLayout*>(withWidget.layout());
    ASSERT_NE(grid, nullptr);
    int row, column, rowSpan, columnSpan;
    grid->getItemPosition(grid->indexOf(own), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(QPoint(column, row), QPoint(0, 0));
    grid->getItemPosition(grid->indexOf(withWidget.spinBox), &row, &column, &rowSpan, &columnSpan);
    EXPECT_EQ(QPoint(column, row), QPoint(1, 0));
    withWidget.setIndent(19);
    withWidget.resize(200, 40);
    withWidget.show();
    EXPECT_GE(withWidget.slider->x(), 19);
}

// A screen reader names the pair's spin box, its keyboard control, by the pair's label or by the
// owner's label widget.
TEST(SliderSpinner, TheLabelNamesTheSpinBox) {
    TamiroIntSliderSpinner own("Samples");
    TamiroDoubleSliderSpinner owners("", nullptr, true, new QLabel("Exposure"));
    // The common base class lets an int box and a double box share one table.
    const std::pair<QAbstractSpinBox*, const char*> cases[] = {{own.spinBox, "Samples"},
                                                               {owners.spinBox, "Exposure"}};
    for (const auto& [spin, name] : cases) {
        // Qt keeps the interface and frees it itself, so it must not be deleted here.
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(spin);
        ASSERT_TRUE(face) << name;
        EXPECT_EQ(face->text(QAccessible::Name).toStdString(), name);
    }
}

// A slider alone is reached by Tab and stepped by the keys a Qt slider takes; a pair's slider
// leaves both to its spin box, and a slider beside an edit to the edit.
TEST(Slider, TheKeysStepASliderThatHasNoSpinBox) {
    TamiroDoubleSlider opacity;
    opacity.setRange(1, 100);
    opacity.setSteps(1, 10);
    opacity.setValue(25);
    TamiroIntSlider quality;
    quality.setRange(0, 4);
    TamiroDoubleSlider unit;  // unset steps: a hundredth and a tenth of 0 to 1
    const struct {
        // The rows run in order and each starts from the value the row before left on that slider,
        // so they cannot be reordered. For 0..4 a hundredth and a tenth are both below 1, so the
        // arrow and the page key each step the int slider by 1: 0, 1, 2. For 0..1, Right gives
        // 0.01 and Page Up adds 0.1, making 0.11.
        QWidget* slider;
        Qt::Key key;
        double after;
    } presses[] = {
        {&opacity, Qt::Key_Right, 26}, {&opacity, Qt::Key_Up, 27},     {&opacity, Qt::Key_Left, 26},
        {&opacity, Qt::Key_Down, 25},  {&opacity, Qt::Key_PageUp, 35}, {&opacity, Qt::Key_PageDown, 25},
        {&opacity, Qt::Key_End, 100},  {&opacity, Qt::Key_Right, 100}, {&opacity, Qt::Key_Home, 1},
        {&opacity, Qt::Key_Left, 1},   {&quality, Qt::Key_Right, 1},   {&quality, Qt::Key_PageUp, 2},
        {&quality, Qt::Key_End, 4},    {&quality, Qt::Key_Down, 3},    {&unit, Qt::Key_Right, 0.01},
        {&unit, Qt::Key_PageUp, 0.11}, {&unit, Qt::Key_End, 1},        {&unit, Qt::Key_PageDown, 0.9},
    };
    QSignalSpy told(&opacity, &TamiroDoubleSliderBase::valueChanged);
    for (const auto& press : presses) {
        EXPECT_EQ(press.slider->focusPolicy(), Qt::StrongFocus);
        QTest::keyClick(press.slider, press.key);
        const double now = press.slider == &quality ? double(quality.value())
                           : press.slider == &unit  ? unit.value()
                                                    : opacity.value();
        EXPECT_NEAR(now, press.after, 1e-9) << "key " << int(press.key);
    }
    // Ten of the presses go to this slider; Right at 100 and Left at 1 change nothing, which
    // leaves 8 signals. The last one is Home's, with the value 1.
    EXPECT_EQ(told.count(), 8) << "once a step, not at the ends";
    EXPECT_DOUBLE_EQ(told.last().at(0).toDouble(), 1.0);

    TamiroDoubleSliderSpinner pair("Samples");
    TamiroSliderEdit edit;
    EXPECT_EQ(pair.slider->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(edit.slider()->focusPolicy(), Qt::NoFocus);
}

TEST(TooltipSlider, ShowsItsValueWhileHoveredAndHidesItAfter) {
    TamiroTooltipSlider s;
    s.resize(115, 14);
    s.show();
    s.setValue(0.5);
    const QPoint c = s.handleCenter();
    mouse(s, QEvent::MouseMove, c, Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QString("0.500"));
    // 40 px to the right is off the handle, so the hover ends although the pointer is still over
    // the slider.
    mouse(s, QEvent::MouseMove, QPointF(c.x() + 40, c.y()), Qt::NoButton, Qt::NoButton);
    EXPECT_FALSE(s.isHovered());
    // Waits at most 100 times 10 ms and stops as soon as the tip is gone.
    for (int i = 0; i < 100 && QToolTip::isVisible(); ++i) QTest::qWait(10);  // the tip fades out
    EXPECT_FALSE(QToolTip::isVisible());
}

TEST(SliderEdit, TypedValueIsShownAsTypedUnlessClamped) {
    TamiroSliderEdit edit;
    edit.slider()->setRange(0, 2);
    edit.edit()->clear();
    // The keys arrive one at a time, and each change sets the slider. If the slider's answer were
    // written back, "1" would turn into "1.000" before the point was typed.
    QTest::keyClicks(edit.edit(), "1.5");
    EXPECT_DOUBLE_EQ(edit.slider()->value(), 1.5);
    EXPECT_EQ(edit.edit()->text(), QString("1.5"));
    edit.edit()->clear();
    // 7 is beyond the maximum 2, so the text no longer matches the slider and is replaced by the
    // clamped value with three decimals.
    QTest::keyClicks(edit.edit(), "7");
    EXPECT_DOUBLE_EQ(edit.slider()->value(), 2.0);
    EXPECT_EQ(edit.edit()->text(), QString("2.000"));
}

}  // namespace
}  // namespace kestrix
