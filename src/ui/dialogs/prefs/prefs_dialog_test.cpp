// The preferences window: its form, the two-way binding of every control to the application's
// preferences and to the running core's post-processing options, the denoiser modes, the dropped
// scenes choice and the Feedback Program page.
#include "src/ui/dialogs/prefs/prefs_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <cmath>

#include "src/app/testdata/app_loop_support.h"
#include "src/telemetry/usage_opt_in.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/dialogs/color/color_picker.h"
#include "src/ui/samples/testdata/url_recorder.h"
#include "src/ui/widgets/control_names_test.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/tab_pages.h"
#include "ui_prefs_dialog.h"

namespace kestrix {
namespace {

using kxtest::UrlRecorder;

// ---- The dialog on a preferences object of its own (no application).

class PrefsDialog : public ::testing::Test {
protected:
    // Follows the order the dialog requires: the modes are narrowed before bindProperties connects
    // the box, and emitAllChanged then pushes the stored values into the controls. The null
    // application and null option list leave the seven post-processing controls unbound. A test
    // may call this again: the assignment destroys the previous dialog before the new one is
    // bound, while props keeps its values, so a second opening behaves like a restart with those
    // settings. The ui pointer belongs to the dialog and has to be fetched anew each time.
    void open(bool nvidia = false, bool intel = true) {
        dialog = std::make_unique<TamiroPrefsDialog>(nullptr, &props, nullptr);
        dialog->setDenoiserAvailability(nvidia, intel);
        dialog->bindProperties(nullptr);
        props.emitAllChanged();
        ui = dialog->form();
    }
    // Texts in index order, so a comparison covers which modes were removed as well as the order
    // of those left.
    QStringList modeTexts() const {
        QStringList texts;
        for (int i = 0; i < ui->comboDenoiserMode->count(); ++i) texts << ui->comboDenoiserMode->itemText(i);
        return texts;
    }

    // Declared ahead of the dialog so that it is destroyed after it; the dialog holds a plain
    // pointer to this object and is connected to its signals.
    AppProps props;
    std::unique_ptr<TamiroPrefsDialog> dialog;
    Ui_PrefsDialog* ui = nullptr;
};

// Pins the names, texts and ranges the form provides before any core option is linked. The other
// tests reach controls through these names, and the clamping cases below depend on the 64 to 10000
// range of the sample box.
TEST_F(PrefsDialog, TheFormHasItsPagesNamesTextsRangesAndTooltips) {
    open();
    EXPECT_EQ(dialog->objectName(), QString("PrefsDialog"));
    EXPECT_EQ(dialog->windowTitle(), QString("Preferences"));
    EXPECT_EQ(dialog->minimumSize(), QSize(500, 312));
    ASSERT_EQ(ui->tabWidget->count(), 5);
    const char* tabs[] = {" General ", " Interaction ", " Render Defaults ", " UI ", " Feedback Program "};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ui->tabWidget->tabText(i), QString(tabs[i]));
    EXPECT_EQ(ui->tabWidget->currentIndex(), 0);

