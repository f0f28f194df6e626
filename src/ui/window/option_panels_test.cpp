// The option tabs on the real core: every row a two-way link to its option (an edit reaches the
// renderer's option and one undo step, an option set by code shows in its rows), rows follow
// the options' visible flags, the reservoir rows follow the support level, colour balance
// starts disabled and follows its range, the master switch of the colour corrections with
// its "globalOff" marks, the pop-ups' widgets bound to their options, and the memory estimate.
#include <gtest/gtest.h>

#include <QStackedWidget>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/window/camera_options_panel.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_state_parts.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {
namespace {

// Each test looks at an option from two sides: linksOf gives the editor rows a window bound to it,
// renderer and post give the property in the core. The window, app and flush members come from the
// base fixture. Rows and properties are both found by the option's name, so a renamed option has
// to be renamed here too.
class OptionPanels : public testing::WindowOnCore {
protected:
    // The links the panels made for the option, in the order made.
    QList<PropertyUILink*> linksOf(TamiroQMainWindow* w, const char* name) const {
        // A link can carry several bindings, chained through linkNext, so a row that edits more
        // than one option is found under each of their names. The link is appended once per
        // matching binding. The result keeps the order of the panel's link list, and tests rely on
        // that when they index it, as with gi[0] for the Advanced page and exposure[1] for the
        // tab's row.
        QList<PropertyUILink*> out;
        for (PropertyUILink* link : w->panels().renderSettingsPanel->widgets().links)
            for (PropertyUILinkBinding* b = link->bindings; b; b = b->linkNext)
                if (b->property->description().name == name) out.append(link);
        return out;
    }
    nebx::Property* renderer(const char* name) {
        return app->core()->rendererOptionList()->findProperty(name);
    }
    // Renderer options and post options live in two separate lists of the core, so the caller has
    // to pick the helper whose list holds the name.
    nebx::Property* post(const char* name) { return app->core()->postOptionList()->findProperty(name); }
    // A second window on the same core, built for a reservoir support level.
    std::unique_ptr<TamiroQMainWindow> windowForLevel(int level) {
        // The override is a static of the window class, so it has to be set before the constructor
        // and stay set through setHubAndCore. Going back to -1 afterwards ends the forcing, and
        // windows built later are not affected. The window from startWindow keeps its own rows,
        // which lets one test compare levels side by side.
        TamiroQMainWindow::reservoirLevelOverride = level;
        auto w = std::make_unique<TamiroQMainWindow>(&app->windowHost(), app->appProps(), app->sceneProps());
        w->setHubAndCore(app->hub(), app->core());
        TamiroQMainWindow::reservoirLevelOverride = -1;
        return w;
    }
};

TEST_F(OptionPanels, TheFileOptionsOfferTheWindowsRecentFileLists) {
    startWindow();
    const struct {
        const char* option;
        int list;
    } files[] = {
        {"lut_path", kRecentLUTs}, {"env_image_path", kRecentEnvs}, {"bg_image_path", kRecentBackgrounds}};
    for (const auto& f : files) {
        const QList<PropertyUILink*> links = linksOf(window, f.option);
        ASSERT_FALSE(links.isEmpty()) << f.option;
        // Both sides are pointers, so this asks for the window's own list and not for one with
        // equal content: a file added to the recent files later then shows in the row as well.
        EXPECT_EQ(links.first()->recentFiles, window->windowSettings().recentList(f.list)) << f.option;
    }
    // The counter-example: an option that names no file has no list. The check for an empty result
    // comes first because first() must not be called on an empty QList.
    ASSERT_FALSE(linksOf(window, "exposure").isEmpty());
    EXPECT_EQ(linksOf(window, "exposure").first()->recentFiles, nullptr);
}

TEST_F(OptionPanels, TheTabsHoldTheirSectionsAndEveryOptionTheyName) {
    startWindow();
    // Comparing with an empty list, not just testing for emptiness, makes a failure print the
    // names of the options that were not found.
    EXPECT_EQ(RenderSettingsPanel::missingOptions(), QStringList());
    SideTabs& w = *window->panels().sideTabs;
    OptionPanelWidgets& o = window->panels().renderSettingsPanel->widgets();
    EXPECT_EQ(w.renderTab()->pageCount(), 2);
    EXPECT_EQ(w.renderTab()->pageStack()->currentIndex(), 1);  // "Basic"
    // setChecked emits toggled but not clicked, so the page has to follow the button's state and
    // not only a mouse click. Page 0 is Advanced and page 1 is Basic.
    w.renderModeAdvanced()->setChecked(true);
    EXPECT_EQ(w.renderTab()->pageStack()->currentIndex(), 0);
    w.renderModeBasic()->setChecked(true);
    EXPECT_EQ(w.renderTab()->pageStack()->currentIndex(), 1);

    const struct {
        const char* title;
        bool expanded;
    } sections[6] = {
        {"Sky", true},        {"Sun", true}, {"Clouds", false}, {"Fog", true}, {"Ambient settings", false},
        {"Background", false}};
    // The index is the section's place in the array, so the order counts as well as the titles. A
    // section header's checked state stands for expanded.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(o.environmentSections[i]) << i;
        EXPECT_EQ(o.environmentSections[i]->text(), QString(sections[i].title));
        EXPECT_EQ(o.environmentSections[i]->isChecked(), sections[i].expanded) << sections[i].title;
    }
    ASSERT_TRUE(o.environmentMode);
    ASSERT_TRUE(o.lightCreationMenu);
    QStringList entries;
    for (QAction* a : o.lightCreationMenu->actions()) entries << a->text();
    EXPECT_EQ(entries, QStringList({"Point", "Spot", "Directional", "Rectangle", "Disc", "Sphere", "IES"}));
    // The rows carry the options' own labels.
    auto* total =
        dynamic_cast<TamiroIntSliderSpinner*>(linksOf(window, "num_total_bounces").value(0)->editor);
    ASSERT_TRUE(total);
    EXPECT_EQ(total->label()->text(), QString("Total bounces"));
    // The colour groups, the materials' clay group.
    QStringList groups;
    // children() returns direct children only, so a group box nested in another one would not be
    // listed. They come in the order they were added to the page, so the comparison checks the
    // order of the groups too.
    for (QObject* child : o.colorPage->children())
        if (auto* box = qobject_cast<QGroupBox*>(child)) groups << box->title();
    EXPECT_EQ(groups, QStringList({"Exposure corrections", "Filmic tonemap", "LUT", "Bloom",
                                   "Hue / Saturation", "Color balance", "Chromatic aberration"}));
    EXPECT_EQ(linksOf(window, "mtl_override_use_self_illum").size(), 1);
}

