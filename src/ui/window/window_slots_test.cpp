// The window's slots on the offscreen platform: pause, camera and viewport recording with
// their viewport bits and status texts, tool choice, save dialogs with their filters and
// folders, the scene file name in the title, undo captions read from a stack, the status
// figures, and the animation bar's settings panels.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <algorithm>
#include <utility>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QToolButton>
#include <vector>

#include "src/app/app_message_box.h"
#include "src/outputs/render_statistics.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "src/ui/window/animation_bar_panels.h"
#include "src/ui/window/tamiro_main_window.h"
#include "src/ui/window/testdata/window_without_app.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/menu_bar.h"
#include "src/ui/window/render_setup_companion.h"
#include "src/ui/window/window_panels.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/viewport_state.h"
#include "src/ui/window/window_commands.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/scene_statistics.h"
#include "src/ui/window/recording_actions.h"
#include "src/ui/window/viewport_frame.h"
#include "src/ui/window/save_locations.h"
#include "src/ui/window/window_settings.h"

namespace kestrix {
namespace {

// The fixture adds a log to the base's window, appProps and sceneProps: the functions it hands to
// the recording actions append to two vectors in the order they are called. A test can so compare
// a whole vector and catch a missing, doubled or misplaced start or end, not just the last state.
class WindowSlots : public testing::WindowWithoutApp {
protected:
    std::vector<bool> walkthrough;  // what the recording seam was told
    std::vector<QString> videos;    // started (file name or "<auto>") and "<end>"

    // Sets the three functions first and enables the recording actions last, since from then on a
    // click can reach them. Until this has run both actions are disabled. videoStarts is what the
    // start function returns; with false the start is still logged, so a test sees that it was
    // tried.
    void withRecordingSeams(bool videoStarts = true) {
        window.recordingActions()->recordWalkthrough = [this](bool on) { walkthrough.push_back(on); };
        window.recordingActions()->startViewportVideo = [this, videoStarts](const QString& file,
                                                                            bool generate) {
            // The generate flag wins over the file name: a quick recording is logged as "<auto>",
            // while onRecordVideo with "/videos/take.mp4" and false is logged under that path.
            videos.push_back(generate ? QString("<auto>") : file);
            return videoStarts;
        };
        window.recordingActions()->endViewportVideo = [this] { videos.push_back("<end>"); };
        window.recordingActions()->enableRecordingActions();
    }
    // An empty room.tsscene in folder, named as the open scene; its path.
    QString nameScene(const QTemporaryDir& folder) {
        const QString scene = folder.path() + "/room.tsscene";
        // The file has to exist on disk, not just be named: QFileInfo::canonicalPath, with which
        // the tests work out the scene's folder, gives an empty string for a missing file. The
        // temporary QFile closes at the end of the statement and leaves an empty file behind.
        QFile(scene).open(QIODevice::WriteOnly);
        sceneProps.setFilenameScene(scene);
        return scene;
    }
};

// The slot is also called directly, past the disabled action, and the viewport state must stay 0:
// having no function to call has to be handled in the slot and not just by greying out the button.
TEST_F(WindowSlots, RecordingActionsWaitForTheirSeams) {
    EXPECT_FALSE(window.recordingActions()->recordCameraAction()->isEnabled());
    EXPECT_FALSE(window.recordingActions()->quickRecordAction()->isEnabled());
    window.recordingActions()->toggleCameraRecording();
    EXPECT_EQ(window.viewport().state(), 0);
    withRecordingSeams();
    EXPECT_TRUE(window.recordingActions()->recordCameraAction()->isEnabled());
    EXPECT_TRUE(window.recordingActions()->quickRecordAction()->isEnabled());
}

TEST_F(WindowSlots, PauseSetsItsBitTooltipAndMessage) {
    QAction* pause = window.recordingActions()->pauseAction();
    ASSERT_TRUE(pause);
    // The check mark means "rendering runs", the reverse of the action's name: it is on at the
    // start, off after setPaused(1) and on again after setPaused(0). The tooltip names what the
    // next click does, so it changes the other way round.
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(window.commands().action(13), pause);
    EXPECT_EQ(pause->shortcut(), QKeySequence(Qt::Key_Pause));
    window.recordingActions()->setPaused(1);
    EXPECT_FALSE(pause->isChecked());
    EXPECT_EQ(window.viewport().state(), kViewportPaused);
    EXPECT_EQ(window.statusArea()->stateLabel()->text(), QString("PAUSED"));
    EXPECT_EQ(pause->toolTip(), QString("Resume Rendering"));
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("Rendering paused"));
    window.recordingActions()->setPaused(0);
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(window.viewport().state(), 0);
    EXPECT_EQ(pause->toolTip(), QString("Pause Rendering"));
    EXPECT_EQ(window.statusArea()->statusMessage(), QString());
}

TEST_F(WindowSlots, ResumingClearsOnlyThePauseMessage) {
    window.recordingActions()->setPaused(2);
    // Another message takes the place of the pause message while rendering is still paused.
    // Resuming must compare before it clears, or it would wipe a text that some other part of the
    // window has put there.
    window.statusArea()->showStatusMessage("Scene loaded", 0);
    window.recordingActions()->setPaused(0);
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("Scene loaded"));
}

TEST_F(WindowSlots, PausingEndsACameraRecordingFirst) {
    withRecordingSeams();
    window.recordingActions()->toggleCameraRecording();
    EXPECT_TRUE(window.recordingActions()->recordCameraAction()->isChecked());
    EXPECT_EQ(window.viewport().state(), kViewportCameraRecording);
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("Recording camera..."));
    window.recordingActions()->setPaused(1);
    EXPECT_FALSE(window.recordingActions()->recordCameraAction()->isChecked());
    // The camera recording ends through the same function that started it, so the log reads true,
    // then false. The status line checked below shows the pause text and not the one about the
    // saved recording, so pausing has to write its message after it has stopped the recording.
    EXPECT_EQ(walkthrough, (std::vector<bool>{true, false}));
    EXPECT_EQ(window.viewport().state(), kViewportPaused);
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("Rendering paused"));
}

