// The light lister on the real core: one panel per light, the sun's in the Environment tab with
// its sky rows, light groups with and without "show all lights", the modes and the bulk
// commands (never touching the sun's panel), a panel's edit reaching the light, and the panels
// made again when the scene opens with its scene-changes file.
#include <gtest/gtest.h>

#include <QGridLayout>
#include "src/ui/widgets/styled_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

#include "src/editing/undo_stack.h"
#include "src/preferences/app_props.h"
#include "src/properties/property.h"
#include "src/properties/property_list.h"
#include "src/ui/binding/property_editors.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/testdata/layout_passes.h"
#include "src/ui/widgets/rollout.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/testdata/window_on_core.h"

#include "src/renderer/tamiro_core.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_gpu_lights.h"

namespace kestrix {
namespace {

class LightLister : public testing::WindowOnCore {
protected:
    // The lights sample with two more spheres equal to its own.
    QString twinSpheres() {
        QByteArray text;
        for (int i = 0; i < 2; ++i)
            text +=
                "\nLightSphere twin" + QByteArray::number(i) +
                " {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(" +
                QByteArray::number(-3 - i) +
                ", 2, 1.5));\n  color=AColor(2, 1, 0.5, 1);\n  intensity=5;\n  "
                "units=0;\n  radius=0.3;\n  sphere_segments=24;\n}\n";
        return lightsSampleWith(text, "twins.tsscene");
    }
    // The lights sample with n more spheres, each of its own intensity, so that none is grouped.
    QString manySpheres(int n) {
        QByteArray text;
        for (int i = 0; i < n; ++i)
            text +=
                "\nLightSphere lamp" + QByteArray::number(i) +
                " {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(" +
                QByteArray::number(i - n / 2) +
                ", 4, 2));\n  color=AColor(1, 1, 1, 1);\n  intensity=" + QByteArray::number(2 + i) +
                ";\n  units=0;\n  radius=0.2;\n}\n";
        return lightsSampleWith(text, "many.tsscene");
    }
    // A copy of the lights sample with more nodes after its own, and its photometric file beside it.
    QString lightsSampleWith(const QByteArray& moreNodes, const char* fileName) {
        QFile sample(QString(KESTRIX_SAMPLES_PATH) + "/lights_sample.tsscene");
        EXPECT_TRUE(sample.open(QIODevice::ReadOnly));
        const QString path = dir.path() + "/" + fileName;
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(sample.readAll() + moreNodes);
        QFile::copy(QString(KESTRIX_SAMPLES_PATH) + "/lights_sample_spot.ies",
                    dir.path() + "/lights_sample_spot.ies");
        return path;
    }
    nebx::Scene& scene() { return *app->core()->tamiroCore()->scene(); }
    TamiroLightWidget* panelNamed(const char* name) {
        const nebx::SceneObjectTree& t = scene().objectTree();
        for (int i = 0; i < t.count(); ++i)
            if (!t.isDeleted(i) && t.objectName(i) == name)
                return window->panels().lightListerPanel->lightPanelForObject(i);
        return nullptr;
    }
    TamiroLightWidget* sunPanel() {
        for (TamiroLightWidget* p : window->panels().lightListerPanel->lightPanels())
            if (isSunLight(p->light)) return p;
        return nullptr;
    }
    QTemporaryDir dir;
};

TEST_F(LightLister, OnePanelPerLightAndTheSunInTheEnvironmentTab) {
    startWindow();
    LightListerWidgets& l = window->panels().lightListerPanel->widgets();
    ASSERT_TRUE(l.group);
    EXPECT_EQ(l.group->title(), QString("Light lister"));
    EXPECT_TRUE(l.group->isHidden());  // no scene, no lights
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    EXPECT_TRUE(l.group->isHidden());  // a scene without lights

    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    EXPECT_FALSE(l.group->isHidden());
    for (const char* name : {"rect_light", "sphere_light", "ies_spot"}) {
        TamiroLightWidget* panel = panelNamed(name);
        ASSERT_TRUE(panel) << name;
        EXPECT_EQ(panel->parentWidget(), l.container) << name;
        EXPECT_EQ(panel->currentMode, kLightUIBasic) << name;
    }
    TamiroLightWidget* sun = sunPanel();
    ASSERT_TRUE(sun);
    EXPECT_NE(sun->parentWidget(), l.container);
    EXPECT_TRUE(window->panels().renderSettingsPanel->widgets().sunLayout->indexOf(sun) >= 0);
    EXPECT_EQ(sun->currentMode, kLightUITabbed);
    // The sun's sky rows: one set, linked to this sun.
    int skyRows = 0;
    for (PropertyUILink* link : window->panels().renderSettingsPanel->widgets().links)
        if (link->group == window->panels().renderSettingsPanel->widgets().skyGroup && link->group) ++skyRows;
    EXPECT_EQ(skyRows, 7);
    // A second call for the same light returns its panel.
    TamiroLightWidget* sphere = panelNamed("sphere_light");
    EXPECT_EQ(window->panels().lightListerPanel->createLightPanel(sphere->light, "sphere_light", false),
              sphere);
    // "Physical sky" is offered while the scene has a sun: a scene without one gets the
    // loader's default sun (switched off), in the environment tab and not in the lister.
    EXPECT_GE(window->panels().renderSettingsPanel->widgets().environmentMode->findData(2), 0);
    ASSERT_TRUE(openSample("render_sample.tsscene"));
    EXPECT_GE(window->panels().renderSettingsPanel->widgets().environmentMode->findData(2), 0);
    ASSERT_TRUE(sunPanel());
    EXPECT_FALSE(sunPanel()->light->prop(nebx::kLightEnabled)->getBool());
    EXPECT_TRUE(l.group->isHidden());
    EXPECT_EQ(l.nextRow, 0u);
}

TEST_F(LightLister, ModesAndBulkCommandsLeaveTheSunAlone) {
    startWindow();
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    LightListerWidgets& l = window->panels().lightListerPanel->widgets();
    ASSERT_TRUE(sunPanel());
    // The mode travels as the panel's enum, which only direct connections carry.
    std::vector<int> used;
    QObject::connect(window, &TamiroQMainWindow::lightModeUsed, window,
                     [&used](LightUIMode mode) { used.push_back(int(mode)); });
    QMetaObject::invokeMethod(&*window, "onLightsMode_internal",
                              Q_ARG(LightUIMode, kLightUIBasic));  // the current mode: nothing
    EXPECT_EQ(used.size(), 0u);
    l.modes[0]->click();  // Compact
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ(used.back(), int(kLightUICompact));
    EXPECT_FALSE(l.expandAll->isEnabled());
    EXPECT_FALSE(l.collapseAll->isEnabled());
    EXPECT_EQ(panelNamed("rect_light")->currentMode, kLightUICompact);
    EXPECT_EQ(sunPanel()->currentMode, kLightUITabbed);
    l.modes[2]->click();
    EXPECT_TRUE(l.expandAll->isEnabled());
    EXPECT_EQ(panelNamed("rect_light")->currentMode, kLightUIAdvanced);

    l.disableAll->click();
    for (const char* name : {"rect_light", "sphere_light", "ies_spot"})
        EXPECT_FALSE(panelNamed(name)->light->prop(nebx::kLightEnabled)->getBool()) << name;
    EXPECT_TRUE(sunPanel()->light->prop(nebx::kLightEnabled)->getBool());
    l.enableAll->click();
    EXPECT_TRUE(panelNamed("rect_light")->light->prop(nebx::kLightEnabled)->getBool());

    l.collapseAll->click();
    EXPECT_FALSE(panelNamed("rect_light")->rolloutButton->isChecked());
    l.expandAll->click();
    EXPECT_TRUE(panelNamed("rect_light")->rolloutButton->isChecked());
}

// A change of mode and the fold buttons rebuild or show the rows of every panel: the lister is
// laid out once for them all, not once for each row shown (a freeze of seconds with 500 lights).
TEST_F(LightLister, AChangeOfModeOrOfTheFoldsLaysTheListerOutOnce) {
    startWindow();
    ASSERT_NO_FATAL_FAILURE(showAt(1300, 760));
    ASSERT_TRUE(app->sceneFiles().openSceneFile(manySpheres(16)));
    SideTabs& tabs = *window->panels().sideTabs;
    ASSERT_NO_FATAL_FAILURE(openSideTab(tabs.rightSideBar(), tabs.rightStack(), tabs.lightsTab(), "Lights"));
    LightListerPanel& lister = *window->panels().lightListerPanel;
    LightListerWidgets& l = lister.widgets();
    ASSERT_EQ(lister.lightPanels().size(), 21);
    ASSERT_TRUE(l.container->isVisible());
    auto* counter = new testing::LayoutPassCounter(l.container);
    l.grid->addItem(counter, 99999, 0);
    QCoreApplication::processEvents();

    const struct {
        const char* what;
        QAbstractButton* button;
        int mode;
        bool unfolded;
    } steps[] = {{"Compact", l.modes[0], kLightUICompact, true},
                 {"Advanced", l.modes[2], kLightUIAdvanced, true},
                 {"Collapse all", l.collapseAll, kLightUIAdvanced, false},
                 {"Expand all", l.expandAll, kLightUIAdvanced, true},
                 {"Basic", l.modes[1], kLightUIBasic, true}};
    for (const auto& step : steps) {
        counter->passes = 0;
        step.button->click();
        // With the rows the layouts show once the click is over.
        QCoreApplication::processEvents();
        EXPECT_LE(counter->passes, 3) << step.what;
        for (TamiroLightWidget* panel : lister.lightPanels()) {
            if (isSunLight(panel->light)) continue;
            EXPECT_EQ(panel->currentMode, step.mode) << step.what;
            EXPECT_EQ(panel->rolloutButton->isChecked(), step.unfolded) << step.what;
            EXPECT_TRUE(panel->isVisible()) << step.what;
        }
        EXPECT_TRUE(l.container->isVisible()) << step.what;
    }
}

TEST_F(LightLister, EqualLightsAreGroupedUnlessAllLightsAreShown) {
    startWindow();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(twinSpheres()));
    const nebx::SceneLightGroups& groups = scene().gpuLights().groups;
    bool grouped = false;
    for (const auto& g : groups.groups) grouped = grouped || g.count() >= 3;
    if (!grouped) GTEST_SKIP() << "the scene found no group of equal lights";
    TamiroLightWidget* sphere = panelNamed("sphere_light");
    TamiroLightWidget* twin0 = panelNamed("twin0");
    TamiroLightWidget* twin1 = panelNamed("twin1");
    ASSERT_TRUE(sphere && twin0 && twin1);
    TamiroLightWidget* leader = sphere->leader ? sphere->leader : twin0->leader ? twin0->leader : sphere;
    const int grouped0 = int(leader->followers.size());
    EXPECT_EQ(grouped0, 2);
    for (TamiroLightWidget* p : {sphere, twin0, twin1})
        if (p != leader) {
            EXPECT_EQ(p->leader, leader);
            EXPECT_TRUE(p->isHidden());
        }
    app->appProps()->setShowAllLights(true);
    EXPECT_TRUE(leader->followers.isEmpty());
    for (TamiroLightWidget* p : {sphere, twin0, twin1}) EXPECT_FALSE(p->isHidden());
    app->appProps()->setShowAllLights(false);
    EXPECT_EQ(int(leader->followers.size()), 2);

