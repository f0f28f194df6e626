// Drag spin boxes driven through real key, mouse and wheel events on the offscreen platform.
#include "src/ui/widgets/spin_box.h"

#include <gtest/gtest.h>

#include <QFocusEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <climits>

namespace kestrix {
namespace {

// Selecting everything first makes the typed text replace the shown one, affixes included. The
// keys arrive one by one, so the box validates each partial text before Return, sent to the box
// itself, commits what is left.
template <typename Box>
void typeAndCommit(Box& box, const QString& text) {
    box.textField()->selectAll();
    QTest::keyClicks(box.textField(), text);
    QTest::keyClick(&box, Qt::Key_Return);
}

// sendEvent delivers at once, so the box has handled the event when the call returns, and the real
// cursor does not move. The button argument is the one that changed, held lists those still down:
// a release passes none.
void mouse(QWidget& w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, local, w.mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(&w, &event);
}

// A press on the box's text area that reaches the box itself (no step button under it).
void press(QWidget& w, QPoint local = {5, 5}) {
    mouse(w, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
}
// A move has no changed button, so the left one appears in the held set alone. Local positions may
// lie outside the box: y = -1 is the first pixel above its top edge.
void moveHeld(QWidget& w, QPoint local) { mouse(w, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton); }
void release(QWidget& w, QPoint local) {
    mouse(w, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}
// Shown at a fixed place with room above it for the drags.
void showForMouse(QWidget& w) {
    // With a height of 22, local y from 0 to 21 is inside the box, which is what decides whether a
    // move can start a drag.
    w.resize(100, 22);
    w.move(300, 300);
    w.show();
}
// A press, a first pixel up, then on to y.
void dragUp(QWidget& w, int y) {
    // The move to -1 starts the drag and counts no step itself. The pixels after it count, so y =
    // -2 gives one step and y = -3 gives two.
    press(w);
    moveHeld(w, {5, -1});
    moveHeld(w, {5, y});
}

// All commits go to one box, so each starts from the value the previous one left.
TEST(SpinBoxTyping, IntegerKeepsTheLeadingNumber) {
    TamiroIntSpinBox box;
    box.setRange(0, 100);
    box.show();
    box.setFocus();
    typeAndCommit(box, "12abc");
    EXPECT_EQ(box.value(), 12);
    // A fraction is cut, not run into the number.
    typeAndCommit(box, "2.5");
    // Run together, the digits would make 25, which lies inside the range and so would not be
    // caught by clamping.
    EXPECT_EQ(box.value(), 2);
    typeAndCommit(box, "0.75");
    EXPECT_EQ(box.value(), 0);
    // Cut to -3, the number still lies below the minimum, so the box ends at 0.
    typeAndCommit(box, "-3.5");
    EXPECT_EQ(box.value(), 0);
    // Behind a prefix (the shutter speed's "1/") as well.
    box.setPrefix("1/");
    // The number has to be read from behind the prefix: taken from the start of the text, 1/25
    // would give 1.
    typeAndCommit(box, "25x");
    EXPECT_EQ(box.value(), 25);
    EXPECT_EQ(box.text(), QString("1/25"));
}

// Every row gets a new box, and its start differs from the expected value, so a typed text that is
// dropped whole shows up as a failure. Rows such as 2.1234 also rely on the box keeping three
// decimals.
TEST(SpinBoxTyping, DoubleCases) {
    struct Case {
        double start;
        QString typed;
        double expected;
        // A range that reaches 1000 lets the C locale read a comma as a group separator.
        double limit = 100;
        QString prefix = "";
    } cases[] = {
        {0.0, "1,5", 1.5},
        {0.0, "2.1234", 2.123},
        {0.0, "-3,25", -3.25},
        {5.0, "0,5", 0.5, 10000},
        {0.0, "1,5", 1.5, 10000},
        {0.0, "-10,25", -10.25, 10000},
        {5.0, "1e3", 1000, 10000},
        {5.0, "2.5E2", 250, 10000},
        {5.0, "1,5e-2", 0.015, 10000},
        {5.0, "1e3", 100},
        {5.0, "-1e9", -100},
        // An exponent begun but not finished when the value is committed: the number before it.
        {5.0, "45e", 45},
        {5.0, "2,5E-", 2.5},
        {5.0, "-3e+", -3},
        // The camera's F-number: the prefix stays out of the number.
        {8.0, "2,8", 2.8, 1000000, "f "},
        {8.0, "2.8abc", 2.8, 1000000, "f "},
        {8.0, "1e1", 10, 1000000, "f "},
        {8.0, "x5", 5, 1000000, "f "},
    };
    for (const Case& c : cases) {
        TamiroDoubleSpinBox box;
        // Rows with a prefix run from 0.001 up to their limit, the others from -limit to limit.
        // That is why 1e3 ends at 100 and -1e9 at -100 under the default limit.
        box.setRange(c.prefix.isEmpty() ? -c.limit : 0.001, c.limit);
        box.setPrefix(c.prefix);
        box.setValue(c.start);
        box.show();
        box.setFocus();
        typeAndCommit(box, c.typed);
        EXPECT_NEAR(box.value(), c.expected, 1e-9) << c.typed.toStdString();
    }
}

// A letter typed into a shown value, as a W meant for the viewport: the value stays whole, where
// reading the number before the letter made a field of view of 45 degrees one of 4.
TEST(SpinBoxTyping, ALetterInsideAValueIsRefused) {
    // In 45.000 the cursor positions mean before the 4 (0), between 4 and 5 (1), before the point
    // (2) and after it (3); in 1920 they fall before or between digits. The e matters because it
    // could begin an exponent.
    const struct {
        int cursor;
        char key;
    } keys[] = {{1, 'w'}, {0, 'w'}, {2, 'e'}, {3, 'q'}};
    for (const auto& k : keys) {
        SCOPED_TRACE(std::string(1, k.key) + " at " + std::to_string(k.cursor));
        TamiroDoubleSpinBox fov;
        fov.setRange(0.001, 179.999);
        fov.setDecimals(3);
        fov.setSuffix(QStringLiteral(" \u00b0"));
        fov.setValue(45);
        TamiroIntSpinBox width;
        width.setRange(16, 16384);
        width.setValue(1920);
        for (QAbstractSpinBox* box :
             {static_cast<QAbstractSpinBox*>(&fov), static_cast<QAbstractSpinBox*>(&width)}) {
            box->show();
            box->setFocus();
            QLineEdit* edit = box == &fov ? fov.textField() : width.textField();
            const QString before = edit->text();
            // A selection left by the focus would be replaced by the key instead of having the
            // letter inserted at the cursor.
            edit->deselect();
            edit->setCursorPosition(k.cursor);
            QTest::keyClick(edit, k.key);
            EXPECT_EQ(edit->text().toStdString(), before.toStdString());
            // The commit shows that the value behind the text is unharmed as well, not just the
            // text.
            QTest::keyClick(box, Qt::Key_Return);
        }
        EXPECT_DOUBLE_EQ(fov.value(), 45.0);
        EXPECT_EQ(width.value(), 1920);
    }
}

TEST(SpinBoxTyping, DeletingOnlyTheDecimalPointDropsTheFraction) {
    TamiroDoubleSpinBox box;
    box.setRange(0, 100);
    box.setValue(12.5);
    box.show();
    box.setFocus();
    ASSERT_EQ(box.text(), QString("12.500"));
    QLineEdit* edit = box.textField();
    // Position 3 is just behind the point of 12.500, so Backspace removes the point alone. The
    // remaining digits read as 12500 would be clamped to 100; the box has to give 12.
    edit->setCursorPosition(3);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.value(), 12.0);
}

// Calls validate and fixup directly: both rewrite the string they are given, so the tests look at
// the text as well as at the returned state.
TEST(SpinBoxTyping, SuffixIsStrippedAndAppendedAgain) {
    TamiroIntSpinBox box;
    box.setRange(0, 100);
    box.setSuffix(" px");
    QString text = "42x px";
    int pos = text.size();
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(text, QString("42 px"));
    // Qt calls fixup for a text that is not acceptable when it is committed. Here the number is
    // too large, so it is brought to the maximum and keeps its suffix.
    QString fix = "500 px";
    box.fixup(fix);
    EXPECT_EQ(fix, QString("100 px"));

    TamiroDoubleSpinBox dbl;
    dbl.setRange(0, 10);
    dbl.setSuffix(" m");
    QString d = "2,5 m";
    pos = d.size();
    EXPECT_EQ(dbl.validate(d, pos), QValidator::Acceptable);
    EXPECT_EQ(d, QString("2.5 m"));
    // With no digit to read, fixup still has to leave a number behind, here 0, followed by the
    // suffix.
    QString bad = "abc m";
    dbl.fixup(bad);
    EXPECT_EQ(bad, QString("0 m"));
}

// The rule for every input: validate may give any state, but an acceptable integer text must lie
// in the range, and fixup must always leave a number from -50 to 50.
TEST(SpinBoxTyping, OddTextNeverBreaksABox) {
    const QString inputs[] = {"",
                              "-",
                              ".",
                              ",",
                              "--5",
                              "1e999",
                              "99999999999999999999",
                              "-.",
                              "1,,2",
                              "<mixed>",
                              " px",
                              "12.34.56",
                              QString(300, QChar('9')),
                              "\u00e9\u00e9"};
    TamiroIntSpinBox ints;
    ints.setRange(-50, 50);
    ints.setSuffix(" px");
    TamiroDoubleSpinBox doubles;
    doubles.setRange(-50, 50);
    for (const QString& input : inputs) {
        QString a = input;
        int pos = a.size();
        const QValidator::State s = ints.validate(a, pos);
        if (s == QValidator::Acceptable) {
            bool ok = false;
            // Cuts the three characters of the suffix so that toInt sees the bare number.
            const int v = a.chopped(3).toInt(&ok);
            EXPECT_TRUE(!ok || (v >= -50 && v <= 50)) << input.toStdString();
        }
        QString b = input;
        pos = b.size();
        doubles.validate(b, pos);
        QString fa = input, fb = input;
        ints.fixup(fa);
        doubles.fixup(fb);
        EXPECT_TRUE(fa.endsWith(" px")) << input.toStdString();
        bool ok = false;
        const double v = fb.toDouble(&ok);
        EXPECT_TRUE(ok && v >= -50 && v <= 50) << input.toStdString() << " -> " << fb.toStdString();
    }
    // Twenty nines do not fit an int. The box must report the text as unfinished, which leaves it
    // to fixup, rather than accept an overflowed number.
    QString huge = "99999999999999999999";
    int pos = huge.size();
    EXPECT_EQ(ints.validate(huge, pos), QValidator::Intermediate);
}

// Shown and focused, standing for differing values of 0 to 10.
void showMixed(TamiroIntSpinBox& box) {
    // Qt shows the special-value text whenever the value equals the minimum, so setting 0 in a
    // range from 0 is what puts the mixed text on screen.
    box.setRange(0, 10);
    box.allowMixed = true;
    box.setSpecialValueText(mixedValueText);
    box.setValue(0);
    box.show();
    box.setFocus();
}

// The box already holds 0 while it shows the mixed text, and Qt emits valueChanged for a changed
// value only. Committing a typed 0 must still reach the listeners, or the differing values would
// not be set to 0.
TEST(SpinBoxMixed, MixedTextIsAcceptableAndCommittingTheMinimumEmits) {
    TamiroIntSpinBox box;
    showMixed(box);
    QString text = mixedValueText;
    int pos = 0;
    EXPECT_TRUE(box.isShowingMixed());
    EXPECT_EQ(box.validate(text, pos), QValidator::Acceptable);
    EXPECT_EQ(box.valueFromText(mixedValueText), 0);
    // Attached after the setup, so the spy counts the commit and not the box's initial values.
    QSignalSpy spy(&box, qOverload<int>(&QSpinBox::valueChanged));
    typeAndCommit(box, "0");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
}

// Leaving the field in any of these ways commits a typed minimum as Return does.
TEST(SpinBoxMixed, EveryWayOutOfTheFieldCommitsATypedMinimum) {
    struct Case {
        const char* name;
        void (*leave)(TamiroIntSpinBox&);
    };
    const Case cases[] = {
        {"focus out",
         [](TamiroIntSpinBox& b) {
             // Focus and activation changes are sent as events, so the test does not depend on how
             // the platform hands out focus; hide and close are called for real.
             QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
             QApplication::sendEvent(&b, &out);
         }},
        {"hide", [](TamiroIntSpinBox& b) { b.hide(); }},
        {"close", [](TamiroIntSpinBox& b) { b.close(); }},
        {"activation change",
         [](TamiroIntSpinBox& b) {
             QEvent change(QEvent::ActivationChange);
             QApplication::sendEvent(&b, &change);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TamiroIntSpinBox box;
        showMixed(box);
        EXPECT_TRUE(box.isShowingMixed());
        box.textField()->selectAll();
        QTest::keyClicks(box.textField(), "0");
        // Starts counting after the typing, so the single emission expected below comes from
        // leaving the field.
        QSignalSpy spy(&box, qOverload<int>(&QSpinBox::valueChanged));
        c.leave(box);
        EXPECT_EQ(spy.count(), 1);
        // A failed EXPECT does not stop the test, and reading the first entry of an empty spy
        // would be out of bounds.
        if (!spy.isEmpty()) {
            EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
        }
        EXPECT_EQ(box.value(), 0);
    }
}

// No emission at all may happen, neither for Escape nor for the two keys. A Qt spin box with its
// default keyboard tracking would already emit 5 and then 55 during typing.
TEST(SpinBoxKeys, EscapeRestoresWithoutAnyCommit) {
    TamiroIntSpinBox box;
    box.setRange(0, 100);
    box.setValue(7);
    box.show();
    box.activateWindow();
    box.setFocus();
    QSignalSpy spy(&box, qOverload<int>(&QSpinBox::valueChanged));
    box.textField()->selectAll();
    QTest::keyClicks(box.textField(), "55");
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_EQ(box.value(), 7);
    EXPECT_EQ(box.text(), QString("7"));
    EXPECT_EQ(spy.count(), 0);  // the typed text was never committed
}

TEST(SpinBoxMouse, RightButtonRestoresResetValueOnButtonsAndTextField) {
    TamiroDoubleSpinBox box;
    box.setRange(0, 10);
    box.resetValue = 2.5;
    showForMouse(box);
    box.setValue(7);
    // At x = 95 of a width of 100 the press falls on the step buttons, which belong to the box
    // itself.
    mouse(box, QEvent::MouseButtonPress, {95, 5}, Qt::RightButton, Qt::RightButton);
    EXPECT_DOUBLE_EQ(box.value(), 2.5);
    box.setValue(7);
    // The text field is a child widget and receives its own mouse events, so the box has to pick
    // this one up through its event filter.
    QMouseEvent up(QEvent::MouseButtonRelease, {5, 5}, box.textField()->mapToGlobal(QPoint(5, 5)),
                   Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    EXPECT_TRUE(QApplication::sendEvent(box.textField(), &up));
    EXPECT_DOUBLE_EQ(box.value(), 2.5);
    // With this policy Qt delivers right clicks as plain mouse events instead of offering them for
    // a context menu.
    EXPECT_EQ(box.contextMenuPolicy(), Qt::PreventContextMenu);
}

TEST(SpinBoxMouse, WheelIsIgnored) {
    TamiroIntSpinBox box;
    box.setRange(0, 10);
    box.setValue(5);
    box.show();
    // An angle of 120 is one notch of a common wheel. Left unaccepted, the event goes on to the
    // parent, so a panel can scroll with the pointer over a box.
    QWheelEvent wheel(QPointF(5, 5), box.mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&box, &wheel);
    EXPECT_FALSE(wheel.isAccepted());
    EXPECT_EQ(box.value(), 5);
}

TEST(SpinBoxMouse, SpinningSignalsComeInPairsPerPress) {
    TamiroIntSpinBox box;
    box.setRange(0, 10);
    showForMouse(box);
    QSignalSpy start(&box.emitter, &TamiroSpinBoxEmitter::startSpinning);
    QSignalSpy stop(&box.emitter, &TamiroSpinBoxEmitter::stopSpinning);
    for (int i = 0; i < 2; ++i) {
        press(box);
        EXPECT_TRUE(box.emitter.spinning);
        // The second round drags and the first is a plain click: both have to give exactly one
        // start and one stop.
        if (i == 1) moveHeld(box, {5, -20});
        release(box, {5, 5});
        EXPECT_FALSE(box.emitter.spinning);
    }
    EXPECT_EQ(start.count(), 2);
    EXPECT_EQ(stop.count(), 2);
}

TEST(SpinBoxDrag, MovesInsideNeverDragAndEachPixelOutsideIsOneStep) {
    TamiroDoubleSpinBox box;
    box.setRange(0, 100);
    box.setSingleStep(0.1);
    box.setValue(1.0);
    showForMouse(box);
    press(box);
    moveHeld(box, {6, 2});
    moveHeld(box, {7, 20});
    EXPECT_DOUBLE_EQ(box.value(), 1.0);
    EXPECT_FALSE(box.isDragging());
    // This move still leaves the value at 1.0; steps are counted from here.
    moveHeld(box, {7, -1});  // leaves the top edge: the drag starts here
    EXPECT_TRUE(box.isDragging());
    // From -1 to -26 is 25 pixels, each a step of 0.1: 1.0 + 2.5 = 3.5.
    moveHeld(box, {7, -26});
    EXPECT_NEAR(box.value(), 3.5, 1e-9);
    EXPECT_EQ(box.text(), QString("3.500"));
    // Ten pixels back down leave 15 steps: 1.0 + 1.5 = 2.5.
    moveHeld(box, {7, -16});
    EXPECT_NEAR(box.value(), 2.5, 1e-9);
    // A jump of at least the limit (the system moving the cursor) is ignored.
    moveHeld(box, {7, -16 - box.jumpLimit()});
    EXPECT_NEAR(box.value(), 2.5, 1e-9);
    release(box, {7, -16});
    EXPECT_FALSE(box.isDragging());
}

TEST(SpinBoxDrag, WrappingIntegerBoxCarriesThroughTheRange) {
    TamiroIntSpinBox box;
    box.setRange(0, 59);
    box.setWrapping(true);
    showForMouse(box);
    box.setValue(59);
    dragUp(box, -2);
    // One step past 59 comes out at 0, and bit 1 tells that the maximum was passed.
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.overflowBits, 1);
    // Back at the pixel where the drag began the total is zero, so the start value 59 returns.
    // Stepping down from 0 passes the minimum, hence bit 2.
    moveHeld(box, {5, -1});
    EXPECT_EQ(box.value(), 59);
    EXPECT_EQ(box.overflowBits, 2);
    release(box, {5, -1});
}

TEST(SpinBoxDrag, DegenerateAndFullRangesStaySane) {
    // A wrapping range of one value: a drag leaves it there.
    const auto dragSingleValue = [](auto& box, auto value) {
        box.setRange(value, value);
        box.setWrapping(true);
        showForMouse(box);
        // The width of the range, maximum minus minimum, is 0 here, so wrapping must not rest on a
        // plain division by it.
        dragUp(box, -40);
        EXPECT_DOUBLE_EQ(box.value(), value);
        release(box, {5, -40});
    };
    TamiroIntSpinBox single;
    dragSingleValue(single, 5);
    TamiroDoubleSpinBox flat;
    dragSingleValue(flat, 1.0);

    TamiroIntSpinBox full;
    full.setRange(INT_MIN, INT_MAX);
    full.setWrapping(true);
    full.setSingleStep(1 << 30);
    showForMouse(full);
    full.setValue(INT_MAX - 1);
    dragUp(full, -3);  // two steps of 2^30 pass INT_MAX and wrap to the bottom
    // 2147483646 + 2 x 1073741824 = 4294967294, less the 2^32 values of the range gives -2.
    // Neither the sum nor that count fits an int, so the wrapping needs wider arithmetic.
    EXPECT_EQ(full.value(), -2);
    EXPECT_EQ(full.overflowBits, 1);
    release(full, {5, -3});
}

TEST(SpinBoxSteps, StepOverflowBits) {
    TamiroIntSpinBox box;
    box.setRange(0, 23);
    box.setWrapping(true);
    box.setValue(23);
    box.stepBy(1);
    EXPECT_EQ(box.value(), 0);
    EXPECT_EQ(box.overflowBits, 1);
    box.stepBy(-1);
    EXPECT_EQ(box.value(), 23);
    EXPECT_EQ(box.overflowBits, 2);
    box.setValue(10);
    // From 10 to 11 passes neither end, so the step must also clear the bit left by the previous
    // one.
    box.stepBy(1);
    EXPECT_EQ(box.overflowBits, 0);
}

}  // namespace
}  // namespace kestrix