    struct Row {
        const char* name;
        const char* cls;
        const char* text;
    };
    // A sample across the five pages, not the full set of controls. Looking each one up by object
    // name also catches a rename that would still compile through the generated form class.
    const Row rows[] = {
        {"checkSaveCam", "QCheckBox", "Save camera in Kestrix file"},
        {"radioDropMerge", "QRadioButton", "Merge"},
        {"checkMergeWithLoopedAnimation", "QCheckBox", "Loop animation"},
        {"checkSampleThreshold", "QCheckBox", "Stop interactive sampling after"},
        {"checkSafeAllocations", "QCheckBox", "Safe GPU allocations"},
        {"checkSelOutlineInner", "QCheckBox", "Outline inner contours"},
        {"label_10", "QLabel", "Color opacity"},
        {"checkAutoTrimCamera", "QCheckBox", "Auto-trim recorded camera"},
        {"rollSnapLabel", "QLabel", "Roll snap angle"},
        {"labelOptixSamples", "QLabel", "Switch after"},
        {"checkTemporalAA", "QCheckBox", "Temporal AA"},
        {"labelOverscanV", "QLabel", "V. overscan"},
        {"label_9", "QLabel", "Filter sharpness"},
        {"checkHoverTabs", "QCheckBox", "Show side panels on hover"},
        {"labelIconSize", "QLabel", "[debug] Icon size"},
        {"label_2", "QLabel", "Help us improve Kestrix, by participating in our customer feedback program?"},
        {"radioTurnOffTelemetry", "QRadioButton",
         "No, I do not want to participate in the improvement program at this time"},
    };
    for (const Row& r : rows) {
        QWidget* w = dialog->findChild<QWidget*>(r.name);
        ASSERT_TRUE(w) << r.name;
        // inherits() accepts a subclass, so a styled control derived from the named Qt class
        // passes here; an exact comparison of class names would reject it.
        EXPECT_TRUE(w->inherits(r.cls)) << r.name;
        // Read through the property system because the rows mix check boxes, radios and labels,
        // which have no common base class with a text() method.
        EXPECT_EQ(w->property("text").toString(), QString(r.text)) << r.name;
    }
    EXPECT_EQ(ui->radioDropPlace->toolTip(), QString("Merge and place at cursor position"));
    EXPECT_TRUE(
        ui->checkSafeAllocations->toolTip().endsWith("WARNING: Turning this off may lead to crashes!"));
    EXPECT_EQ(ui->spinSampleThreshold->minimum(), 64);
    EXPECT_EQ(ui->spinSampleThreshold->maximum(), 10000);
    EXPECT_EQ(ui->spinSampleThreshold->suffix(), QString(" samples"));
    EXPECT_DOUBLE_EQ(ui->spinCamTransitionTime->singleStep(), 0.01);
    EXPECT_EQ(ui->spinCamTransitionTime->decimals(), 3);
    EXPECT_EQ(ui->spinRollSnapAngle->suffix(), QString(" deg"));
    EXPECT_DOUBLE_EQ(ui->spinMouseSens->minimum(), 0.1);
    EXPECT_EQ(ui->spinWhiteLevel->decimals(), 1);
    EXPECT_EQ(ui->spinMaxLuminance->suffix(), QString(" nits"));
    EXPECT_DOUBLE_EQ(ui->sliderSelOpacity->minimum(), 1.0);
    EXPECT_DOUBLE_EQ(ui->sliderSelOpacity->maximum(), 100.0);
    EXPECT_TRUE(ui->groupDroppedScenes->isAncestorOf(ui->radioDropAsk));
    EXPECT_TRUE(ui->groupSelection->isAncestorOf(ui->pushSelectionColor));
    auto* grid = qobject_cast<QGridLayout*>(ui->groupHdr->layout());
    ASSERT_TRUE(grid);
    int l, t, r, b;
    grid->getContentsMargins(&l, &t, &r, &b);
    EXPECT_EQ(QList<int>({l, t, r, b}), QList<int>({10, 35, 10, 10}));
    int row, column, rowSpan, columnSpan;
    ui->gridLayout_7->getItemPosition(ui->gridLayout_7->indexOf(ui->groupDenoiser), &row, &column, &rowSpan,
                                      &columnSpan);
    // Row 0, column 1, five rows high and one column wide: the denoiser group fills the side of
    // the grid next to the smaller groups.
    EXPECT_EQ(QList<int>({row, column, rowSpan, columnSpan}), QList<int>({0, 1, 5, 1}));
    EXPECT_EQ(ui->gridLayout_7->columnStretch(1), 3 * ui->gridLayout_7->columnStretch(2));
}

// Tab walks each page as it reads: the left column from the top, then the right one.
TEST_F(PrefsDialog, TheFocusMovesThroughTheControlsInItsOrder) {
    open();
    dialog->show();
    ui->comboDenoiserMode->setCurrentIndex(ui->comboDenoiserMode->findData(1));  // its own controls shown
    const QStringList pages[] = {
        {"checkSaveCam", "radioDropAsk", "checkMergeGeoms", "checkMergeMtls", "checkMergeLights",
         "checkMergeCams", "checkMergeWithLoopedAnimation", "checkPngAlpha", "checkPauseLostFocus",
         "checkSampleThreshold", "spinSampleThreshold", "checkSafeAllocations"},
        {"checkSelOutline", "checkSelHighlight", "checkSelHighlightShadowing", "checkSelOutlineInner",
         "checkSelHighlightMoves", "pushHighlightColor", "pushSelectionColor", "sliderSelOpacity",
         "spinCamTransitionTime", "spinAutoExpTime", "spinMouseSens", "checkAutoTrimCamera",
         "spinRollSnapAngle"},
        {"comboDenoiserMode", "spinSpatialFilterStrength", "checkSpatialDenoising", "spinSpatialIterations",
         "checkTemporalDenoising", "checkTemporalAA", "spinHOverscan", "spinVOverscan",
         "spinUpscaleSharpness", "checkHdrOn", "spinWhiteLevel", "spinMaxLuminance"},
        {"checkHoverTabs", "checkShowAllLights", "checkEnlargeFont", "checkAdvCamParamsDialogs"},
        {"label_17", "radioTurnOffTelemetry"},
    };
    // Only the current page's controls are visible, so the page has to be switched before each
    // walk and the dialog must already be shown; otherwise isVisible() would drop every control.
    for (int page = 0; page < 5; ++page) {
        ui->tabWidget->setCurrentIndex(page);
        // What Tab reaches from the tab bar round to it: shown, taking the focus by Tab, and
        // of a group of radios the checked one alone (the arrows move within the group).
        QStringList seen;
        // The focus chain is a ring, so starting just after the tab widget and going on until it
        // comes round again visits each widget once. The guard of 500 ends the walk if the ring
        // never returns to it.
        QWidget* w = ui->tabWidget->nextInFocusChain();
        for (int guard = 0; guard < 500 && w != ui->tabWidget; ++guard, w = w->nextInFocusChain()) {
            auto* radio = qobject_cast<QRadioButton*>(w);
            // Names beginning with "qt_" are children Qt creates inside its own composite widgets,
            // such as a spin box's line edit. They would appear as extra stops beside the control
            // that contains them.
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) || w->objectName().startsWith("qt_") ||
                (radio && !radio->isChecked()))
                continue;
            seen << w->objectName();
        }
        EXPECT_EQ(seen.join(' ').toStdString(), pages[page].join(' ').toStdString()) << "page " << page;
    }
    // Every control of every page, the radios of each pair or group among them, in one chain.
    QStringList all;
    for (const QStringList& page : pages) all << page;
    // Each insertion looks up the name placed just before it, so the order of these statements
    // matters: they build Ask, Open, Merge, Place. The per-page lists hold only the checked radio,
    // because Tab skips the rest of its group.
    all.insert(all.indexOf("radioDropAsk") + 1, "radioDropOpen");
    all.insert(all.indexOf("radioDropOpen") + 1, "radioDropMerge");
    all.insert(all.indexOf("radioDropMerge") + 1, "radioDropPlace");
    // Mode 1 hides this box, so the visible walk above could not list it. The full chain still has
    // to hold it in its place right after the mode box, ready for the modes that show it.
    all.insert(all.indexOf("comboDenoiserMode") + 1, "spinOptixSamples");
    all.insert(all.indexOf("checkAdvCamParamsDialogs") + 1, "spinIconSize");
    all.prepend("tabWidget");
    // No "+ 1" here: the new name takes the index of the Off radio and pushes that one back,
    // giving label_17, On, Off.
    all.insert(all.indexOf("radioTurnOffTelemetry"), "radioTurnOnTelemetry");
    QStringList chain;
    QWidget* w = ui->tabWidget;
    // Visibility is ignored this time, so hidden controls and those on the other pages count. The
    // loop stops once every expected name has been met, or after 500 steps, in which case the
    // comparison shows which names are absent.
    for (int guard = 0; guard < 500 && chain.size() < all.size(); ++guard, w = w->nextInFocusChain())
        if (all.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
    EXPECT_EQ(chain.join(' ').toStdString(), all.join(' ').toStdString());
}

