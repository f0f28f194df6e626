// Every dependency rule of the two option tables: which options are enabled after a
// reset and after each change of the options a rule depends on.
#include "src/properties/option_rules.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "src/properties/post_process_options.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"

using nebx::PostProcessOptions;
using nebx::Property;
using nebx::PropertyDescriptionsManager;
using nebx::RendererOptions;
using nebx::Variant;

namespace {

// Puts both option tables on one registry at their default values, so that a case can name options
// of either table without saying which one it means. Each test builds its own object, so no value
// or enabled state passes from one case to the next.
class Options {
public:
    // The first rule case assigns nothing and therefore checks exactly what these two resets leave
    // behind. For instance, rr_min_term_prob has to come out disabled here without a single
    // assignment, purely because the reset itself ran the rules.
    Options() : renderer(manager), post(manager) {
        renderer.list->resetToDefaults();
        post.list->resetToDefaults();
    }
    // Looks in the renderer list first and in the post-processing list second, so a name present
    // in both would resolve to the renderer's option. Callers dereference the result at once,
    // which makes it a rule of the case table that each name exists in one of the two lists.
    Property* find(const std::string& name) {
        Property* p = renderer.list->findProperty(name.c_str());
        if (!p) p = post.list->findProperty(name.c_str());
        // A fatal ASSERT is not possible in a function that returns a value, so a misspelt name is
        // recorded as a non-fatal failure that prints the name.
        EXPECT_NE(p, nullptr) << name;
        return p;
    }
    // Has to stay the first member. Members are constructed in the order of their declaration, and
    // both option objects below receive this registry in the initializer list; they are also
    // destroyed before it.
    PropertyDescriptionsManager manager;
    RendererOptions renderer;
    PostProcessOptions post;
};

using Assignments = std::vector<std::pair<const char*, Variant>>;
using Expectations = std::vector<std::pair<const char*, bool>>;

// One row of the table: assignments to make on fresh options and the enabled states expected
// afterwards. Options that a row does not list are not checked by it, so a new dependency needs
// its own entries.
struct RuleCase {
    const char* what;
    // A list of pairs rather than a map, because order counts and a name may occur twice. "coat
    // back on" sets enable_coat to false and then to true, and "back from the sky" moves
    // env_use_texture to 2 and then to 1.
    Assignments set;
    // Entries with false matter as much as those with true, since they show that a rule does not
    // reach too far. "fog 2 on" expects fog_color_2 to be enabled and fog_color to stay disabled.
    Expectations enabled;
};

// These three helpers state the type of each value in the table. The type is part of the case:
// env_use_texture takes i(0), an integer mode, while enable_gi takes b(false).
Variant b(bool v) { return Variant(v); }
Variant i(int32_t v) { return Variant(v); }
// A char pointer converts implicitly to bool in C++, so the text goes through the named factory,
// which leaves no doubt about the type of the result.
Variant s(const char* v) { return Variant::string(v); }

// The expectations are non-fatal, so one run reports each wrong option of a case and not just the
// first. The message joins the case and the option, as in "fog 1 on: fog_range_km".
void check(Options& o, const Expectations& expected, const char* what) {
    for (const auto& [name, on] : expected) EXPECT_EQ(o.find(name)->isEnabled(), on) << what << ": " << name;
}

// Each case sets its options in order on fresh options, then checks which are enabled; the
// first is the state a reset leaves.
const RuleCase kRuleCases[] = {
    {"after reset",
     {},
     {{"mis_mode", false},
      {"num_area_light_samples", false},
      {"light_rect_sampling_strategy", true},
      {"max_sec_intensity", true},
      {"rr_min_term_prob", false},
      {"rr_max_term_prob", false},
      {"num_gi_bounces", true},
      {"enable_refl_caustics", true},
      {"num_refl_bounces", true},
      {"use_shading_graphs_bump_and_normal_maps", true},
      {"emission_mult", true},
      {"env_color", false},
      {"env_image_path", true},
      {"env_use_importance_sampling", true},
      {"env_intensity", true},
      {"env_cloud_enable", false},
      {"env_cloud_density", false},
      {"wind_magnitude", false},
      {"env_image_path_error", false},
      {"fog_range_km", false},
      {"fog_color_2", false},
      {"scatter_fog_color", false},
      {"scatter_fog_tex_mode", false},
      {"scatter_fog_has_color_tex", true},
      {"global_light_mult", true},
      {"light_tree_num_samples", true},
      {"rtxdi_resampling_mode", false},
      {"rtxdi_regir_on", false},
      {"rtxdi_debug_options", true},
      {"ao_radius", false},
      {"ao_enable_glossy_gi", false},
      {"lc_cell_size", true},
      {"bg_image_path", false},
      {"bg_color", false},
      {"bg_rotation", false},
      {"bg_image_path_error", false},
      {"mtl_override_color", false},
      {"auto_exposure_clamp", false},
      {"auto_exposure_time", true},
      {"exposure", true},
      {"hilight_burn", true},
      {"filmic_type", false},
      {"hable_white_point", false},
      {"lut_path", false},
      {"lut_path_error", false},
      {"hsl_correction_H", false},
      {"color_balance_all_b", false},
      {"chromatic_value", false},
      {"iterations", true},
      {"strength", true},
      {"bloom_threshold", true},
      {"hdr_white_level", false}}},
    {"GI off", {{"enable_gi", b(false)}}, {{"num_gi_bounces", false}, {"enable_refl_caustics", false}}},
    {"reflections off, coat on",
     {{"enable_refl", b(false)}},
     {{"num_refl_bounces", true}, {"min_refl_glossiness", true}}},
    {"reflections and coat off",
     {{"enable_refl", b(false)}, {"enable_coat", b(false)}},
     {{"num_refl_bounces", false}, {"min_refl_glossiness", false}}},
    {"coat back on",
     {{"enable_refl", b(false)}, {"enable_coat", b(false)}, {"enable_coat", b(true)}},
     {{"num_refl_bounces", true}}},
    {"refractions off", {{"enable_refr", b(false)}}, {{"num_refr_bounces", false}}},
    {"shading graphs off",
     {{"use_shading_graphs", b(false)}},
     {{"use_shading_graphs_glossy_and_gi", false},
      {"use_shading_graphs_bump_and_normal_maps", false},
      {"global_bump_mult", true}}},
    {"normal maps off",
     {{"enable_normal_maps", b(false)}},
     {{"global_normal_map_mult", false},
      {"use_shading_graphs_bump_and_normal_maps", false},
      {"use_shading_graphs_glossy_and_gi", true}}},
    {"bump off",
     {{"enable_bump", b(false)}},
     {{"global_bump_mult", false}, {"global_normal_map_mult", true}}},
    {"clamp off", {{"clamp_sec_intensity", b(false)}}, {{"max_sec_intensity", false}}},
    {"emission off", {{"enable_emission", b(false)}}, {{"emission_mult", false}}},
    {"termination on",
     {{"enable_rr_termination", b(true)}},
     {{"rr_min_term_prob", true}, {"rr_max_term_prob", true}}},
    {"environment colour",
     {{"env_use_texture", i(0)}},
     {{"env_color", true},
      {"env_image_path", false},
      {"env_tex_flip_hor", false},
      {"env_clamp_tex_to_one", false},
      {"env_tex_rotation", false},
      {"env_use_importance_sampling", false},
      {"env_intensity", true},
      {"env_cloud_enable", false}}},
    {"physical sky without clouds",
     {{"env_use_texture", i(2)}},
     {{"env_cloud_enable", true},
      {"env_intensity", true},
      {"env_color", false},
      {"env_image_path", false},
      {"env_cloud_shadow_enable", false},
      {"env_cloud_density", false},
      {"wind_angle", false},
      {"wind_magnitude", false}}},
    {"physical sky with clouds",
     {{"env_use_texture", i(2)}, {"env_cloud_enable", b(true)}},
     {{"env_cloud_shadow_enable", true},
      {"env_cloud_density", true},
      {"env_cloud_variety", true},
      {"env_cloud_cirrus_amount", true},
      {"env_cloud_num_contrails", true},
      {"env_cloud_offset_x", true},
      {"env_cloud_offset_y", true},
      {"env_cloud_phase_x", true},
      {"env_cloud_phase_y", true},
      {"env_cloud_start", true},
      {"env_cloud_range", true},
      {"wind_angle", true},
      {"wind_magnitude", true}}},
    {"clouds on but texture mode",
     {{"env_cloud_enable", b(true)}},
     {{"env_cloud_density", false}, {"env_cloud_enable", false}}},
    {"back from the sky",
     {{"env_use_texture", i(2)}, {"env_cloud_enable", b(true)}, {"env_use_texture", i(1)}},
     {{"env_cloud_density", false}, {"env_cloud_enable", false}, {"env_image_path", true}}},
    {"unknown environment mode", {{"env_use_texture", i(3)}}, {{"env_intensity", false}}},
    {"environment error shown",
     {{"env_image_path_error", s("Error loading env. image !")}},
     {{"env_image_path_error", true}}},
    {"environment error cleared",
     {{"env_image_path_error", s("Error loading env. image !")}, {"env_image_path_error", s("")}},
     {{"env_image_path_error", false}}},
    {"fog 1 on",
     {{"fog_enable", b(true)}},
     {{"fog_range_km", true},
      {"fog_height_meters", true},
      {"fog_start_meters", true},
      {"fog_max_opacity", true},
      {"fog_color", true},
      {"fog_range_km_2", false}}},
    {"fog 2 on",
     {{"fog_enable_2", b(true)}},
     {{"fog_range_km_2", true},
      {"fog_height_meters_2", true},
      {"fog_start_meters_2", true},
      {"fog_max_opacity_2", true},
      {"fog_color_2", true},
      {"fog_color", false}}},
    {"scattering fog on",
     {{"scatter_fog_enable", b(true)}},
     {{"scatter_fog_color", true},
      {"scatter_fog_distance_meters", true},
      {"scatter_fog_transparency", true},
      {"scatter_fog_emission", true},
      {"scatter_fog_height_meters", true},
      {"scatter_fog_start_meters", true},
      {"scatter_fog_end_meters", true},
      {"scatter_fog_light_boost", true},
      {"scatter_fog_max_opacity", true},
      {"scatter_fog_affect_sec_rays", true},
      {"scatter_fog_only_inf_direct_lights", true},
      {"scatter_fog_tex_mode", true},
      {"scatter_fog_scatter_gi", false},
      {"scatter_fog_color_tex_mult", false},
      {"scatter_fog_tex_size_meters", false},
      {"scatter_fog_tex_enable_ground_fog", false},
      {"scatter_fog_raymarch_step_size_meters", false},
      {"scatter_fog_tex_ground_fog_distance", false}}},
    {"scattering fog off, secondary rays on",
     {{"scatter_fog_affect_sec_rays", b(true)}},
     {{"scatter_fog_scatter_gi", false}}},
    {"scattering fog with secondary rays",
     {{"scatter_fog_enable", b(true)}, {"scatter_fog_affect_sec_rays", b(true)}},
     {{"scatter_fog_scatter_gi", true}}},
    {"built-in smoke",
     {{"scatter_fog_enable", b(true)}, {"scatter_fog_tex_mode", i(1)}},
     {{"scatter_fog_tex_size_meters", true},
      {"scatter_fog_tex_num_iterations", true},
      {"scatter_fog_tex_exponent", true},
      {"scatter_fog_tex_enable_ground_fog", true},
      {"scatter_fog_raymarch_step_size_meters", true},
      {"scatter_fog_raymarch_cutoff", true},
      {"scatter_fog_raymarch_max_steps", true},
      {"scatter_fog_tex_ground_fog_distance", true},
      {"scatter_fog_tex_ground_fog_height", true},
      {"scatter_fog_tex_ground_fog_transition", true},
      {"scatter_fog_color_tex_mult", false}}},
    {"smoke without ground fog",
     {{"scatter_fog_enable", b(true)},
      {"scatter_fog_tex_mode", i(1)},
      {"scatter_fog_tex_enable_ground_fog", b(false)}},
     {{"scatter_fog_tex_ground_fog_distance", false},
      {"scatter_fog_tex_ground_fog_transition", false},
      {"scatter_fog_tex_enable_ground_fog", true}}},
    {"scene smoke with a colour texture",
     {{"scatter_fog_enable", b(true)},
      {"scatter_fog_tex_mode", i(2)},
      {"scatter_fog_has_color_tex", b(true)}},
     {{"scatter_fog_color_tex_mult", true},
      {"scatter_fog_emission_tex_mult", false},
      {"scatter_fog_tex_size_meters", false},
      {"scatter_fog_raymarch_cutoff", true},
      {"scatter_fog_has_color_tex", true},
      {"scatter_fog_has_emission_tex", true}}},
    {"scene smoke with an emission texture",
     {{"scatter_fog_enable", b(true)},
      {"scatter_fog_has_emission_tex", b(true)},
      {"scatter_fog_tex_mode", i(2)}},
     {{"scatter_fog_emission_tex_mult", true}, {"scatter_fog_color_tex_mult", false}}},
    {"lights off",
     {{"enable_lights", b(false)}},
     {{"global_light_mult", false}, {"global_light_mult_color", false}}},
    {"light tree off",
     {{"enable_light_tree", b(false)}},
     {{"light_tree_even_split_coeff", false},
      {"light_tree_clamp_threshold", false},
      {"light_tree_num_samples", false}}},
    {"reservoir sampling on",
     {{"use_rtxdi", b(true)}},
     {{"rtxdi_resampling_mode", true},
      {"rtxdi_enable_local_light_importance_sampling", true},
      {"rtxdi_debug_half_screen", true},
      {"rtxdi_debug_toggle", true},
      {"rtxdi_debug_toggle2", true},
      {"rtxdi_discard_invisible_samples", true},
      {"rtxdi_num_initial_samples", true},
      {"rtxdi_num_final_samples", true},
      {"rtxdi_max_render_passes", true},
      {"rtxdi_regir_on", true},
      {"rtxdi_regir_build_samples", true},
      {"rtxdi_depth_threshold", true},
      {"rtxdi_normal_threshold", true},
      {"rtxdi_disocclusion_boost", true},
      {"rtxdi_spatial_sampling_radius", true},
      {"rtxdi_max_history_length", true},
      {"rtxdi_enable_permutation_sampling", true},
      {"rtxdi_num_spatial_samples", true},
      {"rtxdi_bias_correction_mode", true}}},
    {"reservoir sampling without resampling",
     {{"use_rtxdi", b(true)}, {"rtxdi_resampling_mode", i(0)}},
     {{"rtxdi_resampling_mode", true},
      {"rtxdi_num_initial_samples", true},
      {"rtxdi_regir_on", false},
      {"rtxdi_num_spatial_samples", false},
      {"rtxdi_bias_correction_mode", false},
      {"rtxdi_max_history_length", false}}},
    {"debug options left alone",
     {{"use_rtxdi", b(true)}, {"use_rtxdi", b(false)}},
     {{"rtxdi_debug_options", true}, {"rtxdi_num_initial_samples", false}}},
    {"always disabled, always enabled",
     {{"mis_mode", i(1)}, {"num_area_light_samples", i(4)}, {"light_rect_sampling_strategy", i(2)}},
     {{"mis_mode", false}, {"num_area_light_samples", false}, {"light_rect_sampling_strategy", true}}},
    {"ambient occlusion on",
     {{"enable_ao", b(true)}},
     {{"ao_occluded_color", true},
      {"ao_unoccluded_color", true},
      {"ao_radius", true},
      {"ao_distribution", true},
      {"ao_falloff", true},
      {"ao_bias_x", true},
      {"ao_bias_y", true},
      {"ao_bias_z", true},
      {"ao_affect_alpha", true},
      {"ao_invert", true},
      {"ao_double_sided", true},
      {"ao_num_samples", true},
      {"ao_enable_glossy_gi", true}}},
    {"light cache off",
     {{"lc_enabled", b(false)}},
     {{"lc_filter_primary_rays", false},
      {"lc_cell_size", false},
      {"lc_sample_limit", false},
      {"lc_retrace_threshold", false}}},
    {"background colour",
     {{"bg_mode", i(1)}},
     {{"bg_color", true},
      {"bg_intensity", true},
      {"bg_use_for_refr_and_mirror", true},
      {"bg_image_path", false},
      {"bg_mapping", false},
      {"bg_rotation", false},
      {"bg_fit", false}}},
    {"background image, spherical",
     {{"bg_mode", i(2)}},
     {{"bg_image_path", true},
      {"bg_mapping", true},
      {"bg_rotation", true},
      {"bg_fit", false},
      {"bg_image_path_error", false}}},
    {"background image, screen",
     {{"bg_mode", i(2)}, {"bg_mapping", i(1)}},
     {{"bg_rotation", false}, {"bg_fit", true}}},
    {"background error with an image",
     {{"bg_mode", i(2)}, {"bg_image_path_error", s("Error loading background image !")}},
     {{"bg_image_path_error", true}}},
    {"background error, mode changes away",
     {{"bg_mode", i(2)}, {"bg_image_path_error", s("Error loading background image !")}, {"bg_mode", i(0)}},
     {{"bg_image_path_error", false}, {"bg_color", false}}},
    {"background error without an image",
     {{"bg_image_path_error", s("Error loading background image !")}},
     {{"bg_image_path_error", false}}},
    {"clay mode on",
     {{"enable_material_override", b(true)}},
     {{"mtl_override_color", true},
      {"mtl_override_use_refl", true},
      {"mtl_override_use_refr", true},
      {"mtl_override_use_bump", true},
      {"mtl_override_use_opacity", true},
      {"mtl_override_use_self_illum", true}}},
    {"auto exposure on",
     {{"auto_exposure", b(true)}},
     {{"auto_exposure_clamp", true}, {"auto_exposure_time", true}}},
    {"exposure corrections off",
     {{"apply_exposure", b(false)}},
     {{"exposure", false}, {"contrast", false}, {"hilight_burn", false}}},
    {"filmic on",
     {{"apply_filmic", b(true)}},
     {{"filmic_type", true},
      {"filmic_gamma", true},
      {"hable_shoulder_strength", true},
      {"hable_linear_strength", true},
      {"hable_linear_angle", true},
      {"hable_toe_strength", true},
      {"hable_white_point", true},
      {"hilight_burn", false},
      {"exposure", true}}},
    {"filmic AMPAS",
     {{"apply_filmic", b(true)}, {"filmic_type", i(2)}},
     {{"filmic_gamma", true}, {"hable_shoulder_strength", false}, {"hable_white_point", false}}},
    {"filmic off, exposure off",
     {{"apply_filmic", b(true)}, {"apply_exposure", b(false)}, {"apply_filmic", b(false)}},
     {{"hilight_burn", false}, {"filmic_type", false}}},
    {"LUT on",
     {{"apply_lut", b(true)}},
     {{"lut_path", true}, {"lut_amount", true}, {"lut_colorspace", true}, {"lut_path_error", false}}},
    {"LUT error shown", {{"lut_path_error", s("Error")}}, {{"lut_path_error", true}}},
    {"LUT error cleared",
     {{"lut_path_error", s("Error")}, {"lut_path_error", s("")}},
     {{"lut_path_error", false}}},
    {"hue and saturation on",
     {{"hsl_correction_on", b(true)}},
     {{"hsl_correction_H", true}, {"hsl_correction_S", true}, {"hsl_correction_L", true}}},
    {"colour balance on",
     {{"color_balance_on", b(true)}},
     {{"color_balance_shadows_r", true},
      {"color_balance_shadows_g", true},
      {"color_balance_shadows_b", true},
      {"color_balance_midtones_r", true},
      {"color_balance_midtones_g", true},
      {"color_balance_midtones_b", true},
      {"color_balance_highlights_r", true},
      {"color_balance_highlights_g", true},
      {"color_balance_highlights_b", true},
      {"color_balance_all_r", true},
      {"color_balance_all_g", true},
      {"color_balance_all_b", true}}},
    {"chromatic aberration on", {{"chromatic_on", b(true)}}, {{"chromatic_value", true}}},
    {"spatial denoising off", {{"spatial_filter_on", b(false)}}, {{"iterations", false}, {"strength", true}}},
    {"bloom off",
     {{"bloom_on", b(false)}},
     {{"bloom_intensity", false}, {"bloom_threshold", false}, {"bloom_iterations", false}}},
    {"HDR on", {{"hdr_on", b(true)}}, {{"hdr_white_level", true}, {"hdr_luminance_clamp", true}}},
};

// What a case is, for the test listing.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.what; }

// The case's words as a test name: letters and digits, the rest dropped.
std::string caseName(const ::testing::TestParamInfo<RuleCase>& info) {
    // Builds the name in CamelCase: "GI off" becomes GIOff and "reflections off, coat on" becomes
    // ReflectionsOffCoatOn. GoogleTest requires the names within one instantiation to be unique
    // and not empty, so two case texts must differ in more than punctuation.
    std::string name;
    bool upper = true;
    for (const char* c = info.param.what; *c; ++c) {
        // The cast is needed because the character functions have undefined behaviour for negative
        // values other than EOF, and a plain char may be signed.
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            // std::toupper returns an int, so the cast gives both arms of the conditional the type
            // char. Digits pass through unchanged but still clear the flag; in "fog 1 on" the next
            // space sets it again, which gives Fog1On.
            name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        } else {
            // A run of dropped characters sets the flag repeatedly with the same effect, so the
            // comma and space in "filmic off, exposure off" lead to a single capital:
            // FilmicOffExposureOff.
            upper = true;
        }
    }
    return name;
}

