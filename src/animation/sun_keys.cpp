/*
 * Adds, removes and refreshes the sun animation's keys, which are found by the light's object
 * index. Dates and times come through a lookup passed in by the caller, and sceneSunLight provides
 * the answer for a real scene. toggleSunKey must have created a light's key before updateSunKey
 * can change either end of it.
 */
#include "src/animation/sun_keys.h"

// The scene's headers go before Qt's, whose keyword macros clash with their members.
#include "src/properties/nebx_date_time.h"
#include "src/properties/property.h"
#include "src/scene/light_object.h"
#include "src/scene/scene.h"
#include "src/scene/scene_object_tree.h"

#include "src/animation/app_timeline.h"

namespace nebx {

namespace {

constexpr int32_t kLightMovable = 1;
constexpr double kDefaultSunAnimationLength = 10.0;

int32_t findKey(const SunAnimation& sun, int32_t uid) {
    for (int32_t i = 0; i < sun.sunKeys.count(); ++i)
        if (sun.sunKeys[i].lightIndex == uid) return i;
    return -1;
}

// The light's present date and time; false when there is no such light.
bool presentDateTime(const SunLightLookup& sunLight, int32_t uid, Date& date, Time& time) {
    Property* dateProperty = nullptr;
    Property* timeProperty = nullptr;
    // An empty lookup counts as no light; calling it would throw.
    if (!sunLight || !sunLight(uid, &dateProperty, &timeProperty)) return false;
    // A light may lack either property; that part then keeps the value the caller passed in.
    if (dateProperty) date = Date::fromVariant(dateProperty->value());
    if (timeProperty) time = Time::fromVariant(timeProperty->value());
    return true;
}

void setStart(SunKey& key, const Date& d, const Time& t) {
    key.startDay = d.day, key.startMonth = d.month, key.startYear = d.year;
    key.startHour = t.hours, key.startMinute = t.minutes, key.startSecond = t.seconds;
}

void setEnd(SunKey& key, const Date& d, const Time& t) {
    key.endDay = d.day, key.endMonth = d.month, key.endYear = d.year;
    key.endHour = t.hours, key.endMinute = t.minutes, key.endSecond = t.seconds;
}

}  // namespace

bool sceneSunLight(Scene* scene, int32_t uid, Property** date, Property** time) {
    if (!scene) return false;
    const SceneObjectTree& tree = scene->objectTree();
    // Has to come before the table is indexed with uid below.
    if (tree.isDeleted(uid)) return false;
    MovableObject* movable = tree.objects[uid].movable;
    // The kind check is what makes the cast to LightEx valid.
    if (!movable || movable->movableKind() != kLightMovable) return false;
    const auto* light = static_cast<const LightEx*>(movable);
    if (date) *date = light->prop(kLightDate);
    if (time) *time = light->prop(kLightTime);
    return true;
}

bool toggleSunKey(AppTimeline& timeline, int32_t uid, bool enabled, const SunLightLookup& sunLight) {
    SunAnimation& sun = timeline.sun;
    const int32_t found = findKey(sun, uid);
    if (found < 0) {
        Date date;
        Time time;
        // The lookup runs before a key is made, so a failure leaves the timeline unchanged.
        if (!enabled || !presentDateTime(sunLight, uid, date, time)) return false;
        SunKey key;
        key.lightIndex = uid;
        // Start and end are equal at first, so the light's run has no span until updateSunKey
        // changes one of them.
        setStart(key, date, time);
        setEnd(key, date, time);
        sun.sunKeys.add(key);
        // Only the first key sets the range; later ones leave it alone. A scene that starts at 2
        // with length 0 gives setRange(2, 10).
        if (sun.sunKeys.count() == 1) {
            const double length = timeline.scene.duration();
            sun.setRange(timeline.scene.start(), length != 0 ? length : kDefaultSunAnimationLength);
        }
        return true;
    }
    if (enabled) return false;
    // The order of keys is not kept: the last one fills the gap.
    const int32_t last = sun.sunKeys.count() - 1;
    // With three keys, removing index 0 copies key 2 there and cuts the count to 2. An index kept
    // from before may therefore name another light.
    if (found != last) sun.sunKeys[found] = sun.sunKeys[last];
    sun.sunKeys.setCount(last);
    if (sun.sunKeys.count() == 0) {
        sun.clear();
        timeline.sunTrack.clear();
        timeline.sunTrack.insertAnimation(&sun, -1);
    }
    return true;
}

bool updateSunKey(AppTimeline& timeline, int32_t uid, bool startKeyframe, const SunLightLookup& sunLight) {
    const int32_t found = findKey(timeline.sun, uid);
    Date date;
    Time time;
    if (found < 0 || !presentDateTime(sunLight, uid, date, time)) return false;
    // A reference into the list, so the change is made in place; it must not be held while keys
    // are added or removed.
    SunKey& key = timeline.sun.sunKeys[found];
    if (startKeyframe)
        setStart(key, date, time);
    else
        setEnd(key, date, time);
    return true;
}

}  // namespace nebx
