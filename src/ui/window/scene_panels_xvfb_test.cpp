// The real main window on a real X server (Xvfb, started by the wrapper script), over the real
// core with the sample scene: the settings pop-ups and the option tabs on screen with their
// groups and rows, the object tree listing the scene, the cube hidden by its eye box leaving the
// rendered view and coming back, an option row and its renderer option following each other, and
// the status figures of the running render. KESTRIX_PANELS_SHOTS names a folder for the grabs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QRadioButton>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidgetItem>
#include <memory>

#include "src/ui/binding/property_editors.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/object_list_widget.h"
#include "src/ui/editors/scatter_editor.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/side_bar.h"
#include "src/ui/widgets/slider.h"
#include "src/ui/widgets/spin_box.h"
#include "src/ui/widgets/tool_dialog.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/render_settings_panel.h"
#include "src/ui/window/object_tree_panel.h"
#include "src/ui/window/tool_bars.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/side_tabs.h"
#include "src/ui/window/tamiro_viewport_widget.h"
#include "src/ui/window/testdata/layouts_settled.h"
#include "src/ui/window/testdata/window_on_core.h"
#include "src/ui/window/window_companions.h"
#include "src/ui/window/status_area.h"
#include "src/ui/window/viewport_frame.h"

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

namespace kestrix {
namespace {

// Initialised before main runs, so the registration is done by the time gtest starts its tests.
// Nothing reads the pointer afterwards, hence maybe_unused.
[[maybe_unused]] ::testing::Environment* const kEnvironment = testing::registerXcbApplication("panels_xvfb");

// Fixture for the four tests below. gtest builds a new fixture object for each test, so each one
// calls show() before it reaches for the window's panels.
class PanelsOnX : public testing::WindowOnCore {
protected:
    void show() { showPanelsWindow(); }
    void keep(const QImage& image, const char* name) { keepShot(image, "KESTRIX_PANELS_SHOTS", name); }
    // Red pixels of the cube in a grab.
    static int red(const QImage& image) {
        // A pixel counts when its red is above 90 and more than twice both green and blue: (200,
        // 60, 60) counts, (200, 110, 60) does not because 200 < 220, and (80, 0, 0) is too dark.
        // The ratio keeps grey and white out at any brightness. An empty image gives 0.
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() > 90 && c.red() > 2 * c.green() && c.red() > 2 * c.blue()) ++n;
            }
        return n;
    }
    // Returns void because the ASSERT macro leaves the function with a plain return. The layouts
    // are settled after the switch so that the grabs and size checks that follow see the tab's
    // final geometry.
    void openTab(TamiroSideBar* bar, QStackedWidget* stack, TamiroTab* tab, const char* key) {
        ASSERT_NO_FATAL_FAILURE(openSideTab(bar, stack, tab, key));
        testing::settleLayouts(stack);
    }
    // Gathers group box titles and tool button texts, since a section may be headed by either;
    // buttons showing only an icon are left out. findChildren searches the whole subtree, hidden
    // widgets included, so a title found here proves that the group exists, not that it is on
    // screen.
    QStringList childTitles(QWidget* page) {
        QStringList out;
        for (QGroupBox* box : page->findChildren<QGroupBox*>()) out << box->title();
        for (QToolButton* b : page->findChildren<QToolButton*>())
            if (!b->text().isEmpty()) out << b->text();
        return out;
    }
};

TEST_F(PanelsOnX, TheSettingsPopupsOpenBelowTheBarWithTheirRows) {
    show();
    // The callback runs while its pop-up is the open one, so the visibility, position and grab are
    // taken before the next pop-up replaces it.
    ASSERT_NO_FATAL_FAILURE(openEachSettingsPopup([&](TamiroToolDialog* popup, const char* name) {
        EXPECT_TRUE(popup->isVisible());
        // The bar's origin is mapped to the screen because a top-level window's y() is in screen
        // coordinates. The limit is the bar's top edge, so a pop-up that opens above the bar
        // fails.
        EXPECT_GE(popup->y(), window->panels().toolBars->settingsToolBar()->mapToGlobal(QPoint()).y());
        const QImage shot = grabOnScreen(popup);
        keep(shot, name);
        EXPECT_GT(shot.width(), 120) << name;
    }));
    SettingsPopups& p = *window->settingsPopups();
    // The render pop-up is the one open; its quality slider and rows are on screen.
    EXPECT_FALSE(p.camera->isVisible());
    EXPECT_TRUE(p.qualitySlider->isVisible());
    window->closeSettingsPopups();
    EXPECT_FALSE(p.render->isVisible());
}