// Holds no state of its own. The options are built inside the test body, and the fixture just
// carries the row through GetParam().
class OptionRule : public ::testing::TestWithParam<RuleCase> {};

}  // namespace

// Runs once for each row of the case table, so covering another dependency means adding a row and
// no code.
TEST_P(OptionRule, EnablesWhatItsOptionsAllow) {
    const RuleCase& c = GetParam();
    Options o;
    // Assigns through setValue, not setFromEditor, so rules tied to editor input are outside these
    // cases and have a test of their own below. Disabled options take values too: "clouds on but
    // texture mode" sets env_cloud_enable while it is disabled and expects it to remain so.
    for (const auto& [name, value] : c.set) o.find(name)->setValue(value);
    // The check comes after the last assignment. States in between are not looked at, so
    // "background error, mode changes away" sees just the result of returning bg_mode to 0, not
    // the moment when the error was showing.
    check(o, c.enabled, c.what);
}

// The generated names have the form OptionRules/OptionRule.EnablesWhatItsOptionsAllow/GIOff. As
// the prefix equals the suite name of the plain tests below, the filter OptionRules* selects both
// groups.
INSTANTIATE_TEST_SUITE_P(OptionRules, OptionRule, ::testing::ValuesIn(kRuleCases), caseName);

// Checks that dependent states follow when values change in bulk, by a reset or by a copy between
// lists, and not just through single assignments.
TEST(OptionRules, LoadingAndResettingLeaveConsistentStates) {
    Options o;
    // Switching ambient occlusion on enables ao_radius, as the case "ambient occlusion on" shows.
    // The reset that follows must therefore take back the dependent state as well as the value;
    // restoring enable_ao alone would leave ao_radius enabled.
    o.renderer.enable_ao->setValue(Variant(true));
    o.renderer.list->resetToDefaults();
    EXPECT_FALSE(o.renderer.ao_radius->isEnabled());
    // Copying values between two option objects of one registry runs the rules too.
    RendererOptions other(o.manager);
    // This second object is built on o.manager, the same registry as o, which is what makes the
    // copy below acceptable. Resetting it first means that bg_mode is the one option set away from
    // its default.
    other.list->resetToDefaults();
    // Mode 2 is the one in which the table expects bg_image_path to be enabled. It is disabled
    // after a reset, so finding it enabled in the target later proves that the rules ran there.
    other.bg_mode->setValue(Variant(int32_t(2)));
    // Fatal on purpose: if the copy were refused, the two expectations after it would say nothing
    // about the rules.
    ASSERT_TRUE(o.renderer.list->copyValuesFrom(*other.list));
    EXPECT_TRUE(o.renderer.bg_image_path->isEnabled());
    EXPECT_EQ(o.renderer.bg_mode->getInt(), 2);
    // Lists of another registry hold other descriptions.
    Options foreign;
    // The foreign object comes from the same class, so its option names and types match. The
    // registry is the sole difference, and it is enough for the copy to be refused with false.
    EXPECT_FALSE(o.renderer.list->copyValuesFrom(*foreign.renderer.list));
}

