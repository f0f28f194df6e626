#include "src/materials/node_layouts.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace nebx {

namespace {

constexpr int32_t valueWords(int32_t valueType, bool subGraph) {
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

constexpr bool isTextureInput(int32_t valueType) {
    return valueType >= kValueFloatTexture && valueType <= kValueAColorTexture;
}

}  // namespace

int32_t nodeValueWords(int32_t valueType, bool subGraph) { return valueWords(valueType, subGraph); }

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

bool isNodeTextureType(int32_t valueType) { return isTextureInput(valueType); }

namespace {

// Outputs: {name, output id, width, result type}.
//
// Parameters are listed in record order as {name, value type, marks}; paramLayout gives each
// its word offset (one after the other from the table's first offset) and its bits in the
// table's flags word: every texture input a connected bit, then a present bit where marked,
// each the next bit up from the table's first bit.

enum ParamMarks : uint32_t {
    kPresentBit = 1,  // the record also tells whether the plugin has the parameter
    kSubGraph = 2,    // evaluated as a separate sub-graph: a texture input takes one word
};

struct ParamRow {
    const char* name;
    int32_t valueType;
    uint32_t marks = 0;
};

struct ParamStart {
    int32_t offset;         // word of the first parameter
    int32_t flagsWord = 0;  // 0 for a table without texture inputs
    uint32_t firstBit = 1;
};

// Not constexpr: a table that needs flag bits but names no flags word fails to compile.
inline void flagsWordMissing() {}

template <size_t N>
constexpr std::array<NodeParamDesc, N> paramLayout(ParamStart start, const ParamRow (&rows)[N]) {
    std::array<NodeParamDesc, N> out{};
    int32_t offset = start.offset;
    uint32_t bit = start.firstBit;
    for (size_t i = 0; i < N; ++i) {
        NodeParamDesc& p = out[i];
        p.name = rows[i].name;
        p.valueType = rows[i].valueType;
        p.offset = offset;
        p.subGraph = (rows[i].marks & kSubGraph) ? 1 : 0;
        const bool connected = isTextureInput(p.valueType);
        const bool present = (rows[i].marks & kPresentBit) != 0;
        if ((connected || present) && start.flagsWord == 0) flagsWordMissing();
        if (connected) {
            p.connectedWord = start.flagsWord;
            p.connectedBit = bit;
            bit <<= 1;
        }
        if (present) {
            p.presentWord = start.flagsWord;
            p.presentBit = bit;
            bit <<= 1;
        }
        offset += valueWords(p.valueType, p.subGraph != 0);
    }
    return out;
}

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
constexpr ParamRow kUVWGenChannelRows[] = {
    {"uvw_transform", kValueTransform},
    {"tex_transform", kValueTransform},
    {"wrap_u", kValueInt},
    {"wrap_v", kValueInt},
    {"wrap_w", kValueInt},
    {"crop_u", kValueInt},
    {"crop_v", kValueInt},
    {"crop_w", kValueInt},
    {"coverage", kValueVector},
    {"wrap_mode", kValueInt},
    {"is_UVWGenPlanarWorld", kValueBool},
    {"fast_uvw_transform", kValueBool},
    {"fast_uvw_mult", kValueVector},
    {"fast_uvw_offs", kValueVector},
    {"fast_mode", kValueBool},
    {"bump_flags__", kValueInt},
    {"bump_sampling_offset__", kValueFloat},
    {"invMatrix", kValueMatrix},
    {"minUVScale", kValueFloat},
    {"uv_set_local_idx", kValueInt},
};
constexpr auto kUVWGenChannelParams = paramLayout({.offset = 6}, kUVWGenChannelRows);

constexpr ParamRow kTexBitmapRows[] = {
    {"nouvw_color", kValueAColorTexture, kPresentBit},
    {"uvwgen", kValueAColorTexture},
    {"bitmap_tex_id", kValueInt},
    {"bitmap_color_space", kValueInt},
    {"bitmap_inv_gamma", kValueFloat},
    {"bitmap_maya_compatible", kValueBool},
    {"bitmap_force_alpha_to_one", kValueBool},
    {"allow_negative_colors", kValueBool},
    {"bitmap_filter_type", kValueInt},
};
constexpr auto kTexBitmapParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexBitmapRows);

constexpr ParamRow kTexCombineColorRows[] = {
    {"color", kValueColor},
    {"texture", kValueAColorTexture, kPresentBit},
    {"texture_multiplier", kValueFloat},
    {"result_invert", kValueBool},
    {"result_multiplier", kValueFloat},
};
constexpr auto kTexCombineColorParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexCombineColorRows);

constexpr ParamRow kTexBezierCurveRows[] = {
    {"input_float", kValueFloatTexture},
    {"points", kValueFloatList},
    {"types", kValueIntList},
    {"num_bezier_points", kValueInt},
    {"use_end_tangents", kValueBool},
    {"out_of_range_type", kValueInt},
    {"numPoints", kValueInt},
    {"minx", kValueFloat},
    {"maxx", kValueFloat},
    {"precomputed", kValueFloatList},
};
constexpr auto kTexBezierCurveParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexBezierCurveRows);

const NodeOutputDesc kTexFalloffOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"blend_output", 1, 1, kValueFloatTexture},
};
constexpr ParamRow kTexFalloffRows[] = {
    {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},
    {"type", kValueInt},
    {"direction_type", kValueInt},
    {"node_ref_offset", kValueVector},
    {"fresnel_ior", kValueFloat},
    {"dist_extrapolate", kValueBool},
    {"dist_near", kValueFloat},
    {"dist_far", kValueFloat},
    {"explicit_dir", kValueVector},
    {"use_blend_input", kValueBool},
    {"blend_input", kValueFloatTexture, kPresentBit},
    {"explicit_dir_norm", kValueVector},
};
constexpr auto kTexFalloffParams = paramLayout({.offset = 6, .flagsWord = 5, .firstBit = 2}, kTexFalloffRows);

constexpr ParamRow kTexCombineFloatRows[] = {
    {"value", kValueFloat},
    {"texture", kValueAColorTexture, kPresentBit},
    {"texture_multiplier", kValueFloat},
    {"texture_clamp", kValueBool},
    {"result_multiplier", kValueFloat},
};
constexpr auto kTexCombineFloatParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexCombineFloatRows);

constexpr ParamRow kTexFloatToColorRows[] = {
    {"input", kValueFloatTexture},
    {"invert", kValueBool},
};
constexpr auto kTexFloatToColorParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatToColorRows);

const NodeOutputDesc kTexOutputOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
    {"out_transparency", 2, 4, kValueAColorTexture},
    {"out_alpha", 3, 1, kValueFloatTexture},
    {"out_intensity", 4, 1, kValueFloatTexture},
};
// Written out in full ({name, value type, word offset, connected word, connected bit, present
// word, present bit, plugin index, sub-graph}): its flag bits leave a gap.
const NodeParamDesc kTexOutputParams[] = {
    {"alpha_from_intensity", kValueInt, 6},
    {"invert", kValueBool, 7},
    {"color_mult", kValueAColorTexture, 8, 5, 1},
    {"color_offset", kValueAColorTexture, 12, 5, 2},
    {"texmap", kValueAColorTexture, 16, 5, 32},
    {"output_mult", kValueAColorTexture, 20, 5, 64, 5, 128},
    {"output_clamp", kValueBool, 24},
};

constexpr ParamRow kColorCorrectionRows[] = {
    {"source_color", kValueAColor},    {"texture_map", kValueAColorTexture, kPresentBit},
    {"rewire_red", kValueInt},         {"rewire_green", kValueInt},
    {"rewire_blue", kValueInt},        {"rewire_alpha", kValueInt},
    {"hue_shift", kValueFloat},        {"saturation", kValueFloat},
    {"hue_tint", kValueAColor},        {"tint_strength", kValueFloat},
    {"lightness_mode", kValueInt},     {"brightness", kValueFloat},
    {"contrast", kValueFloat},         {"adv_exposure_mode", kValueInt},
    {"adv_brightness", kValueFloat},   {"adv_contrast", kValueFloat},
    {"adv_base", kValueFloat},         {"adv_offset", kValueFloat},
    {"adv_use_red", kValueBool},       {"adv_use_green", kValueBool},
    {"adv_use_blue", kValueBool},      {"adv_rgb_brightness", kValueColor},
    {"adv_rgb_contrast", kValueColor}, {"adv_rgb_base", kValueColor},
    {"adv_rgb_offset", kValueColor},   {"adv_printer_lights_per", kValueFloat},
    {"hue_tint_value", kValueFloat},   {"have_hsl_correction", kValueBool},
    {"precomputed_base", kValueFloat}, {"precomputed_base_rgb", kValueColor},
    {"inv_gamma", kValueFloat},        {"inv_gamma_rgb", kValueColor},
    {"inv_pivot", kValueFloat},        {"inv_pivot_rgb", kValueColor},
};
constexpr auto kColorCorrectionParams = paramLayout({.offset = 4, .flagsWord = 3}, kColorCorrectionRows);

const NodeOutputDesc kTexTriPlanarOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"out_intensity", 1, 1, kValueFloatTexture},
};
constexpr ParamRow kTexTriPlanarRows[] = {
    {"texture_mode", kValueInt},
    {"texture_x", kValueAColorTexture, kSubGraph},
    {"texture_y", kValueAColorTexture, kSubGraph},
    {"texture_z", kValueAColorTexture, kSubGraph},
    {"size", kValueFloatTexture, kPresentBit},
    {"scale", kValueFloatTexture, kPresentBit},
    {"blend", kValueFloat},
    {"frame_offset", kValueVectorTexture},
    {"texture_rotation", kValueVector},
    {"random_texture_offset", kValueBool},
    {"random_texture_rotation", kValueBool},
    {"random_axis", kValueBool},
    {"random_frame_rotation", kValueBool},
    {"random_mode", kValueInt},
    {"ref_space", kValueInt},
    {"node_ref_transform", kValueTransform},
    {"blend_method", kValueInt},
    {"hasRandomElements", kValueBool},
    {"texture_rotation_rad", kValueVector},
    {"node_ref_transform_inv", kValueTransform},
    {"bump_flags__", kValueInt},
    {"nodeRefTmInv_minUVScale", kValueFloat},
};
constexpr auto kTexTriPlanarParams = paramLayout({.offset = 7, .flagsWord = 6}, kTexTriPlanarRows);

