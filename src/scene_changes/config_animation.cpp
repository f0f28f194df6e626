// The timeline: playback resolution, frame rate, trims and the three tracks with their items.
// The document first: the hash tables it holds name a member "slots", which Qt's headers
// define away.
#include "src/scene_changes/config_sections.h"

#include <QString>
#include <cmath>

#include "src/animation/app_timeline.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"

namespace nebx {

namespace {

// The position in this table is the easingType value itself: write indexes by it and read searches
// for the name, so an easingType of 2 is saved as "out_quad" and comes back as 2. Reordering the
// entries would change the meaning of files already saved. Entry 0 doubles as the fallback.
constexpr const char* kEasingNames[] = {"linear", "in_quad", "out_quad", "in_out_quad"};

// Pairs a member name in the file with its bit in SceneAnimation::useFlags. Both write and read
// loop over the one table below, so a row added there is saved and loaded without further code.
struct UseFlag {
    const char* name;
    int32_t bit;
};
constexpr UseFlag kUseFlags[] = {
    {"use_camera", kAnimateCamera},
    {"use_lights", kAnimateLights},
    {"use_objects", kAnimateObjects},
    {"use_materials_and_textures", kAnimateMaterials},
    {"use_frame_interpolation", kAnimateFrameInterpolation},
};

// Gives the string that read compares against when it rebuilds a track, so the two must be changed
// together. An item of a kind not tested here gives null.
const char* itemType(const Animation* item) {
    if (qobject_cast<const CameraAnimation*>(item)) return "camera";
    if (qobject_cast<const CameraTransitionAnimation*>(item)) return "transition";
    if (qobject_cast<const NullAnimation*>(item)) return "pause";
    if (qobject_cast<const SceneAnimation*>(item)) return "scene";
    if (qobject_cast<const SunAnimation*>(item)) return "sun";
    return nullptr;
}

// Writes all six numbers, the second included, in the order that readDateTime expects them.
void addDateTime(JsonValue& object, const char* name, const int32_t (&values)[6], JsonAllocator& a) {
    JsonValue array(rapidjson::kArrayType);
    for (int32_t v : values) array.PushBack(v, a);
    addValueMember(object, name, array, a);
}

// Year, month, day, hour, minute and an optional second, all 32-bit integers.
bool readDateTime(const JsonValue& object, const char* name, int32_t (&out)[6]) {
    const JsonValue* v = findMember(object, name);
    // The second may be left out, so five values are enough; four or fewer make the whole date
    // unusable.
    if (!v || !v->IsArray() || v->Size() < 5) return false;
    // Set before the loop, so that a five-value array such as [2021, 6, 21, 12, 30] ends with
    // second 0, while a sixth value overwrites it.
    out[5] = 0;
    // Values after the sixth are ignored. One that is not a 32-bit integer fails the date with the
    // earlier elements of out already overwritten, so a caller must not use out after a false
    // return.
    for (rapidjson::SizeType i = 0; i < 6 && i < v->Size(); ++i)
        if (!jsonInt32((*v)[i], out[i])) return false;
    return true;
}

// Durations and trims from a file: finite and not negative, else as absent.
bool getSpanMember(const JsonValue& object, const char* name, double& out) {
    double d = 0;
    // On failure out keeps its value, which lets callers skip the setter and leave the timeline as
    // it was. Zero is accepted, -1 is not.
    if (!getDoubleMember(object, name, d) || !std::isfinite(d) || d < 0) return false;
    out = d;
    return true;
}

// Replaces the animation's keys with those in the item. The old keys go first, so an item without
// a "sun_keys" array ends with none. A key that cannot be read is skipped on its own and the ones
// after it are still taken, unlike a bad track item, which ends its track in read.
void readSunKeys(ConfigLoadContext& doc, const JsonValue& item, SunAnimation& sun) {
    sun.sunKeys.clear();
    const JsonValue* keys = findMember(item, "sun_keys");
    if (!keys || !keys->IsArray()) return;
    for (const JsonValue& k : keys->GetArray()) {
        const int32_t light = doc.resolveObjectReference(k);
        // A negative index means that the reference matched no object in the scene.
        if (light < 0) continue;
        // Left uninitialised on purpose of the check below: both arrays are read only after both
        // readDateTime calls have returned true, and each of those fills all six elements.
        int32_t start[6], end[6];
        if (!readDateTime(k, "sun_datetime_start", start) || !readDateTime(k, "sun_datetime_end", end))
            continue;
        SunKey key;
        key.lightIndex = light;
        key.startYear = start[0], key.startMonth = start[1], key.startDay = start[2];
        key.startHour = start[3], key.startMinute = start[4], key.startSecond = start[5];
        key.endYear = end[0], key.endMonth = end[1], key.endDay = end[2];
        key.endHour = end[3], key.endMinute = end[4], key.endSecond = end[5];
        sun.sunKeys.add(key);
    }
}

}  // namespace

// Adds the timeline's members to the document root: resolution, frame rate and trims, then one
// object per track with its on/off state and its items in playing order. What read needs to
// rebuild an item is its type string, its lengths and the members particular to that type.
void AnimationSection::write(ConfigSaveContext& doc, const AppTimeline& timeline, int32_t playbackWidth,
                             int32_t playbackHeight, const SceneChangesApp& app) {
    // A timeline without length leaves the root untouched, so its file has no animation members
    // and read keeps its defaults.
    if (timeline.tracks.duration() == 0) return;
    JsonDocument& root = doc.root;
    JsonAllocator& a = doc.allocator();
    JsonValue resolution(rapidjson::kObjectType);
    addIntMember(resolution, "animation_playback_width", playbackWidth, a);
    addIntMember(resolution, "animation_playback_height", playbackHeight, a);
    addValueMember(root, "animation_playback_resolution", resolution, a);
    // Kept in a local because the camera items below need it too, to turn seconds into frames.
    const double fps = timeline.tracks.fps();
    addDoubleMember(root, "animation_fps", fps, a);
    addDoubleMember(root, "animation_trim_start", timeline.tracks.startOffset(), a);
    addDoubleMember(root, "animation_trim_end", timeline.tracks.endOffset(), a);

    // The order is part of the file format: scene is 0, camera 1 and sun 2. The same index selects
    // the on/off state in the app, and read lists its groups in the same order.
    const AnimationGroupSequential* tracks[] = {&timeline.sceneTrack, &timeline.cameraTrack,
                                                &timeline.sunTrack};
    JsonValue trackArray(rapidjson::kArrayType);
    for (int32_t k = 0; k < 3; ++k) {
        JsonValue track(rapidjson::kObjectType);
        addBoolMember(track, "track_on", app.isTrackEnabled(k), a);
        JsonValue items(rapidjson::kArrayType);
        for (const Animation* item : tracks[k]->animations()) {
            JsonValue o(rapidjson::kObjectType);
            addTypeMember(o, itemType(item), a);
            // In full, as the trims: a float's rounding moves the cut after the item off its frame.
            addDoubleMember(o, "duration", item->duration(), a);
            // These trims belong to the single item; the ones written at the root belong to the
            // whole timeline.
            addDoubleMember(o, "trim_left", item->startOffset(), a);
            addDoubleMember(o, "trim_right", item->endOffset(), a);
            if (const auto* camera = qobject_cast<const CameraAnimation*>(item)) {
                // Marks a shot shorter than two frames. At 30 frames a second, 0.05 s is 1.5
                // frames and gives true, while 0.1 s is 3 frames and gives false.
                addBoolMember(o, "cam_transient", item->duration() * fps < 2.0, a);
                if (camera->camera) addQStringMember(o, "cam_name", camera->camera->objectName(), a);
            } else if (const auto* scene = qobject_cast<const SceneAnimation*>(item)) {
                // Each flag is written whether set or not, since read leaves a bit unchanged when
                // its member is absent; a stored false is what clears it.
                for (const UseFlag& f : kUseFlags)
                    addBoolMember(o, f.name, (scene->useFlags & f.bit) != 0, a);
            } else if (const auto* transition = qobject_cast<const CameraTransitionAnimation*>(item)) {
                // An easingType outside the table, such as 7, is saved as "linear" instead of
                // indexing past the end.
                const int32_t e = transition->easingType;
                JsonValue name(kEasingNames[e >= 0 && e < 4 ? e : 0], a);
                addValueMember(o, "interpolation", name, a);
            } else if (const auto* sun = qobject_cast<const SunAnimation*>(item)) {
                JsonValue keys(rapidjson::kArrayType);
                keys.Reserve(rapidjson::SizeType(sun->sunKeys.count()), a);
                for (const SunKey& key : sun->sunKeys) {
                    JsonValue k(rapidjson::kObjectType);
                    // Stores the light as a reference and not as a bare index; readSunKeys hands
                    // the same object to resolveObjectReference to find the light again.
                    doc.writeObjectReference(k, key.lightIndex);
                    addDateTime(k, "sun_datetime_start",
                                {key.startYear, key.startMonth, key.startDay, key.startHour, key.startMinute,
                                 key.startSecond},
                                a);
                    addDateTime(
                        k, "sun_datetime_end",
                        {key.endYear, key.endMonth, key.endDay, key.endHour, key.endMinute, key.endSecond},
                        a);
                    // PushBack moves the value and leaves k null, so every member has to be added
                    // before this call. The same holds for the items and tracks pushed below.
                    keys.PushBack(k, a);
                }
                addValueMember(o, "sun_keys", keys, a);
            }
            items.PushBack(o, a);
        }
        addValueMember(track, "track_items", items, a);
        trackArray.PushBack(track, a);
    }
    addValueMember(root, "animation_tracks", trackArray, a);
}

// Applies the timeline members to an existing timeline. An absent or unusable frame rate, trim or
// track list leaves the current state in place, while the resolution is reported in every case.
// Tracks are rebuilt item by item, and the first item that cannot be built ends its track with the
// items before it kept.
void AnimationSection::read(ConfigLoadContext& doc, AppTimeline& timeline, SceneChangesApp& app) {
    JsonDocument& root = doc.root;
    // The scene animation already on the track is reused, with the timeline's own as the fallback.
    // The search has to run before group.clear() below empties the track; the sun animation is
    // found the same way.
    SceneAnimation* sceneAnim = &timeline.scene;
    for (Animation* item : timeline.sceneTrack.animations())
        if (auto* s = qobject_cast<SceneAnimation*>(item)) {
            sceneAnim = s;
            break;
        }
    SunAnimation* sunAnim = &timeline.sun;
    for (Animation* item : timeline.sunTrack.animations())
        if (auto* s = qobject_cast<SunAnimation*>(item)) {
            sunAnim = s;
            break;
        }

    int32_t width = 0, height = 0;
    if (const JsonValue* r = findMember(root, "animation_playback_resolution")) {
        int32_t w = 0, h = 0;
        // Width and height count only as a pair: a width of 640 without a height leaves both at 0.
        if (getIntMember(*r, "animation_playback_width", w) &&
            getIntMember(*r, "animation_playback_height", h)) {
            width = w;
            height = h;
        }
    }
    // Called even when the file holds no resolution, then with 0 by 0.
    app.onTimelineResolutionChange(width, height, true);

    double fps = 0;
    if (getDoubleMember(root, "animation_fps", fps) && std::isfinite(fps) && fps > 0)
        timeline.tracks.setFps(fps, false);

    const JsonValue* tracks = findMember(root, "animation_tracks");
    // With fewer than two entries none of the tracks is cleared or changed.
    if (tracks && tracks->IsArray() && tracks->Size() >= 2) {
        AnimationGroupSequential* groups[] = {&timeline.sceneTrack, &timeline.cameraTrack,
                                              &timeline.sunTrack};
        // A file with two tracks leaves the sun track as it was. Entries after the third are
        // ignored, which keeps k within groups.
        const int32_t count = tracks->Size() >= 3 ? 3 : 2;
        for (int32_t k = 0; k < count; ++k) {
            AnimationGroupSequential& group = *groups[k];
            const JsonValue& track = (*tracks)[rapidjson::SizeType(k)];
            group.clear();
            // A track without "track_on" is switched on.
            bool on = true;
            getBoolMember(track, "track_on", on);
            app.setTrackEnabled(k, on);
            bool placed = false;  // the scene or sun animation
            // The item inserted last. A transition takes its starting camera from it, and a camera
            // uses it to complete the transition before it.
            Animation* previous = nullptr;
            const JsonValue* items = findMember(track, "track_items");
            const rapidjson::SizeType n = items && items->IsArray() ? items->Size() : 0;
            for (rapidjson::SizeType i = 0; i < n; ++i) {
                const JsonValue& o = (*items)[i];
                TsUtils::CharString type;
                // Ends the track instead of skipping the item, because later items may depend on
                // the one before them.
                if (!getStringMember(o, "type", type)) break;
                Animation* item = nullptr;
                bool readDuration = true;
                if (type == "pause") {
                    item = app.createNullAnimation();
                } else if (k == 0 && type == "scene") {
                    // There is a single scene animation to insert, so a second "scene" item ends
                    // the track.
                    if (placed) break;
                    placed = true;
                    item = sceneAnim;
                    // The stored duration is skipped for the scene animation, but its trims are
                    // still applied below.
                    readDuration = false;
                    for (const UseFlag& f : kUseFlags) {
                        bool b = false;
                        if (getBoolMember(o, f.name, b))
                            sceneAnim->useFlags =
                                b ? (sceneAnim->useFlags | f.bit) : (sceneAnim->useFlags & ~f.bit);
                    }
                } else if (k == 1 && type == "camera") {
                    TsUtils::CharString name;
                    getStringMember(o, "cam_name", name);
                    CameraConfig* camera =
                        app.findCameraConfig(QString::fromUtf8(name.c_str(), int(name.length())));
                    // Null unless the item directly before this camera is a transition.
                    auto* before = qobject_cast<CameraTransitionAnimation*>(previous);
                    auto* anim = camera ? app.createCameraAnimation(camera) : nullptr;
                    if (!anim) {
                        // The transition before a missing camera returns to where it came from.
                        if (before) before->setTo(before->from());
                        break;
                    }
                    // A transition is created knowing only its starting camera; its target is
                    // filled in here, once the next camera exists.
                    if (before) before->setTo(anim);
                    item = anim;
                } else if (k == 1 && type == "transition") {
                    // Only a camera directly before will do: with a pause in between, from is null
                    // and the track ends here.
                    auto* from = qobject_cast<CameraAnimation*>(previous);
                    auto* transition = from ? app.createCameraTransition(from) : nullptr;
                    if (!transition) break;
                    // The search starts at 1, so "linear", an unknown name or an absent member
                    // leaves the easing that the new transition came with.
                    TsUtils::CharString easing;
                    if (getStringMember(o, "interpolation", easing))
                        for (int32_t e = 1; e < 4; ++e)
                            if (easing == kEasingNames[e]) transition->easingType = e;
                    item = transition;
                } else if (k == 2 && type == "sun") {
                    // Tested before readSunKeys, so that a second "sun" item cannot replace the
                    // keys of the first.
                    if (placed) break;
                    placed = true;
                    item = sunAnim;
                    readSunKeys(doc, o, *sunAnim);
                }
                // Reached with null for an unknown type and for a known one on the wrong track,
                // such as "scene" on the camera track.
                if (!item) break;
                double value = 0;
                if (readDuration && getSpanMember(o, "duration", value)) item->setRange(0, value);
                if (getSpanMember(o, "trim_left", value)) item->setStartOffset(value);
                if (getSpanMember(o, "trim_right", value)) item->setEndOffset(value);
                group.insertAnimation(item);
                previous = item;
            }
            // Runs after an early break as well, so a rebuilt scene track still holds the scene
            // animation, at its end if no item placed it. The sun track gets the same treatment.
            if (k == 0 && !placed) group.insertAnimation(sceneAnim);
            if (k == 2 && !placed) group.insertAnimation(sunAnim);
        }
    }

    double trim = 0;
    if (getSpanMember(root, "animation_trim_start", trim)) timeline.tracks.setStartOffset(trim);
    if (getSpanMember(root, "animation_trim_end", trim)) timeline.tracks.setEndOffset(trim);
}

}  // namespace nebx
