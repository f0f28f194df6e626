#include "src/materials/node_layouts.h"

#include <iterator>

namespace nebx {

int32_t nodeValueWords(int32_t valueType, bool subGraph) {
    switch (valueType) {
        case kValueInt:
        case kValueFloat:
        case kValueBool:
            return 1;
        case kValueColor:
        case kValueVector:
            return 3;
        case kValueAColor:
            return 4;
        case kValueMatrix:
            return 9;
        case kValueTransform:
            return 12;
        case kValueFloatTexture:
            return 1;
        case kValueVectorTexture:
            return subGraph ? 1 : 3;
        case kValueAColorTexture:
            return subGraph ? 1 : 4;
        case kValueIntList:
        case kValueFloatList:
        case kValueColorList:
        case kValueVectorList:
            return 2;
        case kValueFloatTextureList:
        case kValueAColorTextureList:
            return 3;
        default:
            return 0;
    }
}

int32_t nodeListElementWords(int32_t valueType, bool subGraph) {
    switch (valueType) {
        case kValueIntList:
        case kValueFloatList:
        case kValueFloatTextureList:
            return 1;
        case kValueColorList:
        case kValueVectorList:
            return 3;
        case kValueAColorTextureList:
            return subGraph ? 1 : 4;
        default:
            return 0;
    }
}

bool isNodeListType(int32_t valueType) {
    return valueType >= kValueIntList && valueType <= kValueAColorTextureList;
}

bool isNodeTextureType(int32_t valueType) {
    return valueType >= kValueFloatTexture && valueType <= kValueAColorTexture;
}

namespace {

// Outputs: {name, output id, width, result type}. Parameters: {name, value type, word
// offset, connected word, connected bit, present word, present bit, plugin index, sub-graph}.

// The one unnamed output most node types have: their colour, or their number.
const NodeOutputDesc kSingleColorOutput[] = {
    {"", 0, 4, kValueAColorTexture},
};
const NodeOutputDesc kSingleFloatOutput[] = {
    {"", 0, 1, kValueFloatTexture},
};

const NodeOutputDesc kUVWGenChannelOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"uvw_coords", 1, 3, kValueVectorTexture},
};
const NodeParamDesc kUVWGenChannelParams[] = {
    {"uvw_transform", kValueTransform, 6},
    {"tex_transform", kValueTransform, 18},
    {"wrap_u", kValueInt, 30},
    {"wrap_v", kValueInt, 31},
    {"wrap_w", kValueInt, 32},
    {"crop_u", kValueInt, 33},
    {"crop_v", kValueInt, 34},
    {"crop_w", kValueInt, 35},
    {"coverage", kValueVector, 36},
    {"wrap_mode", kValueInt, 39},
    {"is_UVWGenPlanarWorld", kValueBool, 40},
    {"fast_uvw_transform", kValueBool, 41},
    {"fast_uvw_mult", kValueVector, 42},
    {"fast_uvw_offs", kValueVector, 45},
    {"fast_mode", kValueBool, 48},
    {"bump_flags__", kValueInt, 49},
    {"bump_sampling_offset__", kValueFloat, 50},
    {"invMatrix", kValueMatrix, 51},
    {"minUVScale", kValueFloat, 60},
    {"uv_set_local_idx", kValueInt, 61},
};

const NodeParamDesc kTexBitmapParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1, 3, 2},
    {"uvwgen", kValueAColorTexture, 8, 3, 4},
    {"bitmap_tex_id", kValueInt, 12},
    {"bitmap_color_space", kValueInt, 13},
    {"bitmap_inv_gamma", kValueFloat, 14},
    {"bitmap_maya_compatible", kValueBool, 15},
    {"bitmap_force_alpha_to_one", kValueBool, 16},
    {"allow_negative_colors", kValueBool, 17},
};

const NodeParamDesc kTexCombineColorParams[] = {
    {"color", kValueColor, 4},
    {"texture", kValueAColorTexture, 7, 3, 1, 3, 2},
    {"texture_multiplier", kValueFloat, 11},
    {"result_invert", kValueBool, 12},
    {"result_multiplier", kValueFloat, 13},
};

const NodeParamDesc kTexBezierCurveParams[] = {
    {"input_float", kValueFloatTexture, 4, 3, 1},
    {"points", kValueFloatList, 5},
    {"types", kValueIntList, 7},
    {"num_bezier_points", kValueInt, 9},
    {"use_end_tangents", kValueBool, 10},
    {"out_of_range_type", kValueInt, 11},
    {"numPoints", kValueInt, 12},
    {"minx", kValueFloat, 13},
    {"maxx", kValueFloat, 14},
    {"precomputed", kValueFloatList, 15},
};

const NodeOutputDesc kTexFalloffOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"blend_output", 1, 1, kValueFloatTexture},
};
const NodeParamDesc kTexFalloffParams[] = {
    {"color1", kValueAColorTexture, 6, 5, 2},
    {"color2", kValueAColorTexture, 10, 5, 4},
    {"type", kValueInt, 14},
    {"direction_type", kValueInt, 15},
    {"node_ref_offset", kValueVector, 16},
    {"fresnel_ior", kValueFloat, 19},
    {"dist_extrapolate", kValueBool, 20},
    {"dist_near", kValueFloat, 21},
    {"dist_far", kValueFloat, 22},
    {"explicit_dir", kValueVector, 23},
    {"use_blend_input", kValueBool, 26},
    {"blend_input", kValueFloatTexture, 27, 5, 8, 5, 16},
    {"explicit_dir_norm", kValueVector, 28},
};

const NodeParamDesc kTexCombineFloatParams[] = {
    {"value", kValueFloat, 4},
    {"texture", kValueAColorTexture, 5, 3, 1, 3, 2},
    {"texture_multiplier", kValueFloat, 9},
    {"texture_clamp", kValueBool, 10},
    {"result_multiplier", kValueFloat, 11},
};

const NodeParamDesc kTexFloatToColorParams[] = {
    {"input", kValueFloatTexture, 4, 3, 1},
    {"invert", kValueBool, 5},
};

const NodeOutputDesc kTexOutputOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
    {"out_transparency", 2, 4, kValueAColorTexture},
    {"out_alpha", 3, 1, kValueFloatTexture},
    {"out_intensity", 4, 1, kValueFloatTexture},
};
const NodeParamDesc kTexOutputParams[] = {
    {"alpha_from_intensity", kValueInt, 6},
    {"invert", kValueBool, 7},
    {"color_mult", kValueAColorTexture, 8, 5, 1},
    {"color_offset", kValueAColorTexture, 12, 5, 2},
    {"texmap", kValueAColorTexture, 16, 5, 32},
    {"output_mult", kValueAColorTexture, 20, 5, 64, 5, 128},
    {"output_clamp", kValueBool, 24},
};

const NodeParamDesc kColorCorrectionParams[] = {
    {"source_color", kValueAColor, 4},     {"texture_map", kValueAColorTexture, 8, 3, 1, 3, 2},
    {"rewire_red", kValueInt, 12},         {"rewire_green", kValueInt, 13},
    {"rewire_blue", kValueInt, 14},        {"rewire_alpha", kValueInt, 15},
    {"hue_shift", kValueFloat, 16},        {"saturation", kValueFloat, 17},
    {"hue_tint", kValueAColor, 18},        {"tint_strength", kValueFloat, 22},
    {"lightness_mode", kValueInt, 23},     {"brightness", kValueFloat, 24},
    {"contrast", kValueFloat, 25},         {"adv_exposure_mode", kValueInt, 26},
    {"adv_brightness", kValueFloat, 27},   {"adv_contrast", kValueFloat, 28},
    {"adv_base", kValueFloat, 29},         {"adv_offset", kValueFloat, 30},
    {"adv_use_red", kValueBool, 31},       {"adv_use_green", kValueBool, 32},
    {"adv_use_blue", kValueBool, 33},      {"adv_rgb_brightness", kValueColor, 34},
    {"adv_rgb_contrast", kValueColor, 37}, {"adv_rgb_base", kValueColor, 40},
    {"adv_rgb_offset", kValueColor, 43},   {"adv_printer_lights_per", kValueFloat, 46},
    {"hue_tint_value", kValueFloat, 47},   {"have_hsl_correction", kValueBool, 48},
    {"precomputed_base", kValueFloat, 49}, {"precomputed_base_rgb", kValueColor, 50},
    {"inv_gamma", kValueFloat, 53},        {"inv_gamma_rgb", kValueColor, 54},
    {"inv_pivot", kValueFloat, 57},        {"inv_pivot_rgb", kValueColor, 58},
};

const NodeOutputDesc kTexTriPlanarOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"out_intensity", 1, 1, kValueFloatTexture},
};
const NodeParamDesc kTexTriPlanarParams[] = {
    {"texture_mode", kValueInt, 7},
    {"texture_x", kValueAColorTexture, 8, 6, 1, 0, 0, -1, 1},
    {"texture_y", kValueAColorTexture, 9, 6, 2, 0, 0, -1, 1},
    {"texture_z", kValueAColorTexture, 10, 6, 4, 0, 0, -1, 1},
    {"size", kValueFloatTexture, 11, 6, 8, 6, 16},
    {"scale", kValueFloatTexture, 12, 6, 32, 6, 64},
    {"blend", kValueFloat, 13},
    {"frame_offset", kValueVectorTexture, 14, 6, 128},
    {"texture_rotation", kValueVector, 17},
    {"random_texture_offset", kValueBool, 20},
    {"random_texture_rotation", kValueBool, 21},
    {"random_axis", kValueBool, 22},
    {"random_frame_rotation", kValueBool, 23},
    {"random_mode", kValueInt, 24},
    {"ref_space", kValueInt, 25},
    {"node_ref_transform", kValueTransform, 26},
    {"blend_method", kValueInt, 38},
    {"hasRandomElements", kValueBool, 39},
    {"texture_rotation_rad", kValueVector, 40},
    {"node_ref_transform_inv", kValueTransform, 43},
    {"bump_flags__", kValueInt, 55},
    {"nodeRefTmInv_minUVScale", kValueFloat, 56},
};