constexpr ParamRow kUVWGenRandomizerRows[] = {
    {"input", kValueAColorTexture},
    {"mode", kValueInt},
    {"seed", kValueInt},
    {"variance_u_min", kValueFloat},
    {"variance_u_max", kValueFloat},
    {"variance_u_steps", kValueFloat},
    {"variance_v_min", kValueFloat},
    {"variance_v_max", kValueFloat},
    {"variance_v_steps", kValueFloat},
    {"variance_rot_min", kValueFloat},
    {"variance_rot_max", kValueFloat},
    {"variance_rot_steps", kValueFloat},
    {"variance_uscale_min", kValueFloat},
    {"variance_uscale_max", kValueFloat},
    {"variance_uscale_steps", kValueFloat},
    {"variance_vscale_min", kValueFloat},
    {"variance_vscale_max", kValueFloat},
    {"variance_vscale_steps", kValueFloat},
    {"variance_vscale_unlocked", kValueInt},
    {"tile_blend", kValueFloat},
    {"wrap_u", kValueInt},
    {"wrap_v", kValueInt},
    {"crop_u", kValueInt},
    {"crop_v", kValueInt},
    {"wrap_mode", kValueInt},
    {"variance_u_step_size", kValueFloat},
    {"variance_u_step_size_inv", kValueFloat},
    {"variance_v_step_size", kValueFloat},
    {"variance_v_step_size_inv", kValueFloat},
    {"variance_rot_step_size", kValueFloat},
    {"variance_rot_step_size_inv", kValueFloat},
    {"variance_uscale_step_size", kValueFloat},
    {"variance_uscale_step_size_inv", kValueFloat},
    {"variance_vscale_step_size", kValueFloat},
    {"variance_vscale_step_size_inv", kValueFloat},
    {"tile_blend_inv", kValueFloat},
    {"bump_flags__", kValueInt},
};
constexpr auto kUVWGenRandomizerParams = paramLayout({.offset = 4, .flagsWord = 3}, kUVWGenRandomizerRows);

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
constexpr ParamRow kTexAColorOpRows[] = {
    {"color_a", kValueAColorTexture},
    {"color_b", kValueAColorTexture},
    {"mult_a", kValueFloatTexture},
    {"mult_b", kValueFloatTexture},
    {"result_alpha", kValueFloatTexture, kPresentBit},
    {"mode", kValueInt},
};
constexpr auto kTexAColorOpParams = paramLayout({.offset = 6, .flagsWord = 5}, kTexAColorOpRows);

const NodeOutputDesc kFloat3ToAColorOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kFloat3ToAColorRows[] = {
    {"float1", kValueFloatTexture}, {"float2", kValueFloatTexture}, {"float3", kValueFloatTexture},
    {"alpha", kValueFloatTexture},  {"invert", kValueBool},
};
constexpr auto kFloat3ToAColorParams = paramLayout({.offset = 5, .flagsWord = 4}, kFloat3ToAColorRows);

constexpr ParamRow kTexAColorRows[] = {
    {"texture", kValueAColorTexture},
};
constexpr auto kTexAColorParams = paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexAColorRows);

constexpr ParamRow kTexDirtRows[] = {
    {"white_color", kValueAColorTexture},
};
constexpr auto kTexDirtParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexDirtRows);

constexpr ParamRow kTexMixRows[] = {
    {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},
    {"mix_map", kValueAColorTexture, kPresentBit},
    {"mix_amount", kValueFloat},
    {"transition_upper", kValueFloat},
    {"transition_lower", kValueFloat},
    {"use_curve", kValueInt},
};
constexpr auto kTexMixParams = paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexMixRows);

constexpr ParamRow kTexLayeredMaxRows[] = {
    {"textures", kValueAColorTextureList},
    {"masks", kValueAColorTextureList},
    {"blend_modes", kValueIntList},
    {"opacities", kValueFloatList},
    {"alpha", kValueFloatTexture, kPresentBit},
};
constexpr auto kTexLayeredMaxParams =
    paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexLayeredMaxRows);

constexpr ParamRow kUVWGenObjectRows[] = {
    {"uvw_transform", kValueTransform},
    {"apply_uvw_tm", kValueBool},
    {"minUVScale", kValueFloat},
    {"bump_flags__", kValueInt},
};
constexpr auto kUVWGenObjectParams = paramLayout({.offset = 3}, kUVWGenObjectRows);

constexpr ParamRow kTexNoiseMaxRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture},
    {"color1", kValueAColorTexture},      {"color2", kValueAColorTexture},
    {"size", kValueFloatTexture},         {"phase", kValueFloatTexture},
    {"iterations", kValueFloatTexture},   {"low", kValueFloatTexture},
    {"high", kValueFloatTexture},         {"type", kValueInt},
};
constexpr auto kTexNoiseMaxParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexNoiseMaxRows);

constexpr ParamRow kTexGradientRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},
    {"color3", kValueAColorTexture},
    {"middle", kValueFloat},
    {"type", kValueInt},
    {"noise_amount", kValueFloat},
    {"noise_size", kValueFloat},
    {"noise_type", kValueInt},
    {"noise_iterations", kValueFloat},
    {"noise_phase", kValueFloat},
    {"noise_low", kValueFloat},
    {"noise_high", kValueFloat},
    {"noise_smooth", kValueFloat},
    {"noise_size_final", kValueFloat},
    {"noise_smooth_final", kValueFloat},
};
constexpr auto kTexGradientParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexGradientRows);

constexpr ParamRow kTexCombineColorLightMtlRows[] = {
    {"color", kValueColor},
    {"texture", kValueAColorTexture, kPresentBit},
    {"result_multiplier", kValueFloat},
};
constexpr auto kTexCombineColorLightMtlParams =
    paramLayout({.offset = 4, .flagsWord = 3}, kTexCombineColorLightMtlRows);

constexpr ParamRow kTexGradRampRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"positions", kValueFloatList},
    {"colors", kValueAColorTextureList},
    {"texture_map", kValueAColorTexture, kPresentBit},
    {"gradient_type", kValueInt},
    {"interpolation", kValueIntList},
    {"noise_amount", kValueFloat},
    {"noise_type", kValueInt},
    {"noise_size", kValueFloat},
    {"noise_phase", kValueFloat},
    {"noise_levels", kValueFloat},
    {"noise_treshold_low", kValueFloat},
    {"noise_treshold_high", kValueFloat},
    {"noise_smooth", kValueFloat},
    {"gradient_position", kValueFloatTexture},
    {"noise_size_final", kValueFloat},
    {"noise_smooth_final", kValueFloat},
};
constexpr auto kTexGradRampParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexGradRampRows);

const NodeOutputDesc kTexCellularOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"", 1, 3, kValueVectorTexture},
    {"components", 2, 3, kValueVectorTexture},
};
constexpr ParamRow kTexCellularRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"center_color", kValueAColorTexture},
    {"edge_color", kValueAColorTexture},
    {"bg_color", kValueAColorTexture},
    {"size", kValueFloat},
    {"spread", kValueFloat},
    {"density", kValueFloat},
    {"type", kValueInt},
    {"low", kValueFloat},
    {"middle", kValueFloat},
    {"high", kValueFloat},
    {"fractal", kValueBool},
    {"fractal_iterations", kValueFloat},
    {"fractal_roughness", kValueFloat},
    {"scale_step", kValueFloat},
    {"probabilities", kValueFloatList},
    {"size_rcp", kValueFloat},
    {"spread_rcp", kValueFloat},
};
constexpr auto kTexCellularParams = paramLayout({.offset = 6, .flagsWord = 5}, kTexCellularRows);

const NodeOutputDesc kTexInvertOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexInvertRows[] = {
    {"texture", kValueAColorTexture, kPresentBit},
    {"invert_alpha", kValueBool},
};
constexpr auto kTexInvertParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexInvertRows);

constexpr ParamRow kTexCheckerRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture},
    {"white_color", kValueAColorTexture}, {"black_color", kValueAColorTexture},
    {"contrast", kValueFloatTexture},
};
constexpr auto kTexCheckerParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexCheckerRows);

constexpr ParamRow kTexSpeckleRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture}, {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},      {"size", kValueFloat},
};
constexpr auto kTexSpeckleParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexSpeckleRows);

constexpr ParamRow kTexMaxGammaRows[] = {
    {"input", kValueAColorTexture, kPresentBit},
    {"multiplier", kValueFloat},
    {"color_space", kValueInt},
    {"gamma", kValueFloat},
};
constexpr auto kTexMaxGammaParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexMaxGammaRows);

constexpr ParamRow kTexCompMaxRows[] = {
    {"sourceA", kValueAColorTexture},
    {"sourceB", kValueAColorTexture},
    {"operator", kValueInt},
};
constexpr auto kTexCompMaxParams = paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexCompMaxRows);

constexpr ParamRow kTexSplatRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture}, {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},      {"size", kValueFloat},           {"iterations", kValueInt},
    {"threshold", kValueFloat},           {"smoothing", kValueFloat},
};
constexpr auto kTexSplatParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexSplatRows);