TEST_F(WindowSlots, RecordingSlotsDriveTheirBitsTextsAndSeams) {
    withRecordingSeams();
    // One call and what the window must show right after it: the whole viewport state, the status
    // text, and the quick-record action's caption and check mark.
    struct Step {
        std::function<void(TamiroQMainWindow&)> run;
        int bits;
        const char* status;
        const char* quickText;
        bool quickChecked;
    };
    // The steps share one window and each starts from the state the last one left, so their order
    // matters. The two bits are independent: the capture joins a running camera recording in the
    // second step and outlives it in the third. The toggleQuickRecord calls show that its argument
    // does not decide: false stops a running capture in the fourth step and starts one in the
    // fifth, and true stops that one in the sixth.
    const Step steps[] = {
        {[](TamiroQMainWindow& w) { QMetaObject::invokeMethod(&w, "onRecord_internal", Q_ARG(bool, true)); },
         kViewportCameraRecording, "Recording camera...", "&Quick Record Viewport", false},
        {[](TamiroQMainWindow& w) { QMetaObject::invokeMethod(&w, "onQuickRecordVideo", Q_ARG(bool, true)); },
         kViewportCameraRecording | kViewportCapture, "Started capturing viewport",
         "&Stop Recording Viewport", true},
        {[](TamiroQMainWindow& w) { QMetaObject::invokeMethod(&w, "onRecord_internal", Q_ARG(bool, false)); },
         kViewportCapture, "Stopped. Camera recording saved.", "&Stop Recording Viewport", true},
        {[](TamiroQMainWindow& w) { w.recordingActions()->toggleQuickRecord(false); }, 0,
         "Stopped capturing viewport", "&Quick Record Viewport", false},
        {[](TamiroQMainWindow& w) { w.recordingActions()->toggleQuickRecord(false); }, kViewportCapture,
         "Started capturing viewport", "&Stop Recording Viewport", true},
        {[](TamiroQMainWindow& w) { w.recordingActions()->toggleQuickRecord(true); }, 0,
         "Stopped capturing viewport", "&Quick Record Viewport", false},
        {[](TamiroQMainWindow& w) {
             // invokeMethod finds the slot by its name at run time, so a renamed slot or a changed
             // parameter type still compiles and shows up only as a failed expectation. The window
             // lives in the calling thread, so the slot has finished when the call returns.
             QMetaObject::invokeMethod(&w, "onRecordVideo", Q_ARG(QString, "/videos/take.mp4"),
                                       Q_ARG(bool, false));
         },
         kViewportCapture, "Started capturing viewport", "&Stop Recording Viewport", true},
        {[](TamiroQMainWindow& w) { QMetaObject::invokeMethod(&w, "onStopVideo"); }, 0,
         "Stopped capturing viewport", "&Quick Record Viewport", false},
    };
    int index = 0;
    for (const Step& step : steps) {
        step.run(window);
        EXPECT_EQ(window.viewport().state(), step.bits) << index;
        EXPECT_EQ(window.statusArea()->statusMessage(), QString(step.status)) << index;
        EXPECT_EQ(window.recordingActions()->quickRecordAction()->text(), QString(step.quickText)) << index;
        // The tip says what a click does, stopping a recording that runs, with its key.
        QAction* quick = window.recordingActions()->quickRecordAction();
        // The key is read from the action and not written out here, so the check holds with or
        // without a shortcut. With none the expected tip is the bare caption without its "&", such
        // as "Stop Recording Viewport"; with one, the key follows in square brackets.
        const QString key = quick->shortcut().toString(QKeySequence::NativeText);
        EXPECT_EQ(
            quick->toolTip().toStdString(),
            (QString(step.quickText).remove('&') + (key.isEmpty() ? "" : " [" + key + "]")).toStdString())
            << index;
        EXPECT_EQ(window.recordingActions()->quickRecordAction()->isChecked(), step.quickChecked) << index;
        ++index;
    }
    // Only the two onRecord_internal steps touch the camera, hence two entries, whereas the
    // viewport was recorded three times and each start has its own end below.
    EXPECT_EQ(walkthrough, (std::vector<bool>{true, false}));
    EXPECT_EQ(videos,
              (std::vector<QString>{"<auto>", "<end>", "<auto>", "<end>", "/videos/take.mp4", "<end>"}));
}

TEST_F(WindowSlots, AViewportVideoThatCannotStartLeavesNoRecordingState) {
    withRecordingSeams(false);
    QMetaObject::invokeMethod(&window, "onQuickRecordVideo", Q_ARG(bool, true));
    EXPECT_EQ(window.viewport().state(), 0);
    EXPECT_FALSE(window.recordingActions()->quickRecordAction()->isChecked());
    EXPECT_EQ(window.recordingActions()->quickRecordAction()->text(), QString("&Quick Record Viewport"));
    // The end function is called even after a start that returned false, so whatever is set as
    // endViewportVideo must cope with a video that never began.
    EXPECT_EQ(videos, (std::vector<QString>{"<auto>", "<end>"}));
}

TEST_F(WindowSlots, ToolChoiceChecksOnlyTheToolsAction) {
    // Tool 1 stands for two actions, and the group-select preference picks between "Select" and
    // "Select Group". Numbers without an action, 0, 6 and 7 as well as the unknown 99, must leave
    // nothing checked, not the previous tool.
    const struct {
        int tool;
        bool groupSelect;
        const char* checked;  // null: none
    } cases[] = {{1, false, "Select"},
                 {1, true, "Select Group"},
                 {2, false, "Move"},
                 {3, false, "Rotate"},
                 {4, false, "Scale"},
                 {5, false, "Move Pivot"},
                 {8, false, "Pick Focus Point"},
                 {7, false, nullptr},
                 {0, false, nullptr},
                 {6, false, nullptr},
                 {99, false, nullptr}};
    // Seven is the number of different captions in the table above, so an action added to the tool
    // bar fails here until it gets a case of its own.
    ASSERT_EQ(window.panels().toolBars->toolActions().size(), 7);
    for (const auto& c : cases) {
        // From a state where another tool's action is checked.
        QMetaObject::invokeMethod(&window, "onToolChoice_internal", Q_ARG(int, c.tool == 2 ? 3 : 2));
        // The preference is set before the tool is chosen, as the choice of tool 1 depends on it.
        // The starting tool above is 2, or 3 when 2 itself is tested, so an action that was
        // already checked can never pass for one the slot has checked.
        appProps.setToolGroupSelect(c.groupSelect);
        QMetaObject::invokeMethod(&window, "onToolChoice_internal", Q_ARG(int, c.tool));
        // Collects every checked action and compares the whole list, so a second action left on
        // fails the case just as a missing one does.
        QStringList checked;
        for (QAction* a : window.panels().toolBars->toolActions())
            if (a->isChecked()) checked << a->text();
        EXPECT_EQ(checked, c.checked ? QStringList{c.checked} : QStringList())
            << c.tool << " " << c.groupSelect;
        appProps.setToolGroupSelect(false);
    }
}

TEST_F(WindowSlots, ToolChangesReachTheWindowThroughThePreference) {
    // Only the preference is set here, no slot is called: the window has to follow the change by
    // itself. Going to 0 afterwards has to uncheck the action again, though no other tool's action
    // takes over.
    appProps.setCurrentTool(3);
    EXPECT_TRUE(window.toolAction(3)->isChecked());
    // The tool bar and the command table must hold the same QAction, or a shortcut set on command
    // 26 would not reach the button.
    EXPECT_EQ(window.commands().action(26), window.toolAction(3));
    appProps.setCurrentTool(0);
    EXPECT_FALSE(window.toolAction(3)->isChecked());
}