const NodeParamDesc kUVWGenRandomizerParams[] = {
    {"input", kValueAColorTexture, 4, 3, 1},
    {"mode", kValueInt, 8},
    {"seed", kValueInt, 9},
    {"variance_u_min", kValueFloat, 10},
    {"variance_u_max", kValueFloat, 11},
    {"variance_u_steps", kValueFloat, 12},
    {"variance_v_min", kValueFloat, 13},
    {"variance_v_max", kValueFloat, 14},
    {"variance_v_steps", kValueFloat, 15},
    {"variance_rot_min", kValueFloat, 16},
    {"variance_rot_max", kValueFloat, 17},
    {"variance_rot_steps", kValueFloat, 18},
    {"variance_uscale_min", kValueFloat, 19},
    {"variance_uscale_max", kValueFloat, 20},
    {"variance_uscale_steps", kValueFloat, 21},
    {"variance_vscale_min", kValueFloat, 22},
    {"variance_vscale_max", kValueFloat, 23},
    {"variance_vscale_steps", kValueFloat, 24},
    {"variance_vscale_unlocked", kValueInt, 25},
    {"tile_blend", kValueFloat, 26},
    {"wrap_u", kValueInt, 27},
    {"wrap_v", kValueInt, 28},
    {"crop_u", kValueInt, 29},
    {"crop_v", kValueInt, 30},
    {"wrap_mode", kValueInt, 31},
    {"variance_u_step_size", kValueFloat, 32},
    {"variance_u_step_size_inv", kValueFloat, 33},
    {"variance_v_step_size", kValueFloat, 34},
    {"variance_v_step_size_inv", kValueFloat, 35},
    {"variance_rot_step_size", kValueFloat, 36},
    {"variance_rot_step_size_inv", kValueFloat, 37},
    {"variance_uscale_step_size", kValueFloat, 38},
    {"variance_uscale_step_size_inv", kValueFloat, 39},
    {"variance_vscale_step_size", kValueFloat, 40},
    {"variance_vscale_step_size_inv", kValueFloat, 41},
    {"tile_blend_inv", kValueFloat, 42},
    {"bump_flags__", kValueInt, 43},
};

const NodeOutputDesc kTexAColorOpOutputs[] = {
    {"", 0, 4, kValueAColorTexture},           {"product", 1, 4, kValueAColorTexture},
    {"division", 2, 4, kValueAColorTexture},   {"minimum", 3, 4, kValueAColorTexture},
    {"maximum", 4, 4, kValueAColorTexture},    {"sum", 5, 4, kValueAColorTexture},
    {"difference", 6, 4, kValueAColorTexture}, {"result_a", 7, 4, kValueAColorTexture},
    {"result_b", 8, 4, kValueAColorTexture},   {"red", 9, 1, kValueFloatTexture},
    {"green", 10, 1, kValueFloatTexture},      {"blue", 11, 1, kValueFloatTexture},
    {"alpha", 12, 1, kValueFloatTexture},      {"intensity", 13, 1, kValueFloatTexture},
    {"power", 14, 4, kValueAColorTexture},
};
const NodeParamDesc kTexAColorOpParams[] = {
    {"color_a", kValueAColorTexture, 6, 5, 1},
    {"color_b", kValueAColorTexture, 10, 5, 2},
    {"mult_a", kValueFloatTexture, 14, 5, 4},
    {"mult_b", kValueFloatTexture, 15, 5, 8},
    {"result_alpha", kValueFloatTexture, 16, 5, 16, 5, 32},
    {"mode", kValueInt, 17},
};

const NodeOutputDesc kFloat3ToAColorOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kFloat3ToAColorParams[] = {
    {"float1", kValueFloatTexture, 5, 4, 1},
    {"float2", kValueFloatTexture, 6, 4, 2},
    {"float3", kValueFloatTexture, 7, 4, 4},
    {"alpha", kValueFloatTexture, 8, 4, 8},
    {"invert", kValueBool, 9},
};

const NodeParamDesc kTexAColorParams[] = {
    {"texture", kValueAColorTexture, 4, 3, 2},
};

const NodeParamDesc kTexDirtParams[] = {
    {"white_color", kValueAColorTexture, 4, 3, 1},
};

const NodeParamDesc kTexMixParams[] = {
    {"color1", kValueAColorTexture, 4, 3, 2},
    {"color2", kValueAColorTexture, 8, 3, 4},
    {"mix_map", kValueAColorTexture, 12, 3, 8, 3, 16},
    {"mix_amount", kValueFloat, 16},
    {"transition_upper", kValueFloat, 17},
    {"transition_lower", kValueFloat, 18},
    {"use_curve", kValueInt, 19},
};

const NodeParamDesc kTexLayeredMaxParams[] = {
    {"textures", kValueAColorTextureList, 4},
    {"masks", kValueAColorTextureList, 7},
    {"blend_modes", kValueIntList, 10},
    {"opacities", kValueFloatList, 12},
    {"alpha", kValueFloatTexture, 14, 3, 2, 3, 4},
};

const NodeParamDesc kUVWGenObjectParams[] = {
    {"uvw_transform", kValueTransform, 3},
    {"apply_uvw_tm", kValueBool, 15},
    {"minUVScale", kValueFloat, 16},
};

const NodeParamDesc kTexNoiseMaxParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1}, {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},     {"color2", kValueAColorTexture, 16, 3, 8},
    {"size", kValueFloatTexture, 20, 3, 16},       {"phase", kValueFloatTexture, 21, 3, 32},
    {"iterations", kValueFloatTexture, 22, 3, 64}, {"low", kValueFloatTexture, 23, 3, 128},
    {"high", kValueFloatTexture, 24, 3, 256},      {"type", kValueInt, 25},
};

const NodeParamDesc kTexGradientParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},
    {"color2", kValueAColorTexture, 16, 3, 8},
    {"color3", kValueAColorTexture, 20, 3, 16},
    {"middle", kValueFloat, 24},
    {"type", kValueInt, 25},
    {"noise_amount", kValueFloat, 26},
    {"noise_size", kValueFloat, 27},
    {"noise_type", kValueInt, 28},
    {"noise_iterations", kValueFloat, 29},
    {"noise_phase", kValueFloat, 30},
    {"noise_low", kValueFloat, 31},
    {"noise_high", kValueFloat, 32},
    {"noise_smooth", kValueFloat, 33},
    {"noise_size_final", kValueFloat, 34},
    {"noise_smooth_final", kValueFloat, 35},
};

const NodeParamDesc kTexCombineColorLightMtlParams[] = {
    {"color", kValueColor, 4},
    {"texture", kValueAColorTexture, 7, 3, 1, 3, 2},
    {"result_multiplier", kValueFloat, 11},
};

const NodeParamDesc kTexGradRampParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"positions", kValueFloatList, 12},
    {"colors", kValueAColorTextureList, 14},
    {"texture_map", kValueAColorTexture, 17, 3, 4, 3, 8},
    {"gradient_type", kValueInt, 21},
    {"interpolation", kValueIntList, 22},
    {"noise_amount", kValueFloat, 24},
    {"noise_type", kValueInt, 25},
    {"noise_size", kValueFloat, 26},
    {"noise_phase", kValueFloat, 27},
    {"noise_levels", kValueFloat, 28},
    {"noise_treshold_low", kValueFloat, 29},
    {"noise_treshold_high", kValueFloat, 30},
    {"noise_smooth", kValueFloat, 31},
    {"gradient_position", kValueFloatTexture, 32, 3, 16},
    {"noise_size_final", kValueFloat, 33},
    {"noise_smooth_final", kValueFloat, 34},
};

const NodeOutputDesc kTexCellularOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"", 1, 3, kValueVectorTexture},
    {"components", 2, 3, kValueVectorTexture},
};
const NodeParamDesc kTexCellularParams[] = {
    {"nouvw_color", kValueAColorTexture, 6, 5, 1},
    {"uvwgen", kValueAColorTexture, 10, 5, 2},
    {"center_color", kValueAColorTexture, 14, 5, 4},
    {"edge_color", kValueAColorTexture, 18, 5, 8},
    {"bg_color", kValueAColorTexture, 22, 5, 16},
    {"size", kValueFloat, 26},
    {"spread", kValueFloat, 27},
    {"density", kValueFloat, 28},
    {"type", kValueInt, 29},
    {"low", kValueFloat, 30},
    {"middle", kValueFloat, 31},
    {"high", kValueFloat, 32},
    {"fractal", kValueBool, 33},
    {"fractal_iterations", kValueFloat, 34},
    {"fractal_roughness", kValueFloat, 35},
    {"scale_step", kValueFloat, 36},
    {"probabilities", kValueFloatList, 37},
    {"size_rcp", kValueFloat, 39},
    {"spread_rcp", kValueFloat, 40},
};

const NodeOutputDesc kTexInvertOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexInvertParams[] = {
    {"texture", kValueAColorTexture, 5, 4, 1, 4, 2},
    {"invert_alpha", kValueBool, 9},
};

const NodeParamDesc kTexCheckerParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},  {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"white_color", kValueAColorTexture, 12, 3, 4}, {"black_color", kValueAColorTexture, 16, 3, 8},
    {"contrast", kValueFloatTexture, 20, 3, 16},
};

const NodeParamDesc kTexSpeckleParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},
    {"color2", kValueAColorTexture, 16, 3, 8},
    {"size", kValueFloat, 20},
};

const NodeParamDesc kTexMaxGammaParams[] = {
    {"input", kValueAColorTexture, 4, 3, 1, 3, 2},
    {"multiplier", kValueFloat, 8},
    {"color_space", kValueInt, 9},
    {"gamma", kValueFloat, 10},
};

const NodeParamDesc kTexCompMaxParams[] = {
    {"sourceA", kValueAColorTexture, 4, 3, 2},
    {"sourceB", kValueAColorTexture, 8, 3, 4},
    {"operator", kValueInt, 12},
};

const NodeParamDesc kTexSplatParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},
    {"color2", kValueAColorTexture, 16, 3, 8},
    {"size", kValueFloat, 20},
    {"iterations", kValueInt, 21},
    {"threshold", kValueFloat, 22},
    {"smoothing", kValueFloat, 23},
};

const NodeParamDesc kTexTilesParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"pattern_type", kValueInt, 12},
    {"color_mortar", kValueAColorTexture, 13, 3, 4, 3, 8},
    {"color_tiles", kValueAColorTexture, 17, 3, 16, 3, 32},
    {"horizontal_count", kValueFloat, 21},
    {"vertical_count", kValueFloat, 22},
    {"color_variance", kValueFloat, 23},
    {"fade_variance", kValueFloat, 24},
    {"horizontal_gap", kValueFloat, 25},
    {"vertical_gap", kValueFloat, 26},
    {"holes", kValueInt, 27},
    {"edge_roughness", kValueFloat, 28},
    {"random_seed", kValueInt, 29},
    {"line_shift", kValueFloat, 30},
    {"random_shift", kValueFloat, 31},
    {"row_modify", kValueBool, 32},
    {"per_row", kValueInt, 33},
    {"row_change", kValueFloat, 34},
    {"column_modify", kValueBool, 35},
    {"per_column", kValueInt, 36},
    {"column_change", kValueFloat, 37},
    {"max_uindex", kValueInt, 38},
    {"max_vindex", kValueInt, 39},
    {"holesBitmap", kValueIntList, 40},
    {"randomLineShifts", kValueFloatList, 42},
    {"horizontal_gap_final", kValueFloat, 44},
    {"vertical_gap_final", kValueFloat, 45},
    {"edge_roughness_final", kValueFloat, 46},
    {"numwide", kValueFloat, 47},
};

const NodeParamDesc kTexSmokeParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},
    {"color2", kValueAColorTexture, 16, 3, 8},
    {"size", kValueFloat, 20},
    {"iterations", kValueInt, 21},
    {"phase", kValueFloat, 22},
    {"exponent", kValueFloat, 23},
    {"vel", kValueVectorList, 24},
};