constexpr ParamRow kTexTilesRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"pattern_type", kValueInt},
    {"color_mortar", kValueAColorTexture, kPresentBit},
    {"color_tiles", kValueAColorTexture, kPresentBit},
    {"horizontal_count", kValueFloat},
    {"vertical_count", kValueFloat},
    {"color_variance", kValueFloat},
    {"fade_variance", kValueFloat},
    {"horizontal_gap", kValueFloat},
    {"vertical_gap", kValueFloat},
    {"holes", kValueInt},
    {"edge_roughness", kValueFloat},
    {"random_seed", kValueInt},
    {"line_shift", kValueFloat},
    {"random_shift", kValueFloat},
    {"row_modify", kValueBool},
    {"per_row", kValueInt},
    {"row_change", kValueFloat},
    {"column_modify", kValueBool},
    {"per_column", kValueInt},
    {"column_change", kValueFloat},
    {"max_uindex", kValueInt},
    {"max_vindex", kValueInt},
    {"holesBitmap", kValueIntList},
    {"randomLineShifts", kValueFloatList},
    {"horizontal_gap_final", kValueFloat},
    {"vertical_gap_final", kValueFloat},
    {"edge_roughness_final", kValueFloat},
    {"numwide", kValueFloat},
};
constexpr auto kTexTilesParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexTilesRows);

constexpr ParamRow kTexSmokeRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},
    {"size", kValueFloat},
    {"iterations", kValueInt},
    {"phase", kValueFloat},
    {"exponent", kValueFloat},
    {"vel", kValueVectorList},
};
constexpr auto kTexSmokeParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexSmokeRows);

const NodeOutputDesc kCommonTextureOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
    {"out_transparency", 2, 4, kValueAColorTexture},
    {"out_alpha", 3, 1, kValueFloatTexture},
    {"out_intensity", 4, 1, kValueFloatTexture},
};
constexpr ParamRow kCommonTextureRows[] = {
    {"input__", kValueAColorTexture},
    {"uvwgen__", kValueVectorTexture},
    {"compatibility_with", kValueInt},
    {"alpha_from_intensity", kValueInt},
    {"invert", kValueBool},
    {"invert_alpha", kValueBool},
    {"color_mult", kValueAColorTexture},
    {"color_offset", kValueAColorTexture},
    {"alpha_mult", kValueFloatTexture},
    {"alpha_offset", kValueFloatTexture},
    {"skip_modifications", kValueBool},
};
constexpr auto kCommonTextureParams = paramLayout({.offset = 6, .flagsWord = 5}, kCommonTextureRows);

constexpr ParamRow kMappedTextureRows[] = {
    {"uvwgen", kValueAColorTexture},
    {"tile", kValueInt},
    {"wrap", kValueBool},
    {"placement_type", kValueInt},
    {"u", kValueFloat},
    {"v", kValueFloat},
    {"w", kValueFloat},
    {"h", kValueFloat},
    {"jitter", kValueFloat},
    {"tile_u", kValueBool},
    {"tile_v", kValueBool},
    {"uv_noise_on", kValueBool},
    {"uv_noise_animate", kValueBool},
    {"uv_noise_amount", kValueFloat},
    {"uv_noise_levels", kValueFloat},
    {"uv_noise_size", kValueFloat},
    {"un_noise_phase", kValueFloat},
    {"jitter_cache", kValueFloatList},
};
constexpr auto kMappedTextureParams = paramLayout({.offset = 4, .flagsWord = 3}, kMappedTextureRows);

constexpr ParamRow kColorCorrectRows[] = {
    {"source_color", kValueAColor},
    {"texture_map", kValueAColorTexture, kPresentBit},
    {"preprocess", kValueBool},
    {"pre_brightness", kValueFloat},
    {"pre_contrast", kValueFloat},
    {"pre_gamma", kValueFloat},
    {"pre_mono", kValueBool},
    {"pre_invert", kValueBool},
    {"pre_unmult_alpha", kValueBool},
    {"pre_clamp", kValueBool},
    {"pre_clamp_min", kValueFloat},
    {"pre_clamp_max", kValueFloat},
    {"pre_clamp_normalize", kValueBool},
    {"hsl_on", kValueBool},
    {"hsl_hue_offset", kValueFloatTexture},
    {"hsl_hue_gain", kValueFloatTexture},
    {"hsl_saturation_offset", kValueFloatTexture},
    {"hsl_saturation_gain", kValueFloatTexture},
    {"hsl_lightness_offset", kValueFloatTexture},
    {"hsl_lightness_gain", kValueFloatTexture},
    {"hsv_on", kValueBool},
    {"hsv_hue_offset", kValueFloatTexture},
    {"hsv_hue_gain", kValueFloatTexture},
    {"hsv_saturation_offset", kValueFloatTexture},
    {"hsv_saturation_gain", kValueFloatTexture},
    {"hsv_value_offset", kValueFloatTexture},
    {"hsv_value_gain", kValueFloatTexture},
    {"rgba_on", kValueBool},
    {"red_channel", kValueInt},
    {"red_offset", kValueFloatTexture},
    {"red_gain", kValueFloatTexture},
    {"green_channel", kValueInt},
    {"green_offset", kValueFloatTexture},
    {"green_gain", kValueFloatTexture},
    {"blue_channel", kValueInt},
    {"blue_offset", kValueFloatTexture},
    {"blue_gain", kValueFloatTexture},
    {"alpha_channel", kValueInt},
    {"alpha_offset", kValueFloatTexture},
    {"alpha_gain", kValueFloatTexture},
    {"premultiply_new_alpha", kValueBool},
    {"postprocess", kValueBool},
    {"post_mono", kValueBool},
    {"post_invert", kValueBool},
    {"post_clamp", kValueBool},
    {"post_clamp_min", kValueFloat},
    {"post_clamp_max", kValueFloat},
    {"post_clamp_normalize", kValueBool},
};
constexpr auto kColorCorrectParams = paramLayout({.offset = 4, .flagsWord = 3}, kColorCorrectRows);

constexpr ParamRow kColorTextureToMonoRows[] = {
    {"value", kValueFloat},
    {"color_texture", kValueAColorTexture},
};
constexpr auto kColorTextureToMonoParams =
    paramLayout({.offset = 4, .flagsWord = 3}, kColorTextureToMonoRows);

constexpr ParamRow kFloatToTexRows[] = {
    {"input", kValueFloatTexture},
};
constexpr auto kFloatToTexParams = paramLayout({.offset = 4, .flagsWord = 3}, kFloatToTexRows);

const NodeOutputDesc kMayaGammaOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kMayaGammaRows[] = {
    {"input", kValueAColorTexture},
    {"gamma", kValueAColorTexture},
};
constexpr auto kMayaGammaParams = paramLayout({.offset = 5, .flagsWord = 4}, kMayaGammaRows);

const NodeOutputDesc kMayaMultiplyDivideOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kMayaMultiplyDivideRows[] = {
    {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},
    {"operation", kValueInt},
};
constexpr auto kMayaMultiplyDivideParams =
    paramLayout({.offset = 5, .flagsWord = 4}, kMayaMultiplyDivideRows);

// Written out in full ({name, value type, word offset, connected word, connected bit, present
// word, present bit, plugin index, sub-graph}): its flag bits leave a gap.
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

constexpr ParamRow kTexBlendRows[] = {
    {"color_a", kValueAColorTexture},
    {"color_b", kValueAColorTexture},
    {"blend_amount", kValueFloatTexture},
    {"composite", kValueBool},
};
constexpr auto kTexBlendParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexBlendRows);

constexpr ParamRow kTexBulgeRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"u_width", kValueFloat},
    {"v_width", kValueFloat},
};
constexpr auto kTexBulgeParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexBulgeRows);

constexpr ParamRow kTexClampRows[] = {
    {"texture", kValueAColorTexture},
    {"min_color", kValueAColorTexture, kPresentBit},
    {"max_color", kValueAColorTexture, kPresentBit},
};
constexpr auto kTexClampParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexClampRows);

constexpr ParamRow kTexClothRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture},
    {"gap_color", kValueAColorTexture},   {"u_color", kValueAColorTexture},
    {"v_color", kValueAColorTexture},     {"u_width", kValueFloatTexture},
    {"v_width", kValueFloatTexture},      {"u_wave", kValueFloatTexture},
    {"v_wave", kValueFloatTexture},       {"randomness", kValueFloatTexture},
    {"width_spread", kValueFloatTexture}, {"bright_spread", kValueFloatTexture},
};
constexpr auto kTexClothParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexClothRows);

constexpr ParamRow kTexColorAndAlphaRows[] = {
    {"color_input", kValueAColorTexture},
    {"alpha_input", kValueFloatTexture},
};
constexpr auto kTexColorAndAlphaParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorAndAlphaRows);

constexpr ParamRow kTexColorConditionRows[] = {
    {"color_a", kValueAColorTexture}, {"alpha_a", kValueFloatTexture},   {"color_b", kValueAColorTexture},
    {"alpha_b", kValueFloatTexture},  {"condition", kValueFloatTexture},
};
constexpr auto kTexColorConditionParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorConditionRows);

constexpr ParamRow kTexColorConstantRows[] = {
    {"color", kValueAColorTexture},
    {"alpha", kValueFloatTexture},
};
constexpr auto kTexColorConstantParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorConstantRows);

