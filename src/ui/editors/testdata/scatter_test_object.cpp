/*
 * Builds property objects from the key table so that editors can be tested on them. The table is
 * read at first use and registered as two description groups in one shared registry; a
 * ScatterTestObject creates its properties from one group and then has their enabled flags set by
 * applyScatterRules. Later changes to a trigger key arrive through scatterChanged, which runs the
 * same rules over the owner's whole list. A small scene with named objects is built here too.
 */
#include "src/ui/editors/testdata/scatter_test_object.h"

#include <algorithm>

#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/scene/scene_object_tree.h"

namespace kestrix::testing {

namespace {

// The keys whose changes switch others on and off.
const std::string kTriggers[] = {"common.collisionDetection.avoidCollisions",
                                 "surfaceScattering.mode",
                                 "surfaceScattering.randomScattering.useDensity",
                                 "surfaceScattering.uvScattering.uvLock",
                                 "volumeRandomScattering.useDensity",
                                 "transforms.scale.uniform"};

nebx::Property* find(nebx::PropertyList& list, const char* key) { return list.findProperty(key); }

// A key the list lacks is skipped, which lets the same rules run on the partial group.
void enable(nebx::PropertyList& list, const char* key, bool on) {
    if (nebx::Property* p = find(list, key)) p->setEnabled(on);
}

// The fallback decides the rule when the key is missing, so each caller picks the value that suits
// its own rule.
bool boolOf(nebx::PropertyList& list, const char* key, bool fallback) {
    const nebx::Property* p = find(list, key);
    return p ? p->getBool() : fallback;
}

void scatterChanged(nebx::Property& property) {
    if (nebx::PropertyOwner* owner = property.owner()) applyScatterRules(owner->properties());
}

// Limits get the same variant type as the default value of a number key: int32_t for int and enum,
// with any fraction dropped, and float for the others.
nebx::Variant shown(const ScatterKey& k, double v) {
    if (k.kind == "int" || k.kind == "enum") return nebx::Variant(int32_t(v));
    return nebx::Variant(float(v));
}

void registerGroup(nebx::PropertyDescriptionsManager& manager, const char* name,
                   const std::vector<std::string>& omit) {
    nebx::PropertyDescriptionsManager::NewPropertyContext context;
    context.group = manager.getGroupHandle(name);
    for (const ScatterKey& k : scatterKeys()) {
        // Omissions match whole keys exactly; an entry that names no key of the table has no
        // effect and raises no error.
        if (std::find(omit.begin(), omit.end(), k.key) != omit.end()) continue;
        nebx::Variant value;
        if (k.kind == "bool")
            value = nebx::Variant(k.defaultValue != 0);
        else if (k.kind == "int" || k.kind == "enum")
            value = nebx::Variant(int32_t(k.defaultValue));
        else
            value = nebx::Variant(float(k.defaultValue));
        nebx::PropertyDescription* d =
            manager.addDescription(context, -1, k.key.c_str(), value, k.label.c_str());
        if (!d) continue;
        if (k.kind == "percent") d->setPercentUnits();
        if (k.kind == "angle") d->setAngleUnits();
        if (k.hasMin) d->minValue = shown(k, k.minValue);
        if (k.hasMax) d->maxValue = shown(k, k.maxValue);
        if (k.hasSlider) {
            d->sliderMin = shown(k, k.sliderMin);
            d->sliderMax = shown(k, k.sliderMax);
        }
        for (const auto& [item, label] : k.items) d->addEnumValue(label.c_str(), item);
        // Only these keys rerun the rules. When applyScatterRules starts to read another key, add
        // it to kTriggers too, or changing it leaves the enabled flags as they were.
        if (std::find(std::begin(kTriggers), std::end(kTriggers), k.key) != std::end(kTriggers))
            d->changeHandler = scatterChanged;
    }
}

}  // namespace

const std::string& scatterKeyTablePath() {
    static const std::string path = KESTRIX_SCATTER_KEY_TABLE;
    return path;
}

const std::vector<ScatterKey>& scatterKeys() {
    // The result is kept for the whole run, and the null error drops the reason for a failure: an
    // unreadable table shows up as an empty list here and as groups without descriptions in the
    // registry.
    static const std::vector<ScatterKey> keys = readScatterKeys(scatterKeyTablePath(), nullptr);
    return keys;
}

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

nebx::PropertyDescriptionsManager& scatterRegistry() {
    // Built once and never deleted, so the reference and the descriptions stay valid for objects
    // destroyed late, at program exit.
    static nebx::PropertyDescriptionsManager* manager = [] {
        auto* m = new nebx::PropertyDescriptionsManager;
        registerGroup(*m, "MorvekScatter", {});
        registerGroup(*m, "MorvekScatterPartial", partialScatterOmissions());
        return m;
    }();
    return *manager;
}

void applyScatterRules(nebx::PropertyList& list) {
    enable(list, "common.collisionDetection.strictness",
           boolOf(list, "common.collisionDetection.avoidCollisions", false));

    const nebx::Property* mode = find(list, "surfaceScattering.mode");
    // Mode 26 switches on the random keys and 27 the uv keys; with any other value, or without the
    // mode key, both sets are off.
    const bool random = mode && mode->getInt() == 26;
    const bool uv = mode && mode->getInt() == 27;
    const bool density = boolOf(list, "surfaceScattering.randomScattering.useDensity", false);
    enable(list, "surfaceScattering.randomScattering.instanceCount", random);
    enable(list, "surfaceScattering.randomScattering.useDensity", random);
    // A disabled useDensity can still hold true, so the mode is tested here as well.
    enable(list, "surfaceScattering.randomScattering.edgeSize", random && density);
    // Without the uvLock key the list counts as locked, which keeps the v keys off. In mode 27 the
    // u keys are on either way, and the v keys join them only when uvLock is false.
    const bool locked = boolOf(list, "surfaceScattering.uvScattering.uvLock", true);
    for (const char* key :
         {"surfaceScattering.uvScattering.pattern", "surfaceScattering.uvScattering.mapChannel",
          "surfaceScattering.uvScattering.planarMapping", "surfaceScattering.uvScattering.uvLock",
          "surfaceScattering.uvScattering.spacing.u", "surfaceScattering.uvScattering.jitter.u",
          "surfaceScattering.uvScattering.offset.u"})
        enable(list, key, uv);
    for (const char* key :
         {"surfaceScattering.uvScattering.spacing.v", "surfaceScattering.uvScattering.jitter.v",
          "surfaceScattering.uvScattering.offset.v"})
        enable(list, key, uv && !locked);

    enable(list, "volumeRandomScattering.edgeSize", boolOf(list, "volumeRandomScattering.useDensity", false));

    // The partial group has no uniform key, so the fallback false leaves its y and z scale keys
    // enabled.
    const bool uniform = boolOf(list, "transforms.scale.uniform", false);
    for (const char* key :
         {"transforms.scale.from.y", "transforms.scale.to.y", "transforms.scale.from.z",
          "transforms.scale.to.z", "transforms.scale.stepAxes.y", "transforms.scale.stepAxes.z"})
        enable(list, key, !uniform);
}

// The header declares hub and services before scene, so both exist when the scene is made from
// them and are destroyed after it. Keep that order.
SceneWithObjects::SceneWithObjects(int count) : scene(std::make_unique<nebx::Scene>(hub, services)) {
    nebx::SceneObjectTree& tree = scene->objectTree();
    auto add = [&tree](const std::string& name) {
        return tree.addObject(nebx::Transform::identity(), nullptr, TsUtils::CharString(name.c_str()), -1,
                              false, -1, nebx::kSceneLink);
    };
    // The order of the calls fixes the indices: with count 3, "Scatter" is 0, the boxes are 1 to 3
    // and unnamed is 4. With count 0 there are no boxes and unnamed is 1.
    add("Scatter");
    for (int i = 1; i <= count; ++i) add("Box " + std::to_string(i));
    unnamed = add(std::string());
}

ScatterTestObject::ScatterTestObject(int32_t objectIndex, bool partial)
    : nebx::PropertyOwner(
          scatterRegistry().getGroupHandle(partial ? "MorvekScatterPartial" : "MorvekScatter")),
      uid(objectIndex) {
    scatterRegistry().createProperties(group(), properties(), nullptr);
    // The rules run after the properties exist, as they would find nothing to switch before. This
    // gives the flags a state that fits the default values before any change handler has run.
    applyScatterRules(properties());
}

}  // namespace kestrix::testing