// A screen reader names each setting by the text beside it (left of it, or above it when nothing
// is to its left), not by the box around it.
TEST_F(PrefsDialog, EachControlIsNamedByTheTextBesideIt) {
    open();
    int checked = 0;
    EXPECT_EQ(testing::unnamedControls(dialog.get(), &checked).join('\n').toStdString(), "");
    // Without the count, the empty list above would also be the result if no control had been
    // examined. Adding or removing a control of the kind examined changes this number.
    EXPECT_EQ(checked, 18);
}

// The opacity has no box to type it in: Tab reaches its slider, whose keys step it in whole
// percents.
TEST_F(PrefsDialog, TheColorOpacityIsSetFromTheKeyboard) {
    open();
    dialog->show();
    // Keyboard focus belongs to the active window, and focusWidget() returns null without one, so
    // the activation has to be complete before the focus is moved.
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    ui->tabWidget->setCurrentIndex(1);
    ui->pushSelectionColor->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), ui->pushSelectionColor);
    QTest::keyClick(ui->pushSelectionColor, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ui->sliderSelOpacity);
    // The presses build on one another from the default of 25: Right gives 26, Page Up adds ten
    // for 36, Down gives 35, then End and Home go to the limits. Reordering the entries changes
    // the expected numbers.
    const std::pair<Qt::Key, int> presses[] = {
        {Qt::Key_Right, 26}, {Qt::Key_PageUp, 36}, {Qt::Key_Down, 35}, {Qt::Key_End, 100}, {Qt::Key_Home, 1}};
    for (const auto& [key, percent] : presses) {
        QTest::keyClick(ui->sliderSelOpacity, key);
        EXPECT_EQ(props.selectionOpacity(), percent) << "key " << int(key);
    }
}

// The values come from a freshly constructed AppProps and reach the controls through
// emitAllChanged, so this checks the stored defaults together with the binding from property to
// control.
TEST_F(PrefsDialog, AFirstStartShowsTheDefaults) {
    open();
    EXPECT_TRUE(ui->checkSaveCam->isChecked());
    EXPECT_TRUE(ui->radioDropAsk->isChecked());
    EXPECT_TRUE(ui->checkMergeMtls->isChecked());
    EXPECT_FALSE(ui->checkPngAlpha->isChecked());
    EXPECT_EQ(ui->spinSampleThreshold->value(), 4000);
    EXPECT_FALSE(ui->checkSelHighlight->isChecked());
    EXPECT_EQ(ui->pushSelectionColor->color(), QColor(0, 255, 0));
    EXPECT_EQ(ui->pushHighlightColor->color(), QColor(0, 255, 255));
    EXPECT_DOUBLE_EQ(ui->sliderSelOpacity->value(), 25.0);
    EXPECT_DOUBLE_EQ(ui->spinCamTransitionTime->value(), 1.0);
    EXPECT_DOUBLE_EQ(ui->spinUpscaleSharpness->value(), 0.25);
    EXPECT_DOUBLE_EQ(ui->spinMaxLuminance->value(), 10000.0);
    EXPECT_EQ(ui->spinOptixSamples->value(), 10);
    // The item's data is the mode number, which differs from its position in the box.
    EXPECT_EQ(ui->comboDenoiserMode->currentData().toInt(), 2);
    EXPECT_TRUE(ui->radioTurnOffTelemetry->isChecked());
    EXPECT_FALSE(ui->radioTurnOnTelemetry->isChecked());
    EXPECT_EQ(ui->spinIconSize->value(), 24);
    // isHidden() reports an explicit hide. The dialog is not shown in this test, so isVisible()
    // would be false for every control and prove nothing.
    EXPECT_TRUE(ui->spinIconSize->isHidden());
    EXPECT_TRUE(ui->labelIconSize->isHidden());
}

