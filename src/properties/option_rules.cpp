/*
 * Turns the current values of controlling options into the enabled state of the options that
 * depend on them. A rule uses the property it receives mainly to find the owning options object,
 * then rereads the controlling values there, so running it twice, or from any property of that
 * object, gives the same result. No state is kept here between calls. Where two rules set the same
 * target, both must use the same condition, or the outcome would depend on which ran last. Apart
 * from the rules, one setter stores a value and may change a second option as a result.
 */
#include "src/properties/option_rules.h"

#include <initializer_list>

#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"

namespace nebx {

namespace {

// Applies one state to the whole list, in both directions: passing false actively disables the
// entries, so callers need no separate else branch. Null entries are skipped here, but the options
// that callers read to work out the condition are dereferenced directly and must exist.
void enable(std::initializer_list<Property*> properties, bool on) {
    for (Property* p : properties)
        if (p) p->setEnabled(on);
}

// Needs a non-null property holding a string value. The error rules use it so that a message
// option is enabled only while it has text.
bool textSet(const Property* p) { return !p->value().string().empty(); }

}  // namespace

// ---- Renderer options ----

void ruleGi(Property& property) {
    // Both targets follow enable_gi alone; the caustics option does not look at enable_refl.
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->num_gi_bounces, o->enable_refl_caustics}, o->enable_gi->getBool());
}

// Reflections and coat share these two settings, so either switch keeps them enabled. With
// enable_refl off and enable_coat on they stay enabled; they are disabled only when both are off.
void ruleReflectionDepth(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->num_refl_bounces, o->min_refl_glossiness},
               o->enable_refl->getBool() || o->enable_coat->getBool());
}

void ruleRefractionDepth(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->num_refr_bounces}, o->enable_refr->getBool());
}

void ruleMaterialMaps(Property& property) {
    RendererOptions* o = RendererOptions::fromProperty(property);
    if (!o) return;
    const bool graphs = o->use_shading_graphs->getBool();
    const bool normals = o->enable_normal_maps->getBool();
    // Two switches drive separate targets, and the last target needs both. With graphs on and
    // normals off, the glossy and GI option is enabled, while the normal map multiplier and the
    // combined bump and normal map option are disabled.
    enable({o->use_shading_graphs_glossy_and_gi}, graphs);
    enable({o->global_bump_mult}, o->enable_bump->getBool());
    enable({o->global_normal_map_mult}, normals);
    enable({o->use_shading_graphs_bump_and_normal_maps}, graphs && normals);
}

void ruleClamp(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->max_sec_intensity}, o->clamp_sec_intensity->getBool());
}

void ruleEmission(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->emission_mult}, o->enable_emission->getBool());
}

void ruleTermination(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->rr_min_term_prob, o->rr_max_term_prob}, o->enable_rr_termination->getBool());
}

void ruleEnvironmentMode(Property& property) {
    RendererOptions* o = RendererOptions::fromProperty(property);
    if (!o) return;
    const int32_t mode = o->env_use_texture->getInt();
    // The mode picks which group is enabled: 0 the colour, 1 the image settings, 2 the cloud
    // switch. Every group is set on each run, so the group of the previous mode is disabled as the
    // new one is enabled.
    enable({o->env_color}, mode == 0);
    enable({o->env_image_path, o->env_tex_flip_hor, o->env_clamp_tex_to_one, o->env_tex_rotation,
            o->env_use_importance_sampling},
           mode == 1);
    // Intensity applies to all three known modes. A value outside 0 to 2, such as 3 or -1,
    // disables it along with the groups above and below.
    enable({o->env_intensity}, mode >= 0 && mode <= 2);
    enable({o->env_cloud_enable}, mode == 2);
    // The detailed cloud settings also depend on the mode. Without this call, going from mode 2 to
    // mode 1 would leave them enabled until a cloud rule ran by itself.
    ruleClouds(property);
}

void ruleClouds(Property& property) {
    RendererOptions* o = RendererOptions::fromProperty(property);
    if (!o) return;
    // Tests the mode as well as the cloud switch, because the switch may still hold true while
    // another mode is selected. With mode 1 and env_cloud_enable true, the settings are disabled.
    enable(
        {o->env_cloud_shadow_enable, o->env_cloud_density, o->env_cloud_variety, o->env_cloud_cirrus_amount,
         o->env_cloud_num_contrails, o->env_cloud_offset_x, o->env_cloud_offset_y, o->env_cloud_phase_x,
         o->env_cloud_phase_y, o->env_cloud_start, o->env_cloud_range, o->wind_angle, o->wind_magnitude},
        o->env_use_texture->getInt() == 2 && o->env_cloud_enable->getBool());
}

// Enabled state depends only on the message text; env_use_texture is not consulted, unlike the
// background error, which also needs its image mode.
void ruleEnvironmentError(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->env_image_path_error}, textSet(o->env_image_path_error));
}

void ruleFog1(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->fog_range_km, o->fog_height_meters, o->fog_start_meters, o->fog_max_opacity, o->fog_color},
               o->fog_enable->getBool());
}