TEST_F(PanelsOnX, TheOptionTabsHoldTheirGroupsAndRows) {
    show();
    SideTabs& w = *window->panels().sideTabs;
    openTab(w.leftSideBar(), w.leftStack(), w.renderTab(), "Render");
    w.renderModeAdvanced()->setChecked(true);
    // Switching between Advanced and Basic changes what the page shows, so the stack is settled
    // again before each grab.
    testing::settleLayouts(w.leftStack());
    QStringList titles = childTitles(w.renderTab());
    for (const char* t : {"Rendering", "Lighting", "Materials", "Textures", "Overlays"})
        EXPECT_TRUE(titles.contains(t)) << t;
    keep(grabOnScreen(w.leftStack()), "tab_render_advanced");
    w.renderModeBasic()->setChecked(true);
    testing::settleLayouts(w.leftStack());
    keep(grabOnScreen(w.leftStack()), "tab_render_basic");

    openTab(w.leftSideBar(), w.leftStack(), w.colorTab(), "Color");
    // The list is replaced for each tab, so a title left over from the Render tab can't satisfy a
    // check on this one.
    titles = childTitles(w.colorTab());
    for (const char* t : {"Exposure corrections", "Filmic tonemap", "LUT", "Bloom", "Hue / Saturation",
                          "Color balance", "Chromatic aberration"})
        EXPECT_TRUE(titles.contains(t)) << t;
    keep(grabOnScreen(w.leftStack()), "tab_color");

    openTab(w.rightSideBar(), w.rightStack(), w.environmentTab(), "Environment");
    titles = childTitles(w.environmentTab());
    for (const char* t : {"Sky", "Sun", "Clouds", "Fog", "Ambient settings", "Background"})
        EXPECT_TRUE(titles.contains(t)) << t;
    keep(grabOnScreen(w.rightStack()), "tab_environment");

    openTab(w.rightSideBar(), w.rightStack(), w.lightsTab(), "Lights");
    EXPECT_TRUE(childTitles(w.lightsTab()).contains("Light lister"));
    keep(grabOnScreen(w.rightStack()), "tab_lights");

    openTab(w.rightSideBar(), w.rightStack(), w.objectsTab(), "Objects");
    EXPECT_TRUE(childTitles(w.objectsTab()).contains("Scene outliner"));
    EXPECT_TRUE(window->panels().objectTreePanel->tree()->isVisible());
    keep(grabOnScreen(w.rightStack()), "tab_objects");

    // With lights: their panels in the lister, the sun's in the Environment tab.
    ASSERT_TRUE(openSample("lights_sample.tsscene"));
    // The scene brings its own post and render sizes: the panels' tests render small again.
    app->core()->setPostOption("denoiser_duration", 0.0);
    renderSmall();
    frames(5);
    openTab(w.rightSideBar(), w.rightStack(), w.lightsTab(), "Lights");
    EXPECT_TRUE(window->panels().lightListerPanel->widgets().group->isVisible());
    // The 5 is tied to the content of lights_sample.tsscene and has to be kept in step with that
    // file.
    EXPECT_EQ(window->panels().lightListerPanel->lightPanels().size(), 5);
    keep(grabOnScreen(w.rightStack()), "tab_lights_sample");
    openTab(w.rightSideBar(), w.rightStack(), w.environmentTab(), "Environment");
    keep(grabOnScreen(w.rightStack()), "tab_environment_sun");
    openTab(w.rightSideBar(), w.rightStack(), w.objectsTab(), "Objects");
    keep(grabOnScreen(w.rightStack()), "tab_objects_lights");
}

