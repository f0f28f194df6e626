// The application object's meta-object interface in use: the default forms reached through the
// meta-object, the small slots of its own, the meta-types registered at start-up and a task
// record that crosses a queued connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaType>
#include <QThread>
#include <memory>

#include "src/animation/camera_config.h"
#include "src/animation/cursor_control.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/app/command_server.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using Interface = testing::AppLoopTest;

// The full form's result is recorded first as the reference, and the short form called by name
// must then reproduce it.
TEST_F(Interface, TheShortResolutionFormThroughTheMetaObjectIsTheFullFormWithoutADenoiserMode) {
    TamiroApp& a = start();
    a.appProps()->setResolutionFilter(kResolutionFull);
    a.onResolutionChange(1000, 500, false, 0, 0, nullptr);
    const RendererCore::ResolutionRequest full = machine.lastResolution;
    const int chosen = a.renderSettings().pendingResolution().denoiserMode;

    // Another size in between makes sure the later values come from the short form and are not
    // left over from the first call.
    a.onResolutionChange(640, 360, false, 0, 0, nullptr);
    // invokeMethod finds the slot by name and argument types at run time and returns false if none
    // fits, hence the assertion on the call itself.
    ASSERT_TRUE(QMetaObject::invokeMethod(&a, "onResolutionChange", Q_ARG(int, 1000), Q_ARG(int, 500),
                                          Q_ARG(bool, false), Q_ARG(uint, 0), Q_ARG(int, 0)));
    EXPECT_EQ(a.renderSettings().requestedResolution(), QSize(1000, 500));
    EXPECT_EQ(machine.lastResolution.width, full.width);
    EXPECT_EQ(machine.lastResolution.height, full.height);
    EXPECT_EQ(machine.lastResolution.denoiserMode, full.denoiserMode);
    EXPECT_EQ(a.renderSettings().pendingResolution().denoiserMode, chosen);
}

// The cases run in order on one application, so the expected size is the one left by the cases
// before it: 0 by 600 must leave 800 by 600 in force.
TEST_F(Interface, TheTimelineSizeFromTheShortFormIsPutInForceUnlessItIsEmptyOrOffline) {
    TamiroApp& a = start();
    a.onResolutionChange(1280, 720, false, 0, 0, nullptr);
    const struct {
        int width, height;
        QSize expected;
    } cases[] = {
        {800, 600, QSize(800, 600)},
        {0, 600, QSize(800, 600)},    // nothing while a value is 0
        {800, 600, QSize(800, 600)},  // the same size again: nothing to do
        {1024, 576, QSize(1024, 576)},
    };
    for (const auto& c : cases) {
        // Two arguments are passed, without the fromFile flag that the scene files host gives to
        // the same method.
        ASSERT_TRUE(QMetaObject::invokeMethod(&a, "onTimelineResolutionChange", Q_ARG(int, c.width),
                                              Q_ARG(int, c.height)));
        EXPECT_EQ(a.renderSettings().requestedResolution(), c.expected) << c.width << " x " << c.height;
    }
}

// An empty title must not be taken for "no group": opening and closing work the same with and
// without one.
TEST_F(Interface, AnUndoGroupOpensWhateverItsTitle) {
    TamiroApp& a = start();
    for (const QString& title : {QString(), QString("Move Light")}) {
        a.onBeginUndoGroup(title);
        EXPECT_TRUE(a.editing().undoGroupOpen()) << title.toStdString();
        a.onEndUndoGroup();
        EXPECT_FALSE(a.editing().undoGroupOpen());
    }
}

TEST_F(Interface, TheMouseSensitivityModifierSetsTheFineFactorOnceTheControllerExists) {
    TamiroApp& a = start();
    a.onMouseSensModifierToggled(true);  // no controller yet: nothing
    // The controller is handed over by unique_ptr, so the application's side owns it from here.
    // The recording cursor control takes the place of the real cursor.
    a.renderSettings().setNavigationController(std::make_unique<nebx::ViewportNavigationController>(
        nullptr, nullptr, nullptr, a.sceneProps(), a.appProps(),
        std::make_unique<nebx::RecordingCursorControl>()));
    // The factor is still 1, which shows that the earlier toggle was not remembered for a
    // controller made later.
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->fineFactor(), 1.0f);
    a.onMouseSensModifierToggled(true);
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->fineFactor(), 0.167f);
    a.onMouseSensModifierToggled(false);
    EXPECT_FLOAT_EQ(a.renderSettings().navigationController()->fineFactor(), 1.0f);
}