TEST_F(PrefsDialog, StoppingSamplingIsWrittenAndLocksTheSampleBoxBothWays) {
    open();
    ui->spinSampleThreshold->setValue(900);
    // The box starts checked, so the click clears it; the same change writes the preference and
    // disables the sample count next to it.
    QTest::mouseClick(ui->checkSampleThreshold, Qt::LeftButton);
    EXPECT_FALSE(props.pauseOnSamplesReached());
    EXPECT_FALSE(ui->spinSampleThreshold->isEnabled());
    props.setPauseOnSamplesReached(true);
    EXPECT_TRUE(ui->checkSampleThreshold->isChecked());
    EXPECT_TRUE(ui->spinSampleThreshold->isEnabled());
    // Locking and unlocking leaves the number alone: the 900 entered before the click is still
    // there.
    EXPECT_EQ(ui->spinSampleThreshold->value(), 900);
    // A value from elsewhere outside the range shows clamped and is not written back.
    props.setPauseSampleThreshold(20);
    EXPECT_EQ(ui->spinSampleThreshold->value(), 64);
    EXPECT_EQ(props.pauseSampleThreshold(), 20);
}

// Contrasts the two ways a value reaches a control. A setter holds back the write that the
// control's own change would cause, so a clamped value stays on screen only. emitAllChanged has no
// such guard, so the control's clamped value goes back into the property: 20 shows as 64 and is
// then stored as 64.
TEST_F(PrefsDialog, TheStartUpAnnouncementWritesBackAClampedStoredValue) {
    // Loaded from an edited settings file: below the box's range.
    props.setPauseSampleThreshold(20);
    open();
    EXPECT_EQ(ui->spinSampleThreshold->value(), 64);
    EXPECT_EQ(props.pauseSampleThreshold(), 64) << "the announcement does not pass the setter's guard";
    // The box ends at 32, so 99 is shown as 32 while the property keeps 99, unlike the
    // announcement a few lines up.
    props.setIconSize(99);
    EXPECT_EQ(ui->spinIconSize->value(), 32);
    EXPECT_EQ(props.iconSize(), 99) << "from the setter: shown clamped, not written back";
}

TEST_F(PrefsDialog, OpacityIsTruncatedAndATypedTimeIsStoredAtItsShownPrecision) {
    open();
    // The preference is a whole number while the slider works in fractions: 37.8 is stored as 37,
    // not rounded to 38.
    ui->sliderSelOpacity->setValue(37.8);
    EXPECT_EQ(props.selectionOpacity(), 37);
    // The slider limits the value to its maximum before anything is written, so 500 arrives as
    // 100.
    ui->sliderSelOpacity->setValue(500);
    EXPECT_EQ(props.selectionOpacity(), 100);

    ui->spinCamTransitionTime->textField()->selectAll();
    // Typing does not write: the property still holds 1.0 after the last digit, and Return is what
    // ends the edit and stores the number.
    QTest::keyClicks(ui->spinCamTransitionTime->textField(), "2.3456");
    EXPECT_FLOAT_EQ(props.camTransitionTime(), 1.0f) << "nothing before the edit ends";
    QTest::keyClick(ui->spinCamTransitionTime->textField(), Qt::Key_Return);
    // The entry field takes three decimals and cuts a fourth as it is typed; the property gets
    // the float nearest to what the box shows.
    EXPECT_EQ(ui->spinCamTransitionTime->text(), QString("2.345 s"));
    // Compared exactly, not approximately, since the stored float has to be the very one that the
    // literal 2.345f gives.
    EXPECT_EQ(props.camTransitionTime(), 2.345f);
    ui->spinCamTransitionTime->setValue(2.3456);
    EXPECT_EQ(props.camTransitionTime(), 2.346f) << "a value set with more decimals is rounded to three";
}

