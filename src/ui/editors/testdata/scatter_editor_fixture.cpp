/*
 * Builds the scatter properties and the scene that the editor tests run on. A registry is filled
 * while the base library runs, a scene then makes a scatter object and plain objects over it, and
 * a reduced owner copies the registered group without some keys into a second group of the same
 * registry. The real group must therefore be registered before the reduced owner is made. Teardown
 * runs the other way: the scene goes first, then the group is forgotten, then the registry and the
 * library end. The key table is read once and shared by later callers.
 */
#include "src/ui/editors/testdata/scatter_editor_fixture.h"

#include <algorithm>

#include "sources/VerrinLib/lib.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/scene/scatter_object.h"
#include "src/scene/scatter_property_descriptions.h"
#include "src/scene/scene_object_tree.h"

namespace kestrix::testing {

namespace {

constexpr char kPartialGroup[] = "ScatterPartial";

// A description of the partial group that is the real one in all an editor and the change
// handlers read.
void addCopy(nebx::PropertyDescriptionsManager& manager,
             const nebx::PropertyDescriptionsManager::NewPropertyContext& context,
             const nebx::PropertyDescription& real) {
    // Only the name, default and label go in through addDescription; the rest is assigned field by
    // field below. A field added to PropertyDescription that editors or handlers read needs its
    // own line here, or the copy keeps its initial value.
    nebx::PropertyDescription* d =
        manager.addDescription(context, -1, real.name.c_str(), real.defaultValue, real.label.c_str());
    // A refused description is skipped without a report, so the partial group then lacks that key
    // too.
    if (!d) return;
    d->tooltip = real.tooltip;
    d->suffix = real.suffix;
    d->flags = real.flags;
    d->copyEnumValues(real);
    d->sliderMin = real.sliderMin;
    d->sliderMax = real.sliderMax;
    d->minValue = real.minValue;
    d->maxValue = real.maxValue;
    d->step = real.step;
    d->wrap = real.wrap;
    d->decimals = real.decimals;
    d->toStored = real.toStored;
    d->toDisplay = real.toDisplay;
    // The setter and handler are the real ones, so they also run on an owner that lacks the
    // omitted keys.
    d->customSetter = real.customSetter;
    d->changeHandler = real.changeHandler;
}

// Fills the group only while it is empty, so a second owner on the same registry reuses the first
// one's descriptions. If the real group is not in this registry, nothing is copied and the handle
// of an empty group is returned.
nebx::InternedString partialGroup(nebx::PropertyDescriptionsManager& manager) {
    nebx::PropertyDescriptionsManager::NewPropertyContext context;
    context.group = manager.getGroupHandle(kPartialGroup);
    const auto* known = manager.groupDescriptions(context.group);
    const auto* real = manager.groupDescriptions(nebx::scatterDescriptionGroup());
    if ((!known || known->count() == 0) && real) {
        const std::vector<std::string>& omit = partialScatterOmissions();
        for (const nebx::PropertyDescription* d : *real)
            if (std::find(omit.begin(), omit.end(), d->name.c_str()) == omit.end())
                addCopy(manager, context, *d);
    }
    return context.group;
}

}  // namespace

const std::string& scatterKeyTablePath() {
    static const std::string path = KESTRIX_SCATTER_KEY_TABLE;
    return path;
}

// A failed read is not reported here: the list is then empty and stays so for the rest of the
// program.
const std::vector<ScatterKey>& scatterKeys() {
    static const std::vector<ScatterKey> keys = readScatterKeys(scatterKeyTablePath(), nullptr);
    return keys;
}

// Runs as the constructor of the first member, so the library is up before the registry is
// constructed and, members being destroyed in reverse, shuts down after the registry is gone.
ScatterDescriptions::LibraryRunning::LibraryRunning() { Verrin::Lib::startup(); }
ScatterDescriptions::LibraryRunning::~LibraryRunning() { Verrin::Lib::shutdown(); }

ScatterDescriptions::ScatterDescriptions() { nebx::Scene::createMorvekScatterPropertyDescs(m_manager); }
// The body runs before the members are destroyed, so the registry still exists when its group is
// forgotten.
ScatterDescriptions::~ScatterDescriptions() { nebx::forgetScatterPropertyGroup(&m_manager); }

SceneWithObjects::SceneWithObjects(int count) : scene(std::make_unique<nebx::Scene>(hub, services)) {
    nebx::MovableObject* made = scene->createObject(2, "Scatter", nebx::ObjectCreationParams{});
    // The cast is unchecked, so the type passed to createObject must be one that makes a
    // MorvekScatterEx. If nothing was made, scatterId stays -1.
    if (made) scatterId = static_cast<nebx::MorvekScatterEx*>(made)->id();
    nebx::SceneObjectTree& tree = scene->objectTree();
    auto add = [&tree](const std::string& name) {
        return tree.addObject(nebx::Transform::identity(), nullptr, TsUtils::CharString(name.c_str()), -1,
                              false, -1, nebx::kSceneLink);
    };
    // The scatter object has index 0, so box i gets index i; with a count of 3 the unnamed object
    // comes to 4.
    for (int i = 1; i <= count; ++i) add("Box " + std::to_string(i));
    unnamed = add(std::string());
}

SceneWithObjects::~SceneWithObjects() { scene.reset(); }

// Looks the object up by id at each call, so a test sees its removal from the scene instead of
// keeping an old pointer.
nebx::MorvekScatterEx* SceneWithObjects::scatter() const { return scene->edits().getScatter(scatterId); }

bool SceneWithObjects::scatterMarkedForRegeneration() const {
    const TsUtils::IntHashSet& marked = scene->scatterToRegenerate();
    // This set's find returns the capacity, not the number of entries, when the id is absent.
    return marked.find(uint32_t(scatterId)) != marked.capacity();
}

// Names are compared whole with the registered ones, so a misspelt entry leaves its key in the
// group without any notice.
const std::vector<std::string>& partialScatterOmissions() {
    static const std::vector<std::string> keys = {"common.seed",
                                                  "transforms.scale.uniform",
                                                  "surfaceScattering.slopeLimitation.upMode",
                                                  "splineScattering.spacing",
                                                  "splineScattering.jitter",
                                                  "splineScattering.offset",
                                                  "splineScattering.followAmount"};
    return keys;
}

PartialScatterOwner::PartialScatterOwner(nebx::PropertyDescriptionsManager& manager)
    : nebx::PropertyOwner(partialGroup(manager)) {
    // Needs the group that the base initializer has just registered, and must come before the
    // reset, which works on the properties created here.
    manager.createProperties(group(), properties(), nullptr);
    // The change handlers set the enable flags, as for a new scatter object.
    properties().resetToDefaults();
}

}  // namespace kestrix::testing