const NodeOutputDesc kCommonTextureOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
    {"out_transparency", 2, 4, kValueAColorTexture},
    {"out_alpha", 3, 1, kValueFloatTexture},
    {"out_intensity", 4, 1, kValueFloatTexture},
};
const NodeParamDesc kCommonTextureParams[] = {
    {"input__", kValueAColorTexture, 6, 5, 1},
    {"uvwgen__", kValueVectorTexture, 10, 5, 2},
    {"compatibility_with", kValueInt, 13},
    {"alpha_from_intensity", kValueInt, 14},
    {"invert", kValueBool, 15},
    {"invert_alpha", kValueBool, 16},
    {"color_mult", kValueAColorTexture, 17, 5, 4},
    {"color_offset", kValueAColorTexture, 21, 5, 8},
    {"alpha_mult", kValueFloatTexture, 25, 5, 16},
    {"alpha_offset", kValueFloatTexture, 26, 5, 32},
    {"skip_modifications", kValueBool, 27},
};

const NodeParamDesc kMappedTextureParams[] = {
    {"uvwgen", kValueAColorTexture, 4, 3, 1},
    {"tile", kValueInt, 8},
    {"wrap", kValueBool, 9},
    {"placement_type", kValueInt, 10},
    {"u", kValueFloat, 11},
    {"v", kValueFloat, 12},
    {"w", kValueFloat, 13},
    {"h", kValueFloat, 14},
    {"jitter", kValueFloat, 15},
    {"tile_u", kValueBool, 16},
    {"tile_v", kValueBool, 17},
    {"uv_noise_on", kValueBool, 18},
    {"uv_noise_animate", kValueBool, 19},
    {"uv_noise_amount", kValueFloat, 20},
    {"uv_noise_levels", kValueFloat, 21},
    {"uv_noise_size", kValueFloat, 22},
    {"un_noise_phase", kValueFloat, 23},
    {"jitter_cache", kValueFloatList, 24},
};

const NodeParamDesc kColorCorrectParams[] = {
    {"source_color", kValueAColor, 4},
    {"texture_map", kValueAColorTexture, 8, 3, 1, 3, 2},
    {"preprocess", kValueBool, 12},
    {"pre_brightness", kValueFloat, 13},
    {"pre_contrast", kValueFloat, 14},
    {"pre_gamma", kValueFloat, 15},
    {"pre_mono", kValueBool, 16},
    {"pre_invert", kValueBool, 17},
    {"pre_unmult_alpha", kValueBool, 18},
    {"pre_clamp", kValueBool, 19},
    {"pre_clamp_min", kValueFloat, 20},
    {"pre_clamp_max", kValueFloat, 21},
    {"pre_clamp_normalize", kValueBool, 22},
    {"hsl_on", kValueBool, 23},
    {"hsl_hue_offset", kValueFloatTexture, 24, 3, 4},
    {"hsl_hue_gain", kValueFloatTexture, 25, 3, 8},
    {"hsl_saturation_offset", kValueFloatTexture, 26, 3, 16},
    {"hsl_saturation_gain", kValueFloatTexture, 27, 3, 32},
    {"hsl_lightness_offset", kValueFloatTexture, 28, 3, 64},
    {"hsl_lightness_gain", kValueFloatTexture, 29, 3, 128},
    {"hsv_on", kValueBool, 30},
    {"hsv_hue_offset", kValueFloatTexture, 31, 3, 256},
    {"hsv_hue_gain", kValueFloatTexture, 32, 3, 512},
    {"hsv_saturation_offset", kValueFloatTexture, 33, 3, 1024},
    {"hsv_saturation_gain", kValueFloatTexture, 34, 3, 2048},
    {"hsv_value_offset", kValueFloatTexture, 35, 3, 4096},
    {"hsv_value_gain", kValueFloatTexture, 36, 3, 8192},
    {"rgba_on", kValueBool, 37},
    {"red_channel", kValueInt, 38},
    {"red_offset", kValueFloatTexture, 39, 3, 16384},
    {"red_gain", kValueFloatTexture, 40, 3, 32768},
    {"green_channel", kValueInt, 41},
    {"green_offset", kValueFloatTexture, 42, 3, 65536},
    {"green_gain", kValueFloatTexture, 43, 3, 131072},
    {"blue_channel", kValueInt, 44},
    {"blue_offset", kValueFloatTexture, 45, 3, 262144},
    {"blue_gain", kValueFloatTexture, 46, 3, 524288},
    {"alpha_channel", kValueInt, 47},
    {"alpha_offset", kValueFloatTexture, 48, 3, 1048576},
    {"alpha_gain", kValueFloatTexture, 49, 3, 2097152},
    {"premultiply_new_alpha", kValueBool, 50},
    {"postprocess", kValueBool, 51},
    {"post_mono", kValueBool, 52},
    {"post_invert", kValueBool, 53},
    {"post_clamp", kValueBool, 54},
    {"post_clamp_min", kValueFloat, 55},
    {"post_clamp_max", kValueFloat, 56},
    {"post_clamp_normalize", kValueBool, 57},
};

const NodeParamDesc kColorTextureToMonoParams[] = {
    {"value", kValueFloat, 4},
    {"color_texture", kValueAColorTexture, 5, 3, 1},
};

const NodeParamDesc kFloatToTexParams[] = {
    {"input", kValueFloatTexture, 4, 3, 1},
};

const NodeOutputDesc kMayaGammaOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kMayaGammaParams[] = {
    {"input", kValueAColorTexture, 5, 4, 1},
    {"gamma", kValueAColorTexture, 9, 4, 2},
};

const NodeOutputDesc kMayaMultiplyDivideOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kMayaMultiplyDivideParams[] = {
    {"color1", kValueAColorTexture, 5, 4, 1},
    {"color2", kValueAColorTexture, 9, 4, 2},
    {"operation", kValueInt, 13},
};

const NodeParamDesc kTexBerconTileParams[] = {
    {"nouvw_color", kValueAColorTexture, 7, 6, 1},
    {"uvwgen", kValueAColorTexture, 11, 6, 2},
    {"noise_color1", kValueColor, 15},
    {"noise_color2", kValueColor, 18},
    {"noise_color3", kValueColor, 21},
    {"noise_map1", kValueAColorTexture, 24, 6, 4, 0, 0, -1, 1},
    {"noise_map2", kValueAColorTexture, 25, 6, 8, 0, 0, -1, 1},
    {"lock_edge", kValueBool, 26},
    {"noise_map3", kValueAColorTexture, 27, 6, 16, 0, 0, -1, 1},
    {"tile_size", kValueFloat, 28},
    {"tile_style", kValueInt, 29},
    {"tile_width", kValueFloat, 30},
    {"tile_height", kValueFloat, 31},
    {"edge_width", kValueFloat, 32},
    {"edge_height", kValueFloat, 33},
    {"tile_width2", kValueFloat, 34},
    {"tile_height2", kValueFloat, 35},
    {"edge_width2", kValueFloat, 36},
    {"edge_height2", kValueFloat, 37},
    {"soften", kValueInt, 38},
    {"soften_rad", kValueFloat, 39},
    {"round", kValueBool, 40},
    {"round_rad", kValueFloat, 41},
    {"map_uv", kValueBool, 42},
    {"auto", kValueInt, 43},
    {"rand_X", kValueFloat, 44},
    {"rand_Y", kValueFloat, 45},
    {"rand_SX", kValueFloat, 46},
    {"rand_SY", kValueFloat, 47},
    {"lock", kValueBool, 48},
    {"rot_uv", kValueInt, 49},
    {"rand_rot", kValueFloat, 50},
    {"flip_X", kValueBool, 51},
    {"flip_Y", kValueBool, 52},
    {"center", kValueBool, 53},
    {"rand_Z", kValueBool, 54},
    {"tex_soften_rad", kValueAColorTexture, 55, 6, 128, 6, 256},
    {"tex_round_rad", kValueAColorTexture, 59, 6, 512, 6, 1024},
    {"tileHeightVar", kValueFloat, 63},
    {"tileWidthVar", kValueFloat, 64},
    {"edgeHeightVar", kValueFloat, 65},
    {"edgeWidthVar", kValueFloat, 66},
    {"randRotRad", kValueFloat, 67},
    {"tileMaxHeight", kValueFloat, 68},
    {"tileMaxWidth", kValueFloat, 69},
    {"rows_offset", kValueFloatList, 70},
    {"rows_totalWidth", kValueFloatList, 72},
    {"rows_firstAndLastTileIdx", kValueIntList, 74},
    {"rows_tiles", kValueFloatList, 76},
    {"pat_herring_dir", kValueInt, 78},
    {"pat_herring_xy", kValueFloatList, 79},
    {"pat_herring_id", kValueIntList, 81},
    {"uv_channel_local_idx", kValueInt, 83},
    {"center_channel_local_idx", kValueInt, 84},
    {"id_channel_local_idx", kValueInt, 85},
};

const NodeParamDesc kTexBlendParams[] = {
    {"color_a", kValueAColorTexture, 4, 3, 1},
    {"color_b", kValueAColorTexture, 8, 3, 2},
    {"blend_amount", kValueFloatTexture, 12, 3, 4},
    {"composite", kValueBool, 13},
};

const NodeParamDesc kTexBulgeParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"u_width", kValueFloat, 12},
    {"v_width", kValueFloat, 13},
};

const NodeParamDesc kTexClampParams[] = {
    {"texture", kValueAColorTexture, 4, 3, 1},
    {"min_color", kValueAColorTexture, 8, 3, 2, 3, 4},
    {"max_color", kValueAColorTexture, 12, 3, 8, 3, 16},
};

const NodeParamDesc kTexClothParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},     {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"gap_color", kValueAColorTexture, 12, 3, 4},      {"u_color", kValueAColorTexture, 16, 3, 8},
    {"v_color", kValueAColorTexture, 20, 3, 16},       {"u_width", kValueFloatTexture, 24, 3, 32},
    {"v_width", kValueFloatTexture, 25, 3, 64},        {"u_wave", kValueFloatTexture, 26, 3, 128},
    {"v_wave", kValueFloatTexture, 27, 3, 256},        {"randomness", kValueFloatTexture, 28, 3, 512},
    {"width_spread", kValueFloatTexture, 29, 3, 1024}, {"bright_spread", kValueFloatTexture, 30, 3, 2048},
};

const NodeParamDesc kTexColorAndAlphaParams[] = {
    {"color_input", kValueAColorTexture, 4, 3, 1},
    {"alpha_input", kValueFloatTexture, 8, 3, 2},
};

const NodeParamDesc kTexColorConditionParams[] = {
    {"color_a", kValueAColorTexture, 4, 3, 1},    {"alpha_a", kValueFloatTexture, 8, 3, 2},
    {"color_b", kValueAColorTexture, 9, 3, 4},    {"alpha_b", kValueFloatTexture, 13, 3, 8},
    {"condition", kValueFloatTexture, 14, 3, 16},
};