TEST(SaveFilters, ImageAndVideoFilters) {
    EXPECT_EQ(
        imageSaveFilter(),
        QString(
            "Supported formats (*.png *.exr *.jpg *.jpeg);;PNG (*.png);;OpenEXR (*.exr);;JPEG (*.jpg *.jpeg)"));
    // kinds is a set of bits: 2 offers MP4, 4 offers Matroska and 6 both, MP4 first. Bit 1 adds no
    // filter, so 7 gives the same as 6, and 1 alone, which would leave the list empty, falls back
    // to both.
    const struct {
        int kinds;
        const char* filter;
    } cases[] = {{2, "MP4 (*.mp4)"},
                 {4, "Matroska (*.mkv)"},
                 {6, "MP4 (*.mp4);;Matroska (*.mkv)"},
                 {7, "MP4 (*.mp4);;Matroska (*.mkv)"},
                 {1, "MP4 (*.mp4);;Matroska (*.mkv)"}};
    for (const auto& c : cases) EXPECT_EQ(videoSaveFilter(c.kinds), QString(c.filter)) << c.kinds;
    const QStringList patterns = sceneFileFilters();
    ASSERT_EQ(patterns.size(), 13);
    EXPECT_EQ(patterns.first(), QString("*.tsscene"));
    EXPECT_TRUE(patterns.contains("*.gltf"));
    EXPECT_TRUE(patterns.contains("*.glb"));
    EXPECT_EQ(patterns.last(), QString("*.off"));
    // A second call must give the same patterns in the same order, so nothing may pile up in the
    // list from one call to the next.
    EXPECT_EQ(sceneFileFilters(), patterns);
}

TEST_F(WindowSlots, SaveDialogsStartInTheSceneFolderThenTheirOwn) {
    QTemporaryDir scenes, images;
    ASSERT_TRUE(scenes.isValid() && images.isValid());
    const QString scene = nameScene(scenes);
    struct Asked {
        QString caption, folder, filter;
    };
    std::vector<Asked> asked;
    QString answer;
    window.saveLocations().saveFileDialog = [&](QWidget*, const QString& caption, const QString& folder,
                                                const QString& filter) {
        // Each call is logged before it is answered, and answer is captured by reference, so the
        // test changes the next reply by assigning to it. An empty answer stands for a cancelled
        // dialog.
        asked.push_back({caption, folder, filter});
        return answer;
    };
    const QString sceneFolder = QFileInfo(scene).canonicalPath();
    // Cancelled: nothing remembered.
    EXPECT_EQ(window.saveLocations().chooseImageSavePath(), QString());
    answer = images.path() + "/shot.png";
    EXPECT_EQ(window.saveLocations().chooseImageSavePath(), answer);
    // From here the dialogs are cancelled again. The third image dialog still starts in the images
    // folder, and the cancelled video dialog after it must leave the video folder unset, which the
    // fifth dialog shows by starting in the scene's folder.
    answer.clear();
    window.saveLocations().chooseImageSavePath();
    window.saveLocations().chooseVideoSavePath(2);
    answer = images.path() + "/clip.mkv";
    window.saveLocations().chooseVideoSavePath(6);
    window.saveLocations().chooseVideoSavePath(4);
    // An assert and not an expectation: the arrays below have six entries each, and the loop runs
    // over what was asked.
    ASSERT_EQ(asked.size(), 6u);
    // The remembered folder is compared as the absolute path of the chosen file, with links left
    // as they are, while the scene's folder is the canonical one. The two can differ where the
    // temporary directory is reached through a link.
    const QString imageFolder = QFileInfo(images.path()).absoluteFilePath();
    // Images and videos keep separate folders. The image answer to the second dialog moves the
    // third, but the fourth, the first for a video, is back in the scene's folder; the video
    // answer to the fifth then moves the sixth.
    const QString folders[] = {sceneFolder, sceneFolder, imageFolder, sceneFolder, sceneFolder, imageFolder};
    const char* captions[] = {"Save Image", "Save Image", "Save Image",
                              "Save Video", "Save Video", "Save Video"};
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(asked[i].folder, folders[i]) << i;
        EXPECT_EQ(asked[i].caption, QString(captions[i])) << i;
    }
    EXPECT_EQ(asked[3].filter, videoSaveFilter(2));
    EXPECT_EQ(asked[4].filter, videoSaveFilter(6));
    EXPECT_EQ(asked[0].filter, imageSaveFilter());
}

// A folder kept in the settings that is gone (moved, deleted, on a drive no longer there):
// each dialog starts in the scene's folder instead, and without a scene file in Qt's choice.
TEST_F(WindowSlots, ADialogWhoseKeptFolderIsGoneStartsInTheScenesFolder) {
    QTemporaryDir scenes, kept;
    ASSERT_TRUE(scenes.isValid() && kept.isValid());
    const QString scene = scenes.path() + "/room.tsscene";
    QFile(scene).open(QIODevice::WriteOnly);
    // Only a path at first. The parent directory exists but this folder is not made until the last
    // part of the test, so a kept folder is seen missing and then present without its stored name
    // changing.
    const QString gone = kept.path() + "/gone";
    DialogFolders& folders = window.windowSettings().folders();
    QStringList asked;
    // One function serves both the save and the open hook. It always answers with an empty name,
    // so no dialog is ever accepted and none can replace the kept folder with a new one.
    const auto record = [&](QWidget*, const QString&, const QString& folder, const QString&) {
        asked << folder;
        return QString();
    };
    window.saveLocations().saveFileDialog = record;
    window.saveLocations().openFileDialog = record;
    // Each dialog once, all four kept folders set to the gone one (a scene load sets the scene's).
    const auto askAll = [&] {
        folders.scene = folders.saveConfig = folders.image = folders.video = gone;
        asked.clear();
        window.openSceneFile();
        window.saveLocations().chooseImageSavePath();
        window.saveLocations().chooseVideoSavePath(2);
        window.saveLocations().saveConfigAs();
        return asked.join('|').toStdString();
    };
    sceneProps.setFilenameScene(scene);
    const QString sceneFolder = QFileInfo(scene).canonicalPath();
    EXPECT_EQ(askAll(),
              QStringList({sceneFolder, sceneFolder, sceneFolder, sceneFolder}).join('|').toStdString());
    sceneProps.setFilenameScene(QString());
    // Four empty strings joined with "|" give three bars. The text proves two things at once: all
    // four dialogs were asked, and each was given an empty start folder.
    EXPECT_EQ(askAll(), "|||");
    // Once there again, the kept folder is where each starts.
    ASSERT_TRUE(QDir().mkpath(gone));
    // The scene file name is still empty here, so the folder can only have come from the kept
    // setting.
    EXPECT_EQ(askAll(), QStringList({gone, gone, gone, gone}).join('|').toStdString());
}

// The render setup's output file starts in the image folder kept in the settings, and in the
// scene's folder while that one is gone: it named a file in the gone folder.
TEST_F(WindowSlots, TheRenderSetupsOutputFolderIsTheScenesWhileTheKeptOneIsGone) {
    QTemporaryDir scenes, kept;
    ASSERT_TRUE(scenes.isValid() && kept.isValid());
    const QString scene = nameScene(scenes);
    const QString gone = kept.path() + "/gone";
    window.windowSettings().folders().image = gone;
    TamiroRenderStartDialog* dialog = window.panels().renderSetup->dialog();
    ASSERT_TRUE(dialog);
    const auto outputFile = [&] {
        dialog->fileName->clear();  // a name already there stands
        window.onDialogStartOffline(0, 0, 24.0, false);
        // The name is read before the dialog is cancelled, and cancelling ends the round so that
        // the second one opens the dialog anew with the folder now present.
        const QString file = dialog->fileName->text();
        dialog->cancelButton->click();
        return file.toStdString();
    };
    EXPECT_EQ(outputFile(), (QFileInfo(scene).canonicalPath() + "/render.png").toStdString());
    ASSERT_TRUE(QDir().mkpath(gone));
    EXPECT_EQ(outputFile(), (gone + "/render.png").toStdString());
}

