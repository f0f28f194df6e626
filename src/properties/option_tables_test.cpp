// The two option tables against golden listings: order, count, slots, types, defaults,
// labels, flags and categories, then the finer attributes.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/properties/warning_catcher_test.h"

using nebx::PostProcessOptions;
using nebx::Property;
using nebx::PropertyDescription;
using nebx::PropertyDescriptionsManager;
using nebx::PropertyList;
using nebx::RendererOptions;
using nebx::Variant;
using nebx::VariantType;

namespace {

// One expected row of an option table, written in plain literals so that the listing shares no
// code with the tables it checks. The place of a row within its array is the expected registration
// position, which is a separate thing from the slot: rr_min_term_prob, for example, is registered
// 24th but lives in slot 26.
struct Golden {
    const char* name;
    // Slots count from 1, so the member sits at index slot - 1 of the slot array. The slots of a
    // listing run from 1 to its row count with no gap or repeat, and a new row has to keep that.
    int slot;
    VariantType type;
    const char* def;    // "true", "2", "0.01", "0.91 0.956 1.0", "" for strings
    // Null and "" mean different things here: null expects the label built from the name, as for
    // global_light_mult_color, while "" expects a label that is really empty, as for
    // light_tree_even_split_coeff.
    const char* label;  // null: made from the name
    // The whole flag word as a number, compared bit for bit. Rows with 8 are always saved, 1 marks
    // the read-only states, 2 the transient ones and 6 the developer options; 0 is used by the
    // scattering-fog rows that are saved once modified. The save test below derives its member
    // counts from these values.
    uint32_t flags;
    // The OptionCategory bits added up. The environment texture rows hold 3, which is
    // SceneEnvironment (1) plus EnvironmentState (2); the clay rows hold 4, the unrecorded
    // post-process rows 8 and the light sampling rows 16.
    uint32_t categories;
};

// Rows stand in registration order, not slot order, and moving one makes the check fail at every
// position it shifts. noise_threshold shows the difference: it has slot 12 but comes after
// _num_mattes, so the rows from slot 13 to slot 167 are nearly all one or more places ahead of
// their slot numbers.
const Golden kRendererGolden[] = {
    {"enable_gi", 1, VariantType::Bool, "true", "GI", 8, 0},
    {"enable_refl", 2, VariantType::Bool, "true", "Reflections", 8, 0},
    {"enable_coat", 3, VariantType::Bool, "true", "Coat", 8, 0},
    {"enable_refr", 4, VariantType::Bool, "true", "Refractions", 8, 0},
    {"num_gi_bounces", 5, VariantType::Int, "2", "GI bounces", 8, 0},
    {"num_refl_bounces", 6, VariantType::Int, "2", "Reflection bounces", 8, 0},
    {"num_refr_bounces", 7, VariantType::Int, "8", "Refraction bounces", 8, 0},
    {"num_total_bounces", 8, VariantType::Int, "15", "Total bounces", 8, 0},
    {"use_shading_graphs", 9, VariantType::Bool, "true", "Shading graph", 8, 0},
    {"enable_bump", 10, VariantType::Bool, "true", "Bump map", 8, 0},
    {"enable_normal_maps", 11, VariantType::Bool, "true", "Normal map", 8, 0},
    {"enable_clip_opacity_maps", 13, VariantType::Bool, "false", "Opacity maps (clip mode)", 8, 0},
    {"use_shading_graphs_glossy_and_gi", 14, VariantType::Bool, "false", "Shading graph for glossy/GI", 8, 0},
    {"use_shading_graphs_bump_and_normal_maps", 15, VariantType::Bool, "true",
     "Shading graph for normal maps", 8, 0},
    {"clamp_sec_intensity", 16, VariantType::Bool, "true", "Clamp secondary rays", 8, 0},
    {"max_sec_intensity", 17, VariantType::Float, "200", "Max. sec. intensity", 8, 0},
    {"enable_emission", 18, VariantType::Bool, "true", "Emission/Self-Illum", 8, 0},
    {"emission_mult", 19, VariantType::Float, "1", "Emission multiplier", 8, 0},
    {"min_refl_glossiness", 20, VariantType::Float, "0", "Min. refl. glossiness", 8, 0},
    {"global_bump_mult", 21, VariantType::Float, "1", "Bump map multiplier", 8, 0},
    {"global_normal_map_mult", 22, VariantType::Float, "1", "Normal map multiplier", 8, 0},
    {"enable_dynamic_textures", 23, VariantType::Bool, "true", "Enable dynamic textures", 8, 0},
    {"enable_rr_termination", 24, VariantType::Bool, "false", "Enable ray termination", 8, 0},
    {"rr_min_term_prob", 26, VariantType::Float, "0.05", "Min term. prob.", 8, 0},
    {"rr_max_term_prob", 27, VariantType::Float, "0.9", "Max term. prob.", 8, 0},
    {"enable_refl_caustics", 25, VariantType::Int, "1", "Reflective GI caustics", 8, 0},
    {"active_pixels_overlay", 28, VariantType::Bool, "false", "Active pixels overlay", 2, 0},
    {"hilight_transp_pixels", 29, VariantType::Bool, "false", "Transparency overlay", 2, 0},
    {"env_use_texture", 30, VariantType::Int, "1", "Environment mode", 8, 3},
    {"env_color", 33, VariantType::Color, "0.91 0.956 1.0", "Color", 8, 3},
    {"env_image_path", 31, VariantType::String, "", "Environment texture", 8, 3},
    {"env_intensity", 34, VariantType::Float, "1", "Intensity", 8, 3},
    {"env_clamp_tex_to_one", 35, VariantType::Bool, "false", "Clamp to 1", 8, 3},
    {"env_tex_rotation", 36, VariantType::Float, "0", "Rotation", 8, 3},
    {"env_tex_flip_hor", 37, VariantType::Bool, "false", "Flip horizontally", 8, 3},
    {"env_use_importance_sampling", 38, VariantType::Bool, "true", "Environment importance sampling", 8, 0},
    {"env_image_path_error", 32, VariantType::String, "", "Image error", 1, 0},
    {"env_has_sun", 39, VariantType::Bool, "false", "Env has sun", 1, 0},
    {"env_cloud_enable", 40, VariantType::Bool, "false", "Enable clouds", 8, 2},
    {"env_cloud_shadow_enable", 41, VariantType::Bool, "true", "Ground shadows", 8, 2},
    {"env_cloud_density", 42, VariantType::Float, "0.5", "Density", 8, 2},
    {"env_cloud_variety", 43, VariantType::Float, "0.5", "Variety", 8, 2},
    {"env_cloud_cirrus_amount", 44, VariantType::Float, "0.5", "Cirrus amount", 8, 2},
    {"env_cloud_num_contrails", 45, VariantType::Int, "2", "Number of contrails", 8, 2},
    {"env_cloud_offset_x", 46, VariantType::Float, "0", "Offset X", 8, 2},
    {"env_cloud_offset_y", 47, VariantType::Float, "0", "Offset Y", 8, 2},
    {"env_cloud_phase_x", 48, VariantType::Float, "0", "Phase X", 8, 2},
    {"env_cloud_phase_y", 49, VariantType::Float, "0", "Phase Y", 8, 2},
    {"env_cloud_start", 50, VariantType::Float, "1000", "Start height", 8, 2},
    {"env_cloud_range", 51, VariantType::Float, "500", "Thickness", 8, 2},
    {"wind_angle", 52, VariantType::Float, "0", "Wind direction angle", 8, 2},
    {"wind_magnitude", 53, VariantType::Float, "0.25", "Wind intensity", 8, 2},
    {"fog_enable", 54, VariantType::Bool, "false", "Enable simple fog 1", 8, 2},
    {"fog_range_km", 56, VariantType::Float, "10", "Fog visibility range", 8, 2},
    {"fog_height_meters", 58, VariantType::Float, "500", "Fog height", 8, 2},
    {"fog_start_meters", 60, VariantType::Float, "0", "Fog start distance", 8, 2},
    {"fog_max_opacity", 62, VariantType::Float, "1", "Fog max opacity", 8, 2},
    {"fog_color", 64, VariantType::Color, "0.41 0.6 0.78", "Fog color", 8, 2},
    {"fog_enable_2", 55, VariantType::Bool, "false", "Enable simple fog 2", 8, 2},
    {"fog_range_km_2", 57, VariantType::Float, "0.5", "Fog visibility range (2)", 8, 2},
    {"fog_height_meters_2", 59, VariantType::Float, "100", "Fog height (2)", 8, 2},
    {"fog_start_meters_2", 61, VariantType::Float, "0", "Fog start distance (2)", 8, 2},
    {"fog_max_opacity_2", 63, VariantType::Float, "1", "Fog max opacity (2)", 8, 2},
    {"fog_color_2", 65, VariantType::Color, "0.78 0.78 0.78", "Fog color (2)", 8, 2},
    {"scatter_fog_enable", 66, VariantType::Bool, "false", "Enable scattering fog", 0, 2},
    {"scatter_fog_color", 67, VariantType::Color, "0.85 0.85 0.85", "Fog color", 0, 2},
    {"scatter_fog_distance_meters", 68, VariantType::Float, "10", "Fog distance", 0, 2},
    {"scatter_fog_transparency", 69, VariantType::Color, "0.375 0.375 0.375", "Fog transparency", 0, 2},
    {"scatter_fog_emission", 70, VariantType::Color, "0 0 0", "Fog emission", 0, 2},
    {"scatter_fog_height_meters", 71, VariantType::Float, "10", "Fog height", 0, 2},
    {"scatter_fog_start_meters", 72, VariantType::Float, "0", "Fog start", 0, 2},
    {"scatter_fog_end_meters", 73, VariantType::Float, "0", "Fog end", 0, 2},
    {"scatter_fog_light_boost", 74, VariantType::Float, "1", "Fog light boost", 0, 2},
    {"scatter_fog_max_opacity", 75, VariantType::Float, "1", "Fog max opacity", 0, 2},
    {"scatter_fog_affect_sec_rays", 76, VariantType::Bool, "false", "Affect secondary rays", 0, 2},
    {"scatter_fog_scatter_gi", 77, VariantType::Bool, "false", "Scatter GI", 0, 2},
    {"scatter_fog_only_inf_direct_lights", 78, VariantType::Bool, "false",
     "Scatter only infinite direct lights", 0, 2},
    {"scatter_fog_tex_mode", 79, VariantType::Int, "0", "Texture mode", 0, 2},
    {"scatter_fog_color_tex_mult", 80, VariantType::Float, "1", "Color tex mult", 0, 2},
    {"scatter_fog_emission_tex_mult", 81, VariantType::Float, "1", "Emission tex mult", 0, 2},
    {"scatter_fog_tex_size_meters", 87, VariantType::Float, "0.5", "Smoke size", 0, 2},
    {"scatter_fog_tex_num_iterations", 88, VariantType::Int, "2", "Smoke num iterations", 0, 2},
    {"scatter_fog_tex_exponent", 89, VariantType::Float, "1.5", "Smoke exponent", 0, 2},
    {"scatter_fog_tex_enable_ground_fog", 90, VariantType::Bool, "true", "Ground fog", 0, 2},
    {"scatter_fog_tex_ground_fog_distance", 91, VariantType::Float, "0.1", "Ground fog distance", 0, 2},
    {"scatter_fog_tex_ground_fog_height", 92, VariantType::Float, "0.25", "Ground fog height", 0, 2},
    {"scatter_fog_tex_ground_fog_transition", 93, VariantType::Float, "0", "Ground fog transition", 0, 2},
    {"scatter_fog_raymarch_step_size_meters", 84, VariantType::Float, "0.3", "Raymarch step size", 0, 2},
    {"scatter_fog_raymarch_cutoff", 85, VariantType::Float, "0.001", "Raymarch cutoff threshold", 0, 2},
    {"scatter_fog_raymarch_max_steps", 86, VariantType::Int, "80", "Raymarch max steps", 0, 2},
    {"scatter_fog_has_color_tex", 82, VariantType::Bool, "false", "Has color tex", 1, 2},
    {"scatter_fog_has_emission_tex", 83, VariantType::Bool, "false", "Has emission tex", 1, 2},
    {"ambient_color", 94, VariantType::Color, "1 1 1", "Ambient light color", 8, 16},
    {"ambient_intensity", 95, VariantType::Float, "0", "Ambient light intensity", 8, 16},
    {"enable_lights", 96, VariantType::Bool, "true", "Enable lights", 8, 16},
    {"enable_light_tree", 97, VariantType::Bool, "true", "Enable lights tree", 8, 16},
    {"light_tree_even_split_coeff", 98, VariantType::Float, "0.5", "", 8, 16},
    {"light_tree_clamp_threshold", 99, VariantType::Float, "0.1", "", 8, 16},
    {"light_tree_num_samples", 100, VariantType::Int, "1", "Lights tree samples", 8, 16},
    {"global_light_mult", 101, VariantType::Float, "1", "Global light multiplier", 8, 16},
    {"global_light_mult_color", 102, VariantType::Color, "1 1 1", nullptr, 8, 16},
    {"enable_transp_shadows", 103, VariantType::Bool, "true", "Transparent shadows", 8, 16},
    {"num_area_light_samples", 105, VariantType::Int, "1", "Area light samples", 8, 16},
    {"light_rect_sampling_strategy", 106, VariantType::Int, "0", "Rect. light sampling", 8, 16},
    {"use_rtxdi", 107, VariantType::Bool, "false", "Direct light reservoir (re)sampling", 8, 16},
    {"rtxdi_resampling_mode", 114, VariantType::Int, "2", "Resampling", 8, 16},
    {"rtxdi_enable_local_light_importance_sampling", 112, VariantType::Bool, "false",
     "Local light importance sampling", 8, 16},
    {"rtxdi_bias_correction_mode", 113, VariantType::Int, "2", "Bias correction mode", 8, 16},
    {"rtxdi_num_initial_samples", 108, VariantType::Int, "8", "Initial samples", 8, 16},
    {"rtxdi_num_spatial_samples", 109, VariantType::Int, "1", "Spatial samples", 8, 16},
    {"rtxdi_num_final_samples", 110, VariantType::Int, "1", "Final light samples", 8, 16},
    {"rtxdi_max_render_passes", 111, VariantType::Int, "0", "Max render passes", 8, 16},
    {"rtxdi_depth_threshold", 115, VariantType::Float, "0.1", "Depth Threshold", 8, 16},
    {"rtxdi_normal_threshold", 116, VariantType::Float, "0.5", "Normal Threshold", 8, 16},
    {"rtxdi_disocclusion_boost", 117, VariantType::Int, "8", "Disocclusion Boost", 8, 16},
    {"rtxdi_spatial_sampling_radius", 118, VariantType::Int, "32", "Spatial Sampling Radius", 8, 16},
    {"rtxdi_max_history_length", 119, VariantType::Int, "10", "Max History Length", 8, 16},
    {"rtxdi_enable_permutation_sampling", 120, VariantType::Bool, "true", "Permutation Sampling", 8, 16},
    {"rtxdi_discard_invisible_samples", 121, VariantType::Bool, "false", "Discard Invisible Samples", 8, 16},
    {"rtxdi_regir_on", 122, VariantType::Bool, "true", "Enable spatial importance", 8, 16},
    {"rtxdi_regir_build_samples", 123, VariantType::Int, "8", "ReGIR build samples", 8, 16},
    {"rtxdi_debug_half_screen", 124, VariantType::Bool, "false", "Half screen", 8, 16},
    {"rtxdi_debug_toggle", 125, VariantType::Bool, "true", "Debug toggle (MIS)", 8, 16},
    {"rtxdi_debug_toggle2", 126, VariantType::Bool, "true", "Debug toggle (BRDF)", 8, 16},
    {"rtxdi_debug_options", 127, VariantType::Int, "0", "Various Debug Options", 8, 16},
    {"mis_mode", 104, VariantType::Int, "0", "MIS Mode", 2, 0},
    {"enable_ao", 128, VariantType::Bool, "false", "Ambient occlusion", 8, 2},
    {"ao_occluded_color", 129, VariantType::Color, "0 0 0", "Occluded color", 8, 2},
    {"ao_unoccluded_color", 130, VariantType::Color, "1 1 1", "Unoccluded color", 8, 2},
    {"ao_radius", 131, VariantType::Float, "10", "Radius", 8, 2},
    {"ao_distribution", 132, VariantType::Float, "0", "Distribution", 8, 2},
    {"ao_falloff", 133, VariantType::Float, "0", "Falloff", 8, 2},
    {"ao_bias_x", 134, VariantType::Float, "0", "Bias X", 8, 2},
    {"ao_bias_y", 135, VariantType::Float, "0", "Bias Y", 8, 2},
    {"ao_bias_z", 136, VariantType::Float, "0", "Bias Z", 8, 2},
    {"ao_affect_alpha", 137, VariantType::Bool, "false", "Affect alpha", 8, 2},
    {"ao_invert", 138, VariantType::Bool, "false", "Invert", 8, 2},
    {"ao_double_sided", 139, VariantType::Bool, "false", "Double sided", 8, 2},
    {"ao_num_samples", 140, VariantType::Int, "1", "Num samples", 8, 2},
    {"ao_enable_glossy_gi", 141, VariantType::Bool, "true", "Enable for glossy/GI", 8, 2},
    {"lc_enabled", 142, VariantType::Bool, "true", "Light cache", 8, 0},
    {"lc_filter_primary_rays", 143, VariantType::Bool, "false", "LC filter primary", 8, 0},
    {"lc_cell_size", 144, VariantType::Float, "0.04", "LC cell size", 8, 0},
    {"lc_sample_limit", 145, VariantType::Int, "256", "LC sample limit", 8, 0},
    {"lc_retrace_threshold", 146, VariantType::Float, "1", "LC retrace threshold", 8, 0},
    {"bg_mode", 147, VariantType::Int, "0", "Mode", 8, 2},
    {"bg_image_path", 148, VariantType::String, "", "Image", 8, 2},
    {"bg_color", 150, VariantType::Color, "0 0 0", "Color", 8, 2},
    {"bg_mapping", 151, VariantType::Int, "0", "Mapping", 8, 2},
    {"bg_rotation", 152, VariantType::Float, "0", "Rotation", 8, 2},
    {"bg_fit", 153, VariantType::Int, "0", "Fit", 8, 2},
    {"bg_intensity", 154, VariantType::Float, "1", "Intensity", 8, 2},
    {"bg_use_for_refr_and_mirror", 155, VariantType::Bool, "true", "Use for refraction/mirror reflection", 8,
     2},
    {"bg_image_path_error", 149, VariantType::String, "", "Image error", 1, 0},
    {"enable_material_override", 156, VariantType::Bool, "false", "Clay mode", 8, 4},
    {"mtl_override_color", 157, VariantType::Color, "0.5 0.5 0.5", "Clay color", 8, 4},
    {"mtl_override_use_refl", 158, VariantType::Bool, "true", "Use reflection", 8, 4},
    {"mtl_override_use_refr", 159, VariantType::Bool, "true", "Use refraction", 8, 4},
    {"mtl_override_use_bump", 160, VariantType::Bool, "true", "Use bump", 8, 4},
    {"mtl_override_use_opacity", 161, VariantType::Bool, "true", "Use opacity", 8, 4},
    {"mtl_override_use_self_illum", 162, VariantType::Bool, "true", "Use self illumination", 8, 4},
    {"aa_filter", 163, VariantType::Bool, "false", "AA filter", 8, 0},
    {"animated_noise_pattern", 164, VariantType::Bool, "true", "Animated noise pattern", 8, 0},
    {"max_scene_depth", 165, VariantType::Float, "1", nullptr, 1, 0},
    {"_render_element_flags", 166, VariantType::Int, "0", nullptr, 8, 0},
    {"_num_mattes", 167, VariantType::Int, "0", nullptr, 8, 0},
    {"noise_threshold", 12, VariantType::Float, "0.01", "Noise threshold", 8, 0},
    {"load_compact_blases", 168, VariantType::Bool, "true", "Compact BLASes on load", 6, 0},
    {"debug_mode", 169, VariantType::Int, "0", nullptr, 6, 0},
    {"debug_heat_map_mult", 170, VariantType::Int, "0", "Heatmap scale", 6, 0},
    {"debug_mc_sample_radius", 171, VariantType::Int, "0", "Sample radius", 6, 0},
    {"debug_mc_pixel_x", 172, VariantType::Int, "0", "Pixel X", 6, 0},
    {"debug_mc_pixel_y", 173, VariantType::Int, "0", "Pixel Y", 6, 0},
    {"debug_mc_draw_pixel_grid", 174, VariantType::Bool, "false", "Draw pixel grid", 6, 0},
    {"debug_mc_grid_size", 175, VariantType::Int, "10", "Grid size", 6, 0},
    {"debug_mc_show_only_last", 176, VariantType::Bool, "false", "Show only last", 6, 0},
    {"debug_mc_num_aa_samples", 177, VariantType::Int, "1", "AA samples", 6, 0},
    {"debug_mc_lev1_samples", 178, VariantType::Int, "0", "Level 1 samples", 6, 0},
    {"debug_mc_lev2_samples", 179, VariantType::Int, "0", "Level 2 samples", 6, 0},
    {"debug_mc_lev3_samples", 180, VariantType::Int, "0", "Level 3 samples", 6, 0},
    {"debug_env_show_diff", 181, VariantType::Bool, "false", "Show diff reconstructed/original", 6, 0},
    {"debug_env_diff_mult", 182, VariantType::Float, "1", "Diff multiplier", 6, 0},
    {"debug_env_draw_samples", 183, VariantType::Bool, "true", "Draw samples", 6, 0},
    {"debug_env_num_samples", 184, VariantType::Int, "128", "Num samples", 6, 0},
};

// The same layout for the post-process options. lut_path_error breaks the slot order here: it has
// slot 18 but is registered 20th, after lut_amount and lut_colorspace. auto_exposure_time has
// flags 10, the always-save bit (8) together with the transient bit (2), and the save test shows
// that the transient bit wins.
const Golden kPostGolden[] = {
    {"auto_exposure", 1, VariantType::Bool, "false", nullptr, 8, 0},
    {"auto_exposure_time", 2, VariantType::Float, "1", nullptr, 10, 0},
    {"auto_exposure_clamp", 3, VariantType::Float, "1000", nullptr, 8, 0},
    {"apply_exposure", 4, VariantType::Bool, "true", "Exposure corrections", 8, 0},
    {"exposure", 5, VariantType::Float, "0", "Exposure bias", 8, 0},
    {"hilight_burn", 6, VariantType::Float, "1", "Highlight burn", 8, 0},
    {"contrast", 7, VariantType::Float, "0", "Contrast", 8, 0},
    {"apply_filmic", 8, VariantType::Bool, "false", "Filmic tonemap", 8, 0},
    {"filmic_type", 9, VariantType::Int, "1", "Type", 8, 0},
    {"filmic_gamma", 10, VariantType::Float, "1", "Gamma", 8, 0},
    {"hable_shoulder_strength", 11, VariantType::Float, "0.15", "Shoulder strength", 8, 0},
    {"hable_linear_strength", 12, VariantType::Float, "0.15", "Linear strength", 8, 0},
    {"hable_linear_angle", 13, VariantType::Float, "0.1", "Linear angle", 8, 0},
    {"hable_toe_strength", 14, VariantType::Float, "0.2", "Toe strength", 8, 0},
    {"hable_white_point", 15, VariantType::Float, "11.2", "White point", 8, 0},
    {"apply_lut", 16, VariantType::Bool, "false", "LUT", 8, 0},
    {"lut_path", 17, VariantType::String, "", "LUT file", 8, 0},
    {"lut_amount", 19, VariantType::Float, "1", "Amount", 8, 0},
    {"lut_colorspace", 20, VariantType::Int, "1", "Color space", 8, 0},
    {"lut_path_error", 18, VariantType::String, "", "LUT error", 1, 0},
    {"hsl_correction_on", 21, VariantType::Bool, "false", "Hue / Saturation", 8, 0},
    {"hsl_correction_H", 22, VariantType::Float, "0", "Hue", 8, 0},
    {"hsl_correction_S", 23, VariantType::Float, "0", "Saturation", 8, 0},
    {"hsl_correction_L", 24, VariantType::Float, "0", "Lightness", 8, 0},
    {"color_balance_on", 25, VariantType::Bool, "false", "Color balance", 8, 0},
    {"color_balance_shadows_r", 26, VariantType::Float, "0", "Cyan - Red", 8, 0},
    {"color_balance_shadows_g", 27, VariantType::Float, "0", "Magenta - Green", 8, 0},
    {"color_balance_shadows_b", 28, VariantType::Float, "0", "Yellow - Blue", 8, 0},
    {"color_balance_midtones_r", 29, VariantType::Float, "0", "Cyan - Red", 8, 0},
    {"color_balance_midtones_g", 30, VariantType::Float, "0", "Magenta - Green", 8, 0},
    {"color_balance_midtones_b", 31, VariantType::Float, "0", "Yellow - Blue", 8, 0},
    {"color_balance_highlights_r", 32, VariantType::Float, "0", "Cyan - Red", 8, 0},
    {"color_balance_highlights_g", 33, VariantType::Float, "0", "Magenta - Green", 8, 0},
    {"color_balance_highlights_b", 34, VariantType::Float, "0", "Yellow - Blue", 8, 0},
    {"color_balance_all_r", 35, VariantType::Float, "0", "Cyan - Red", 8, 0},
    {"color_balance_all_g", 36, VariantType::Float, "0", "Magenta - Green", 8, 0},
    {"color_balance_all_b", 37, VariantType::Float, "0", "Yellow - Blue", 8, 0},
    {"chromatic_on", 38, VariantType::Bool, "false", "Chromatic aberration", 8, 0},
    {"chromatic_value", 39, VariantType::Float, "0", "Value", 8, 0},
    {"denoiser_duration", 40, VariantType::Float, "1", "Denoiser amount", 8, 8},
    {"temporal_filter_on", 41, VariantType::Bool, "true", "Temporal denoising", 8, 8},
    {"spatial_filter_on", 42, VariantType::Bool, "true", "Spatial denoising", 8, 8},
    {"iterations", 43, VariantType::Int, "5", "Denoiser spatial iterations", 8, 8},
    {"strength", 44, VariantType::Float, "0.5", "Denoiser spatial strength", 8, 8},
    {"temporal_aa_on", 45, VariantType::Bool, "true", "Temporal antialiasing", 8, 8},
    {"overscan_x", 46, VariantType::Int, "0", "Horizontal overscan", 8, 8},
    {"overscan_y", 47, VariantType::Int, "0", "Vertical overscan", 8, 8},
    {"ai_first_sample", 48, VariantType::Int, "10", "AI denoiser first sample", 6, 8},
    {"skip_denoising", 49, VariantType::Bool, "false", "Skip denoising", 6, 8},
    {"bloom_on", 50, VariantType::Bool, "true", "Bloom", 8, 0},
    {"bloom_intensity", 51, VariantType::Float, "0.3", "Intensity", 8, 0},
    {"bloom_threshold", 52, VariantType::Float, "1", "Threshold", 8, 0},
    {"bloom_iterations", 53, VariantType::Int, "5", "Iterations (spread)", 8, 0},
    {"motion_blur_on", 54, VariantType::Bool, "false", "Motion blur", 8, 8},
    {"motion_blur_exposure_time", 55, VariantType::Float, "0.02", "Exposure time (s)", 8, 8},
    {"hdr_on", 56, VariantType::Bool, "false", "HDR", 2, 0},
    {"hdr_white_level", 57, VariantType::Float, "120", "White level", 2, 0},
    {"hdr_luminance_clamp", 58, VariantType::Float, "10000", "Luminance clamp", 2, 0},
    {"vp_upscale_sharpness", 59, VariantType::Float, "0.25", "Viewport upscale filter sharpness", 2, 0},
    {"debug_texture_id", 60, VariantType::Int, "0", "Debug Tex", 6, 0},
    {"debug_texture_id_b", 61, VariantType::Int, "0", "Debug Tex B", 6, 0},
    {"debug_texture_cmp_line", 62, VariantType::Float, "0.5", "Debug Tex Ratio", 6, 0},
};

// The option counts follow the listings, so a row added to a table fails until it is listed.
constexpr int kRendererListed = int(std::size(kRendererGolden));
// The cast to int matches the signed counts that the checks compare with. The save test casts it
// back to unsigned, since a JSON member count is unsigned.
constexpr int kPostListed = int(std::size(kPostGolden));

// Turns the text of a golden row into a value of the row's type, so that it can be compared with
// both the description's default and the property's current value. The type decides how the text
// is read, so a wrong type in the listing also yields a wrong default.
Variant goldenDefault(const Golden& g) {
    switch (g.type) {
        case VariantType::Bool:
            // Any text other than exactly "true" counts as false, so a misspelt default in the
            // listing would be taken as false.
            return Variant(std::string(g.def) == "true");
        case VariantType::Int:
            return Variant(static_cast<int32_t>(std::atoi(g.def)));
        case VariantType::Float:
            // strtof reads straight to a float, so "0.01" becomes the same value as the literal
            // 0.01f rather than a double that the table's float could not equal.
            return Variant(std::strtof(g.def, nullptr));
        // The three channels are read in a chain: strtof leaves end just past the number it read
        // and skips the blanks before the next one. For "0.91 0.956 1.0" the first call stops
        // before " 0.956 1.0", the second before " 1.0", and the third reads 1.0. The order of the
        // three statements therefore decides which channel gets which number.
        case VariantType::Color: {
            char* end = nullptr;
            const float r = std::strtof(g.def, &end);
            const float gr = std::strtof(end, &end);
            const float b = std::strtof(end, &end);
            return Variant::color(r, gr, b);
        }
        // The text is not looked at for strings: the string options of both tables start out
        // empty, so a listing row with another string default would need this case extended.
        case VariantType::String:
            return Variant::string("");
        default:
            return Variant();
    }
}

// Checks a list against a golden listing; bySlot[k] is the member of slot k + 1.
void checkAgainstGolden(const PropertyList& list, const Golden* golden, int count,
                        const std::vector<Property*>& bySlot) {
    // Both sizes are asserted before the loop because a shorter list or slot array would be
    // indexed past its end. A failing ASSERT leaves this helper only, and the calling test goes on
    // with its remaining checks.
    ASSERT_EQ(list.count(), count);
    ASSERT_EQ(static_cast<int>(bySlot.size()), count);
    for (int i = 0; i < count; ++i) {
        const Golden& g = golden[i];
        // The index i walks the registration order, so the name check below is also the check of
        // that order. After one missing or extra row the names disagree from there on, and the
        // first reported position is the place to look.
        const Property* p = list.at(i);
        const PropertyDescription& d = p->description();
        // Adds the option's name to each failure message in this pass of the loop, since most of
        // the checks below would otherwise print bare values without saying which row they belong
        // to.
        SCOPED_TRACE(g.name);
        EXPECT_EQ(d.name, g.name) << "registration position " << i + 1;
        ASSERT_GE(g.slot, 1);
        // Compares addresses, not values: the member that the options object exposes for this slot
        // must be the very property that the list holds at this position. A row with the wrong
        // slot number would leave a member pointing at some other option while names and defaults
        // still looked right.
        EXPECT_EQ(bySlot[g.slot - 1], p) << "slot " << g.slot;
        EXPECT_EQ(d.type, g.type);
        EXPECT_TRUE(d.defaultValue == goldenDefault(g));
        // This looks at the property's current value, not at its description, and so depends on
        // the callers having reset the list to its defaults beforehand.
        EXPECT_TRUE(p->value() == goldenDefault(g));
        // Only a null label goes through makeLabelFromName. An empty one is compared as an empty
        // string, so the two light_tree rows with "" must not receive a generated label.
        EXPECT_EQ(d.label, g.label ? TsUtils::CharString(g.label) : nebx::makeLabelFromName(g.name));
        EXPECT_EQ(d.flags, g.flags);
        EXPECT_EQ(d.categories, g.categories);
    }
}

// The options object's members in slot order.
template <class Options>
std::vector<Property*> membersBySlot(Options& o, int32_t count) {
    // Works for both options types, which need just an atSlot that counts from 1. Slots are pushed
    // in rising order, so the result's index k holds slot k + 1, as checkAgainstGolden expects.
    std::vector<Property*> members;
    for (int32_t slot = 1; slot <= count; ++slot) members.push_back(o.atSlot(slot));
    return members;
}

}  // namespace