constexpr ParamRow kTexColorCorrectRows[] = {
    {"in_color", kValueAColorTexture},
    {"in_alpha", kValueFloatTexture},
    {"unpremultiply_input", kValueFloatTexture},
    {"premultiply_result", kValueFloatTexture},
    {"hue_shift", kValueFloatTexture},
    {"sat_gain", kValueFloatTexture, kPresentBit},
    {"val_gain", kValueFloatTexture, kPresentBit},
    {"col_gain", kValueAColorTexture, kPresentBit},
    {"col_offset", kValueAColorTexture},
    {"col_gamma", kValueAColorTexture, kPresentBit},
    {"col_clamp", kValueFloatTexture},
    {"col_clamp_min", kValueAColorTexture},
    {"col_clamp_max", kValueAColorTexture, kPresentBit},
    {"alpha_gain", kValueFloatTexture, kPresentBit},
    {"alpha_offset", kValueFloatTexture, kPresentBit},
    {"alpha_gamma", kValueFloatTexture, kPresentBit},
    {"alpha_clamp", kValueFloatTexture},
    {"alpha_clamp_min", kValueFloatTexture},
    {"alpha_clamp_max", kValueFloatTexture, kPresentBit},
};
constexpr auto kTexColorCorrectParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorCorrectRows);

constexpr ParamRow kTexColorLogicRows[] = {
    {"color_a", kValueAColorTexture},
    {"color_b", kValueAColorTexture},
    {"operation", kValueInt},
};
constexpr auto kTexColorLogicParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorLogicRows);

constexpr ParamRow kTexColorMaskRows[] = {
    {"in_color", kValueAColorTexture},      {"in_alpha", kValueFloatTexture},
    {"preserve_color", kValueFloatTexture}, {"mask", kValueAColorTexture},
    {"mask_alpha", kValueFloatTexture},     {"mask_alpha_is_luminance", kValueFloat},
};
constexpr auto kTexColorMaskParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorMaskRows);

constexpr ParamRow kTexColorToFloatRows[] = {
    {"input", kValueAColorTexture},
};
constexpr auto kTexColorToFloatParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexColorToFloatRows);

constexpr ParamRow kTexComplexFresnelRows[] = {
    {"n_red", kValueFloat}, {"n_green", kValueFloat}, {"n_blue", kValueFloat},
    {"k_red", kValueFloat}, {"k_green", kValueFloat}, {"k_blue", kValueFloat},
    {"gamma", kValueFloat}, {"hue", kValueFloat},     {"sat", kValueFloat},
};
constexpr auto kTexComplexFresnelParams = paramLayout({.offset = 4}, kTexComplexFresnelRows);

constexpr ParamRow kTexCompositeRows[] = {
    {"color_a", kValueAColorTexture}, {"alpha_a", kValueFloatTexture}, {"color_b", kValueAColorTexture},
    {"alpha_b", kValueFloatTexture},  {"operation", kValueInt},        {"factor", kValueFloatTexture},
};
constexpr auto kTexCompositeParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexCompositeRows);

const NodeOutputDesc kTexConditionOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexConditionRows[] = {
    {"operation", kValueInt},
    {"op_a", kValueFloatTexture},
    {"op_b", kValueFloatTexture},
    {"result_true", kValueAColorTexture},
    {"result_false", kValueAColorTexture},
};
constexpr auto kTexConditionParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexConditionRows);

constexpr ParamRow kTexCondition2Rows[] = {
    {"operation", kValueInt},
    {"first_term", kValueFloatTexture},
    {"second_term", kValueFloatTexture},
    {"color_if_true", kValueAColorTexture},
    {"color_if_false", kValueAColorTexture},
};
constexpr auto kTexCondition2Params = paramLayout({.offset = 4, .flagsWord = 3}, kTexCondition2Rows);

constexpr ParamRow kTexEdgesRows[] = {
    {"edges_tex", kValueAColorTexture},  {"bg_tex", kValueAColorTexture},
    {"show_hidden_edges", kValueBool},   {"width_type", kValueInt},
    {"pixel_width", kValueFloatTexture}, {"world_width", kValueFloatTexture},
};
constexpr auto kTexEdgesParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexEdgesRows);

constexpr ParamRow kTexFloatRows[] = {
    {"input", kValueFloatTexture},
};
constexpr auto kTexFloatParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatRows);

constexpr ParamRow kTexFloatCompositeRows[] = {
    {"float_a", kValueFloatTexture},
    {"float_b", kValueFloatTexture},
    {"operation", kValueInt},
    {"factor", kValueFloatTexture},
};
constexpr auto kTexFloatCompositeParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatCompositeRows);

constexpr ParamRow kTexFloatConditionRows[] = {
    {"float_a", kValueFloatTexture},
    {"float_b", kValueFloatTexture},
    {"condition", kValueFloatTexture},
};
constexpr auto kTexFloatConditionParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatConditionRows);

constexpr ParamRow kTexFloatConstantRows[] = {
    {"in_float", kValueFloatTexture},
};
constexpr auto kTexFloatConstantParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatConstantRows);

constexpr ParamRow kTexFloatCorrectRows[] = {
    {"in_float", kValueFloatTexture},
    {"gain", kValueFloatTexture, kPresentBit},
    {"offset", kValueFloatTexture, kPresentBit},
    {"gamma", kValueFloatTexture, kPresentBit},
    {"clamp", kValueInt},
    {"clamp_min", kValueFloat},
    {"clamp_max", kValueFloat},
};
constexpr auto kTexFloatCorrectParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatCorrectRows);

constexpr ParamRow kTexFloatLogicRows[] = {
    {"float_a", kValueFloatTexture},
    {"float_b", kValueFloatTexture},
    {"operation", kValueInt},
};
constexpr auto kTexFloatLogicParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatLogicRows);

constexpr ParamRow kTexFloatMaskRows[] = {
    {"in_float", kValueFloatTexture},
    {"mask", kValueFloatTexture},
};
constexpr auto kTexFloatMaskParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFloatMaskRows);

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
constexpr ParamRow kTexFloatOpRows[] = {
    {"float_a", kValueFloatTexture, kPresentBit},
    {"float_b", kValueFloatTexture, kPresentBit},
    {"mode", kValueInt},
};
constexpr auto kTexFloatOpParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexFloatOpRows);

constexpr ParamRow kTexForestColorRows[] = {
    {"maps_list", kValueAColorTextureList, kSubGraph},
    {"probabilities_list", kValueFloatList},
    {"default_color", kValueAColorTexture, kSubGraph},
    {"map_id_mode", kValueInt},
    {"tint_color", kValueAColorTexture, kSubGraph},
    {"tint_override", kValueInt},
    {"tint_min", kValueFloat},
    {"tint_max", kValueFloat},
    {"tint_mode", kValueInt},
    {"tint_map_mode", kValueInt},
    {"tint_mix_mode", kValueInt},
    {"tint_variation", kValueFloat},
    {"tint_color_1", kValueColor},
    {"tint_color_2", kValueColor},
    {"source_geom_map_channel", kValueInt},
    {"cdf", kValueFloatList},
    {"g", kValueIntList},
};
constexpr auto kTexForestColorParams = paramLayout({.offset = 7, .flagsWord = 6}, kTexForestColorRows);

constexpr ParamRow kTexFresnelRows[] = {
    {"fresnel_ior", kValueFloat},
    {"refract_ior", kValueFloat},
    {"white_color", kValueAColorTexture},
    {"black_color", kValueAColorTexture},
    {"fresnel_ior_tex", kValueFloatTexture, kPresentBit},
    {"refract_ior_tex", kValueFloatTexture, kPresentBit},
};
constexpr auto kTexFresnelParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexFresnelRows);

constexpr ParamRow kTexGraniteRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"color1_tex", kValueAColorTexture},
    {"color2_tex", kValueAColorTexture},
    {"color3_tex", kValueAColorTexture},
    {"filler_color_tex", kValueAColorTexture},
    {"cell_size", kValueFloatTexture},
    {"density", kValueFloatTexture},
    {"mix_ratio", kValueFloatTexture},
    {"spottyness", kValueFloatTexture},
    {"randomness", kValueFloatTexture},
    {"threshold", kValueFloatTexture},
    {"creases", kValueBool},
};
constexpr auto kTexGraniteParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexGraniteRows);

constexpr ParamRow kTexGridRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture},
    {"line_color", kValueAColorTexture},  {"fill_color", kValueAColorTexture},
    {"u_width", kValueFloatTexture},      {"v_width", kValueFloatTexture},
};
constexpr auto kTexGridParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexGridRows);

const NodeOutputDesc kTexHSVToRGBOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexHSVToRGBRows[] = {
    {"inHsv", kValueAColorTexture},
};
constexpr auto kTexHSVToRGBParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexHSVToRGBRows);

constexpr ParamRow kTexInvertFloatRows[] = {
    {"texture", kValueFloatTexture},
};
constexpr auto kTexInvertFloatParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexInvertFloatRows);

constexpr ParamRow kTexLayeredRows[] = {
    {"textures", kValueAColorTextureList},
    {"blend_modes", kValueIntList},
    {"alpha", kValueFloatTexture, kPresentBit},
};
constexpr auto kTexLayeredParams = paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexLayeredRows);

constexpr ParamRow kTexLeatherRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"cell_color_tex", kValueAColorTexture, kPresentBit},
    {"crease_color_tex", kValueAColorTexture, kPresentBit},
    {"cell_color", kValueColor},
    {"crease_color", kValueColor},
    {"cell_color_tex_mult", kValueFloat},
    {"crease_color_tex_mult", kValueFloat},
    {"size", kValueFloatTexture},
    {"density", kValueFloatTexture},
    {"spottyness", kValueFloatTexture},
    {"randomness", kValueFloatTexture},
    {"threshold", kValueFloatTexture},
    {"creases", kValueBool},
};
constexpr auto kTexLeatherParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexLeatherRows);

const NodeOutputDesc kTexLuminanceOutputs[] = {
    {"", 0, 1, kValueFloatTexture},
    {"luminance", 1, 1, kValueFloatTexture},
};
constexpr ParamRow kTexLuminanceRows[] = {
    {"input", kValueAColorTexture},
};
constexpr auto kTexLuminanceParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexLuminanceRows);

