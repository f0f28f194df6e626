/*
 * Drives real widgets to check the editors the links manager builds for each value type. A test
 * adds a link for a property, flushes, then reads widget state, or edits the widget and reads the
 * property back. The tests flush between a property change and the widget check, but read a
 * property straight after a widget edit, so a write that waited for the next flush would fail
 * them. Two parameterised suites run tables over the shared fixture: one for widget kind and
 * placement, one for read-only text. Tests that alter flags in a property description put them
 * back before they end.
 */
#include "src/ui/binding/property_editors.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "src/ui/binding/binding_fixture_test.h"
#include "src/ui/widgets/date_time_inputs.h"
#include "src/ui/widgets/geo_location.h"
#include "src/ui/widgets/separators.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyOwner;
using nebx::Variant;
using testing::BindingTest;

class Editors : public BindingTest {
protected:
    // Binds to the first owner if there is one, so a test can reach the same property afterwards
    // through owners.front(). The flush runs here, and callers can read the editor at once.
    PropertyUILink* row(const char* name, int flags = PropertyLayoutContext::kDefaultFlags) {
        PropertyOwner& a = owners.empty() ? newOwner() : *owners.front();
        PropertyLayoutContext context(grid);
        context.flags = flags;
        PropertyUILink* link = manager->addLink(context, prop(a, name));
        flush();
        return link;
    }
    // One link bound to the property of two owners whose values differ.
    PropertyUILink* mixedRow(const char* name, const Variant& first, const Variant& second, int flags = 0) {
        PropertyOwner& a = newOwner();
        PropertyOwner& b = newOwner();
        // Both values are set before the link exists, so the first flush already meets two owners
        // that disagree.
        prop(a, name)->setValue(first);
        prop(b, name)->setValue(second);
        PropertyLayoutContext context(grid);
        // The default of 0 differs from row(): without S, a number gets a plain spin box, the
        // editor that can show the mixed text.
        context.flags = flags;
        // b first, so that a's binding heads the chain and a's value is the one shown.
        PropertyUILink* link = manager->addLink(context, prop(b, name));
        // Adds a second binding to the existing link instead of a new row, so one editor stands
        // for both properties and an edit in it writes both.
        manager->connectEditor(link, prop(a, name));
        flush();
        return link;
    }
    // Null for an empty cell. A widget that spans both columns is found from either of them, so a
    // hit in column 0 need not be a label.
    QLayoutItem* cell(int r, int c) const { return grid->itemAtPosition(r, c); }
};

// One row of the table: the first three fields are the input, the rest is what the link must look
// like. Column, span and alignRight go unchecked when the link has no editor.
struct KindCase {
    const char* property;
    int flags;
    bool readOnly;
    int kind;
    // A key that isClass() resolves; "none" demands a null editor.
    const char* editorClass;  // by qobject_cast-free type test below
    int column;
    int span;
    // Whether link->label stands in column 0 of the grid. False does not mean that the link has no
    // label: a slider spinner carries it inside itself.
    bool label;
    bool alignRight;
};

class EditorKinds : public Editors, public ::testing::WithParamInterface<KindCase> {};

// Tests for the type or a subclass of it. dynamic_cast serves classes without the Q_OBJECT macro,
// such as TamiroTristateCheckBox, since qobject_cast needs that macro. A null object matches only
// "none", and an unknown key gives false, so a misspelt table entry fails its test instead of
// passing unnoticed.
bool isClass(QObject* o, const char* name) {
    const std::string n = name;
    if (n == "none") return o == nullptr;
    if (n == "QLabel") return qobject_cast<QLabel*>(o) != nullptr;
    if (n == "check") return dynamic_cast<TamiroTristateCheckBox*>(o) != nullptr;
    if (n == "combo") return dynamic_cast<TamiroComboBox*>(o) != nullptr;
    if (n == "intSpin") return dynamic_cast<TamiroIntSpinBox*>(o) != nullptr;
    if (n == "doubleSpin") return dynamic_cast<TamiroDoubleSpinBox*>(o) != nullptr;
    if (n == "intSlider") return dynamic_cast<TamiroIntSliderSpinner*>(o) != nullptr;
    if (n == "doubleSlider") return dynamic_cast<TamiroDoubleSliderSpinner*>(o) != nullptr;
    if (n == "colour") return qobject_cast<TamiroColorButton*>(o) != nullptr;
    if (n == "date") return qobject_cast<TamiroDateWidget*>(o) != nullptr;
    if (n == "time") return qobject_cast<TamiroTimeWidget*>(o) != nullptr;
    if (n == "place") return qobject_cast<TamiroGeoLocationWidget*>(o) != nullptr;
    if (n == "button") return qobject_cast<QPushButton*>(o) != nullptr;
    return false;
}

