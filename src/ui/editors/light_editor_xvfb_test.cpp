// A spot light's editor in tabbed mode in a real window on an X server: the four tabs sit in the
// window, and the colour swatch shows the light's colour in the grabbed picture.
#include <QCoreApplication>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/lights/light_property_descs.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/light_object.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/editors/testdata/plain_light_editor_host.h"
#include "src/ui/widgets/styled_controls.h"
#include "src/ui/widgets/widget_test_harness.h"

namespace kestrix {
namespace {

using Host = testing::PlainLightEditorHost;

TEST(LightEditorOnX, ASpotLightsTabbedEditor) {
    testing::lightRegistry();
    nebx::LightEx light(nullptr, true);
    light.prop(nebx::kLightType)->setValue(nebx::Variant(int32_t(1)));
    light.prop(nebx::kLightColor)->setValue(nebx::Variant::color(1, 0.2f, 0));
    Host host;
    {
        TamiroLightWidget editor(nullptr, host, &light, "Key light", kLightUITabbed, nullptr, nullptr, false,
                                 true);
        // Delivers the queued update events for the links object at once, without an event loop
        // turn, so the controls are up to date before the window is shown and grabbed.
        QCoreApplication::sendPostedEvents(&host.links, PropertyUILinksManager::kUpdateEvent);
        ASSERT_TRUE(uitest::showInWindow(&editor, QSize(320, 480)));
        uitest::settle();
        // Taken while the first page is showing. The swatch check below reads this picture, so it
        // must come before the switch to page 3.
        const QImage shot = uitest::grabFromScreen(&editor);
        if (qEnvironmentVariableIsSet("KESTRIX_LIGHT_EDITOR_GRAB"))
            shot.save(qEnvironmentVariable("KESTRIX_LIGHT_EDITOR_GRAB"));

        QTabBar* bar = editor.tabs->tabBar();
        ASSERT_EQ(bar->count(), 4);
        for (int i = 0; i < bar->count(); ++i) {
            // tabRect() answers in the tab bar's own coordinates. The corner is mapped into the
            // editor's, so that contains() compares rectangles in one system.
            const QRect tab(bar->mapTo(&editor, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            EXPECT_TRUE(editor.rect().contains(tab)) << i;
        }
        ASSERT_TRUE(editor.colorButton->isVisible());
        const QPoint swatch = editor.colorButton->mapTo(&editor, editor.colorButton->rect().center());
        // The light holds linear values while the screen shows sRGB. By the standard curve a
        // linear green of 0.2 comes out near 0.48, about 124 of 255 and not 51, so comparing with
        // the unconverted colour would fail.
        EXPECT_TRUE(uitest::pixelNear(shot, swatch, linearToSrgb(QColor::fromRgbF(1, 0.2, 0)), 16));
        EXPECT_TRUE(editor.intensitySpinner->isVisible());

        // The advanced page: its title first, then the enable-and-value pairs.
        editor.tabs->setCurrentIndex(3);
        uitest::settle();
        if (qEnvironmentVariableIsSet("KESTRIX_LIGHT_EDITOR_GRAB"))
            uitest::grabFromScreen(&editor).save(qEnvironmentVariable("KESTRIX_LIGHT_EDITOR_GRAB") +
                                                 ".advanced.png");
        // QTabWidget hides the pages that are not current, and a child of a hidden page reports
        // itself as not visible.
        EXPECT_FALSE(editor.colorButton->isVisible());
    }
}

}  // namespace
}  // namespace kestrix
