// The preferences' and scene properties' wiring: the stored values in force after start-up
// (once each), a table of every handler's effect on the real core's camera block and options,
// the enlarged font, and the usage marks of the features the user tries.
//
// The core's headers use Qt's keywords as names: they come before any Qt header.
#include "Data/path_tracing_kernels.h"
#include "src/gpu/ray_pipeline_stubs_test.h"
#include "src/renderer/camera_parameters.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/app/testdata/real_core_app_test.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <string>

#include "platform/os/registry.h"
#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/sun_keys.h"
#include "src/animation/viewport_navigation_controller.h"
#include "src/properties/property.h"
#include "src/properties/variant.h"
#include "src/app/app_controllers.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_loop_support.h"
#include "src/renderer/tamiro_hub.h"
#include "src/preferences/app_props.h"
#include "src/preferences/scene_props.h"
#include "tamiro.pb.h"

namespace kestrix {

// The lights panel's editing mode, as the window's signal carries it.
enum LightUIMode : int;

namespace {

// The light kind of a sun ("SunLight").
constexpr int32_t kSunKind = 10;

// The window's signals the application's usage handlers listen to.
class SignalWindow : public QMainWindow {
    Q_OBJECT

public:
    using QMainWindow::QMainWindow;

Q_SIGNALS:
    // In the usage table false marks the editor's field alone and true marks the shot field as
    // well, so false is sent first, while the shot field can still be seen at 0.
    void animationEdited(bool shotMode);
    // Mode 1 is marked as compact and mode 3 as advanced; mode 2 marks neither.
    void lightModeUsed(LightUIMode mode);
    void qualityPresetChanged(int index);
    void fullscreenToggled(bool on);
    void hdrToggled(bool on);
    void gridOverlayToggled(bool on);
    void colorCorrectionsToggled(bool on);
    void upscaleToggled(bool on);
    void viewportStrechingDisabled();
    void pivotAdjustedToBB();
    void cameraGroupCreated();
    void dialogOptionsActivated();
    void dialogAdvancedActivated();
    void updateLinkClicked();
};

// The stand-in window, counting what the wiring asks of it.
class WiringWindow : public testing::FakeMainWindow {
public:
    // The viewport widget is a child of m_window, which deletes it, so m_viewport is only a
    // borrowed pointer. The window is never shown here; the resize gives it a definite 800 x 600
    // all the same.
    explicit WiringWindow(testing::FakeMachine& m) : FakeMainWindow(m) {
        m_viewport = new QWidget(&m_window);
        m_window.setCentralWidget(m_viewport);
        m_window.resize(800, 600);
    }
    QWidget* window() override { return &m_window; }
    QWidget* viewportWidget() override { return m_viewport; }
    // This hook and the four after it only record the call. A bool is kept as 1 or 0, so that one
    // map of doubles serves them all.
    void onAutoUpdateAnimChange(bool on) override { note("auto update", on); }
    void onAlwaysOnTop(bool on) override { note("always on top", on); }
    void onRenderMetersScaleChanged(double scale) override { note("meters scale", scale); }
    void showDenoiserControls(int choice) override { note("denoiser controls", choice); }
    void setSidePanelWidth(int width) override { note("panel width", width); }