TEST_P(EditorKinds, TypeGivesWidgetCellAndAlignment) {
    const KindCase& c = GetParam();
    PropertyOwner& a = newOwner();
    Property* p = prop(a, c.property);
    // Set before addLink(), so the row is built for a property that is already read-only. The
    // description is reached through a const reference, hence the cast.
    if (c.readOnly)
        const_cast<PropertyDescription&>(p->description()).flags |= PropertyDescription::FlagReadOnly;
    PropertyLayoutContext context(grid);
    context.flags = c.flags;
    // Kept because addLink() moves context.row on; a link without an editor must still use up
    // exactly one row.
    const int r = context.row;
    PropertyUILink* link = manager->addLink(context, p);
    flush();
    EXPECT_EQ(context.row, r + 1);
    EXPECT_EQ(link->kind, c.kind);
    EXPECT_TRUE(isClass(link->editor, c.editorClass)) << c.editorClass;
    if (auto* editor = qobject_cast<QWidget*>(link->editor)) {
        const int index = grid->indexOf(editor);
        int er, ec, rs, cs;
        grid->getItemPosition(index, &er, &ec, &rs, &cs);
        EXPECT_EQ(er, r);
        EXPECT_EQ(ec, c.column);
        EXPECT_EQ(cs, c.span);
        EXPECT_EQ(bool(grid->itemAt(index)->alignment() & Qt::AlignRight), c.alignRight);
        // Ignored makes the layout disregard the width of the size hint, so a wide editor cannot
        // force its column wider.
        EXPECT_EQ(editor->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    }
    QLayoutItem* labelCell = cell(r, 0);
    // The comparison with link->label matters for the read-only "intensity" with S: its value is a
    // QLabel that spans from column 0, so finding a QLabel there does not prove that the row has a
    // label.
    EXPECT_EQ(c.label,
              labelCell && qobject_cast<QLabel*>(labelCell->widget()) && labelCell->widget() == link->label);
    if (c.label && link->editor) {
        EXPECT_EQ(link->label->minimumHeight(), qobject_cast<QWidget*>(link->editor)->minimumHeight());
        // Without this, the equality above would also hold if neither height had been set and both
        // were 0.
        EXPECT_GT(link->label->minimumHeight(), 0);
    }
    // Reached even after a failed check, because EXPECT macros do not return early. An ASSERT
    // above this line could leave the flag set.
    if (c.readOnly)
        const_cast<PropertyDescription&>(p->description()).flags &= ~PropertyDescription::FlagReadOnly;
}

// For "samples" and "intensity", S gives an editor across both columns, while 0 gives a label in
// column 0 and the editor in column 1. The read-only "intensity" keeps that split although its
// editor is just a text label.
constexpr int S = PropertyLayoutContext::kDefaultFlags;
INSTANTIATE_TEST_SUITE_P(
    Table, EditorKinds,
    ::testing::Values(KindCase{"enabled", S, false, kLinkCheckBox, "check", 0, 1, false, false},
                      KindCase{"mode", S, false, kLinkComboBox, "combo", 1, 1, true, false},
                      KindCase{"samples", S, false, kLinkIntSliderSpinner, "intSlider", 0, 2, false, false},
                      KindCase{"samples", 0, false, kLinkIntSpinBox, "intSpin", 1, 1, true, false},
                      KindCase{"intensity", S, false, kLinkDoubleSliderSpinner, "doubleSlider", 0, 2, false,
                               false},
                      KindCase{"intensity", 0, false, kLinkDoubleSpinBox, "doubleSpin", 1, 1, true, false},
                      KindCase{"color", S, false, kLinkColorButton, "colour", 1, 1, true, true},
                      KindCase{"date", S, false, kLinkDate, "date", 1, 1, true, false},
                      KindCase{"time", S, false, kLinkTime, "time", 1, 1, true, false},
                      KindCase{"place", S, false, kLinkGeoLocation, "place", 1, 1, true, false},
                      KindCase{"distance", S, false, kLinkNoEditor, "none", 0, 0, true, false},
                      KindCase{"note", S, false, kLinkNoEditor, "none", 0, 0, true, false},
                      KindCase{"ies_file", S, false, kLinkFilePath, "button", 1, 1, true, true},
                      KindCase{"mode", S, true, kLinkValueLabel, "QLabel", 1, 1, true, false},
                      KindCase{"intensity", S, true, kLinkValueLabel, "QLabel", 0, 2, false, false},
                      KindCase{"intensity", 0, true, kLinkValueLabel, "QLabel", 1, 1, true, false}),
    [](const auto& info) {
        // Test names must be unique within the suite, so property, flags and read-only state all
        // go in: "intensity" yields intensitySliders, intensityPlain, intensitySlidersReadOnly and
        // intensityPlainReadOnly. A new row that repeats all three needs another part in the name.
        return std::string(info.param.property) + (info.param.flags ? "Sliders" : "Plain") +
               (info.param.readOnly ? "ReadOnly" : "");
    });

TEST_F(Editors, AFloatSliderSpinnerShowsItsLabelInside) {
    PropertyUILink* link = row("intensity");
    auto* spinner = dynamic_cast<TamiroDoubleSliderSpinner*>(link->editor);
    ASSERT_TRUE(spinner && spinner->label());
    EXPECT_EQ(link->label, spinner->label());
    EXPECT_EQ(spinner->label()->text(), QString("Intensity"));
    EXPECT_EQ(spinner->spinBox->suffix(), QString(" W"));
    EXPECT_DOUBLE_EQ(spinner->spinBox->maximum(), 100.0);
    // The slider covers a narrower range than the box: 50 can be typed but lies beyond the
    // slider's end at 10.
    EXPECT_DOUBLE_EQ(spinner->slider->maximum(), 10.0);
    EXPECT_EQ(spinner->toolTip(), QString("How bright"));
}

TEST_F(Editors, AComboBoxListsTheItemsAndShowsAValueWithoutOneAsMixed) {
    PropertyUILink* link = row("mode");
    auto* box = qobject_cast<QComboBox*>(link->editor);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(2), QString("Area"));
    EXPECT_EQ(box->itemData(2).toInt(), 5);
    EXPECT_EQ(box->currentIndex(), 1);
    // No item carries 7, so the box has no current item and falls back to its placeholder text,
    // the same look as for differing values.
    prop(*owners.front(), "mode")->setValue(Variant(int32_t(7)));
    flush();
    EXPECT_EQ(box->currentIndex(), -1);
    EXPECT_EQ(box->placeholderText(), mixedValueText);
    // The property receives the item's data, not its index: choosing index 2 stores 5.
    box->setCurrentIndex(2);
    EXPECT_EQ(prop(*owners.front(), "mode")->getInt(), 5);
}