namespace {
// Writes the three kinds of notification into one list as text, so a test can compare their
// relative order and also notice an event that should not be there.
struct FlagLog : nebx::PropertyObserver {
    void onPropertyAboutToChange(Property& p) override { events.push_back("about " + name(p)); }
    void onPropertyChanged(Property& p) override { events.push_back("changed " + name(p)); }
    // The mask of changed flags is logged as a plain number. The test below expects 1 when an
    // option's enabled state changes.
    void onPropertyFlagsChanged(Property& p, uint32_t changed) override {
        events.push_back("flags " + name(p) + " " + std::to_string(changed));
    }
    // Returns a std::string of its own, so the logged events do not point into the description.
    static std::string name(Property& p) { return p.description().name.c_str(); }
    std::vector<std::string> events;
};
}  // namespace

// Fixes the order of notifications: first the pair for the assigned option, then one flags event
// for each dependent option whose state really changed.
TEST(OptionRules, EnabledStateChangesAreReportedAfterTheValueAndOnlyWhenTheyChange) {
    Options o;
    FlagLog log;
    // Added after the constructor of Options has done its resets, so their notifications do not
    // appear in the log.
    o.renderer.ownerPart.addObserver(&log);
    // GI is on after a reset, so this assignment changes nothing, yet observers still get the pair
    // of value events. What must be missing is a flags event for num_gi_bounces, which was enabled
    // before and still is.
    o.renderer.enable_gi->setValue(Variant(true));  // the same value: notified, no state change
    EXPECT_EQ(log.events, (std::vector<std::string>{"about enable_gi", "changed enable_gi"}));
    // Without this, the next comparison would also see the two events of the first assignment.
    log.events.clear();
    o.renderer.enable_gi->setValue(Variant(false));
    // Comparing the complete list checks three things together: the value events precede the flags
    // events, num_gi_bounces is reported before enable_refl_caustics, and no other option reports
    // a change. Reordering the rules of enable_gi would therefore fail here.
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"about enable_gi", "changed enable_gi", "flags num_gi_bounces 1",
                                        "flags enable_refl_caustics 1"}));
    // The log is declared after the options and so is destroyed first. It has to be removed while
    // both are alive, or the owner would keep a pointer to a dead observer. The expectations above
    // are non-fatal, so a mismatch does not skip this line.
    o.renderer.ownerPart.removeObserver(&log);
}

