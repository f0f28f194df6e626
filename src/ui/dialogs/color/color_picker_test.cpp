// The colour picker: display and integer forms, presets, the K row, ranges and colour spaces,
// the recent colours and closing on focus loss, and the swatch that opens it.
#include "src/ui/dialogs/color/color_picker.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <memory>

#include "src/ui/dialogs/color/color_functions.h"
#include "src/ui/widgets/color_widgets.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

// Drives a real picker through its public controls as a user would, and judges it by what the
// controls then show and by the colours that colorChanged carried. Each test begins with open(),
// which points the fixture at a new picker and a new signal recorder; type() enters values and
// last() reads the newest recorded colour. Colour space, range and recent colours belong to the
// process, so they are reset before and after each test, while within one test they carry from
// picker to picker. The focus tests also need a second window and a pumped event loop, because a
// picker commits only once focus has moved elsewhere.
class ColorPicker : public ::testing::Test {
protected:
    void SetUp() override { TamiroColorPicker::resetSharedState(); }
    // The picker may already have deleted itself; the guarded pointer is then null and the delete
    // does nothing.
    void TearDown() override {
        delete picker.data();
        TamiroColorPicker::resetSharedState();
    }
    // The recorder is attached after construction, so nothing emitted by the constructor is
    // counted. A second call repoints both picker and spy, but a reference kept from the first
    // call still names the earlier picker, which is why tests that reopen go on through picker.
    TamiroColorPicker& open(const QColor& initial) {
        picker = new TamiroColorPicker(initial, nullptr);
        spy = std::make_unique<QSignalSpy>(picker.data(), &TamiroColorPicker::colorChanged);
        return *picker;
    }
    // Types into a field as a user would: the number, then Enter.
    template <typename Field>
    static void type(Field* field, const QString& text) {
        // Selecting the old text first makes the typed number replace it instead of being inserted
        // into it.
        field->textField()->selectAll();
        QTest::keyClicks(field->textField(), text);
        QTest::keyClick(field->textField(), Qt::Key_Return);
    }
    // Gives an invalid QColor until something has been emitted since the picker was opened or the
    // spy cleared.
    QColor last() const { return spy->isEmpty() ? QColor() : spy->last().at(0).value<QColor>(); }
    // The picker shown with its red field focused, `red` typed in unless it is empty, then the
    // focus taken to a field of another window, which commits the picker.
    static void focusRedThenLeave(TamiroColorPicker& p, QLineEdit& elsewhere,
                                  const QString& red = QString()) {
        p.show();
        p.activateWindow();
        p.redField->setFocus();
        // Lets the activation and focus changes arrive, so that the picker really holds the focus
        // before it is taken away.
        QApplication::processEvents();
        // The keys reach redInt although redField was given the focus, because QTest sends them
        // straight to the widget it is passed.
        if (!red.isEmpty()) type(p.redInt, red);
        elsewhere.window()->activateWindow();
        elsewhere.setFocus();
        QApplication::processEvents();
    }

    // Guarded, so it turns null when the picker deletes itself; the recent-colours test relies on
    // that.
    QPointer<TamiroColorPicker> picker;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(ColorPicker, OpensWithItsColourInEveryControlAndNoPreset) {
    const QColor start = QColor::fromRgbF(0.25, 0.5, 0.75);
    TamiroColorPicker& p = open(start);
    EXPECT_EQ(p.previousSwatch->color(), start);
    EXPECT_EQ(p.currentSwatch->color(), start);
    EXPECT_EQ(p.colourMap->color(), start);
    EXPECT_NEAR(p.redField->value(), 0.25, 1e-3);
    EXPECT_EQ(p.blueInt->value(), start.blue());
    // QColor keeps each channel in 16 bits, so 0.75 comes back as 49151/65535, about 0.74999, and
    // an exact comparison would fail.
    EXPECT_NEAR(p.blueSlider->value(), 0.75, 1e-4);
    EXPECT_EQ(p.naturalPresetCombo->currentIndex(), -1);
    EXPECT_EQ(p.artificialPresetCombo->currentIndex(), -1);
    EXPECT_EQ(p.naturalPresetCombo->count(), 7);
    EXPECT_EQ(p.artificialPresetCombo->count(), 6);
    EXPECT_EQ(p.artificialPresetCombo->itemText(0), QString("Fluorescent: \"Daylight\""));
    EXPECT_EQ(p.colourMap->size(), QSize(242, 242));
    EXPECT_EQ(p.hueStrip->size(), QSize(20, 242));
    EXPECT_EQ(p.recentSwatches[0]->size(), QSize(24, 32));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p.channelFunction(i)->referenceColor(), start) << i;
}