// ---- Mixed values

TEST_F(Editors, ASpinBoxShowsMixedAndTypingWritesBoth) {
    PropertyUILink* link = mixedRow("intensity", Variant(1.5f), Variant(2.0f));
    auto* box = dynamic_cast<TamiroDoubleSpinBox*>(link->editor);
    EXPECT_TRUE(box->isShowingMixed());
    EXPECT_EQ(box->text(), mixedValueText);
    // The field holds the mixed text; selecting it lets the typed 3 replace it rather than join
    // it.
    box->textField()->selectAll();
    QTest::keyClicks(box, "3");
    QTest::keyClick(box, Qt::Key_Return);
    for (auto& o : owners) EXPECT_FLOAT_EQ(prop(*o, "intensity")->getFloat(), 3.0f);
    EXPECT_FALSE(box->isShowingMixed());
    // Both owners hold 3 now, so the update that follows the edit must not bring the mixed state
    // back.
    flush();
    EXPECT_FALSE(box->isShowingMixed());
}

TEST_F(Editors, ASliderSpinnerShowsTheFirstValue) {
    PropertyUILink* link = mixedRow("intensity", Variant(1.5f), Variant(2.0f), S);
    auto* spinner = dynamic_cast<TamiroDoubleSliderSpinner*>(link->editor);
    // The slider spinner has no mixed display here: both parts show 1.5, the value of the binding
    // at the head of the chain, and the 2.0 of the other owner stays unseen until an edit
    // overwrites it.
    EXPECT_DOUBLE_EQ(spinner->spinBox->value(), 1.5);
    EXPECT_DOUBLE_EQ(spinner->slider->value(), 1.5);
}