    SignalWindow m_window;
    // Reading with [] inserts 0 for a hook that was never reached, so a missing call shows up as 0
    // against the expected count.
    std::map<std::string, int> calls;
    // The newest value for each hook, under the same text as in calls; a later call overwrites it.
    std::map<std::string, double> last;

private:
    void note(const std::string& what, double value) {
        ++calls[what];
        last[what] = value;
    }
    QWidget* m_viewport = nullptr;
};

// The fixture splits start-up in two. make() builds the application with its property objects, and
// init() puts the preferences in force. What a test sets between the two counts as stored, and
// what it sets after init() is a live change. startReal() does both on the real renderer and opens
// a scene.
class PropsWiring : public testing::AppLoopTest {
protected:
    // The style sheet belongs to the process-wide qApp, so it is remembered before any test can
    // append rules to it.
    void SetUp() override {
        AppLoopTest::SetUp();
        m_sheet = qApp->styleSheet();
    }
    void TearDown() override {
        AppLoopTest::TearDown();
        qApp->setStyleSheet(m_sheet);
        nebx::setHubPluginFolderForTesting(nullptr);
    }
    // The application on the stand-ins or the real renderer; preferences set before start-up
    // are the stored ones.
    void make(bool realCore) {
        AppServices services = realCore ? testing::realCoreServices(machine) : fakeAppServices(machine);
        services.idleTick = nullptr;
        services.sceneEditing = nullptr;
        // The application owns the window and the fixture keeps only a raw pointer. It is null
        // until the application calls this factory, and it must not be used once the application
        // is gone.
        services.createMainWindow = [this](TamiroApp&) {
            auto w = std::make_unique<WiringWindow>(machine);
            window = w.get();
            return w;
        };
        // All three are process-wide settings, made before the application is constructed so that
        // they are in place when its core starts. The pipeline exports are unregistered first,
        // then the path tracing kernels are registered.
        if (realCore) {
            nebx::setHubPluginFolderForTesting(testing::buildPluginFolder());
            nebx::testing::unregisterPipelineExports();
            nebx::kernels::registerPathTracingKernels();
        }
        app = std::make_unique<TamiroApp>(services);
    }
    // ASSERT_TRUE returns from this helper only, not from the test that called it. With the idle
    // timer stopped, no tick of it runs between a test's steps.
    void init() {
        ASSERT_TRUE(app->init());
        app->idleTimer()->stop();
    }
    // The scene is opened last because it needs the core that init() brings up; the assertion on
    // both core pointers guards the dereferences in core() and block().
    void startReal() {
        make(true);
        init();
        ASSERT_TRUE(app->core() && app->core()->tamiroCore());
        ASSERT_TRUE(
            app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/render_sample.tsscene"));
    }
    // Dereferences two pointers without a check: usable only after init() has succeeded on the
    // real core.
    nebx::TamiroCore& core() { return *app->core()->tamiroCore(); }
    // Returns a copy of the camera block, so a result held across a change goes stale. The table
    // below therefore calls it again for each row.
    nebx::CameraParams block() { return *core().getCameraParams(); }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& e : machine.journal) n += e.rfind(prefix, 0) == 0;
        return n;
    }

