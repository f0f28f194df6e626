// The dialogs on the running application and its main window: the preferences from the Edit
// menu with the start-up's values, the video capture dialog from the Tools menu, the import and
// conversion questions and the download window as the application's choosers, and the render
// devices from the renderer's list.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "platform/audio/capture_device.h"
#include "platform/nvidia/driver_config.h"
#include "platform/softgpu/adapter.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/dialogs/dialog_base.h"
#include "src/ui/dialogs/misc/astrel_download_dialog.h"
#include "src/ui/dialogs/misc/devices_dialog.h"
#include "src/ui/dialogs/misc/import_tsscene_dialog.h"
#include "src/ui/dialogs/misc/parse_to_tsmesh_dialog.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/window_dialogs.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/recording_actions.h"
#include "src/app/testdata/online_astrel_client.h"

namespace kestrix {
namespace {

// A package download that fails after a few progress calls.
class FailingDownloads : public testing::OnlineAstrelClient {
public:
    // Each call adds 100 to every entry, capped at its total, and from the third call on marks
    // every entry as failed. An entry that starts at 0 of 100000 stands at 300 when the error
    // appears; one with a total of 0 stays at 0.
    void updateDownloadProgress(std::vector<AstrelDownloadInfo>& downloads) override {
        ++calls;
        for (AstrelDownloadInfo& d : downloads) {
            d.downloadedSize = std::min(d.totalSize, d.downloadedSize + 100);
            if (calls >= 3) d.errorText = "refused";
        }
        // Looked for from inside the wait, because the dialog is expected to be gone once the wait
        // returns. The flag is never cleared, so one sighting is enough.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TamiroAstrelDownloadDialog*>(w) && w->isVisible()) dialogVisible = true;
    }
    int calls = 0;
    bool dialogVisible = false;
};

// Answers Yes to whatever is asked, without looking at the title or text, so install it only
// around the call that needs it.
int answerYesBox(QWidget*, const QString&, const QString&, int, AppMessageKind) { return kButtonYes; }

// Has the same name as the class under test; inside the unnamed namespace the plain name means
// this fixture. Each test gets a freshly started window.
class WindowDialogs : public testing::WindowOnCore {
protected:
    void SetUp() override {
        WindowOnCore::SetUp();
        // The null backend keeps the capture check independent of the machine's sound hardware;
        // the recording test relies on it when it expects the microphone box to be disabled.
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Null);
        // An ASSERT inside startWindow() leaves only that function. The wrapper makes SetUp() stop
        // as well, and the test body is then skipped instead of using a null window.
        ASSERT_NO_FATAL_FAILURE(startWindow({.keepSceneEditing = true}));
    }
    void TearDown() override {
        // Tests install runners that capture their local variables by reference. The runner
        // outlives the test body, so it is cleared before anything else could call it.
        modalRunner() = nullptr;
        kxaudio::setBackendChoice(kxaudio::BackendChoice::Auto);
        WindowOnCore::TearDown();
    }
    // Compares the whole text, mnemonic ampersand included, and returns the first match, or null
    // when there is none.
    QAction* action(const char* text) const {
        for (QAction* a : window->findChildren<QAction*>())
            if (a->text() == text) return a;
        return nullptr;
    }
};

TEST_F(WindowDialogs, PreferencesOpenFromTheEditMenuWithTheStartUpsValues) {
    QAction* entry = action("&Preferences...");
    ASSERT_TRUE(entry);
    // trigger() has no effect on a disabled action, so this is checked first to make a failure
    // point at the real cause.
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
    TamiroPrefsDialog* prefs = window->panels().dialogs->prefsDialog();
    ASSERT_TRUE(prefs);
    EXPECT_TRUE(prefs->isVisible());
    auto* swatch = prefs->findChild<TamiroColorButton*>("pushSelectionColor");
    ASSERT_TRUE(swatch);
    EXPECT_EQ(swatch->color(), app->appProps()->selectionColor()) << "the start-up announcement filled it";
    auto* mode = prefs->findChild<QComboBox*>("comboDenoiserMode");
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->currentData().toInt(), app->appProps()->denoiserChoice());
    // The software adapter stands for an NVIDIA one: the Intel denoiser is offered.
    EXPECT_EQ(mode->count(), 5);
    // HDR is offered as the core's "hdr_on" says (the software display is not an HDR10 one).
    nebx::Property* hdr = app->core()->postOptionList()->findProperty("hdr_on");
    ASSERT_TRUE(hdr);
    auto* hdrGroup = prefs->findChild<QGroupBox*>("groupHdr");
    ASSERT_TRUE(hdrGroup);
    // The same flag bit that finish() tests, so the group has to agree with the property; the next
    // check ties it to the renderer's own output as well.
    EXPECT_EQ(hdrGroup->isEnabled(), (hdr->flags() & 1u) != 0);
    EXPECT_EQ(hdrGroup->isEnabled(), app->renderer()->hdrOutput());
    prefs->hide();
}