TEST_F(PanelsOnX, TheCubesEyeBoxHidesItInTheRenderedView) {
    show();
    SideTabs& w = *window->panels().sideTabs;
    openTab(w.rightSideBar(), w.rightStack(), w.objectsTab(), "Objects");
    TamiroQTreeWidget* tree = window->panels().objectTreePanel->tree();
    QStringList names;
    // Column 0 holds the name. The comparison below covers the order too, which the test relies on
    // when it takes top-level item 0 as the cube.
    for (int i = 0; i < tree->topLevelItemCount(); ++i) names << tree->topLevelItem(i)->text(0);
    // The scene brings no sun: the loader's default one (switched off) is listed after it.
    EXPECT_EQ(names, QStringList({"cube@node", "ground@node", "Kestrix Default Sun"}));
    frames(6);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const QImage before = grabOnScreen(viewport);
    keep(before, "viewport_cube_shown");
    // The baseline for both later checks, which are relative to it and so don't depend on the
    // exact view size. At least 501 red pixels are demanded first, because a fraction of a tiny
    // count would say nothing.
    const int shown = red(before);
    ASSERT_GT(shown, 500) << "the cube is on screen";

    QTreeWidgetItem* cube = tree->topLevelItem(0);
    // Setting the check state makes the tree emit itemChanged, as a click on the box does, so the
    // panel's own handling is what hides the cube. The frames after it give the viewport time to
    // draw the change before the grab.
    cube->setCheckState(0, Qt::Unchecked);
    frames(6);
    const QImage hidden = grabOnScreen(viewport);
    keep(hidden, "viewport_cube_hidden");
    keep(grabOnScreen(w.rightStack()), "tab_objects_cube_hidden");
    // With 600 red pixels before, 600 / 20 = 30, so at most 29 may remain.
    EXPECT_LT(red(hidden), shown / 20);

    cube->setCheckState(0, Qt::Checked);
    frames(6);
    const QImage back = grabOnScreen(viewport);
    keep(back, "viewport_cube_back");
    // Multiplied before dividing, as 8 / 10 alone is 0 in integers: from 600 pixels, more than 480
    // must be back.
    EXPECT_GT(red(back), shown * 8 / 10);
}

TEST_F(PanelsOnX, AScatterObjectMadeInTheObjectsTabShowsItsEditorAndScattersThePickedModel) {
    show();
    SideTabs& w = *window->panels().sideTabs;
    openTab(w.rightSideBar(), w.rightStack(), w.objectsTab(), "Objects");
    ObjectTreePanel& panel = *window->panels().objectTreePanel;
    frames(6);
    TamiroViewportWidget* viewport = window->viewport().viewportWidget();
    const int alone = red(grabOnScreen(viewport));
    ASSERT_GT(alone, 500) << "the cube is on screen";

    panel.createScatterButton()->click();
    testing::settleLayouts(w.rightStack());
    // qobject_cast gives null both for no editor and for an editor of another type, so the
    // assertion below covers the two cases.
    auto* editor = qobject_cast<TamiroMorvekScatterWidget*>(panel.detailsEditor());
    ASSERT_TRUE(editor) << "the new object is current and its editor shows";
    EXPECT_TRUE(editor->isVisible());
    // The editor fills the details box's width and shows its pages, not a collapsed strip.
    EXPECT_GT(editor->width(), panel.details()->width() * 8 / 10);
    EXPECT_GT(editor->tabWidget()->currentWidget()->height(), 150);
    keep(grabOnScreen(w.rightStack()), "tab_objects_scatter");

    // A few small copies, so that they show apart.
    nebx::Scene& scene = *app->core()->tamiroCore()->scene();
    nebx::MorvekScatterEx* scatter = scene.edits().getScatter(editor->scatterUid());
    ASSERT_TRUE(scatter);
    const struct {
        const char* key;
        nebx::Variant value;
    } settings[] = {{"surfaceScattering.randomScattering.instanceCount", nebx::Variant(int32_t(300))},
                    {"transforms.scale.from.x", nebx::Variant(0.08f)},
                    {"transforms.scale.to.x", nebx::Variant(0.12f)}};
    // Set before anything is picked, while both object lists are still empty, so the cube is
    // scattered with these values from the start. The result of findProperty is used directly:
    // each key must name an existing property.
    for (const auto& row : settings) scatter->properties().findProperty(row.key)->setValue(row.value);
    // The ground picked into the targets and the cube into the models, from the tree.
    auto pick = [&](int list, const char* name) {
        // The first click starts picking for this list and the one after the loop ends it, so the
        // next list starts afresh. In between the tree's click slot is called by name. That name
        // is resolved at run time, so renaming the slot still compiles; the list counts checked
        // below would then stay at 0.
        editor->objectList(list)->pickButton()->click();
        for (auto it = panel.items().cbegin(); it != panel.items().cend(); ++it)
            if (scene.objectTree().objectName(it.key()) == name)
                QMetaObject::invokeMethod(&*window, "onObjectTreeItemClicked",
                                          Q_ARG(QTreeWidgetItem*, it.value()), Q_ARG(int, 0));
        editor->objectList(list)->pickButton()->click();
    };
    pick(0, "ground@node");
    pick(1, "cube@node");
    testing::settleLayouts(w.rightStack());
    EXPECT_EQ(editor->objectList(0)->list()->count(), 1);
    EXPECT_EQ(editor->objectList(1)->list()->count(), 1);
    keep(grabOnScreen(w.rightStack()), "tab_objects_scatter_linked");
    frames(8);
    const QImage scattered = grabOnScreen(viewport);
    keep(scattered, "viewport_scattered_cubes");
    // The original cube stays in view, so its pixels are subtracted. With 2000 alone and 2600
    // scattered, 600 belong to the copies, which lies between the limits of 200 and 2000.
    const int copies = red(scattered) - alone;
    EXPECT_GT(copies, 200) << "copies of the cube over the ground";
    EXPECT_LT(copies, alone) << "a few small copies, not a red carpet";
}