    WiringWindow* window = nullptr;

private:
    QString m_sheet;
};

// Stored preferences are in force once start-up is done: in the core's block and options, in
// the navigation and in the window, each reached once.
TEST_F(PropsWiring, EveryStoredPreferenceReachesTheCoreTheNavigationAndTheWindowOnce) {
    make(true);
    // The property object exists before init(), so these values are set ahead of the start-up and
    // must arrive through it.
    AppProps& a = *app->appProps();
    a.setSelectionOpacity(40);
    a.setSnapTranslationEnabled(true);
    a.setSnapTranslationValue(2.5f);
    a.setAutoExposureTime(3.0f);
    a.setHdrWhiteLevel(200.0f);
    a.setMouseSensitivity(2.0f);
    a.setAlwaysOnTop(true);
    a.setEnlargeFont(true);
    init();
    ASSERT_TRUE(app->core()->tamiroCore());
    const nebx::CameraParams p = block();
    // The opacity is a percentage, stored as a fraction: 40 becomes 0.4. It goes to the fourth
    // value of both colours, index 3 for the highlight and index 7 for the selection.
    EXPECT_FLOAT_EQ(p.gizmo.values[3], 0.4f);
    EXPECT_FLOAT_EQ(p.gizmo.values[7], 0.4f);
    // Index 0 is translation in both switches and switchValues; rotation is 1 and scale is 2.
    EXPECT_EQ(p.gizmo.switches[0], 1);
    EXPECT_FLOAT_EQ(p.gizmo.switchValues[0], 2.5f);
    EXPECT_FLOAT_EQ(app->core()->postOption("auto_exposure_time").toFloat(), 3.0f);
    EXPECT_FLOAT_EQ(app->core()->postOption("hdr_white_level").toFloat(), 200.0f);
    ASSERT_TRUE(app->renderSettings().navigationController());
    EXPECT_FLOAT_EQ(app->renderSettings().navigationController()->sensitivity(), 2.0f);
    // The test sets nothing for the denoiser, the meters scale or the automatic update, yet their
    // hooks are expected too: start-up announces default values as well. Exactly 1 also rules out
    // a second announcement.
    for (const char* hook :
         {"always on top", "panel width", "denoiser controls", "meters scale", "auto update"})
        EXPECT_EQ(window->calls[hook], 1) << hook;
    EXPECT_EQ(window->last["always on top"], 1);
    // 330 is the side panels' width for the enlarged font; the normal font has 300.
    EXPECT_EQ(window->last["panel width"], 330);
    // Only the end is compared, because the rules are appended to whatever sheet the application
    // already had.
    EXPECT_TRUE(qApp->styleSheet().endsWith("\nQWidget { font: 14px; }\nQGroupBox { font: 13px; }"));
}

// On the stand-in core every post-processing option is given once at start-up.
TEST_F(PropsWiring, ThePostProcessingOptionsAreGivenOnceAtStartUp) {
    make(false);
    app->appProps()->setAutoExposureTime(3.0f);
    init();
    // Only the exposure time was set above; the other five lines carry defaults. Whole journal
    // lines are compared, value included, so the same option given twice with the same value
    // counts 2 and fails.
    for (const char* option : {"post option auto_exposure_time 3", "post option ai_first_sample 10",
                               "post option vp_upscale_sharpness 0.25", "post option hdr_on false",
                               "post option hdr_white_level 120", "post option hdr_luminance_clamp 10000"})
        EXPECT_EQ(std::count(machine.journal.begin(), machine.journal.end(), option), 1) << option;
}

// One row per handler: the change and what the core, the navigation, the window or the
// application show for it afterwards.
TEST_F(PropsWiring, EachHandlerSetsItsFieldOrOption) {
    startReal();
    AppProps& a = *app->appProps();
    SceneProps& s = *app->sceneProps();
    // Both the change and the reading are callables, so nothing is set or read while the table is
    // being built; the loop runs them in turn.
    const struct Row {
        const char* name;
        std::function<void()> change;
        std::function<double()> seen;
        // Computed when the table is built, before any change runs. The autoUpdateDynamicObjects
        // row relies on this: if the property starts as true, the expected value is fixed at 0,
        // then the change flips the property to false and the window reports 0.
        double expected;
    } rows[] = {
        {"selectionOpacity 50", [&] { a.setSelectionOpacity(50); }, [&] { return block().gizmo.values[3]; },
         0.5},
        {"selectionOpacity 50 (selection)", [] {}, [&] { return block().gizmo.values[7]; }, 0.5},
        {"selectionHighlightColor", [&] { a.setSelectionHighlightColor(QColor(255, 0, 51)); },
         [&] { return block().gizmo.values[2]; }, 0.2},
        {"selectionColor", [&] { a.setSelectionColor(QColor(51, 0, 255)); },
         [&] { return block().gizmo.values[4]; }, 0.2},
        {"selectionOutlining", [&] { a.setSelectionOutlining(false); },
         [&] { return block().gizmo.flags[0]; }, 0},
        {"selectionInnerContours", [&] { a.setSelectionInnerContours(false); },
         [&] { return block().gizmo.flags[1]; }, 0},
        {"selectionHighlighting", [&] { a.setSelectionHighlighting(true); },
         [&] { return block().gizmo.flags[2]; }, 1},
        {"selectionShadowing", [&] { a.setSelectionShadowing(false); },
         [&] { return block().gizmo.flags[3]; }, 0},
        {"selectionHighlightMoves", [&] { a.setSelectionHighlightMoves(true); },
         [&] { return block().gizmo.flags[4]; }, 1},
        {"useLocalSpace", [&] { a.setUseLocalSpace(true); }, [&] { return block().gizmo.space; }, 1},
        {"currentTool 3", [&] { a.setCurrentTool(3); }, [&] { return block().gizmo.mode; }, 3},
        {"currentTool 9",
         [&] {
             // A pick target is set first so that the next row can see it gone. The gizmo mode is
             // 3 from the row before, so the 0 expected for tool 9 is a real change too.
             app->editing().setPickTarget(window->viewportWidget());
             a.setCurrentTool(9);
         },
         [&] { return block().gizmo.mode; }, 0},
        {"currentTool 9 ends picking", [] {}, [&] { return app->editing().pickTarget() != nullptr; }, 0},
        {"snapVertexEnabled", [&] { a.setSnapVertexEnabled(true); },
         [&] { return block().gizmo.managerFlag; }, 1},
        {"snapTranslationEnabled", [&] { a.setSnapTranslationEnabled(true); },
         [&] { return block().gizmo.switches[0]; }, 1},
        {"snapRotationEnabled", [&] { a.setSnapRotationEnabled(true); },
         [&] { return block().gizmo.switches[1]; }, 1},
        {"snapScaleEnabled", [&] { a.setSnapScaleEnabled(true); }, [&] { return block().gizmo.switches[2]; },
         1},
        {"snapTranslationValue", [&] { a.setSnapTranslationValue(0.25f); },
         [&] { return block().gizmo.switchValues[0]; }, 0.25},
        {"snapRotationValue", [&] { a.setSnapRotationValue(15.0f); },
         [&] { return block().gizmo.switchValues[1]; }, 15},
        {"snapScaleValue", [&] { a.setSnapScaleValue(0.5f); }, [&] { return block().gizmo.switchValues[2]; },
         0.5},
        {"autoExposureTime", [&] { a.setAutoExposureTime(2.5f); },
         [&] { return app->core()->postOption("auto_exposure_time").toDouble(); }, 2.5},
        {"denoiserSwitchSamples", [&] { a.setDenoiserSwitchSamples(20); },
         [&] { return app->core()->postOption("ai_first_sample").toDouble(); }, 20},
        {"viewportUpscaleSharpness", [&] { a.setViewportUpscaleSharpness(0.5f); },
         [&] { return app->core()->postOption("vp_upscale_sharpness").toDouble(); }, 0.5},
        {"hdrWhiteLevel", [&] { a.setHdrWhiteLevel(250.0f); },
         [&] { return app->core()->postOption("hdr_white_level").toDouble(); }, 250},
        {"hdrMaxLuminance", [&] { a.setHdrMaxLuminance(4000.0f); },
         [&] { return app->core()->postOption("hdr_luminance_clamp").toDouble(); }, 4000},
        {"mouseSensitivity", [&] { a.setMouseSensitivity(3.0f); },
         [&] { return app->renderSettings().navigationController()->sensitivity(); }, 3},
        {"rollSnapAngleDeg", [&] { a.setRollSnapAngleDeg(5.0f); },
         [&] { return app->renderSettings().navigationController()->rollSnapAngle(); }, 5},
        {"alwaysOnTop", [&] { a.setAlwaysOnTop(true); }, [&] { return window->last["always on top"]; }, 1},
        {"denoiserChoice", [&] { a.setDenoiserChoice(1); }, [&] { return window->last["denoiser controls"]; },
         1},
        {"snapshotFirstFrame", [&] { a.setSnapshotFirstFrame(7); },
         [&] { return app->offlineJobs().currentOfflineJob().currentFrame; }, 7},
        {"autoUpdateDynamicObjects", [&] { s.setAutoUpdateDynamicObjects(!s.autoUpdateDynamicObjects()); },
         [&] { return window->last["auto update"]; }, double(!s.autoUpdateDynamicObjects())},
        {"renderMetersScale", [&] { s.setRenderMetersScale(0.01); }, [&] { return block().metersScale; },
         0.01},
        {"renderMetersScale (window)", [] {}, [&] { return window->last["meters scale"]; }, 0.01},
        {"camMoveSpeed", [&] { s.setCamMoveSpeed(3.5); }, [&] { return block().moveSpeed; }, 3.5},
        {"camAvatarHeight", [&] { s.setCamAvatarHeight(1.2); }, [&] { return block().eyeHeight; }, 1.2},
        {"camGravity", [&] { s.setCamGravity(4.0); }, [&] { return block().gravity; }, 4},
        {"camExposureMode", [&] { s.setCamExposureMode(1); }, [&] { return block().exposureMode; }, 1},
        {"camDofNumSides", [&] { s.setCamDofNumSides(7); }, [&] { return block().apertureSides; }, 7},
        {"camClipFar 1e11", [&] { s.setCamClipFar(1e11); }, [&] { return block().clipFar; }, double(1e11f)},
        // The largest float means no far plane, which the camera keeps as its own value.
        {"camClipFar 1e12", [&] { s.setCamClipFar(1e12); }, [&] { return block().clipFar; },
         double(nebx::kNoFarClip)},
        {"camCollisionsCORE", [&] { s.setCamCollisionsCORE(true); }, [&] { return block().collisions; }, 1},
    };
    // The rows share one application and run in order. A row with an empty change checks a second
    // effect of the row above it, so the two must stay together.
    for (const Row& row : rows) {
        row.change();
        // The tolerance is absolute up to 1 and relative beyond it: 0.2 may be off by 0.000001,
        // 4000 by 0.004 and 1e11 by 100000. That leaves room for preferences kept as double and
        // read back as float.
        EXPECT_NEAR(row.seen(), row.expected, 1e-6 * std::max(1.0, std::abs(row.expected))) << row.name;
    }
}

// A camera type beyond the four type bits is no type; the collision switch is the user's only
// while free look or walking runs.
TEST_F(PropsWiring, IgnoredValuesChangeNothing) {
    startReal();
    SceneProps& s = *app->sceneProps();
    nebx::CameraState* camera = core().scene()->activeCameraState();
    ASSERT_TRUE(camera);
    // Taken before the change, since the test is that the camera's flags stay as they were,
    // whatever they are in the sample scene.
    const int32_t flags = camera->lensFlags;
    // Four bits hold 0 to 15, so 16 is the smallest value beyond them.
    s.setCamType(16);
    EXPECT_EQ(camera->lensFlags, flags);
    // A known start: with the core's switch off, a switch that turns on later can only come from
    // the user's.
    s.setCamCollisionsCORE(false);
    // Set to false and then to true, so that a change to true takes place whatever the value was
    // before.
    s.setCamCollisionsUI(false);
    s.setCamCollisionsUI(true);
    EXPECT_FALSE(s.camCollisionsCORE());
    EXPECT_EQ(block().collisions, 0);
    // From here on the same two changes must pass through to the core. Walking comes first,
    // because the switch is judged when it changes.
    app->cameraController().setWalkNavigation(true);
    // The user's switch is still true from above, and setting true again would be no change, so it
    // is turned off first.
    s.setCamCollisionsUI(false);
    s.setCamCollisionsUI(true);
    EXPECT_TRUE(s.camCollisionsCORE());
    EXPECT_EQ(block().collisions, 1);
    app->cameraController().setWalkNavigation(false);
}

// Each change appends the two rules (the last ones win) and sets the panels' width, restyling
// the application's widgets once: a window's restyle takes long.
TEST_F(PropsWiring, EachEnlargeFontChangeAppendsTwoRulesInOneRestyle) {
    make(false);
    init();
    // Declared before the widget it watches, so the widget is destroyed first and never holds a
    // dead filter.
    struct StyleChanges : QObject {
        int count = 0;
        // Returning false passes the event on to the widget, which still has to restyle itself for
        // the pixel sizes checked below.
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::StyleChange;
            return false;
        }
    } restyles;
    QWidget shown;
    // Polished before the filter is installed, so the widget's first styling cannot enter the
    // count.
    shown.ensurePolished();
    shown.installEventFilter(&restyles);
    // Read after init(), so anything start-up did to the sheet is part of the base and only the
    // changes below are measured.
    const QString before = qApp->styleSheet();
    AppProps& a = *app->appProps();
    a.setEnlargeFont(true);
    EXPECT_EQ(qApp->styleSheet(), before + "\nQWidget { font: 14px; }\nQGroupBox { font: 13px; }");
    EXPECT_EQ(window->last["panel width"], 330);
    // One event for two rules: both are appended to the sheet in a single setStyleSheet call.
    // Setting them one after the other would restyle each widget twice.
    EXPECT_EQ(restyles.count, 1);
    EXPECT_EQ(shown.font().pixelSize(), 14);
    a.setEnlargeFont(false);
    // The earlier pair stays in the sheet, which now ends in four rules. Where selectors are
    // equally specific the later rule wins, so QWidget gets 11px; QGroupBox has 13px either way.
    EXPECT_EQ(qApp->styleSheet(), before + "\nQWidget { font: 14px; }\nQGroupBox { font: 13px; }" +
                                      "\nQWidget { font: 11px; }\nQGroupBox { font: 13px; }");
    EXPECT_EQ(window->last["panel width"], 300);
    // One call for each of the two changes and none from start-up: the stored value was the normal
    // font, which was already in force.
    EXPECT_EQ(window->calls["panel width"], 2);
    EXPECT_EQ(restyles.count, 2);
    EXPECT_EQ(shown.font().pixelSize(), 11);
    // The same value again is no change.
    app->controllers().preferenceWiring.onEnlargeFont(false);
    // Still 2: the call above asked for the font size in force, so it returned without touching
    // the sheet or the panels.
    EXPECT_EQ(window->calls["panel width"], 2);
}