// The second fog has its own switch and does not require fog_enable to be on.
void ruleFog2(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->fog_range_km_2, o->fog_height_meters_2, o->fog_start_meters_2, o->fog_max_opacity_2,
                o->fog_color_2},
               o->fog_enable_2->getBool());
}

void ruleScatterFog(Property& property) {
    RendererOptions* o = RendererOptions::fromProperty(property);
    if (!o) return;
    const bool on = o->scatter_fog_enable->getBool();
    const int32_t mode = o->scatter_fog_tex_mode->getInt();
    // The texture mode selector is in this list, so it depends only on the main switch and stays
    // available in mode 0, where the texture settings below are disabled.
    enable({o->scatter_fog_color, o->scatter_fog_distance_meters, o->scatter_fog_transparency,
            o->scatter_fog_emission, o->scatter_fog_height_meters, o->scatter_fog_start_meters,
            o->scatter_fog_end_meters, o->scatter_fog_light_boost, o->scatter_fog_max_opacity,
            o->scatter_fog_affect_sec_rays, o->scatter_fog_only_inf_direct_lights, o->scatter_fog_tex_mode},
           on);
    enable({o->scatter_fog_scatter_gi}, on && o->scatter_fog_affect_sec_rays->getBool());
    // A texture multiplier needs mode 2 and the flag for its own texture, so the colour and
    // emission multipliers can differ.
    enable({o->scatter_fog_color_tex_mult}, on && mode == 2 && o->scatter_fog_has_color_tex->getBool());
    enable({o->scatter_fog_emission_tex_mult}, on && mode == 2 && o->scatter_fog_has_emission_tex->getBool());
    enable({o->scatter_fog_tex_size_meters, o->scatter_fog_tex_num_iterations, o->scatter_fog_tex_exponent},
           on && mode == 1);
    // These apply to every non-zero mode. With fog on, mode 1 enables them together with the size,
    // iteration and exponent settings, mode 2 enables them without those three, and mode 0
    // disables both groups.
    enable({o->scatter_fog_tex_enable_ground_fog, o->scatter_fog_raymarch_step_size_meters,
            o->scatter_fog_raymarch_cutoff, o->scatter_fog_raymarch_max_steps},
           on && mode != 0);
    // A further level of nesting: the ground fog values need the same condition as their switch
    // and also the switch itself to be true.
    enable({o->scatter_fog_tex_ground_fog_distance, o->scatter_fog_tex_ground_fog_height,
            o->scatter_fog_tex_ground_fog_transition},
           on && mode != 0 && o->scatter_fog_tex_enable_ground_fog->getBool());
}

void ruleLights(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->global_light_mult, o->global_light_mult_color}, o->enable_lights->getBool());
}

void ruleLightTree(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->light_tree_even_split_coeff, o->light_tree_clamp_threshold, o->light_tree_num_samples},
               o->enable_light_tree->getBool());
}

void ruleReservoirSampling(Property& property) {
    RendererOptions* o = RendererOptions::fromProperty(property);
    if (!o) return;
    const bool on = o->use_rtxdi->getBool();
    enable({o->rtxdi_resampling_mode, o->rtxdi_enable_local_light_importance_sampling,
            o->rtxdi_debug_half_screen, o->rtxdi_debug_toggle, o->rtxdi_debug_toggle2,
            o->rtxdi_discard_invisible_samples, o->rtxdi_num_initial_samples, o->rtxdi_num_final_samples,
            o->rtxdi_max_render_passes},
           on);
    // These need a resampling mode above 0 as well as the main switch. With use_rtxdi on and mode
    // 0, the first group is enabled and this one is disabled, leaving the mode selector available
    // to change that.
    enable(
        {o->rtxdi_regir_on, o->rtxdi_regir_build_samples, o->rtxdi_depth_threshold, o->rtxdi_normal_threshold,
         o->rtxdi_disocclusion_boost, o->rtxdi_spatial_sampling_radius, o->rtxdi_max_history_length,
         o->rtxdi_enable_permutation_sampling, o->rtxdi_num_spatial_samples, o->rtxdi_bias_correction_mode},
        on && o->rtxdi_resampling_mode->getInt() > 0);
}

// Acts on the received property itself with no options lookup, so it also works for a property
// that belongs to no options object.
void ruleAlwaysDisabled(Property& property) { property.setEnabled(false); }

void ruleAlwaysEnabled(Property& property) { property.setEnabled(true); }

void ruleAmbientOcclusion(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->ao_occluded_color, o->ao_unoccluded_color, o->ao_radius, o->ao_distribution, o->ao_falloff,
                o->ao_bias_x, o->ao_bias_y, o->ao_bias_z, o->ao_affect_alpha, o->ao_invert,
                o->ao_double_sided, o->ao_num_samples, o->ao_enable_glossy_gi},
               o->enable_ao->getBool());
}

void ruleLightCache(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->lc_filter_primary_rays, o->lc_cell_size, o->lc_sample_limit, o->lc_retrace_threshold},
               o->lc_enabled->getBool());
}

