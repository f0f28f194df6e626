// The senders: each record the application filled becomes its generated message, packed into
// the envelope and sent. Only this file and the envelope's see the generated classes.
#include <algorithm>
#include <ctime>
#include <utility>

#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/telemetry_envelope.h"
#include "tamiro.pb.h"

namespace kestrix {

namespace {

namespace tt = morvekgroup::telemetrics::tamiro;

}  // namespace

// The names fillRenderSettingsOptions asks its renderer reader for, ended by a null pointer so
// that a loop needs no count. A name added to or dropped from that function has to change here
// too, or the list and the record stop agreeing.
const char* const kRenderSettingsRendererOptions[] = {"env_clamp_tex_to_one",
                                                      "env_use_importance_sampling",
                                                      "use_rtxdi",
                                                      "rtxdi_resampling_mode",
                                                      "enable_lights",
                                                      "ambient_intensity",
                                                      "enable_light_tree",
                                                      "light_tree_num_samples",
                                                      "enable_gi",
                                                      "enable_refl",
                                                      "enable_refr",
                                                      "use_shading_graphs",
                                                      "use_shading_graphs_glossy_and_gi",
                                                      "use_shading_graphs_bump_and_normal_maps",
                                                      "enable_bump",
                                                      "clamp_sec_intensity",
                                                      "num_gi_bounces",
                                                      "num_refl_bounces",
                                                      "num_refr_bounces",
                                                      "noise_threshold",
                                                      "enable_clip_opacity_maps",
                                                      "enable_coat",
                                                      "enable_dynamic_textures",
                                                      "enable_refl_caustics",
                                                      "fog_enable",
                                                      "fog_enable_2",
                                                      "enable_transp_shadows",
                                                      "aa_filter",
                                                      "num_total_bounces",
                                                      "lc_enabled",
                                                      "lc_filter_primary_rays",
                                                      "lc_cell_size",
                                                      "lc_sample_limit",
                                                      "lc_retrace_threshold",
                                                      "num_area_light_samples",
                                                      "light_rect_sampling_strategy",
                                                      "mis_mode",
                                                      "enable_material_override",
                                                      "mtl_override_use_refl",
                                                      "mtl_override_use_refr",
                                                      "mtl_override_use_bump",
                                                      "mtl_override_use_opacity",
                                                      "mtl_override_use_self_illum",
                                                      "env_cloud_enable",
                                                      "env_cloud_shadow_enable",
                                                      "enable_ao",
                                                      "ao_double_sided",
                                                      nullptr};
// The same kind of null-terminated list for the names that fillRenderSettingsOptions asks of its
// second reader. Names such as "strength" or "exposure" carry no prefix, so they have to go to the
// post reader and not to the renderer's.
const char* const kRenderSettingsPostOptions[] = {
    "denoiser_duration",  "apply_filmic",   "bloom_on",      "apply_lut", "hsl_correction_on",
    "color_balance_on",   "chromatic_on",   "auto_exposure", "strength",  "spatial_filter_on",
    "temporal_filter_on", "temporal_aa_on", "iterations",    "exposure",  nullptr};

namespace {

// The wall clock in whole seconds, passed with each packed event. Durations are taken from
// sessionClock instead, so a change of the system time doesn't distort them.
int64_t nowSeconds() { return int64_t(std::time(nullptr)); }

}  // namespace

// Copies option values into the render settings message, asking one reader for the renderer's
// options and the other for the post-processing ones. The small lambdas below fix how an option's
// variant becomes a flag, a count or a float, so a new field should go through the one matching
// its type. Fields not set here keep what the message already held.
void fillRenderSettingsOptions(const RendererOptionReader& renderer, const RendererOptionReader& postReader,
                               RenderSettings& to) {
    // An empty reader is allowed: each of its options then reads as an invalid QVariant, which
    // converts to false, 0 or 0.0. Calling an empty std::function would throw instead.
    const auto read = [](const RendererOptionReader& reader, const char* name) {
        return reader ? reader(name) : QVariant();
    };
    const auto on = [&](const char* name) { return read(renderer, name).toBool(); };
    // Negative values become 0 before the cast to unsigned; without the clamp, -1 would be
    // recorded as 4294967295. Text that is not a number also gives 0, since toInt fails to 0.
    const auto count = [&](const char* name) { return uint32_t(std::max(0, read(renderer, name).toInt())); };
    const auto number = [&](const char* name) { return read(renderer, name).toFloat(); };
    const auto postOn = [&](const char* name) { return read(postReader, name).toBool(); };
    const auto postNumber = [&](const char* name) { return read(postReader, name).toFloat(); };

    // The mutable accessor creates the nested message when it is absent, so it is present in the
    // sent record even if each value in it is a default.
    tt::RenderSettings::PostSettings& post = *to.mutable_post();
    // There is no separate switch among the options read: a duration above zero is what counts as
    // on. A duration of 0 or a missing option gives off, and the duration itself is recorded
    // further down.
    post.set_denoiser_on(postNumber("denoiser_duration") > 0.0f);
    post.set_filmic_tonemap_on(postOn("apply_filmic"));
    post.set_bloom_on(postOn("bloom_on"));
    post.set_lut_on(postOn("apply_lut"));
    post.set_hue_saturation_on(postOn("hsl_correction_on"));
    post.set_color_balance_on(postOn("color_balance_on"));
    post.set_chromatic_aberration_on(postOn("chromatic_on"));
    post.set_auto_exposure_on(postOn("auto_exposure"));
    post.set_denoiser_duration(postNumber("denoiser_duration"));
    post.set_denoiser_strength(postNumber("strength"));
    post.set_denoiser_spatial(postOn("spatial_filter_on"));
    post.set_denoiser_temporal(postOn("temporal_filter_on"));
    post.set_denoiser_temporal_aa(postOn("temporal_aa_on"));
    // Read directly because the count lambda is bound to the renderer's reader; the clamp to 0 is
    // the same.
    post.set_denoiser_iterations(uint32_t(std::max(0, read(postReader, "iterations").toInt())));
    post.set_exposure(postNumber("exposure"));

    to.set_env_clamped(on("env_clamp_tex_to_one"));
    to.set_env_importance(on("env_use_importance_sampling"));
    to.set_rtxdi_on(on("use_rtxdi"));
    // Depends on the flag set on the line before, so the two must stay in this order. With the
    // flag off the mode isn't read, and the field is left as it was.
    if (to.rtxdi_on()) to.set_rtxdi_resampling_mode(count("rtxdi_resampling_mode"));
    to.set_lights_on(on("enable_lights"));
    // Another flag derived from an amount: an intensity of 0.2 records true, while 0 or a negative
    // one records false.
    to.set_lights_ambient_on(number("ambient_intensity") > 0.0f);
    to.set_lights_tree(on("enable_light_tree"));
    to.set_lights_tree_samples(count("light_tree_num_samples"));
    to.set_render_gi(on("enable_gi"));
    to.set_render_refl(on("enable_refl"));
    to.set_render_refr(on("enable_refr"));
    to.set_render_sgraph(on("use_shading_graphs"));
    to.set_render_secondary_sgraph(on("use_shading_graphs_glossy_and_gi"));
    to.set_render_bump_normal_sgraph(on("use_shading_graphs_bump_and_normal_maps"));
    to.set_render_bump(on("enable_bump"));
    to.set_render_clamp(on("clamp_sec_intensity"));
    to.set_render_bounces_gi(count("num_gi_bounces"));
    to.set_render_bounces_refl(count("num_refl_bounces"));
    to.set_render_bounces_refr(count("num_refr_bounces"));
    to.set_render_noise_threshold(number("noise_threshold"));
    to.set_render_opacity(on("enable_clip_opacity_maps"));
    to.set_render_coat(on("enable_coat"));
    to.set_render_dynamic_textures(on("enable_dynamic_textures"));
    // Compared as an integer rather than through toBool, so any nonzero number, such as 2, counts
    // as on.
    to.set_render_reflective_caustics(read(renderer, "enable_refl_caustics").toInt() != 0);
    to.set_fog1_on(on("fog_enable"));
    to.set_fog2_on(on("fog_enable_2"));

    tt::RenderSettings::AdvancedSettings& adv = *to.mutable_adv();
    adv.set_transp_shadows(on("enable_transp_shadows"));
    adv.set_aa_filter(on("aa_filter"));
    adv.set_total_bounces(count("num_total_bounces"));
    adv.set_lc_on(on("lc_enabled"));
    adv.set_lc_filter_primary(on("lc_filter_primary_rays"));
    adv.set_lc_grid_size(number("lc_cell_size"));
    adv.set_lc_samples(count("lc_sample_limit"));
    adv.set_lc_threshold(number("lc_retrace_threshold"));
    adv.set_area_num_samples(count("num_area_light_samples"));
    // The cast doesn't check its value, so threeWayUsage first brings it into 0 to 2. A stored 2
    // stays 2, while 7 or -1 becomes 0.
    adv.set_area_sampling(tt::RenderSettings::AdvancedSettings::AreaSampling(
        threeWayUsage(read(renderer, "light_rect_sampling_strategy").toInt())));
    adv.set_mis_mode(
        tt::RenderSettings::AdvancedSettings::MISMode(threeWayUsage(read(renderer, "mis_mode").toInt())));

    // The override's parts are recorded as they are set, even when the override itself is off, so
    // whoever reads the record has to look at mtl_override_on first.
    tt::RenderSettings::MtlOverride& mtl = *to.mutable_mtl_override();
    mtl.set_mtl_override_on(on("enable_material_override"));
    mtl.set_use_reflection(on("mtl_override_use_refl"));
    mtl.set_use_refraction(on("mtl_override_use_refr"));
    mtl.set_use_bump(on("mtl_override_use_bump"));
    mtl.set_use_opacity(on("mtl_override_use_opacity"));
    mtl.set_use_self_illumination(on("mtl_override_use_self_illum"));
    // Both lines reach the same nested message: the first call creates it if needed and the second
    // returns it again. The ambient occlusion pair below works the same way.
    to.mutable_clouds()->set_on(on("env_cloud_enable"));
    to.mutable_clouds()->set_ground_shadow_on(on("env_cloud_shadow_enable"));
    to.mutable_ao()->set_on(on("enable_ao"));
    to.mutable_ao()->set_double_sided(on("ao_double_sided"));
}

// Spreads a bit mask over the message's boolean fields by protobuf reflection, relying on field
// numbers and not on names. Renumbering those fields in the schema would therefore shift their
// meaning without a compile error. The multi-matte count comes separately, as a mask bit can't
// hold a number.
void fillRenderElements(uint32_t elementMask, int32_t matteCount, Snapshot& snapshot) {
    tt::Snapshot::RenderElements& e = *snapshot.mutable_render_elements();
    // Fields 1 to 15 are the mask's bits 0 to 14; the bits above are not elements.
    const google::protobuf::Descriptor* d = e.GetDescriptor();
    const google::protobuf::Reflection* r = e.GetReflection();
    // Bit i goes to field i + 1: a mask of 5 (binary 101) sets fields 1 and 3. Cleared bits are
    // written as false too, so flags left from an earlier fill don't survive. Each of these field
    // numbers has to exist and be a bool, since SetBool does not accept another type.
    for (int i = 0; i < kUsageElementCount; ++i)
        r->SetBool(&e, d->FindFieldByNumber(i + 1), (elementMask >> i) & 1u);
    // A negative count is recorded as 0 instead of wrapping to a huge unsigned value.
    e.set_multi_mattes_count(uint32_t(std::max(0, matteCount)));
}

// Returns -1 without sending when the user has not opted in, as the other senders do. The record
// is not cleared afterwards, because later events copy their session id from it.
int TamiroTelemetry::sendSessionStart() {
    if (!optIn) return -1;
    return send(packTelemetryEvent(*m_sessionStart, nowSeconds()));
}

// Completes and sends the scene-start record, then resets the per-scene state. Without consent it
// returns before touching anything, so the pending sample name, the clocks and the end-pending
// flag stay as they were.
int TamiroTelemetry::sendSceneStart() {
    if (!optIn) return -1;
    tt::EventSceneStart& record = *m_sceneStart;
    record.set_session_id(m_sessionStart->session_id());
    // The exchange takes the name and leaves an empty one behind, so a sample scene's name is
    // reported for one scene start and not repeated for the next.
    record.set_sample_scene_name(
        QString::fromLatin1(std::exchange(nextSampleSceneName, QByteArray())).toStdString());
    // Creates the two nested messages if nothing has filled them, so the event carries them even
    // when empty.
    record.mutable_exporter();
    record.mutable_scene_stats();
    const int id = send(packTelemetryEvent(record, nowSeconds()));
    // Cleared only after the record has been packed and sent; otherwise values of this scene would
    // turn up in the next one's event.
    record.Clear();
    countLoadedScene();
    // Keeps the scene's start as a position on the session clock, while the scene clock on the
    // next line begins anew for this scene.
    sceneStartMs = sessionClock.elapsed();
    sceneClock.restart(1);
    m_sceneEndPending = true;
    return id;
}

// Adds the session and scene ids to whatever the application put into the record. The settings
// message is created if absent, and the final clear readies the record for the next save.
int TamiroTelemetry::sendSceneSave() {
    if (!optIn) return -1;
    tt::EventSceneSave& record = *m_sceneSave;
    record.set_session_id(m_sessionStart->session_id());
    record.set_scene_id(sceneId.toStdString());
    record.mutable_settings();
    const int id = send(packTelemetryEvent(record, nowSeconds()));
    record.Clear();
    return id;
}

int TamiroTelemetry::sendSceneEnd() {
    if (!optIn) return -1;
    tt::EventSceneEnd& record = *m_sceneEnd;
    // Makes the nested message present even if no dominant resolution was recorded.
    record.mutable_dominant_res();
    const int id = send(packTelemetryEvent(record, nowSeconds()));
    record.Clear();
    return id;
}

// The duration is measured at the moment of the call, so this belongs at the end of the session.
// Whole seconds are counted up by one: 61500 ms is sent as 62, and even an immediate exit gives 1.
int TamiroTelemetry::sendSessionEnd() {
    if (!optIn) return -1;
    tt::EventSessionEnd& record = *m_sessionEnd;
    record.set_session_id(m_sessionStart->session_id());
    record.set_duration_sec(usageWholeSeconds(sessionClock.elapsed()));
    return send(packTelemetryEvent(record, nowSeconds()));
}

}  // namespace kestrix