// Usage marks: one row per signal and the field it sets, connected only when usage statistics
// were on at start-up.
TEST_F(PropsWiring, EachUsageSignalMarksItsFeature) {
    // Agreed before the start: the start-up's announcement of the stored consent keeps it on.
    ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", "1"), 0);
    make(false);
    init();
    // Checked before the table runs, because without consent at start-up the handlers are not
    // connected and every mark would be missing.
    ASSERT_TRUE(app->telemetry().optIn);
    AppProps& a = *app->appProps();
    SceneProps& s = *app->sceneProps();
    SignalWindow& w = window->m_window;
    using F = FeaturesUsed;
    // Rows run in order on one session, and marks from earlier rows remain. A row that expects 0
    // therefore stands before the rows that set its field: light mode 2 comes before 1 and 3.
    const struct Row {
        const char* name;
        std::function<void()> trigger;
        std::function<int(const F&)> field;
        // Mostly 1 for a mark. The navigation preset is recorded as one more than its index, so
        // preset 1 gives 2, while the quality preset is recorded as it is, 3 for 3.
        int expected;
    } rows[] = {
        {"viewportCopied", [&] { Q_EMIT app->viewportCopied(); },
         [](const F& f) { return f.viewport_copied(); }, 1},
        {"alwaysOnTop", [&] { a.setAlwaysOnTop(true); }, [](const F& f) { return f.always_on_top(); }, 1},
        {"animationEdited", [&] { Q_EMIT w.animationEdited(false); },
         [](const F& f) { return f.anim_editor(); }, 1},
        {"animationEdited not shot", [] {}, [](const F& f) { return f.anim_editor_shot(); }, 0},
        {"animationEdited shot", [&] { Q_EMIT w.animationEdited(true); },
         [](const F& f) { return f.anim_editor_shot(); }, 1},
        {"navigationPreset 1", [&] { a.setNavigationPreset(1); }, [](const F& f) { return f.nav_preset(); },
         2},
        {"useLocalSpace", [&] { a.setUseLocalSpace(true); }, [](const F& f) { return f.tool_local_space(); },
         1},
        {"lightModeUsed 2", [&] { Q_EMIT w.lightModeUsed(LightUIMode(2)); },
         [](const F& f) { return f.lightui_compact() + f.lightui_advanced(); }, 0},
        {"lightModeUsed 1", [&] { Q_EMIT w.lightModeUsed(LightUIMode(1)); },
         [](const F& f) { return f.lightui_compact(); }, 1},
        {"lightModeUsed 3", [&] { Q_EMIT w.lightModeUsed(LightUIMode(3)); },
         [](const F& f) { return f.lightui_advanced(); }, 1},
        {"dialogOptionsActivated", [&] { Q_EMIT w.dialogOptionsActivated(); },
         [](const F& f) { return f.dialog_global_options(); }, 1},
        {"dialogAdvancedActivated", [&] { Q_EMIT w.dialogAdvancedActivated(); },
         [](const F& f) { return f.dialog_advanced_scene(); }, 1},
        {"currentTool 1", [&] { a.setCurrentTool(1); }, [](const F& f) { return f.tool_select(); }, 1},
        {"currentTool 2", [&] { a.setCurrentTool(2); }, [](const F& f) { return f.tool_move(); }, 1},
        {"currentTool 3", [&] { a.setCurrentTool(3); }, [](const F& f) { return f.tool_rotate(); }, 1},
        {"currentTool 4", [&] { a.setCurrentTool(4); }, [](const F& f) { return f.tool_scale(); }, 1},
        {"currentTool 8", [&] { a.setCurrentTool(8); }, [](const F& f) { return f.tool_pick_focus(); }, 1},
        {"camType 5", [&] { s.setCamType(5); }, [](const F& f) { return f.orthographic_camera(); }, 1},
        {"camCollisionsUI", [&] { s.setCamCollisionsUI(!s.camCollisionsUI()); },
         [](const F& f) { return f.collisions(); }, 1},
        {"viewportStrechingDisabled", [&] { Q_EMIT w.viewportStrechingDisabled(); },
         [](const F& f) { return f.disabled_stretching(); }, 1},
        {"fullscreenToggled", [&] { Q_EMIT w.fullscreenToggled(true); },
         [](const F& f) { return f.fullscreen(); }, 1},
        {"hdrToggled", [&] { Q_EMIT w.hdrToggled(true); }, [](const F& f) { return f.hdr(); }, 1},
        {"gridOverlayToggled", [&] { Q_EMIT w.gridOverlayToggled(true); },
         [](const F& f) { return f.grid_overlay(); }, 1},
        {"colorCorrectionsToggled", [&] { Q_EMIT w.colorCorrectionsToggled(false); },
         [](const F& f) { return f.toggle_color_corrections(); }, 1},
        {"upscaleToggled", [&] { Q_EMIT w.upscaleToggled(true); }, [](const F& f) { return f.upscale(); }, 1},
        {"qualityPresetChanged", [&] { Q_EMIT w.qualityPresetChanged(3); },
         [](const F& f) { return f.quality_preset(); }, 3},
        {"pivotAdjustedToBB", [&] { Q_EMIT w.pivotAdjustedToBB(); },
         [](const F& f) { return f.pivot_adjusted_to_bb(); }, 1},
        {"cameraGroupCreated", [&] { Q_EMIT w.cameraGroupCreated(); },
         [](const F& f) { return f.camera_group_created(); }, 1},
        {"showTabsOnHover", [&] { a.setShowTabsOnHover(true); }, [](const F& f) { return f.hover_tabs(); },
         1},
        {"updateLinkClicked", [&] { Q_EMIT w.updateLinkClicked(); },
         [](const F& f) { return f.update_notifier(); }, 1},
    };
    for (const Row& row : rows) {
        row.trigger();
        // Stops at the first row without a features message, since the field read next would only
        // be a default value.
        ASSERT_TRUE(app->telemetry().sessionEnd().has_features()) << row.name;
        EXPECT_EQ(row.field(app->telemetry().sessionEnd().features()), row.expected) << row.name;
    }
    // The live-link time counts whole seconds from the scene's start, plus one.
    LiveLinkInfo info;
    info.connected = true;
    Q_EMIT app->liveLinkToggled(info);
    // The scene has only just started, so 0 whole seconds plus one gives 1. The live link must be
    // toggled within the first second for this to hold.
    EXPECT_EQ(app->telemetry().sceneEnd().livelink_duration_sec(), 1u);
}

