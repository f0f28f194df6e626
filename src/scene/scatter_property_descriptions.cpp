/*
 * Builds the description group that scatter objects make their properties from, then adjusts what
 * the leaf walk generated: percent displays, enumeration ranges, sliders and change handlers. The
 * group's handle and its manager sit in one static registration, which the build sets and the
 * lookup functions read. Adjustments find a description by key, so they come after the
 * descriptions are added, and the sliders, given in shown units, come after the percent scaling.
 * Later, when a property changes, a handler goes through its owner to the property list and
 * enables or disables other properties from the values held there.
 */
#include "src/scene/scatter_property_descriptions.h"

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <iterator>

#include "sources/ScatterCore/scatter_configuration.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/utility/type_index.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_list.h"
#include "src/properties/property_owner.h"
#include "src/scene/scatter_property_bridge.h"
#include "src/scene/scene.h"

namespace nebx {

namespace {

// Made on the first call, so it is ready for callers whatever the order in which files initialize
// their statics. The program has one, so the manager registered last is the one the lookups answer
// with.
RegisteredPropertyGroup& scatterRegistration() {
    static RegisteredPropertyGroup registration;
    return registration;
}
const InternedString& scatterGroup() { return scatterRegistration().group; }

// Every other leaf takes the label made from its own name.
constexpr ScatterLabel kLabels[] = {
    {"common.scatteringSelection", "Scattering mode"},
    {"common.instanceCountLimit", "Max. instances"},
    {"common.seed", "Random seed"},
    {"common.collisionDetection.strictness", "Spacing [%]"},
    {"surfaceScattering.mode", "Distribution mode"},
    {"surfaceScattering.randomScattering.useDensity", "Use area density"},
    {"surfaceScattering.randomScattering.edgeSize", "Square area"},
    {"surfaceScattering.slopeLimitation.upMode", "Distr. normal alignment"},
    {"surfaceScattering.slopeLimitation.upToNormalAngleFrom", "Min slope angle"},
    {"surfaceScattering.slopeLimitation.upToNormalAngleTo", "Max slope angle"},
    {"surfaceScattering.uvScattering.planarMapping", "Override with planar mapping"},
    {"surfaceScattering.uvScattering.uvLock", "Uniform spacing, jitter, offset"},
    {"surfaceScattering.uvScattering.spacing.u", "Spacing U [%]"},
    {"surfaceScattering.uvScattering.spacing.v", "Spacing V [%]"},
    {"surfaceScattering.uvScattering.jitter.u", "Jitter U [%]"},
    {"surfaceScattering.uvScattering.jitter.v", "Jitter V [%]"},
    {"surfaceScattering.uvScattering.offset.u", "Offset U [%]"},
    {"surfaceScattering.uvScattering.offset.v", "Offset V [%]"},
    {"volumeRandomScattering.useDensity", "Use volume density"},
    {"volumeRandomScattering.edgeSize", "Cube vol."},
    {"transforms.translation.from", "Min"},
    {"transforms.translation.to", "Max"},
    {"transforms.translation.stepSize", "Stepping distance"},
    {"transforms.rotation.from", "Min"},
    {"transforms.rotation.to", "Max"},
    {"transforms.rotation.stepSize", "Stepping angle"},
    {"transforms.scale.from", "Min"},
    {"transforms.scale.to", "Max"},
    {"transforms.scale.stepSize", "Stepping"},
};

struct Range {
    double lo, hi;
};

// An area setting has no leaf in the configuration, so everything its description needs stands in
// the row. The slot, times the size of a pointer, becomes the byte offset of the property in the
// owner's cache array.
struct AreaRow {
    const char* key;
    const char* label;
    float initial;  // the projection's is an int
    ScatterCacheSlot slot;
    // The slider covers the handy part of the limits: near and far drag over 0 to 100 but accept
    // numbers up to FLT_MAX.
    Range slider;
    Range limits;
};
// Read through the scatter object's cache; the projection is an enumeration of the axes.
constexpr AreaRow kAreaRows[] = {
    {"areaIncExc.near", "Near", 0.0f, kScatterAreaNear, {0, 100}, {0, FLT_MAX}},
    {"areaIncExc.far", "Far", 0.0f, kScatterAreaFar, {0, 100}, {0, FLT_MAX}},
    {"areaIncExc.scale", "Scale", 1.0f, kScatterAreaScale, {0, 1}, {0, 1}},
    {"areaIncExc.density", "Density", 1.0f, kScatterAreaDensity, {0, 1}, {0, 1}},
};

// The unit is not added by the conversion, so the label of each of these keys carries its own
// "[%]"; a key added here needs such a label too.
constexpr const char* kPercentKeys[] = {
    "common.collisionDetection.strictness",     "surfaceScattering.uvScattering.spacing.u",
    "surfaceScattering.uvScattering.spacing.v", "surfaceScattering.uvScattering.jitter.u",
    "surfaceScattering.uvScattering.jitter.v",  "surfaceScattering.uvScattering.offset.u",
    "surfaceScattering.uvScattering.offset.v",
};

// In shown units, after the percent and degree conversions; limits stay as generated.
struct SliderRow {
    const char* key;
    Range slider;
};
// A direction leaf has three descriptions, so its rows name the components (".x", ".y", ".z"),
// while the label table names the leaf itself. A row whose key has no description is passed over
// without notice.
constexpr SliderRow kSliderRows[] = {
    {"common.collisionDetection.strictness", {1, 200}},
    {"volumeRandomScattering.instanceCount", {0, 1000}},
    {"surfaceScattering.randomScattering.instanceCount", {0, 1000}},
    {"volumeRandomScattering.edgeSize", {5, 100}},
    {"surfaceScattering.randomScattering.edgeSize", {5, 100}},
    {"surfaceScattering.uvScattering.spacing.u", {1, 100}},
    {"surfaceScattering.uvScattering.spacing.v", {1, 100}},
    {"surfaceScattering.uvScattering.offset.u", {-100, 100}},
    {"surfaceScattering.uvScattering.offset.v", {-100, 100}},
    {"transforms.translation.from.x", {-500, 500}},
    {"transforms.translation.from.y", {-500, 500}},
    {"transforms.translation.from.z", {-500, 500}},
    {"transforms.translation.to.x", {-500, 500}},
    {"transforms.translation.to.y", {-500, 500}},
    {"transforms.translation.to.z", {-500, 500}},
    {"transforms.translation.stepSize", {0, 500}},
    {"transforms.rotation.from.x", {0, 360}},
    {"transforms.rotation.from.y", {0, 360}},
    {"transforms.rotation.from.z", {0, 360}},
    {"transforms.rotation.to.x", {0, 360}},
    {"transforms.rotation.to.y", {0, 360}},
    {"transforms.rotation.to.z", {0, 360}},
    {"transforms.rotation.stepSize", {0, 360}},
    {"transforms.scale.from.x", {0, 5}},
    {"transforms.scale.from.y", {0, 5}},
    {"transforms.scale.from.z", {0, 5}},
    {"transforms.scale.to.x", {0, 5}},
    {"transforms.scale.to.y", {0, 5}},
    {"transforms.scale.to.z", {0, 5}},
    {"transforms.scale.stepSize", {0, 5}},
};

// A bound must have the type of the description's values. For an int the fraction is cut off and
// the number must fit 32 bits; for a float, FLT_MAX comes back from double unchanged, so it still
// marks an open end.
Variant boundOf(const PropertyDescription& d, double shown) {
    if (d.type == VariantType::Int) return Variant(static_cast<int32_t>(shown));
    return Variant(static_cast<float>(shown));
}

// A stored 2.5 is shown as 250, and 250 typed in is stored as 2.5.
Variant fractionToPercent(const Variant& v) { return Variant(v.asFloat() * 100.0f); }
Variant percentToFraction(const Variant& v) { return Variant(v.asFloat() / 100.0f); }

// A key the list lacks reads as false, so whatever depends on it is treated as switched off.
bool boolIn(const PropertyList& list, const char* key) {
    const Property* p = list.findProperty(key);
    return p && p->getBool();
}
int32_t intIn(const PropertyList& list, const char* key) {
    const Property* p = list.findProperty(key);
    // The 0 for a missing key matches neither surface mode (26 and 27), so both sets of surface
    // properties would be disabled.
    return p ? p->getInt() : 0;
}
// A missing key is ignored, which lets the handlers run on a list that holds only some of the
// properties.
void enable(PropertyList& list, const char* key, bool enabled) {
    if (Property* p = list.findProperty(key)) p->setEnabled(enabled);
}

// The property passed in serves only to reach the owner; the flag is read from the list, so the
// new value has to be stored before the handler runs. A property without an owner changes nothing.
void updateStrictnessEnable(Property& property) {
    if (PropertyOwner* owner = property.owner())
        enable(owner->properties(), "common.collisionDetection.strictness",
               boolIn(owner->properties(), "common.collisionDetection.avoidCollisions"));
}

// Only the edge size hangs on the density flag here; the volume's instance count stays as it is in
// both cases.
void updateVolumeDensityEnables(Property& property) {
    if (PropertyOwner* owner = property.owner())
        enable(owner->properties(), "volumeRandomScattering.edgeSize",
               boolIn(owner->properties(), "volumeRandomScattering.useDensity"));
}

void setChangeHandler(PropertyDescriptionsManager& manager, const InternedString& group, const char* key,
                      ChangeHandler handler) {
    // Assigning replaces a handler set before, so a key has one handler, and that one must do
    // everything its change calls for.
    if (PropertyDescription* d = manager.findDescription(group, key)) d->changeHandler = handler;
}

}  // namespace

const InternedString& scatterDescriptionGroup() { return scatterGroup(); }
PropertyDescriptionsManager* scatterPropertyManager() { return scatterRegistration().manager; }

void forgetScatterPropertyGroup(const PropertyDescriptionsManager* manager) {
    // The registration holds a plain pointer to the manager, so this has to run before the manager
    // is destroyed.
    scatterRegistration().forget(manager);
}

PropertyOwner* scatterObjectOfProperty(const Property& property) {
    PropertyOwner* owner = property.owner();
    // The null test is needed on its own: while no group is registered the handle is null, and an
    // owner with a null group would compare equal to it.
    if (!owner || scatterGroup().isNull() || owner->group() != scatterGroup()) return nullptr;
    return owner;
}

// To be applied once per description, since a second call would scale the bounds again: 0 to 2
// becomes 0 to 200, then 0 to 20000. The default value stays a stored fraction.
void makePercentProperty(PropertyDescription& d) {
    d.toDisplay = fractionToPercent;
    d.toStored = percentToFraction;
    if (d.type != VariantType::Float) return;
    auto scale = [](Variant& v) { v = Variant(v.asFloat() * 100.0f); };
    // An end at -FLT_MAX or FLT_MAX means no bound. It is left alone because times 100 it would
    // overflow to infinity and no longer match that mark.
    if (d.sliderMin.asFloat() != -FLT_MAX) scale(d.sliderMin);
    if (d.sliderMax.asFloat() != FLT_MAX) scale(d.sliderMax);
    if (d.minValue.asFloat() != -FLT_MAX) scale(d.minValue);
    if (d.maxValue.asFloat() != FLT_MAX) scale(d.maxValue);
}

// Works out every dependent property afresh from the three values, so the result is the same
// whichever of them changed and in whatever order.
void updateSurfaceScatteringEnables(Property& property) {
    PropertyOwner* owner = property.owner();
    if (!owner) return;
    PropertyList& list = owner->properties();
    const int32_t mode = intIn(list, "surfaceScattering.mode");
    const bool density = boolIn(list, "surfaceScattering.randomScattering.useDensity");
    const bool lock = boolIn(list, "surfaceScattering.uvScattering.uvLock");
    const bool random = mode == static_cast<int32_t>(Verrin::Scatter::SurfaceMode::Random);
    const bool uv = mode == static_cast<int32_t>(Verrin::Scatter::SurfaceMode::Uv);
    enable(list, "surfaceScattering.randomScattering.instanceCount", random);
    enable(list, "surfaceScattering.randomScattering.useDensity", random);
    // Needs both conditions. Switching to Uv leaves the density flag's value as it was, so the
    // edge size is enabled again on return to Random if the flag was on.
    enable(list, "surfaceScattering.randomScattering.edgeSize", random && density);
    for (const char* key :
         {"surfaceScattering.uvScattering.pattern", "surfaceScattering.uvScattering.mapChannel",
          "surfaceScattering.uvScattering.planarMapping", "surfaceScattering.uvScattering.spacing.u",
          "surfaceScattering.uvScattering.jitter.u", "surfaceScattering.uvScattering.offset.u",
          "surfaceScattering.uvScattering.uvLock"})
        enable(list, key, uv);
    // The V side is open only in Uv mode with the lock off; the U side above stays editable under
    // the lock.
    for (const char* key :
         {"surfaceScattering.uvScattering.spacing.v", "surfaceScattering.uvScattering.jitter.v",
          "surfaceScattering.uvScattering.offset.v"})
        enable(list, key, uv && !lock);
}

void updateUniformScaleEnables(Property& property) {
    PropertyOwner* owner = property.owner();
    if (!owner) return;
    PropertyList& list = owner->properties();
    // The x components are not in the list below, so one scale field stays editable while the
    // scale is uniform.
    const bool free = !boolIn(list, "transforms.scale.uniform");
    for (const char* key :
         {"transforms.scale.from.y", "transforms.scale.to.y", "transforms.scale.from.z",
          "transforms.scale.to.z", "transforms.scale.stepAxes.y", "transforms.scale.stepAxes.z"})
        enable(list, key, free);
}

// The order of adding is the order of the group: "enabled", the leaves, the area settings. The
// library must be running, as a configuration is constructed here.
void Scene::createMorvekScatterPropertyDescs(PropertyDescriptionsManager& manager) {
    // Registered once per registry: a second call finds the group filled and makes it the scatter
    // objects' group again.
    InternedString group = manager.getGroupHandle("Scatter");
    const TsUtils::Table<PropertyDescription*>* known = manager.groupDescriptions(group);
    // Set before the early return, so that a call with an already filled manager still makes that
    // manager current. The return itself keeps the percent bounds from being scaled twice.
    scatterRegistration().set(&manager, group);
    if (known && known->count() > 0) return;

    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = group;
    manager.addDescription(context, kScatterEnabled * static_cast<int64_t>(sizeof(Property*)), "enabled",
                           Variant(true), nullptr);

    // A default configuration; its type exists once the general-purpose library has started.
    Verrin::GenericDataObject configuration =
        Verrin::GenericDataObject::construct(Verrin::DataObjects::TypeDatabase::lookupNativeGroupDefinition(
            Verrin::TypeIndex::of<Verrin::Scatter::UserConfigData>()));
    createPropertiesFromVerrinDataObject(manager, context, configuration, kLabels,
                                         static_cast<int>(std::size(kLabels)));

    for (const AreaRow& row : kAreaRows) {
        // With 8-byte pointers, slot 3 lies at byte 24 of the cache array.
        PropertyDescription* d =
            manager.addDescription(context, row.slot * static_cast<int64_t>(sizeof(Property*)), row.key,
                                   Variant(row.initial), row.label);
        if (!d) continue;
        d->sliderMin = boundOf(*d, row.slider.lo);
        d->sliderMax = boundOf(*d, row.slider.hi);
        d->minValue = boundOf(*d, row.limits.lo);
        d->maxValue = boundOf(*d, row.limits.hi);
    }
    // Gets no limits here: the loop over the enumerations below derives 0 to 2 from the three
    // items.
    if (PropertyDescription* d =
            manager.addDescription(context, kScatterAreaProjection * static_cast<int64_t>(sizeof(Property*)),
                                   "areaIncExc.projection", Variant(int32_t(2)), "Projection")) {
        d->addEnumValue("X", 0, "x");
        d->addEnumValue("Y", 1, "y");
        d->addEnumValue("Z", 2, "z");
    }

    // Has to precede the slider table, whose numbers are percentages already; the other way round
    // a slider of 1 to 200 would end as 100 to 20000.
    for (const char* key : kPercentKeys)
        if (PropertyDescription* d = manager.findDescription(group, key)) makePercentProperty(*d);

    // The scene supplies no splines: only surfaces and volumes can be chosen.
    if (PropertyDescription* d = manager.findDescription(group, "common.scatteringSelection")) {
        for (int32_t i = 0; i < d->enumValues.count(); ++i) {
            if (d->enumValues[i].key == "1D") {
                // Removing shifts the later items down, so the loop stops at once. This also has
                // to happen before the ranges are derived, or the removed item's number would
                // still count as valid.
                d->enumValues.remove(i);
                break;
            }
        }
    }

    // A file's number that names no item would be kept as read and then dropped for the default
    // when the object generates, without a word: the items' span as the range makes the load
    // reject it with its warning. Every enumeration here has items without gaps.
    if (const TsUtils::Table<PropertyDescription*>* all = manager.groupDescriptions(group))
        for (PropertyDescription* d : *all) {
            if (!d || !d->isEnumeration()) continue;
            // Starting from the first item, rather than from 0, gives the right span for numbers
            // such as 66 and 67, in whatever order the items stand.
            int32_t lo = d->enumValues[0].value, hi = lo;
            for (const EnumValue& item : d->enumValues) {
                lo = std::min(lo, item.value);
                hi = std::max(hi, item.value);
            }
            // Items 5, 6 and 7 give 7 - 5 + 1 = 3, the item count, so the range becomes 5 to 7.
            // Items 0, 1 and 5 would give 6 against 3 and keep their old range, since 0 to 5 would
            // admit numbers without an item. The 64-bit sum cannot overflow for far-apart values.
            if (int64_t(hi) - lo + 1 != d->enumValues.count()) continue;
            d->minValue = Variant(lo);
            d->maxValue = Variant(hi);
        }

    // Overwrites the generated or scaled slider and leaves the limits: strictness slides over 1 to
    // 200 but still accepts up to 10000. Jitter has no row and keeps its own 0 to 200.
    for (const SliderRow& row : kSliderRows) {
        if (PropertyDescription* d = manager.findDescription(group, row.key)) {
            d->sliderMin = boundOf(*d, row.slider.lo);
            d->sliderMax = boundOf(*d, row.slider.hi);
        }
    }

    setChangeHandler(manager, group, "common.collisionDetection.avoidCollisions", updateStrictnessEnable);
    setChangeHandler(manager, group, "volumeRandomScattering.useDensity", updateVolumeDensityEnables);
    // The three inputs share one handler because the surface properties depend on their
    // combination.
    for (const char* key : {"surfaceScattering.uvScattering.uvLock", "surfaceScattering.mode",
                            "surfaceScattering.randomScattering.useDensity"})
        setChangeHandler(manager, group, key, updateSurfaceScatteringEnables);
    setChangeHandler(manager, group, "transforms.scale.uniform", updateUniformScaleEnables);
}

}  // namespace nebx
