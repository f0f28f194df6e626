// The sun keys of the timeline's sun animation as the light panels and the animation editor
// keep them: a key per sun light whose date-and-time animation is on, holding the start and
// end date and time of its run.
#pragma once

#include <cstdint>
#include <functional>

namespace nebx {

class Property;
class Scene;
struct AppTimeline;

// The date and time properties of the sun light of an object index, or false when the index
// names no sun light (SunAnimation's lookup; this header stays free of Qt).
using SunLightLookup = std::function<bool(int32_t lightIndex, Property** date, Property** time)>;

// The date and time properties of the scene object uid when it is a light; false for an index
// outside the object table, a deleted object, or an object that is not a light.
bool sceneSunLight(Scene* scene, int32_t uid, Property** date, Property** time);

// Switches the sun animation of the light uid on (a key starting and ending at its present
// date and time; the first key gives the sun animation the scene animation's range, or 10
// seconds when that has no length) or off (its key removed, the last key moved into its place;
// with no key left the sun animation is cleared and the sun track holds only it again).
// Switching on an animated light, or off one without a key, changes nothing. True when a key
// was added or removed.
bool toggleSunKey(AppTimeline& timeline, int32_t uid, bool enabled, const SunLightLookup& sunLight);

// Copies the light's present date and time into the start (startKeyframe) or end of its key;
// false when the light has no key or is not a light.
bool updateSunKey(AppTimeline& timeline, int32_t uid, bool startKeyframe, const SunLightLookup& sunLight);

}  // namespace nebx