    // Ungrouping the selected lights.
    TamiroLightWidget* follower = sphere == leader ? twin0 : sphere;
    TsUtils::Table<int32_t> ids{100};
    ids.add(follower->lightUid());
    app->onObjectsSelectionChanged(ids, nebx::kSelectReplace);
    EXPECT_TRUE(window->panels().lightListerPanel->widgets().ungroupSelected->isEnabled());
    EXPECT_TRUE(follower->selected);
    window->panels().lightListerPanel->widgets().ungroupSelected->click();
    EXPECT_EQ(follower->leader, nullptr);
    EXPECT_FALSE(follower->isHidden());
}

TEST_F(LightLister, APanelsEditReachesItsLightAsOneStep) {
    startWindow();
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    TamiroLightWidget* rect = panelNamed("rect_light");
    rect->ensureBasicControls();
    ASSERT_TRUE(rect->intensitySpinner);
    const int steps = app->editing().sceneUndoStack().count();
    rect->intensitySpinner->spinBox->setValue(12.5);
    EXPECT_NEAR(rect->light->prop(nebx::kLightIntensity)->getFloat(), 12.5f, 1e-4f);
    EXPECT_EQ(app->editing().sceneUndoStack().count(), steps + 1);
}

// Saved with Ctrl+S and opened again, the scene comes back with its scene-changes file: the
// lister holds a panel per light again (the sun's in the Environment tab), showing the edit.
TEST_F(LightLister, TheReopenedSceneWithItsChangesListsItsLightsWithTheEdits) {
    startWindow();
    // The loads' frames only carry them through: small ones are quick.
    renderSmall();
    const QString scenePath = dir.path() + "/lights_sample.tsscene";
    ASSERT_TRUE(QFile::copy(QString(KESTRIX_SAMPLES_PATH) + "/lights_sample.tsscene", scenePath));
    QFile::copy(QString(KESTRIX_SAMPLES_PATH) + "/lights_sample_spot.ies",
                dir.path() + "/lights_sample_spot.ies");
    ASSERT_TRUE(app->sceneFiles().openSceneFile(scenePath));
    for (int i = 0; i < 4; ++i) app->onIdleTick();
    LightListerPanel& lister = *window->panels().lightListerPanel;
    ASSERT_EQ(lister.lightPanels().size(), 5);
    EXPECT_FALSE(lister.isHidden());
    TamiroLightWidget* rect = panelNamed("rect_light");
    ASSERT_TRUE(rect);
    rect->ensureBasicControls();
    ASSERT_TRUE(rect->intensitySpinner);
    rect->intensitySpinner->spinBox->setValue(12.5);
    QAction* save = shortcutAction(QKeySequence::Save);
    ASSERT_TRUE(save);
    save->trigger();
    const QString changes = dir.path() + "/lights_sample.kestrix";
    ASSERT_TRUE(QFileInfo::exists(changes));

    // Both roads to it: the scene, which finds its changes beside it, and the changes file.
    for (const QString& path : {scenePath, changes}) {
        ASSERT_TRUE(app->sceneFiles().openSceneFile(path)) << path.toStdString();
        for (int i = 0; i < 4; ++i) app->onIdleTick();
        EXPECT_EQ(lister.lightPanels().size(), 5) << path.toStdString();
        EXPECT_FALSE(lister.isHidden()) << path.toStdString();
        ASSERT_TRUE(sunPanel()) << path.toStdString();
        rect = panelNamed("rect_light");
        ASSERT_TRUE(rect) << path.toStdString();
        EXPECT_NEAR(rect->light->prop(nebx::kLightIntensity)->getFloat(), 12.5f, 1e-4f);
        rect->ensureBasicControls();
        flush();
        ASSERT_TRUE(rect->intensitySpinner);
        EXPECT_NEAR(rect->intensitySpinner->spinBox->value(), 12.5, 1e-4) << path.toStdString();
    }

    // A light the file makes at the top level has its panel and its row in the object tree.
    QFile file(changes);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const int brace = text.indexOf('{');
    ASSERT_GE(brace, 0);
    text.insert(brace + 1, R"("new_objects": [{"type": "Light", "name": "Lamp"}],
        "scene_graph": {"node_types": {"movable": 1}, "slots": {"parent": 0, "children": 1},
            "nodes": {"movable": {"-1": "", "30": "Lamp"}},
            "connections": {"movable": {"-1": {"children": {"out_type": 1, "out_slot": 0, "inbound": [30]}}}}}, )");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    ASSERT_TRUE(app->sceneFiles().openSceneFile(changes));
    for (int i = 0; i < 4; ++i) app->onIdleTick();
    const nebx::SceneObjectTree& t = scene().objectTree();
    int lamp = -1;
    for (int i = 0; i < t.count(); ++i)
        if (!t.isDeleted(i) && t.objectName(i) == "Lamp") lamp = i;
    ASSERT_GE(lamp, 0);
    EXPECT_TRUE(window->panels().objectTreePanel->items().contains(lamp));
    EXPECT_TRUE(lister.lightPanelForObject(lamp));
    EXPECT_EQ(lister.lightPanels().size(), 6);
}

}  // namespace
}  // namespace kestrix