TEST_F(OptionPanels, AnEditReachesTheRendererAndAChangeByCodeShowsOnBothPages) {
    startWindow();
    flush();
    const QList<PropertyUILink*> gi = linksOf(window, "num_gi_bounces");
    ASSERT_EQ(gi.size(), 2);  // the Advanced and the Basic page
    auto* advanced = dynamic_cast<TamiroIntSliderSpinner*>(gi[0]->editor);
    auto* basic = dynamic_cast<TamiroIntSliderSpinner*>(gi[1]->editor);
    ASSERT_TRUE(advanced && basic);
    // Steps are counted relative to this value, so whatever start-up left on the undo stack does
    // not matter.
    const int before = app->editing().sceneUndoStack().count();
    // The edited row writes its option and its undo step at once, which is why both are checked
    // before flush. The second row learns of the change only through the deferred update, so it is
    // read after flush.
    advanced->spinBox->setValue(4);
    EXPECT_EQ(app->core()->rendererOption("num_gi_bounces").toInt(), 4);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), before + 1);
    flush();
    EXPECT_EQ(basic->spinBox->value(), 4);
    // Set by code: both rows follow after the deferred update, with no step.
    ASSERT_TRUE(app->core()->setRendererOption("num_gi_bounces", 1));
    flush();
    EXPECT_EQ(advanced->spinBox->value(), 1);
    EXPECT_EQ(basic->spinBox->value(), 1);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), before + 1);
}