// The counterpart of the time field above: this box writes on each keystroke, so a listener sees
// the intermediate number too. Typing 45 announces 4 and then 45.
TEST_F(PrefsDialog, PlainSpinBoxesWriteEveryValueWhileTyping) {
    open();
    QSignalSpy written(&props, &AppProps::denoiserSwitchSamplesChanged);
    ui->spinOptixSamples->show();
    QLineEdit* text = ui->spinOptixSamples->findChild<QLineEdit*>();
    text->selectAll();
    QTest::keyClicks(text, "45");
    // "4" and "45" are both acceptable and both reach the property.
    ASSERT_EQ(written.count(), 2);
    EXPECT_EQ(written.at(0).at(0).toInt(), 4);
    EXPECT_EQ(props.denoiserSwitchSamples(), 45);
}

// Setting a property updates the control, whose own change signal could then write the property
// again. The single announcement shows that this echo does not occur.
TEST_F(PrefsDialog, AChangeFromElsewhereShowsAtOnceAndIsNotWrittenAgain) {
    open();
    QSignalSpy announced(&props, &AppProps::rollSnapAngleDegChanged);
    props.setRollSnapAngleDeg(12.5f);
    // 12.5 has an exact binary form, so it survives the step from float to double and can be
    // compared strictly.
    EXPECT_DOUBLE_EQ(ui->spinRollSnapAngle->value(), 12.5);
    EXPECT_EQ(announced.count(), 1);
    props.setIconSize(30);
    EXPECT_EQ(ui->spinIconSize->value(), 30) << "the hidden box still follows";
    props.setSelectionColor(QColor(10, 20, 30));
    EXPECT_EQ(ui->pushSelectionColor->color(), QColor(10, 20, 30));
    props.setShowAllLights(true);
    EXPECT_TRUE(ui->checkShowAllLights->isChecked());
}

TEST_F(PrefsDialog, EachModeShowsItsOwnControls) {
    // With both denoisers present the box holds all five modes, so each case below can select its
    // own item.
    open(true, true);
    struct Case {
        int mode;
        bool switchAfter, kestrix;
    };
    // Each row gives the mode, whether the switch-after label and box show, and whether the
    // controls of mode 1 show. The two sets never show together, and modes 0 and 3 show neither.
    const Case cases[] = {
        {1, false, true}, {2, true, false}, {4, true, false}, {0, false, false}, {3, false, false}};
    for (const Case& c : cases) {
        props.setDenoiserChoice(c.mode);
        EXPECT_EQ(ui->comboDenoiserMode->currentData().toInt(), c.mode);
        EXPECT_EQ(!ui->labelOptixSamples->isHidden(), c.switchAfter) << c.mode;
        EXPECT_EQ(!ui->spinOptixSamples->isHidden(), c.switchAfter) << c.mode;
        for (QWidget* w :
             {static_cast<QWidget*>(ui->spinSpatialFilterStrength),
              static_cast<QWidget*>(ui->checkSpatialDenoising),
              static_cast<QWidget*>(ui->labelSpatialIterations),
              static_cast<QWidget*>(ui->spinSpatialIterations),
              static_cast<QWidget*>(ui->checkTemporalDenoising), static_cast<QWidget*>(ui->checkTemporalAA),
              static_cast<QWidget*>(ui->labelSpatialFilterStrength)})
            EXPECT_EQ(!w->isHidden(), c.kestrix) << c.mode << " " << w->objectName().toStdString();
        EXPECT_EQ(ui->labelDenoiserDesc->text(), dialog->denoiserDescription(c.mode));
    }
    // Picking an item writes its mode.
    ui->comboDenoiserMode->setCurrentIndex(2);
    // The box's order is not the numbering of the modes: the item at index 2 carries mode 1. The
    // loop ended on mode 3, so the pick is a real change.
    EXPECT_EQ(props.denoiserChoice(), 1);
    EXPECT_TRUE(ui->labelOptixError->isHidden()) << "NVIDIA is there";
}

// The three openings cover three rules. Lacking NVIDIA alone keeps all five items and shows the
// note; lacking Intel alone removes the two Intel items; lacking both leaves a single locked item
// and turns the note red.
TEST_F(PrefsDialog, TheModeBoxOffersWhatTheMachineCanRun) {
    open(false, true);
    EXPECT_EQ(modeTexts(), QStringList({"NVIDIA AI", "Intel Open Image Denoise", "Kestrix",
                                        "Kestrix + NVIDIA AI", "Kestrix + Intel OIDN"}));
    EXPECT_FALSE(ui->labelOptixError->isHidden());
    EXPECT_TRUE(ui->labelOptixError->styleSheet().isEmpty());

    open(true, false);
    EXPECT_EQ(modeTexts(), QStringList({"NVIDIA AI", "Kestrix", "Kestrix + NVIDIA AI"}));
    // A stored mode the box lacks selects the first item; the property keeps it.
    props.setDenoiserChoice(3);
    EXPECT_EQ(ui->comboDenoiserMode->currentIndex(), 0);
    EXPECT_EQ(props.denoiserChoice(), 3);

    // props still holds 3 from the previous dialog, so this opening starts with a stored mode that
    // its box does not contain.
    open(false, false);
    EXPECT_EQ(ui->comboDenoiserMode->currentText(), QString("Kestrix")) << "even with 3 stored";
    // The start-up announcement does not pass the setters' guard, so the box's mode is written.
    EXPECT_EQ(props.denoiserChoice(), 1);
    EXPECT_FALSE(ui->comboDenoiserMode->isEnabled());
    EXPECT_EQ(ui->labelOptixError->styleSheet(), QString("QLabel { color: red; }"));
    EXPECT_TRUE(ui->labelDenoiserDesc->isHidden());
    EXPECT_TRUE(ui->spinOptixSamples->isHidden());
    EXPECT_EQ(ui->labelOptixSamples->text(), QString(" "));
    // Runs the mode handler once more on the one remaining mode. In other modes that handler shows
    // the description, so the hiding has to hold beyond the first setup.
    props.setDenoiserChoice(1);
    props.emitAllChanged();
    EXPECT_TRUE(ui->labelDenoiserDesc->isHidden()) << "hidden even after the mode handler ran";
}