TEST_F(PropsWiring, UsageStatisticsSwitchedOnLaterMarkNothing) {
    make(false);
    init();
    // Consent is given after init(), when the decision whether to connect the usage handlers has
    // already been made.
    app->telemetry().optIn = true;
    // One property change and one window signal, so both kinds of source are covered.
    app->appProps()->setCurrentTool(2);
    Q_EMIT window->m_window.fullscreenToggled(true);
    // Not even an empty features message may exist: merely creating one would make has_features()
    // true.
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features());
}

// The update link stamps the click time (and is marked) whether or not statistics are on; the
// version check's answer stamps the time its handler was made.
TEST_F(PropsWiring, TheUpdateHandlersStampTheirTimes) {
    make(false);
    // Captured by reference in the clock below, so assigning to it moves the time that the
    // handlers see.
    int64_t now = 1700000000;
    // The clock is replaced between make() and init(), because init() makes the version check's
    // handler, which takes its time at that moment.
    app->controllers().usageWiring.epochSeconds = [&now] { return now; };
    init();
    // 500 seconds pass between the making of the handlers and their use, which lets the two stamps
    // be told apart.
    now = 1700000500;
    Q_EMIT window->m_window.updateLinkClicked();
    // The click handler reads the clock when it runs, so it has the later time.
    EXPECT_EQ(app->appProps()->lastVersionClickTime(), 1700000500);
    app->controllers().usageWiring.onVersionChecked();
    // The clock stands 500 seconds further on by now, but this handler stamps the time it was
    // given when made.
    EXPECT_EQ(app->appProps()->lastVersionCheckTime(), 1700000000);
    EXPECT_FALSE(app->telemetry().sessionEnd().has_features()) << "usage statistics are off";
}