TEST_F(Editors, ATristateBoxIsPartlyCheckedAndOneClickChecksBoth) {
    PropertyUILink* link = mixedRow("enabled", Variant(true), Variant(false), S);
    auto* box = qobject_cast<QCheckBox*>(link->editor);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    for (auto& o : owners) EXPECT_TRUE(prop(*o, "enabled")->getBool());
    // The owners agree on true now, so this click starts from Checked and must go to Unchecked.
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

TEST_F(Editors, AComboBoxShowsThePlaceholderForMixedValues) {
    PropertyUILink* link = mixedRow("mode", Variant(int32_t(0)), Variant(int32_t(5)), S);
    EXPECT_EQ(qobject_cast<QComboBox*>(link->editor)->currentIndex(), -1);
}

TEST_F(Editors, AColourButtonShowsTheFirstColourClampedForDisplayOnly) {
    PropertyUILink* link = mixedRow("color", Variant::color(4.0f, 0.5f, 0.25f), Variant::color(0, 0, 1), S);
    auto* button = qobject_cast<TamiroColorButton*>(link->editor);
    EXPECT_DOUBLE_EQ(button->color().redF(), 1.0);
    // QColor keeps 16-bit channels, so 0.5 comes back a tiny fraction off; hence a tolerance,
    // while the clamped red is exactly 1.
    EXPECT_NEAR(button->color().greenF(), 0.5, 1e-3);
    EXPECT_FLOAT_EQ(prop(*owners.front(), "color")->getFloats()[0], 4.0f);  // never written back
    // Showing a clamped colour must not count as an edit: red stays 4 in the property and nothing
    // lands on the undo stack.
    EXPECT_EQ(host.stack.count(), 0);
    // Setting the button's colour does count as an edit and replaces the colours of both owners.
    button->setColor(QColor::fromRgbF(0.2, 0.4, 0.6));
    for (auto& o : owners) EXPECT_NEAR(prop(*o, "color")->getFloats()[2], 0.6f, 1e-3);
}

// ---- Enabled state

TEST_F(Editors, ADisabledPropertyHidesItsRowAndAttachedSeparator) {
    PropertyOwner& a = newOwner();
    // isVisible() is false for a widget inside a hidden window, so the visibility checks below
    // mean something only once the panel is shown.
    panel->show();
    PropertyLayoutContext context(grid);
    context.flags = 0;
    QWidget* separator = manager->addSeparator(context, true);
    PropertyUILink* hidden = manager->addLink(context, prop(a, "intensity"));
    context.flags = kLinkDisableOnly;
    PropertyUILink* greyed = manager->addLink(context, prop(a, "samples"));
    flush();
    QCoreApplication::processEvents();  // the rows of a shown panel appear
    // The attached separator goes to the next link added and to that one alone; the second link
    // gets none.
    EXPECT_EQ(hidden->extra, separator);
    EXPECT_EQ(greyed->extra, nullptr);
    prop(a, "intensity")->setEnabled(false);
    prop(a, "samples")->setEnabled(false);
    flush();
    EXPECT_FALSE(hidden->label->isVisible());
    EXPECT_FALSE(qobject_cast<QWidget*>(hidden->editor)->isVisible());
    EXPECT_FALSE(separator->isVisible());
    // With kLinkDisableOnly the row stays in place and its label and editor turn grey, where the
    // other row disappears.
    EXPECT_TRUE(greyed->label->isVisible());
    EXPECT_FALSE(qobject_cast<QWidget*>(greyed->editor)->isEnabled());
    EXPECT_FALSE(greyed->label->isEnabled());
    prop(a, "intensity")->setEnabled(true);
    flush();
    EXPECT_TRUE(separator->isVisible());
    EXPECT_TRUE(hidden->label->isVisible());
}

TEST_F(Editors, InAnEnableAndValuePairOnlyTheValueFollows) {
    PropertyOwner& a = newOwner();
    panel->show();
    PropertyLayoutContext context(grid);
    PropertyUILink* value = manager->addLinkPair(context, prop(a, "enabled"), prop(a, "intensity"));
    flush();
    QCoreApplication::processEvents();
    ASSERT_TRUE(value->composite);
    auto* spinner = dynamic_cast<TamiroDoubleSliderSpinner*>(value->editor);
    QWidget* check = spinner->findChild<TamiroTristateCheckBox*>();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->parentWidget(), spinner);
    // Only the value is disabled. The check box is a child of the spinner, so hiding the whole
    // spinner would take away the control for "enabled" too; the slider and the spin box are
    // hidden one by one instead.
    prop(a, "intensity")->setEnabled(false);
    flush();
    EXPECT_FALSE(spinner->slider->isVisible());
    EXPECT_FALSE(spinner->spinBox->isVisible());
    EXPECT_TRUE(check->isVisible());
    EXPECT_TRUE(spinner->isVisible());
}