const NodeParamDesc kTexColorConstantParams[] = {
    {"color", kValueAColorTexture, 4, 3, 1},
    {"alpha", kValueFloatTexture, 8, 3, 2},
};

const NodeParamDesc kTexColorCorrectParams[] = {
    {"in_color", kValueAColorTexture, 4, 3, 1},
    {"in_alpha", kValueFloatTexture, 8, 3, 2},
    {"unpremultiply_input", kValueFloatTexture, 9, 3, 4},
    {"premultiply_result", kValueFloatTexture, 10, 3, 8},
    {"hue_shift", kValueFloatTexture, 11, 3, 16},
    {"sat_gain", kValueFloatTexture, 12, 3, 32, 3, 64},
    {"val_gain", kValueFloatTexture, 13, 3, 128, 3, 256},
    {"col_gain", kValueAColorTexture, 14, 3, 512, 3, 1024},
    {"col_offset", kValueAColorTexture, 18, 3, 2048},
    {"col_gamma", kValueAColorTexture, 22, 3, 4096, 3, 8192},
    {"col_clamp", kValueFloatTexture, 26, 3, 16384},
    {"col_clamp_min", kValueAColorTexture, 27, 3, 32768},
    {"col_clamp_max", kValueAColorTexture, 31, 3, 65536, 3, 131072},
    {"alpha_gain", kValueFloatTexture, 35, 3, 262144, 3, 524288},
    {"alpha_offset", kValueFloatTexture, 36, 3, 1048576, 3, 2097152},
    {"alpha_gamma", kValueFloatTexture, 37, 3, 4194304, 3, 8388608},
    {"alpha_clamp", kValueFloatTexture, 38, 3, 16777216},
    {"alpha_clamp_min", kValueFloatTexture, 39, 3, 33554432},
    {"alpha_clamp_max", kValueFloatTexture, 40, 3, 67108864, 3, 134217728},
};

const NodeParamDesc kTexColorLogicParams[] = {
    {"color_a", kValueAColorTexture, 4, 3, 1},
    {"color_b", kValueAColorTexture, 8, 3, 2},
    {"operation", kValueInt, 12},
};

const NodeParamDesc kTexColorMaskParams[] = {
    {"in_color", kValueAColorTexture, 4, 3, 1},      {"in_alpha", kValueFloatTexture, 8, 3, 2},
    {"preserve_color", kValueFloatTexture, 9, 3, 4}, {"mask", kValueAColorTexture, 10, 3, 8},
    {"mask_alpha", kValueFloatTexture, 14, 3, 16},   {"mask_alpha_is_luminance", kValueFloat, 15},
};

const NodeParamDesc kTexColorToFloatParams[] = {
    {"input", kValueAColorTexture, 4, 3, 1},
};

const NodeParamDesc kTexComplexFresnelParams[] = {
    {"n_red", kValueFloat, 4},  {"n_green", kValueFloat, 5}, {"n_blue", kValueFloat, 6},
    {"k_red", kValueFloat, 7},  {"k_green", kValueFloat, 8}, {"k_blue", kValueFloat, 9},
    {"gamma", kValueFloat, 10}, {"hue", kValueFloat, 11},    {"sat", kValueFloat, 12},
};

const NodeParamDesc kTexCompositeParams[] = {
    {"color_a", kValueAColorTexture, 4, 3, 1},
    {"alpha_a", kValueFloatTexture, 8, 3, 2},
    {"color_b", kValueAColorTexture, 9, 3, 4},
    {"alpha_b", kValueFloatTexture, 13, 3, 8},
    {"operation", kValueInt, 14},
    {"factor", kValueFloatTexture, 15, 3, 16},
};

const NodeOutputDesc kTexConditionOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexConditionParams[] = {
    {"operation", kValueInt, 5},
    {"op_a", kValueFloatTexture, 6, 4, 1},
    {"op_b", kValueFloatTexture, 7, 4, 2},
    {"result_true", kValueAColorTexture, 8, 4, 4},
    {"result_false", kValueAColorTexture, 12, 4, 8},
};

const NodeParamDesc kTexCondition2Params[] = {
    {"operation", kValueInt, 4},
    {"first_term", kValueFloatTexture, 5, 3, 1},
    {"second_term", kValueFloatTexture, 6, 3, 2},
    {"color_if_true", kValueAColorTexture, 7, 3, 4},
    {"color_if_false", kValueAColorTexture, 11, 3, 8},
};

const NodeParamDesc kTexEdgesParams[] = {
    {"edges_tex", kValueAColorTexture, 4, 3, 1},   {"bg_tex", kValueAColorTexture, 8, 3, 2},
    {"show_hidden_edges", kValueBool, 12},         {"width_type", kValueInt, 13},
    {"pixel_width", kValueFloatTexture, 14, 3, 4}, {"world_width", kValueFloatTexture, 15, 3, 8},
};

const NodeParamDesc kTexFloatParams[] = {
    {"input", kValueFloatTexture, 4, 3, 1},
};

const NodeParamDesc kTexFloatCompositeParams[] = {
    {"float_a", kValueFloatTexture, 4, 3, 1},
    {"float_b", kValueFloatTexture, 5, 3, 2},
    {"operation", kValueInt, 6},
    {"factor", kValueFloatTexture, 7, 3, 4},
};

const NodeParamDesc kTexFloatConditionParams[] = {
    {"float_a", kValueFloatTexture, 4, 3, 1},
    {"float_b", kValueFloatTexture, 5, 3, 2},
    {"condition", kValueFloatTexture, 6, 3, 4},
};

const NodeParamDesc kTexFloatConstantParams[] = {
    {"in_float", kValueFloatTexture, 4, 3, 1},
};

const NodeParamDesc kTexFloatCorrectParams[] = {
    {"in_float", kValueFloatTexture, 4, 3, 1},
    {"gain", kValueFloatTexture, 5, 3, 2, 3, 4},
    {"offset", kValueFloatTexture, 6, 3, 8, 3, 16},
    {"gamma", kValueFloatTexture, 7, 3, 32, 3, 64},
    {"clamp", kValueInt, 8},
    {"clamp_min", kValueFloat, 9},
    {"clamp_max", kValueFloat, 10},
};

const NodeParamDesc kTexFloatLogicParams[] = {
    {"float_a", kValueFloatTexture, 4, 3, 1},
    {"float_b", kValueFloatTexture, 5, 3, 2},
    {"operation", kValueInt, 6},
};

const NodeParamDesc kTexFloatMaskParams[] = {
    {"in_float", kValueFloatTexture, 4, 3, 1},
    {"mask", kValueFloatTexture, 5, 3, 2},
};

const NodeOutputDesc kTexFloatOpOutputs[] = {
    {"", 0, 1, kValueFloatTexture},           {"product", 1, 1, kValueFloatTexture},
    {"ratio", 2, 1, kValueFloatTexture},      {"sum", 3, 1, kValueFloatTexture},
    {"difference", 4, 1, kValueFloatTexture}, {"power", 5, 1, kValueFloatTexture},
    {"sin", 6, 1, kValueFloatTexture},        {"cos", 7, 1, kValueFloatTexture},
    {"asin", 8, 1, kValueFloatTexture},       {"acos", 9, 1, kValueFloatTexture},
    {"atan", 10, 1, kValueFloatTexture},      {"atan2", 11, 1, kValueFloatTexture},
    {"min", 12, 1, kValueFloatTexture},       {"max", 13, 1, kValueFloatTexture},
    {"abs", 14, 1, kValueFloatTexture},       {"ceil", 15, 1, kValueFloatTexture},
    {"exp", 16, 1, kValueFloatTexture},       {"floor", 17, 1, kValueFloatTexture},
    {"log", 18, 1, kValueFloatTexture},       {"log10", 19, 1, kValueFloatTexture},
    {"sqrt", 20, 1, kValueFloatTexture},      {"fmod", 21, 1, kValueFloatTexture},
    {"average", 22, 1, kValueFloatTexture},   {"tan", 23, 1, kValueFloatTexture},
};
const NodeParamDesc kTexFloatOpParams[] = {
    {"float_a", kValueFloatTexture, 5, 4, 1, 4, 2},
    {"float_b", kValueFloatTexture, 6, 4, 4, 4, 8},
    {"mode", kValueInt, 7},
};

const NodeParamDesc kTexForestColorParams[] = {
    {"maps_list", kValueAColorTextureList, 7, 0, 0, 0, 0, -1, 1},
    {"probabilities_list", kValueFloatList, 10},
    {"default_color", kValueAColorTexture, 12, 6, 1, 0, 0, -1, 1},
    {"map_id_mode", kValueInt, 13},
    {"tint_color", kValueAColorTexture, 14, 6, 2, 0, 0, -1, 1},
    {"tint_override", kValueInt, 15},
    {"tint_min", kValueFloat, 16},
    {"tint_max", kValueFloat, 17},
    {"tint_mode", kValueInt, 18},
    {"tint_map_mode", kValueInt, 19},
    {"tint_mix_mode", kValueInt, 20},
    {"tint_variation", kValueFloat, 21},
    {"tint_color_1", kValueColor, 22},
    {"tint_color_2", kValueColor, 25},
    {"source_geom_map_channel", kValueInt, 28},
    {"cdf", kValueFloatList, 29},
    {"g", kValueIntList, 31},
};

const NodeParamDesc kTexFresnelParams[] = {
    {"fresnel_ior", kValueFloat, 4},
    {"refract_ior", kValueFloat, 5},
    {"white_color", kValueAColorTexture, 6, 3, 1},
    {"black_color", kValueAColorTexture, 10, 3, 2},
    {"fresnel_ior_tex", kValueFloatTexture, 14, 3, 4, 3, 8},
    {"refract_ior_tex", kValueFloatTexture, 15, 3, 16, 3, 32},
};

const NodeParamDesc kTexGraniteParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1_tex", kValueAColorTexture, 12, 3, 4},
    {"color2_tex", kValueAColorTexture, 16, 3, 8},
    {"color3_tex", kValueAColorTexture, 20, 3, 16},
    {"filler_color_tex", kValueAColorTexture, 24, 3, 32},
    {"cell_size", kValueFloatTexture, 28, 3, 64},
    {"density", kValueFloatTexture, 29, 3, 128},
    {"mix_ratio", kValueFloatTexture, 30, 3, 256},
    {"spottyness", kValueFloatTexture, 31, 3, 512},
    {"randomness", kValueFloatTexture, 32, 3, 1024},
    {"threshold", kValueFloatTexture, 33, 3, 2048},
    {"creases", kValueBool, 34},
};

const NodeParamDesc kTexGridParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1}, {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"line_color", kValueAColorTexture, 12, 3, 4}, {"fill_color", kValueAColorTexture, 16, 3, 8},
    {"u_width", kValueFloatTexture, 20, 3, 16},    {"v_width", kValueFloatTexture, 21, 3, 32},
};

const NodeOutputDesc kTexHSVToRGBOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexHSVToRGBParams[] = {
    {"inHsv", kValueAColorTexture, 5, 4, 1},
};