// File > Import and Open Kestrix File start in the folder of the last file chosen, and in the
// scene's folder once that folder is gone.
TEST_F(WindowSlots, ImportAndOpenDialogsWhoseLastFolderIsGoneStartInTheScenesFolder) {
    QTemporaryDir scenes, picked;
    ASSERT_TRUE(scenes.isValid() && picked.isValid());
    const QString scene = nameScene(scenes);
    const QString sceneFolder = QFileInfo(scene).canonicalPath();
    const QString folder = picked.path() + "/models";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Worked out while the folder is there: canonicalFilePath gives an empty string once it has
    // been removed.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    struct Dialog {
        const char* name;
        // Both dialogs are opened through a pointer to a MenuBar method, so one loop body runs the
        // same three calls on each.
        void (MenuBar::*open)();
        const char* file;
    } dialogs[] = {{"import", &MenuBar::openImportDialog, "/chair.obj"},
                   {"open", &MenuBar::openSceneConfigOnly, "/room.kestrix"}};
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.name);
        // The first round ends by removing the folder, so the second needs it made again. As it
        // exists once more by then, the open dialog would start there if it wrongly took over the
        // import dialog's last folder, and the first entry compared below would differ.
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile(folder + d.file).open(QIODevice::WriteOnly);
        QStringList asked;
        QString answer = folder + d.file;
        window.saveLocations().openFileDialog = [&](QWidget*, const QString&, const QString& start,
                                                    const QString&) {
            asked << start;
            // Hands out the file once and leaves answer empty, so the first call picks a file and
            // the next two are cancelled. Their start folders therefore still stem from that first
            // choice.
            return std::exchange(answer, QString());
        };
        (window.menuBar()->*d.open)();  // chosen: the file's folder is the next start
        (window.menuBar()->*d.open)();
        ASSERT_TRUE(QDir(folder).removeRecursively());
        (window.menuBar()->*d.open)();
        // Three starts are expected: the scene's folder before anything was chosen, the chosen
        // file's folder while it exists, and the scene's folder again after its removal.
        EXPECT_EQ(asked.join('|').toStdString(),
                  QStringList({sceneFolder, canonicalFolder, sceneFolder}).join('|').toStdString());
    }
}

// The window's own save dialog (Qt's, not replaced): a name typed without an extension takes the
// chosen type's first one, and the first type's while the group of every format is chosen.
TEST_F(WindowSlots, TheSaveDialogGivesANameWithoutAnExtensionTheChosenTypes) {
    QTemporaryDir images;
    ASSERT_TRUE(images.isValid());
    window.windowSettings().folders().image = images.path();
    window.windowSettings().folders().video = images.path();
    // Answers the next save dialog shown: that name, under that type (none: the one it offers).
    const auto answer = [](const QString& name, const QString& type) {
        // The choose call blocks in the dialog's own event loop, so the reply has to be queued
        // beforehand; the timer fires once that loop runs. The name and type are captured by value
        // because this function has returned by then and its arguments may be gone.
        QTimer::singleShot(0, [name, type] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                // The application can have other top-level widgets, and hidden dialogs among them,
                // so only a file dialog that is on the screen is answered.
                if (!dialog || !dialog->isVisible()) continue;
                if (!type.isEmpty()) dialog->selectNameFilter(type);
                // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A
                // dialog drawn by the platform would not be steered by it, so this test relies on
                // the window using Qt's.
                if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit")) field->setText(name);
                // QFileDialog makes accept protected, so it is called by name through the
                // meta-object. This goes the same way as the Save button, including the step that
                // adds the extension.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
    };
    const QString folder = QFileInfo(images.path()).absoluteFilePath();
    // With no type picked the dialog stays on its first filter, the group of all image formats,
    // whose first pattern is *.png, hence shot.png. With the OpenEXR filter the same name becomes
    // shot.exr.
    answer("shot", QString());
    EXPECT_EQ(window.saveLocations().chooseImageSavePath(), folder + "/shot.png");
    answer("shot", "OpenEXR (*.exr)");
    EXPECT_EQ(window.saveLocations().chooseImageSavePath(), folder + "/shot.exr");
    answer("shot.jpg", QString());  // an extension typed is kept
    EXPECT_EQ(window.saveLocations().chooseImageSavePath(), folder + "/shot.jpg");
    answer("clip", "Matroska (*.mkv)");
    EXPECT_EQ(window.saveLocations().chooseVideoSavePath(6), folder + "/clip.mkv");
}

TEST_F(WindowSlots, SavingAnImageWithoutTheApplicationReportsTheFailure) {
    window.saveLocations().saveFileDialog = [](QWidget*, const QString&, const QString&, const QString&) {
        return QString("/nowhere/shot.png");
    };
    window.saveLocations().saveImage();
    // The message carries the chosen path, so the user can tell which file was not written.
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("ERROR: Failed to save image /nowhere/shot.png"));
    window.saveLocations().saveFileDialog = [](QWidget*, const QString&, const QString&, const QString&) {
        return QString();
    };
    // A text set beforehand shows that cancelling leaves the status line alone: neither an error
    // nor an empty message may replace it.
    window.statusArea()->showStatusMessage("kept", 0);
    window.saveLocations().saveImage();
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("kept"));
}

TEST_F(WindowSlots, TheSceneFileNameIsInTheTitle) {
    // The title shows only the last part of the path, extension included. The empty name comes
    // after a named scene on purpose, so the dash and the old file name have to disappear again.
    const struct {
        const char* file;
        const char* title;
    } cases[] = {{"/scenes/house.tsscene", "Morvek Kestrix - house.tsscene"},
                 {"", "Morvek Kestrix"},
                 {"relative/garden.obj", "Morvek Kestrix - garden.obj"}};
    for (const auto& c : cases) {
        sceneProps.setFilenameScene(c.file);
        EXPECT_EQ(window.windowTitle(), QString(c.title)) << c.file;
    }
}

// A plain list standing in for the editing commands' stack.
class ListStack : public UndoStackReader {
public:
    QStringList names;
    // at counts the entries that are done: undo takes entry at - 1 and redo entry at. saved is the
    // number of the last entry done when the scene was saved, with -1 for a save, or a start,
    // before any entry.
    int at = 0, saved = -1;
    int count() const override { return names.size(); }
    int index() const override { return at; }
    int savedIndex() const override { return saved; }
    // QStringList::value gives an empty string for a number outside the list, so the tests can ask
    // for entries before the first and after the last without a crash.
    QString name(int entry) const override { return names.value(entry); }
};