constexpr ParamRow kTexMarbleRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"filler_color_tex", kValueAColorTexture},
    {"vein_color_tex", kValueAColorTexture},
    {"vein_width", kValueFloatTexture},
    {"diffusion", kValueFloatTexture},
    {"contrast", kValueFloatTexture},
    {"amplitude", kValueFloatTexture},
    {"ratio", kValueFloatTexture},
    {"ripples", kValueAColorTexture},
    {"depth_min", kValueFloatTexture},
    {"depth_max", kValueFloatTexture},
};
constexpr auto kTexMarbleParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexMarbleRows);

constexpr ParamRow kTexMarbleMaxRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture}, {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},      {"size", kValueFloat},           {"vein_width", kValueFloat},
};
constexpr auto kTexMarbleMaxParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexMarbleMaxRows);

constexpr ParamRow kTexMaskMaxRows[] = {
    {"texture", kValueAColorTexture},
    {"mask", kValueAColorTexture, kPresentBit},
    {"invert_mask", kValueBool},
};
constexpr auto kTexMaskMaxParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexMaskMaxRows);

constexpr ParamRow kTexMayaContrastRows[] = {
    {"value", kValueAColorTexture},
    {"contrast", kValueAColorTexture},
    {"bias", kValueAColorTexture},
};
constexpr auto kTexMayaContrastParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexMayaContrastRows);

const NodeOutputDesc kTexMayaConversionOutputs[] = {
    {"", 0, 1, kValueFloatTexture},
    {"output", 1, 1, kValueFloatTexture},
};
constexpr ParamRow kTexMayaConversionRows[] = {
    {"input", kValueFloatTexture},
    {"conversion_factor", kValueFloat},
};
constexpr auto kTexMayaConversionParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexMayaConversionRows);

constexpr ParamRow kTexMeshVertexColorChannelRows[] = {
    {"uv_set_local_idx", kValueInt},
};
constexpr auto kTexMeshVertexColorChannelParams = paramLayout({.offset = 4}, kTexMeshVertexColorChannelRows);

constexpr ParamRow kTexMultiRows[] = {
    {"ids_list", kValueIntList},
    {"mode", kValueInt},
    {"id_gen_tex", kValueFloatTexture},
    {"id_gen_tex_round_mode", kValueFloat},
    {"loop_textures", kValueInt},
    {"seed", kValueInt},
    {"hue_variation", kValueFloat},
    {"saturation_variation", kValueFloat},
    {"gamma_variation", kValueFloat},
    {"random_mode", kValueInt},
    {"textures_list", kValueAColorTextureList, kSubGraph},
    {"default_texture", kValueAColorTexture, kSubGraph},
};
constexpr auto kTexMultiParams = paramLayout({.offset = 7, .flagsWord = 6}, kTexMultiRows);

constexpr ParamRow kTexMultiXRows[] = {
    {"textures_list", kValueAColorTextureList, kSubGraph},
    {"probs_list", kValueIntList},
    {"rnd_by", kValueInt},
    {"rnd_seed", kValueInt},
    {"use_color", kValueInt},
    {"all_gamma", kValueFloat},
    {"all_hue", kValueFloat},
    {"all_sat", kValueFloat},
    {"rnd_gamma", kValueFloat},
    {"rnd_hue", kValueFloat},
    {"rnd_sat", kValueFloat},
    {"occ_gamma", kValueFloat},
    {"occ_hue", kValueFloat},
    {"occ_sat", kValueFloat},
    {"def_color", kValueColor},
    {"texProbList", kValueIntList},
    {"occ_gamma_mod", kValueFloat},
    {"occ_hue_mod", kValueFloat},
    {"occ_sat_mod", kValueFloat},
    {"berconID_channel_local_idx", kValueInt},
};
constexpr auto kTexMultiXParams = paramLayout({.offset = 6}, kTexMultiXRows);

constexpr ParamRow kTexNoiseRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"persistence", kValueFloat},
    {"amplitude_ratio", kValueFloat},
    {"frequency_ratio", kValueFloat},
    {"frequency1", kValueFloat},
    {"amplitude1", kValueFloat},
    {"octaves", kValueInt},
    {"noiseType", kValueInt},
    {"frequency_mult", kValueFloat},
    {"amplitude_mult", kValueFloat},
    {"inflection", kValueInt},
    {"color1", kValueColor},
    {"color2", kValueColor},
    {"color1_tex", kValueAColorTexture, kPresentBit},
    {"color2_tex", kValueAColorTexture, kPresentBit},
    {"color1_tex_mult", kValueFloat},
    {"color2_tex_mult", kValueFloat},
    {"clamp", kValueBool},
    {"dimensions", kValueInt},
    {"time", kValueFloat},
    {"threshold", kValueFloatTexture, kPresentBit},
    {"scale", kValueAColorTexture, kPresentBit},
    {"origin", kValueAColorTexture, kPresentBit},
    {"implode", kValueFloatTexture},
    {"implode_center", kValueAColorTexture},
    {"amplitude_ratio_final", kValueFloat},
    {"frequency_mult_final", kValueFloat},
    {"amplitude_mult_final", kValueFloat},
};
constexpr auto kTexNoiseParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexNoiseRows);

constexpr ParamRow kTexNormalMapFlipRows[] = {
    {"texmap", kValueAColorTexture, kPresentBit},
    {"flip_red", kValueBool},
    {"flip_green", kValueBool},
    {"swap_redgreen", kValueBool},
};
constexpr auto kTexNormalMapFlipParams =
    paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexNormalMapFlipRows);

const NodeOutputDesc kTexPlusMinusAverageOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"output1D", 1, 1, kValueFloatTexture},
    {"output2D", 2, 4, kValueAColorTexture},
    {"output3D", 3, 4, kValueAColorTexture},
};
constexpr ParamRow kTexPlusMinusAverageRows[] = {
    {"operation", kValueInt},
    {"input1D", kValueFloatTextureList},
    {"input2D", kValueAColorTextureList},
    {"input3D", kValueAColorTextureList},
};
constexpr auto kTexPlusMinusAverageParams = paramLayout({.offset = 5}, kTexPlusMinusAverageRows);

constexpr ParamRow kTexRampRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"positions", kValueFloatTextureList},
    {"colors", kValueAColorTextureList},
    {"type", kValueInt},
    {"interpolation", kValueInt},
    {"u_wave", kValueFloat},
    {"v_wave", kValueFloat},
    {"noise_amount", kValueFloat},
    {"noise_frequency", kValueFloat},
    {"hue_noise_amount", kValueFloat},
    {"hue_noise_frequency", kValueFloat},
    {"saturation_noise_amount", kValueFloat},
    {"saturation_noise_frequency", kValueFloat},
    {"value_noise_amount", kValueFloat},
    {"value_noise_frequency", kValueFloat},
    {"noise_amount_mod", kValueFloat},
    {"noise_frequency_mod", kValueFloat},
    {"hue_noise_amount_mod", kValueFloat},
    {"hue_noise_frequency_mod", kValueFloat},
    {"saturation_noise_amount_mod", kValueFloat},
    {"saturation_noise_frequency_mod", kValueFloat},
    {"value_noise_amount_mod", kValueFloat},
    {"value_noise_frequency_mod", kValueFloat},
    {"do_hsv_noise", kValueBool},
    {"has_textured_positions", kValueBool},
};
constexpr auto kTexRampParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexRampRows);

const NodeOutputDesc kTexRemapOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"", 1, 1, kValueFloatTexture},
    {"out_value", 2, 1, kValueFloatTexture},
    {"out_color", 3, 4, kValueAColorTexture},
};
constexpr ParamRow kTexRemapRows[] = {
    {"type", kValueInt},
    {"input_value", kValueFloatTexture},
    {"input_color", kValueAColorTexture},
    {"input_bias", kValueFloat},
    {"input_bias_tex", kValueFloatTexture, kPresentBit},
    {"input_min", kValueFloat},
    {"input_min_tex", kValueFloatTexture, kPresentBit},
    {"input_max", kValueFloat},
    {"input_max_tex", kValueFloatTexture, kPresentBit},
    {"output_min", kValueFloat},
    {"output_max", kValueFloat},
    {"float_positions", kValueFloatTextureList},
    {"float_values", kValueFloatTextureList},
    {"float_types", kValueIntList},
    {"color_positions", kValueFloatTextureList},
    {"color_colors", kValueAColorTextureList},
    {"color_types", kValueIntList},
    {"red_positions", kValueFloatTextureList},
    {"red_values", kValueFloatTextureList},
    {"red_types", kValueIntList},
    {"green_positions", kValueFloatTextureList},
    {"green_values", kValueFloatTextureList},
    {"green_types", kValueIntList},
    {"blue_positions", kValueFloatTextureList},
    {"blue_values", kValueFloatTextureList},
    {"blue_types", kValueIntList},
    {"hue_positions", kValueFloatTextureList},
    {"hue_values", kValueFloatTextureList},
    {"hue_types", kValueIntList},
    {"saturation_positions", kValueFloatTextureList},
    {"saturation_values", kValueFloatTextureList},
    {"saturation_types", kValueIntList},
    {"value_positions", kValueFloatTextureList},
    {"value_values", kValueFloatTextureList},
    {"value_types", kValueIntList},
    {"alpha_from_intensity", kValueBool},
    {"has_textured_positions", kValueBool},
};
constexpr auto kTexRemapParams = paramLayout({.offset = 6, .flagsWord = 5}, kTexRemapRows);

constexpr ParamRow kTexRGBMultiplyMaxRows[] = {
    {"color_a", kValueAColorTexture},
    {"color_b", kValueAColorTexture},
    {"alpha_mode", kValueInt},
};
constexpr auto kTexRGBMultiplyMaxParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexRGBMultiplyMaxRows);

constexpr ParamRow kTexRGBTintMaxRows[] = {
    {"texture", kValueAColorTexture},
    {"red", kValueColor},
    {"green", kValueColor},
    {"blue", kValueColor},
};
constexpr auto kTexRGBTintMaxParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexRGBTintMaxRows);

const NodeOutputDesc kTexRGBToHSVOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexRGBToHSVRows[] = {
    {"inRgb", kValueAColorTexture, kPresentBit},
};
constexpr auto kTexRGBToHSVParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexRGBToHSVRows);

constexpr ParamRow kTexRockRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture},
    {"color1_tex", kValueAColorTexture},  {"color2_tex", kValueAColorTexture},
    {"grain_size", kValueFloat},          {"diffusion", kValueFloat},
    {"mix_ratio", kValueFloat},           {"grain_size_mod", kValueFloat},
    {"threshold", kValueFloat},
};
constexpr auto kTexRockParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexRockRows);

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
constexpr ParamRow kTexSamplerRows[] = {
    {"refraction_ior", kValueFloat},
    {"transform", kValueTransform},
};
constexpr auto kTexSamplerParams = paramLayout({.offset = 5}, kTexSamplerRows);

const NodeOutputDesc kTexSetRangeOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexSetRangeRows[] = {
    {"value", kValueAColorTexture},  {"oldMin", kValueAColorTexture}, {"oldMax", kValueAColorTexture},
    {"newMin", kValueAColorTexture}, {"newMax", kValueAColorTexture},
};
constexpr auto kTexSetRangeParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexSetRangeRows);

constexpr ParamRow kTexSimplexNoiseRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"amplitude", kValueFloatTexture},
    {"distortion_ratio", kValueFloatTexture},
    {"distortion_u", kValueFloatTexture},
    {"distortion_v", kValueFloatTexture},
    {"frequency", kValueFloatTexture},
    {"frequency_ratio", kValueFloatTexture},
    {"gamma", kValueFloat},
    {"noise_type", kValueInt},
    {"octaves", kValueInt},
    {"ratio", kValueFloatTexture},
    {"scale", kValueFloatTexture},
    {"threshold", kValueFloatTexture},
};
constexpr auto kTexSimplexNoiseParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexSimplexNoiseRows);

constexpr ParamRow kTexSnowRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture},
    {"snow_tex", kValueAColorTexture},    {"surface_tex", kValueAColorTexture},
    {"threshold", kValueFloatTexture},    {"depth_decay", kValueFloatTexture},
    {"thickness", kValueFloatTexture},
};
constexpr auto kTexSnowParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexSnowRows);

constexpr ParamRow kTexStuccoRows[] = {
    {"nouvw_color", kValueAColorTexture}, {"uvwgen", kValueAColorTexture}, {"color1", kValueAColorTexture},
    {"color2", kValueAColorTexture},      {"size", kValueFloat},           {"thickness", kValueFloat},
    {"threshold", kValueFloat},
};
constexpr auto kTexStuccoParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexStuccoRows);

constexpr ParamRow kTexSwirlRows[] = {
    {"nouvw_color", kValueAColorTexture},
    {"uvwgen", kValueAColorTexture},
    {"color1", kValueAColorTexture, kPresentBit},
    {"color2", kValueAColorTexture, kPresentBit},
    {"swirl_intensity", kValueFloat},
    {"color_contrast", kValueFloat},
    {"swirl_amount", kValueFloat},
    {"constant_detail", kValueInt},
    {"center_x", kValueFloat},
    {"center_y", kValueFloat},
    {"random_seed", kValueFloat},
    {"twist", kValueFloat},
};
constexpr auto kTexSwirlParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexSwirlRows);

constexpr ParamRow kTexThinFilmRows[] = {
    {"thickness_map", kValueAColorTexture},
    {"thickness_min", kValueFloat},
    {"thickness_max", kValueFloat},
    {"ior_ext", kValueFloat},
    {"ior_film", kValueFloat},
    {"ior_int", kValueFloat},
    {"gamma", kValueFloat},
    {"hue", kValueFloat},
    {"sat", kValueFloat},
};
constexpr auto kTexThinFilmParams =
    paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kTexThinFilmRows);

const NodeOutputDesc kTexUserColorOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexUserColorRows[] = {
    {"default_color", kValueAColorTexture},
    {"uv_set_local_idx", kValueInt},
};
constexpr auto kTexUserColorParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexUserColorRows);

constexpr ParamRow kTexUVWRows[] = {
    {"uvwgen", kValueAColorTexture, kPresentBit},
    {"component", kValueInt},
};
constexpr auto kTexUVWParams = paramLayout({.offset = 4, .flagsWord = 3}, kTexUVWRows);

constexpr ParamRow kTexUVWGenToTextureRows[] = {
    {"input", kValueAColorTexture, kPresentBit},
};
constexpr auto kTexUVWGenToTextureParams =
    paramLayout({.offset = 4, .flagsWord = 3}, kTexUVWGenToTextureRows);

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
constexpr ParamRow kTexVectorOpRows[] = {
    {"vector_a", kValueVectorTexture},
    {"vector_b", kValueVectorTexture},
    {"mult_a", kValueFloatTexture},
    {"mult_b", kValueFloatTexture},
};
constexpr auto kTexVectorOpParams = paramLayout({.offset = 6, .flagsWord = 5}, kTexVectorOpRows);

const NodeOutputDesc kTexVectorProductOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexVectorProductRows[] = {
    {"operation", kValueInt},       {"input1", kValueAColorTexture}, {"input2", kValueAColorTexture},
    {"transform", kValueTransform}, {"normalize", kValueBool},
};
constexpr auto kTexVectorProductParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexVectorProductRows);

const NodeOutputDesc kTexVectorToColorOutputs[] = {
    {"", 0, 4, kValueAColorTexture},
    {"color", 1, 4, kValueAColorTexture},
};
constexpr ParamRow kTexVectorToColorRows[] = {
    {"input", kValueVectorTexture},
};
constexpr auto kTexVectorToColorParams = paramLayout({.offset = 5, .flagsWord = 4}, kTexVectorToColorRows);

constexpr ParamRow kUVWGenBerconRows[] = {
    {"offset_x", kValueFloat},
    {"offset_y", kValueFloat},
    {"offset_z", kValueFloat},
    {"size_x", kValueFloat},
    {"size_y", kValueFloat},
    {"size_z", kValueFloat},
    {"angle_x", kValueFloat},
    {"angle_y", kValueFloat},
    {"angle_z", kValueFloat},
    {"tile_x", kValueInt},
    {"tile_y", kValueInt},
    {"tile_z", kValueInt},
    {"offset_x2", kValueFloat},
    {"offset_y2", kValueFloat},
    {"offset_z2", kValueFloat},
    {"size_x2", kValueFloat},
    {"size_y2", kValueFloat},
    {"size_z2", kValueFloat},
    {"angle_x2", kValueFloat},
    {"angle_y2", kValueFloat},
    {"angle_z2", kValueFloat},
    {"xyz_lock", kValueInt},
    {"seed", kValueInt},
    {"rand_mat", kValueInt},
    {"rand_obj", kValueInt},
    {"rand_par", kValueInt},
    {"map", kValueInt},
    {"filtering", kValueFloat},
    {"angle_x_rad", kValueFloat},
    {"angle_y_rad", kValueFloat},
    {"angle_z_rad", kValueFloat},
    {"angle_x2_rad", kValueFloat},
    {"angle_y2_rad", kValueFloat},
    {"angle_z2_rad", kValueFloat},
    {"variance", kValueBool},
    {"novariance_m", kValueMatrix},
    {"novariance_offs", kValueVector},
    {"bump_flags__", kValueInt},
    {"bump_sampling_offset__", kValueFloat},
    {"invMatrix", kValueMatrix},
    {"minUVScale", kValueFloat},
    {"uv_set_local_idx", kValueInt},
};
constexpr auto kUVWGenBerconParams = paramLayout({.offset = 3}, kUVWGenBerconRows);

constexpr ParamRow kUVWGenMayaPlace2dTextureRows[] = {
    {"coverage_u", kValueFloat},
    {"coverage_u_tex", kValueFloatTexture, kPresentBit},
    {"coverage_v", kValueFloat},
    {"coverage_v_tex", kValueFloatTexture, kPresentBit},
    {"translate_frame_u", kValueFloat},
    {"translate_frame_u_tex", kValueFloatTexture, kPresentBit},
    {"translate_frame_v", kValueFloat},
    {"translate_frame_v_tex", kValueFloatTexture, kPresentBit},
    {"rotate_frame", kValueFloat},
    {"rotate_frame_tex", kValueFloatTexture, kPresentBit},
    {"mirror_u", kValueBool},
    {"mirror_v", kValueBool},
    {"wrap_u", kValueBool},
    {"wrap_v", kValueBool},
    {"stagger", kValueBool},
    {"clamp_u", kValueBool},
    {"clamp_v", kValueBool},
    {"repeat_u", kValueFloat},
    {"repeat_u_tex", kValueFloatTexture, kPresentBit},
    {"repeat_v", kValueFloat},
    {"repeat_v_tex", kValueFloatTexture, kPresentBit},
    {"offset_u", kValueFloat},
    {"offset_u_tex", kValueFloatTexture, kPresentBit},
    {"offset_v", kValueFloat},
    {"offset_v_tex", kValueFloatTexture, kPresentBit},
    {"rotate_uv", kValueFloat},
    {"rotate_uv_tex", kValueFloatTexture, kPresentBit},
    {"noise_u", kValueFloat},
    {"noise_u_tex", kValueFloatTexture, kPresentBit},
    {"noise_v", kValueFloat},
    {"noise_v_tex", kValueFloatTexture, kPresentBit},
    {"no_textures", kValueBool},
    {"sin_rotate_frame", kValueFloat},
    {"cos_rotate_frame", kValueFloat},
    {"sin_rotate_uv", kValueFloat},
    {"cos_rotate_uv", kValueFloat},
    {"bump_flags__", kValueInt},
    {"invMatrix", kValueMatrix},
    {"uv_set_local_idx", kValueInt},
};
constexpr auto kUVWGenMayaPlace2dTextureParams =
    paramLayout({.offset = 4, .flagsWord = 3, .firstBit = 2}, kUVWGenMayaPlace2dTextureRows);