TEST_F(WindowDialogs, RecordToFileOpensTheCaptureDialogOverTheViewport) {
    QAction* entry = window->recordingActions()->recordVideoAction();
    ASSERT_TRUE(entry->isEnabled());
    // Stored as on beforehand, so that the last check can tell whether the disabled microphone box
    // or the Cancel button overwrote the choice.
    app->appProps()->setCaptureAudio(true);
    entry->trigger();
    TamiroVideoStartDialog* video = window->panels().dialogs->videoStartDialog();
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->isVisible());
    const QWidget* viewport = app->mainWindow()->viewportWidget();
    // The dialog is given even sides in device pixels, so comparing with the widget's own size
    // holds only at a pixel ratio of 1 and with even sides. A viewport 801 wide would not match.
    EXPECT_EQ(video->resolutionLabel->text(),
              QString("Capture resolution is %1x%2").arg(viewport->width()).arg(viewport->height()));
    EXPECT_FALSE(video->microphoneCheck->isEnabled()) << "no capture device here";
    video->cancelButton->click();
    EXPECT_TRUE(app->appProps()->captureAudio());
}

TEST_F(WindowDialogs, ADroppedSceneAsksThroughTheImportDialog) {
    app->appProps()->setDropBehavior(kDropAsk);
    int asked = 0;
    // Stands in for the modal loop: it gets the dialog, clicks as a user would and returns the
    // result code. For a dialog of another type it returns 0, which is a rejection.
    modalRunner() = [&](QDialog& d) {
        auto* question = qobject_cast<TamiroImportTssceneDialog*>(&d);
        EXPECT_TRUE(question);
        if (!question) return 0;
        ++asked;
        EXPECT_TRUE(question->placeButton) << "a drop offers Place";
        // With the box ticked the click also stores the answer: the behaviour goes from kDropAsk
        // to kDropPlace, so the second drop below leaves the counter at 1.
        question->doNotAskBox->setChecked(true);
        question->placeButton->click();
        return d.result();
    };
    app->onFileImport("/tmp/dropped/house.tsscene", Qt::NoModifier, true);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(app->appProps()->dropBehavior(), kDropPlace);
    ASSERT_FALSE(app->tasks().records().empty());
    EXPECT_EQ(app->tasks().records().back()->type, kTaskAppendScene);
    app->onFileImport("/tmp/dropped/house.tsscene", Qt::NoModifier, true);
    EXPECT_EQ(asked, 1) << "not asked again";
}