TEST_F(WindowSlots, UndoCaptionsComeFromTheStack) {
    ListStack stack;
    stack.names = QStringList{"Move Object", "Delete Light", "Move Camera"};
    // Operation 1 reports an undo, 2 a redo and 0 no step at all. After an undo the index already
    // points at the entry undone: at 2 the undo caption reads entry 1, "Delete Light", while the
    // redo caption and the status both read entry 2, "Move Camera". After a redo the status reads
    // entry at - 1 instead. The camera captions say "Camera" where there is no entry, the others
    // end after the space.
    const struct {
        int at;
        int operation;
        bool camera;
        const char* undo;
        const char* redo;
        bool undoEnabled, redoEnabled;
        const char* status;  // null: unchanged
    } cases[] = {
        {3, 0, false, "&Undo Move Camera", "&Redo ", true, false, nullptr},
        {2, 1, false, "&Undo Delete Light", "&Redo Move Camera", true, true, "Undo Move Camera"},
        {0, 1, false, "&Undo ", "&Redo Move Object", false, true, "Undo Move Object"},
        {1, 2, false, "&Undo Move Object", "&Redo Delete Light", true, true, "Redo Move Object"},
        {0, 1, true, "U&ndo Camera", "R&edo Move Object", false, true, "Undo Move Object"},
        {3, 2, true, "U&ndo Move Camera", "R&edo Camera", true, false, "Redo Move Camera"},
    };
    for (const auto& c : cases) {
        stack.at = c.at;
        // Written anew for each case, so that the case without a status text shows an untouched
        // line and not a message left from the case before.
        window.statusArea()->showStatusMessage("before", 0);
        window.undoStackChanged(c.operation, c.camera, stack);
        // Camera steps have their own pair of commands, 32 and 33, beside 30 and 31 for the scene,
        // so a change of one stack must not be looked for in the other's actions.
        QAction* undo = window.commands().action(c.camera ? 32 : 30);
        QAction* redo = window.commands().action(c.camera ? 33 : 31);
        EXPECT_EQ(undo->text(), QString(c.undo)) << c.at << c.camera;
        EXPECT_EQ(redo->text(), QString(c.redo)) << c.at << c.camera;
        EXPECT_EQ(undo->isEnabled(), c.undoEnabled) << c.at << c.camera;
        EXPECT_EQ(redo->isEnabled(), c.redoEnabled) << c.at << c.camera;
        EXPECT_EQ(window.statusArea()->statusMessage(), QString(c.status ? c.status : "before"))
            << c.at << c.camera;
    }
}

TEST(UndoNames, EntriesAroundTheIndex) {
    ListStack stack;
    stack.names = QStringList{"a", "b"};
    // With two entries, index 1 has a neighbour on both sides, 0 only a redo and 2 only an undo.
    // The indices 3 and -1 lie outside what a stack of two can have and must give two empty names,
    // though for 3 one of the two lies just past the last entry.
    const struct {
        int at;
        const char* undo;
        const char* redo;
    } cases[] = {{0, "", "a"}, {1, "a", "b"}, {2, "b", ""}, {3, "", ""}, {-1, "", ""}};
    for (const auto& c : cases) {
        stack.at = c.at;
        const UndoNames n = undoNamesOf(stack);
        EXPECT_EQ(n.undo, QString(c.undo)) << c.at;
        EXPECT_EQ(n.redo, QString(c.redo)) << c.at;
    }
}

TEST_F(WindowSlots, TheClosePromptReadsTheSceneStack) {
    ListStack stack;
    stack.names = QStringList{"Move Object"};
    window.setSceneUndoStack(&stack);
    // The scene is unchanged when saved equals at - 1. Before any step that is -1 against -1, and
    // after one saved step 0 against 0, so neither asks. {1, -1} has a step that was never saved,
    // and {0, 0} has gone back behind the save by an undo; both ask.
    const struct {
        int at, saved;
        bool asks;
    } cases[] = {{0, -1, false}, {1, -1, true}, {1, 0, false}, {0, 0, true}};
    for (const auto& c : cases) {
        stack.at = c.at;
        stack.saved = c.saved;
        EXPECT_EQ(closeNeedsPrompt(false, UndoStackPosition{stack.index(), stack.savedIndex()}), c.asks)
            << c.at << " " << c.saved;
    }
    // Unchanged: closing asks nothing.
    stack.at = 1;
    // No message handler has been set in this test, so a true result must come from the comparison
    // alone, without a message box.
    stack.saved = 0;
    EXPECT_TRUE(window.maybeSave());
}

// The close prompt's answers: Discard closes, Cancel stays, and Save closes only once the
// scene-changes file is written (here it cannot be: no application, and a Save As the user
// cancels).
int& closeAnswer() {
    // Kept in a function so that answerClose, a plain function that can capture nothing, and the
    // test share one value. The test sets it before each call of maybeSave.
    static int answer = 0;
    return answer;
}
// Takes the place of the message box, so the test runs without waiting for a click. Checking the
// title here covers each prompt that is raised.
int answerClose(QWidget*, const QString& title, const QString&, int, AppMessageKind) {
    EXPECT_EQ(title, QString("Morvek Kestrix"));
    return closeAnswer();
}

TEST_F(WindowSlots, TheClosePromptClosesOnDiscardAndOnlyOnASuccessfulSave) {
    ListStack stack;
    stack.names = QStringList{"Move Object"};
    // One step is done and saved stays at -1, so the scene counts as changed through the whole
    // test and each maybeSave call has to ask.
    stack.at = 1;
    window.setSceneUndoStack(&stack);
    int dialogs = 0;
    window.saveLocations().saveFileDialog = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++dialogs;
        return QString();
    };
    // The handler is one for the whole program, not one per window. The old one is kept and put
    // back at the end, or later tests would get their message boxes answered here.
    const AppMessageBoxHandler previous = setAppMessageBoxHandler(answerClose);
    constexpr int kSave = 0x800, kDiscard = 0x800000;
    closeAnswer() = kDiscard;
    EXPECT_TRUE(window.maybeSave());
    closeAnswer() = kButtonCancel;
    EXPECT_FALSE(window.maybeSave());
    closeAnswer() = kSave;
    EXPECT_FALSE(window.maybeSave()) << "the Save As dialog was cancelled";
    // One Save As dialog over all three answers: Discard and Cancel must not open any, and a
    // cancelled one must not be offered a second time.
    EXPECT_EQ(dialogs, 1);
    setAppMessageBoxHandler(previous);
}

TEST(StatusFigures, DeviceSummaryCountsRepeatedNames) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // Names appear in the order they are first met, and the count is written only from two up.
    // Equal names need not be neighbours: B, A, B gives "2 x B, A". No devices give an empty
    // label, not a zero.
    const struct {
        QStringList names;
        const char* summary;
    } cases[] = {
        {{"A", "A", "B"}, "2 x A, B"}, {{"A", "A", "A"}, "3 x A"}, {{"B", "A", "B"}, "2 x B, A"}, {{}, ""}};
    for (const auto& c : cases) {
        window.statusArea()->setDeviceNames(c.names);
        EXPECT_EQ(window.statusArea()->deviceSummary(), QString(c.summary)) << c.summary;
        EXPECT_EQ(window.statusArea()->deviceLabel()->text(), QString(c.summary));
    }
}