// Checks the renderer table through a real options object, so that the registration, the slot
// offsets and the list are covered together. The number of slots comes from kRendererOptionCount
// and the expected count from the listing; the size check in the helper is what ties the two
// together.
TEST(RendererOptions, RegistrationOrderAndDescriptionsMatchTheListing) {
    PropertyDescriptionsManager manager;
    RendererOptions options(manager);
    options.list->resetToDefaults();
    checkAgainstGolden(*options.list, kRendererGolden, kRendererListed,
                       membersBySlot(options, nebx::kRendererOptionCount));
    // The list pointer must refer to the owner's own property list and not to a second one, or
    // changes made through one would not be seen through the other.
    EXPECT_EQ(options.list, &options.ownerPart.properties());
    // With 0.01 meters per scene unit, the Meters conversion of the option table turns a distance
    // of 10 m into 10 / 0.01 = 1000 units.
    EXPECT_EQ(options.metersScale, 0.01f);
    // noise_threshold sits in slot 12 but is the 167th property of the list.
    EXPECT_EQ(options.list->at(166), options.noise_threshold);
    // Reads through the typed getters as well, which the comparison of whole values in the helper
    // does not use.
    EXPECT_EQ(options.num_total_bounces->getInt(), 15);
    EXPECT_EQ(options.noise_threshold->getFloat(), 0.01f);
}