const NodeParamDesc kTexInvertFloatParams[] = {
    {"texture", kValueFloatTexture, 4, 3, 1},
};

const NodeParamDesc kTexLayeredParams[] = {
    {"textures", kValueAColorTextureList, 4},
    {"blend_modes", kValueIntList, 7},
    {"alpha", kValueFloatTexture, 9, 3, 2, 3, 4},
};

const NodeParamDesc kTexLeatherParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"cell_color_tex", kValueAColorTexture, 12, 3, 4, 3, 8},
    {"crease_color_tex", kValueAColorTexture, 16, 3, 16, 3, 32},
    {"cell_color", kValueColor, 20},
    {"crease_color", kValueColor, 23},
    {"cell_color_tex_mult", kValueFloat, 26},
    {"crease_color_tex_mult", kValueFloat, 27},
    {"size", kValueFloatTexture, 28, 3, 64},
    {"density", kValueFloatTexture, 29, 3, 128},
    {"spottyness", kValueFloatTexture, 30, 3, 256},
    {"randomness", kValueFloatTexture, 31, 3, 512},
    {"threshold", kValueFloatTexture, 32, 3, 1024},
    {"creases", kValueBool, 33},
};

const NodeOutputDesc kTexLuminanceOutputs[] = {
    {"", 0, 1, kValueFloatTexture},
    {"luminance", 1, 1, kValueFloatTexture},
};
const NodeParamDesc kTexLuminanceParams[] = {
    {"input", kValueAColorTexture, 5, 4, 1},
};

const NodeParamDesc kTexMarbleParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},       {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"filler_color_tex", kValueAColorTexture, 12, 3, 4}, {"vein_color_tex", kValueAColorTexture, 16, 3, 8},
    {"vein_width", kValueFloatTexture, 20, 3, 16},       {"diffusion", kValueFloatTexture, 21, 3, 32},
    {"contrast", kValueFloatTexture, 22, 3, 64},         {"amplitude", kValueFloatTexture, 23, 3, 128},
    {"ratio", kValueFloatTexture, 24, 3, 256},           {"ripples", kValueAColorTexture, 25, 3, 512},
    {"depth_min", kValueFloatTexture, 29, 3, 1024},      {"depth_max", kValueFloatTexture, 30, 3, 2048},
};

const NodeParamDesc kTexMarbleMaxParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},
    {"color2", kValueAColorTexture, 16, 3, 8},
    {"size", kValueFloat, 20},
    {"vein_width", kValueFloat, 21},
};

const NodeParamDesc kTexMaskMaxParams[] = {
    {"texture", kValueAColorTexture, 4, 3, 1},
    {"mask", kValueAColorTexture, 8, 3, 2, 3, 4},
    {"invert_mask", kValueBool, 12},
};

const NodeParamDesc kTexMayaContrastParams[] = {
    {"value", kValueAColorTexture, 4, 3, 1},
    {"contrast", kValueAColorTexture, 8, 3, 2},
    {"bias", kValueAColorTexture, 12, 3, 4},
};

const NodeOutputDesc kTexMayaConversionOutputs[] = {
    {"", 0, 1, kValueFloatTexture},
    {"output", 1, 1, kValueFloatTexture},
};
const NodeParamDesc kTexMayaConversionParams[] = {
    {"input", kValueFloatTexture, 5, 4, 1},
    {"conversion_factor", kValueFloat, 6},
};

const NodeParamDesc kTexMeshVertexColorChannelParams[] = {
    {"uv_set_local_idx", kValueInt, 4},
};

const NodeParamDesc kTexMultiParams[] = {
    {"ids_list", kValueIntList, 7},
    {"mode", kValueInt, 9},
    {"id_gen_tex", kValueFloatTexture, 10, 6, 1},
    {"id_gen_tex_round_mode", kValueFloat, 11},
    {"loop_textures", kValueInt, 12},
    {"seed", kValueInt, 13},
    {"hue_variation", kValueFloat, 14},
    {"saturation_variation", kValueFloat, 15},
    {"gamma_variation", kValueFloat, 16},
    {"random_mode", kValueInt, 17},
    {"textures_list", kValueAColorTextureList, 18, 0, 0, 0, 0, -1, 1},
    {"default_texture", kValueAColorTexture, 21, 6, 2, 0, 0, -1, 1},
};

const NodeParamDesc kTexMultiXParams[] = {
    {"textures_list", kValueAColorTextureList, 6, 0, 0, 0, 0, -1, 1},
    {"probs_list", kValueIntList, 9},
    {"rnd_by", kValueInt, 11},
    {"rnd_seed", kValueInt, 12},
    {"use_color", kValueInt, 13},
    {"all_gamma", kValueFloat, 14},
    {"all_hue", kValueFloat, 15},
    {"all_sat", kValueFloat, 16},
    {"rnd_gamma", kValueFloat, 17},
    {"rnd_hue", kValueFloat, 18},
    {"rnd_sat", kValueFloat, 19},
    {"occ_gamma", kValueFloat, 20},
    {"occ_hue", kValueFloat, 21},
    {"occ_sat", kValueFloat, 22},
    {"def_color", kValueColor, 23},
    {"texProbList", kValueIntList, 26},
    {"occ_gamma_mod", kValueFloat, 28},
    {"occ_hue_mod", kValueFloat, 29},
    {"occ_sat_mod", kValueFloat, 30},
    {"berconID_channel_local_idx", kValueInt, 31},
};

const NodeParamDesc kTexNoiseParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"persistence", kValueFloat, 12},
    {"amplitude_ratio", kValueFloat, 13},
    {"frequency_ratio", kValueFloat, 14},
    {"frequency1", kValueFloat, 15},
    {"amplitude1", kValueFloat, 16},
    {"octaves", kValueInt, 17},
    {"noiseType", kValueInt, 18},
    {"frequency_mult", kValueFloat, 19},
    {"amplitude_mult", kValueFloat, 20},
    {"inflection", kValueInt, 21},
    {"color1", kValueColor, 22},
    {"color2", kValueColor, 25},
    {"color1_tex", kValueAColorTexture, 28, 3, 4, 3, 8},
    {"color2_tex", kValueAColorTexture, 32, 3, 16, 3, 32},
    {"color1_tex_mult", kValueFloat, 36},
    {"color2_tex_mult", kValueFloat, 37},
    {"clamp", kValueBool, 38},
    {"dimensions", kValueInt, 39},
    {"time", kValueFloat, 40},
    {"threshold", kValueFloatTexture, 41, 3, 64, 3, 128},
    {"scale", kValueAColorTexture, 42, 3, 256, 3, 512},
    {"origin", kValueAColorTexture, 46, 3, 1024, 3, 2048},
    {"implode", kValueFloatTexture, 50, 3, 4096},
    {"implode_center", kValueAColorTexture, 51, 3, 8192},
    {"amplitude_ratio_final", kValueFloat, 55},
    {"frequency_mult_final", kValueFloat, 56},
    {"amplitude_mult_final", kValueFloat, 57},
};

const NodeParamDesc kTexNormalMapFlipParams[] = {
    {"texmap", kValueAColorTexture, 4, 3, 2, 3, 4},
    {"flip_red", kValueBool, 8},
    {"flip_green", kValueBool, 9},
    {"swap_redgreen", kValueBool, 10},
};

const NodeOutputDesc kTexPlusMinusAverageOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"output1D", 1, 1, kValueFloatTexture},
    {"output2D", 2, 4, kValueAColorTexture},
    {"output3D", 3, 4, kValueAColorTexture},
};
const NodeParamDesc kTexPlusMinusAverageParams[] = {
    {"operation", kValueInt, 5},
    {"input1D", kValueFloatTextureList, 6},
    {"input2D", kValueAColorTextureList, 9},
    {"input3D", kValueAColorTextureList, 12},
};

const NodeParamDesc kTexRampParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"positions", kValueFloatTextureList, 12},
    {"colors", kValueAColorTextureList, 15},
    {"type", kValueInt, 18},
    {"interpolation", kValueInt, 19},
    {"u_wave", kValueFloat, 20},
    {"v_wave", kValueFloat, 21},
    {"noise_amount", kValueFloat, 22},
    {"noise_frequency", kValueFloat, 23},
    {"hue_noise_amount", kValueFloat, 24},
    {"hue_noise_frequency", kValueFloat, 25},
    {"saturation_noise_amount", kValueFloat, 26},
    {"saturation_noise_frequency", kValueFloat, 27},
    {"value_noise_amount", kValueFloat, 28},
    {"value_noise_frequency", kValueFloat, 29},
    {"noise_amount_mod", kValueFloat, 30},
    {"noise_frequency_mod", kValueFloat, 31},
    {"hue_noise_amount_mod", kValueFloat, 32},
    {"hue_noise_frequency_mod", kValueFloat, 33},
    {"saturation_noise_amount_mod", kValueFloat, 34},
    {"saturation_noise_frequency_mod", kValueFloat, 35},
    {"value_noise_amount_mod", kValueFloat, 36},
    {"value_noise_frequency_mod", kValueFloat, 37},
    {"do_hsv_noise", kValueBool, 38},
    {"has_textured_positions", kValueBool, 39},
};

const NodeOutputDesc kTexRemapOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"", 1, 1, kValueFloatTexture},
    {"out_value", 2, 1, kValueFloatTexture},
    {"out_color", 3, 4, kValueAColorTexture},
};
const NodeParamDesc kTexRemapParams[] = {
    {"type", kValueInt, 6},
    {"input_value", kValueFloatTexture, 7, 5, 1},
    {"input_color", kValueAColorTexture, 8, 5, 2},
    {"input_bias", kValueFloat, 12},
    {"input_bias_tex", kValueFloatTexture, 13, 5, 4, 5, 8},
    {"input_min", kValueFloat, 14},
    {"input_min_tex", kValueFloatTexture, 15, 5, 16, 5, 32},
    {"input_max", kValueFloat, 16},
    {"input_max_tex", kValueFloatTexture, 17, 5, 64, 5, 128},
    {"output_min", kValueFloat, 18},
    {"output_max", kValueFloat, 19},
    {"float_positions", kValueFloatTextureList, 20},
    {"float_values", kValueFloatTextureList, 23},
    {"float_types", kValueIntList, 26},
    {"color_positions", kValueFloatTextureList, 28},
    {"color_colors", kValueAColorTextureList, 31},
    {"color_types", kValueIntList, 34},
    {"red_positions", kValueFloatTextureList, 36},
    {"red_values", kValueFloatTextureList, 39},
    {"red_types", kValueIntList, 42},
    {"green_positions", kValueFloatTextureList, 44},
    {"green_values", kValueFloatTextureList, 47},
    {"green_types", kValueIntList, 50},
    {"blue_positions", kValueFloatTextureList, 52},
    {"blue_values", kValueFloatTextureList, 55},
    {"blue_types", kValueIntList, 58},
    {"hue_positions", kValueFloatTextureList, 60},
    {"hue_values", kValueFloatTextureList, 63},
    {"hue_types", kValueIntList, 66},
    {"saturation_positions", kValueFloatTextureList, 68},
    {"saturation_values", kValueFloatTextureList, 71},
    {"saturation_types", kValueIntList, 74},
    {"value_positions", kValueFloatTextureList, 76},
    {"value_values", kValueFloatTextureList, 79},
    {"value_types", kValueIntList, 82},
    {"alpha_from_intensity", kValueBool, 84},
    {"has_textured_positions", kValueBool, 85},
};

