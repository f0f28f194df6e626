// The Lights tab's light lister in the main window with a thousand lights of three kinds (spots,
// rectangles, omnis, no two alike so that none is grouped): the fill (a panel per light, its
// controls left to be built when shown, as the lister makes them for more than a hundred), the
// switch of every panel to Compact (which builds every panel's controls) and back to Basic, and
// one light's edit followed by its panel (the links' deferred update). Each figure is the median
// of its repeats, each repeat in a new window.
//
//   light_lister [--lights N] [--repeats N] [--quick]
//
// The targets are printed beside the figures, not asserted: the figures are read by people.
#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "Data/records/lights.h"
#include "bench/common/bench_args.h"
#include "bench/common/bench_stats.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/lights/light_property_descs.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/variant.h"
#include "src/scene/light_object.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/editors/light_editor.h"
#include "src/ui/window/light_lister_panel.h"
#include "src/ui/window/scene_panels.h"
#include "src/ui/window/tamiro_main_window.h"

namespace {

struct Options {
    int32_t lights = 1100;
    int32_t repeats = 3;
};

// The application side of the editors: their edits go on an undo stack of their own.
class Host : public kestrix::PropertyBindingHost, public kestrix::LightEditorHost {
public:
    void pushOrMergeUndoAction(nebx::Action* action) override { stack.push(action); }
    kestrix::PropertyUILinksManager& linksManager() override { return links; }
    nebx::UndoStack stack{50};
    kestrix::PropertyUILinksManager links{*this};
};

using kxbench::millisecondsSince;
using Clock = std::chrono::steady_clock;

// Spot, rectangle and omni lights in turn, each of its own intensity.
std::vector<std::unique_ptr<nebx::LightEx>> makeLights(int32_t n) {
    static const int32_t kTypes[3] = {nebx::kLightSpot, nebx::kLightRectangle, nebx::kLightOmni};
    std::vector<std::unique_ptr<nebx::LightEx>> lights;
    for (int32_t i = 0; i < n; ++i) {
        auto light = std::make_unique<nebx::LightEx>(nullptr, true);
        light->objectIndex = i;
        light->prop(nebx::kLightType)->setValue(nebx::Variant(kTypes[i % 3]));
        light->prop(nebx::kLightIntensity)->setValue(nebx::Variant(30.0f + 0.01f * float(i)));
        lights.push_back(std::move(light));
    }
    return lights;
}

// Every panel to the mode with the lister hidden meanwhile, as the lister's mode buttons do;
// then the events that the change posted.
void switchMode(kestrix::LightListerWidgets& l, const std::vector<kestrix::TamiroLightWidget*>& panels,
                kestrix::LightUIMode mode) {
    {
        const kestrix::HiddenWhileRebuilt hidden(l.container);
        for (kestrix::TamiroLightWidget* panel : panels) panel->onMode(mode);
    }
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (kxbench::hasBenchSwitch(argc, argv, "--quick")) o = Options{200, 1};
    bool quick = false;
    if (!kxbench::readBenchArgs(argc, argv,
                                {{"--lights", o.lights}, {"--repeats", o.repeats}, {"--quick", quick}}))
        return 2;
    int qtArgc = 1;
    char name[] = "light_lister";
    char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    kestrix::TamiroQMainWindow::downloadPresetsAtStart = false;
    // The light descriptions, before the first light.
    nebx::PropertyDescriptionsManager descriptions;
    nebx::createLightPropertyDescs(descriptions);

    std::vector<double> fills, compacts, basics, edits;
    for (int32_t r = 0; r < o.repeats; ++r) {
        Host host;
        const std::vector<std::unique_ptr<nebx::LightEx>> lights = makeLights(o.lights);
        kestrix::TamiroQMainWindow window(nullptr, nullptr, nullptr);
        window.resize(1600, 900);
        window.show();
        kestrix::LightListerPanel& lister = window.lightLister();
        kestrix::LightListerWidgets& l = lister.widgets();
        lister.show();
        QCoreApplication::processEvents();

        std::vector<kestrix::TamiroLightWidget*> panels;
        auto start = Clock::now();
        {
            const kestrix::HiddenWhileRebuilt hidden(l.container);
            for (const auto& light : lights) {
                auto* panel = new kestrix::TamiroLightWidget(
                    l.container, host, light.get(),
                    QByteArray("light_") + QByteArray::number(light->objectIndex), kestrix::kLightUIBasic,
                    nullptr, nullptr, false, false);
                l.grid->addWidget(panel, int(l.nextRow++), 0, 1, 2);
                panels.push_back(panel);
            }
        }
        QCoreApplication::processEvents();
        fills.push_back(millisecondsSince(start));

        start = Clock::now();
        switchMode(l, panels, kestrix::kLightUICompact);
        compacts.push_back(millisecondsSince(start));
        start = Clock::now();
        switchMode(l, panels, kestrix::kLightUIBasic);
        basics.push_back(millisecondsSince(start));

        // The middle light's intensity changed elsewhere (an undo, a scene state): its panel
        // shows it after the links' deferred update.
        nebx::LightEx& edited = *lights[lights.size() / 2];
        start = Clock::now();
        edited.prop(nebx::kLightIntensity)->setValue(nebx::Variant(12.5f));
        QCoreApplication::sendPostedEvents(&host.links, kestrix::PropertyUILinksManager::kUpdateEvent);
        QCoreApplication::processEvents();
        edits.push_back(millisecondsSince(start));
        for (kestrix::TamiroLightWidget* panel : panels) panel->light = nullptr;
    }
    std::printf("light lister of %d lights: fill %.1f ms (median of %d; target < 1000 ms)\n", o.lights,
                kxbench::median(fills), o.repeats);
    std::printf("light lister to Compact: %.1f ms, back to Basic: %.1f ms (medians; target < 1000 ms)\n",
                kxbench::median(compacts), kxbench::median(basics));
    std::printf("light lister, one light's edit shown: %.2f ms (median; target < 20 ms)\n",
                kxbench::median(edits));
    // The lights' group name lives in these descriptions' string table, which goes with them.
    nebx::forgetLightPropertyGroup(&descriptions);
    return 0;
}