// The same check for the post-process table, with the one row that is out of slot order looked up
// by hand: index 19 is the 20th property, while the member lut_path_error belongs to slot 18.
TEST(PostProcessOptions, RegistrationOrderAndDescriptionsMatchTheListing) {
    PropertyDescriptionsManager manager;
    PostProcessOptions options(manager);
    options.list->resetToDefaults();
    checkAgainstGolden(*options.list, kPostGolden, kPostListed,
                       membersBySlot(options, nebx::kPostProcessOptionCount));
    EXPECT_EQ(options.list->at(19), options.lut_path_error);
}

// Registration has to be repeatable, because several options objects may be made on one manager.
// registerOptionTable skips a group that the registry already holds; if it ran again, each name
// would be taken already.
TEST(OptionTables, RegisteringTwiceKeepsOneDescriptionPerName) {
    PropertyDescriptionsManager manager;
    nebx::registerRendererOptions(manager);
    nebx::registerRendererOptions(manager);
    nebx::registerPostProcessOptions(manager);
    nebx::registerPostProcessOptions(manager);
    EXPECT_EQ(manager.groupDescriptions(manager.getGroupHandle("RendererOptions"))->count(), kRendererListed);
    EXPECT_EQ(manager.groupDescriptions(manager.getGroupHandle("PostProcessOptions"))->count(), kPostListed);
    // Two objects on one manager share the descriptions but own their properties: the description
    // addresses are equal and the property addresses differ. A value set on one object thus stays
    // out of the other, while both follow the same ranges and labels.
    RendererOptions a(manager), b(manager);
    EXPECT_EQ(&a.enable_gi->description(), &b.enable_gi->description());
    EXPECT_NE(a.enable_gi, b.enable_gi);
    // Counted once more because two options objects have been built since the first count, and
    // building them must not have added descriptions to the group either.
    EXPECT_EQ(manager.groupDescriptions(manager.getGroupHandle("RendererOptions"))->count(), kRendererListed);
}

