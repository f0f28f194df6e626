// What the binding's tests share: an application side with a real scene history and a
// render-quality slider, and light-like owners with one property of every value type.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGridLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/os/tick_count.h"
#include "src/editing/action.h"
#include "src/editing/undo_stack.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/ui/binding/property_links_manager.h"
#include "src/ui/binding/testdata/history_host.h"
#include "src/ui/widgets/panel_blocks.h"
#include "src/ui/widgets/tab_pages.h"

namespace kestrix::testing {

// Stands in for the application in the binding tests: it counts what the binding offers to the
// history and still passes it on, so that undo works on real steps.
class TestHost : public HistoryHost {
public:
    // Counts calls before handing the action on, so offered tells how often the binding offered
    // something, whatever the base class then does with it. Tests compare it with stack.count()
    // for that reason.
    void pushOrMergeUndoAction(nebx::Action* action) override {
        ++offered;
        HistoryHost::pushOrMergeUndoAction(action);
    }
    int qualityPreset() override { return preset; }
    void showQualityPreset(int p) override {
        preset = p;
        ++presetShows;
        slider.showPreset(p);
    }

    int offered = 0;
    // Stays -1 until showQualityPreset() is first called; qualityPreset() reports it unchanged.
    int preset = -1;
    int presetShows = 0;
    TamiroRenderQualitySlider slider{QStringLiteral("Quality"), nullptr};
};

// The clock is a static inside an inline function, so all sources that include this header share
// one variable. No fixture resets it: a test that adds 5000 leaves the later time to the tests
// after it, so compare differences and not absolute values.
inline uint32_t& fakeNow() {
    static uint32_t now = 1000;
    return now;
}
inline uint32_t fakeTicks() { return fakeNow(); }

// Owners of the group "TestLight", each with the same descriptions.
class BindingTest : public ::testing::Test {
protected:
    // The member initialisers have already built host, manager and panel when this body runs. The
    // descriptions must be complete before newOwner() creates properties from them.
    BindingTest() {
        kxos::setTickSource(&fakeTicks);
        nebx::PropertyDescriptionsManager::NewPropertyContext ctx;
        ctx.group = descriptions.getGroupHandle("TestLight");
        using nebx::Variant;
        intensity = descriptions.addDescription(ctx, -1, "intensity", Variant(1.0f), "Intensity");
        intensity->setSuffix(" W");
        intensity->setTooltip("How bright");
        intensity->minValue = Variant(0.0f);
        intensity->maxValue = Variant(100.0f);
        // The slider's range is narrower than the allowed one: 50 lies within 0 to 100 but beyond
        // the slider's end at 10.
        intensity->sliderMin = Variant(0.0f);
        intensity->sliderMax = Variant(10.0f);
        intensity->decimals = 3;
        // The blank entry goes in ahead of the lumens entry, so the two can be told apart by
        // position.
        intensity->variantTexts.add(nebx::VariantText{});
        nebx::VariantText lumens;
        lumens.label = "Luminous power";
        lumens.suffix = " lm";
        lumens.tooltip = "In lumens";
        lumens.useTooltip = true;
        intensity->variantTexts.add(lumens);
        enabled = descriptions.addDescription(ctx, -1, "enabled", Variant(true), "Enabled");
        count = descriptions.addDescription(ctx, -1, "samples", Variant(int32_t(8)), "Samples");
        count->minValue = Variant(int32_t(1));
        count->maxValue = Variant(int32_t(64));
        count->sliderMin = Variant(int32_t(1));
        count->sliderMax = Variant(int32_t(16));
        count->setSuffix(" spp");
        mode = descriptions.addDescription(ctx, -1, "mode", Variant(int32_t(1)), "Mode");
        mode->addEnumValue("Point", 0);
        mode->addEnumValue("Spot", 1);
        // The value 5 differs from the entry's position, 2, so code that mixes up index and value
        // shows itself here.
        mode->addEnumValue("Area", 5);
        colour = descriptions.addDescription(ctx, -1, "color", Variant::color(1, 1, 1), "Color");
        date = descriptions.addDescription(ctx, -1, "date", Variant::date(1, 6, 2024), "Date");
        time = descriptions.addDescription(ctx, -1, "time", Variant::time(12, 0, 0), "Time");
        place = descriptions.addDescription(ctx, -1, "place", Variant::geoLocation(48.0f, 11.0f), "Place");
        distance = descriptions.addDescription(ctx, -1, "distance", Variant(2.5), "Distance");
        note = descriptions.addDescription(ctx, -1, "note", Variant::string("x"), "Note");
        path = descriptions.addDescription(ctx, -1, "ies_file", Variant::string(""), "IES file");
        path->addFileFilter("*.ies");
        shown = descriptions.addDescription(ctx, -1, "shown", Variant(3.0f), "Shown");
        shown->flags = nebx::PropertyDescription::FlagReadOnly;
        shown->setSuffix(" m");
        transient = descriptions.addDescription(ctx, -1, "preview_scale", Variant(1.0f), "Preview scale");
        transient->flags = nebx::PropertyDescription::FlagTransient;
        group = ctx.group;
    }
    // The body runs before the members are destroyed, so the manager goes while the host, the
    // owners and the panel still exist. If a test has already reset it, the call does nothing.
    ~BindingTest() override {
        manager.reset();
        kxos::setTickSource(nullptr);
    }

    // Owners are held by pointer, so the returned reference stays valid when the vector grows,
    // until that owner is removed.
    nebx::PropertyOwner& newOwner() {
        owners.push_back(std::make_unique<nebx::PropertyOwner>(group));
        descriptions.createProperties(group, owners.back()->properties(), nullptr);
        return *owners.back();
    }
    static nebx::Property* prop(nebx::PropertyOwner& o, const char* name) {
        return o.properties().findProperty(name);
    }
    // Delivers the manager's pending update events at once, without running an event loop. Call it
    // only while the manager exists: Qt takes a null receiver to mean all objects.
    void flush() { QCoreApplication::sendPostedEvents(manager.get(), PropertyUILinksManager::kUpdateEvent); }

    nebx::PropertyDescriptionsManager descriptions;
    nebx::InternedString group;
    nebx::PropertyDescription *intensity, *enabled, *count, *mode, *colour, *date, *time, *place, *distance,
        *note, *path, *shown, *transient;
    std::vector<std::unique_ptr<nebx::PropertyOwner>> owners;
    TestHost host;
    // Takes a reference to host, which therefore has to be declared before it.
    std::unique_ptr<PropertyUILinksManager> manager = std::make_unique<PropertyUILinksManager>(host);
    // A panel that owns the rows; deleted before the manager by the members' order.
    std::unique_ptr<QWidget> panel = std::make_unique<QWidget>();
    // Constructed with the panel as parent, so it becomes the panel's layout and is deleted with
    // it; it must be declared after panel.
    QGridLayout* grid = new QGridLayout(panel.get());
};

}  // namespace kestrix::testing