TEST(StatusFigures, FiguresTooltipsAndColours) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    const uint64_t gib = 1ull << 30;
    struct Case {
        float samplesPerSecond;
        uint64_t used, budget, total;
        const char* rate;
        const char* rateColour;
        const char* memory;
        const char* memoryColour;
        const char* available;
    };
    // Available memory is the budget less the use and stops at zero: the first row uses 7.5 of 7
    // GB and shows 0.00, although the total of 8 would leave 0.50. The memory colours go by the
    // share of the budget, here over 100, 81, 75 and 12.5 percent. A budget of 0 in the last row
    // must not be divided by and gives the calm colour. Numbers are padded to six characters, so
    // the labels keep their width.
    const Case cases[] = {
        {9.99f, 7 * gib + gib / 2, 7 * gib, 8 * gib, "  9.99", "#eb6569", "  7.50GB", "#eb6569", "0.00"},
        {15.5f, 6 * gib + gib / 2, 8 * gib, 8 * gib, " 15.50", "#f3712b", "  6.50GB", "#f3712b", "1.50"},
        {24.0f, 6 * gib, 8 * gib, 8 * gib, " 24.00", "#f3b830", "  6.00GB", "#f3b830", "2.00"},
        {120.25f, gib, 8 * gib, 8 * gib, "120.25", "#90bf57", "  1.00GB", "#90bf57", "7.00"},
        {30.0f, gib, 0, 0, " 30.00", "#90bf57", "  1.00GB", "#90bf57", "0.00"},
    };
    for (const Case& c : cases) {
        // The braces set every field to zero, so the figures a case does not name are known and no
        // case inherits anything from the one before.
        nebx::RenderStatistics s{};
        s.samples = 42;
        s.samplesPerSecond = c.samplesPerSecond;
        s.renderTime = 3.5f;
        s.postProcessTime = 1.25f;
        s.memoryUsage = c.used;
        s.memoryBudget = c.budget;
        s.totalMemory = c.total;
        s.blasCount = 3;
        s.deviceCount = 1;
        window.statusArea()->updateRenderStatistics(s);
        EXPECT_EQ(window.statusArea()->frameRateLabel()->text(), QString(c.rate));
        EXPECT_EQ(window.statusArea()->frameRateLabel()->styleSheet(),
                  QString("QLabel {color: %1;}").arg(c.rateColour))
            << c.rate;
        EXPECT_EQ(window.statusArea()->memoryLabel()->text(), QString(c.memory));
        EXPECT_EQ(window.statusArea()->memoryLabel()->styleSheet(),
                  QString("QLabel {color: %1;}").arg(c.memoryColour))
            << c.memory;
        EXPECT_TRUE(window.statusArea()->memoryLabel()->toolTip().contains(
            QString("available memory: %1 GB").arg(c.available)))
            << window.statusArea()->memoryLabel()->toolTip().toStdString();
        EXPECT_EQ(window.statusArea()->frameRateLabel()->toolTip(),
                  QString("Render time: 3.50 s\nSamples accumulated: 42\nLast post-process: 1.25 ms"));
    }
}

TEST(StatusFigures, SeveralDevicesShowTheirCountAndBalance) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.statusArea()->setDeviceNames({"A", "A", "B"});
    nebx::RenderStatistics s{};
    s.deviceCount = 3;
    // A device with no rows is left out of the balance: 300, 200 and 0 give "300:200". As the
    // names differ, the label has only the count, and the summary moves into the tooltip.
    s.deviceRows[0] = 300;
    s.deviceRows[1] = 200;
    s.deviceRows[2] = 0;
    window.statusArea()->updateRenderStatistics(s);
    EXPECT_EQ(window.statusArea()->deviceLabel()->text(), QString("3"));
    EXPECT_EQ(window.statusArea()->deviceLabel()->toolTip(), QString("2 x A, B\nDevice balance 300:200"));
    // With equal names the summary is short enough to stand for the count, so the label reads "3 x
    // A" for the same statistics.
    window.statusArea()->setDeviceNames({"A", "A", "A"});
    window.statusArea()->updateRenderStatistics(s);
    EXPECT_EQ(window.statusArea()->deviceLabel()->text(), QString("3 x A"));
}

TEST(AnimationBar, SettingsPanelsStartHiddenAndFollowTheToggle) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    // A child widget reports isVisible as false as long as its window is not shown. Without this
    // call the two checks below would pass for any panel, and the ones after the toggle would
    // fail.
    window.show();
    EXPECT_FALSE(window.panels().animationBar->editorSettings()->isVisible());
    EXPECT_FALSE(window.panels().animationBar->playbackSettings()->isVisible());
    QMetaObject::invokeMethod(&window, "onToggleAnimEditor", Q_ARG(bool, true));
    EXPECT_TRUE(window.panels().animationBar->editorSettings()->isVisible());
    EXPECT_TRUE(window.panels().animationBar->playbackSettings()->isVisible());
    EXPECT_TRUE(window.panels().animationBar->editorSettings()->timeMode()->isChecked());
    EXPECT_TRUE(window.panels().animationBar->editorSettings()->autoTransition()->isChecked());
    // "Force resolution" starts checked while its four controls are hidden.
    PlaybackSettingsPanel* p = window.panels().animationBar->playbackSettings();
    EXPECT_TRUE(p->forceResolution()->isChecked());
    EXPECT_FALSE(p->widthBox()->isVisible());
    EXPECT_FALSE(p->lockButton()->isVisible());
    // The speed control is handed out as a more general type, so it is cast before its suffix and
    // value can be read; the assert stops the test before a null pointer is used.
    auto* speed = qobject_cast<QDoubleSpinBox*>(window.panels().animationBar->playbackSpeed());
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->suffix(), QString(" x"));
    EXPECT_DOUBLE_EQ(speed->value(), 1.0);
    QMetaObject::invokeMethod(&window, "onToggleAnimEditor", Q_ARG(bool, false));
    EXPECT_FALSE(window.panels().animationBar->playbackSettings()->isVisible());
}