TEST_F(PrefsDialog, OutOfRangeStoredModesAndDropChoicesChangeNothing) {
    open(true, true);
    props.setDenoiserChoice(77);
    // No item carries 77, so the box falls back to its first one. The fallback happens under the
    // setter's guard and is therefore not stored.
    EXPECT_EQ(ui->comboDenoiserMode->currentIndex(), 0);
    EXPECT_EQ(props.denoiserChoice(), 77) << "kept until the user picks";
    props.setDropBehavior(2);
    ASSERT_TRUE(ui->radioDropMerge->isChecked());
    // setDropChoice is a private slot, so the test calls it by name through the meta-object.
    // Neither 7 here nor -3 below matches a radio, and the earlier choice of 2, Merge, stays
    // checked.
    QMetaObject::invokeMethod(dialog.get(), "setDropChoice", Q_ARG(int, 7));
    EXPECT_TRUE(ui->radioDropMerge->isChecked());
    props.setDropBehavior(-3);
    EXPECT_TRUE(ui->radioDropMerge->isChecked());
}

// Checking one radio also unchecks another in its group, so a careless binding could write twice
// for one click. The counts require one write of 3 and one toggle of the clicked radio.
TEST_F(PrefsDialog, PlaceWritesThreeOnce) {
    open();
    QSignalSpy written(&props, &AppProps::dropBehaviorChanged);
    QSignalSpy toggled(ui->radioDropPlace, &QRadioButton::toggled);
    QTest::mouseClick(ui->radioDropPlace, Qt::LeftButton);
    EXPECT_EQ(props.dropBehavior(), 3);
    EXPECT_EQ(written.count(), 1);
    EXPECT_EQ(toggled.count(), 1);
    // From elsewhere: the radio is checked with its signals held back.
    QSignalSpy openToggled(ui->radioDropOpen, &QRadioButton::toggled);
    props.setDropBehavior(1);
    EXPECT_TRUE(ui->radioDropOpen->isChecked());
    EXPECT_EQ(openToggled.count(), 0);
    // Two in total: one from the click and one from the setter, with none added by the radio that
    // was checked in response.
    EXPECT_EQ(written.count(), 2);
}

TEST_F(PrefsDialog, TheFeedbackRadiosFollowTheConsentBothWays) {
    open();
    QTest::mouseClick(ui->radioTurnOnTelemetry, Qt::LeftButton);
    EXPECT_TRUE(props.telemetryEnabled());
    // Checking the Off radio in response unchecks the On radio; the last line makes sure that this
    // does not write the consent back to true.
    props.setTelemetryEnabled(false);
    EXPECT_TRUE(ui->radioTurnOffTelemetry->isChecked());
    EXPECT_FALSE(props.telemetryEnabled());
}

TEST_F(PrefsDialog, LearnMoreOpensItsAddressInTheBrowser) {
    open();
    UrlRecorder recorder;
    // Sends https addresses to the recorder's slot instead of the desktop's browser. The
    // registration is process-wide and refers to a local object, so it has to be removed before
    // the test returns.
    QDesktopServices::setUrlHandler("https", &recorder, "record");
    ::setenv("KESTRIX_FEEDBACK_PROGRAM_URL", "https://example.test/feedback", 1);
    // Stands in for a click on the link. The argument is only the link's own target text; the
    // address opened comes from the environment variable, which was set after the dialog was built
    // and so is read on activation.
    Q_EMIT ui->label_17->linkActivated("feedback-program");
    ::unsetenv("KESTRIX_FEEDBACK_PROGRAM_URL");
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(recorder.urls.size(), 1);
    EXPECT_EQ(recorder.urls[0], QUrl("https://example.test/feedback"));
    EXPECT_TRUE(ui->label_17->text().contains("Learn More..."));
    // Makes the link usable without a mouse, which is why label_17 is a Tab stop in the focus
    // test.
    EXPECT_TRUE(ui->label_17->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);
}