// A dropped file the converter cannot read gets the window's conversion offer saying so, with
// no conversion to start: an Alembic file is offered its import as it is (its own reader), a
// Houdini geometry nothing, for no reader in the program reads it.
TEST_F(WindowDialogs, ADroppedFileTheConverterCannotReadIsToldSoByTheConversionOffer) {
    // A fixed drop behaviour keeps the scene question away; the runner below accepts the
    // conversion offer alone and would fail on another dialog.
    app->appProps()->setDropBehavior(kDropMerge);
    struct Case {
        const char* file;
        const char* title;
        bool importOffered;
    };
    const Case cases[] = {{"/tmp/dropped/tree.abc", "Import tree.abc?", true},
                          {"/tmp/dropped/cloud.bgeo", "Cannot read cloud.bgeo", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int offers = 0;
        modalRunner() = [&](QDialog& d) {
            auto* offer = qobject_cast<TamiroParseToTsmeshDialog*>(&d);
            EXPECT_TRUE(offer);
            if (!offer) return 0;
            ++offers;
            EXPECT_EQ(offer->windowTitle(), QString(c.title));
            const QString text = offer->findChild<QLabel*>(QStringLiteral("descriptionText"))->text();
            EXPECT_TRUE(text.contains(QStringLiteral("the converter reads <b>PLY</b> files only")))
                << text.toStdString();
            // isHidden() tells whether the button itself was hidden. isVisible() would also be
            // false when the dialog around it is not on screen, and would prove nothing.
            EXPECT_TRUE(offer->convertButton->isHidden());
            EXPECT_EQ(offer->importButton->isHidden(), !c.importOffered);
            (c.importOffered ? offer->importButton : offer->cancelButton)->click();
            return d.result();
        };
        // Counted anew for each case, because one application serves both: the task added by
        // tree.abc is still in the records when cloud.bgeo must add none.
        const size_t tasks = app->tasks().records().size();
        app->onFileImport(c.file, Qt::NoModifier, true);
        EXPECT_EQ(offers, 1);
        if (c.importOffered) {
            ASSERT_EQ(app->tasks().records().size(), tasks + 1) << "imported as it is";
            EXPECT_EQ(app->tasks().records().back()->type, kTaskAppendScene);
        } else {
            EXPECT_EQ(app->tasks().records().size(), tasks);
        }
    }
}

TEST_F(WindowDialogs, TheDownloadWindowFollowsTheWaitAndClosesWhenADownloadFails) {
    auto client = std::make_shared<FailingDownloads>();
    app->assetLibrary().setClient(client);
    // The Yes answer is in place for ensurePackages() only, and the previous handler is put back
    // before the checks, so a failed check cannot leave it installed.
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(answerYesBox);
    std::vector<AstrelDownloadInfo> missing(2);
    missing[0].key = "a:1", missing[0].name = "Oak", missing[0].totalSize = 100000;
    // A total of 0 covers a package of unreported size next to one of 100000.
    missing[1].key = "b:1", missing[1].name = "Fern", missing[1].totalSize = 0;
    app->assetLibrary().ensurePackages(missing, 100000);
    setAppMessageBoxHandler(previous);
    EXPECT_EQ(client->calls, 3) << "the failure ended the wait";
    EXPECT_TRUE(client->dialogVisible) << "the window showed while it ran";
    // Hidden top-level widgets are listed too, so this passes only when the dialog has been
    // destroyed, not merely closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<TamiroAstrelDownloadDialog*>(w)) << "and is gone after it";
}

TEST_F(WindowDialogs, TheDevicesDialogListsTheRenderersDevices) {
    TamiroDevicesDialog* devices = window->panels().dialogs->renderDevicesDialog();
    ASSERT_TRUE(devices);
    // Stops the test on a mismatch, before the first item and the first device are read below.
    ASSERT_EQ(devices->list->count(), int(app->renderer()->deviceInfos().size()));
    // Only the beginning is compared, so the row may carry more text after the device's name.
    EXPECT_TRUE(devices->list->item(0)->text().startsWith(
        QString::fromStdString(app->renderer()->deviceInfos()[0].name)));
    EXPECT_TRUE(devices->automaticBox->isChecked());
}

// What the preferences offer follows the running core's denoisers and the rendering adapter,
// switched through the stand-ins: the NVIDIA driver with CUDA, and an AMD adapter.
class DenoiserOffer : public testing::WindowOnCore {
protected:
    // The application goes first, while the driver and adapter settings it started with are still
    // in place; window points into it and is cleared along with it.
    void TearDown() override {
        window = nullptr;
        app.reset();
        kxnv::resetDriverConfig();
        ::unsetenv("NEBX_SOFTGPU_CONFIG");
        // Has to follow the removal of the variable: the default configurations are read with it
        // in mind, and would otherwise bring the AMD adapter into the next test.
        softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
        WindowOnCore::TearDown();
    }
    // Starts the application only when called, so a test must set its driver or adapters first.
    // The checks are EXPECTs because an ASSERT cannot be used in a function that returns a value.
    // The result is null when there is no window or no such box.
    QComboBox* modeBox() {
        app = std::make_unique<TamiroApp>(windowServices({.keepSceneEditing = true}));
        EXPECT_TRUE(app->init());
        app->idleTimer()->stop();
        window = qobject_cast<TamiroQMainWindow*>(app->mainWindow()->window());
        return window ? window->panels().dialogs->prefsDialog()->findChild<QComboBox*>("comboDenoiserMode")
                      : nullptr;
    }
    // Usable only after modeBox() has set window.
    QLabel* errorLabel() const {
        return window->panels().dialogs->prefsDialog()->findChild<QLabel*>("labelOptixError");
    }
};

TEST_F(DenoiserOffer, WithTheNvidiaDriverBothAiDenoisersAreOffered) {
    kxnv::DriverConfig config;
    config.cudaPresent = true;
    kxnv::setDriverConfig(config);
    QComboBox* box = modeBox();
    ASSERT_TRUE(box);
    // Confirms that the driver setting reached the core, so that a wrong count below is the fault
    // of the offer and not of the setup.
    ASSERT_TRUE(app->core()->nvidiaDenoiserAvailable());
    EXPECT_EQ(box->count(), 5);
    EXPECT_TRUE(errorLabel()->isHidden());
    EXPECT_EQ(box->currentData().toInt(), 2) << "the stored default runs here";
}

TEST_F(DenoiserOffer, OnAnAmdAdapterNeitherIsOfferedAndTheBoxStaysOnKestrix) {
    const QString config = QString::fromStdString(home.path("data")) + "/amd.json";
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"adapters": [{"description": "Kestrix Soft AMD", "vendorId": 4098}]})");
    // Closing writes out the buffered text; the file has to be complete before the configurations
    // are read again below.
    f.close();
    ::setenv("NEBX_SOFTGPU_CONFIG", config.toUtf8().constData(), 1);
    softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
    QComboBox* box = modeBox();
    ASSERT_TRUE(box);
    ASSERT_EQ(app->renderer()->deviceInfos().front().vendor, kVendorAmd);
    EXPECT_TRUE(app->core()->intelDenoiserAvailable()) << "ready, but not on this adapter";
    // finish() needs both a ready Intel denoiser and an NVIDIA rendering adapter: here true and
    // false give false. With the NVIDIA one missing too, there is nothing to choose between.
    EXPECT_FALSE(box->isEnabled());
    EXPECT_EQ(box->currentText(), QString("Kestrix"));
    EXPECT_EQ(errorLabel()->styleSheet(), QString("QLabel { color: red; }"));
    // The fallback reaches the preferences and not just the box: the value is 1 here, where the
    // test with the NVIDIA driver finds the stored default of 2.
    EXPECT_EQ(app->appProps()->denoiserChoice(), 1);
}

}  // namespace
}  // namespace kestrix