const NodeParamDesc kTexRGBMultiplyMaxParams[] = {
    {"color_a", kValueAColorTexture, 4, 3, 1},
    {"color_b", kValueAColorTexture, 8, 3, 2},
    {"alpha_mode", kValueInt, 12},
};

const NodeParamDesc kTexRGBTintMaxParams[] = {
    {"texture", kValueAColorTexture, 4, 3, 1},
    {"red", kValueColor, 8},
    {"green", kValueColor, 11},
    {"blue", kValueColor, 14},
};

const NodeOutputDesc kTexRGBToHSVOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexRGBToHSVParams[] = {
    {"inRgb", kValueAColorTexture, 5, 4, 1, 4, 2},
};

const NodeParamDesc kTexRockParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1_tex", kValueAColorTexture, 12, 3, 4},
    {"color2_tex", kValueAColorTexture, 16, 3, 8},
    {"grain_size", kValueFloat, 20},
    {"diffusion", kValueFloat, 21},
    {"mix_ratio", kValueFloat, 22},
    {"grain_size_mod", kValueFloat, 23},
    {"threshold", kValueFloat, 24},
};

const NodeOutputDesc kTexSamplerOutputs[] = {
    {"", 0, 1, kValueFloatTexture},
    {"point", 1, 3, kValueVectorTexture},
    {"pointReference", 2, 3, kValueVectorTexture},
    {"pointObject", 3, 3, kValueVectorTexture},
    {"pointCamera", 4, 3, kValueVectorTexture},
    {"pointRelative", 5, 3, kValueVectorTexture},
    {"normal", 6, 3, kValueVectorTexture},
    {"normalReference", 7, 3, kValueVectorTexture},
    {"normalCamera", 8, 3, kValueVectorTexture},
    {"normalObject", 9, 3, kValueVectorTexture},
    {"normalRelative", 10, 3, kValueVectorTexture},
    {"reflection", 11, 3, kValueVectorTexture},
    {"reflectionObject", 12, 3, kValueVectorTexture},
    {"reflectionCamera", 13, 3, kValueVectorTexture},
    {"reflectionRelative", 14, 3, kValueVectorTexture},
    {"refraction", 15, 3, kValueVectorTexture},
    {"refractionObject", 16, 3, kValueVectorTexture},
    {"refractionCamera", 17, 3, kValueVectorTexture},
    {"refractionRelative", 18, 3, kValueVectorTexture},
    {"bumpNormal", 19, 3, kValueVectorTexture},
    {"bumpNormalCamera", 20, 3, kValueVectorTexture},
    {"bumpNormalObject", 21, 3, kValueVectorTexture},
    {"bumpNormalRelative", 22, 3, kValueVectorTexture},
    {"gnormal", 23, 3, kValueVectorTexture},
    {"view_dir", 24, 3, kValueVectorTexture},
    {"frame_time", 25, 1, kValueFloatTexture},
    {"ray_time", 26, 1, kValueFloatTexture},
    {"frame_index_offset", 27, 1, kValueFloatTexture},
    {"facing_ratio", 28, 1, kValueFloatTexture},
    {"flipped_normal", 29, 1, kValueFloatTexture},
    {"cameraNearClipPlane", 30, 1, kValueFloatTexture},
    {"cameraFarClipPlane", 31, 1, kValueFloatTexture},
    {"uvCoord", 32, 3, kValueVectorTexture},
    {"uvCoordClamp", 33, 3, kValueVectorTexture},
    {"uvCoordTile", 34, 3, kValueVectorTexture},
    {"rayDirection", 35, 3, kValueVectorTexture},
    {"pixelCenter", 36, 3, kValueVectorTexture},
    {"tangentUCamera", 37, 3, kValueVectorTexture},
    {"tangentVCamera", 38, 3, kValueVectorTexture},
    {"tangentUObject", 39, 3, kValueVectorTexture},
    {"tangentVObject", 40, 3, kValueVectorTexture},
    {"ray_depth", 41, 1, kValueFloatTexture},
    {"path_length", 42, 1, kValueFloatTexture},
    {"transparency_level", 43, 1, kValueFloatTexture},
    {"velocity", 44, 3, kValueVectorTexture},
    {"speed", 45, 1, kValueFloatTexture},
    {"random_by_renderID", 46, 1, kValueFloatTexture},
    {"random_by_polyShell", 47, 1, kValueFloatTexture},
    {"random_by_scene_name", 48, 1, kValueFloatTexture},
    {"random_by_instanceID", 49, 1, kValueFloatTexture},
    {"gpu_adaptive_lights_voxels", 50, 3, kValueVectorTexture},
    {"barycentric_coords", 51, 3, kValueVectorTexture},
};
const NodeParamDesc kTexSamplerParams[] = {
    {"refraction_ior", kValueFloat, 5},
    {"transform", kValueTransform, 6},
};

const NodeOutputDesc kTexSetRangeOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexSetRangeParams[] = {
    {"value", kValueAColorTexture, 5, 4, 1},    {"oldMin", kValueAColorTexture, 9, 4, 2},
    {"oldMax", kValueAColorTexture, 13, 4, 4},  {"newMin", kValueAColorTexture, 17, 4, 8},
    {"newMax", kValueAColorTexture, 21, 4, 16},
};

const NodeParamDesc kTexSimplexNoiseParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"amplitude", kValueFloatTexture, 12, 3, 4},
    {"distortion_ratio", kValueFloatTexture, 13, 3, 8},
    {"distortion_u", kValueFloatTexture, 14, 3, 16},
    {"distortion_v", kValueFloatTexture, 15, 3, 32},
    {"frequency", kValueFloatTexture, 16, 3, 64},
    {"frequency_ratio", kValueFloatTexture, 17, 3, 128},
    {"gamma", kValueFloat, 18},
    {"noise_type", kValueInt, 19},
    {"octaves", kValueInt, 20},
    {"ratio", kValueFloatTexture, 21, 3, 256},
    {"scale", kValueFloatTexture, 22, 3, 512},
    {"threshold", kValueFloatTexture, 23, 3, 1024},
};

const NodeParamDesc kTexSnowParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1}, {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"snow_tex", kValueAColorTexture, 12, 3, 4},   {"surface_tex", kValueAColorTexture, 16, 3, 8},
    {"threshold", kValueFloatTexture, 20, 3, 16},  {"depth_decay", kValueFloatTexture, 21, 3, 32},
    {"thickness", kValueFloatTexture, 22, 3, 64},
};

const NodeParamDesc kTexStuccoParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4},
    {"color2", kValueAColorTexture, 16, 3, 8},
    {"size", kValueFloat, 20},
    {"thickness", kValueFloat, 21},
    {"threshold", kValueFloat, 22},
};

const NodeParamDesc kTexSwirlParams[] = {
    {"nouvw_color", kValueAColorTexture, 4, 3, 1},
    {"uvwgen", kValueAColorTexture, 8, 3, 2},
    {"color1", kValueAColorTexture, 12, 3, 4, 3, 8},
    {"color2", kValueAColorTexture, 16, 3, 16, 3, 32},
    {"swirl_intensity", kValueFloat, 20},
    {"color_contrast", kValueFloat, 21},
    {"swirl_amount", kValueFloat, 22},
    {"constant_detail", kValueInt, 23},
    {"center_x", kValueFloat, 24},
    {"center_y", kValueFloat, 25},
    {"random_seed", kValueFloat, 26},
    {"twist", kValueFloat, 27},
};

const NodeParamDesc kTexThinFilmParams[] = {
    {"thickness_map", kValueAColorTexture, 4, 3, 2},
    {"thickness_min", kValueFloat, 8},
    {"thickness_max", kValueFloat, 9},
    {"ior_ext", kValueFloat, 10},
    {"ior_film", kValueFloat, 11},
    {"ior_int", kValueFloat, 12},
    {"gamma", kValueFloat, 13},
    {"hue", kValueFloat, 14},
    {"sat", kValueFloat, 15},
};

const NodeOutputDesc kTexUserColorOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexUserColorParams[] = {
    {"default_color", kValueAColorTexture, 5, 4, 1},
    {"uv_set_local_idx", kValueInt, 9},
};

const NodeParamDesc kTexUVWParams[] = {
    {"uvwgen", kValueAColorTexture, 4, 3, 1, 3, 2},
    {"component", kValueInt, 8},
};

const NodeParamDesc kTexUVWGenToTextureParams[] = {
    {"input", kValueAColorTexture, 4, 3, 1, 3, 2},
};

const NodeOutputDesc kTexVectorOpOutputs[] = {
    {"", 0, 3, kValueVectorTexture},
    {"dot_product", 1, 1, kValueFloatTexture},
    {"cross_product", 2, 3, kValueVectorTexture},
    {"sum", 3, 3, kValueVectorTexture},
    {"difference", 4, 3, kValueVectorTexture},
    {"result_a", 5, 3, kValueVectorTexture},
    {"result_b", 6, 3, kValueVectorTexture},
    {"x", 7, 1, kValueFloatTexture},
    {"y", 8, 1, kValueFloatTexture},
    {"z", 9, 1, kValueFloatTexture},
};
const NodeParamDesc kTexVectorOpParams[] = {
    {"vector_a", kValueVectorTexture, 6, 5, 1},
    {"vector_b", kValueVectorTexture, 9, 5, 2},
    {"mult_a", kValueFloatTexture, 12, 5, 4},
    {"mult_b", kValueFloatTexture, 13, 5, 8},
};

const NodeOutputDesc kTexVectorProductOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexVectorProductParams[] = {
    {"operation", kValueInt, 5},
    {"input1", kValueAColorTexture, 6, 4, 1},
    {"input2", kValueAColorTexture, 10, 4, 2},
    {"transform", kValueTransform, 14},
    {"normalize", kValueBool, 26},
};

const NodeOutputDesc kTexVectorToColorOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
const NodeParamDesc kTexVectorToColorParams[] = {
    {"input", kValueVectorTexture, 5, 4, 1},
};