TEST_F(PrefsDialog, TheSelectionSwatchOpensThePickerThatWritesTheColour) {
    open();
    installColorPicker();
    // The click makes the installed factory build a picker as a child of the swatch, which is how
    // the next line finds it.
    ui->pushSelectionColor->click();
    auto* picker = ui->pushSelectionColor->findChild<TamiroColorPicker*>();
    ASSERT_TRUE(picker);
    picker->redInt->textField()->selectAll();
    QTest::keyClicks(picker->redInt->textField(), "120");
    QTest::keyClick(picker->redInt->textField(), Qt::Key_Return);
    EXPECT_EQ(props.selectionColor().red(), 120);
    // The default colour is (0, 255, 0), so entering red 120 must give (120, 255, 0): one channel
    // edited, the others kept.
    EXPECT_EQ(props.selectionColor().green(), 255);
    delete picker;
    // The factory is shared beyond this test, so it is cleared here to keep later tests from
    // opening pickers.
    setColorPickerFactory(nullptr);
}

// In a QDialog, Enter can press a default push button. If a swatch counted as one, finishing a
// number would open the colour picker, or Enter might close the window; the test rules out both.
TEST_F(PrefsDialog, EnterInAFieldStoresItsValueAndOpensNoPicker) {
    open();
    installColorPicker();
    dialog->show();
    ui->tabWidget->setCurrentIndex(1);
    ui->spinMouseSens->setFocus();
    ui->spinMouseSens->textField()->selectAll();
    QTest::keyClicks(ui->spinMouseSens->textField(), "2.5");
    QTest::keyClick(ui->spinMouseSens->textField(), Qt::Key_Return);
    EXPECT_FLOAT_EQ(props.mouseSensitivity(), 2.5f);
    // The window has no button of its own for Enter to press: neither swatch is one.
    EXPECT_FALSE(ui->pushHighlightColor->findChild<TamiroColorPicker*>());
    EXPECT_FALSE(ui->pushSelectionColor->findChild<TamiroColorPicker*>());
    EXPECT_TRUE(dialog->isVisible());
    setColorPickerFactory(nullptr);
}

// ---- The dialog on the running application and its real core.

class PrefsOnTheApp : public testing::AppLoopTest {
protected:
    // The order matters: the core must exist before its option list and denoiser availability can
    // be read, and the dialog is bound before the values are announced. emitAllChanged fills the
    // preference controls, while the linked controls wait for the flush. The idle timer is stopped
    // so that queued tasks run only when a test calls processTasks().
    void SetUp() override {
        AppLoopTest::SetUp();
        AppServices services = testing::realCoreServices(machine);
        app = std::make_unique<TamiroApp>(services);
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
        ASSERT_TRUE(app->core());
        post = app->core()->postOptionList();
        ASSERT_TRUE(post);
        dialog = std::make_unique<TamiroPrefsDialog>(app.get(), app->appProps(), nullptr);
        dialog->setDenoiserAvailability(app->core()->nvidiaDenoiserAvailable(),
                                        app->core()->intelDenoiserAvailable());
        dialog->bindProperties(post);
        app->appProps()->emitAllChanged();
        flush();
        ui = dialog->form();
    }
    // The dialog goes first because it holds pointers into the application, its preferences and
    // the core's options.
    void TearDown() override {
        dialog.reset();
        app.reset();
        AppLoopTest::TearDown();
    }
    // Delivers just the update events posted to the links manager, without running an event loop,
    // so a test decides exactly when a change in the core becomes visible in the dialog.
    void flush() {
        QCoreApplication::sendPostedEvents(&app->propertyLinks(), PropertyUILinksManager::kUpdateEvent);
    }

    // Borrowed from the core, and ui below from the dialog; neither may be used after TearDown has
    // released its owner.
    nebx::PropertyList* post = nullptr;
    std::unique_ptr<TamiroPrefsDialog> dialog;
    Ui_PrefsDialog* ui = nullptr;
};

// Uses the availability the core itself reports. Lacking NVIDIA still leaves five items, with the
// note explaining the limitation.
TEST_F(PrefsOnTheApp, TheRealCoreOffersIntelAndNotNvidia) {
    EXPECT_FALSE(app->core()->nvidiaDenoiserAvailable());
    EXPECT_TRUE(app->core()->intelDenoiserAvailable());
    EXPECT_EQ(ui->comboDenoiserMode->count(), 5);
    EXPECT_FALSE(ui->labelOptixError->isHidden());
}