// The sun animation's time moves every keyed sun between its start and end date and time;
// a keyed light that is not a sun keeps its own.
TEST_F(PropsWiring, TheSunAnimationsTimeMovesTheKeyedSuns) {
    make(true);
    init();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(QString(KESTRIX_SAMPLES_PATH) + "/lights_sample.tsscene"));
    nebx::Scene* scene = core().scene();
    ASSERT_TRUE(scene);
    // -1 stands for not found. A sun is required below, while a second light of another kind is
    // optional and its checks are skipped without one.
    int32_t sun = -1, other = -1;
    const nebx::SceneObjectTree& tree = scene->objectTree();
    for (int32_t i = 0; i < tree.count(); ++i) {
        // Objects that fail this test are passed over before the cast below, which treats the
        // movable as a light without checking it.
        if (!nebx::sceneSunLight(scene, i, nullptr, nullptr)) continue;
        auto* light = static_cast<nebx::LightEx*>(tree.objects[i].movable);
        if (light->kind() == kSunKind && sun < 0) sun = i;
        // Only a light with a time property will do, because setAt() writes to that property
        // without a null check.
        if (light->kind() != kSunKind && other < 0 && light->prop(nebx::kLightTime)) other = i;
    }
    ASSERT_GE(sun, 0);
    auto light = [&](int32_t id) { return static_cast<nebx::LightEx*>(tree.objects[id].movable); };
    auto setAt = [&](int32_t id, int day, int hour) {
        light(id)->prop(nebx::kLightDate)->setValue(nebx::Variant::date(day, 6, 2024));
        light(id)->prop(nebx::kLightTime)->setValue(nebx::Variant::time(hour, 0, 0));
    };
    // Set before the animation is switched on, since the key takes its start from the light's own
    // date and time and nothing below sets one.
    setAt(sun, 1, 8);
    app->onSunGeoAnimationToggled(sun, true);
    if (other >= 0) {
        setAt(other, 1, 8);
        app->onSunGeoAnimationToggled(other, true);
    }
    // Each key runs from 8:00 on the 1st to 20:00 on the 2nd: 36 hours.
    nebx::SunAnimation& animation = app->timelineController().timeline().sun;
    for (nebx::SunKey& key : animation.sunKeys) key.endDay = 2, key.endHour = 20;
    // With a duration of zero, half of it would be the start, and the check at the midpoint would
    // mean nothing.
    ASSERT_GT(animation.duration(), 0.0);
    animation.setTime(animation.duration() * 0.5);
    const int32_t* date = light(sun)->prop(nebx::kLightDate)->value().ints();
    const int32_t* time = light(sun)->prop(nebx::kLightTime)->value().ints();
    // Half of 36 hours is 18; counted from 8:00 on the 1st that gives 26:00, which is 2:00 on the
    // 2nd. The first number of the date is the day and the first of the time is the hour.
    EXPECT_EQ(date[0], 2);
    EXPECT_EQ(time[0], 2) << "halfway: 18 hours on";
    if (other >= 0) {
        // Still day 1 and 8 o'clock, the values given to it before its animation was switched on.
        EXPECT_EQ(light(other)->prop(nebx::kLightDate)->value().ints()[0], 1);
        EXPECT_EQ(light(other)->prop(nebx::kLightTime)->value().ints()[0], 8);
    }
}