TEST_F(Interface, CancellingEndsOnlyARunningOfflineJob) {
    TamiroApp& a = start();
    const struct {
        int32_t state;
        bool ends;
    } cases[] = {
        {kOfflineNone, false},
        {kOfflineQueued, false},
        {kOfflineAwaitingUpdate, true},
        {kOfflineRendering, true},
    };
    for (const auto& c : cases) {
        // A fresh record for each case keeps the state left by one from reaching the next.
        a.offlineJobs().currentOfflineJob() = OfflineRenderTaskInfo();
        a.offlineJobs().currentOfflineJob().state = c.state;
        ASSERT_TRUE(QMetaObject::invokeMethod(&a, "onOfflineRenderingCanceled"));
        // A job that ends goes back to kOfflineNone; a queued one must keep its state.
        EXPECT_EQ(a.offlineJobs().currentOfflineJob().state, c.ends ? int32_t(kOfflineNone) : c.state)
            << c.state;
    }
}

TEST_F(Interface, TheSlotTypesAreRegisteredUnderTheirOwnNamesAtStartUp) {
    start();
    // The lookup by name comes before the registering call below, which would itself add the type
    // and hide a missing registration at start-up.
    const int astrel = QMetaType::type("AstrelImportUserParameters");
    EXPECT_NE(astrel, int(QMetaType::UnknownType));
    EXPECT_EQ(astrel, qRegisterMetaType<AstrelImportUserParameters>("AstrelImportUserParameters"));
    EXPECT_EQ(astrel, astrelImportUserParametersTypeId());
    const int camera = QMetaType::type("CameraConfig*");
    EXPECT_NE(camera, int(QMetaType::UnknownType));
    EXPECT_EQ(camera, qMetaTypeId<nebx::CameraConfig*>());
    // Knowing the meta-object shows that the type was registered as a pointer to a QObject class,
    // not just as a name.
    EXPECT_EQ(QMetaType::metaObjectForType(camera), &nebx::CameraConfig::staticMetaObject);
}

// A private camera slot reached through the meta-object with a queued call: the camera argument
// is a registered type.
TEST_F(Interface, TheCameraSlotsTakeQueuedCalls) {
    TamiroApp& a = start();
    nebx::CameraConfig* cam = a.editing().createCameraConfig("Queued", -1, false);
    ASSERT_NE(cam, nullptr);
    const int before = a.editing().cameraConfigNames().size();
    using CameraConfig = nebx::CameraConfig;
    // Q_ARG turns the written type into text, so the local alias is needed to make it read
    // "CameraConfig*", the name the type is registered under.
    ASSERT_TRUE(QMetaObject::invokeMethod(&a, "onCamRename", Qt::QueuedConnection, Q_ARG(CameraConfig*, cam),
                                          Q_ARG(QString, "Renamed")));
    // The call is still waiting in the event queue, so the old name stands.
    EXPECT_EQ(cam->objectName(), "Queued");
    // Delivers the waiting calls for this one receiver without running an event loop.
    QCoreApplication::sendPostedEvents(&a, QEvent::MetaCall);
    EXPECT_EQ(cam->objectName(), "Renamed");
    // An equal count shows that the camera was renamed in place and no second one was added.
    EXPECT_EQ(a.editing().cameraConfigNames().size(), before);
}

// The command server's records reach the queue from its own threads: the record lives on in the
// queued call after the sending side let go of it.
TEST_F(Interface, ATaskRecordSurvivesQueuedDeliveryAfterTheSenderDroppedIt) {
    TamiroApp& a = start();
    TamiroCommandServer sender(&a);
    QObject::connect(&sender, &TamiroCommandServer::commandOpenFile, &a, &TamiroApp::enqueueTask,
                     Qt::QueuedConnection);
    // A weak pointer watches the record without keeping it alive.
    std::weak_ptr<BaseTaskInfo> watch;
    QThread worker;
    // The connection names no receiver object, so the function runs in the thread that emits
    // started(), which is the worker.
    QObject::connect(&worker, &QThread::started, [&] {
        auto task = std::make_shared<LoadSceneTaskInfo>("/scenes/queued.tsscene");
        watch = task;
        Q_EMIT sender.commandOpenFile(task);
        // Lets the worker's event loop end, so that the wait below returns.
        worker.quit();
    });
    const size_t queued = a.tasks().records().size();
    worker.start();
    // Once the worker is done its own pointer to the record is gone. The wait is limited to 10
    // seconds, so a hanging thread fails the test instead of blocking it.
    ASSERT_TRUE(worker.wait(10000));
    EXPECT_FALSE(watch.expired()) << "the queued call holds the record";
    QCoreApplication::sendPostedEvents(&a, QEvent::MetaCall);
    ASSERT_EQ(a.tasks().records().size(), queued + 1);
    const BaseTaskInfo* record = a.tasks().records().back().get();
    // The type must be confirmed before the cast below, which checks nothing itself.
    ASSERT_EQ(record->type, kTaskLoadScene);
    const auto* task = static_cast<const LoadSceneTaskInfo*>(record);
    EXPECT_EQ(task->path, "/scenes/queued.tsscene");
}

}  // namespace
}  // namespace kestrix