// ---- Labels

TEST_F(Editors, LabelSetsModifiedMarksAndMixedSets) {
    PropertyOwner& a = newOwner();
    PropertyOwner& b = newOwner();
    PropertyLayoutContext context(grid);
    context.flags = 0;
    PropertyUILink* link = manager->addLink(context, prop(a, "intensity"));
    flush();
    auto* label = qobject_cast<QLabel*>(link->label);
    auto* box = dynamic_cast<TamiroDoubleSpinBox*>(link->editor);
    prop(a, "intensity")->setVariant(1);
    // The test itself tells the manager about the new variant, and the flush then brings in that
    // variant's label, suffix and tooltip.
    manager->onPropertyVariantChanged(*prop(a, "intensity"));
    flush();
    EXPECT_EQ(label->text(), QString("Luminous power"));
    EXPECT_EQ(box->suffix(), QString(" lm"));
    EXPECT_EQ(label->toolTip(), QString("In lumens"));

    manager->connectEditor(link, prop(b, "intensity"));
    flush();
    // The newest binding heads the chain: b's label (its own set), marked as mixed, no suffix.
    EXPECT_EQ(label->text(), QString("Intensity ..."));
    // The two bindings disagree on the unit, " lm" for a and " W" for b, and either suffix would
    // be wrong for one of them.
    EXPECT_EQ(box->suffix(), QString());

    prop(b, "intensity")->setFlags(prop(b, "intensity")->flags() | Property::PropModified);
    flush();
    EXPECT_EQ(label->text(), QString("Intensity ... *"));
    // The modified flag is still set on b; FlagAlwaysSave alone takes the star away. The flag is
    // written straight into the description, so the label update has to be scheduled by hand.
    intensity->flags |= PropertyDescription::FlagAlwaysSave;
    manager->scheduleUpdate(link, kUpdateLabel);
    flush();
    EXPECT_EQ(label->text(), QString("Intensity ..."));
    intensity->flags &= ~PropertyDescription::FlagAlwaysSave;
}

// A value and the exact text that a read-only row must show for it.
struct ReadOnlyCase {
    const char* property;
    Variant value;
    const char* text;
};

class ReadOnlyValues : public Editors, public ::testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyValues, ReadAsText) {
    const ReadOnlyCase& c = GetParam();
    PropertyOwner& a = newOwner();
    Property* p = prop(a, c.property);
    p->setValue(c.value);
    auto& d = const_cast<PropertyDescription&>(p->description());
    // Saves the whole word so that the end of the test restores whatever flags were set before,
    // not just the read-only bit.
    const uint32_t flags = d.flags;
    d.flags |= PropertyDescription::FlagReadOnly;
    PropertyLayoutContext context(grid);
    context.flags = 0;
    PropertyUILink* link = manager->addLink(context, p);
    flush();
    EXPECT_EQ(qobject_cast<QLabel*>(link->editor)->text(), QString(c.text));
    d.flags = flags;
}