TEST_F(ColorPicker, DisplayModeShowsTheEncodingAndTypingDecodes) {
    TamiroColorPicker& p = open(QColor(128, 0, 0));
    p.colourSpaceCombo->setCurrentIndex(1);
    // The colour itself stays linear: 128/255 is about 0.502, which encodes to about 0.737, shown
    // as 188. Typing 188 goes the other way and must give 128 again.
    EXPECT_EQ(p.redInt->value(), 188);
    type(p.redInt, "188");
    EXPECT_EQ(last().red(), 128);

    p.rangeCombo->setCurrentIndex(1);
    type(p.greenInt, "12");
    // Whole numbers do not survive both directions at the dark end: a linear 1 is shown as 12, yet
    // a typed 12 decodes to less than one whole step and reads as 0.
    EXPECT_EQ(last().green(), 0);
    type(p.blueInt, "255");
    EXPECT_EQ(last().blue(), 255);
    EXPECT_EQ(p.blueInt->value(), 255);

    p.rangeCombo->setCurrentIndex(0);
    type(p.redField, "0.735");
    EXPECT_NEAR(last().redF(), dec(0.735f), 1e-4);
    // A fixed number beside the comparison with dec(), so that a mistake in dec() itself cannot
    // pass unnoticed.
    EXPECT_NEAR(last().redF(), 0.4995, 2e-4);
}

TEST_F(ColorPicker, ANumberTypedPastAFieldsRangeIsHeldAtItsEnd) {
    TamiroColorPicker& p = open(QColor::fromRgbF(0.25, 0.5, 0.75));
    p.rangeCombo->setCurrentIndex(0);
    const struct {
        TamiroDoubleSpinBox* field;
        const char* typed;
        double held;
    } unit[] = {
        {p.redField, "1.5", 1.0},    {p.greenField, "-0.5", 0.0}, {p.blueField, "7", 1.0},
        {p.valueField, "1.25", 1.0}, {p.satField, "1,5", 1.0},    {p.kelvinField, "500", 1000.0},
    };
    for (const auto& c : unit) {
        type(c.field, c.typed);
        EXPECT_NEAR(c.field->value(), c.held, 1e-9) << c.typed;
    }
    EXPECT_NEAR(last().valueF(), 1.0, 1e-3) << "the held value is the colour's";
    p.rangeCombo->setCurrentIndex(1);
    const struct {
        TamiroIntSpinBox* field;
        const char* typed;
        int held;
    } bytes[] = {
        {p.redInt, "300", 255}, {p.greenInt, "-4", 0}, {p.satInt, "999", 255}, {p.hueInt, "400", 359}};
    for (const auto& c : bytes) {
        type(c.field, c.typed);
        EXPECT_EQ(c.field->value(), c.held) << c.typed;
    }
    // Red was held at 255 first, and the later hue of 359 at full saturation still leaves red the
    // largest channel, so it keeps the full value.
    EXPECT_EQ(last().red(), 255);
}

TEST_F(ColorPicker, LinearHalfRedShowsAs0735WhenDisplayed) {
    TamiroColorPicker& p = open(QColor::fromRgbF(0.5, 0.0, 0.0));
    EXPECT_NEAR(p.redField->value(), 0.5, 1e-3);
    p.colourSpaceCombo->setCurrentIndex(1);
    EXPECT_NEAR(p.redField->value(), 0.735, 1e-3);
    // A linear integer 1 shows as 12.
    open(QColor(1, 0, 0));
    // The new picker opens in display mode without being told, since the colour space chosen in
    // the first one is remembered for the process.
    EXPECT_EQ(picker->redInt->value(), 12);
}

TEST_F(ColorPicker, ChangingTheRangeEmitsNothingAndTheColourSpaceTheSameColourOnce) {
    const QColor start = QColor::fromRgbF(0.1, 0.6, 0.3);
    TamiroColorPicker& p = open(start);
    spy->clear();
    p.rangeCombo->setCurrentIndex(1);
    EXPECT_EQ(spy->count(), 0);
    // Range 1 turns all six stacks to their integer page; it changes only how the numbers are
    // written, so there is no colour to emit.
    for (QStackedWidget* stack : p.stacks) EXPECT_EQ(stack->currentIndex(), 1);
    p.colourSpaceCombo->setCurrentIndex(1);
    ASSERT_EQ(spy->count(), 1);
    // Changing the space alters how the colour is shown, not the linear colour itself, so the one
    // emission carries the starting colour.
    EXPECT_EQ(last(), start);
    EXPECT_EQ(p.channelFunction(0)->colorSpace, 1);
    EXPECT_EQ(TamiroColorPicker::rememberedColorSpace(), 1);
    EXPECT_EQ(TamiroColorPicker::rememberedRange(), 1);
}

