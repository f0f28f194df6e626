// The viewport video capture dialog: what prepare shows, what Start stores, what Cancel keeps,
// and the microphone from the real capture probe.
#include "src/ui/dialogs/misc/video_start_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "platform/audio/capture_device.h"
#include "src/preferences/app_props.h"
#include "src/ui/widgets/styled_controls.h"

namespace kestrix {
namespace {

// Fresh preferences are expected to give preset 1 (Medium) and 30 frames per second. The null
// parent also means that done() has no window to activate.
TEST(VideoStartDialog, PrepareShowsTheResolutionAndTheStopKey) {
    AppProps props;
    TamiroVideoStartDialog dialog(&props, nullptr);
    dialog.prepare(true, 1920, 1080, "Ctrl+Shift+R");
    EXPECT_EQ(dialog.windowTitle(), QString("Viewport Video Capture"));
    EXPECT_EQ(dialog.resolutionLabel->text(), QString("Capture resolution is 1920x1080"));
    EXPECT_EQ(dialog.descriptionLabel->text(),
              QString("You can stop recording from the Tools menu or by pressing Ctrl+Shift+R"));
    EXPECT_EQ(dialog.qualityCombo->currentIndex(), 1);
    EXPECT_EQ(dialog.qualityCombo->itemText(0), QString("High"));
    EXPECT_EQ(dialog.frameRateSpin->value(), 30);
    EXPECT_TRUE(dialog.startButton->isDefault());
    EXPECT_EQ(dialog.descriptionLabel->objectName(), QString("descriptionText"));
}

// The first Start writes back the values prepare() loaded, so the preset's change signal stays
// silent while startRecording is still emitted once.
TEST(VideoStartDialog, StartStoresAndEmitsEvenWithoutChanges) {
    AppProps props;
    TamiroVideoStartDialog dialog(&props, nullptr);
    dialog.prepare(true, 640, 480, "F9");
    QSignalSpy start(&dialog, &TamiroVideoStartDialog::startRecording);
    QSignalSpy preset(&props, &AppProps::captureVideoPresetChanged);
    dialog.show();
    dialog.startButton->click();
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(preset.count(), 0);
    EXPECT_FALSE(dialog.isVisible());
    // The closed dialog is used again without prepare(): click() works on a hidden button, and the
    // handler reads whatever the controls hold.
    dialog.qualityCombo->setCurrentIndex(0);
    dialog.frameRateSpin->setValue(60);
    dialog.microphoneCheck->setChecked(true);
    dialog.startButton->click();
    EXPECT_EQ(props.captureVideoPreset(), 0);
    EXPECT_EQ(props.captureVideoFramerate(), 60);
    EXPECT_TRUE(props.captureAudio());
}

// Low is chosen but not stored. The second prepare() finds index 2 against the stored 1 and sets
// the box back, so an abandoned edit does not reach the next opening.
TEST(VideoStartDialog, CancelKeepsThePreferencesAndTheNextOpeningShowsThem) {
    AppProps props;
    TamiroVideoStartDialog dialog(&props, nullptr);
    dialog.prepare(true, 640, 480, "F9");
    QSignalSpy start(&dialog, &TamiroVideoStartDialog::startRecording);
    dialog.qualityCombo->setCurrentIndex(2);
    dialog.cancelButton->click();
    EXPECT_EQ(props.captureVideoPreset(), 1);
    EXPECT_EQ(start.count(), 0);
    dialog.prepare(true, 640, 480, "F9");
    EXPECT_EQ(dialog.qualityCombo->currentIndex(), 1);
}

// The clamping is the spin box's own: 500 becomes 120 and 0 becomes 1 when prepare() sets the
// value, and Start stores the result. Preset 9 matches no item, which leaves the index at -1, and
// onStart() stores 1 for that.
TEST(VideoStartDialog, AStoredFrameRateOutOfRangeIsShownAndStoredClamped) {
    AppProps props;
    props.setCaptureVideoFramerate(500);
    TamiroVideoStartDialog dialog(&props, nullptr);
    dialog.prepare(true, 640, 480, "F9");
    EXPECT_EQ(dialog.frameRateSpin->value(), 120);
    dialog.startButton->click();
    EXPECT_EQ(props.captureVideoFramerate(), 120);
    props.setCaptureVideoFramerate(0);
    props.setCaptureVideoPreset(9);
    dialog.prepare(true, 640, 480, "F9");
    dialog.startButton->click();
    EXPECT_EQ(props.captureVideoFramerate(), 1);
    EXPECT_EQ(props.captureVideoPreset(), 1) << "a preset outside the list falls back to Medium";
}

// The microphone follows the real probe: this machine has no capture device, and the probe's
// synthetic source stands for one.
TEST(VideoStartDialog, TheMicrophoneFollowsTheCaptureProbe) {
    // The stored choice starts as on, so that a box shown off can only come from the missing
    // device.
    AppProps props;
    props.setCaptureAudio(true);
    TamiroVideoStartDialog dialog(&props, nullptr);
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Null);
    const bool none = kxaudio::canOpenAudioCapture();
    EXPECT_FALSE(none);
    dialog.prepare(none, 640, 480, "F9");
    EXPECT_FALSE(dialog.microphoneCheck->isEnabled());
    EXPECT_FALSE(dialog.microphoneCheck->isChecked());
    // Started without a device, the choice the user could not change stays as it was.
    dialog.startButton->click();
    EXPECT_TRUE(props.captureAudio()) << "the microphone was turned off for the rest of the run";

    kxaudio::setBackendChoice(kxaudio::BackendChoice::Synthetic);
    const bool synthetic = kxaudio::canOpenAudioCapture();
    // The backend choice is not tied to an object of this test, so Auto is restored right after
    // the probe and later tests do not inherit the synthetic source.
    kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
    EXPECT_TRUE(synthetic);
    // The box is still off from the first prepare(). It turns on again only because the preference
    // stayed true, which shows that the earlier Start did not overwrite it.
    dialog.prepare(synthetic, 640, 480, "F9");
    EXPECT_TRUE(dialog.microphoneCheck->isEnabled());
    EXPECT_TRUE(dialog.microphoneCheck->isChecked());
}

}  // namespace
}  // namespace kestrix