TEST(PlaybackSettings, LockedAndFreeAspectArithmetic) {
    // The result is rounded, not cut off: 1000 / 1.5 is 666.67 and gives 667. The other way, 720 *
    // 1.5 is exactly 1080.
    EXPECT_EQ(lockedHeight(1000, 1.5), 667);
    EXPECT_EQ(lockedWidth(720, 1.5), 1080);
    PlaybackSettingsPanel panel(24.0);
    std::vector<QSize> forced;
    panel.forcedSizeChanged = [&](int w, int h) { forced.emplace_back(w, h); };
    panel.heightBox()->setValue(800);  // locked at 1280:720, the width follows
    // The expected width is worked out from the aspect the box holds and not from 1280 / 720,
    // since a spin box rounds its value to its number of decimals.
    EXPECT_EQ(panel.widthBox()->value(), lockedWidth(800, panel.aspectBox()->value()));
    // Unlock, set the aspect to 1.5, lock again: width 1000 gives height 667.
    panel.lockAction()->setChecked(false);
    panel.heightBox()->setValue(720);
    // While unlocked, changing the aspect keeps the height and moves the width: 720 * 1.5 gives
    // 1080. The height was set first for that reason; set afterwards, it would change the aspect
    // instead.
    panel.aspectBox()->setValue(1.5);
    EXPECT_EQ(panel.widthBox()->value(), 1080);
    panel.lockAction()->setChecked(true);
    panel.widthBox()->setValue(1000);
    EXPECT_EQ(panel.heightBox()->value(), 667);
    // The last report must carry both new numbers. A report sent between the change of the width
    // and that of the height would give a size with the wrong aspect.
    EXPECT_EQ(forced.back(), QSize(1000, 667));
    // Unlocked, the same width makes the aspect width / height.
    panel.lockAction()->setChecked(false);
    panel.widthBox()->setValue(1200);
    // 1200 / 667 is about 1.7991. The box holds a rounded value, so the comparison allows 0.001.
    EXPECT_NEAR(panel.aspectBox()->value(), 1200.0 / 667.0, 0.001);
    EXPECT_EQ(panel.heightBox()->value(), 667);
}