namespace {

// Expected numeric attributes of one option, in the units the user sees rather than the stored
// ones: a rotation runs from 0 to 360 although it is stored as a fraction of a turn. The slider
// bounds and the accepted bounds are listed apart because a slider may cover just the useful part
// of what is accepted.
struct Ranges {
    const char* name;
    double sliderMin, sliderMax, minValue, maxValue, step;
    int decimals;
    bool wrap;
    const char* suffix;
};

// Brings int and float attributes to one type for comparing. An empty value, or one of another
// type, becomes NaN, which equals nothing, so a missing bound fails the comparison instead of
// passing as 0.
double asNumber(const Variant& v) {
    switch (v.type()) {
        case VariantType::Int:
            return v.asInt();
        case VariantType::Float:
            return v.asFloat();
        default:
            return NAN;
    }
}

// Looks in the first list, then in the second, so a name held by both would resolve to the first.
// Null means that neither list has it.
const PropertyDescription* findIn(const PropertyList& a, const PropertyList& b, const char* name) {
    if (const Property* p = a.findProperty(name)) return &p->description();
    if (const Property* p = b.findProperty(name)) return &p->description();
    return nullptr;
}

// Gives the attribute tests both options objects on one manager. GoogleTest builds a new fixture
// for each test, so values that one test sets are not seen by the next. Nothing is reset to its
// defaults here; a test that depends on current values has to set them itself.
class OptionAttributes : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so the manager has to stay declared
    // above the two options objects that take it in their constructors. It is also destroyed after
    // them.
    OptionAttributes() : renderer(manager), post(manager) {}
    // Finds a description by name in either object. The name must belong to one of the two tables,
    // since the result is dereferenced. ASSERT_NE cannot stand here because it returns without a
    // value, which a function returning a reference does not allow; EXPECT_NE still puts the
    // missing name into the output.
    const PropertyDescription& desc(const char* name) {
        const PropertyDescription* d = findIn(*renderer.list, *post.list, name);
        EXPECT_NE(d, nullptr) << name;
        return *d;
    }
    PropertyDescriptionsManager manager;
    RendererOptions renderer;
    PostProcessOptions post;
};

}  // namespace