TEST_F(PanelsOnX, AnOptionRowAndItsOptionFollowEachOtherAndTheFiguresShowTheRender) {
    show();
    SideTabs& w = *window->panels().sideTabs;
    openTab(w.leftSideBar(), w.leftStack(), w.renderTab(), "Render");
    w.renderModeAdvanced()->setChecked(true);
    PropertyUILink* total = nullptr;
    // Links without bindings have no property to ask for a name and are skipped.
    for (PropertyUILink* link : window->panels().renderSettingsPanel->widgets().links)
        if (link->bindings && link->bindings->property->description().name == "num_total_bounces")
            total = link;
    ASSERT_TRUE(total);
    auto* spinner = dynamic_cast<TamiroIntSliderSpinner*>(total->editor);
    ASSERT_TRUE(spinner && spinner->isVisible());
    spinner->spinBox->setFocus();
    // Selecting the old text makes the typed 7 replace it; otherwise a 4 could become 47. Return
    // then commits the entry.
    spinner->spinBox->selectAll();
    QTest::keyClicks(spinner->spinBox, "7");
    QTest::keyClick(spinner->spinBox, Qt::Key_Return);
    EXPECT_EQ(app->core()->rendererOption("num_total_bounces").toInt(), 7);
    // The other direction: the option is set in the core and the row has to follow. 11 differs
    // from the 7 typed before, so a row that stayed put fails, and spin box and slider are checked
    // separately because each shows the value itself.
    ASSERT_TRUE(app->core()->setRendererOption("num_total_bounces", 11));
    frames(3);
    EXPECT_EQ(spinner->spinBox->value(), 11);
    EXPECT_EQ(spinner->slider->value(), 11);
    keep(grabOnScreen(w.leftStack()), "tab_render_row_followed");

    // The rate is measured over half a second of frames at the least: frames until it shows,
    // however fast the machine draws them.
    QElapsedTimer waited;
    waited.start();
    do frames(6);
    while (window->statusArea()->frameRateLabel()->text().trimmed().toDouble() <= 0.0 &&
           waited.elapsed() < 20000);
    const QString rate = window->statusArea()->frameRateLabel()->text().trimmed();
    bool number = false;
    EXPECT_GT(rate.toDouble(&number), 0.0) << rate.toStdString();
    EXPECT_TRUE(number);
    EXPECT_TRUE(window->statusArea()->memoryLabel()->text().endsWith("GB"))
        << window->statusArea()->memoryLabel()->text().toStdString();
    // Only the fixed start of the tooltip and style is compared, as the time and the colour after
    // it can differ from run to run.
    EXPECT_TRUE(window->statusArea()->frameRateLabel()->toolTip().startsWith("Render time: "));
    EXPECT_TRUE(window->statusArea()->frameRateLabel()->styleSheet().startsWith("QLabel {color: #"));
    keep(grabOnScreen(window), "window");
}

}  // namespace
}  // namespace kestrix