TEST_F(PrefsOnTheApp, ThePostProcessingControlsAreLinkedToTheCoresOptions) {
    // Ranges and steps from the option descriptions.
    EXPECT_EQ(ui->spinSpatialIterations->minimum(), 2);
    EXPECT_EQ(ui->spinSpatialIterations->maximum(), 8);
    EXPECT_EQ(ui->spinSpatialIterations->value(), 5);
    EXPECT_DOUBLE_EQ(ui->spinSpatialFilterStrength->maximum(), 1.0);
    EXPECT_NEAR(ui->spinSpatialFilterStrength->singleStep(), 0.002, 1e-9);
    EXPECT_NEAR(ui->spinSpatialFilterStrength->value(), 0.5, 1e-6);
    EXPECT_EQ(ui->spinHOverscan->maximum(), 1000);
    EXPECT_EQ(ui->checkTemporalAA->checkState(), Qt::Checked);
    // The form's own texts stay (flag 1).
    EXPECT_EQ(ui->labelOverscanH->text(), QString("H. overscan"));
    EXPECT_EQ(ui->checkTemporalAA->text(), QString("Temporal AA"));

    // Dialog to core.
    ui->spinSpatialIterations->textField()->selectAll();
    // 7 lies within the linked range of 2 to 8, so it reaches the core unchanged once Return ends
    // the edit. This direction needs no flush.
    QTest::keyClicks(ui->spinSpatialIterations->textField(), "7");
    QTest::keyClick(ui->spinSpatialIterations->textField(), Qt::Key_Return);
    EXPECT_EQ(app->core()->postOption("iterations").toInt(), 7);
    QTest::mouseClick(ui->checkTemporalAA, Qt::LeftButton);
    EXPECT_FALSE(app->core()->postOption("temporal_aa_on").toBool());

    // Core to dialog, after the deferred update.
    app->core()->setPostOption("overscan_y", QVariant(120));
    flush();
    EXPECT_EQ(ui->spinVOverscan->value(), 120);

    // The availability bit enables and disables; nothing is hidden.
    nebx::Property* strength = post->findProperty("strength");
    // Clears bit 0 and leaves the other flags as they are. The change reaches the editor and its
    // label only with the next flush, and both are disabled together.
    strength->setFlags(strength->flags() & ~1u);
    flush();
    EXPECT_FALSE(ui->spinSpatialFilterStrength->isEnabled());
    EXPECT_FALSE(ui->labelSpatialFilterStrength->isEnabled());
    strength->setFlags(strength->flags() | 1u);
    flush();
    EXPECT_TRUE(ui->spinSpatialFilterStrength->isEnabled());
}

TEST_F(PrefsOnTheApp, TheApplicationsPreferencesFollowAndAreFollowed) {
    AppProps* props = app->appProps();
    QTest::mouseClick(ui->checkSelHighlight, Qt::LeftButton);
    EXPECT_TRUE(props->selectionHighlighting());
    // A set-application-property task from the command server's queue.
    queue<SetAppPropertyTaskInfo>(QByteArray("mouseSensitivity"), QVariant(3.5));
    // Runs the queued task by hand, since the idle timer was stopped in SetUp.
    app->processTasks();
    EXPECT_DOUBLE_EQ(ui->spinMouseSens->value(), 3.5);
    queue<SetAppPropertyTaskInfo>(QByteArray("telemetryEnabled"), QVariant(true));
    app->processTasks();
    EXPECT_TRUE(ui->radioTurnOnTelemetry->isChecked());
    EXPECT_TRUE(readUsageStatisticsOptIn()) << "the stored consent follows";
    // Takes the opposite route to the task above: the radio changes the preference, and the stored
    // consent must follow that as well.
    QTest::mouseClick(ui->radioTurnOffTelemetry, Qt::LeftButton);
    EXPECT_FALSE(props->telemetryEnabled());
    EXPECT_FALSE(readUsageStatisticsOptIn());
}

// A swatch the links manager built for a colour option of the running core: the picker it opens
// changes the option.
TEST_F(PrefsOnTheApp, APickerOnACoreColourOptionChangesTheOption) {
    installColorPicker();
    // Owns the grid and the swatch added to it, so the link's editor lives no longer than this
    // test body.
    QWidget page;
    auto* grid = new QGridLayout(&page);
    PropertyLayoutContext context(grid);
    nebx::Property* colour = app->core()->rendererOptionList()->findProperty("env_color");
    ASSERT_TRUE(colour);
    PropertyUILink* link = app->propertyLinks().addLink(context, colour);
    flush();
    auto* swatch = qobject_cast<TamiroColorButton*>(link->editor);
    ASSERT_TRUE(swatch);
    swatch->click();
    auto* picker = swatch->findChild<TamiroColorPicker*>();
    ASSERT_TRUE(picker);
    picker->blueField->textField()->selectAll();
    // This field takes a fraction from 0 to 1, unlike redInt in the earlier picker test, which
    // takes 0 to 255.
    QTest::keyClicks(picker->blueField->textField(), "0.25");
    QTest::keyClick(picker->blueField->textField(), Qt::Key_Return);
    const float* rgb = colour->getFloats();
    ASSERT_TRUE(rgb);
    // Index 2 is blue and index 0 red. The tolerance allows for rounding on the way through the
    // picker, so an untouched red still has to come back as 0.91.
    EXPECT_NEAR(rgb[2], 0.25, 1e-3);
    EXPECT_NEAR(rgb[0], 0.91, 1e-3) << "the other channels as they were";
    delete picker;
    setColorPickerFactory(nullptr);
}

}  // namespace
}  // namespace kestrix
