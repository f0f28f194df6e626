// The senders: each record the application filled becomes its generated message, packed into
// the envelope and sent. Only this file and the envelope's see the generated classes.
#include <algorithm>
#include <ctime>
#include <utility>

#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/telemetry_envelope.h"
#include "tamiro.pb.h"

namespace kestrix {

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
const char* const kRenderSettingsPostOptions[] = {
    "denoiser_duration",  "apply_filmic",   "bloom_on",      "apply_lut", "hsl_correction_on",
    "color_balance_on",   "chromatic_on",   "auto_exposure", "strength",  "spatial_filter_on",
    "temporal_filter_on", "temporal_aa_on", "iterations",    "exposure",  nullptr};

namespace {

namespace tt = morvekgroup::telemetrics::tamiro;

std::string utf8(const QString& text) { return text.toStdString(); }

QVariant valueOf(const std::map<std::string, QVariant>& options, const char* name) {
    const auto it = options.find(name);
    return it == options.end() ? QVariant() : it->second;
}

void fillRenderSettings(const RenderSettingsUsage& from, tt::RenderSettings& to) {
    const auto on = [&](const char* name) { return valueOf(from.rendererOptions, name).toBool(); };
    const auto count = [&](const char* name) {
        return uint32_t(std::max(0, valueOf(from.rendererOptions, name).toInt()));
    };
    const auto number = [&](const char* name) { return valueOf(from.rendererOptions, name).toFloat(); };
    const auto postOn = [&](const char* name) { return valueOf(from.postOptions, name).toBool(); };
    const auto postNumber = [&](const char* name) { return valueOf(from.postOptions, name).toFloat(); };

    tt::RenderSettings::PostSettings& post = *to.mutable_post();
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
    post.set_denoiser_iterations(uint32_t(std::max(0, valueOf(from.postOptions, "iterations").toInt())));
    post.set_exposure(postNumber("exposure"));
    post.set_denoiser_switch_samples(uint32_t(std::max(0, from.denoiser_switch_samples)));
    post.set_denoiser_offline_temporal(from.denoiser_offline_temporal);
    post.set_denoiser_mode(tt::RenderSettings::DenoiserMode(from.denoiser_mode));

    to.set_env(tt::RenderSettings::EnvType(from.env_type));
    to.set_env_clamped(on("env_clamp_tex_to_one"));
    to.set_env_importance(on("env_use_importance_sampling"));
    to.set_rtxdi_on(on("use_rtxdi"));
    if (to.rtxdi_on()) to.set_rtxdi_resampling_mode(count("rtxdi_resampling_mode"));
    to.set_lights_on(on("enable_lights"));
    to.set_lights_ambient_on(number("ambient_intensity") > 0.0f);
    to.set_lights_tree(on("enable_light_tree"));
    to.set_lights_tree_samples(count("light_tree_num_samples"));
    to.set_dof_on(from.dof_on);
    to.set_cam_use_focal_length(!from.cam_use_fov);
    to.set_cam_auto_vert_tilt(from.cam_auto_vert_tilt);
    to.set_cam_nondefault_tiltshift(from.non_default_tilt_shift);
    to.set_cam_clipping(from.cam_clipping);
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
    to.set_render_reflective_caustics(valueOf(from.rendererOptions, "enable_refl_caustics").toInt() != 0);
    to.set_render_pause_on_samples_reached(from.pause_on_samples_reached);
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
    adv.set_area_sampling(tt::RenderSettings::AdvancedSettings::AreaSampling(
        threeWayUsage(valueOf(from.rendererOptions, "light_rect_sampling_strategy").toInt())));
    adv.set_mis_mode(tt::RenderSettings::AdvancedSettings::MISMode(
        threeWayUsage(valueOf(from.rendererOptions, "mis_mode").toInt())));
    adv.set_dof_polygonal(from.dof_polygonal);

    tt::RenderSettings::MtlOverride& mtl = *to.mutable_mtl_override();
    mtl.set_mtl_override_on(on("enable_material_override"));
    mtl.set_use_reflection(on("mtl_override_use_refl"));
    mtl.set_use_refraction(on("mtl_override_use_refr"));
    mtl.set_use_bump(on("mtl_override_use_bump"));
    mtl.set_use_opacity(on("mtl_override_use_opacity"));
    mtl.set_use_self_illumination(on("mtl_override_use_self_illum"));
    to.mutable_clouds()->set_on(on("env_cloud_enable"));
    to.mutable_clouds()->set_ground_shadow_on(on("env_cloud_shadow_enable"));
    to.mutable_ao()->set_on(on("enable_ao"));
    to.mutable_ao()->set_double_sided(on("ao_double_sided"));
}

void fillSnapshot(const Snapshot& from, tt::Snapshot& to) {
    to.set_width(uint32_t(from.width));
    to.set_height(uint32_t(from.height));
    to.set_samples_max(uint32_t(from.samples_max));
    to.set_samples_reached(uint32_t(from.samples_reached));
    to.set_render_time_sec(float(from.time_sec));
    to.set_denoise_only_final_pass(from.denoise_final_only);
    fillRenderSettings(from.render_settings, *to.mutable_settings());
    to.set_cam_type(tt::Snapshot::CameraType(snapshotCameraType(from.cam_type)));
    to.set_png_alpha(from.png_alpha);
    to.set_output_format(tt::Snapshot::OutputFormat(from.output_format));
    to.set_initiated_from(tt::Snapshot::InitiatedFrom(from.initiated_from));
    tt::Snapshot::RenderElements& e = *to.mutable_render_elements();
    // Fields 1 to 15 are the mask's bits 0 to 14.
    const google::protobuf::Descriptor* d = e.GetDescriptor();
    const google::protobuf::Reflection* r = e.GetReflection();
    for (int i = 0; i < kUsageElementCount; ++i)
        r->SetBool(&e, d->FindFieldByNumber(i + 1), from.render_elements.elements[size_t(i)]);
    e.set_multi_mattes_count(uint32_t(from.render_elements.multi_mattes_count));
}

void fillWalkthrough(const Walkthrough& from, tt::Walkthrough& to) {
    to.set_fps(from.fps);
    to.set_duration_sec(from.duration_sec);
    to.set_video_format(tt::Walkthrough::VideoFormat(from.video_format));
    // The output description is known once the sequence has ended.
    if (from.completed) fillSnapshot(from.snapshot, *to.mutable_snapshot_settings());
}

void fillSceneEndMessage(const EventSceneEnd& from, tt::EventSceneEnd& to) {
    to.set_session_id(utf8(from.session_id));
    to.set_scene_id(utf8(from.scene_id));
    to.set_duration_sec(from.duration_sec);
    to.set_fps_min(from.fps_min);
    to.set_fps_max(from.fps_max);
    to.set_fps_avg(from.fps_avg);
    to.set_fps_median(from.fps_median);
    to.set_vram_gb_max(from.vram_gb_max);
    for (const Snapshot& s : from.snapshots) fillSnapshot(s, *to.add_snapshots());
    for (const Walkthrough& w : from.walkthroughs) fillWalkthrough(w, *to.add_walkthroughs());
    for (int32_t count : from.batch_render_count) to.add_batch_render_count(uint32_t(count));
    for (const QString& format : from.imported_asset_format) to.add_imported_asset_format(utf8(format));
    tt::EventSceneEnd::DominantResolution& res = *to.mutable_dominant_res();
    res.set_width(from.dominant_res.width);
    res.set_height(from.dominant_res.height);
    res.set_relative_time(from.dominant_res.relative_time);
    to.set_livelink_duration_sec(from.livelink_duration_sec);
    to.set_failed_broken_flag(from.failed_broken_flag);
}

int64_t nowSeconds() { return int64_t(std::time(nullptr)); }

}  // namespace

int TamiroTelemetry::sendSessionStart() {
    if (!optIn) return -1;
    return send(packTelemetryEvent(*m_sessionStart, nowSeconds()));
}

int TamiroTelemetry::sendSceneStart() {
    if (!optIn) return -1;
    tt::EventSceneStart& record = *m_sceneStart;
    record.set_session_id(m_sessionStart->session_id());
    record.set_sample_scene_name(
        QString::fromLatin1(std::exchange(nextSampleSceneName, QByteArray())).toStdString());
    record.mutable_exporter();
    record.mutable_scene_stats();
    const int id = send(packTelemetryEvent(record, nowSeconds()));
    record.Clear();
    countLoadedScene();
    sceneStartMs = sessionClock.elapsed();
    sceneClock.restart(1);
    m_sceneEndPending = true;
    return id;
}

int TamiroTelemetry::sendSceneSave(const SceneSaveUsage& save) {
    if (!optIn) return -1;
    tt::EventSceneSave record;
    record.set_session_id(m_sessionStart->session_id());
    record.set_scene_id(utf8(sceneId));
    record.set_no_save(save.no_save);
    fillRenderSettings(save.render_settings, *record.mutable_settings());
    record.set_changed_positions(uint32_t(save.changed_positions));
    record.set_changed_visibility(uint32_t(save.changed_visibility));
    record.set_changed_mtls(uint32_t(save.changed_materials));
    record.set_changed_lights(save.no_save ? 0u : uint32_t(save.changed_lights));
    record.set_merged_scenes(uint32_t(save.merged_scenes));
    record.set_saved_cameras(uint32_t(save.saved_cameras));
    record.set_changed_pivots(uint32_t(save.changed_pivots));
    record.set_deleted_objects(uint32_t(save.deleted_objects));
    record.set_added_astrel_unique(uint32_t(save.astrel_packages));
    return send(packTelemetryEvent(record, nowSeconds()));
}

int TamiroTelemetry::sendSceneEnd(const EventSceneEnd& end) {
    if (!optIn) return -1;
    tt::EventSceneEnd record;
    fillSceneEndMessage(end, record);
    return send(packTelemetryEvent(record, nowSeconds()));
}

int TamiroTelemetry::sendSessionEnd() {
    if (!optIn) return -1;
    tt::EventSessionEnd& record = *m_sessionEnd;
    record.set_session_id(m_sessionStart->session_id());
    record.set_duration_sec(usageWholeSeconds(sessionClock.elapsed()));
    // The asset browser's use, which its controller keeps.
    if (astrelBrowserUsed) {
        record.mutable_features()->set_astrel_browser_used(true);
        record.mutable_features()->set_astrel_browser_area(uint32_t(astrelBrowserArea));
    }
    return send(packTelemetryEvent(record, nowSeconds()));
}

}  // namespace kestrix