// Losing the application's focus pauses rendering (the preference asks for it by default);
// regaining it resumes.
TEST_F(PropsWiring, TheApplicationsFocusPausesAndResumes) {
    make(false);
    init();
    // The preference is checked first, because the pause below depends on it.
    ASSERT_TRUE(app->appProps()->pauseOnLostFocus());
    // The signal is emitted by hand, so the result does not depend on which window really has the
    // focus on the test machine.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    // Only the idle bit is looked at here; after the return to active the whole set must be 0, so
    // no other pause may remain either.
    EXPECT_EQ(app->pauseFlags() & TamiroApp::kIdlePause, TamiroApp::kIdlePause);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(app->pauseFlags(), 0u);
}

// The program ends with its window.
TEST_F(PropsWiring, DestroyingTheWindowEndsTheEventLoop) {
    make(false);
    init();
    // A zero timer fires only once exec() is running. Destroying the application before that would
    // be too early, as Qt ignores a request to quit while no loop runs.
    QTimer::singleShot(0, [this] { app.reset(); });
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 99 sets a loop that had to be stopped by the guard apart from one that ended with
    // the window, which returns 0.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    // 20 seconds: without this limit, a loop that does not end would hang the whole test run
    // instead of failing one test.
    guard.start(20000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

}  // namespace
}  // namespace kestrix

#include "preference_wiring_test.moc"
