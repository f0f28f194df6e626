// The service and home-screen objects, the animation classes and saved cameras, and the dialogs
// and panels. The asset-library client and its worker are not Qt classes yet: their tables are
// reported as skipped.

// The materials' containers before Qt's keyword macros.
#include "src/ui/browser/material_browser_fixture_test.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <QVariant>
#include <memory>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"
#include "src/app/command_server.h"
#include "src/app/task_info.h"
#include "src/app/update_check_downloader.h"
#include "src/ui/dialogs/color/color_picker.h"
#include "src/ui/dialogs/message_box.h"
#include "src/ui/dialogs/misc/astrel_download_dialog.h"
#include "src/ui/dialogs/misc/devices_dialog.h"
#include "src/ui/dialogs/misc/import_tsscene_dialog.h"
#include "src/ui/dialogs/misc/map_dialog.h"
#include "src/ui/dialogs/misc/parse_to_tsmesh_dialog.h"
#include "src/ui/dialogs/misc/video_start_dialog.h"
#include "src/ui/dialogs/prefs/prefs_dialog.h"
#include "src/ui/dialogs/progress/render_progress_dialog.h"
#include "src/ui/dialogs/progress/scene_stats_dialog.h"
#include "src/ui/dialogs/render_elements/render_elements_dialog.h"
#include "src/ui/dialogs/render_setup/render_queue_item.h"
#include "src/ui/dialogs/render_setup/render_start_dialog.h"
#include "src/ui/home/tamiro_home_window.h"
#include "src/ui/samples/home_screen_thumbnail.h"
#include "src/ui/samples/sample_scene_manager.h"
#include "src/ui/scene_states/app_qtgui_scene_states.h"
#include "src/ui/scene_states/scene_states_chooser.h"
#include "src/ui/widgets/styled_controls.h"
#include "tests/metaobject_conformance/conformance_registry.h"

