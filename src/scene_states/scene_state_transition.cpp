/*
 * Moves the scene gradually from one scene state to another while a transition on an animation
 * track plays. The constructor of SceneStateTransition walks the track and picks a from and a to
 * name per category; interpolateSceneStates takes such names with a progress and passes them to
 * the store one category at a time. The store applies a sub-state whole where nothing can or need
 * be blended, and otherwise blends property values or object placements. The blenders finish by
 * replacing the store's current maps with what they worked out, and the object blender compares
 * the next step against these to skip what has not moved.
 */
#include "src/scene_states/scene_state_transition.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "sdkutils/base/civil_date.h"
#include "src/properties/nebx_date_time.h"
#include "src/properties/property.h"
#include "src/properties/property_owner.h"
#include "src/scene/light_object.h"
#include "src/scene/rotation_interpolation.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"
#include "src/scene/scene_objects.h"
#include "src/scene_states/scene_state_host.h"
#include "src/scene_states/sub_state_util.h"

namespace nebx {

using TsUtils::Table;

namespace {

// The light kind whose date and time take part in blending; other kinds are passed over.
constexpr int32_t kSunLightType = 10;

QString none() { return QString::fromLatin1(kNoneSubStateName); }

using TsUtils::civilFromDays;
using TsUtils::daysFromCivil;

// Whole seconds since the epoch of a date and time of day in UTC. Out-of-range fields carry
// over (25:00 is 01:00 of the next day) instead of failing.
int64_t momentOf(const Date& date, const Time& time) {
    // Day 2 at 01:00:30 gives 2 * 86400 + 3600 + 30 = 176430. Hours and minutes are widened to 64
    // bits before the multiplication, so large out-of-range fields do not overflow.
    return daysFromCivil(date.year, date.month, date.day) * 86400 + int64_t(time.hours) * 3600 +
           int64_t(time.minutes) * 60 + time.seconds;
}

// The reverse of momentOf, with hours, minutes and seconds back in their normal ranges.
void splitMoment(int64_t moment, Date& date, Time& time) {
    int64_t days = moment / 86400;
    int64_t seconds = moment % 86400;
    // Division truncates towards zero, so a moment before the epoch leaves a negative remainder.
    // For -1 that is day 0 and second -1, corrected to day -1 and second 86399, which is 23:59:59.
    if (seconds < 0) seconds += 86400, --days;
    civilFromDays(days, date.year, date.month, date.day);
    time.hours = int32_t(seconds / 3600);
    time.minutes = int32_t(seconds / 60 % 60);
    time.seconds = int32_t(seconds % 60);
}

// The from and to values of a sun's date or time met while blending.
struct RememberedValue {
    // Stays null until blending meets the property; the second pass over the suns takes null as
    // "this half is missing".
    Property* property = nullptr;
    Variant from, to;
};
struct SunBlend {
    RememberedValue date, time;
};

// Leaves a property alone that already has the value, so its observers are not run for nothing.
void setUnlessEqual(Property& property, const Variant& value) {
    if (!(property.value() == value)) property.setValue(value);
}

}  // namespace

// ---- Choosing the names

SceneStateTransition::SceneStateTransition(const void* animation_,
                                           std::vector<TransitionTrackItem> animations_,
                                           const SceneStateManager& manager)
    : animation(animation_), animations(std::move(animations_)) {
    // With "NONE" on both sides applyTransition does nothing, so a transition that is not on the
    // track has no effect.
    fromNames.fill(none());
    toNames.fill(none());
    for (size_t i = 0; i < animations.size(); ++i)
        if (animations[i].animation == animation) {
            index = int32_t(i);
            break;
        }
    if (index == -1) return;
    for (int32_t c = 0; c < kSubStateCategoryCount; ++c) {
        const SubStateCategory category = SubStateCategory(c);
        // Names are stored by position while the loop counts category numbers; the two orders are
        // not interchangeable.
        const int32_t position = positionOfCategory(category);
        QString from = none();
        // Walks back to the nearest item that names a sub-state, passing over items that yield
        // "NONE". With "A" at 0, an item without a camera at 1 and the transition at 2, the result
        // is "A".
        for (int32_t p = index - 1; p >= 0 && from == none(); --p)
            from = linkedSubStateName(category, p, manager);
        QString to;
        if (from != none()) {
            // Forwards only the next camera counts. If it names nothing here, to takes the from
            // name, and equal names make applyTransition hold that sub-state.
            to = nextCameraSubStateName(category, manager);
            if (to == none()) to = from;
        } else {
            // Nothing earlier set the category: it switches to the later state's sub-state
            // at once, without blending.
            to = none();
            for (int32_t p = index + 1; p < int32_t(animations.size()) && to == none(); ++p)
                to = linkedSubStateName(category, p, manager);
            // If nothing later names a sub-state either, both remain "NONE" and the category is
            // left alone.
            from = to;
        }
        fromNames[position] = from;
        toNames[position] = to;
    }
}

QString SceneStateTransition::linkedSubStateName(SubStateCategory category, int position,
                                                 const SceneStateManager& manager) const {
    // Positions off the track, items without a camera and links outside the manager's list all
    // yield "NONE", so the searches need no checks of their own.
    if (position < 0 || position >= int(animations.size())) return none();
    const TransitionTrackItem& item = animations[position];
    if (!item.camera || item.linkedState < 0 || item.linkedState >= int32_t(manager.states.size()))
        return none();
    return manager.states[item.linkedState].subState(category);
}

QString SceneStateTransition::nextCameraSubStateName(SubStateCategory category,
                                                     const SceneStateManager& manager) const {
    if (index < 0) return none();
    // The first camera found decides, even when it is linked to no state. With an unlinked camera
    // at 3 and one linked at 4, the answer is "NONE" and 4 is not consulted.
    for (int32_t p = index + 1; p < int32_t(animations.size()); ++p)
        if (animations[p].camera) return linkedSubStateName(category, p, manager);
    return none();
}

// ---- Applying one category partly

void SubStateStore::applyTransition(const QString& fromName, const QString& toName, float progress,
                                    SubStateCategory category) {
    // Returns ahead of the flag change at the end, so edits in a category that the transition does
    // not touch stay marked as modified.
    if (fromName == none() && toName == none()) return;
    if (progress >= 1.0f && toName != none()) {
        // The end is the later state itself: what does not blend (switches, visibility, the
        // materials) and what only it holds take its values with the rest.
        applySubState(toName, category);
    } else if (category == SubStateCategory::Materials || fromName == toName) {
        // Materials keep the from sub-state until progress reaches 1. Equal names mean that the
        // category holds still or has switched at once, so there is nothing to blend.
        applySubState(fromName, category);
    } else {
        switch (category) {
            case SubStateCategory::Lights:
                interpolatePropertySubStates(fromName, toName, progress, lightSubStates, currentLights);
                break;
            case SubStateCategory::Post:
                interpolatePropertySubStates(fromName, toName, progress, postSubStates, currentPost);
                break;
            case SubStateCategory::Environment:
                interpolatePropertySubStates(fromName, toName, progress, environmentSubStates,
                                             currentEnvironment);
                break;
            case SubStateCategory::Objects:
                interpolateObjectSubStates(*this, fromName, toName, progress);
                break;
            case SubStateCategory::Materials:
                break;
        }
        // The scene shows a blend: the next apply of any name applies in full.
        setAppliedName(category, QString());
        touch(category);
    }
    // Done last, because setting values above runs observers that may mark the category as
    // modified, and a transition is not an edit.
    flags(category) &= ~kSubStateModified;
}

void interpolateSceneStates(SubStateStore& store, const FiveNames& fromNames, const FiveNames& toNames,
                            float progress) {
    for (int32_t c = 0; c < kSubStateCategoryCount; ++c) {
        const SubStateCategory category = SubStateCategory(c);
        const int32_t position = positionOfCategory(category);
        store.applyTransition(fromNames[position], toNames[position], progress, category);
    }
}

// ---- Blending property sub-states

void interpolatePropertySubStates(const QString& fromName, const QString& toName, double progress,
                                  const SubStateStore::Named<PropertyValueMap>& subStates,
                                  PropertyValueMap& current) {
    const auto fromFound = subStates.find(fromName);
    const auto toFound = subStates.find(toName);
    // Without both maps the properties and current stay as they are.
    if (fromFound == subStates.end() || toFound == subStates.end()) return;
    // Copies: observers run inside setValue and may record into the maps.
    const PropertyValueMap from = fromFound->second;
    const PropertyValueMap to = toFound->second;

    PropertyValueMap next;
    std::map<LightEx*, SunBlend, std::less<LightEx*>> suns;
    // The from map leads: a property that only the to map holds is not touched here and gets its
    // value when progress reaches 1.
    for (const auto& [key, fromValue] : from) {
        Property& property = *key;
        const auto toEntry = to.find(key);
        if (toEntry == to.end()) {
            setUnlessEqual(property, fromValue);
            next.emplace(key, fromValue);
            continue;
        }
        const Variant& toValue = toEntry->second;
        if (fromValue.type() == VariantType::Date || fromValue.type() == VariantType::Time) {
            // Only the sun's date and time move, and together, as one moment.
            LightEx* light = lightOwningProperty(property);
            if (light && light->kind() == kSunLightType) {
                // Date and time are separate entries that may turn up in either order, so they are
                // gathered per light and set only after the loop. The key keeps two suns apart.
                SunBlend& blend = suns[light];
                RememberedValue& slot = fromValue.type() == VariantType::Date ? blend.date : blend.time;
                slot = {&property, fromValue, toValue};
            }
            // Dates and times never reach the general blending below, whoever owns them.
            continue;
        }
        if (fromValue == toValue) {
            setUnlessEqual(property, fromValue);
        } else {
            const Variant blended = fromValue.interpolate(toValue, float(progress));
            if (blended == fromValue)
                setUnlessEqual(property, blended);
            else
                property.setValue(blended);
        }
        // Read back from the property rather than taken from the blend, so current matches what
        // the property really holds.
        next.insert_or_assign(key, property.value());
    }

    for (auto& [light, blend] : suns) {
        // A date without its time (or the reverse) moves against the present value of the other.
        if (!blend.time.property) {
            Property* time = light->properties().findProperty("time");
            if (!time || time->value().type() != VariantType::Time) continue;
            // The same value on both sides adds no difference, so only the half found in the
            // sub-states makes the sun move.
            blend.time = {time, time->value(), time->value()};
        }
        if (!blend.date.property) {
            Property* date = light->properties().findProperty("date");
            if (!date || date->value().type() != VariantType::Date) continue;
            blend.date = {date, date->value(), date->value()};
        }
        const int64_t fromMoment =
            momentOf(Date::fromVariant(blend.date.from), Time::fromVariant(blend.time.from));
        const int64_t toMoment = momentOf(Date::fromVariant(blend.date.to), Time::fromVariant(blend.time.to));
        // Blending one moment keeps the direction right across midnight. From day 1, 22:00 to day
        // 2, 02:00 is 14400 seconds; at 0.5 the sun stands 7200 seconds on, at day 2, 00:00.
        // Blending the time by itself would run backwards from 22:00 to 02:00. Truncation drops
        // fractions of a second towards the start, whichever way the time runs.
        const int64_t seconds = toMoment - fromMoment;
        const int64_t moment = fromMoment + int64_t(std::trunc(double(seconds) * progress));
        Date date;
        Time time;
        splitMoment(moment, date, time);
        blend.date.property->setValue(date.toVariant());
        blend.time.property->setValue(time.toVariant());
        next.emplace(blend.date.property, blend.date.property->value());
        next.emplace(blend.time.property, blend.time.property->value());
    }
    // Replaced as a whole and only now, which also overrides anything observers recorded in
    // current during the sets.
    current = std::move(next);
}

// ---- Blending object sub-states

void interpolateObjectSubStates(SubStateStore& store, const QString& fromName, const QString& toName,
                                double progress) {
    Scene* scene = store.scene();
    SceneStateHost* host = store.host();

    ObjectTransformMap transforms;
    const auto fromTransforms = store.transformSubStates.find(fromName);
    const auto toTransforms = store.transformSubStates.find(toName);
    // If either sub-state has no transform map, no object is moved and currentTransforms ends up
    // empty.
    if (fromTransforms != store.transformSubStates.end() && toTransforms != store.transformSubStates.end()) {
        const ObjectTransformMap from = fromTransforms->second;
        const ObjectTransformMap to = toTransforms->second;
        for (const auto& [index, fromT] : from) {
            Transform result = fromT;
            const auto toEntry = to.find(index);
            // One-entry maps let a single transform use the same comparison as whole maps. Equal
            // ends keep the from transform unchanged, with no rounding from a blend.
            if (toEntry != to.end() && !transformMapsEqual({{index, fromT}}, {{index, toEntry->second}})) {
                const Transform& toT = toEntry->second;
                // Rotation goes through its own interpolation, since mixing matrix elements
                // linearly would distort the object on the way. Offsets are mixed linearly: x from
                // 2 to 6 at 0.25 gives 2 * 0.75 + 6 * 0.25 = 3.
                result.m = interpolateRotation(fromT.m, toT.m, progress, true);
                const float p = float(progress);
                result.offs = TsUtils::Vector{fromT.offs.x * (1 - p) + toT.offs.x * p,
                                              fromT.offs.y * (1 - p) + toT.offs.y * p,
                                              fromT.offs.z * (1 - p) + toT.offs.z * p};
            }
            // Compared with the last recorded placement, so an object already there is neither set
            // again nor reported as moved.
            const auto currentEntry = store.currentTransforms.find(index);
            const bool unchanged = currentEntry != store.currentTransforms.end() &&
                                   transformMapsEqual({{index, currentEntry->second}}, {{index, result}});
            if (!unchanged) {
                const Table<int32_t> one = singleIndexTable(index);
                if (scene) {
                    float w[12];
                    toWorld(result, w);
                    scene->setObjectTransform(&one, w);
                }
                if (host) host->markObjectsMoved(&one);
            }
            transforms[index] = result;
        }
    }

    // Visibility is never blended: the from sub-state's holds for the whole transition.
    ObjectVisibilityMap visibility;
    const auto fromVisibility = store.visibilitySubStates.find(fromName);
    if (fromVisibility != store.visibilitySubStates.end()) {
        visibility = fromVisibility->second;
        // The maps are compared as a whole: one differing object is enough for the visibility of
        // all of them to be sent again.
        if (visibility != store.currentVisibility) {
            for (const auto& [index, visible] : visibility) {
                const Table<int32_t> one = singleIndexTable(index);
                if (scene) scene->setObjectsVisible(&one, visible ? 1 : 0);
                if (host) host->onObjectsVisibilityChanged(&one, visible);
            }
        }
    } else {
        // The lookup is made for its side effect: operator[] creates an empty entry under the from
        // name. The local map stays empty, and so will currentVisibility.
        store.visibilitySubStates[fromName];
    }

    // These lookups also create empty entries for names without pivots, so the code below needs no
    // check for a missing map.
    const ObjectPivotMap fromPivots = store.pivotSubStates[fromName];
    const ObjectPivotMap toPivots = store.pivotSubStates[toName];
    ObjectPivotMap pivots;
    for (const auto& [index, fromP] : fromPivots) {
        PivotValue result = fromP;
        const auto toEntry = toPivots.find(index);
        // Each coordinate moves linearly: from 1 to 3 at 0.5 gives 1 + 2 * 0.5 = 2. A pivot that
        // only the from sub-state holds keeps its value.
        if (toEntry != toPivots.end() && toEntry->second != fromP)
            for (int k = 0; k < 3; ++k)
                result[k] = fromP[k] + (toEntry->second[k] - fromP[k]) * float(progress);
        const auto currentEntry = store.currentPivots.find(index);
        // An object without a recorded pivot counts as changed and is set in any case.
        if (currentEntry == store.currentPivots.end() || currentEntry->second != result) {
            const Table<int32_t> one = singleIndexTable(index);
            store.setWorldPivot(index, result);
            if (host) {
                host->updateGizmoTransform();
                host->markPivotsMoved(&one);
            }
        }
        pivots[index] = result;
    }
    // Runs even when no pivot changed in this step, as long as either sub-state holds pivots,
    // something is selected and the current tool is one of 2 to 5.
    if ((!fromPivots.empty() || !toPivots.empty()) && host && scene && !scene->selection().empty()) {
        const int32_t tool = host->currentTool();
        if (tool >= 2 && tool <= 5) host->updateGizmoTransform();
    }

    // Stored only at the end, because the loops above still compare against the values of the
    // previous step.
    store.currentTransforms = std::move(transforms);
    store.currentVisibility = std::move(visibility);
    store.currentPivots = std::move(pivots);
}

}  // namespace nebx