TEST_F(ColorPicker, APresetGivesItsBlackBodyColourAndKeepsItsComboUntilTheNextEdit) {
    TamiroColorPicker& p = open(QColor::fromRgbF(0.5, 0.5, 0.5));
    // Gives the artificial combo a selection first, so that the next choice has something to
    // clear.
    p.artificialPresetCombo->setCurrentIndex(2);
    spy->clear();
    p.naturalPresetCombo->setCurrentIndex(0);  // "Clear Sky"
    ASSERT_EQ(spy->count(), 1);
    const QColor sky = kelvinToColor(12000.0f, 0);
    EXPECT_NEAR(last().redF(), sky.redF(), 2e-3);
    EXPECT_NEAR(last().greenF(), sky.greenF(), 2e-3);
    EXPECT_NEAR(last().blueF(), sky.blueF(), 2e-3);
    EXPECT_EQ(p.naturalPresetCombo->currentText(), QString("Clear Sky"));
    EXPECT_EQ(p.artificialPresetCombo->currentIndex(), -1);
    EXPECT_NEAR(p.kelvinField->value(), 12000, 120);

    // The same temperature again from the other combo: nothing to emit, the first combo clears.
    p.artificialPresetCombo->setCurrentIndex(0);  // 6500 K differs; then back to the sky
    spy->clear();
    p.naturalPresetCombo->setCurrentIndex(2);  // "Cloudy Sky", 6500 K, the slider's value already
    // With the slider already at 6500 no change of value occurs, so the switch from one combo to
    // the other has to happen without an emission.
    EXPECT_EQ(spy->count(), 0);
    EXPECT_EQ(p.artificialPresetCombo->currentIndex(), -1);
    EXPECT_EQ(p.naturalPresetCombo->currentIndex(), 2);

    // Any other edit clears both.
    type(p.greenField, "0.2");
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(p.naturalPresetCombo->currentIndex(), -1);
    EXPECT_EQ(p.artificialPresetCombo->currentIndex(), -1);
}

TEST_F(ColorPicker, TheKelvinRowFollowsEveryColourAndAGreyShowsHueZero) {
    TamiroColorPicker& p = open(kelvinToColor(3000.0f, 0));
    EXPECT_NEAR(p.kelvinField->value(), 3000, 60);
    // The slider runs from 0 to 1 over 1000 to 15000 K, so 3000 K sits at 2000/14000, about 0.143.
    EXPECT_NEAR(p.kelvinSlider->value(), (p.kelvinField->value() - 1000) / 14000, 1e-6);
    open(QColor(90, 90, 90));
    EXPECT_EQ(picker->hueInt->value(), 0);
    EXPECT_EQ(picker->hueField->value(), 0.0);
    EXPECT_EQ(picker->hueSlider->value(), 0.0);
}

// A temperature typed into the K row comes back from the colour it sets, in this picker and in
// one opened on that colour: at the ends of the row's range, past them and at round values.
TEST_F(ColorPicker, ATemperatureTypedComesBackThroughItsColour) {
    // The pairs 1000 and 1001, and 14999 and 15000, require temperatures one kelvin apart to give
    // colours that can still be told apart.
    const struct {
        const char* typed;
        double shown;
    } cases[] = {
        {"1000", 1000}, {"6500", 6500}, {"15000", 15000}, {"500", 1000},    {"20000", 15000}, {"2000", 2000},
        {"3500", 3500}, {"5300", 5300}, {"10000", 10000}, {"14000", 14000}, {"14999", 14999}, {"1001", 1001},
    };
    for (const auto& c : cases) {
        TamiroColorPicker& p = open(QColor(90, 90, 90));
        type(p.kelvinField, c.typed);
        EXPECT_EQ(p.kelvinField->value(), c.shown) << c.typed;
        EXPECT_NEAR(p.kelvinSlider->value(), (c.shown - 1000) / 14000, 1e-6) << c.typed;
        // Copied before the picker goes; the next one is handed only this colour, so the exact
        // temperature has to be found again from it.
        const QColor set = last();
        delete picker.data();
        open(set);
        EXPECT_EQ(picker->kelvinField->value(), c.shown) << c.typed;
        delete picker.data();
    }
}