namespace kestrix::conformance {
namespace {

// The services and the home screen.
const ConformanceRegistrar kCommandServer("TamiroCommandServer", &TamiroCommandServer::staticMetaObject,
                                          nullptr, [] { registerTaskPointerMetaType(); });
// With only a name and a meta-object, the check reads static data and makes no object. The table
// of such a class cannot have metacast lines, because checkAgainstTable fails when it has no
// instance to ask.
const ConformanceRegistrar kCommandServerThread("TamiroCommandServerWorkerThread",
                                                &TamiroCommandServerWorkerThread::staticMetaObject);
const ConformanceRegistrar kUpdateCheck("UpdateCheckDownloader", &UpdateCheckDownloader::staticMetaObject);
const ConformanceRegistrar kHomeWindow("TamiroHomeWindow", &TamiroHomeWindow::staticMetaObject);
// The null is the place of the instance factory; the lambda after it is the preparation, which
// checkAgainstTable runs before it reads any method.
const ConformanceRegistrar kSampleScenes("TamiroSampleSceneManager",
                                         &TamiroSampleSceneManager::staticMetaObject, nullptr,
                                         [] { registerSampleSceneDataMetaType(); });
const ConformanceRegistrar kHomeTile("TamiroHomeScreenThumbnail",
                                     &TamiroHomeScreenThumbnail::staticMetaObject);

// The animations and saved cameras.
const ConformanceRegistrar kAnimation("nebx::Animation", &nebx::Animation::staticMetaObject);
// An animation made registers the pointer type the group signals carry.
const ConformanceRegistrar kGroup("nebx::AnimationGroup", &nebx::AnimationGroup::staticMetaObject, nullptr,
                                  [] { nebx::AnimationGroupParallel made; });
// The nebx:: qualifier belongs in the name: only kestrix:: is stripped before the comparison with
// className. The table's file is therefore nebx__AnimationGroupParallel.txt.
const ConformanceRegistrar kParallel("nebx::AnimationGroupParallel",
                                     &nebx::AnimationGroupParallel::staticMetaObject);
const ConformanceRegistrar kSequential("nebx::AnimationGroupSequential",
                                       &nebx::AnimationGroupSequential::staticMetaObject);
const ConformanceRegistrar kNull("nebx::NullAnimation", &nebx::NullAnimation::staticMetaObject);
const ConformanceRegistrar kScene("nebx::SceneAnimation", &nebx::SceneAnimation::staticMetaObject);
const ConformanceRegistrar kCamera("nebx::CameraAnimation", &nebx::CameraAnimation::staticMetaObject);
const ConformanceRegistrar kTransition("nebx::CameraTransitionAnimation",
                                       &nebx::CameraTransitionAnimation::staticMetaObject);
const ConformanceRegistrar kSun("nebx::SunAnimation", &nebx::SunAnimation::staticMetaObject);
const ConformanceRegistrar kCameraConfig("nebx::CameraConfig", &nebx::CameraConfig::staticMetaObject);

// The dialogs.
const ConformanceRegistrar kRenderStart("TamiroRenderStartDialog",
                                        &TamiroRenderStartDialog::staticMetaObject);
const ConformanceRegistrar kRenderElements("TamiroRenderElementsDialog",
                                           &TamiroRenderElementsDialog::staticMetaObject);
const ConformanceRegistrar kQueueItem("RenderQueueItemWidget", &RenderQueueItemWidget::staticMetaObject);
const ConformanceRegistrar kProgress("TamiroRenderProgressDialog",
                                     &TamiroRenderProgressDialog::staticMetaObject);
const ConformanceRegistrar kVideoStart("TamiroVideoStartDialog", &TamiroVideoStartDialog::staticMetaObject);
const ConformanceRegistrar kPrefs("TamiroPrefsDialog", &TamiroPrefsDialog::staticMetaObject);
const ConformanceRegistrar kSceneStats("TamiroSceneStatsDialog", &TamiroSceneStatsDialog::staticMetaObject);
const ConformanceRegistrar kColorPicker("TamiroColorPicker", &TamiroColorPicker::staticMetaObject);
const ConformanceRegistrar kAstrelDownload("TamiroAstrelDownloadDialog",
                                           &TamiroAstrelDownloadDialog::staticMetaObject);
const ConformanceRegistrar kParseToTsmesh("TamiroParseToTsmeshDialog",
                                          &TamiroParseToTsmeshDialog::staticMetaObject);
const ConformanceRegistrar kImportTsscene("TamiroImportTssceneDialog",
                                          &TamiroImportTssceneDialog::staticMetaObject);
// Registers QVector<int> for the whole process before the methods are read, so the container's
// name resolves to an id without a dialog having been made first.
const ConformanceRegistrar kDevices("TamiroDevicesDialog", &TamiroDevicesDialog::staticMetaObject, nullptr,
                                    [] { qRegisterMetaType<QVector<int>>(); });
const ConformanceRegistrar kMap("TamiroMapDialog", &TamiroMapDialog::staticMetaObject);
const ConformanceRegistrar kMessageBox("TamiroMessageBox", &TamiroMessageBox::staticMetaObject);

// The panels. The material browser is made over the browser tests' application stand-in, which
// the instance keeps alive; making it registers the material types.
const ConformanceRegistrar kMaterialBrowser("TamiroMaterialBrowserWidget",
                                            &TamiroMaterialBrowserWidget::staticMetaObject, [] {
                                                // Keeps the widget and what it is built from in one
                                                // heap object, so the addresses handed to the widget
                                                // stay valid after the lambda returns.
                                                struct Made {
                                                    // The order of the members matters: destruction runs
                                                    // backwards, so the browser goes before the
                                                    // descriptions and the application it was built
                                                    // with.
                                                    testing::FakeBrowserApp app;
                                                    nebx::PropertyDescriptionsManager descriptions;
                                                    std::unique_ptr<TamiroMaterialBrowserWidget> browser;
                                                };
                                                auto made = std::make_shared<Made>();
                                                // Made only after the holder exists, since it takes
                                                // the address of the holder's application. A local
                                                // application here would be gone by the time the
                                                // check used the widget.
                                                made->browser = std::make_unique<TamiroMaterialBrowserWidget>(
                                                    &made->app, nullptr, nullptr, nullptr,
                                                    made->descriptions);
                                                // Points at the browser but shares ownership of the
                                                // whole holder; letting go of the last copy destroys
                                                // the browser and then its surroundings.
                                                return std::shared_ptr<QObject>(made, made->browser.get());
                                            });
const ConformanceRegistrar kSceneStates("TamiroSceneStatesWidget", &TamiroSceneStatesWidget::staticMetaObject,
                                        nullptr, [] { registerSceneStatePanelMetaTypes(); });
const ConformanceRegistrar kChooser("TamiroSceneStatesChooserWidget",
                                    &TamiroSceneStatesChooserWidget::staticMetaObject);
const ConformanceRegistrar kClickableLabel("TamiroClickableLabel", &TamiroClickableLabel::staticMetaObject);

// The declared types are known first by the names the signals and list items use, so that
// QMetaType::typeName and a QVariant's typeName give them back; registering again keeps the id.
TEST(NamedMetaTypes, EachIsKnownByItsOwnNameFirstWithOneId) {
    // These run before the rows are built because qMetaTypeId registers a type itself on first
    // use, and typeName gives back the name an id was first registered under. Any later name is
    // just an alias for the same id.
    registerMaterialMetaTypes();
    registerSceneStatePanelMetaTypes();
    // Each row holds an id and the name it must be known by. Building the array already makes the
    // registrations, in the order of the rows. The checks after the loop refer to rows 0, 1 and 4
    // by number, so a row inserted or moved here means changing those too.
    const std::pair<int, const char*> rows[] = {
        {registerTaskPointerMetaType(), "std::shared_ptr<BaseTaskInfo>"},
        {registerSampleSceneDataMetaType(), "SampleSceneData"},
        {qMetaTypeId<nebx::PersistentID>(), "nebx::PersistentID"},
        {qMetaTypeId<nebx::Material*>(), "nebx::Material*"},
        {nebx::registerSceneStateMetaType(), "SceneState"},
    };
    for (const auto& [id, name] : rows) {
        // Adds the type's name to any failure in this pass, as the ids alone would not tell the
        // rows apart.
        SCOPED_TRACE(name);
        // Rules out both UnknownType, which is 0, and Qt's built-in types, whose ids lie below
        // User.
        EXPECT_GE(id, int(QMetaType::User));
        // Checks the way from id to name and then from name to id. An alias would pass the second
        // check alone, so only the first shows that this name was the one registered first.
        EXPECT_STREQ(QMetaType::typeName(id), name);
        EXPECT_EQ(QMetaType::type(name), id);
    }
    // Calling a registering function again must give the id from the first call. Entries in this
    // file use two of these functions as preparation steps, so they can run several times in one
    // process.
    EXPECT_EQ(registerTaskPointerMetaType(), rows[0].first);
    EXPECT_EQ(registerSampleSceneDataMetaType(), rows[1].first);
    EXPECT_EQ(nebx::registerSceneStateMetaType(), rows[4].first);
    // fromValue finds the id from the C++ type and not from a name, so this ties the type itself
    // to the short name: "SceneState" here, without the nebx:: that the type has in code.
    EXPECT_STREQ(QVariant::fromValue(nebx::SceneState()).typeName(), "SceneState");
    EXPECT_STREQ(QVariant::fromValue(SampleSceneData()).typeName(), "SampleSceneData");
    // The sub-state editor pointer: Qt's own registration by the class's full name, and the
    // name the panel's slot signature uses, one id.
    const int editor = qMetaTypeId<TamiroSubStateWidget*>();
    // A lookup by the short name, which is an alias of the id obtained from the C++ type. A
    // separate id would make Qt treat the two spellings as different types.
    EXPECT_EQ(QMetaType::type("TamiroSubStateWidget*"), editor);
    // For a pointer to a QObject class, the meta-type also carries the class's meta-object. This
    // shows the id stands for the editor class itself and not for a bare pointer registered under
    // its name.
    EXPECT_EQ(QMetaType::metaObjectForType(editor), &TamiroSubStateWidget::staticMetaObject);
}

}  // namespace
}  // namespace kestrix::conformance