TEST_F(OptionPanels, RowsFollowTheirOptionsVisibleFlags) {
    startWindow();
    nebx::Property* hsl = post("hsl_correction_on");
    ASSERT_TRUE(hsl);
    const QList<PropertyUILink*> hue = linksOf(window, "hsl_correction_H");
    ASSERT_EQ(hue.size(), 1);
    auto* editor = qobject_cast<QWidget*>(hue[0]->editor);
    hsl->setValue(nebx::Variant(true));
    flush();
    // isHidden tells whether the row itself was hidden. isVisible would also be false when only a
    // parent is not on screen, such as a tab page that is not the current one.
    EXPECT_FALSE(editor->isHidden());
    hsl->setValue(nebx::Variant(false));
    flush();
    EXPECT_TRUE(editor->isHidden());
}

TEST_F(OptionPanels, ColourBalanceStartsDisabledAndShowsTheRangeChosen) {
    startWindow();
    flush();
    OptionPanelWidgets& o = window->panels().renderSettingsPanel->widgets();
    // Returns the indices of the rows not hidden. The twelve editors stand in threes, and range r
    // begins at 9 - 3r: range 0 gives 9, 10, 11, range 2 gives 3, 4, 5 and range 3 gives 0, 1, 2.
    auto shown = [&] {
        std::vector<int> rows;
        for (int i = 0; i < 12; ++i)
            if (o.colorBalanceEditors[i] && !o.colorBalanceEditors[i]->isHidden()) rows.push_back(i);
        return rows;
    };
    // Enabled and hidden are separate states of an editor, so both are checked: before the option
    // is on, the rows are greyed as well as out of sight.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(o.colorBalanceEditors[i]) << i;
        EXPECT_FALSE(o.colorBalanceEditors[i]->isEnabled()) << i;
    }
    EXPECT_TRUE(o.colorBalanceSwitch->isHidden());
    EXPECT_TRUE(shown().empty());

    post("color_balance_on")->setValue(nebx::Variant(true));
    flush();
    EXPECT_FALSE(o.colorBalanceSwitch->isHidden());
    EXPECT_TRUE(o.colorBalanceRanges[0]->isChecked());
    EXPECT_EQ(shown(), (std::vector<int>{9, 10, 11}));
    EXPECT_TRUE(o.colorBalanceEditors[9]->isEnabled());
    o.colorBalanceRanges[3]->setChecked(true);  // Shadows
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));
    // No flush from here on: the range buttons and rows have to appear and disappear within
    // setValue itself, not in the deferred update. Switching back on must bring up range 3 again,
    // so the choice outlives the off state.
    post("color_balance_on")->setValue(nebx::Variant(false));
    EXPECT_TRUE(o.colorBalanceSwitch->isHidden());
    EXPECT_TRUE(shown().empty());
    post("color_balance_on")->setValue(nebx::Variant(true));
    EXPECT_EQ(shown(), (std::vector<int>{0, 1, 2}));

    // Hidden with a range stored: the next switch-on shows that range.
    window->panels().renderSettingsPanel->showColorBalanceRange(false, 2);
    EXPECT_EQ(window->panels().renderSettingsPanel->colorBalanceRange(), 2);
    EXPECT_TRUE(shown().empty());
    // The option is still on at this point although the rows were hidden by the call above. It
    // therefore goes off first, so that switching on is a real change for the panel to react to.
    post("color_balance_on")->setValue(nebx::Variant(false));
    post("color_balance_on")->setValue(nebx::Variant(true));
    EXPECT_EQ(shown(), (std::vector<int>{3, 4, 5}));
    // Twelve editors make ranges 0 to 3, so 7 has no rows. An unknown range shows nothing, even
    // when asked to show, and must not reach outside the array.
    window->panels().renderSettingsPanel->showColorBalanceRange(true, 7);
    EXPECT_TRUE(shown().empty());
}