TEST(PlaybackSettings, ForceResolutionOffAndOnReappliesTheFields) {
    PlaybackSettingsPanel panel(24.0);
    panel.show();
    std::vector<QSize> forced;
    panel.forcedSizeChanged = [&](int w, int h) { forced.emplace_back(w, h); };
    panel.forceResolution()->setChecked(false);
    // A size of 0 by 0 is how the panel says that no resolution is forced; the receiver must not
    // take it as a size.
    EXPECT_EQ(forced.back(), QSize(0, 0));
    EXPECT_FALSE(panel.aspectBox()->isEnabled());
    // The fields keep their values while the option is off, so switching it on again reports 1280
    // by 720 at once, without the user touching a field.
    panel.forceResolution()->setChecked(true);
    EXPECT_EQ(forced.back(), QSize(1280, 720));
    EXPECT_TRUE(panel.widthBox()->isVisible());
    // Locked: the aspect stays disabled; unlocking through the action enables it.
    EXPECT_FALSE(panel.aspectBox()->isEnabled());
    // trigger acts like a click on the button, so it turns the lock off through the path the user
    // takes, where setChecked would only set the state.
    panel.lockAction()->trigger();
    EXPECT_TRUE(panel.aspectBox()->isEnabled());
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(RenderResolution, FillOrLimitedToTheRenderSize) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    QSignalSpy disabled(&window, &TamiroQMainWindow::viewportStrechingDisabled);
    window.setRenderResolution(QSize(1920, 1080));
    // Fill is on at the start, so the render size is accepted but limits nothing: QWIDGETSIZE_MAX
    // is Qt's value for a widget without a maximum.
    EXPECT_EQ(window.viewport().viewportWidget()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_EQ(disabled.count(), 0);
    window.viewport().setFillViewport(false);
    window.setRenderResolution(QSize(1920, 1080));
    EXPECT_EQ(window.viewport().viewportWidget()->maximumSize(), QSize(1920, 1080));
    // The frame has to be four pixels larger than the picture in both directions, 1920 + 4 by 1080
    // + 4. With equal limits the viewport could not reach the full render size inside it.
    EXPECT_EQ(window.viewport().frame()->maximumSize(), QSize(1924, 1084));
    EXPECT_EQ(disabled.count(), 2);
    window.viewport().setFillViewport(true);
    EXPECT_EQ(window.viewport().frame()->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // Turning Fill on again lifts the limit without a new render size and without the signal,
    // which is sent only on the way to a limited viewport.
    EXPECT_EQ(disabled.count(), 2);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(NavigationPresets, MouseCommandsAndFrameKeyFollowThePreset) {
    // The modifier bits of Qt. Each binding is one number, a modifier joined with a mouse button
    // or a key by "or": alt | 2 is 0x08000002.
    const int32_t alt = 0x08000000, ctrl = 0x04000000, shift = 0x02000000;
    const struct {
        int preset;
        int32_t keys[7];  // entries 2 to 6, then 16
    } cases[] = {
        {0, {alt | 2, 4, alt | 4, ctrl | alt | 4, ctrl | 4, 'Z'}},
        {1, {0, alt | 4, alt | 1, alt | 2, ctrl | 4, 'F'}},
        {2, {alt | 2, shift | 4, 4, -1, ctrl | 4, 'Z'}},
        {-1, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // keys is cleared before the call and defaults is not, so the comparison of the two at the
        // end relies on the function writing every entry of defaults.
        int32_t defaults[kCommandKeyCount], keys[kCommandKeyCount];
        std::fill(std::begin(keys), std::end(keys), 0);
        resetShortcutsToDefaults(c.preset, defaults, keys);
        // Maps the place in a case's list to the command's number: the first five are commands 2
        // to 6 in order and the sixth is 16, the frame key.
        const int ids[] = {2, 3, 4, 5, 6, 16};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(keys[ids[i]], c.keys[i]) << c.preset << " id " << ids[i];
        EXPECT_EQ(keys[0], 0);
        EXPECT_EQ(defaults[0], 0);
        // Commands 1 and 9 do not depend on the preset. They are checked in each round, so also
        // for preset -1, where the entries of the table are all 0.
        EXPECT_EQ(keys[1], ctrl | alt | 1);
        EXPECT_EQ(keys[9], alt | Qt::Key_Return);
        for (int id = 1; id < kCommandKeyCount; ++id) EXPECT_EQ(keys[id], defaults[id]) << id;
    }
}

TEST(NavigationPresets, AUserFrameKeySurvivesPresetChanges) {
    int32_t keys[kCommandKeyCount] = {};
    // The frame key starts at 0, which counts as not chosen by the user, so the preset may set it.
    applyNavigationPreset(0, keys);
    EXPECT_EQ(keys[16], 'Z');
    applyNavigationPreset(1, keys);
    EXPECT_EQ(keys[16], 'F');
    EXPECT_EQ(keys[2], 0);
    applyNavigationPreset(0, keys);
    EXPECT_EQ(keys[16], 'Z');
    EXPECT_EQ(keys[2], 0x08000002);
    // 'G' belongs to no preset's frame key. A preset replaces the frame key only while it still is
    // one of the presets' own, as 'Z' and 'F' were above, so this one stays through both changes
    // that follow.
    keys[16] = 'G';
    applyNavigationPreset(1, keys);
    applyNavigationPreset(2, keys);
    EXPECT_EQ(keys[16], 'G');
    EXPECT_EQ(navigationPresetBinding(3, 3), 0x08000002);
    EXPECT_EQ(navigationPresetBinding(3, 0), -1);
    EXPECT_EQ(navigationPresetBinding(4, 0), -1);
}

TEST(NavigationPresets, SetCommandShortcutReachesOnlyActions) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    window.commands().setShortcut(16, 'F');
    EXPECT_EQ(window.commands().action(16)->shortcut(), QKeySequence(Qt::Key_F));
    EXPECT_TRUE(window.commands().action(16)->toolTip().endsWith(" [F]"));
    // Taking the key away must also take its bracketed text out of the tooltip, or the tip would
    // go on naming a key that does nothing.
    window.commands().setShortcut(16, 0);
    EXPECT_TRUE(window.commands().action(16)->shortcut().isEmpty());
    EXPECT_FALSE(window.commands().action(16)->toolTip().contains("["));
    // -1 occurs among the preset bindings, so it can reach this call and must leave the action
    // without a shortcut, as 0 does.
    window.commands().setShortcut(16, -1);
    EXPECT_TRUE(window.commands().action(16)->shortcut().isEmpty());
    window.commands().setShortcut(14, 'V');  // no action: nothing to change
    EXPECT_EQ(window.commands().action(14), nullptr);
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(ProgressReports, GeometryLineAndWhatRefreshesIt) {
    TamiroQMainWindow window(nullptr, nullptr, nullptr);
    GeometryStats s;
    s.uniqueMeshes = 12;
    s.instancedMeshes = 1234;
    s.uniqueTriangles = 2000000;
    s.instancedTriangles = 1234567890;
    window.updateGeomInfo(s);
    EXPECT_EQ(window.sceneStatistics()->geometryStats(),
              QString("Uniq. meshes : 12\nInst. meshes : 1,234\nUniq. triangles : "
                      "2,000,000\nInst. triangles : 1,234,567,890"));
    // Kept to show that the text is not rebuilt for a change in the mesh counts alone: after the
    // next update it still says 12, though the figures passed in say 13.
    const QString first = window.sceneStatistics()->geometryStats();
    s.uniqueMeshes = 13;  // the mesh counts alone
    window.updateGeomInfo(s);
    EXPECT_EQ(window.sceneStatistics()->geometryStats(), first);
    // Any change in the other counters rebuilds the whole text, and only then does the 13 from the
    // update before appear, even though the vertex count itself has no line.
    s.instancedVertices = 5;  // a counter that is kept, not shown
    window.updateGeomInfo(s);
    EXPECT_TRUE(window.sceneStatistics()->geometryStats().startsWith("Uniq. meshes : 13\n"));
    window.updateLoadInfo("Loaded in 1.5 s");
    EXPECT_EQ(window.sceneStatistics()->loadStats(), QString("Loaded in 1.5 s"));
    // A null text is allowed and empties the line.
    window.updateLoadInfo(nullptr);
    EXPECT_EQ(window.sceneStatistics()->loadStats(), QString());
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

TEST(SceneFolderImages, GeneratedNames) {
    const QDateTime when(QDate(2024, 3, 3), QTime(14, 5, 9, 250));
    // The scene's own extension is dropped whatever its case, while another one stays: model.obj
    // gives model.obj_ and the time, so it cannot clash with a picture of model.tsscene. The time
    // goes down to milliseconds, 14-05-09-250, which keeps pictures taken shortly after each other
    // apart. Without a scene the name starts with "Kestrix" and has no folder.
    const struct {
        const char* scene;
        const char* name;
    } cases[] = {{"/scenes/house.TSSCENE", "/scenes/house_24-03-03_14-05-09-250.png"},
                 {"/scenes/house.tsscene", "/scenes/house_24-03-03_14-05-09-250.png"},
                 {"/scenes/model.obj", "/scenes/model.obj_24-03-03_14-05-09-250.png"},
                 {"", "Kestrix_24-03-03_14-05-09-250.png"}};
    for (const auto& c : cases) EXPECT_EQ(sceneFolderImageName(c.scene, when), QString(c.name)) << c.scene;
}

TEST_F(WindowSlots, SavingInTheSceneFolderWithoutASceneAsksForAName) {
    int asked = 0;
    window.saveLocations().saveFileDialog = [&](QWidget*, const QString& caption, const QString&,
                                                const QString&) {
        ++asked;
        EXPECT_EQ(caption, QString("Save Image"));
        return QString();
    };
    // Without a scene there is no folder to save in, so the call falls back to the dialog;
    // cancelling that counts as not saved.
    EXPECT_FALSE(window.saveLocations().saveImageInSceneFolder());
    EXPECT_EQ(asked, 1);
    QTemporaryDir scenes;
    nameScene(scenes);
    // A scene folder, but no application to save the image.
    EXPECT_FALSE(window.saveLocations().saveImageInSceneFolder());
    // The count has not moved: with a scene folder known, a failed save is reported on the status
    // line and must not turn into a question for another name.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("ERROR: Failed to save image in scene folder"));
}

}  // namespace
}  // namespace kestrix

namespace kestrix {
namespace {

// Without an application nothing is written; the dialogs, the folders and the messages are the
// window's own.
TEST_F(WindowSlots, SaveAsStartsInTheLastSaveAsFolderAndRemembersItAfterAFailure) {
    std::vector<QString> folders;
    QString answer;
    window.saveLocations().saveFileDialog = [&](QWidget*, const QString& caption, const QString& folder,
                                                const QString& filter) {
        EXPECT_EQ(caption, QString("Save Kestrix file"));
        EXPECT_EQ(filter, QString("Kestrix file (*.kestrix)"));
        folders.push_back(folder);
        return answer;
    };
    QTemporaryDir scenes;
    nameScene(scenes);
    // Cancelled: nothing saved, nothing shown, the folder stays unset.
    EXPECT_FALSE(window.saveLocations().saveConfigAs());
    // A cancelled dialog must not store the scene's folder it was started in, or the next scene's
    // folder would no longer be offered.
    EXPECT_EQ(window.windowSettings().folders().saveConfig, QString());
    EXPECT_EQ(window.statusArea()->statusMessage(), QString());

    QTemporaryDir elsewhere;
    const QString other = elsewhere.path() + "/d";
    ASSERT_TRUE(QDir().mkpath(other));
    answer = other + "/other.kestrix";
    EXPECT_FALSE(window.saveLocations().saveConfigAs());
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("ERROR: Failed to save Kestrix file"));
    // The folder is taken over from the chosen name although the file could not be written, so the
    // user who tries again starts where they were. The answer stays set, and the third dialog
    // therefore opens in that folder.
    EXPECT_EQ(window.windowSettings().folders().saveConfig, other);
    EXPECT_FALSE(window.saveLocations().saveConfigAs());
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], QFileInfo(scenes.path()).canonicalFilePath()) << "the scene folder first";
    EXPECT_EQ(folders[2], other);

    // Save beside the scene asks nothing; without a scene folder it is Save As.
    EXPECT_FALSE(window.saveLocations().saveConfig());
    // Still three dialogs: saving next to the scene picks its own name, even after a Save As to
    // another folder. Only once the scene name is empty does the same call open a fourth.
    EXPECT_EQ(folders.size(), 3u);
    EXPECT_EQ(window.statusArea()->statusMessage(), QString("ERROR: Failed to save Kestrix file"));
    sceneProps.setFilenameScene(QString());
    EXPECT_FALSE(window.saveLocations().saveConfig());
    EXPECT_EQ(folders.size(), 4u);
}

}  // namespace
}  // namespace kestrix