TEST_F(ColorPicker, AGreyOffersTheColoursOfTheHueItsFieldsShow) {
    // Qt gives a grey no hue; the fields show hue 0, and the map, the S row and an S edit follow.
    TamiroColorPicker& p = open(QColor(255, 255, 255));
    ASSERT_EQ(p.hueField->value(), 0.0);
    // White has value 1, so full saturation at hue 0 is pure red. The conversion by toRgb()
    // matters because QColor equality also compares the colour model, and an HSV red would not
    // equal an RGB one.
    EXPECT_EQ(p.channelFunction(ColorFunction_OneChannel::kSaturation)->colorAt(1.0f).toRgb(),
              QColor(255, 0, 0));
    type(p.satField, "0.5");
    EXPECT_EQ(last().toRgb().red(), 255);
    // With value 1 and hue 0, red stays at 1 while green and blue become 1 × (1 − 0.5) = 0.5.
    EXPECT_NEAR(last().greenF(), 0.5, 2e-3);
    EXPECT_NEAR(last().blueF(), 0.5, 2e-3);

    open(QColor(128, 128, 128));
    type(picker->satInt, "255");
    EXPECT_EQ(last().toRgb(), QColor(128, 0, 0));

    // The map's top right corner: full saturation and value.
    open(QColor(0, 0, 0));
    // The map is 242 pixels square, so this point lies one pixel inside the right and top edges
    // and must already count as full saturation and value.
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(240, 1),
                      picker->colourMap->mapToGlobal(QPoint(240, 1)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(picker->colourMap, &press);
    EXPECT_EQ(last().toRgb(), QColor(255, 0, 0));
    EXPECT_EQ(picker->currentSwatch->color().toRgb(), QColor(255, 0, 0));
}

TEST_F(ColorPicker, AnHsvEditKeepsTheHueThroughZeroSaturation) {
    TamiroColorPicker& p = open(QColor::fromHsvF(0.6, 0.8, 0.8));
    type(p.satField, "0");
    type(p.satField, "0.5");
    // Zero saturation makes a grey, from which no hue can be read back, so the picker has to hold
    // on to 0.6 itself between the two edits.
    EXPECT_NEAR(last().hsvHueF(), 0.6, 2e-3);
}

TEST_F(ColorPicker, FocusLeavingCommitsOnceAndTheRecentListKeepsTwenty) {
    QWidget outside;
    auto* edit = new QLineEdit(&outside);
    outside.show();
    for (int i = 0; i < 21; ++i) {
        TamiroColorPicker& p = open(QColor(10, 20, 30));
        focusRedThenLeave(p, *edit, QString::number(40 + i));
        EXPECT_EQ(p.result(), QDialog::Accepted) << i;
        // processEvents() does not run deferred deletions here, so they are flushed by name. The
        // reference p is dead after this line, which is why the result is read before it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(picker.isNull()) << "the picker deletes itself";
    }
    const QList<QColor>& recent = TamiroColorPicker::recentColors();
    ASSERT_EQ(recent.size(), 20);
    // The reds typed were 40 to 60, newest first in the list, so 60 leads, 41 ends it and 40 has
    // dropped out.
    EXPECT_EQ(recent.first().red(), 60);
    EXPECT_EQ(recent.last().red(), 41) << "the oldest went";

    // Closed without a change: nothing added; recent swatches of a new picker show the list.
    TamiroColorPicker& p = open(QColor(1, 2, 3));
    EXPECT_EQ(p.recentSwatches[0]->color().red(), 60);
    focusRedThenLeave(p, *edit);
    EXPECT_EQ(TamiroColorPicker::recentColors().size(), 20);
    // The list is already full, so its size would stay 20 even if a colour were added; the
    // unchanged first entry is what shows that none was.
    EXPECT_EQ(TamiroColorPicker::recentColors().first().red(), 60);
}

// The twenty recent swatches are one Tab stop: the arrow keys move between them, Tab leaves them
// for the presets and comes back to the one focused last, and Space takes its colour.
TEST_F(ColorPicker, TheRecentSwatchesAreOneTabStopWalkedByTheArrowKeys) {
    QWidget outside;
    auto* edit = new QLineEdit(&outside);
    outside.show();
    // Twelve commits with reds 100 to 111 fill swatches 0 to 11 newest first, so swatch i holds
    // red 111 − i and swatches 12 to 19 stay empty.
    for (int i = 0; i < 12; ++i) {
        focusRedThenLeave(open(QColor(10, 20, 30)), *edit, QString::number(100 + i));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    TamiroColorPicker& p = open(QColor(1, 2, 3));
    p.show();
    p.activateWindow();
    // A widget reports focus only while its window is active, so the walk cannot start before
    // that.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    p.currentSwatch->setFocus();
    QApplication::processEvents();
    const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    };
    // Gives the index of the focused swatch, 100 for the natural preset combo, or -1 for anything
    // else.
    const auto focused = [&p]() -> int {
        for (int i = 0; i < TamiroColorPicker::kRecentCount; ++i)
            if (p.recentSwatches[i]->hasFocus()) return i;
        return p.naturalPresetCombo->hasFocus() ? 100 : -1;
    };
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), 0);
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), 100) << "one Tab passes all twenty";
    const struct {
        int key;
        // The swatches behave as two rows of ten: Up and Down move by 10, Left and Right by 1 and
        // across the row break, as in 10 to 9. Nothing wraps, so Down from 12, Up from 1, Right
        // from 19 and Left from 0 stay put.
        int to;
    } walk[] = {{Qt::Key_Right, 1},  {Qt::Key_Right, 2}, {Qt::Key_Down, 12}, {Qt::Key_Down, 12},
                {Qt::Key_Left, 11},  {Qt::Key_Up, 1},    {Qt::Key_Up, 1},    {Qt::Key_End, 19},
                {Qt::Key_Right, 19}, {Qt::Key_Home, 0},  {Qt::Key_Left, 0},  {Qt::Key_Down, 10},
                {Qt::Key_Left, 9},   {Qt::Key_Right, 10}};
    press(Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_EQ(focused(), 0);
    for (const auto& step : walk) {
        press(step.key);
        EXPECT_EQ(focused(), step.to) << step.key;
    }
    press(Qt::Key_Tab);
    EXPECT_EQ(focused(), 100);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    // The walk ended on swatch 10, so the group is entered there and no longer at 0.
    EXPECT_EQ(focused(), 10) << "back to the swatch focused last";
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(p.currentSwatch->hasFocus());

    // Space takes the focused swatch's colour; an empty swatch gives none.
    p.recentSwatches[3]->setFocus();
    spy->clear();
    press(Qt::Key_Space);
    ASSERT_EQ(spy->count(), 1);
    // Swatch 3 holds 111 − 3 = 108; swatch 15 is empty, so Space on it leaves the count at 1.
    EXPECT_EQ(last().red(), 108);
    p.recentSwatches[15]->setFocus();
    press(Qt::Key_Space);
    EXPECT_EQ(spy->count(), 1);
    // The mouse picks as before, and the swatch it pressed becomes the group's stop.
    QTest::mousePress(p.recentSwatches[5], Qt::LeftButton);
    ASSERT_EQ(spy->count(), 2);
    EXPECT_EQ(last().red(), 106);
    EXPECT_EQ(focused(), 5);
    // Just the group's current stop accepts Tab; the swatch it moved from drops to click focus,
    // which keeps it reachable by mouse and by setFocus() but out of the Tab order.
    EXPECT_EQ(p.recentSwatches[5]->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(p.recentSwatches[3]->focusPolicy(), Qt::ClickFocus);
    delete picker.data();
}

TEST_F(ColorPicker, AComboListDoesNotCloseThePicker) {
    TamiroColorPicker& p = open(QColor(10, 20, 30));
    p.show();
    p.activateWindow();
    p.colourSpaceCombo->setFocus();
    QApplication::processEvents();
    p.colourSpaceCombo->showPopup();
    QApplication::processEvents();
    // The open list takes the focus in a window of its own, which must not be taken for the user
    // leaving the picker.
    EXPECT_TRUE(p.isVisible());
    EXPECT_NE(p.result(), QDialog::Accepted);
    p.colourSpaceCombo->hidePopup();
}

TEST_F(ColorPicker, TheSwatchOpensThePickerAndFollowsItLive) {
    installColorPicker();
    TamiroColorButton button(nullptr);
    button.setColor(QColor(0, 255, 0));
    button.show();
    button.click();
    // The button's picker is found among its child objects; the fixture's own picker stays null in
    // this test, so the one opened here is deleted by hand.
    auto* opened = button.findChild<TamiroColorPicker*>();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->initialColor(), QColor(0, 255, 0));
    type(opened->redInt, "200");
    // The button takes the new colour while the picker is still open, with no commit needed, and
    // green keeps its 255.
    EXPECT_EQ(button.color().red(), 200);
    EXPECT_EQ(button.color().green(), 255);
    delete opened;
    // The factory outlives this test, so it is removed to keep swatches in later tests from
    // opening the picker.
    setColorPickerFactory(nullptr);
}

}  // namespace
}  // namespace kestrix