TEST_F(OptionPanels, TheDenoiserButtonFollowsTheDenoiserAmount) {
    startWindow();
    QAction* denoiser = window->settingsPopups()->denoiser;
    // Compared with the option's current value, so the test does not depend on the default amount.
    EXPECT_EQ(denoiser->isChecked(), post("denoiser_duration")->getFloat() > 0.0f);
    post("denoiser_duration")->setValue(nebx::Variant(0.5f));
    EXPECT_TRUE(denoiser->isChecked());
    post("denoiser_duration")->setValue(nebx::Variant(0.0f));
    EXPECT_FALSE(denoiser->isChecked());
    // Anything above zero counts as on. An amount this small would be lost if the button worked
    // from a rounded percentage.
    post("denoiser_duration")->setValue(nebx::Variant(0.0001f));
    EXPECT_TRUE(denoiser->isChecked());
    // The button drives the amount: 0 % or 100 %.
    denoiser->trigger();
    EXPECT_FLOAT_EQ(post("denoiser_duration")->getFloat(), 0.0f);
    denoiser->trigger();
    EXPECT_FLOAT_EQ(post("denoiser_duration")->getFloat(), 1.0f);
}

// The camera panel's motion blur box is on or off: one click turns the blur on, the next off.
TEST_F(OptionPanels, OneClickOnTheCameraPanelSwitchesTheMotionBlur) {
    startWindow();
    QCheckBox* box = window->panels().cameraOptionsPanel->widgets().motionBlur;
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(post("motion_blur_on")->getBool());
    ASSERT_EQ(box->checkState(), Qt::Unchecked);
    // A three-state check box goes from unchecked to partially checked on its first click. Asking
    // for Checked after one click therefore also shows that the box has only two states.
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Checked);
    EXPECT_TRUE(post("motion_blur_on")->getBool());
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_FALSE(post("motion_blur_on")->getBool());
    // Set by code: the box follows after the deferred update.
    ASSERT_TRUE(app->core()->setPostOption("motion_blur_on", true));
    flush();
    EXPECT_EQ(box->checkState(), Qt::Checked);
}

TEST_F(OptionPanels, TheMasterSwitchTurnsGroupsOffAndBackWithTheirMarks) {
    startWindow();
    flush();
    OptionPanelWidgets& o = window->panels().renderSettingsPanel->widgets();
    // Each colour group box carries its option's name as object name, which is how it is found
    // here.
    auto box = [&](const char* option) { return o.colorPage->findChild<QGroupBox*>(QLatin1String(option)); };
    QSignalSpy toggled(window, &TamiroQMainWindow::colorCorrectionsToggled);
    // One group on and one off before the master switch is used, so that the groups it turns off
    // can be told from those that were off already.
    post("apply_exposure")->setValue(nebx::Variant(true));
    post("bloom_on")->setValue(nebx::Variant(false));
    flush();
    ASSERT_TRUE(box("apply_exposure")->isChecked());
    QAction* master = window->settingsPopups()->colorCorrections;
    // Switching off clears each group that was on and marks it with "globalOff". Bloom was off
    // beforehand and gets no mark, so switching on again restores exposure and leaves bloom alone.
    master->trigger();  // off
    EXPECT_FALSE(master->isChecked());
    EXPECT_FALSE(post("apply_exposure")->getBool());
    EXPECT_TRUE(box("apply_exposure")->property("globalOff").toBool());
    EXPECT_FALSE(box("bloom_on")->property("globalOff").toBool());
    EXPECT_FALSE(window->settingsPopups()->exposureBias->isEnabled());
    EXPECT_EQ(window->settingsPopups()->exposureBias->toolTip(),
              QString("Enable color corrections to turn this slider on."));
    master->trigger();  // on
    EXPECT_TRUE(post("apply_exposure")->getBool());
    EXPECT_FALSE(post("bloom_on")->getBool());
    EXPECT_TRUE(window->settingsPopups()->exposureBias->isEnabled());

    // A group checked by hand while the switch is off turns the switch on, re-checking the
    // groups it had turned off.
    master->trigger();
    box("apply_lut")->setChecked(true);
    EXPECT_TRUE(master->isChecked());
    EXPECT_TRUE(post("apply_exposure")->getBool());
    EXPECT_TRUE(post("apply_lut")->getBool());
    ASSERT_FALSE(toggled.isEmpty());
    // Only the last emission is checked: the signal has to end on true, however many times it was
    // sent on the way.
    EXPECT_TRUE(toggled.last().at(0).toBool());
}