const NodeParamDesc kUVWGenBerconParams[] = {
    {"offset_x", kValueFloat, 3},
    {"offset_y", kValueFloat, 4},
    {"offset_z", kValueFloat, 5},
    {"size_x", kValueFloat, 6},
    {"size_y", kValueFloat, 7},
    {"size_z", kValueFloat, 8},
    {"angle_x", kValueFloat, 9},
    {"angle_y", kValueFloat, 10},
    {"angle_z", kValueFloat, 11},
    {"tile_x", kValueInt, 12},
    {"tile_y", kValueInt, 13},
    {"tile_z", kValueInt, 14},
    {"offset_x2", kValueFloat, 15},
    {"offset_y2", kValueFloat, 16},
    {"offset_z2", kValueFloat, 17},
    {"size_x2", kValueFloat, 18},
    {"size_y2", kValueFloat, 19},
    {"size_z2", kValueFloat, 20},
    {"angle_x2", kValueFloat, 21},
    {"angle_y2", kValueFloat, 22},
    {"angle_z2", kValueFloat, 23},
    {"xyz_lock", kValueInt, 24},
    {"seed", kValueInt, 25},
    {"rand_mat", kValueInt, 26},
    {"rand_obj", kValueInt, 27},
    {"rand_par", kValueInt, 28},
    {"map", kValueInt, 29},
    {"filtering", kValueFloat, 30},
    {"angle_x_rad", kValueFloat, 31},
    {"angle_y_rad", kValueFloat, 32},
    {"angle_z_rad", kValueFloat, 33},
    {"angle_x2_rad", kValueFloat, 34},
    {"angle_y2_rad", kValueFloat, 35},
    {"angle_z2_rad", kValueFloat, 36},
    {"variance", kValueBool, 37},
    {"novariance_m", kValueMatrix, 38},
    {"novariance_offs", kValueVector, 47},
    {"bump_flags__", kValueInt, 50},
    {"bump_sampling_offset__", kValueFloat, 51},
    {"invMatrix", kValueMatrix, 52},
    {"minUVScale", kValueFloat, 61},
    {"uv_set_local_idx", kValueInt, 62},
};

const NodeParamDesc kUVWGenMayaPlace2dTextureParams[] = {
    {"coverage_u", kValueFloat, 4},
    {"coverage_u_tex", kValueFloatTexture, 5, 3, 2, 3, 4},
    {"coverage_v", kValueFloat, 6},
    {"coverage_v_tex", kValueFloatTexture, 7, 3, 8, 3, 16},
    {"translate_frame_u", kValueFloat, 8},
    {"translate_frame_u_tex", kValueFloatTexture, 9, 3, 32, 3, 64},
    {"translate_frame_v", kValueFloat, 10},
    {"translate_frame_v_tex", kValueFloatTexture, 11, 3, 128, 3, 256},
    {"rotate_frame", kValueFloat, 12},
    {"rotate_frame_tex", kValueFloatTexture, 13, 3, 512, 3, 1024},
    {"mirror_u", kValueBool, 14},
    {"mirror_v", kValueBool, 15},
    {"wrap_u", kValueBool, 16},
    {"wrap_v", kValueBool, 17},
    {"stagger", kValueBool, 18},
    {"clamp_u", kValueBool, 19},
    {"clamp_v", kValueBool, 20},
    {"repeat_u", kValueFloat, 21},
    {"repeat_u_tex", kValueFloatTexture, 22, 3, 2048, 3, 4096},
    {"repeat_v", kValueFloat, 23},
    {"repeat_v_tex", kValueFloatTexture, 24, 3, 8192, 3, 16384},
    {"offset_u", kValueFloat, 25},
    {"offset_u_tex", kValueFloatTexture, 26, 3, 32768, 3, 65536},
    {"offset_v", kValueFloat, 27},
    {"offset_v_tex", kValueFloatTexture, 28, 3, 131072, 3, 262144},
    {"rotate_uv", kValueFloat, 29},
    {"rotate_uv_tex", kValueFloatTexture, 30, 3, 524288, 3, 1048576},
    {"noise_u", kValueFloat, 31},
    {"noise_u_tex", kValueFloatTexture, 32, 3, 2097152, 3, 4194304},
    {"noise_v", kValueFloat, 33},
    {"noise_v_tex", kValueFloatTexture, 34, 3, 8388608, 3, 16777216},
    {"no_textures", kValueBool, 35},
    {"sin_rotate_frame", kValueFloat, 36},
    {"cos_rotate_frame", kValueFloat, 37},
    {"sin_rotate_uv", kValueFloat, 38},
    {"cos_rotate_uv", kValueFloat, 39},
    {"bump_flags__", kValueInt, 40},
    {"invMatrix", kValueMatrix, 41},
    {"uv_set_local_idx", kValueInt, 50},
};

const NodeParamDesc kUVWGenSelectParams[] = {
    {"uvw_transform", kValueTransform, 7}, {"uvwgen", kValueAColorTexture, 19, 6, 1, 0, 0, -1, 1},
    {"uvwgen_id_int", kValueInt, 20},      {"bump_flags__", kValueInt, 21},
    {"minUVScale", kValueFloat, 22},
};

