// The render setup's model, its controls and its camera type and size logic.
#include <QSignalSpy>

#include "src/ui/dialogs/render_setup/render_setup_fixture_test.h"

namespace kestrix::testing {
namespace {

TEST(RenderTaskUiData, AFreshEntryIsZeroAndTheSizesStartPerType) {
    RenderTaskUiData e;
    // An entry is off until something switches it on, as RenderQueueItemWidget does in its
    // constructor.
    EXPECT_FALSE(e.enabled);
    EXPECT_EQ(e.fps, 0.0f);
    EXPECT_EQ(e.videoPreset, 0);
    EXPECT_TRUE(e.camera.isNull());
    EXPECT_EQ(e.cameraType, 0);
    EXPECT_EQ(e.orthoWidth, 0.0f);
    EXPECT_EQ(e.eyeDistMM, 0.0f);
    EXPECT_FALSE(e.rotFocus || e.topBottom);
    EXPECT_EQ(e.outputTypes, 0);
    EXPECT_TRUE(e.sceneState.isEmpty() && e.name.isEmpty());
    EXPECT_EQ(e.task, nullptr);
    EXPECT_TRUE(e.thumbnail.isNull());

    AppProps props;
    // The dialog has to be constructible without an application or a window; several tests here
    // build it that way.
    TamiroRenderStartDialog dialog(nullptr, nullptr, &props, nullptr, nullptr);
    // Indexed by camera type. The cube and spherical sizes are 720 high times the type's aspect: 6
    // gives 4320, 12 gives 8640, 2 gives 1440 and 4 gives 2880.
    const QSize expected[6] = {{1280, 720}, {4320, 720}, {8640, 720}, {1440, 720}, {2880, 720}, {1280, 720}};
    for (int t = 0; t < 6; ++t) EXPECT_EQ(dialog.typeSizes[size_t(t)], expected[t]) << t;
    EXPECT_EQ(dialog.windowTitle(), "Render setup");
    EXPECT_EQ(dialog.startButton->objectName(), "primaryButton");
    EXPECT_TRUE(dialog.startButton->isDefault());
    EXPECT_EQ(dialog.cancelButton->objectName(), "secondaryButton");
    // Construction alone picks no mode; that happens when the dialog is opened with its frame
    // range.
    EXPECT_FALSE(dialog.stillRadio->isChecked() || dialog.sequenceRadio->isChecked());
}

TEST(RenderSetupDenoisers, TheChoicesFollowWhatIsAvailable) {
    // The texts and values are the choices in list order. Intel's denoiser on the CPU alone forces
    // the final-pass option, and the CPU flag without Intel's denoiser still leaves just the
    // fallback.
    struct Row {
        bool nv, intel, cpu;
        QStringList texts;
        std::vector<int> values;
        bool forced;
    } rows[] = {
        {true, true, false, {"NVIDIA AI", "Intel Open Image Denoise"}, {0, 3}, false},
        {false, true, true, {"Intel Open Image Denoise (CPU)"}, {3}, true},
        {false, false, false, {"Kestrix (fallback)"}, {1}, false},
        {false, false, true, {"Kestrix (fallback)"}, {1}, false},
    };
    for (const Row& row : rows) {
        AppProps props;
        TamiroRenderStartDialog dialog(nullptr, nullptr, &props, nullptr, nullptr);
        dialog.fillDenoiserChoices(row.nv, row.intel, row.cpu);
        // In the last three rows these arguments differ from the first call's, so a refill would
        // show up as extra or different choices.
        dialog.fillDenoiserChoices(true, true, false);  // a second call changes nothing
        QStringList texts;
        std::vector<int> values;
        for (int i = 0; i < dialog.denoiserChoice->count(); ++i) {
            texts << dialog.denoiserChoice->itemText(i);
            values.push_back(dialog.denoiserChoice->itemData(i).toInt());
        }
        EXPECT_EQ(texts, row.texts);
        EXPECT_EQ(values, row.values);
        EXPECT_EQ(dialog.denoiserChoice->currentIndex(), 0);
        EXPECT_EQ(dialog.onlyFinalPass->property("forced").toBool(), row.forced);
        // Forced means that, once the denoiser is on, the option is visible and ticked but cannot
        // be changed.
        if (row.forced) {
            dialog.denoiser->setChecked(true);
            dialog.onDenoiserChanged();
            EXPECT_FALSE(dialog.onlyFinalPass->isHidden());
            EXPECT_TRUE(dialog.onlyFinalPass->isChecked());
            EXPECT_FALSE(dialog.onlyFinalPass->isEnabled());
        }
    }
}

TEST_F(RenderSetupTest, OnlyFinalPassAndReduceFlickeringFollowModeDenoiserAndValue) {
    open(0, 100);
    // The final-pass option follows the denoiser switch for both values. Reduced flickering needs
    // a sequence and value 0, and it stays visible while the denoiser is off, as the third row
    // shows.
    struct Row {
        bool sequence, denoiserOn;
        int value;
        bool finalPass, flicker;
    } rows[] = {
        {true, true, 0, true, true},  {false, true, 0, true, false}, {true, false, 0, false, true},
        {true, true, 3, true, false}, {false, true, 3, true, false}, {true, false, 3, false, false},
    };
    for (const Row& row : rows) {
        dialog->setSequenceMode(row.sequence);
        dialog->denoiser->setChecked(row.denoiserOn);
        dialog->denoiserChoice->setCurrentIndex(dialog->denoiserChoice->findData(row.value));
        dialog->onDenoiserChanged();
        EXPECT_EQ(shown(dialog->onlyFinalPass), row.finalPass) << row.sequence << row.denoiserOn << row.value;
        EXPECT_EQ(shown(dialog->reduceFlickering), row.flicker)
            << row.sequence << row.denoiserOn << row.value;
        // The selected value must also reach the application's properties, not just the combo box.
        EXPECT_EQ(props.snapshotDenoiserType(), row.value);
    }
    // The fallback denoiser offers neither.
    AppProps other;
    // A new dialog is needed, because choices that are already filled are not replaced by a second
    // call.
    TamiroRenderStartDialog fallback(&app, &window, &other, nullptr, nullptr);
    fallback.fillDenoiserChoices(false, false, false);
    fallback.prepare(folder.path(), 0, 100, 24, false);
    fallback.denoiser->setChecked(true);
    fallback.onDenoiserChanged();
    EXPECT_TRUE(fallback.onlyFinalPass->isHidden());
    EXPECT_TRUE(fallback.reduceFlickering->isHidden());
}

TEST(RenderSetupMemory, FiguresAreNeverBelowZeroAndTheTotalIsColouredByTheFreeMemory) {
    // The formatter cuts toward zero and keeps the sign: -2500000 gives -2 and 1999999 gives +1.
    // Holding figures at zero is left to setMemoryRequirements(), checked at the end of this test.
    EXPECT_EQ(memoryFigureText(-2500000), "-2 MB");
    EXPECT_EQ(memoryFigureText(0), "+0 MB");
    EXPECT_EQ(memoryFigureText(1999999), "+1 MB");
    // With 1000 MB free the warning colour starts at 900 MB, and the last colour starts at exactly
    // the free amount, not above it.
    struct Row {
        int64_t total, free;
        const char* colour;
    } rows[] = {
        {100000000, 1000000000, "#589800"},
        {950000000, 1000000000, "#ffce4f"},  // not below 900 MB
        {1000000000, 1000000000, "#e74549"},
        {1200000000, 1000000000, "#e74549"},
    };
    AppProps props;
    TamiroRenderStartDialog dialog(nullptr, nullptr, &props, nullptr, nullptr);
    for (const Row& row : rows) {
        EXPECT_TRUE(memoryTotalStyle(row.total, row.free).contains(row.colour)) << row.total;
        dialog.vramBudget = 3000000000;
        // Free memory is the budget less the usage: 3000 MB with 2000 MB in use leaves 1000 MB.
        dialog.vramUsage = dialog.vramBudget - row.free;
        dialog.basePixelBuffers = 5000000;
        dialog.baseDenoiser = 1000000;
        dialog.baseLightCache = 0;
        // The base figures are taken off first. 5000000 + total less the base of 5000000 leaves
        // the total, and the denoiser's 1000000 less its equal base leaves "+0 MB".
        dialog.setMemoryRequirements(5000000 + row.total, 1000000, 0);
        EXPECT_TRUE(dialog.totalMemory->styleSheet().contains(row.colour)) << row.total;
        EXPECT_EQ(dialog.totalMemory->text(),
                  QStringLiteral("+%1 / %2 MB").arg(row.total / 1000000).arg(row.free / 1000000));
        EXPECT_EQ(dialog.denoiserMemory->text(), "+0 MB");
    }
    // Less than the viewport holds already needs nothing more.
    dialog.setMemoryRequirements(2500000, 0, 0);
    EXPECT_EQ(dialog.pixelMemory->text(), "+0 MB");
    EXPECT_EQ(dialog.denoiserMemory->text(), "+0 MB");
    EXPECT_TRUE(dialog.totalMemory->text().startsWith("+0 / "));
}

TEST_F(RenderSetupTest, TheOutputTypeAdaptsTheSuffixAndShowsTheVideoQuality) {
    open(0, 100);
    dialog->setSequenceMode(true);
    // Types 2 and 4 write a video alone and type 1 images alone. Type 5 shows the video quality
    // but its name belongs to the images, so "x.mkv" becomes "x.png" and "x.exr" stays. An empty
    // name gets no suffix.
    struct Row {
        const char* before;
        int type;
        const char* after;
        bool video;
    } rows[] = {
        {"x.png", 4, "x.mkv", true}, {"x.exr", 5, "x.exr", true},
        {"x.mkv", 5, "x.png", true}, {"x.jpeg", 1, "x.jpeg", false},
        {"x.mp4", 2, "x.mp4", true}, {"x.tif", 1, "x.png", false},
        {"", 4, "", true},
    };
    for (const Row& row : rows) {
        dialog->fileName->setText(row.before);
        dialog->outputType->setCurrentIndex(dialog->outputType->findData(row.type));
        // Two rows in a row use type 5, where setting the same index emits nothing. The direct
        // call makes the second one take effect, and running the handler twice must not alter the
        // name further.
        dialog->onOutputTypeChanged(dialog->outputType->currentIndex());
        EXPECT_EQ(dialog->fileName->text(), row.after) << row.before << " " << row.type;
        EXPECT_EQ(shown(dialog->videoQuality), row.video);
        // The free function has to give the same answer as the dialog.
        EXPECT_EQ(fileNameForOutputType(row.before, row.type), row.after);
    }
}

TEST_F(RenderSetupTest, FramesFollowTheFpsAndBoundEachOther) {
    open(0, 48, 24);  // 0 to 2 s
    dialog->firstFrame->setValue(12);
    dialog->lastFrame->setValue(36);
    // Frames keep their time: 12 and 36 at 24 fps are 0.5 s and 1.5 s, which are 24 and 72 at 48
    // fps. The 2 s range grows from 48 to 96 frames.
    dialog->fps->setValue(48);
    // After a change of fps the limits span the whole range again, one frame apart at the ends,
    // instead of closing in on 24 and 72.
    EXPECT_EQ(dialog->firstFrame->minimum(), 0);
    EXPECT_EQ(dialog->firstFrame->maximum(), 95);
    EXPECT_EQ(dialog->lastFrame->minimum(), 1);
    EXPECT_EQ(dialog->lastFrame->maximum(), 96);
    EXPECT_EQ(dialog->firstFrame->value(), 24);
    EXPECT_EQ(dialog->lastFrame->value(), 72);
    EXPECT_EQ(dialog->currentFps, 48.0);
    // Editing one end moves the other's limit: a first frame of 10 needs a last frame of at least
    // 11, and a last frame of 30 allows a first frame of at most 29.
    dialog->firstFrame->setValue(10);
    EXPECT_EQ(dialog->lastFrame->minimum(), 11);
    EXPECT_EQ(props.snapshotFirstFrame(), 10);
    dialog->lastFrame->setValue(30);
    EXPECT_EQ(dialog->firstFrame->maximum(), 29);
}

TEST_F(RenderSetupTest, SizeLimitsFollowTheCameraType) {
    open();
    // The top-bottom flag is set silently, so it is in place before the type changes. The handler
    // is called by hand because consecutive rows may share a type, and then the combo box emits
    // nothing.
    auto setType = [&](int t, bool topBottom) {
        const QSignalBlocker b(dialog->topBottom);
        dialog->topBottom->setChecked(topBottom);
        dialog->cameraType->setCurrentIndex(dialog->cameraType->findData(t));
        dialog->onCameraTypeChanged();
    };
    // Both sides must stay within 128 to 16384, so the aspect moves the limits. At 6 the width
    // starts at 6 * 128 = 768 and the height ends at 16384 / 6, cut to 2730. At 12 these become
    // 1536 and 1365.
    struct Row {
        int type;
        bool topBottom;
        double aspect;
        int minW, maxW, minH, maxH;
    } rows[] = {
        {1, false, 6, 768, 16384, 128, 2730},   {2, true, 3, 384, 16384, 128, 5461},
        {2, false, 12, 1536, 16384, 128, 1365}, {3, false, 2, 256, 16384, 128, 8192},
        {4, false, 4, 512, 16384, 128, 4096},   {4, true, 1, 128, 16384, 128, 16384},
    };
    // The spherical rows expect the full view of 360 by 180 degrees: 2:1 for one eye, 4:1 for two
    // side by side and 1:1 for two stacked.
    dialog->fovX->setValue(360);
    dialog->fovY->setValue(180);
    for (const Row& row : rows) {
        setType(row.type, row.topBottom);
        EXPECT_DOUBLE_EQ(dialog->aspect->value(), row.aspect) << row.type << row.topBottom;
        EXPECT_EQ(dialog->widthField->minimum(), row.minW) << row.type << row.topBottom;
        EXPECT_EQ(dialog->widthField->maximum(), row.maxW) << row.type << row.topBottom;
        EXPECT_EQ(dialog->heightField->minimum(), row.minH) << row.type << row.topBottom;
        EXPECT_EQ(dialog->heightField->maximum(), row.maxH) << row.type << row.topBottom;
        // These types take the width from the height, so the width cannot be edited.
        EXPECT_FALSE(dialog->widthField->isEnabled());
    }
    // Cube: a height of 720 makes the width 4320.
    setType(1, false);
    dialog->heightField->setValue(720);
    EXPECT_EQ(dialog->widthField->value(), 4320);
}

TEST_F(RenderSetupTest, ALockedPortraitAspectNarrowsTheLimitsAndUnlockedKeepsTheFullRange) {
    open();
    dialog->cameraType->setCurrentIndex(0);
    // An aspect of 0.5 turns the limits the other way: a width of at least 128 needs a height of
    // 256, and a height of at most 16384 allows a width of 8192.
    dialog->setRenderSize(512, 1024);
    dialog->updateSizeLimits();
    EXPECT_EQ(dialog->heightField->minimum(), 256);
    EXPECT_EQ(dialog->widthField->maximum(), 8192);
    // Locked: the height follows the width.
    dialog->widthField->setValue(600);
    EXPECT_EQ(dialog->heightField->value(), 1200);
    dialog->lockAspect->trigger();  // unlocked
    EXPECT_TRUE(dialog->aspect->isEnabled());
    // Without the lock neither side bounds the other, so both return to the full 128 to 16384.
    EXPECT_EQ(dialog->heightField->minimum(), 128);
    EXPECT_EQ(dialog->widthField->maximum(), 16384);
    dialog->widthField->setValue(800);
    EXPECT_EQ(dialog->heightField->value(), 1200) << "unlocked: the height stays";
    // Unlocked, the aspect follows the size. The tolerance allows for the box's three decimals.
    EXPECT_NEAR(dialog->aspect->value(), 800.0 / 1200.0, 1e-3);
}

TEST_F(RenderSetupTest, ALockedAspectKeepsTheExactRatioOfTheSize) {
    open();
    dialog->cameraType->setCurrentIndex(0);
    // The box shows 1.333, 1.778 and 0.563: sizes made from those would be a pixel off.
    const struct {
        QSize start;
        bool widthEdited;
        int value;
        QSize expected;
    } rows[] = {
        {{1024, 768}, false, 1536, {2048, 1536}},  {{1024, 768}, false, 3072, {4096, 3072}},
        {{1920, 1080}, false, 4320, {7680, 4320}}, {{540, 960}, true, 1080, {1080, 1920}},
        {{1001, 777}, true, 2002, {2002, 1554}},
    };
    // The ratio must come from the pixels of the starting size. For 1024 x 768 and a new height of
    // 1536, the shown 1.333 would give a width of 2047, while the exact ratio gives 2048.
    for (const auto& row : rows) {
        dialog->setRenderSize(row.start.width(), row.start.height());
        // Sets up the limits for the new ratio before the edit, so that the edited value is not
        // held to those of the previous row.
        dialog->updateSizeLimits();
        (row.widthEdited ? dialog->widthField : dialog->heightField)->setValue(row.value);
        EXPECT_EQ(QSize(dialog->widthField->value(), dialog->heightField->value()), row.expected)
            << row.start.width() << " x " << row.start.height();
    }
}

TEST_F(RenderSetupTest, TopBottomTurnsTheStoredStereoCubeSizeAround) {
    open();
    {
        // Blocked so that ticking the box does not turn a stored size around before the test has
        // put its own there.
        const QSignalBlocker b(dialog->topBottom);
        dialog->topBottom->setChecked(true);
    }
    // Two views of 4320 x 720 stacked, which is an aspect of 3.
    dialog->typeSizes[2] = QSize(4320, 1440);
    dialog->cameraType->setCurrentIndex(dialog->cameraType->findData(2));
    EXPECT_EQ(QSize(dialog->widthField->value(), dialog->heightField->value()), QSize(4320, 1440));
    // A real click runs the handler: the same two views now lie side by side, so the width doubles
    // to 8640, the height halves to 720 and the aspect becomes 12.
    dialog->topBottom->click();  // off
    EXPECT_EQ(dialog->typeSizes[2], QSize(8640, 720));
    EXPECT_EQ(QSize(dialog->widthField->value(), dialog->heightField->value()), QSize(8640, 720));
    EXPECT_DOUBLE_EQ(dialog->aspect->value(), 12.0);
}

TEST_F(RenderSetupTest, TheMatchingPresetIsFoundOrEntryZeroForTheKnownSizes) {
    // Three sizes that can lead to entry zero: the camera's own, the current render size and the
    // timeline's. They differ so that a row shows which one matched.
    nebx::CameraConfig* cam = app.addCamera("Cam", QSize(1000, 500));
    app.rendered = QSize(640, 360);
    app.timeline = QSize(1111, 555);
    open();
    // Camera index 0 is the current camera, for which the render and timeline sizes count. Index 1
    // is the added camera, for which its own 1000 x 500 counts and 640 x 360 matches nothing.
    struct Row {
        int cameraIndex;
        QSize size;
        int expected;  // -1: <none>; -2: the preset of that size
    } rows[] = {
        {0, {1920, 1080}, -2}, {0, {777, 333}, -1},
        {0, {1111, 555}, 0},   {0, {640, 360}, -2},  // 640x360 matches no preset... see below
        {1, {640, 360}, -1},   {1, {1000, 500}, 0},
    };
    for (const Row& row : rows) {
        {
            // Keeps the change of camera from choosing a preset or a size by itself before the
            // call under test.
            const QSignalBlocker b(dialog->cameraChoice);
            dialog->cameraChoice->setCurrentIndex(row.cameraIndex);
        }
        dialog->selectMatchingPreset(row.size);
        int expected = row.expected;
        if (expected == -2) {
            expected = -1;
            // The search passes over the first three entries and compares the sizes stored with
            // the rest. A size that is not listed falls back to entry zero.
            for (int i = 3; i < dialog->preset->count(); ++i)
                if (dialog->preset->itemData(i).toSize() == row.size) expected = i;
            if (expected < 0) expected = 0;  // 640x360 is the current render size with <current camera>
        }
        EXPECT_EQ(dialog->preset->currentIndex(), expected) << row.cameraIndex << " " << row.size.width();
        // The size is kept for the perspective type even when no preset matches it.
        EXPECT_EQ(dialog->typeSizes[0], row.size);
    }
    // At index -1 the combo box shows its placeholder, so this is what the user reads when nothing
    // matches.
    EXPECT_EQ(dialog->preset->placeholderText(), "<none>");
    (void)cam;
}

TEST_F(RenderSetupTest, ASphericalTypeResetsTheOutputTypeAndHidesMotionBlur) {
    open(0, 100);
    dialog->setSequenceMode(true);
    // Starts from a video type with motion blur ticked, so that both resets below have something
    // to undo.
    dialog->outputType->setCurrentIndex(dialog->outputType->findData(4));
    dialog->motionBlur->setChecked(true);
    dialog->cameraType->setCurrentIndex(dialog->cameraType->findData(3));
    // The output goes back to type 1 and is locked there while the spherical type is selected.
    EXPECT_EQ(dialog->outputType->currentData().toInt(), 1);
    EXPECT_FALSE(dialog->outputType->isEnabled());
    EXPECT_TRUE(dialog->motionBlur->isHidden());
    // Hiding is not enough: a tick left behind a hidden box would still read as checked.
    EXPECT_FALSE(dialog->motionBlur->isChecked());
    EXPECT_EQ(dialog->motionBlur->toolTip(), "Only supported for Perspective cameras");
    EXPECT_FALSE(dialog->fovX->isHidden());
    EXPECT_TRUE(dialog->eyeDist->isHidden());
    // Going back to perspective gives the controls back. The test does not expect the earlier
    // video type or the motion blur tick to return.
    dialog->cameraType->setCurrentIndex(dialog->cameraType->findData(0));
    EXPECT_TRUE(dialog->outputType->isEnabled());
    EXPECT_FALSE(dialog->motionBlur->isHidden());
    EXPECT_TRUE(dialog->fovX->isHidden());
}

TEST_F(RenderSetupTest, TheModeSwitchShowsItsControls) {
    open(0, 100);
    EXPECT_TRUE(dialog->sequenceRadio->isChecked()) << "a range opens in sequence mode";
    for (QWidget* w : std::initializer_list<QWidget*>{dialog->framesSwitch, dialog->firstFrame, dialog->fps,
                                                      dialog->outputType, dialog->sequenceStateChoice})
        EXPECT_TRUE(shown(w));
    EXPECT_FALSE(shown(dialog->enqueueBlock));
    // Entry zero is named after its source, which differs by mode: the editor for a sequence, the
    // camera for a still.
    EXPECT_EQ(dialog->preset->itemText(0), "<from editor>");
    // The frame list takes the place of the first frame field.
    dialog->customFrames->setChecked(true);
    EXPECT_TRUE(shown(dialog->customList));
    EXPECT_FALSE(shown(dialog->firstFrame));
    // The custom frames switch is still on at this point, so the list must be hidden because of
    // the mode and not because of the switch.
    dialog->stillRadio->click();
    EXPECT_TRUE(dialog->stillRadio->isChecked());
    EXPECT_FALSE(dialog->sequenceRadio->isChecked());
    EXPECT_FALSE(shown(dialog->customList));
    EXPECT_FALSE(shown(dialog->framesSwitch));
    EXPECT_TRUE(shown(dialog->enqueueBlock));
    EXPECT_EQ(dialog->preset->itemText(0), "<from camera>");
}

TEST_F(RenderSetupTest, QualityAppliesThePresetAndFollowsItsDefault) {
    open();
    // Opening the dialog may apply a preset too; clearing the record leaves just the one caused by
    // the next line.
    window.appliedPresets.clear();
    dialog->quality->setCurrentIndex(0);
    EXPECT_EQ(window.appliedPresets, std::vector<int>{0});
    // A default changed elsewhere must reach a dialog that is already open.
    props.setQualityPresetRenderDialogDefault(3);
    EXPECT_EQ(dialog->quality->currentIndex(), 3);
    EXPECT_EQ(dialog->quality->itemText(1), "Medium");
}

TEST_F(RenderSetupTest, MemoryRequestsCarryTheSizeAndSwitches) {
    open();
    QSignalSpy spy(dialog.get(), &TamiroRenderStartDialog::requestMemoryRequirements);
    dialog->lightCache->click();
    // Stops the test here if nothing was sent, as taking the last item of an empty list is not
    // allowed.
    ASSERT_FALSE(spy.isEmpty());
    // One click may send more than one request; the last carries the final state. Arguments 0 and
    // 1 are the size, 3 the light cache and 4 the anti-flicker switch.
    const QList<QVariant> args = spy.takeLast();
    EXPECT_EQ(args[0].toInt(), dialog->widthField->value());
    EXPECT_EQ(args[1].toInt(), dialog->heightField->value());
    EXPECT_EQ(args[3].toBool(), dialog->lightCache->isChecked());
    EXPECT_FALSE(args[4].toBool()) << "no anti-flicker for a still";
}

}  // namespace
}  // namespace kestrix::testing