// The link between the two options works in one direction and for editor input alone: switching
// importance sampling on in the editor clears the clamp. The steps run through the opposite
// direction, switching off, and a plain assignment to show that none of these touches the other
// option.
TEST(OptionRules, ImportanceSamplingTurnsClampToOneOffFromTheEditor) {
    Options o;
    Property* importance = o.renderer.env_use_importance_sampling;
    Property* clamp = o.renderer.env_clamp_tex_to_one;
    // Importance sampling starts off and the clamp on, so the editor assignment that follows is a
    // real change from false to true and has something to clear.
    importance->setValue(Variant(false));
    clamp->setFromEditor(Variant(true));
    importance->setFromEditor(Variant(true));
    EXPECT_TRUE(importance->getBool());
    EXPECT_FALSE(clamp->getBool());
    // Both options can be on together. The rule acts at the moment importance sampling is switched
    // on and does not forbid the combination.
    clamp->setFromEditor(Variant(true));  // allowed afterwards, leaves importance sampling on
    EXPECT_TRUE(clamp->getBool());
    EXPECT_TRUE(importance->getBool());
    // Switching importance sampling off leaves the clamp as it was. It also prepares the last
    // step, where the plain assignment must again go from false to true to mean something.
    importance->setFromEditor(Variant(false));
    EXPECT_TRUE(clamp->getBool());
    importance->setValue(Variant(true));  // not an editor assignment
    EXPECT_TRUE(clamp->getBool());
}