const NodeTypeLayout kNodeTypeLayouts[] = {
    {0, 2, "UVWGenChannel", 62, kHasOnCreate | kHasPrepare, int32_t(std::size(kUVWGenChannelParams)),
     kUVWGenChannelParams, int32_t(std::size(kUVWGenChannelOutputs)), kUVWGenChannelOutputs},
    {1, 2, "TexBitmap", 18, 0, int32_t(std::size(kTexBitmapParams)), kTexBitmapParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {2, 2, "TexCombineColor", 14, 0, int32_t(std::size(kTexCombineColorParams)), kTexCombineColorParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {3, 2, "TexBezierCurve", 17, kHasPrepare | kHasPassThrough, int32_t(std::size(kTexBezierCurveParams)),
     kTexBezierCurveParams, int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {4, 2, "TexFalloff", 31, kHasPrepare, int32_t(std::size(kTexFalloffParams)), kTexFalloffParams,
     int32_t(std::size(kTexFalloffOutputs)), kTexFalloffOutputs},
    {5, 2, "TexCombineFloat", 12, 0, int32_t(std::size(kTexCombineFloatParams)), kTexCombineFloatParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {6, 2, "TexFloatToColor", 6, 0, int32_t(std::size(kTexFloatToColorParams)), kTexFloatToColorParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {7, 2, "TexOutput", 25, kHasPassThrough, int32_t(std::size(kTexOutputParams)), kTexOutputParams,
     int32_t(std::size(kTexOutputOutputs)), kTexOutputOutputs},
    {8, 2, "ColorCorrection", 61, kHasPrepare, int32_t(std::size(kColorCorrectionParams)),
     kColorCorrectionParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {9, 2, "TexTriPlanar", 57, kHasPrepare, int32_t(std::size(kTexTriPlanarParams)), kTexTriPlanarParams,
     int32_t(std::size(kTexTriPlanarOutputs)), kTexTriPlanarOutputs},
    {10, 2, "UVWGenRandomizer", 44, kHasPrepare | kHasPassThrough,
     int32_t(std::size(kUVWGenRandomizerParams)), kUVWGenRandomizerParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {11, 2, "TexAColorOp", 18, 0, int32_t(std::size(kTexAColorOpParams)), kTexAColorOpParams,
     int32_t(std::size(kTexAColorOpOutputs)), kTexAColorOpOutputs},
    {12, 2, "Float3ToAColor", 10, 0, int32_t(std::size(kFloat3ToAColorParams)), kFloat3ToAColorParams,
     int32_t(std::size(kFloat3ToAColorOutputs)), kFloat3ToAColorOutputs},
    {13, 2, "TexAColor", 8, kHasPassThrough, int32_t(std::size(kTexAColorParams)), kTexAColorParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {14, 2, "TexDirt", 8, kHasPassThrough, int32_t(std::size(kTexDirtParams)), kTexDirtParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {15, 2, "TexMix", 20, 0, int32_t(std::size(kTexMixParams)), kTexMixParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {16, 2, "TexLayeredMax", 15, kHasPrepare, int32_t(std::size(kTexLayeredMaxParams)), kTexLayeredMaxParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {17, 2, "UVWGenObject", 17, kHasPrepare, int32_t(std::size(kUVWGenObjectParams)), kUVWGenObjectParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {18, 2, "TexNoiseMax", 26, 0, int32_t(std::size(kTexNoiseMaxParams)), kTexNoiseMaxParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {19, 2, "TexGradient", 36, kHasPrepare, int32_t(std::size(kTexGradientParams)), kTexGradientParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {20, 2, "TexCombineColorLightMtl", 12, 0, int32_t(std::size(kTexCombineColorLightMtlParams)),
     kTexCombineColorLightMtlParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {21, 2, "TexGradRamp", 35, kHasPrepare, int32_t(std::size(kTexGradRampParams)), kTexGradRampParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {22, 2, "TexCellular", 41, kHasPrepare, int32_t(std::size(kTexCellularParams)), kTexCellularParams,
     int32_t(std::size(kTexCellularOutputs)), kTexCellularOutputs},
    {23, 2, "TexInvert", 10, 0, int32_t(std::size(kTexInvertParams)), kTexInvertParams,
     int32_t(std::size(kTexInvertOutputs)), kTexInvertOutputs},
    {24, 2, "TexChecker", 21, 0, int32_t(std::size(kTexCheckerParams)), kTexCheckerParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {25, 2, "TexSpeckle", 21, kHasPrepare, int32_t(std::size(kTexSpeckleParams)), kTexSpeckleParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {26, 2, "TexMaxGamma", 11, 0, int32_t(std::size(kTexMaxGammaParams)), kTexMaxGammaParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {27, 2, "TexCompMax", 13, 0, int32_t(std::size(kTexCompMaxParams)), kTexCompMaxParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {28, 2, "TexSplat", 24, 0, int32_t(std::size(kTexSplatParams)), kTexSplatParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {29, 2, "TexTiles", 48, kHasPrepare, int32_t(std::size(kTexTilesParams)), kTexTilesParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {30, 2, "TexSmoke", 26, kHasPrepare, int32_t(std::size(kTexSmokeParams)), kTexSmokeParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {31, 1, "CommonTexture", 28, kHasOnCreate | kHasPrepare | kHasPassThrough,
     int32_t(std::size(kCommonTextureParams)), kCommonTextureParams,
     int32_t(std::size(kCommonTextureOutputs)), kCommonTextureOutputs},
    {32, 1, "MappedTexture", 26, kHasOnCreate | kHasPrepare | kHasPassThrough,
     int32_t(std::size(kMappedTextureParams)), kMappedTextureParams, int32_t(std::size(kSingleColorOutput)),
     kSingleColorOutput},
    {33, 2, "ColorCorrect", 58, kHasPassThrough, int32_t(std::size(kColorCorrectParams)), kColorCorrectParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {34, 2, "ColorTextureToMono", 9, 0, int32_t(std::size(kColorTextureToMonoParams)),
     kColorTextureToMonoParams, int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {35, 2, "FloatToTex", 5, kHasPassThrough, int32_t(std::size(kFloatToTexParams)), kFloatToTexParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {36, 2, "MayaGamma", 13, 0, int32_t(std::size(kMayaGammaParams)), kMayaGammaParams,
     int32_t(std::size(kMayaGammaOutputs)), kMayaGammaOutputs},
    {37, 2, "MayaMultiplyDivide", 14, 0, int32_t(std::size(kMayaMultiplyDivideParams)),
     kMayaMultiplyDivideParams, int32_t(std::size(kMayaMultiplyDivideOutputs)), kMayaMultiplyDivideOutputs},
    {38, 2, "TexBerconTile", 86, kHasPrepare, int32_t(std::size(kTexBerconTileParams)), kTexBerconTileParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {39, 2, "TexBlend", 14, 0, int32_t(std::size(kTexBlendParams)), kTexBlendParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {40, 2, "TexBulge", 14, 0, int32_t(std::size(kTexBulgeParams)), kTexBulgeParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {41, 2, "TexClamp", 16, 0, int32_t(std::size(kTexClampParams)), kTexClampParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {42, 2, "TexCloth", 31, 0, int32_t(std::size(kTexClothParams)), kTexClothParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {43, 2, "TexColorAndAlpha", 9, 0, int32_t(std::size(kTexColorAndAlphaParams)), kTexColorAndAlphaParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {44, 2, "TexColorCondition", 15, 0, int32_t(std::size(kTexColorConditionParams)),
     kTexColorConditionParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {45, 2, "TexColorConstant", 9, 0, int32_t(std::size(kTexColorConstantParams)), kTexColorConstantParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {46, 2, "TexColorCorrect", 41, 0, int32_t(std::size(kTexColorCorrectParams)), kTexColorCorrectParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {47, 2, "TexColorLogic", 13, 0, int32_t(std::size(kTexColorLogicParams)), kTexColorLogicParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {48, 2, "TexColorMask", 16, 0, int32_t(std::size(kTexColorMaskParams)), kTexColorMaskParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {49, 2, "TexColorToFloat", 8, 0, int32_t(std::size(kTexColorToFloatParams)), kTexColorToFloatParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {50, 2, "TexComplexFresnel", 13, 0, int32_t(std::size(kTexComplexFresnelParams)),
     kTexComplexFresnelParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {51, 2, "TexComposite", 16, 0, int32_t(std::size(kTexCompositeParams)), kTexCompositeParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {52, 2, "TexCondition", 16, 0, int32_t(std::size(kTexConditionParams)), kTexConditionParams,
     int32_t(std::size(kTexConditionOutputs)), kTexConditionOutputs},
    {53, 2, "TexCondition2", 15, 0, int32_t(std::size(kTexCondition2Params)), kTexCondition2Params,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {54, 2, "TexEdges", 16, kHasPrepare, int32_t(std::size(kTexEdgesParams)), kTexEdgesParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {55, 2, "TexFloat", 5, kHasPassThrough, int32_t(std::size(kTexFloatParams)), kTexFloatParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {56, 2, "TexFloatComposite", 8, 0, int32_t(std::size(kTexFloatCompositeParams)), kTexFloatCompositeParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {57, 2, "TexFloatCondition", 7, 0, int32_t(std::size(kTexFloatConditionParams)), kTexFloatConditionParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {58, 2, "TexFloatConstant", 5, kHasPassThrough, int32_t(std::size(kTexFloatConstantParams)),
     kTexFloatConstantParams, int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {59, 2, "TexFloatCorrect", 11, kHasPassThrough, int32_t(std::size(kTexFloatCorrectParams)),
     kTexFloatCorrectParams, int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {60, 2, "TexFloatLogic", 7, 0, int32_t(std::size(kTexFloatLogicParams)), kTexFloatLogicParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {61, 2, "TexFloatMask", 6, kHasPassThrough, int32_t(std::size(kTexFloatMaskParams)), kTexFloatMaskParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {62, 2, "TexFloatOp", 8, 0, int32_t(std::size(kTexFloatOpParams)), kTexFloatOpParams,
     int32_t(std::size(kTexFloatOpOutputs)), kTexFloatOpOutputs},
    {63, 2, "TexForestColor", 33, kHasPrepare, int32_t(std::size(kTexForestColorParams)),
     kTexForestColorParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {64, 2, "TexFresnel", 16, 0, int32_t(std::size(kTexFresnelParams)), kTexFresnelParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {65, 2, "TexGranite", 35, 0, int32_t(std::size(kTexGraniteParams)), kTexGraniteParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {66, 2, "TexGrid", 22, 0, int32_t(std::size(kTexGridParams)), kTexGridParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {67, 2, "TexHSVToRGB", 9, 0, int32_t(std::size(kTexHSVToRGBParams)), kTexHSVToRGBParams,
     int32_t(std::size(kTexHSVToRGBOutputs)), kTexHSVToRGBOutputs},
    {68, 2, "TexInvertFloat", 5, 0, int32_t(std::size(kTexInvertFloatParams)), kTexInvertFloatParams,
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {69, 2, "TexLayered", 10, kHasPrepare, int32_t(std::size(kTexLayeredParams)), kTexLayeredParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {70, 2, "TexLeather", 34, 0, int32_t(std::size(kTexLeatherParams)), kTexLeatherParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {71, 2, "TexLuminance", 9, 0, int32_t(std::size(kTexLuminanceParams)), kTexLuminanceParams,
     int32_t(std::size(kTexLuminanceOutputs)), kTexLuminanceOutputs},
    {72, 2, "TexMarble", 31, 0, int32_t(std::size(kTexMarbleParams)), kTexMarbleParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {73, 2, "TexMarbleMax", 22, kHasPrepare, int32_t(std::size(kTexMarbleMaxParams)), kTexMarbleMaxParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {74, 2, "TexMaskMax", 13, 0, int32_t(std::size(kTexMaskMaxParams)), kTexMaskMaxParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {75, 2, "TexMayaContrast", 16, 0, int32_t(std::size(kTexMayaContrastParams)), kTexMayaContrastParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {76, 2, "TexMayaConversion", 7, 0, int32_t(std::size(kTexMayaConversionParams)), kTexMayaConversionParams,
     int32_t(std::size(kTexMayaConversionOutputs)), kTexMayaConversionOutputs},
    {77, 2, "TexMeshVertexColorChannel", 5, 0, int32_t(std::size(kTexMeshVertexColorChannelParams)),
     kTexMeshVertexColorChannelParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {78, 2, "TexMulti", 22, kHasPrepare, int32_t(std::size(kTexMultiParams)), kTexMultiParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {79, 2, "TexMultiX", 32, kHasPrepare, int32_t(std::size(kTexMultiXParams)), kTexMultiXParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {80, 2, "TexNoise", 58, kHasPrepare, int32_t(std::size(kTexNoiseParams)), kTexNoiseParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {81, 2, "TexNormalMapFlip", 11, kHasPassThrough, int32_t(std::size(kTexNormalMapFlipParams)),
     kTexNormalMapFlipParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {82, 2, "TexPlusMinusAverage", 15, kHasPrepare, int32_t(std::size(kTexPlusMinusAverageParams)),
     kTexPlusMinusAverageParams, int32_t(std::size(kTexPlusMinusAverageOutputs)),
     kTexPlusMinusAverageOutputs},
    {83, 2, "TexRamp", 40, kHasPrepare, int32_t(std::size(kTexRampParams)), kTexRampParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {84, 2, "TexRemap", 86, kHasPrepare | kHasPassThrough, int32_t(std::size(kTexRemapParams)),
     kTexRemapParams, int32_t(std::size(kTexRemapOutputs)), kTexRemapOutputs},
    {85, 2, "TexRGBMultiplyMax", 13, 0, int32_t(std::size(kTexRGBMultiplyMaxParams)),
     kTexRGBMultiplyMaxParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {86, 2, "TexRGBTintMax", 17, kHasPassThrough, int32_t(std::size(kTexRGBTintMaxParams)),
     kTexRGBTintMaxParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {87, 2, "TexRGBToHSV", 9, 0, int32_t(std::size(kTexRGBToHSVParams)), kTexRGBToHSVParams,
     int32_t(std::size(kTexRGBToHSVOutputs)), kTexRGBToHSVOutputs},
    {88, 2, "TexRock", 25, kHasPrepare, int32_t(std::size(kTexRockParams)), kTexRockParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {89, 2, "TexSampler", 18, 0, int32_t(std::size(kTexSamplerParams)), kTexSamplerParams,
     int32_t(std::size(kTexSamplerOutputs)), kTexSamplerOutputs},
    {90, 2, "TexSetRange", 25, 0, int32_t(std::size(kTexSetRangeParams)), kTexSetRangeParams,
     int32_t(std::size(kTexSetRangeOutputs)), kTexSetRangeOutputs},
    {91, 2, "TexSimplexNoise", 24, 0, int32_t(std::size(kTexSimplexNoiseParams)), kTexSimplexNoiseParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {92, 2, "TexSnow", 23, 0, int32_t(std::size(kTexSnowParams)), kTexSnowParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {93, 2, "TexStucco", 23, kHasPrepare, int32_t(std::size(kTexStuccoParams)), kTexStuccoParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {94, 2, "TexSwirl", 28, 0, int32_t(std::size(kTexSwirlParams)), kTexSwirlParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {95, 2, "TexThinFilm", 16, 0, int32_t(std::size(kTexThinFilmParams)), kTexThinFilmParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {96, 2, "TexUserColor", 10, 0, int32_t(std::size(kTexUserColorParams)), kTexUserColorParams,
     int32_t(std::size(kTexUserColorOutputs)), kTexUserColorOutputs},
    {97, 2, "TexUVW", 9, 0, int32_t(std::size(kTexUVWParams)), kTexUVWParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {98, 2, "TexUVWGenToTexture", 8, 0, int32_t(std::size(kTexUVWGenToTextureParams)),
     kTexUVWGenToTextureParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {99, 2, "TexVectorOp", 14, 0, int32_t(std::size(kTexVectorOpParams)), kTexVectorOpParams,
     int32_t(std::size(kTexVectorOpOutputs)), kTexVectorOpOutputs},
    {100, 2, "TexVectorProduct", 27, 0, int32_t(std::size(kTexVectorProductParams)), kTexVectorProductParams,
     int32_t(std::size(kTexVectorProductOutputs)), kTexVectorProductOutputs},
    {101, 2, "TexVectorToColor", 8, 0, int32_t(std::size(kTexVectorToColorParams)), kTexVectorToColorParams,
     int32_t(std::size(kTexVectorToColorOutputs)), kTexVectorToColorOutputs},
    {102, 2, "UVWGenBercon", 63, kHasPrepare, int32_t(std::size(kUVWGenBerconParams)), kUVWGenBerconParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {103, 2, "UVWGenMayaPlace2dTexture", 51, kHasPrepare, int32_t(std::size(kUVWGenMayaPlace2dTextureParams)),
     kUVWGenMayaPlace2dTextureParams, int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {104, 2, "UVWGenSelect", 23, kHasPrepare, int32_t(std::size(kUVWGenSelectParams)), kUVWGenSelectParams,
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
};

}  // namespace

std::span<const NodeTypeLayout> nodeTypeLayouts() { return kNodeTypeLayouts; }

}  // namespace nebx