TEST_F(OptionAttributes, RangesStepsDecimalsAndSuffixes) {
    // FLT_MAX stands for a float bound that the row leaves open: light_tree_even_split_coeff sets
    // no range and reports -F to F.
    const double F = FLT_MAX;
    // The largest 32-bit integer. The smallest is written as -I - 1, which gives -2147483648;
    // enable_refl_caustics has these two as its bounds, since its row names no range.
    const double I = 2147483647.0;
    // A selection with one or more rows for each way a range can be given. Some have one range for
    // slider and input, others differ: noise_threshold slides from 0 to 0.1 but accepts up to 1,
    // and rtxdi_num_spatial_samples slides from 1 to 3 but accepts 0 to 6. Percent rows read 0 to
    // 100 in steps of 1 with no decimals, and the angle rows wrap with a step of 0.25.
    const Ranges cases[] = {
        {"num_gi_bounces", 1, 4, 1, 4, 1, 3, false, " bounces"},
        {"num_refr_bounces", 1, 15, 1, 15, 1, 3, false, " bounces"},
        {"num_total_bounces", 1, 15, 1, 15, 1, 3, false, ""},
        {"noise_threshold", 0, 0.1, 0, 1, 0.001, 3, false, ""},
        {"max_sec_intensity", 1, 400, 1, F, 0.1, 3, false, ""},
        {"min_refl_glossiness", 0, 1, 0, 1, 0.001, 3, false, ""},
        {"enable_refl_caustics", -I - 1, I, -I - 1, I, 1, 3, false, ""},
        {"env_intensity", 0, 5, 0, F, 0.01, 3, false, ""},
        {"env_tex_rotation", 0, 360, 0, 360, 0.25, 3, true, " \xC2\xB0"},
        {"env_cloud_density", 0, 100, 0, 100, 1, 0, false, " %"},
        {"env_cloud_cirrus_amount", 0, 100, 0, 100, 1, 0, false, " %"},
        {"env_cloud_num_contrails", 0, 20, 0, 20, 1, 3, false, ""},
        {"env_cloud_offset_y", -20000, 20000, -F, F, 1, 3, false, ""},
        {"env_cloud_phase_y", -10000, 10000, -F, F, 1, 3, false, ""},
        {"env_cloud_range", 10, 1000, 10, 1000, 10, 3, false, ""},
        {"wind_angle", 0, 360, 0, 360, 0.25, 3, true, " \xC2\xB0"},
        {"wind_magnitude", 0, 100, 0, 100, 1, 0, false, " %"},
        {"fog_range_km_2", 0.001, 20, 0.001, 1000, 0.05, 3, false, " km"},
        {"fog_height_meters", 0, 5000, 0, 100000, 10, 1, false, " m"},
        {"fog_start_meters_2", 0, 1000, 0, 100000, 10, 1, false, " m"},
        {"fog_max_opacity_2", 0, 1, 0, 1, 0.01, 2, false, ""},
        {"scatter_fog_distance_meters", 0, 100, 0, F, 0.01, 3, false, " m"},
        {"scatter_fog_height_meters", 0, 100, -F, F, 0.01, 3, false, " m"},
        {"scatter_fog_end_meters", 0, 1000, 0, F, 0.1, 3, false, " m"},
        {"scatter_fog_raymarch_cutoff", 0.001, 0.1, 0.001, 1, 0.001, 3, false, ""},
        {"scatter_fog_raymarch_max_steps", 30, 100, 1, 1000, 1, 3, false, ""},
        {"scatter_fog_tex_num_iterations", 1, 5, 1, 5, 1, 3, false, ""},
        {"scatter_fog_tex_ground_fog_height", 0, 2, -F, F, 0.01, 3, false, " m"},
        {"ambient_intensity", 0, 10, 0, 1000000, 0.001, 3, false, ""},
        {"light_tree_even_split_coeff", -F, F, -F, F, 0.1, 3, false, ""},
        {"light_tree_num_samples", 1, 16, 1, 16, 1, 3, false, " samples"},
        {"rtxdi_num_spatial_samples", 1, 3, 0, 6, 1, 3, false, ""},
        {"rtxdi_max_render_passes", 0, 100, 0, 10000, 1, 3, false, ""},
        {"ao_radius", 0, 30, 0, F, 0.1, 3, false, ""},
        {"ao_distribution", -3, 3, -3, 3, 0.1, 3, false, ""},
        {"lc_cell_size", 0.001, 1, 0.001, 1, 0.001, 3, false, ""},
        {"lc_sample_limit", 16, 2048, 16, 32768, 16, 3, false, ""},
        {"bg_rotation", 0, 360, 0, 360, 0.25, 3, true, " \xC2\xB0"},
        {"bg_intensity", 0, 10, 0, 1000, 0.01, 3, false, ""},
        {"debug_mc_num_aa_samples", 1, 25000, 1, 25000, 1, 3, false, ""},
        {"debug_env_diff_mult", 0, 100, 0, 100, 0.1, 3, false, ""},
        {"auto_exposure_clamp", 1, 1000, 1, 1000, 0.1, 3, false, ""},
        {"exposure", -5, 5, -20, 20, 0.01, 3, false, ""},
        {"filmic_gamma", 0.1, 10, 0.1, 10, 0.001, 3, false, ""},
        {"hsl_correction_H", -180, 180, -180, 180, 0.1, 3, false, ""},
        {"denoiser_duration", 0, 100, 0, 100, 0.1, 3, false, ""},
        {"iterations", 2, 8, 2, 8, 1, 3, false, ""},
        {"strength", 0, 1, 0, 1, 0.002, 3, false, ""},
        {"overscan_y", 0, 1000, 0, 1000, 1, 3, false, ""},
        {"bloom_threshold", 0, 10, 0, 100, 0.001, 3, false, ""},
        {"motion_blur_exposure_time", 0.001, 0.1, 0.001, 0.1, 0.001, 3, false, ""},
        {"hdr_white_level", 80, 400, 0, 10000, 1, 1, false, " nits"},
        {"hdr_luminance_clamp", 400, 10000, 0, 10000, 1, 1, false, " nits"},
        {"vp_upscale_sharpness", 0, 1, 0, 1, 0.1, 3, false, ""},
    };
    for (const Ranges& c : cases) {
        const PropertyDescription& d = desc(c.name);
        SCOPED_TRACE(c.name);
        // EXPECT_FLOAT_EQ narrows both sides to float and allows a few units in the last place, so
        // a step such as 0.001 matches whether it was held as float or double. For the same reason
        // the largest integer bound is compared at float precision.
        EXPECT_FLOAT_EQ(asNumber(d.sliderMin), c.sliderMin);
        EXPECT_FLOAT_EQ(asNumber(d.sliderMax), c.sliderMax);
        EXPECT_FLOAT_EQ(asNumber(d.minValue), c.minValue);
        EXPECT_FLOAT_EQ(asNumber(d.maxValue), c.maxValue);
        EXPECT_FLOAT_EQ(asNumber(d.step), c.step);
        EXPECT_EQ(d.decimals, c.decimals);
        // Wrapping belongs to the full-circle options alone among these cases. hsl_correction_H
        // also spans 360 degrees, from -180 to 180, but does not wrap.
        EXPECT_EQ(d.wrap, c.wrap);
        // The suffix is compared with its leading space, which is part of the text, so " m" and
        // "m" are different results. The degree sign is spelled as its two UTF-8 bytes.
        EXPECT_EQ(d.suffix, c.suffix);
    }
    // A bool has no bounds and a colour has no step. These attributes must stay empty rather than
    // hold 0, because a bound of 0 would be a real limit.
    EXPECT_TRUE(desc("enable_gi").minValue.isEmpty());
    EXPECT_TRUE(desc("env_color").step.isEmpty());
}