// Covers a bare property list made straight from the registry, with no options object behind it.
// Rules that have to reach other options must then do nothing, while the assigned value itself
// still has to arrive.
TEST(OptionRules, PropertiesOutsideAnOptionsObjectAreLeftAlone) {
    PropertyDescriptionsManager manager;
    // No RendererOptions object is built in this test, so the group has to be registered by hand
    // before properties can be created from it.
    nebx::registerRendererOptions(manager);
    nebx::PropertyList preset;
    // The last argument is null because there is no array of option pointers to fill. The check is
    // fatal since the lines below dereference what findProperty returns, which needs a filled
    // list.
    ASSERT_TRUE(manager.createProperties(manager.getGroupHandle("RendererOptions"), preset, nullptr));
    preset.findProperty("enable_gi")->setValue(Variant(false));
    // The opposite of the case "GI off", where the same assignment disables num_gi_bounces. Here
    // the option must stay enabled.
    EXPECT_TRUE(preset.findProperty("num_gi_bounces")->isEnabled());
    preset.findProperty("mis_mode")->setValue(Variant(int32_t(0)));  // rules on the property itself still run
    EXPECT_FALSE(preset.findProperty("mis_mode")->isEnabled());
    // In an options object this editor assignment would also clear env_clamp_tex_to_one. Here the
    // handler finds no such object, and the value must still be taken.
    preset.findProperty("env_use_importance_sampling")->setFromEditor(Variant(true));
    EXPECT_TRUE(preset.findProperty("env_use_importance_sampling")->getBool());
}