constexpr ParamRow kUVWGenSelectRows[] = {
    {"uvw_transform", kValueTransform}, {"uvwgen", kValueAColorTexture, kSubGraph},
    {"uvwgen_id_int", kValueInt},       {"bump_flags__", kValueInt},
    {"minUVScale", kValueFloat},
};
constexpr auto kUVWGenSelectParams = paramLayout({.offset = 7, .flagsWord = 6}, kUVWGenSelectRows);

const NodeTypeLayout kNodeTypeLayouts[] = {
    {0, 2, "UVWGenChannel", 62, kHasOnCreate | kHasPrepare, int32_t(std::size(kUVWGenChannelParams)),
     std::data(kUVWGenChannelParams), int32_t(std::size(kUVWGenChannelOutputs)), kUVWGenChannelOutputs},
    {1, 2, "TexBitmap", 19, 0, int32_t(std::size(kTexBitmapParams)), std::data(kTexBitmapParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {2, 2, "TexCombineColor", 14, 0, int32_t(std::size(kTexCombineColorParams)),
     std::data(kTexCombineColorParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {3, 2, "TexBezierCurve", 17, kHasPrepare | kHasPassThrough, int32_t(std::size(kTexBezierCurveParams)),
     std::data(kTexBezierCurveParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {4, 2, "TexFalloff", 31, kHasPrepare, int32_t(std::size(kTexFalloffParams)), std::data(kTexFalloffParams),
     int32_t(std::size(kTexFalloffOutputs)), kTexFalloffOutputs},
    {5, 2, "TexCombineFloat", 12, 0, int32_t(std::size(kTexCombineFloatParams)),
     std::data(kTexCombineFloatParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {6, 2, "TexFloatToColor", 6, 0, int32_t(std::size(kTexFloatToColorParams)),
     std::data(kTexFloatToColorParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {7, 2, "TexOutput", 25, kHasPassThrough, int32_t(std::size(kTexOutputParams)),
     std::data(kTexOutputParams), int32_t(std::size(kTexOutputOutputs)), kTexOutputOutputs},
    {8, 2, "ColorCorrection", 61, kHasPrepare, int32_t(std::size(kColorCorrectionParams)),
     std::data(kColorCorrectionParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {9, 2, "TexTriPlanar", 57, kHasPrepare, int32_t(std::size(kTexTriPlanarParams)),
     std::data(kTexTriPlanarParams), int32_t(std::size(kTexTriPlanarOutputs)), kTexTriPlanarOutputs},
    {10, 2, "UVWGenRandomizer", 44, kHasPrepare | kHasPassThrough,
     int32_t(std::size(kUVWGenRandomizerParams)), std::data(kUVWGenRandomizerParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {11, 2, "TexAColorOp", 18, 0, int32_t(std::size(kTexAColorOpParams)), std::data(kTexAColorOpParams),
     int32_t(std::size(kTexAColorOpOutputs)), kTexAColorOpOutputs},
    {12, 2, "Float3ToAColor", 10, 0, int32_t(std::size(kFloat3ToAColorParams)),
     std::data(kFloat3ToAColorParams), int32_t(std::size(kFloat3ToAColorOutputs)), kFloat3ToAColorOutputs},
    {13, 2, "TexAColor", 8, kHasPassThrough, int32_t(std::size(kTexAColorParams)),
     std::data(kTexAColorParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {14, 2, "TexDirt", 8, kHasPassThrough, int32_t(std::size(kTexDirtParams)), std::data(kTexDirtParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {15, 2, "TexMix", 20, 0, int32_t(std::size(kTexMixParams)), std::data(kTexMixParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {16, 2, "TexLayeredMax", 15, kHasPrepare, int32_t(std::size(kTexLayeredMaxParams)),
     std::data(kTexLayeredMaxParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {17, 2, "UVWGenObject", 18, kHasPrepare, int32_t(std::size(kUVWGenObjectParams)),
     std::data(kUVWGenObjectParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {18, 2, "TexNoiseMax", 26, 0, int32_t(std::size(kTexNoiseMaxParams)), std::data(kTexNoiseMaxParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {19, 2, "TexGradient", 36, kHasPrepare, int32_t(std::size(kTexGradientParams)),
     std::data(kTexGradientParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {20, 2, "TexCombineColorLightMtl", 12, 0, int32_t(std::size(kTexCombineColorLightMtlParams)),
     std::data(kTexCombineColorLightMtlParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {21, 2, "TexGradRamp", 35, kHasPrepare, int32_t(std::size(kTexGradRampParams)),
     std::data(kTexGradRampParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {22, 2, "TexCellular", 41, kHasPrepare, int32_t(std::size(kTexCellularParams)),
     std::data(kTexCellularParams), int32_t(std::size(kTexCellularOutputs)), kTexCellularOutputs},
    {23, 2, "TexInvert", 10, 0, int32_t(std::size(kTexInvertParams)), std::data(kTexInvertParams),
     int32_t(std::size(kTexInvertOutputs)), kTexInvertOutputs},
    {24, 2, "TexChecker", 21, 0, int32_t(std::size(kTexCheckerParams)), std::data(kTexCheckerParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {25, 2, "TexSpeckle", 21, kHasPrepare, int32_t(std::size(kTexSpeckleParams)),
     std::data(kTexSpeckleParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {26, 2, "TexMaxGamma", 11, 0, int32_t(std::size(kTexMaxGammaParams)), std::data(kTexMaxGammaParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {27, 2, "TexCompMax", 13, 0, int32_t(std::size(kTexCompMaxParams)), std::data(kTexCompMaxParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {28, 2, "TexSplat", 24, 0, int32_t(std::size(kTexSplatParams)), std::data(kTexSplatParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {29, 2, "TexTiles", 48, kHasPrepare, int32_t(std::size(kTexTilesParams)), std::data(kTexTilesParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {30, 2, "TexSmoke", 26, kHasPrepare, int32_t(std::size(kTexSmokeParams)), std::data(kTexSmokeParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {31, 1, "CommonTexture", 28, kHasOnCreate | kHasPrepare | kHasPassThrough,
     int32_t(std::size(kCommonTextureParams)), std::data(kCommonTextureParams),
     int32_t(std::size(kCommonTextureOutputs)), kCommonTextureOutputs},
    {32, 1, "MappedTexture", 26, kHasOnCreate | kHasPrepare | kHasPassThrough,
     int32_t(std::size(kMappedTextureParams)), std::data(kMappedTextureParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {33, 2, "ColorCorrect", 58, kHasPassThrough, int32_t(std::size(kColorCorrectParams)),
     std::data(kColorCorrectParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {34, 2, "ColorTextureToMono", 9, 0, int32_t(std::size(kColorTextureToMonoParams)),
     std::data(kColorTextureToMonoParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {35, 2, "FloatToTex", 5, kHasPassThrough, int32_t(std::size(kFloatToTexParams)),
     std::data(kFloatToTexParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {36, 2, "MayaGamma", 13, 0, int32_t(std::size(kMayaGammaParams)), std::data(kMayaGammaParams),
     int32_t(std::size(kMayaGammaOutputs)), kMayaGammaOutputs},
    {37, 2, "MayaMultiplyDivide", 14, 0, int32_t(std::size(kMayaMultiplyDivideParams)),
     std::data(kMayaMultiplyDivideParams), int32_t(std::size(kMayaMultiplyDivideOutputs)),
     kMayaMultiplyDivideOutputs},
    {38, 2, "TexBerconTile", 86, kHasPrepare, int32_t(std::size(kTexBerconTileParams)),
     std::data(kTexBerconTileParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {39, 2, "TexBlend", 14, 0, int32_t(std::size(kTexBlendParams)), std::data(kTexBlendParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {40, 2, "TexBulge", 14, 0, int32_t(std::size(kTexBulgeParams)), std::data(kTexBulgeParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {41, 2, "TexClamp", 16, 0, int32_t(std::size(kTexClampParams)), std::data(kTexClampParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {42, 2, "TexCloth", 31, 0, int32_t(std::size(kTexClothParams)), std::data(kTexClothParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {43, 2, "TexColorAndAlpha", 9, 0, int32_t(std::size(kTexColorAndAlphaParams)),
     std::data(kTexColorAndAlphaParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {44, 2, "TexColorCondition", 15, 0, int32_t(std::size(kTexColorConditionParams)),
     std::data(kTexColorConditionParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {45, 2, "TexColorConstant", 9, 0, int32_t(std::size(kTexColorConstantParams)),
     std::data(kTexColorConstantParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {46, 2, "TexColorCorrect", 41, 0, int32_t(std::size(kTexColorCorrectParams)),
     std::data(kTexColorCorrectParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {47, 2, "TexColorLogic", 13, 0, int32_t(std::size(kTexColorLogicParams)), std::data(kTexColorLogicParams),
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {48, 2, "TexColorMask", 16, 0, int32_t(std::size(kTexColorMaskParams)), std::data(kTexColorMaskParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {49, 2, "TexColorToFloat", 8, 0, int32_t(std::size(kTexColorToFloatParams)),
     std::data(kTexColorToFloatParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {50, 2, "TexComplexFresnel", 13, 0, int32_t(std::size(kTexComplexFresnelParams)),
     std::data(kTexComplexFresnelParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {51, 2, "TexComposite", 16, 0, int32_t(std::size(kTexCompositeParams)), std::data(kTexCompositeParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {52, 2, "TexCondition", 16, 0, int32_t(std::size(kTexConditionParams)), std::data(kTexConditionParams),
     int32_t(std::size(kTexConditionOutputs)), kTexConditionOutputs},
    {53, 2, "TexCondition2", 15, 0, int32_t(std::size(kTexCondition2Params)), std::data(kTexCondition2Params),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {54, 2, "TexEdges", 16, kHasPrepare, int32_t(std::size(kTexEdgesParams)), std::data(kTexEdgesParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {55, 2, "TexFloat", 5, kHasPassThrough, int32_t(std::size(kTexFloatParams)), std::data(kTexFloatParams),
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {56, 2, "TexFloatComposite", 8, 0, int32_t(std::size(kTexFloatCompositeParams)),
     std::data(kTexFloatCompositeParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {57, 2, "TexFloatCondition", 7, 0, int32_t(std::size(kTexFloatConditionParams)),
     std::data(kTexFloatConditionParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {58, 2, "TexFloatConstant", 5, kHasPassThrough, int32_t(std::size(kTexFloatConstantParams)),
     std::data(kTexFloatConstantParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {59, 2, "TexFloatCorrect", 11, kHasPassThrough, int32_t(std::size(kTexFloatCorrectParams)),
     std::data(kTexFloatCorrectParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {60, 2, "TexFloatLogic", 7, 0, int32_t(std::size(kTexFloatLogicParams)), std::data(kTexFloatLogicParams),
     int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {61, 2, "TexFloatMask", 6, kHasPassThrough, int32_t(std::size(kTexFloatMaskParams)),
     std::data(kTexFloatMaskParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {62, 2, "TexFloatOp", 8, 0, int32_t(std::size(kTexFloatOpParams)), std::data(kTexFloatOpParams),
     int32_t(std::size(kTexFloatOpOutputs)), kTexFloatOpOutputs},
    {63, 2, "TexForestColor", 33, kHasPrepare, int32_t(std::size(kTexForestColorParams)),
     std::data(kTexForestColorParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {64, 2, "TexFresnel", 16, 0, int32_t(std::size(kTexFresnelParams)), std::data(kTexFresnelParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {65, 2, "TexGranite", 35, 0, int32_t(std::size(kTexGraniteParams)), std::data(kTexGraniteParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {66, 2, "TexGrid", 22, 0, int32_t(std::size(kTexGridParams)), std::data(kTexGridParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {67, 2, "TexHSVToRGB", 9, 0, int32_t(std::size(kTexHSVToRGBParams)), std::data(kTexHSVToRGBParams),
     int32_t(std::size(kTexHSVToRGBOutputs)), kTexHSVToRGBOutputs},
    {68, 2, "TexInvertFloat", 5, 0, int32_t(std::size(kTexInvertFloatParams)),
     std::data(kTexInvertFloatParams), int32_t(std::size(kSingleFloatOutput)), kSingleFloatOutput},
    {69, 2, "TexLayered", 10, kHasPrepare, int32_t(std::size(kTexLayeredParams)),
     std::data(kTexLayeredParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {70, 2, "TexLeather", 34, 0, int32_t(std::size(kTexLeatherParams)), std::data(kTexLeatherParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {71, 2, "TexLuminance", 9, 0, int32_t(std::size(kTexLuminanceParams)), std::data(kTexLuminanceParams),
     int32_t(std::size(kTexLuminanceOutputs)), kTexLuminanceOutputs},
    {72, 2, "TexMarble", 31, 0, int32_t(std::size(kTexMarbleParams)), std::data(kTexMarbleParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {73, 2, "TexMarbleMax", 22, kHasPrepare, int32_t(std::size(kTexMarbleMaxParams)),
     std::data(kTexMarbleMaxParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {74, 2, "TexMaskMax", 13, 0, int32_t(std::size(kTexMaskMaxParams)), std::data(kTexMaskMaxParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {75, 2, "TexMayaContrast", 16, 0, int32_t(std::size(kTexMayaContrastParams)),
     std::data(kTexMayaContrastParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {76, 2, "TexMayaConversion", 7, 0, int32_t(std::size(kTexMayaConversionParams)),
     std::data(kTexMayaConversionParams), int32_t(std::size(kTexMayaConversionOutputs)),
     kTexMayaConversionOutputs},
    {77, 2, "TexMeshVertexColorChannel", 5, 0, int32_t(std::size(kTexMeshVertexColorChannelParams)),
     std::data(kTexMeshVertexColorChannelParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {78, 2, "TexMulti", 22, kHasPrepare, int32_t(std::size(kTexMultiParams)), std::data(kTexMultiParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {79, 2, "TexMultiX", 32, kHasPrepare, int32_t(std::size(kTexMultiXParams)), std::data(kTexMultiXParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {80, 2, "TexNoise", 58, kHasPrepare, int32_t(std::size(kTexNoiseParams)), std::data(kTexNoiseParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {81, 2, "TexNormalMapFlip", 11, kHasPassThrough, int32_t(std::size(kTexNormalMapFlipParams)),
     std::data(kTexNormalMapFlipParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {82, 2, "TexPlusMinusAverage", 15, kHasPrepare, int32_t(std::size(kTexPlusMinusAverageParams)),
     std::data(kTexPlusMinusAverageParams), int32_t(std::size(kTexPlusMinusAverageOutputs)),
     kTexPlusMinusAverageOutputs},
    {83, 2, "TexRamp", 40, kHasPrepare, int32_t(std::size(kTexRampParams)), std::data(kTexRampParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {84, 2, "TexRemap", 86, kHasPrepare | kHasPassThrough, int32_t(std::size(kTexRemapParams)),
     std::data(kTexRemapParams), int32_t(std::size(kTexRemapOutputs)), kTexRemapOutputs},
    {85, 2, "TexRGBMultiplyMax", 13, 0, int32_t(std::size(kTexRGBMultiplyMaxParams)),
     std::data(kTexRGBMultiplyMaxParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {86, 2, "TexRGBTintMax", 17, kHasPassThrough, int32_t(std::size(kTexRGBTintMaxParams)),
     std::data(kTexRGBTintMaxParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {87, 2, "TexRGBToHSV", 9, 0, int32_t(std::size(kTexRGBToHSVParams)), std::data(kTexRGBToHSVParams),
     int32_t(std::size(kTexRGBToHSVOutputs)), kTexRGBToHSVOutputs},
    {88, 2, "TexRock", 25, kHasPrepare, int32_t(std::size(kTexRockParams)), std::data(kTexRockParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {89, 2, "TexSampler", 18, 0, int32_t(std::size(kTexSamplerParams)), std::data(kTexSamplerParams),
     int32_t(std::size(kTexSamplerOutputs)), kTexSamplerOutputs},
    {90, 2, "TexSetRange", 25, 0, int32_t(std::size(kTexSetRangeParams)), std::data(kTexSetRangeParams),
     int32_t(std::size(kTexSetRangeOutputs)), kTexSetRangeOutputs},
    {91, 2, "TexSimplexNoise", 24, 0, int32_t(std::size(kTexSimplexNoiseParams)),
     std::data(kTexSimplexNoiseParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {92, 2, "TexSnow", 23, 0, int32_t(std::size(kTexSnowParams)), std::data(kTexSnowParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {93, 2, "TexStucco", 23, kHasPrepare, int32_t(std::size(kTexStuccoParams)), std::data(kTexStuccoParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {94, 2, "TexSwirl", 28, 0, int32_t(std::size(kTexSwirlParams)), std::data(kTexSwirlParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {95, 2, "TexThinFilm", 16, 0, int32_t(std::size(kTexThinFilmParams)), std::data(kTexThinFilmParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {96, 2, "TexUserColor", 10, 0, int32_t(std::size(kTexUserColorParams)), std::data(kTexUserColorParams),
     int32_t(std::size(kTexUserColorOutputs)), kTexUserColorOutputs},
    {97, 2, "TexUVW", 9, 0, int32_t(std::size(kTexUVWParams)), std::data(kTexUVWParams),
     int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {98, 2, "TexUVWGenToTexture", 8, 0, int32_t(std::size(kTexUVWGenToTextureParams)),
     std::data(kTexUVWGenToTextureParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {99, 2, "TexVectorOp", 14, 0, int32_t(std::size(kTexVectorOpParams)), std::data(kTexVectorOpParams),
     int32_t(std::size(kTexVectorOpOutputs)), kTexVectorOpOutputs},
    {100, 2, "TexVectorProduct", 27, 0, int32_t(std::size(kTexVectorProductParams)),
     std::data(kTexVectorProductParams), int32_t(std::size(kTexVectorProductOutputs)),
     kTexVectorProductOutputs},
    {101, 2, "TexVectorToColor", 8, 0, int32_t(std::size(kTexVectorToColorParams)),
     std::data(kTexVectorToColorParams), int32_t(std::size(kTexVectorToColorOutputs)),
     kTexVectorToColorOutputs},
    {102, 2, "UVWGenBercon", 63, kHasPrepare, int32_t(std::size(kUVWGenBerconParams)),
     std::data(kUVWGenBerconParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {103, 2, "UVWGenMayaPlace2dTexture", 51, kHasPrepare, int32_t(std::size(kUVWGenMayaPlace2dTextureParams)),
     std::data(kUVWGenMayaPlace2dTextureParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
    {104, 2, "UVWGenSelect", 23, kHasPrepare, int32_t(std::size(kUVWGenSelectParams)),
     std::data(kUVWGenSelectParams), int32_t(std::size(kSingleColorOutput)), kSingleColorOutput},
};

}  // namespace

std::span<const NodeTypeLayout> nodeTypeLayouts() { return kNodeTypeLayouts; }

}  // namespace nebx