// Compares the items of list options with the values and labels written out here. Values matter as
// much as labels, since the number is what gets stored: light_rect_sampling_strategy has the items
// 0 and 2, so the second item's index is not its value, and filmic_type starts at 1.
TEST_F(OptionAttributes, ItemsAreTheTablesOwn) {
    struct Items {
        const char* name;
        std::vector<std::pair<int, const char*>> items;
    } cases[] = {
        {"enable_refl_caustics", {{0, "Off"}, {1, "Quick"}, {2, "Full"}}},
        {"env_use_texture", {{0, "Solid color"}, {1, "Texture"}}},
        {"scatter_fog_tex_mode", {{0, "Off"}, {1, "Built-in smoke density"}, {2, "From Zelk scene"}}},
        {"mis_mode", {{0, "On"}, {1, "Direct only"}, {2, "Indirect only"}}},
        {"light_rect_sampling_strategy", {{0, "Area"}, {2, "Reprojection"}}},
        {"rtxdi_bias_correction_mode", {{0, "None"}, {1, "Basic"}, {2, "Ray Traced"}}},
        {"rtxdi_resampling_mode", {{0, "Off"}, {1, "First pass"}, {2, "Always"}}},
        {"bg_mode", {{0, "Same as environment"}, {1, "Solid color"}, {2, "Image"}}},
        {"bg_mapping", {{0, "Spherical"}, {1, "Screen"}}},
        {"bg_fit", {{0, "Inside"}, {1, "Outside"}, {2, "Stretch"}}},
        {"debug_mode", {{0, "Off"}, {1, "Draw MC Samples"}, {2, "Draw env imp map"}}},
        {"filmic_type", {{1, "Hable"}, {2, "AMPAS"}}},
        {"lut_colorspace", {{0, "Linear"}, {1, "sRGB"}, {2, "Zelk Log."}}},
    };
    for (const Items& c : cases) {
        const PropertyDescription& d = desc(c.name);
        // Has to be an ASSERT, as the loop below indexes the expected items by the count of the
        // actual ones.
        ASSERT_EQ(d.enumValues.count(), static_cast<int>(c.items.size())) << c.name;
        for (int k = 0; k < d.enumValues.count(); ++k) {
            EXPECT_EQ(d.enumValues[k].value, c.items[k].first) << c.name;
            EXPECT_EQ(d.enumValues[k].label, c.items[k].second) << c.name;
            // The items of the tables carry a value and a label and no key text.
            EXPECT_TRUE(d.enumValues[k].key.empty()) << c.name;
        }
    }
    // The long item lists: their length and some labels; the texture ids are numbered 0 on.
    struct LongList {
        // Several options may share one expected list: both debug texture pickers must offer the
        // same 27 items, and each of them is checked in turn.
        std::vector<const char*> names;
        int count;
        // Set when value and index agree for the entire list, so that item k stands for the number
        // k. For the other list just the length and the sampled labels are checked.
        bool numbered;
        std::vector<std::pair<int, const char*>> labels;  // {index, label}
    } longLists[] = {
        {{"rtxdi_debug_options"}, 17, false, {{11, "[empty]"}, {16, "Local Light PDF Mip 1"}}},
        {{"debug_texture_id", "debug_texture_id_b"},
         27,
         true,
         {{0, "DBG_TEX_NONE"}, {14, "DBG_TEX_CHECKER_COL_FILTD"}, {26, "DBG_TEX_MTL_VARS"}}},
    };
    for (const LongList& c : longLists) {
        for (const char* name : c.names) {
            SCOPED_TRACE(name);
            const PropertyDescription& d = desc(name);
            ASSERT_EQ(d.enumValues.count(), c.count);
            if (c.numbered) {
                // A missing or doubled entry in the middle shifts the values that follow it, so
                // this loop finds it even where the label there is not one of the sampled ones.
                for (int k = 0; k < c.count; ++k) EXPECT_EQ(d.enumValues[k].value, k);
            }
            // The pair holds an index and not a value. The last index is sampled in both lists, 16
            // of 17 items and 26 of 27, which together with the count pins down the end of the
            // list.
            for (auto [index, label] : c.labels) EXPECT_EQ(d.enumValues[index].label, label) << index;
        }
    }
}