void ruleBackground(Property& property) {
    RendererOptions* o = RendererOptions::fromProperty(property);
    if (!o) return;
    const int32_t mode = o->bg_mode->getInt();
    const int32_t mapping = o->bg_mapping->getInt();
    enable({o->bg_image_path, o->bg_mapping}, mode == 2);
    // Must stay the same condition as in ruleBackgroundError, which sets this target when run
    // separately. This copy covers mode changes, so a leftover message is disabled once the mode
    // leaves 2.
    enable({o->bg_image_path_error}, mode == 2 && textSet(o->bg_image_path_error));
    // Colour and intensity apply to any non-zero mode, so mode 2 keeps them enabled next to the
    // image settings.
    enable({o->bg_color, o->bg_intensity, o->bg_use_for_refr_and_mirror}, mode != 0);
    // Rotation and fit exclude each other through the mapping: in mode 2, mapping 0 enables
    // rotation and mapping 1 enables fit. Any other mapping disables both.
    enable({o->bg_rotation}, mode == 2 && mapping == 0);
    enable({o->bg_fit}, mode == 2 && mapping == 1);
}

void ruleBackgroundError(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->bg_image_path_error}, o->bg_mode->getInt() == 2 && textSet(o->bg_image_path_error));
}

void ruleClay(Property& property) {
    if (RendererOptions* o = RendererOptions::fromProperty(property))
        enable({o->mtl_override_color, o->mtl_override_use_refl, o->mtl_override_use_refr,
                o->mtl_override_use_bump, o->mtl_override_use_opacity, o->mtl_override_use_self_illum},
               o->enable_material_override->getBool());
}

void setEnvImportanceSampling(Property& property, const Variant& value) {
    // The value is stored first because the test below reads it back from the property. It is
    // stored even when no options object is found.
    property.setValue(value);
    RendererOptions* o = RendererOptions::fromProperty(property);
    // The clamp option is written only if it is currently true, which avoids a needless
    // assignment. The link is one way: switching importance sampling off does not restore the
    // clamp.
    if (o && property.getBool() && o->env_clamp_tex_to_one->getBool())
        o->env_clamp_tex_to_one->setValue(Variant(false));
}

// ---- Post-process options ----

void ruleAutoExposure(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->auto_exposure_clamp}, o->auto_exposure->getBool());
}

void ruleExposure(Property& property) {
    PostProcessOptions* o = PostProcessOptions::fromProperty(property);
    if (!o) return;
    const bool on = o->apply_exposure->getBool();
    enable({o->exposure, o->contrast}, on);
    // Depends on two switches, so ruleFilmic repeats this condition and the two must be changed
    // together. With exposure and filmic both on it is disabled; turning filmic off enables it
    // again.
    enable({o->hilight_burn}, on && !o->apply_filmic->getBool());
}

void ruleFilmic(Property& property) {
    PostProcessOptions* o = PostProcessOptions::fromProperty(property);
    if (!o) return;
    const bool filmic = o->apply_filmic->getBool();
    enable({o->filmic_type, o->filmic_gamma}, filmic);
    // The hable values apply to every filmic type except 2, so a newly added type would enable
    // them unless this test is extended.
    enable({o->hable_shoulder_strength, o->hable_linear_strength, o->hable_linear_angle,
            o->hable_toe_strength, o->hable_white_point},
           filmic && o->filmic_type->getInt() != 2);
    // Same result as in ruleExposure, recomputed here so that toggling filmic updates the option
    // without an exposure change.
    enable({o->hilight_burn}, !filmic && o->apply_exposure->getBool());
}

// Leaves lut_path_error alone; ruleLutError decides that from the text only, so a message can stay
// enabled while apply_lut is off.
void ruleLut(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->lut_path, o->lut_amount, o->lut_colorspace}, o->apply_lut->getBool());
}

void ruleLutError(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->lut_path_error}, textSet(o->lut_path_error));
}

void ruleHsl(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->hsl_correction_H, o->hsl_correction_S, o->hsl_correction_L},
               o->hsl_correction_on->getBool());
}

void ruleColorBalance(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->color_balance_shadows_r, o->color_balance_shadows_g, o->color_balance_shadows_b,
                o->color_balance_midtones_r, o->color_balance_midtones_g, o->color_balance_midtones_b,
                o->color_balance_highlights_r, o->color_balance_highlights_g, o->color_balance_highlights_b,
                o->color_balance_all_r, o->color_balance_all_g, o->color_balance_all_b},
               o->color_balance_on->getBool());
}

void ruleChromatic(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->chromatic_value}, o->chromatic_on->getBool());
}

void ruleSpatialFilter(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->iterations}, o->spatial_filter_on->getBool());
}

void ruleBloom(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->bloom_intensity, o->bloom_threshold, o->bloom_iterations}, o->bloom_on->getBool());
}

void ruleHdr(Property& property) {
    if (PostProcessOptions* o = PostProcessOptions::fromProperty(property))
        enable({o->hdr_white_level, o->hdr_luminance_clamp}, o->hdr_on->getBool());
}

}  // namespace nebx