// The options the renderer keeps but has no pass for say so under their rows while they are
// on: the light cache (on by default) at once on both pages, ambient occlusion, clouds and the
// simple fogs once turned on.
TEST_F(OptionPanels, OptionsWithoutAPassSayTheyChangeNothing) {
    startWindow();
    auto notes = [&](const char* missing) {
        const QString text = QString("[This build has no %1: the option changes nothing]").arg(missing);
        QList<QLabel*> found;
        // Searches the whole window by the complete text, so the notes of both pages are found
        // together, hidden ones included.
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text() == text) found.append(label);
        return found;
    };
    auto shown = [](const QList<QLabel*>& labels) {
        int n = 0;
        for (QLabel* label : labels) n += label->isHidden() ? 0 : 1;
        return n;
    };
    const QList<QLabel*> cache = notes("light cache");
    ASSERT_EQ(cache.size(), 2);
    EXPECT_EQ(shown(cache), 2);
    EXPECT_EQ(cache.front()->styleSheet(), QString("color: orange"));
    renderer("lc_enabled")->setValue(nebx::Variant(false));
    flush();
    EXPECT_EQ(shown(cache), 0);

    // The two fogs share one text, so a note is looked up by the object name derived from its
    // option. The options stay on from round to round: when fog_enable_2 has its turn, fog_enable
    // is already on, and the second note must still be hidden.
    const struct {
        const char* option;
        const char* missing;
    } offByDefault[] = {{"enable_ao", "ambient-occlusion pass"},
                        {"env_cloud_enable", "cloud pass"},
                        {"fog_enable", "simple fog pass"},
                        {"fog_enable_2", "simple fog pass"}};
    for (const auto& [option, missing] : offByDefault) {
        const QList<QLabel*> list =
            window->findChildren<QLabel*>(RenderSettingsPanel::withoutPassNoteName(option));
        ASSERT_EQ(list.size(), 1) << option;
        EXPECT_EQ(list.front()->text(), notes(missing).front()->text()) << option;
        EXPECT_EQ(shown(list), 0) << option;
        renderer(option)->setValue(nebx::Variant(true));
        flush();
        EXPECT_EQ(shown(list), 1) << option;
    }
}