// Checks the attributes that come from a row's OptionFileDialog. The filters are separate
// patterns, while the dialog filter is one string with labelled groups divided by ";;", so the two
// are compared separately and may list different extensions. lut_path is the one of these three
// whose path can also be typed.
TEST_F(OptionAttributes, FilePathsAndTheirDialogTexts) {
    struct Path {
        const char* name;
        std::vector<const char*> filters;
        const char *browse, *caption, *filter, *empty;
        bool allowTextEdit;
    } cases[] = {
        {"env_image_path",
         {"*.exr", "*.hdr"},
         "Load environment",
         "Open environment image",
         "Images (*.exr *.hdr *.png *.jpg *.jpeg);;HDR Images (*.exr *.hdr)",
         "<no file>",
         false},
        {"bg_image_path",
         {"*.exr", "*.hdr", "*.png", "*.jpg", "*.jpeg"},
         "Load background",
         "Open background image",
         "Images (*.exr *.hdr *.png *.jpg *.jpeg);;HDR Images (*.exr *.hdr)",
         "<no file>",
         false},
        {"lut_path",
         {"*.cube", "*.3DL", "*.look"},
         "Load LUT file",
         "Open LUT file",
         "Look up tables (*.cube *.3dl *.look)",
         "<no LUT file>",
         true},
    };
    for (const Path& c : cases) {
        const PropertyDescription& d = desc(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(d.isFilePath());
        // Stops before the loop if the lengths differ, since the loop reads the expected filters
        // at the indices of the actual ones.
        ASSERT_EQ(d.fileFilters.count(), static_cast<int>(c.filters.size()));
        for (int k = 0; k < d.fileFilters.count(); ++k) EXPECT_EQ(d.fileFilters[k], c.filters[k]);
        EXPECT_EQ(d.browseTooltip, c.browse);
        EXPECT_EQ(d.fileDialogCaption, c.caption);
        EXPECT_EQ(d.fileDialogFilter, c.filter);
        EXPECT_EQ(d.emptyText, c.empty);
        EXPECT_EQ(d.allowTextEdit, c.allowTextEdit);
    }
    // The error texts are string options as well, so being a string does not make an option a file
    // path; that depends on the row having a file dialog.
    EXPECT_FALSE(desc("env_image_path_error").isFilePath());
}

// Works in two steps: the totals notice a tooltip gained or lost in any row, and the cases compare
// a few texts in full. Adding an option with a tooltip therefore means raising one of the totals.
TEST_F(OptionAttributes, Tooltips) {
    int rendererTips = 0, postTips = 0;
    // The negated empty() adds 1 for each option with a tooltip and 0 for the others.
    for (const Property* p : *renderer.list) rendererTips += !p->description().tooltip.empty();
    for (const Property* p : *post.list) postTips += !p->description().tooltip.empty();
    EXPECT_EQ(rendererTips, 88);
    EXPECT_EQ(postTips, 19);
    struct Tip {
        const char* name;
        const char* text;
    } cases[] = {
        {"enable_gi", "Enables/disables global illumination."},
        {"use_shading_graphs",
         "When disabled, all materials are approximated for performance. \nWhen enabled, the original, "
         "non-approximated materials are used."},
        {"env_image_path", "Loads an image for Environment. "},
        {"fog_height_meters_2", "Specifies the height of the fog layer in meters."},
        {"fog_enable_2", "Enables a second aerial perspective fog to be applied in the scene."},
        {"ao_bias_z", "Specifies the Z axis direction bias for the normals."},
        {"rtxdi_regir_on",
         "Direct light sampling for surfaces near the camera (up to ~70m) prioritizes\nlight sources that "
         "could "
         "contribute more for that surface.\nDisable only if this causes unusual noise or \"boiling\" "
         "artifacts."},
        {"overscan_y",
         "This could be helpful for dark denoiser artifacts near the edges of the frame when moving "
         "the camera."},
        {"temporal_aa_on", "Enables/disables time based anti-aliasingfor the Kestrix denoiser."},
        {"rr_min_term_prob", ""},
        {"scatter_fog_enable", ""},
        {"mtl_override_color", ""},
    };
    // Texts must match character for character, including line breaks, trailing blanks and unusual
    // spacing, so an edit to a tooltip in the table has to be repeated here. The cases with "" are
    // options that must have no tooltip.
    for (const Tip& c : cases) EXPECT_EQ(desc(c.name).tooltip, c.text) << c.name;
}

// Follows a value from an edit field into the property: it comes in shown units, is held to the
// accepted range and is then converted to what is stored. Clamping goes by the accepted range and
// not by the slider: 0 spatial samples stays 0 though the slider starts at 1, and a
// max_sec_intensity of 1000 stays although the slider ends at 400.
TEST_F(OptionAttributes, EditorValuesAreClampedAndConverted) {
    struct Case {
        Property* p;
        // In the units of the edit field, for example degrees or percent.
        Variant shown;
        // In the units the property keeps. A rotation of 360 is stored as 1.0 turn and is not
        // wrapped round to 0, and 50 percent is stored as 0.5. A range of 0 km becomes the lowest
        // accepted 0.001.
        Variant stored;
    } cases[] = {
        {renderer.num_gi_bounces, Variant(int32_t(7)), Variant(int32_t(4))},
        {renderer.lc_sample_limit, Variant(int32_t(32769)), Variant(int32_t(32768))},
        {renderer.lc_sample_limit, Variant(int32_t(32768)), Variant(int32_t(32768))},
        {renderer.rtxdi_num_spatial_samples, Variant(int32_t(0)), Variant(int32_t(0))},
        {renderer.light_rect_sampling_strategy, Variant(int32_t(1)), Variant(int32_t(1))},
        {renderer.env_tex_rotation, Variant(360.0f), Variant(1.0f)},
        {renderer.env_tex_rotation, Variant(180.0f), Variant(0.5f)},
        {renderer.env_cloud_density, Variant(50.0f), Variant(0.5f)},
        {renderer.scatter_fog_raymarch_cutoff, Variant(0.0f), Variant(0.001f)},
        {renderer.fog_range_km, Variant(0.0f), Variant(0.001f)},
        {renderer.max_sec_intensity, Variant(1000.0f), Variant(1000.0f)},
        {post.denoiser_duration, Variant(50.0f), Variant(0.5f)},
        {post.iterations, Variant(int32_t(1)), Variant(int32_t(2))},
    };
    for (const Case& c : cases) {
        // The cases set the value outright, so no reset to the defaults is needed before them, and
        // the two lc_sample_limit rows can follow each other on one property: 32769 is cut to
        // 32768, and 32768 passes as it is.
        c.p->setFromEditor(c.shown);
        EXPECT_TRUE(c.p->value() == c.stored) << c.p->description().name.c_str();
    }
    // wind_angle looks like env_tex_rotation in the panel, with the same 0 to 360 degrees, but is
    // stored in radians: 90 degrees becomes pi / 2, about 1.5707964, where the rotation would
    // become 0.25. The tolerance is below the spacing of floats near 1.57, so the neighbouring
    // float would already fail.
    renderer.wind_angle->setFromEditor(Variant(90.0f));
    EXPECT_NEAR(renderer.wind_angle->getFloat(), 1.5707964f, 1e-7f);
    const PropertyDescription& density = renderer.env_cloud_density->description();
    // toDisplay is the way back from stored to shown, so 0.5 reads as 50 percent here and as 180
    // degrees for the rotation. It must stay the inverse of the conversion in setFromEditor, or
    // showing and re-entering a value would change it.
    EXPECT_EQ(density.toDisplay(Variant(0.5f)).asFloat(), 50.0f);
    EXPECT_EQ(renderer.env_tex_rotation->description().toDisplay(Variant(0.5f)).asFloat(), 180.0f);
    EXPECT_EQ(post.denoiser_duration->description().toDisplay(Variant(1.0f)).asFloat(), 100.0f);
    // denoiser_duration is scaled like a percentage, 1.0 being shown as 100, but has no suffix,
    // unlike the cloud options with their " %". Scale and suffix are therefore not tied together.
    EXPECT_TRUE(post.denoiser_duration->description().suffix.empty());
}

// Saves both objects at their defaults and loads the result into two other objects that were
// changed beforehand. It covers which options are written, the form they are written in, and that
// every saved default lies within what loading accepts; a default out of its own range would show
// up as a warning.
TEST(OptionTables, DefaultsSaveAndLoadBackWithoutWarnings) {
    PropertyDescriptionsManager manager;
    RendererOptions renderer(manager), rendererCopy(manager);
    PostProcessOptions post(manager), postCopy(manager);
    for (PropertyList* list : {renderer.list, rendererCopy.list, post.list, postCopy.list})
        list->resetToDefaults();
    // The document is declared before the two values because their contents are allocated from its
    // allocator, which has to outlive them.
    rapidjson::Document doc;
    doc.SetObject();
    rapidjson::Value r, p;
    // Of the 184 renderer options 52 are left out: 6 with flags 1, 3 with flags 2, 17 with flags 6
    // and the 26 scattering-fog rows with flags 0, which leaves 132 members. A row added with any
    // of these flags changes the matching term of the sum below.
    renderer.list->saveToJson(r, doc.GetAllocator());
    post.list->saveToJson(p, doc.GetAllocator());
    // Always-saved options only: no read-only states, transient toggles, developer options
    // or scattering-fog options that were never modified.
    EXPECT_EQ(r.MemberCount(), unsigned(kRendererListed) - 6u - 3u - 17u - 26u);
    // One name from each group that is left out, and one that is saved, since the total alone
    // could be right with the wrong options in it.
    const std::pair<const char*, bool> saved[] = {
        {"env_has_sun", false},        {"mis_mode", false},       {"debug_mode", false},
        {"scatter_fog_enable", false}, {"noise_threshold", true},
    };
    for (auto [name, kept] : saved) EXPECT_EQ(r.HasMember(name), kept) << name;
    // 62 - 1 - 5 - 5 = 51: left out are lut_path_error, the five transient options
    // (auto_exposure_time, the three HDR ones and vp_upscale_sharpness) and the five developer
    // ones (ai_first_sample, skip_denoising and the three debug texture options).
    EXPECT_EQ(p.MemberCount(), unsigned(kPostListed) - 1u - 5u - 5u);  // auto_exposure_time is transient too
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    r.Accept(writer);
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test. It fixes two things about the file format: bools are written as 1 and not as true, and
    // members follow the registration order.
    EXPECT_EQ(std::string(text.GetString()).rfind("{\"enable_gi\":1,\"enable_refl\":1,", 0), 0u);

    // Moves both copies off the defaults first. Without this they would already equal the
    // originals, and a load that did nothing would pass.
    rendererCopy.num_gi_bounces->setValue(Variant(int32_t(4)));
    postCopy.bloom_on->setValue(Variant(false));
    // Created after the setup, so that what it collects comes from the two loads.
    nebx::WarningCatcher catcher;
    rendererCopy.list->loadFromJson(r);
    postCopy.list->loadFromJson(p);
    // The text after << is evaluated just when the check fails, which is when the vector holds a
    // warning, so front() is not called on an empty one.
    EXPECT_TRUE(catcher.warnings.empty()) << catcher.warnings.front();
    // Compares the options that were not saved too. Those hold in both objects the defaults from
    // the reset above.
    EXPECT_TRUE(rendererCopy.list->valuesEqual(*renderer.list));
    EXPECT_TRUE(postCopy.list->valuesEqual(*post.list));
    // Being modified is a state of its own and not a comparison with the default: the load brought
    // the value back from 4 to the default 2, and the option still counts as modified.
    EXPECT_TRUE(rendererCopy.num_gi_bounces->isModified());
}

// A file is treated differently from an edit field: a value out of the accepted range is not
// clamped but dropped for the default, with a warning. So lc_sample_limit 32769 gives 256 here,
// where the editor gives 32768, and num_gi_bounces 0 gives 2 rather than the nearest allowed 1.
TEST(OptionTables, FileValuesAreCheckedAgainstTheAcceptedRanges) {
    PropertyDescriptionsManager manager;
    RendererOptions options(manager);
    options.list->resetToDefaults();
    rapidjson::Document doc;
    // File values are in stored units, so the rotation of 0.5 means half a turn. debug_mode is
    // never written by a save, but is read when a file has it.
    doc.Parse(
        "{\"light_rect_sampling_strategy\": 1, \"rtxdi_num_spatial_samples\": 6, \"lc_sample_limit\": 32769,"
        " \"env_tex_rotation\": 0.5, \"num_gi_bounces\": 0, \"debug_mode\": 2}");
    nebx::WarningCatcher catcher;
    options.list->loadFromJson(doc);
    const std::pair<Property*, Variant> loaded[] = {
        {options.light_rect_sampling_strategy, Variant(int32_t(1))},  // the whole integer range is accepted
        {options.rtxdi_num_spatial_samples, Variant(int32_t(6))},
        {options.lc_sample_limit, Variant(int32_t(256))},
        {options.env_tex_rotation, Variant(0.5f)},
        {options.num_gi_bounces, Variant(int32_t(2))},
        {options.debug_mode, Variant(int32_t(2))},
    };
    for (const auto& [p, value] : loaded) EXPECT_TRUE(p->value() == value) << p->description().name.c_str();
    // One warning each for lc_sample_limit and num_gi_bounces. The spatial samples at 6 lie right
    // on the upper bound and are taken in silence.
    EXPECT_EQ(catcher.warnings.size(), 2u);
    // The developer options keep their values over a reset.
    options.list->resetToDefaults();
    EXPECT_EQ(options.debug_mode->getInt(), 2);
    // The option was 6 after the load, so its return to 1 shows that the reset really ran and that
    // debug_mode was spared by it.
    EXPECT_EQ(options.rtxdi_num_spatial_samples->getInt(), 1);
}

// The clay colour is a diffuse colour: a file's channel below 0 or above 1 would make the clay
// give light or take it in the negative. Such a colour is refused with the warning of a value out
// of range and the default grey is used; the channels at the ends are taken.
TEST(OptionTables, AFilesClayColourMustLieBetweenZeroAndOneInEachChannel) {
    // The colour is judged as a whole. In "[5, -1, 0.5]" two channels are out of range and in
    // "[0.5, 0.5, 1.001]" just one, and both give the complete default grey instead of a colour
    // with the bad channels clamped. The first two cases use 0 and 1 themselves, which are
    // allowed.
    struct Case {
        const char* json;
        Variant expected;
        size_t warnings;
    } cases[] = {
        {"[0, 1, 0.25]", Variant::color(0, 1, 0.25f), 0},
        {"[1, 1, 1]", Variant::color(1, 1, 1), 0},
        {"[5, -1, 0.5]", Variant::color(0.5f, 0.5f, 0.5f), 1},
        {"[0.5, 0.5, 1.001]", Variant::color(0.5f, 0.5f, 0.5f), 1},
        {"[-0.01, 0.2, 0.2]", Variant::color(0.5f, 0.5f, 0.5f), 1},
    };
    for (const Case& c : cases) {
        // Everything is built anew for each case, so the expected default cannot be a leftover of
        // the case before.
        PropertyDescriptionsManager manager;
        RendererOptions options(manager);
        options.list->resetToDefaults();
        rapidjson::Document doc;
        doc.Parse((std::string("{\"mtl_override_color\": ") + c.json + "}").c_str());
        nebx::WarningCatcher catcher;
        options.list->loadFromJson(doc);
        EXPECT_TRUE(options.mtl_override_color->value() == c.expected) << c.json;
        // Asserted, because the check below reads the first warning.
        ASSERT_EQ(catcher.warnings.size(), c.warnings) << c.json;
        if (c.warnings)
            EXPECT_EQ(catcher.warnings.front(),
                      "Property \"mtl_override_color\" holds a value out of range; its default is used\n");
        // The expected colour is in turn a value the description accepts. For the refused cases
        // that is the default itself, so falling back to it cannot produce something a later load
        // would refuse.
        EXPECT_EQ(options.mtl_override_color->description().accepts(c.expected), true) << c.json;
    }
}

// A list option reads from a file only the numbers of its items: any other number would index
// the renderer's tables or select nothing. It is refused with the warning of a value out of
// range and the option takes its default. The rectangle-light strategy's and the environment
// mode's rows take any integer: the program itself sets values that are no items of theirs.
TEST(OptionTables, AListsFileNumberMustNameOneOfItsItems) {
    PropertyDescriptionsManager manager;
    RendererOptions renderer(manager);
    PostProcessOptions post(manager);
    struct Case {
        const char* name;
        // The bare number as it would stand in a file; the loop puts the option's name and the
        // braces round it.
        const char* json;
        // What the option must hold after the load: the number from the file if it is taken,
        // otherwise the option's default, which is 1 and not 0 for filmic_type, lut_colorspace and
        // enable_refl_caustics.
        int32_t value;
        bool warned;
    };
    // Most cases come in pairs around the end of a list: bg_mode has the items 0 to 2, so 2 is
    // taken and 3 refused, and with 17 debug options 16 is taken and 17 refused. filmic_type
    // refuses 0 because its items start at 1. enable_refl_caustics refuses 57 although its numeric
    // bounds span all 32-bit integers, so it is the items that refuse it and not the range.
    const Case cases[] = {
        {"bg_mode", "2", 2, false},
        {"bg_mode", "3", 0, true},
        {"bg_mode", "-1", 0, true},
        {"enable_refl_caustics", "57", 1, true},
        {"rtxdi_debug_options", "16", 16, false},
        {"rtxdi_debug_options", "17", 0, true},
        {"filmic_type", "0", 1, true},
        {"filmic_type", "2", 2, false},
        {"lut_colorspace", "7", 1, true},
        {"debug_texture_id", "26", 26, false},
        {"debug_texture_id", "27", 0, true},
        {"light_rect_sampling_strategy", "1", 1, false},
        {"light_rect_sampling_strategy", "57", 57, false},
        {"env_use_texture", "2", 2, false},  // the sky a loaded sky file sets, saved as it is
        {"env_use_texture", "1", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.json);
        // The objects are shared by the cases, so most options return to their defaults here. The
        // developer options keep their values over a reset: debug_texture_id is still 26 when 27
        // is tried, and the expected 0 shows that the refusal itself set the default.
        for (PropertyList* list : {renderer.list, post.list}) list->resetToDefaults();
        // The case does not say which table its option belongs to; whichever list knows the name
        // is the one to load into. A name in neither list ends the test at the null check below.
        PropertyList* list = renderer.list->findProperty(c.name) ? renderer.list : post.list;
        Property* p = list->findProperty(c.name);
        ASSERT_NE(p, nullptr);
        const std::string text = std::string("{\"") + c.name + "\": " + c.json + "}";
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        // Catches a slip in the text put together above, which would otherwise look like an option
        // that ignored its value.
        ASSERT_FALSE(doc.HasParseError());
        // A new catcher for each case, so the count below covers this one load.
        nebx::WarningCatcher catcher;
        list->loadFromJson(doc);
        // For several refused values the reset already left the default in place, bg_mode 3 being
        // one. There this check cannot tell a refusal from a load that did nothing, and the
        // warning count below does.
        EXPECT_EQ(p->getInt(), c.value);
        // Has to stop the test on a mismatch, since the next check reads the first warning.
        ASSERT_EQ(catcher.warnings.size(), c.warned ? 1u : 0u);
        // The search text starts with the quoted option name, so the warning must be about this
        // option and not just be any warning of a value out of range.
        if (c.warned)
            EXPECT_NE(catcher.warnings[0].find(std::string("\"") + c.name + "\" holds a value out of range"),
                      std::string::npos)
                << catcher.warnings[0];
    }
}