// The float is cut to two decimals, so 3.14159 reads "3.14 m". A "mode" value is looked up by item
// data: 5 gives "Area", while 9 matches no item and gives empty text, not the mixed text. "note"
// has no editor when writable but is readable here.
INSTANTIATE_TEST_SUITE_P(Table, ReadOnlyValues,
                         ::testing::Values(ReadOnlyCase{"enabled", Variant(true), "Yes"},
                                           ReadOnlyCase{"enabled", Variant(false), "No"},
                                           ReadOnlyCase{"samples", Variant(int32_t(12)), "12 spp"},
                                           ReadOnlyCase{"shown", Variant(3.14159f), "3.14 m"},
                                           ReadOnlyCase{"mode", Variant(int32_t(5)), "Area"},
                                           ReadOnlyCase{"mode", Variant(int32_t(9)), ""},
                                           ReadOnlyCase{"note", Variant::string("abc"), "abc"}));

// ---- Group boxes and layout functions

TEST_F(Editors, ACheckableGroupBoxMakesRoomForItsTitleWhileOn) {
    PropertyOwner& a = newOwner();
    PropertyLayoutContext context(grid);
    const int r = context.row;
    QGridLayout* inner = manager->addGroupBoxLink(context, prop(a, "enabled"));
    flush();
    EXPECT_EQ(context.row, r + 1);
    // The returned grid is the layout of the box itself, so its parent widget is the group box.
    auto* box = qobject_cast<QGroupBox*>(inner->parentWidget());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isCheckable());
    EXPECT_EQ(box->title(), QString("Enabled"));
    EXPECT_EQ(inner->contentsMargins(), QMargins(10, 35, 10, 10));
    EXPECT_EQ(box->minimumHeight(), 0);
    // The property changes at once, but margins and height follow only with the flush.
    box->setChecked(false);
    EXPECT_FALSE(prop(a, "enabled")->getBool());
    flush();
    EXPECT_EQ(inner->contentsMargins(), QMargins(10, 10, 10, 10));
    // The 35 pixels change roles: while on they are the top margin above the content; while off
    // that margin shrinks to 10 and a minimum height of 35 keeps the box from collapsing.
    EXPECT_EQ(box->minimumHeight(), 35);
}

TEST_F(Editors, SectionsTakeThreeRowsAndIndentsShiftRows) {
    PropertyOwner& a = newOwner();
    PropertyLayoutContext context(grid);
    const int r = context.row;
    QToolButton* button = nullptr;
    QGridLayout* content = manager->addSection(context, "Sampling", true, QIcon(), &button);
    EXPECT_EQ(context.row, r + 3);
    ASSERT_TRUE(content && button);
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->text(), QString("Sampling"));

    // Rows inside the section need a context on the content grid; the outer context already points
    // past the section.
    PropertyLayoutContext inside(content);
    PropertyUILink* check = manager->addLink(inside, prop(a, "enabled"));
    PropertyUILink* slider = manager->addLink(inside, prop(a, "intensity"));
    inside.flags = 0;
    PropertyUILink* plain = manager->addLink(inside, prop(a, "samples"));
    for (PropertyUILink* l : {check, slider, plain}) manager->indentLink(l);
    // The indent goes to whatever stands at the left of the row: the check box itself, as it has
    // no separate label, but the label for a plain spin box.
    EXPECT_EQ(qobject_cast<QWidget*>(check->editor)->styleSheet(), QString("QCheckBox {padding-left: 19}"));
    EXPECT_EQ(plain->label->styleSheet(), QString("QLabel {padding-left: 19}"));
    flush();
}

TEST_F(Editors, TheSpinBoxMixedHelperSetsTheSpecialText) {
    QDoubleSpinBox box;
    box.setRange(-2, 5);
    setSpinBoxMixed(&box, true);
    EXPECT_EQ(box.text(), mixedValueText);
    // Qt shows the special text only while the value equals the minimum, so the helper moves the
    // box from 0 to -2. The box no longer holds its earlier value, and -2 must not be taken for a
    // real one while mixed.
    EXPECT_DOUBLE_EQ(box.value(), -2.0);
    setSpinBoxMixed(&box, false);
    EXPECT_TRUE(box.specialValueText().isEmpty());
}

}  // namespace
}  // namespace kestrix