TEST_F(OptionPanels, TheReservoirRowsFollowTheSupportLevel) {
    startWindow();
    // One GPU: the three rows on the first page and one on the second, no note.
    EXPECT_EQ(linksOf(window, "rtxdi_resampling_mode").size(), 2);
    EXPECT_EQ(linksOf(window, "rtxdi_regir_on").size(), 1);
    EXPECT_EQ(window->panels().renderSettingsPanel->widgets().reservoirNotes[0], nullptr);

    // This window shares the core with the first one, so one change to use_rtxdi reaches both,
    // while the support level belongs to each window. Here the note takes the place of the
    // resampling rows, and it shows only while the option is on.
    auto several = windowForLevel(1);
    EXPECT_TRUE(linksOf(several.get(), "rtxdi_resampling_mode").isEmpty());
    QLabel* note = several->panels().renderSettingsPanel->widgets().reservoirNotes[0];
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text(), QString("[Reservoir REsampling not supported on multiple GPUs]"));
    EXPECT_EQ(note->styleSheet(), QString("color: orange"));
    nebx::Property* rtxdi = renderer("use_rtxdi");
    rtxdi->setValue(nebx::Variant(true));
    flush();
    EXPECT_FALSE(note->isHidden());
    // Its own note says it: no second one of an option without a pass.
    EXPECT_EQ(several->findChildren<QLabel*>(RenderSettingsPanel::withoutPassNoteName("use_rtxdi")).size(),
              0);
    // The window with reservoir support has no reservoir note, so there the option gets the
    // general note, found twice. Each window explains the option in one way, not both.
    EXPECT_EQ(window->findChildren<QLabel*>(RenderSettingsPanel::withoutPassNoteName("use_rtxdi")).size(), 2);
    EXPECT_FALSE(several->panels().renderSettingsPanel->widgets().reservoirNotes[1]->isHidden());
    rtxdi->setValue(nebx::Variant(false));
    flush();
    EXPECT_TRUE(note->isHidden());

    auto none = windowForLevel(0);
    ASSERT_TRUE(none->panels().renderSettingsPanel->widgets().reservoirNotes[1]);
    EXPECT_EQ(none->panels().renderSettingsPanel->widgets().reservoirNotes[1]->text(),
              QString("[Reservoir sampling not supported]"));
    // The flag read is the option's own in the shared core, not that of a widget, so it holds for
    // the other two windows as well.
    EXPECT_FALSE(rtxdi->isEnabled());
}

TEST_F(OptionPanels, ThePopupsWidgetsAreBoundToTheirOptions) {
    startWindow();
    flush();
    SettingsPopups& p = *window->settingsPopups();
    // The value is read first and its opposite expected, so the test holds for either default.
    const bool opacity = renderer("enable_clip_opacity_maps")->getBool();
    p.opacity->trigger();
    EXPECT_EQ(renderer("enable_clip_opacity_maps")->getBool(), !opacity);
    post("exposure")->setValue(nebx::Variant(1.25f));
    flush();
    auto* bias = static_cast<TamiroDoubleSliderSpinner*>(p.exposureBias);
    EXPECT_NEAR(bias->spinBox->value(), 1.25, 1e-6);
    EXPECT_EQ(bias->label()->text(), QString("Exposure Bias"));  // its own text
    // No HDR display here: no HDR toggle.
    EXPECT_EQ(p.hdrEntry->isVisible(), post("hdr_on")->getBool());
    // Set to the opposite of the option because setChecked emits nothing when the state stays the
    // same, and the option would then never be written.
    p.autoExposure->setChecked(!post("auto_exposure")->getBool());
    EXPECT_EQ(post("auto_exposure")->getBool(), p.autoExposure->isChecked());
}

TEST_F(OptionPanels, AMemoryEstimateOfSizeZeroTakesTheCurrentRenderSize) {
    startWindow();
    const QSize size = app->renderSettings().renderResolution();
    ASSERT_GT(size.width(), 0);
    RenderSetupCompanion& setup = *window->panels().renderSetup;
    const auto current =
        setup.requestMemoryRequirements(size.width(), size.height(), true, true, false, 0, 0);
    const auto zero = setup.requestMemoryRequirements(0, 0, true, true, false, 0, 0);
    // One zero is enough to fall back on the current size. The width passed is already the current
    // one, so the total has to match whether the height alone or both numbers are replaced.
    const auto widthOnly = setup.requestMemoryRequirements(size.width(), 0, true, true, false, 0, 0);
    // Twice the width and height is four times the pixels. Without this check, an estimate that
    // ignored the size would pass the comparisons above.
    const auto larger =
        setup.requestMemoryRequirements(size.width() * 2, size.height() * 2, true, true, false, 0, 0);
    EXPECT_GT(current.total, 0u);
    EXPECT_EQ(zero.total, current.total);
    EXPECT_EQ(widthOnly.total, current.total);
    EXPECT_GT(larger.total, current.total);
}

