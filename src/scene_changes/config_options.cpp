// "options", "post_process" and "additional_options", and the older "image_options" and
// "denoiser".
#include <algorithm>
#include <cmath>

#include "src/properties/option_table.h"
#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_list.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/scene_changes/config_sections.h"

namespace nebx {

namespace {

// Keeps the scene's own environment: reads every renderer option but those marked as the
// environment's.
class LoadFilterNoEnv : public PropertyList::LoadFilter {
public:
    // The category bits count only once fromProperty has recognised a renderer option, so a
    // property of another kind passes whatever its categories are.
    bool accept(const Property& property) const override {
        return !(RendererOptions::fromProperty(property) &&
                 (property.description().categories & OptionCategory::SceneEnvironment));
    }
};

// Sets an option read from the file, marked modified as the list's own reader does.
void setOption(PropertyList* list, const char* name, Variant value) {
    // A null list and an unknown name both end as no change, so callers can pass renderer.list or
    // post.list without a check.
    Property* p = list ? list->findProperty(name) : nullptr;
    if (!p) return;
    p->setValue(std::move(value));
    // The flag is added to those already set, since setFlags with the new one alone would drop the
    // others.
    p->setFlags(p->flags() | Property::PropModified);
}

// Stores an empty string and, unlike setOption, does not raise PropModified itself.
void clearOption(PropertyList* list, const char* name) {
    if (Property* p = list ? list->findProperty(name) : nullptr) p->setValue(Variant(""));
}

// A value that is no object is skipped and the list keeps what it holds. A null filter means that
// every option may be read.
void readList(PropertyList* list, const JsonValue& json, const PropertyList::LoadFilter* filter = nullptr) {
    if (list && json.IsObject()) list->loadFromJson(json, filter);
}

}  // namespace

// The three objects go into the root in the order "options", "post_process", "additional_options",
// which the golden file fixes. A null list still gives an empty object, so the members are there
// in any case.
void OptionsSection::write(ConfigSaveContext& doc, const RendererOptions& renderer,
                           const PostProcessOptions& post, const AdditionalOptions& additional) {
    JsonAllocator& a = doc.allocator();
    JsonValue options(rapidjson::kObjectType);
    if (renderer.list) renderer.list->saveToJson(options, a);
    // Has to follow saveToJson, because it works on the path members that call has just put into
    // the JSON.
    if (renderer.list) doc.makePathsPortable(options, *renderer.list);
    addValueMember(doc.root, "options", options, a);

    JsonValue postProcess(rapidjson::kObjectType);
    if (post.list) post.list->saveToJson(postProcess, a);
    if (post.list) doc.makePathsPortable(postProcess, *post.list);
    addValueMember(doc.root, "post_process", postProcess, a);

    // The editor's frameRate is not among the members written below; readAdditional takes it from
    // "sequence_fps_default" alone.
    const AnimationEditorState& e = additional.editor;
    JsonValue more(rapidjson::kObjectType);
    addDoubleMember(more, "anim_current_time", e.currentTime, a);
    addDoubleMember(more, "anim_mult_playback_speed", e.playbackSpeed, a);
    addBoolMember(more, "anim_ed_shot_mode", e.shotMode, a);
    addBoolMember(more, "anim_ed_auto_transition", e.autoTransition, a);
    addIntMember(more, "anim_ed_time_display", e.timeDisplay, a);
    addIntMember(more, "anim_ed_snap_frames", e.snapFrames, a);
    addBoolMember(more, "anim_auto_update_objects", additional.autoUpdateDynamicObjects, a);
    addFloatMember(more, "move_speed", additional.camMoveSpeed, a);
    // Written as 0 or 1, not as a JSON boolean: readAdditional asks for an integer and would pass
    // over true.
    addIntMember(more, "enable_collisions", additional.camCollisionsUI ? 1 : 0, a);
    addFloatMember(more, "avatar_height", additional.camAvatarHeight, a);
    addFloatMember(more, "step_ratio", additional.camStepHeightRatio, a);
    addIntMember(more, "num_test_aa_samples", additional.numTestAASamples, a);
    addValueMember(doc.root, "additional_options", more, a);
}

// Later sources win over earlier ones: first the clearing, then "options" and "post_process", then
// the single members of "additional_options", and last the older objects.
void OptionsSection::readOptions(ConfigLoadContext& doc, RendererOptions& renderer,
                                 PostProcessOptions& post) {
    JsonDocument& root = doc.root;
    JsonAllocator& a = doc.allocator();
    // Paths the file does not name are cleared, so that a scene never keeps a background
    // image or colour table of the one before.
    clearOption(renderer.list, "bg_image_path");
    clearOption(post.list, "lut_path");

    JsonValue options;
    getMemberValue(options, root, "options");
    JsonValue additional;
    getMemberValue(additional, root, "additional_options", &a);
    // A member of the wrong type becomes null and is from here on treated like an absent one.
    if (!options.IsObject()) options.SetNull();
    if (!additional.IsObject()) additional.SetNull();
    // Files named from the folder of the changes file are found there.
    doc.resolvePathMembers(options, renderer.list);
    doc.resolvePathMembers(additional, renderer.list);

    // The environment of the file replaces the scene's only when it differs from the
    // neutral one (sky mode 1, intensity 1, no image).
    int32_t mode = 1;
    // Mode and intensity start at the neutral values, so an absent or wrongly typed member counts
    // as neutral: an intensity of "2" in quotes leaves 1.
    float intensity = 1.0f;
    TsUtils::CharString envPath;
    bool pathInOptions = false;
    if (options.IsObject()) {
        getIntMember(options, "env_use_texture", mode);
        getFloatMember(options, "env_intensity", intensity);
        pathInOptions = getStringMember(options, "env_image_path", envPath);
    }
    // The older place is asked only when "options" holds no such string. An empty string there
    // counts as found, so with mode 1 and intensity 1 the environment stays neutral even if
    // "additional_options" names an image.
    if (!pathInOptions) getStringMember(additional, "env_image_path", envPath);
    const bool withEnvironment = mode != 1 || envPath.length() > 0 || intensity != 1.0f;
    // Mode 0 without an image path, for example, replaces the environment; without this the
    // scene's previous image would stay beside the new settings.
    if (withEnvironment) clearOption(renderer.list, "env_image_path");

    if (options.IsObject()) {
        const LoadFilterNoEnv noEnv;
        // With a neutral environment only the environment's options are held back; others, such as
        // "num_gi_bounces", are still read.
        readList(renderer.list, options, withEnvironment ? nullptr : &noEnv);
        // Runs after the list is read, as it tests the value now in the list. Floats near 20 lie
        // about 0.0000019 apart, so the tolerance admits 20 alone: 25 stays, and so does 20 from
        // version 4 on.
        if (doc.version <= 3 && renderer.list) {
            Property* p = renderer.list->findProperty("max_sec_intensity");
            if (p && std::fabs(p->getFloat() - 20.0f) < 0.000001f) p->setValue(p->description().defaultValue);
        }
    }

    JsonValue postProcess;
    getMemberValue(postProcess, root, "post_process");
    doc.resolvePathMembers(postProcess, post.list);
    readList(post.list, postProcess);

    // These members are set after the lists were read, so a path given here replaces one of the
    // same name from "options" or "post_process".
    if (additional.IsObject()) {
        int32_t noise = 0;
        // The file holds a number while the option is a boolean: 0 gives false, any other integer
        // true.
        if (getIntMember(additional, "animated_noise_pattern", noise))
            setOption(renderer.list, "animated_noise_pattern", Variant(noise != 0));
        TsUtils::CharString text;
        // Skipped for a neutral environment, so that the scene keeps its own image.
        if (withEnvironment && getStringMember(additional, "env_image_path", text))
            setOption(renderer.list, "env_image_path", Variant(text));
        if (getStringMember(additional, "bg_image_path", text))
            setOption(renderer.list, "bg_image_path", Variant(text));
        // Resolved here by itself, because "additional_options" was resolved against the
        // renderer's list and this option belongs to the post-processing list.
        if (getStringMember(additional, "lut_path", text))
            setOption(post.list, "lut_path", Variant(doc.resolvedPath(text)));
    }

    // Both older objects feed the post-processing list. On a shared name "denoiser" wins over
    // "image_options", and either wins over "post_process".
    for (const char* older : {"image_options", "denoiser"}) {
        JsonValue value;
        getMemberValue(value, root, older);
        doc.resolvePathMembers(value, post.list);
        readList(post.list, value);
    }
}

// Each target keeps its value when its member is absent or of the wrong type, so the caller's
// state serves as the default. The member is looked up in the root again, so readOptions must
// leave it there when it runs first.
void OptionsSection::readAdditional(ConfigLoadContext& doc, AdditionalOptions& additional) {
    JsonValue more;
    getMemberValue(more, doc.root, "additional_options", &doc.allocator());
    if (!more.IsObject()) return;
    AnimationEditorState& e = additional.editor;
    getDoubleMember(more, "anim_current_time", e.currentTime);
    // A speed the animation bar offers (0.01 to 10 times): 0 or less, or none a number holds,
    // would stand the timeline still or play it backwards under a field that shows otherwise.
    double speed = 0;
    // Read into a local first, so that a refused speed never reaches the editor: -2 leaves the old
    // speed, while 1e300 is finite and becomes 10.
    if (getDoubleMember(more, "anim_mult_playback_speed", speed) && speed > 0.0 && std::isfinite(speed))
        e.playbackSpeed = std::clamp(speed, kMinPlaybackSpeed, kMaxPlaybackSpeed);
    getBoolMember(more, "anim_ed_shot_mode", e.shotMode);
    getBoolMember(more, "anim_ed_auto_transition", e.autoTransition);
    getIntMember(more, "anim_ed_time_display", e.timeDisplay);
    getIntMember(more, "anim_ed_snap_frames", e.snapFrames);
    getBoolMember(more, "anim_auto_update_objects", additional.autoUpdateDynamicObjects);
    getFloatMember(more, "move_speed", additional.camMoveSpeed);
    int32_t collisions = 0;
    // The local keeps an absent member apart from a stored 0: only a member that was read may
    // switch collisions off.
    if (getIntMember(more, "enable_collisions", collisions)) additional.camCollisionsUI = collisions != 0;
    getFloatMember(more, "avatar_height", additional.camAvatarHeight);
    getFloatMember(more, "step_ratio", additional.camStepHeightRatio);
    getIntMember(more, "num_test_aa_samples", additional.numTestAASamples);
    getDoubleMember(more, "sequence_fps_default", e.frameRate);
}

}  // namespace nebx