TEST_F(OptionPanels, ACancelledRenderSetupResumesUnlessAnotherPauseStays) {
    startWindow();
    // The pause flags are bits, and resuming after the render setup clears only bit 8. With 8
    // alone nothing is left and rendering goes on. With 8 | 2, which is 10, the 2 remains and so
    // does the pause. The pause action is checked when no flag is set and unchecked while one
    // remains.
    app->setPauseFlags(8);
    window->panels().renderSetup->resumeAfterRenderSetup();
    EXPECT_EQ(app->pauseFlags(), 0u);
    EXPECT_TRUE(window->recordingActions()->pauseAction()->isChecked());
    app->setPauseFlags(8 | 2);
    window->panels().renderSetup->resumeAfterRenderSetup();
    EXPECT_EQ(app->pauseFlags(), 2u);
    EXPECT_FALSE(window->recordingActions()->pauseAction()->isChecked());
}

TEST_F(OptionPanels, AnExposureRowsEditReachesTheNextFrames) {
    startWindow();
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    // Mean of the three colour bytes over all pixels, from 0 to 255, with the fourth byte of each
    // pixel skipped: a picture filled with 30, 60, 90 gives 60. Four frames are rendered before
    // the copy so that an edit made just before has frames to show in. EXPECT is used because
    // ASSERT returns without a value and cannot stand in a lambda that returns a number.
    auto brightness = [&] {
        const QSize size = app->renderSettings().renderResolution();
        // The cast comes first so that the whole product is worked out in size_t and not in int.
        std::vector<uint8_t> bgra(size_t(size.width()) * size.height() * 4);
        for (int i = 0; i < 4; ++i) app->core()->renderFrame(0);
        EXPECT_TRUE(app->core()->copyFinalImage(bgra.data(), size.width(), size.height()));
        double sum = 0;
        for (size_t i = 0; i + 3 < bgra.size(); i += 4) sum += bgra[i] + bgra[i + 1] + bgra[i + 2];
        return sum / double(bgra.size() / 4) / 3.0;
    };
    const double before = brightness();
    // The later limits are relative to this value, so a black or nearly black picture would make
    // them meaningless.
    ASSERT_GT(before, 60.0);
    // The Color corrections tab's "Exposure bias" row (the pop-up's slider is the first link).
    const QList<PropertyUILink*> exposure = linksOf(window, "exposure");
    ASSERT_EQ(exposure.size(), 2);
    auto* row = dynamic_cast<TamiroDoubleSliderSpinner*>(exposure[1]->editor);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->label()->text(), QString("Exposure bias"));
    // The edit goes through the row's spin box, so the whole path is covered: row, option,
    // rendered picture. With a brightness of 100 before, the darker picture must stay below 50,
    // and after the return to 0 it must lie between 95 and 105. That last check relies on the
    // sample opening with a bias of about 0.
    row->spinBox->setValue(-3.0);
    EXPECT_NEAR(post("exposure")->getFloat(), -3.0f, 1e-5f);
    const double darker = brightness();
    EXPECT_LT(darker, before * 0.5) << before << " -> " << darker;
    row->spinBox->setValue(0.0);
    EXPECT_NEAR(brightness(), before, before * 0.05);
    auto* clay =
        window->panels().sideTabs->materialContainer()->findChild<QGroupBox*>("enable_material_override");
    ASSERT_TRUE(clay);
    EXPECT_EQ(clay->title(), QString("Clay mode"));
}

}  // namespace
}  // namespace kestrix
