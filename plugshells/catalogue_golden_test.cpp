// The declaration calls of a sample of types of every family, recorded and compared with
// rows taken from the catalogue tables (name, kind, count, default, filter or flag, enumeration,
// and for the types with given texts the hint strings and descriptions), call for call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugshells/catalogue.h"
#include "plugshells/declare_parameters.h"
#include "plugshells/recording_list_desc.h"

using plugshells::Family;
using plugshells_test::RecordingListDesc;

namespace {

struct GoldenType {
    int position;  // 1-based registration position
    const char* name;
    uint64_t typeId;
    Family family;
    const char* firstCalls;  // calls that several sampled types begin with, or null
    const char* calls;       // the type's own calls after them, one a line
};

// clang-format off
const char kLightCalls[] = R"golden(
addParamBool("enabled", true, -1, null, null)
addParamTransform("transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamVector("pivot_offset", (0, 0, 0), -1, null, null)
addParamAColor("color", (1, 1, 1, 1), -1, null, null)
addParamTexture("color_tex", -1, null, null)
addParamBool("affectDiffuse", true, -1, null, null)
addParamBool("affectSpecular", true, -1, null, null)
addParamBool("affectAtmospherics", true, -1, null, null)
addParamFloat("diffuse_contribution", 1, -1, null, null)
addParamFloat("specular_contribution", 1, -1, null, null)
addParamFloat("atmospherics_contribution", 1, -1, null, null)
addParamBool("use_global_light_level", true, -1, null, null)
addParamString("scene_name", "", 0, null, null)
addParamBool("bumped_below_surface_check", false, -1, null, null)
addParamInt("nsamples", 0, -1, null, null)
addParamBool("shadows", true, -1, null, null)
addParamColor("shadowColor", (0, 0, 0), -1, null, null)
addParamTexture("shadowColor_tex", -1, null, null)
addParamFloat("shadowBias", 0, -1, null, null)
addParamInt("photonSubdivs", 500, -1, null, null)
addParamInt("causticSubdivs", 1000, -1, null, null)
addParamFloat("diffuseMult", 1, -1, null, null)
addParamFloat("causticMult", 1, -1, null, null)
addParamFloat("cutoffThreshold", 0.00100000005, -1, null, null)
addParamPlugin("channels", 2005101401, 0, null, null)
addParamPlugin("channels_raw", 2005101401, 0, null, null)
addParamPlugin("channels_diffuse", 2005101401, 0, null, null)
addParamPlugin("channels_specular", 2005101401, 0, null, null)
addParamPlugin("channels_full", 2005101401, 0, null, null)
addParamString("lpe_label", "", -1, null, null)
addParamInt("units", 0, -1, null, "enum=(0:Default; 1:Lumens; 2:lm/m/m/sr; 3:Watts; 4:w/m/m/sr)")
addParamFloat("intensity", 1, -1, null, null)
addParamTextureFloat("intensity_tex", -1, null, null)
)golden";

const char kTextureCalls[] = R"golden(
addParamInt("compatibility_with", 0, -1, null, "enum=(0:Max;1:Maya)")
addParamInt("alpha_from_intensity", 0, -1, null, "enum=(0:Bitmap alpha;1:Color intensity/luminance;2:Force opaque)")
addParamBool("invert", false, -1, null, null)
addParamBool("invert_alpha", true, -1, null, null)
addParamTexture("color_mult", (1, 1, 1, 1), -1, null, null)
addParamTexture("color_offset", (0, 0, 0, 0), -1, null, null)
addParamTextureFloat("alpha_mult", 1, -1, null, null)
addParamTextureFloat("alpha_offset", 0, -1, null, null)
addParamTexture("nouvw_color", (0.5, 0.5, 0.5, 1), -1, null, null)
addOutputParamTexture("color", null, null)
addOutputParamTexture("out_transparency", null, null)
addOutputParamTextureFloat("out_alpha", null, null)
addOutputParamTextureFloat("out_intensity", null, null)
addParamPlugin("uvwgen", 2014021801, -1, null, null)
addParamInt("placement_type", 0, -1, null, "enum=(0:Whole texture is valid;1:Crop;2:Place)")
addParamFloat("u", 0, -1, null, null)
addParamFloat("v", 0, -1, null, null)
addParamFloat("w", 1, -1, null, null)
addParamFloat("h", 1, -1, null, null)
addParamFloat("jitter", 0, -1, null, null)
addParamBool("tile_u", false, -1, null, null)
addParamBool("tile_v", false, -1, null, null)
addParamBool("uv_noise_on", false, -1, null, null)
addParamBool("uv_noise_animate", false, -1, null, null)
addParamFloat("uv_noise_amount", 1, -1, null, null)
addParamFloat("uv_noise_levels", 1, -1, null, null)
addParamFloat("uv_noise_size", 1, -1, null, null)
addParamFloat("un_noise_phase", 0, -1, null, null)
)golden";

const char kBitmapBufferCalls[] = R"golden(
addParamInt("filter_type", 1, -1, "-1 - nearest; 0 - no filtering; 1 - mip-map filtering; 2 - summed area table filtering; 3 - elliptical filtering; 4 - deprecated, do not use; 5 - sharp mip-map filtering", "enum=(-1:Nearest;0:No filtering;1:Mip-map filtering;2:Summed are table filtering;3:Elliptical filtering;5:Sharp mip-map filtering)")
addParamFloat("filter_blur", 1, -1, null, null)
addParamInt("transfer_function", 1, -1, "0 - linear, 1 - gamma corrected, 2 - sRGB, 3 - auto", "enum=(0:Linear;1:Gamma corrected;2:sRGB;3:Auto)")
setParamAliases("transfer_function", "color_space")
addParamString("rgb_color_space", null, -1, "The linear RGB color space of the texture. Default: \"raw\". Texture will be converted from this color space to the renderer color space. Builtin supported linear color spaces are \"raw\" for no conversion, \"lin_srgb\" for sRGB, and \"acescg\" for ACEScg. If the OCIO environment variable is set, the value can be any color space available in the OCIO config. This conversion is applied after the transfer function. The parameter transfer_function must be set, or else texture filtering will NOT work correctly.", null)
addParamFloat("gamma", 1, -1, null, null)
addParamBool("maya_compatible", false, -1, "If true alpha can be generated from intensity.Maya checks if alpha is 1.0 everywhere, and if so, uses the intensity for alpha value", null)
addParamBool("allow_negative_colors", false, -1, "if false negative colors will be clamped", null)
addParamInt("interpolation", 0, -1, "Interpolation method for the mip-map filtering (0 - bilinear, 1 - bicubic, 2 - biquadratic, 3 - 3dsMax (interpolation is based on the input bitmap format:for 8-bit files - use bicubic, for floating point or tiled - use bilinear))", "enum=(0:Bilinear;1:Bicubic;2:Biquadratic;3:3dsMax auto)")
addParamInt("frame_number", -2147483648, -1, "When working with image sequences, this parameter specifies which image out of the sequence should be used.  If parameter is omitted or defaulted, the frame number depends on the current frame time value.", null)
addParamInt("frame_offset", 0, -1, "Start frame offset for image sequences", null)
)golden";

const GoldenType kGolden[] = {
    {1, "PluginParameterStore", 20171002ULL, Family::Plain, nullptr, R"golden(
addParamString("param_name", "", -1, null, null)
addParamBool("bool", false, -1, null, null)
addParamInt("int", 0, -1, null, null)
addParamFloat("float", 0, -1, null, null)
addParamDouble("double", 0, -1, null, null)
addParamColor("color", (0, 0, 0), -1, null, null)
addParamAColor("acolor", (0, 0, 0, 1), -1, null, null)
addParamPlugin("object", 2004287487, -1, null, null)
)golden"},
    {424, "TrimmingRegionsComplex", 2009093001ULL, Family::Plain, nullptr, R"golden(
addParamInt("count", 0, 0, null, null)
addParamFloat("cvs", 0, 0, null, null)
addParamFloat("knots", 0, 0, null, null)
)golden"},
    {445, "GeomPlane", 2009031907ULL, Family::Geometry, nullptr, R"golden()golden"},
    {441, "GeomBox", 2010082301ULL, Family::Geometry, nullptr, R"golden(
addParamFloat("size_x", 1, -1, null, null)
addParamFloat("size_y", 1, -1, null, null)
addParamFloat("size_z", 1, -1, null, null)
addParamBool("is_volumetric", false, -1, null, null)
)golden"},
    {388, "OutputTest", 2009092501ULL, Family::Settings, nullptr, R"golden()golden"},
    {316, "SettingsEXR", 2007111502ULL, Family::Settings, nullptr, R"golden(
addParamInt("compression", 3, -1, null, "enum=(0:Default;1:No Compression;2:Run-Length;3:Scanline ZIP;4:Block ZIP;5:PIZ;6:PXR24;7:B44;8:B44A;9:DWAA;10:DWAB)")
addParamInt("bits_per_channel", 16, -1, null, "enum=(16:16 bits (half-float);32:32 bits (full float))")
addParamString("extra_attributes", "", -1, null, null)
addParamInt("auto_data_window", 0, -1, null, "enum=(0:render region;1:auto;2:whole image)")
addParamBool("write_integer_ids", false, -1, null, null)
addParamBool("multipart", false, -1, null, null)
addParamInt("deep_alpha_colors", 0, -1, null, "enum=(0:Monochrome;1:RGB;2:Monochrome+RGB)")
addParamInt("display_window", 0, 4, null, null)
addParamInt("data_window_offset", 0, 2, null, null)
)golden"},
    {501, "FilterMitNet", 2010092707ULL, Family::Settings, nullptr, R"golden(
addParamFloat("size", 4, -1, "Filter width in pixels", null)
addParamFloat("blur", 0.333332986, -1, "The 'B' value in the filter polynomial. Larger values reduce ringing but may cause the image to appear softer.", null)
addParamFloat("ringing", 0.333332986, -1, "The 'C' value in the filter polynomial. Larger values make the result appear sharper but may introduce ringing.", null)
)golden"},
    {509, "FilterArea", 2005052601ULL, Family::Settings, nullptr, R"golden(
addParamFloat("size", 1.5, -1, "Filter width in pixels", null)
)golden"},
    {500, "FilterPoint", 2014080107ULL, Family::Settings, nullptr, R"golden()golden"},
    {450, "CameraFilmTransform", 2010042200ULL, Family::Settings, nullptr, R"golden(
addParamFloat("prescale", 1, -1, "The prescale that will be applied to the camera", null)
addParamFloat("postscale", 1, -1, "The postScale that will be applied to the camera", null)
addParamFloat("transx", 0, -1, "The normalized translation along x axis that will be applied to the camera", null)
addParamFloat("transy", 0, -1, "The normalized translation along y axis that will be applied to the camera", null)
addParamFloat("pivotx", 0, -1, "The rotation pivot y coordinate", null)
addParamFloat("pivoty", 0, -1, "The rotation pivot x coordinate", null)
addParamFloat("rotation", 0, -1, "The rotation around the pivot that will be applied to the camera", null)
addParamBool("rot_before_trans", true, -1, "If true, the rotation will be applied before the translation", null)
)golden"},
    {8, "EnvFogMeshGizmo", 2010030102ULL, Family::Node, nullptr, R"golden(
addParamTransform("transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamPlugin("geometry", 2004287491, -1, null, null)
addParamPlugin("lights", 2004353029, 0, null, null)
addParamFloat("fade_out_radius", 0, -1, null, null)
)golden"},
    {7, "ZelkClipper", 201406091543ULL, Family::Clipper, nullptr, R"golden(
addParamBool("enabled", true, -1, null, null)
addParamBool("affect_light", true, -1, null, null)
addParamBool("only_camera_rays", false, -1, null, null)
addParamBool("clip_lights", true, -1, null, null)
addParamBool("fill_cavities", false, -1, null, null)
addParamBool("use_obj_mtl", false, -1, null, null)
addParamBool("set_material_id", false, -1, null, null)
addParamInt("material_id", 1, -1, null, null)
addParamPlugin("exclusion_nodes", 2004418561, 0, null, null)
addParamBool("exclusion_mode", true, -1, null, null)
addParamTransform("transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamPlugin("material", 2004287490, -1, null, null)
addParamInt("object_id", 0, -1, null, null)
addParamPlugin("clip_mesh", 2004418561, -1, null, null)
addParamInt("invert_inside", 1, -1, null, "enum=(0:Intersection;1:Substraction (scene-mesh))")
)golden"},
    {11, "VolumeMulti", 2006052201ULL, Family::Volume, nullptr, R"golden(
addParamPlugin("volumes", 137523307536, 0, null, null)
)golden"},
    {9, "EnvironmentFog", 2010030101ULL, Family::Volume, nullptr, R"golden(
addParamBool("enabled", true, -1, null, null)
addParamPlugin("gizmos", 2010030102, 0, null, null)
addParamColor("color", (0, 0, 0), -1, null, null)
addParamTexture("color_tex", -1, null, null)
addParamFloat("color_mult", 1, -1, null, null)
addParamColor("emission", (0, 0, 0), -1, null, null)
addParamTexture("emission_tex", -1, null, null)
addParamFloat("emission_mult", 1, -1, null, null)
addParamTextureFloat("emission_mult_tex", -1, null, null)
addParamFloat("distance", 10, -1, null, null)
addParamFloat("density", 1, -1, null, null)
addParamTextureFloat("density_tex", -1, null, null)
addParamBool("opacity_mode", false, -1, null, null)
addParamColor("transparency", (0.375, 0.375, 0.375), -1, null, null)
addParamTexture("transparency_tex", -1, null, null)
addParamInt("subdivs", 8, -1, null, null)
addParamBool("use_height", true, -1, null, null)
addParamFloat("height", 100, -1, null, null)
addParamBool("yup", false, -1, null, null)
addParamBool("solid_mode", false, -1, null, null)
addParamFloat("solid_threshold", 0.5, -1, null, null)
addParamBool("jitter", false, -1, null, null)
addParamFloat("shadow_opacity", 1, -1, null, null)
addParamFloat("scale", 1, 3, null, null)
addParamBool("deep_output", false, -1, null, null)
addParamFloat("ior", 1, -1, null, null)
addParamInt("fade_out_mode", 0, -1, null, "enum=(0:Multiply by density; 1:Add density to falloff)")
addParamFloat("fade_out_radius", 0, -1, null, null)
addParamBool("per_object_fade_out_radius", false, -1, null, null)
addParamBool("scatter_gi", false, -1, null, null)
addParamInt("scatter_bounces", 8, -1, null, null)
addParamBool("simplify_gi", false, -1, null, null)
addParamFloat("step_size", 1, -1, null, null)
addParamInt("max_steps", 1000, -1, null, null)
addParamInt("tex_samples", 4, -1, null, null)
addParamFloat("cutoff_threshold", 0.00100000005, -1, null, null)
addParamInt("light_mode", 1, -1, null, "enum=(0:No lights; 1:Use per-gizmo lights; 2:Override per-gizmo lights; 3:Intersect with per-gizmo lights; 4:Add to per-gizmo lights)")
addParamPlugin("lights", 2004353029, 0, null, null)
addParamBool("use_shade_instance", false, -1, null, null)
addParamBool("use_shade_data", true, -1, null, null)
addParamBool("affect_background", false, -1, null, null)
addParamBool("affect_reflections", true, -1, null, null)
addParamBool("affect_refractions", true, -1, null, null)
addParamBool("affect_shadows", true, -1, null, null)
addParamBool("affect_gi", true, -1, null, null)
addParamBool("affect_camera", true, -1, null, null)
)golden"},
    {13, "SphereFade", 201004020ULL, Family::SphereFade, nullptr, R"golden(
addParamPlugin("gizmos", 137707397144, 0, null, null)
addParamColor("empty_color", (0.5, 0.5, 0.5), -1, null, null)
addParamBool("affect_alpha", false, -1, null, null)
addParamFloat("falloff", 0.200000003, -1, null, null)
)golden"},
    {24, "UVWGenObject", 2006012002ULL, Family::UvwGenerator, nullptr, R"golden(
addParamTransform("uvw_transform", 0, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamFloat("duvw_scale", 1, -1, null, null)
)golden"},
    {21, "UVWGenProjection", 2007020102ULL, Family::ProjectionUvwGenerator, nullptr, R"golden(
addParamTransform("uvw_transform", 0, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamTextureTransform("uvw_transform_tex", (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamTransform("tex_transform", 0, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamInt("type", 1, -1, null, "enum=(0:None;1:Planar;2:Spherical;3:Cylindrical;4:Ball;5:Cubic;6:Triplanar;8:Perspective; 9:Modo cubic; 10:Modo box; 11:Cinema 4D Spherical; 12:Cinema 4D Cylindrical; 13:Cinema 4D Cubic; 14:Rhino Box)")
addParamInt("compatibility_with", 0, -1, null, null)
addParamFloat("u_angle", 3.14159298, -1, null, null)
addParamFloat("v_angle", 1.57079601, -1, null, null)
addParamPlugin("camera_settings", 2004287504, -1, null, null)
addParamPlugin("camera_view", 2004287492, -1, null, null)
addParamInt("fitfill", 0, -1, null, "enum=(0:Fit fill;1:Horizontal;2:Vertical)")
addParamInt("fittype", 0, -1, null, "enum=(0:None;1:Match camera file gate;2:Match camera resolution)")
addParamPlugin("bitmap", 2004353027, -1, null, null)
addParamFloat("film_gate_w", 1, -1, null, null)
addParamFloat("film_gate_h", 1, -1, null, null)
addParamBool("hide_backface", false, -1, null, null)
addParamBool("hide_occluded", false, -1, null, null)
addParamBool("object_space", false, -1, null, null)
addParamBool("include_overscan", false, -1, null, null)
addParamInt("nsamples", 0, -1, null, null)
addParamInt("direction", 0, -1, null, "enum=(0:Both;1:Forward;2:Backward)")
addParamInt("wrap_u", 0, -1, null, "enum=(0:None;1:Tile;2:Mirror Tile)")
addParamInt("wrap_v", 0, -1, null, "enum=(0:None;1:Tile;2:Mirror Tile)")
addParamInt("wrap_w", 0, -1, null, "enum=(0:None;1:Tile;2:Mirror Tile)")
addParamInt("crop_u", 0, -1, null, "enum=(0:None;1:Crop)")
addParamInt("crop_v", 0, -1, null, "enum=(0:None;1:Crop)")
addParamInt("crop_w", 0, -1, null, "enum=(0:None;1:Crop)")
)golden"},
    {121, "TexParticleDiffuse", 2008062501ULL, Family::Texture, nullptr, R"golden()golden"},
    {198, "ParticleTex", 2011081901ULL, Family::Texture, kTextureCalls, R"golden(
addParamBool("blend_alpha", false, -1, null, null)
addParamInt("blend_method", 1, -1, null, "enum=(0: Equal; 1: Proportional; 2: Biggest)")
addParamInt("color_mode", 1, -1, null, null)
addParamColor("color", (1, 1, 1), -1, null, null)
addParamTexture("map", (1, 1, 1, 1), -1, null, null)
addParamInt("radius_mode", 1, -1, null, null)
addParamFloat("radius", 1, -1, null, null)
addParamFloat("amplitude", 1, -1, null, null)
addParamBool("shift_mode", false, -1, null, null)
addParamFloat("shift", 1, -1, null, null)
addParamBool("radius_scale", true, -1, null, null)
addParamBool("pa_color", false, -1, null, null)
addParamBool("pa_radius", false, -1, null, null)
addParamBool("pa_amplitude", false, -1, null, null)
addParamBool("pa_shift", false, -1, null, null)
addParamPlugin("particle_systems", 2004287487, 0, null, null)
addParamTransform("source_transform", 0, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
)golden"},
    {478, "TexNormalBump", 2020032502ULL, Family::Texture, nullptr, R"golden(
addParamTexture("bump_tex_color", -1, "Bump texture", "gpuSupport=(full)")
addParamTextureFloat("bump_tex_float", -1, "Bump texture", "gpuSupport=(full)")
addParamFloat("bump_tex_mult", 1, -1, "Bump amount", "enable(::map_type!=6), gpuSupport=(full)")
addParamTextureFloat("bump_tex_mult_tex", -1, "Bump amount texture", "gpuSupport=(full)")
addParamInt("map_type", 0, -1, "The type of the map (0 - from regular texture output, 1 - normal map in tangent space, 2 - normal map in object space, 3 - normal map in camera space, 4 - normal map in world space, 5 - from texture bump output, 6 - explicit normal)", "enum=(0:Bump Map;1:Normal map in tangent space;2:Normal map in object space;3:Normal map in screen space;4:Normal map in world space;5:From texture bump output;6:Explicit normal), gpuSupport=(partial)")
addParamPlugin("normal_uvwgen", 2014021801, -1, "The uvw generator for the normal map texture when map_type is 1.", "gpuSupport=(none)")
addParamBool("maya_compatible", false, -1, "When this is true the TexNormalBump will try to match the Maya bump/normal mapping", "gpuSupport=(partial)")
addParamFloat("bump_delta_scale", 1, -1, "Scale for sampling the bitmap when map_type is 0. Normally this is tied to the ray differentials, but can be changed if necessary.", "enable=(::map_type=0), gpuSupport=(none)")
addParamFloat("normal_map_mult", 1, -1, "Multiplier applied to the normal map", "gpuSupport=(full)")
addParamTexture("additional_bump", -1, "Texture for additional bump effect. This is used only when map_type is not 0 or 5. This param always work with output from the texture bump output (5).", "gpuSupport=(partial)")
addParamFloat("bump_map_mult", 1, -1, "Multiplier applied to the additional bump map", "gpuSupport=(partial)")
addParamInt("additional_bump_type", 0, -1, "Type for the additional bump map", "gpuSupport=(partial)")
addParamInt("units", 0, -1, "The units for the bump amount (0 - default scene units; 1 - cm). Only valid if the mode is 0 (\"bump map\")", "enum=(0:Default;1:cm), gpuSupport=(full)")
addParamInt("blue2Z_mapping_method", 1, -1, "Mapping method of the B->Z. 0 : B[0, 1] -> Z[0, 1]. 1 (default) : B[0, 1] -> Z[-1, 1]", "gpuSupport=(none)")
addParamFloat("normal_map_rotation_angle", 0, -1, "Angle in degrees for clockwise rotation of the normal map. Only valid if map_type is 1 (\"normal map in tangent space\")", "gpuSupport=(none)")
)golden"},
    {212, "TexMeshVertexColor", 2009022301ULL, Family::ColorFloatTexture, nullptr, R"golden(
addParamColor("colors", (0, 0, 0), 0, null, null)
addParamFloat("alphas", 1, 0, null, null)
addParamInt("faces", 0, 0, null, null)
)golden"},
    {125, "TexFloat", 2011010601ULL, Family::FloatTexture, nullptr, R"golden(
addParamTextureFloat("input", 0, -1, null, null)
)golden"},
    {84, "TexExtMaterialID", 201707100ULL, Family::IntTexture, nullptr, R"golden(
addParamInt("ids_list", 0, 0, null, null)
addParamInt("packing_mode", 0, -1, null, null)
)golden"},
    {85, "ExtMapChannels", 2017140716ULL, Family::MappingChannels, nullptr, R"golden(
addParam("map_channels", 12, 0, null, null)
)golden"},
    {216, "TransformToTex", 2010021011ULL, Family::TransformTexture, nullptr, R"golden(
addParamTextureTransform("input", (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
)golden"},
    {102, "TexSwitchMatrix", 2010100105ULL, Family::MatrixTexture, nullptr, R"golden(
addParamPlugin("nodes", 2004287487, 0, null, null)
addParamPlugin("textures", 2005072103, 0, null, null)
addParamTextureMatrix("default_texture", ((1, 0, 0), (0, 1, 0), (0, 0, 1)), -1, null, null)
)golden"},
    {112, "TexVectorOp", 2005072202ULL, Family::VectorTexture, nullptr, R"golden(
addParamTextureVector("vector_a", (0, 0, 0), -1, null, null)
addParamTextureVector("vector_b", (0, 0, 0), -1, null, null)
addParamTextureFloat("mult_a", 1, -1, null, null)
addParamTextureFloat("mult_b", 1, -1, null, null)
addOutputParamTextureFloat("dot_product", null, null)
addOutputParamTextureVector("cross_product", null, null)
addOutputParamTextureVector("sum", null, null)
addOutputParamTextureVector("difference", null, null)
addOutputParamTextureVector("result_a", null, null)
addOutputParamTextureVector("result_b", null, null)
addOutputParamTextureFloat("x", null, null)
addOutputParamTextureFloat("y", null, null)
addOutputParamTextureFloat("z", null, null)
)golden"},
    {404, "MtlDoubleSided", 2005073001ULL, Family::Material, nullptr, R"golden(
addParamPlugin("base_mtl", 2004287490, -1, null, null)
)golden"},
    {178, "MtlSelectRE", 2015061500ULL, Family::Material, nullptr, R"golden(
addParamPlugin("base_mtl", 2004287490, -1, null, null)
addParamPlugin("alpha_elements", 2005101401, 0, null, null)
)golden"},
    {468, "BSDFPointParticle", 2014042426ULL, Family::Brdf, nullptr, R"golden(
addParamTexture("diffuse_color", -1, "Diffuse color", "startTab=(Zelk Point Particle Material), startRollout=(Zelk Point Particle Material)")
addParamBool("use_particle_color", false, -1, "true to render the particle colors instead of using the diffuse color", null)
addParamFloat("phase_function", 0, -1, "Parameter used to determine the phase function of the brdf", "minValue=(-1.0), maxValue=(1.0)")
)golden"},
    {455, "BRDFToonOverride", 202004271115ULL, Family::Brdf, nullptr, R"golden(
addParamPlugin("base_brdf", 2004287520, -1, "Base BRDF", "gpuSupport=(none)")
addParamColor("lineColor", (0, 0, 0), -1, "The outer color of the cartoon line.", "displayName=(Line Color), gpuSupport=(none)")
addParamTexture("lineColor_tex", -1, "The outer color texture of the cartoon line.", "displayName=(Line Color (map)), gpuSupport=(none)")
addParamFloat("lineWidth", 1.5, -1, "Cartoon line width.", "displayName=(Line Width), minValue=(0), gpuSupport=(none)")
addParamTextureFloat("lineWidth_tex", -1, "Cartoon line width texture.", "displayName=(Line Width (map)), minValue=(0), attributes=(textureSlot), gpuSupport=(none)")
addParamBool("innerLineControl", true, -1, "Use same lineColor/Width param values for both silhouette and inner edges.", "displayName=(Inner Line Control), gpuSupport=(none)")
addParamColor("lineColorInner", (0, 0, 0), -1, "The color of the cartoon line at inner edges.", "displayName=(Line Color Inner), enable=(::innerLineControl=1), gpuSupport=(none)")
addParamTexture("lineColorInner_tex", -1, "The color of the cartoon line at inner edges.", "displayName=(Line Color Inner (map)), enable=(::innerLineControl=1), gpuSupport=(none)")
addParamFloat("lineWidthInner", 1.5, -1, "Cartoon line width of inner lines.", "displayName=(Line Width Inner), minValue=(0), enable=(::innerLineControl=1), gpuSupport=(none)")
addParamTextureFloat("lineWidthInner_tex", -1, "Cartoon line width texture at inner edges.", "displayName=(Line Width Inner (map)), minValue=(0), attributes=(textureSlot), enable=(::innerLineControl=1), gpuSupport=(none)")
addParamFloat("outerOverlapThreshold", 0, -1, "This determines when outer edges will be created for overlapping parts of one and the same object.", "startRollout=(), displayName=(Outer Overlap Threshold), minValue=(0), maxValue=(1), gpuSupport=(none)")
addParamFloat("normalThreshold", 0.699999988, -1, "This determines when lines will be created for parts of the same object with varying surface normals (for example, at the inside edges of a box). A value of 0.0 means that only 90 degrees or larger angles will generate internal lines. Higher values mean that more smooth normals can also generate an edge. Don't set this value to pure 1.0 as this will fill curved objects completely.", "displayName=(Normal Threshold), minValue=(-1), maxValue=(1), gpuSupport=(none)")
addParamFloat("overlapThreshold", 0.949999988, -1, "This determines when inner edges will be created for overlapping parts of one and the same object.", "displayName=(Overlap Threshold), minValue=(0), maxValue=(1), gpuSupport=(none)")
addParamFloat("opacity", 1, -1, "Opacity of the cartoon line.", "displayName=(Opacity), minValue=(0), maxValue=(1), overridenBy=(opacity_tex), gpuSupport=(none)")
addParamTextureFloat("opacity_tex", -1, "Opacity texture of the cartoon line.", "displayName=(Opacity (map)), minValue=(0), maxValue=(1), overrides=(opacity), gpuSupport=(none)")
)golden"},
    {458, "BRDFStochasticFlakes", 2015050561ULL, Family::Brdf, nullptr, R"golden(
addParamBool("enable_flakes", true, -1, "Turn on the stochastic flakes. If this option is off, the underlying smooth distribution is used.", "startTab=(Zelk Stochastic Flakes), startRollout=(Basic parameters), gpuSupport=(full)")
addParamInt("num_flakes", 3000, -1, "The square root of the number of flakes per unit area in the texture space.", "displayName=(Number of Flakes), minValue=(1), maxValue(46340), enable=(::enable_flakes=1), gpuSupport=(full)")
addParamTextureFloat("hilight_glossiness", 0.899999976, -1, null, "minValue=(0), maxValue=(1), gpuSupport=(full)")
addParamFloat("blur_angle", 3, -1, "The angle of the cone, in which flakes transfer light. The more narrow the angle the sharper the flakes.", "minValue=(0), maxValue=(20), enable=(::enable_flakes=1), gpuSupport=(full)")
addParamInt("subdivs", 8, -1, null, "minValue=(1), maxValue=(1000), quantityType=(localSubdivs), gpuSupport=(none)")
addParamTexture("reflect_filter", (1, 1, 1, 1), -1, "Flakes reflection filter color.", "gpuSupport=(full)")
addParamInt("mapping_type", 0, -1, "The mapping method for the flakes (0 - explicit mapping channel, 1 - triplanar projection in object space)", "enum=(0:Mapping channel;1:Triplanar), enable=(::enable_flakes=1), gpuSupport=(full)")
addParamPlugin("uvwgen", 2014021801, -1, "If specified and mapping type is Explicit mapping channel, will be used instead of map_channel.", "enable=(::enable_flakes=1), gpuSupport=(full)")
addParamInt("map_channel", 0, -1, "The mapping channel when the mapping_type is 0", "enable=(::enable_flakes=1,::mapping_type=0), gpuSupport=(full)")
addParamFloat("flake_scale", 1, -1, "Locally scale the flakes pattern.", "enable=(::enable_flakes=1), gpuSupport=(full)")
addParamInt("brdf_type", 1, -1, "BRDF type (0 - Beckmann, 1 - GGX)", "displayName=(BRDF Type), enum=(0:Beckmann;1:GGX), gpuSupport=(full)")
addParamInt("seed", 0, -1, "Seed generating completely different random pattern", "minValue=(0), maxValue=(1000000000), enable=(::enable_flakes=1), gpuSupport=(full)")
addParamInt("colored_flakes_option", 0, -1, "Colored flakes option (0 - Off, 1 - Random hue, 2 - Random from map)", "startRollout=(Colored flakes parameters), displayName=(Colored flakes), enum=(0:Off;1:Random hue;2:Random from map), gpuSupport=(full)")
addParamFloat("saturation", 1, -1, "Flake color saturation", "minValue=(0), maxValue=(1), enable=(::colored_flakes_option=1), gpuSupport=(full)")
addParamFloat("lightness", 0.5, -1, "Flake color lightness", "minValue=(0), maxValue=(1), enable=(::colored_flakes_option=1), gpuSupport=(full)")
addParamTexture("random_color_map", -1, "Texture to sample random flake colors. The u coordinate is sampled in uv space.", "enable=(::colored_flakes_option=2), gpuSupport=(full)")
addParamBool("white_average", false, -1, "Normalize flakes colors to be white (1, 1, 1) on avarage.", "enable=(::colored_flakes_option>0), gpuSupport=(full)")
addParamInt("tex_subdivs", 12, -1, "The subdivisions of a unit square in texture space. Increase only if you observe square-like artefacts in zoomed regions.", "minValue=(10), maxValue=(24), enable=(::enable_flakes=1), gpuSupport=(none)")
addParamFloat("blend_min", 500, -1, "Number of flakes per pixel, below which the smooth distribution is not computed and blended.", "startRollout=(Advanced parameters), minValue=(0), maxValue=(10000), enable=(::enable_flakes=1), gpuSupport=(full)")
addParamFloat("blend_max", 2000, -1, "Number of flakes per pixel, above which only the smooth distribution is computed.", "minValue=(0), maxValue=(10000), enable=(::enable_flakes=1), gpuSupport=(full)")
)golden"},
    {490, "BRDFCSV", 2811111610ULL, Family::Brdf, nullptr, R"golden(
addParamColor("transparency", (0, 0, 0), -1, null, "overridenBy=(transparency_tex), attributes=(partOf3dsMaxTriple)")
addParamTexture("transparency_tex", (0, 0, 0, 1), -1, null, "overrides=(transparency;transparency_tex_mult), attributes=(partOf3dsMaxTriple)")
addParamFloat("transparency_tex_mult", 1, -1, null, "overridenBy=(transparency_tex), attributes=(partOf3dsMaxTriple)")
addParamFloat("cutoff", 0.00999999978, -1, null, null)
addParamBool("back_side", false, -1, null, null)
addParamBool("trace_reflections", true, -1, null, null)
addParamInt("trace_depth", -1, -1, "The maximum reflection depth (-1 is controlled by the global options)", null)
addParamInt("affect_alpha", 0, -1, "Specifies how render channels are propagated through the BRDF (0 - only the color channel; 1 - color and alpha; 2 - all channels", null)
addParamTexture("reflect_exit_color", (0, 0, 0, 0), -1, "The color to use when the maximum depth is reached", null)
addParamFloat("reflect_dim_distance", 9.99999984e+17, -1, "How much to dim reflection as length of rays increases", null)
addParamBool("reflect_dim_distance_on", false, -1, "True to enable dim distance", null)
addParamFloat("reflect_dim_distance_falloff", 0, -1, "Fall off for the dim distance", null)
addParamInt("glossyAsGI", 1, -1, "Determines if the glossy rays are treated by Zelk as GI rays: 0 - never; 1 - only for rays that are already marked as GI rays; 2 - always", null)
addParamInt("subdivs", 8, -1, null, null)
addParamString("csv_path", "", -1, null, "fileAsset=(csv)")
addParamColor("csv_color_filter", (1, 1, 1), -1, null, null)
)golden"},
    {285, "LightAmbientMax", 2010050801ULL, Family::AmbientLight, nullptr, R"golden(
addParamBool("enabled", true, -1, null, null)
addParamInt("mode", 0, -1, null, "enum=(0:Direct + GI;1:Direct Light;2:GI)")
addParamFloat("gi_min_distance", 0, -1, null, null)
addParamTexture("color", (0.5, 0.5, 0.5, 1), -1, null, null)
addParamBool("compensate_exposure", true, -1, null, null)
)golden"},
    {288, "LightOmniMax", 2009032101ULL, Family::ProjectorLight, kLightCalls, R"golden(
addParamBool("areaSpeculars", false, -1, null, null)
addParamFloat("shadowRadius", 0, -1, null, null)
addParamTextureFloat("shadowRadius_tex", -1, null, null)
addParamBool("storeWithIrradianceMap", false, -1, null, null)
addParamInt("shadowSubdivs", 8, -1, null, null)
addParamTexture("projector_map", -1, null, null)
addParamInt("decay_type", 0, -1, null, "enum=(0:No decay; 1:Linear; 2:Square)")
addParamFloat("decay_start", 1, -1, null, null)
addParamBool("near_attenuation", false, -1, null, null)
addParamFloat("near_attenuation_start", 0, -1, null, null)
addParamFloat("near_attenuation_end", 0, -1, null, null)
addParamBool("far_attenuation", false, -1, null, null)
addParamFloat("far_attenuation_start", 0, -1, null, null)
addParamFloat("far_attenuation_end", 0, -1, null, null)
addParamInt("shadowShape", 0, -1, null, "enum=(0:Box; 1:Sphere)")
addParamFloat("shadowRadius1", 0, -1, null, null)
addParamFloat("shadowRadius2", 0, -1, null, null)
)golden"},
    {291, "TexCellular", 200711050ULL, Family::CellularTexture, kTextureCalls, R"golden(
addParamTexture("center_color", (1, 1, 1, 1), -1, null, null)
addParamTexture("edge_color", (0.5, 0.5, 0.5, 1), -1, null, null)
addParamTexture("bg_color", (0, 0, 0, 1), -1, null, null)
addParamFloat("size", 0.200000003, -1, null, null)
addParamFloat("spread", 0.5, -1, null, null)
addParamFloat("density", 0.25, -1, null, null)
addParamInt("type", 0, -1, null, "enum=(0:Dots; 1:Chips; 2:Cells; 3:Chess cells; 4:Plasma)")
addParamFloat("low", 0, -1, null, null)
addParamFloat("middle", 0.5, -1, null, null)
addParamFloat("high", 1, -1, null, null)
addParamBool("fractal", false, -1, null, null)
addParamFloat("fractal_iterations", 3, -1, null, null)
addParamFloat("fractal_roughness", 0, -1, null, null)
addOutputParamTextureVector("components", null, null)
)golden"},
    {295, "SunLight", 2006030100ULL, Family::NodeLight, nullptr, R"golden(
addParamFloat("intensity_multiplier", 1, -1, null, null)
addParamTransform("transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamTransform("target_transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
addParamFloat("turbidity", 3, -1, null, null)
addParamFloat("ozone", 0.349999994, -1, null, null)
addParamFloat("size_multiplier", 1, -1, null, null)
addParamInt("sky_model", 0, -1, null, "enum=(0:Preetham et al;1:CIE Clear;2:CIE Overcast;3:Hosek et al;4:PRG Clear Sky)")
addParamFloat("horiz_illum", 25000, -1, null, null)
addParamInt("color_mode", 0, -1, null, "enum=(0:Filter;1:Direct;2:Override)")
addParamColor("filter_color", (1, 1, 1), -1, null, null)
addParamColor("ground_albedo", (0.200000003, 0.200000003, 0.200000003), -1, null, null)
addParamFloat("blend_angle", 5.73917103, -1, null, null)
addParamFloat("horizon_offset", 0, -1, null, null)
addParamFloat("water_vapour", 2, -1, null, null)
addParamVector("up_vector", (0, 0, 1), -1, null, null)
addParamBool("invisible", false, -1, null, null)
addParamBool("enabled", true, -1, null, null)
addParamBool("shadows", true, -1, null, null)
addParamColor("shadow_color", (0, 0, 0), -1, null, null)
addParamTexture("shadow_color_tex", -1, null, null)
addParamBool("atmos_shadows", true, -1, null, null)
addParamFloat("shadowBias", 0, -1, null, null)
addParamInt("shadow_subdivs", 8, -1, null, null)
addParamFloat("photon_radius", 50, -1, null, null)
addParamInt("photonSubdivs", 500, -1, null, null)
addParamInt("causticSubdivs", 1000, -1, null, null)
addParamFloat("diffuseMult", 1, -1, null, null)
addParamFloat("causticMult", 1, -1, null, null)
addParamBool("affectDiffuse", true, -1, null, null)
addParamBool("affectSpecular", true, -1, null, null)
addParamBool("affectAtmospherics", true, -1, null, null)
addParamFloat("diffuse_contribution", 1, -1, null, null)
addParamFloat("specular_contribution", 1, -1, null, null)
addParamFloat("atmospherics_contribution", 1, -1, null, null)
addParamBool("bumped_below_surface_check", false, -1, null, null)
addParamPlugin("channels", 2005101401, 0, null, null)
addParamPlugin("channels_raw", 2005101401, 0, null, null)
addParamPlugin("channels_diffuse", 2005101401, 0, null, null)
addParamPlugin("channels_specular", 2005101401, 0, null, null)
addParamPlugin("channels_full", 2005101401, 0, null, null)
addParamString("lpe_label", "", -1, null, null)
addParamBool("clouds_on", false, -1, null, null)
addParamBool("clouds_ground_shadows", false, -1, null, null)
addParamFloat("clouds_density", 0.5, -1, null, null)
addParamFloat("clouds_variety", 0.300000012, -1, null, null)
addParamFloat("clouds_cirrus_amount", 0.200000003, -1, null, null)
addParamFloat("clouds_offset_x", 0, -1, null, null)
addParamFloat("clouds_offset_y", 0, -1, null, null)
addParamFloat("clouds_height", 1000, -1, null, null)
addParamFloat("clouds_thickness", 500, -1, null, null)
addParamFloat("clouds_phase_x", 0, -1, null, null)
addParamFloat("clouds_phase_y", 0, -1, null, null)
)golden"},
    {324, "SettingsLightLinker", 2011072200ULL, Family::LightLinker, nullptr, R"golden(
addParam("ignored_lights", 12, 0, null, null)
addParam("ignored_shadow_lights", 12, 0, null, null)
addParamInt("include_exclude_light_flags", 0, 0, null, null)
addParamInt("include_exclude_shadow_flags", 0, 0, null, null)
)golden"},
    {499, "BakeView", 2007070101ULL, Family::RenderView, nullptr, R"golden(
addParamPlugin("bake_node", 0, -1, "The node to bake", "gpuSupport=(full)")
addParamPlugin("target_nodes", 2004287487, 0, "The target objects for projection baking", "attributes=(objectSet),gpuSupport=(none)")
addParamPlugin("bake_uvwgen", 2014021801, -1, "The uvw generator", "gpuSupport=(full)")
addParamFloat("dilation", 2, -1, "Number of pixels to expand around geometry", "gpuSupport=(full)")
addParamBool("flip_derivs", false, -1, "true to flip the texture direction derivatives (reverses bump mapping)", "gpuSupport=(full)")
addParamFloat("u_min", 0, -1, "The minimum u value to bake", "gpuSupport=(full)")
addParamFloat("v_min", 0, -1, "The minimum v value to bake", "gpuSupport=(full)")
addParamFloat("u_max", 1, -1, "The maximum u value to bake", "gpuSupport=(full)")
addParamFloat("v_max", 1, -1, "The maximum v value to bake", "gpuSupport=(full)")
addParamTransform("transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, "gpuSupport=(full)")
addParamFloat("fov", 0.785398006, -1, "Field of view", "units=(radians), gpuSupport=(full)")
addParamInt("projection_baking", 0, -1, "0 - normal baking, 1 - projection baking", "gpuSupport=(none)")
addParamInt("mode", 0, -1, "0 - outside, 1 - inside, 2 - outside first, the inside, 3 - inside first, the outside, 4 - closest", "gpuSupport=(none)")
addParamInt("normal", 0, -1, "0 - Smooth normal, 1 - Geometry normal", "gpuSupport=(none)")
addParamFloat("max_depth", 0, -1, "Geometry that is intersected further than this value along the ray will be ignored. If the value is zero then no geometry will be ignored.", "gpuSupport=(none)")
addParamFloat("ray_offset", 0, -1, "The ray's beginning will be offseted this much along the normal.", "gpuSupport=(none)")
addParamInt("from_camera", 0, -1, "0 - shade reflections, etc. from rays along surface normal; 1 - bake from rays originating from camera.", "gpuSupport=(none)")
addParamPlugin("mapped_bake_nodes", 0, 0, "List of nodes to bake on a single image.", "gpuSupport=(full)")
addParamPlugin("mapped_bake_uvwgens", 2014021801, 0, "UVW generator for each node in mapped_bake_nodes. Alternatively use \"bake_uvwgen\" to assign the same UVW generator to all nodes.", "gpuSupport=(full)")
addParamInt("mapped_x0", 0, 0, "Leftmost coordinate of the output region of each node in mapped_bake_nodes", "gpuSupport=(full)")
addParamInt("mapped_y0", 0, 0, "Topmost coordinate of the output region of each node in mapped_bake_nodes", "gpuSupport=(full)")
addParamInt("mapped_x1", 0, 0, "Rightmost coordinate of the output region of each node in mapped_bake_nodes", "gpuSupport=(full)")
addParamInt("mapped_y1", 0, 0, "Bottommost coordinate of the output region of each node in mapped_bake_nodes", "gpuSupport=(full)")
addParamBool("mapped_bake_nodes_auto", false, -1, "True to bake 'mapped_bake_nodes' into a single image without mapped regions.", "gpuSupport=(none)")
)golden"},
    {465, "LumivexPMaskElement", 2012111432ULL, Family::RenderChannel, nullptr, R"golden(
addParamString("name", "LumivexPaintMask", -1, "Display name of this render channel", null)
)golden"},
    {346, "RenderChannelLightMix", 2020051501ULL, Family::RenderChannel, nullptr, R"golden(
addParamBool("create_rest_channel", false, -1, null, null)
addParamBool("denoise", false, -1, null, null)
)golden"},
    {375, "FulgShaderSimVol", 20110223041ULL, Family::SimulationVolume, nullptr, R"golden(
addParamInt("force_prob_samples", -1, -1, null, null)
addParamInt("force_prob_samples_gi", -1, -1, null, null)
)golden"},
    {387, "FulgShaderSimGeom", 20110223011ULL, Family::SimulationGeometry, nullptr, R"golden(
addParamPlugin("fulgor_sim", 2011030201, -1, null, null)
addParamInt("gpu_di_mode", 2, -1, null, null)
addParamInt("gpu_gi_mode", 2, -1, null, null)
addParamInt("gpu_samples_count", 1, -1, null, null)
)golden"},
    {393, "MtlGLSL", 2010021566ULL, Family::ShaderMaterial, nullptr, R"golden(
addParamString("shader_file", "", -1, null, null)
addParamPlugin("uvw_generators", 2014021801, 0, null, null)
addParamColor("transparency", (0, 0, 0), -1, null, null)
addParamTexture("transparency_tex", -1, null, null)
addParamFloat("transparency_tex_mult", 0, -1, null, null)
addParamBool("use_shader_alpha", false, -1, null, null)
addParam("uniforms", 12, -1, null, null)
addParamInt("max_ray_depth", -1, -1, null, null)
addParamBool("clamp_result", true, -1, null, null)
addParamFloat("clamp_value", 1, -1, null, null)
addParamBool("use_inline_shader", false, -1, null, null)
addParamString("inline_shader", "", -1, null, null)
addParam("vertex_channels", 12, -1, null, null)
addParamPlugin("channels", 2005101401, 0, null, null)
addParamBool("bump_replaces_normal", false, -1, null, null)
)golden"},
    {402, "MtlMulti", 2005052701ULL, Family::MultiMaterial, nullptr, R"golden(
addParamPlugin("mtls", 2004287490, 0, null, null)
addParamPlugin("mtls_list", 2004287490, 0, null, null)
addParamPlugin("volumes_list", 137523307536, 0, null, null)
addParamInt("ids_list", 0, 0, null, null)
addParamString("shader_sets_list", null, 0, null, null)
addParamBool("use_shader_set_patterns", false, -1, null, null)
addParamTextureInt("mtlid_gen", -1, null, null)
addParamTextureFloat("mtlid_gen_float", -1, null, null)
addParamInt("mtlid_gen_float_round_mode", 0, -1, null, "enum=(0:Round Nearest;1:Round Down)")
addParamBool("wrap_id", false, -1, null, null)
addParamString("scene_name", "", 0, null, null)
addParamPlugin("channels", 2005101401, 0, null, null)
)golden"},
    {413, "LightDirect", 2004102100ULL, Family::Light, kLightCalls, R"golden(
addParamBool("storeWithIrradianceMap", false, -1, null, null)
addParamInt("shadowSubdivs", 8, -1, null, null)
addParamFloat("beamRadius", 0, -1, null, null)
addParamFloat("spreadAngle", 0, -1, null, null)
)golden"},
    {409, "LightSphere", 2006092700ULL, Family::AreaLight, kLightCalls, R"golden(
addParamInt("subdivs", 8, -1, null, null)
addParamBool("invisible", false, -1, null, null)
addParamBool("occludeLights", false, -1, null, null)
addParamBool("storeWithIrradianceMap", false, -1, null, null)
addParamBool("affectReflections", true, -1, null, null)
addParamBool("noDecay", false, -1, null, null)
addParamInt("objectID", 0, -1, null, null)
addParamBool("useMIS", true, -1, null, null)
addParamFloat("radius", 1, -1, null, null)
addParamInt("sphere_segments", 20, -1, null, null)
)golden"},
    {451, "CameraDome", 2005070800ULL, Family::Camera, nullptr, R"golden(
addParamBool("flip_x", false, -1, "Flip in the horizontal image direction", null)
addParamBool("flip_y", false, -1, "Flip in the vertical image direction", null)
addParamFloat("fov", 0.785398006, -1, "Field of view (radians)", null)
addParamBool("dont_affect_settings", false, -1, "This is here so we can suppress a PhysicalCamera node from affecting the main ZelkRenderer sequence and frame data.", "gpuSupport=(full)")
addParamString("scene_name", "", -1, "The original scene name of the camera associated with the plugin", "displayName=(Scene name), gpuSupport=(full)")
)golden"},
    {497, "RawBitmapBuffer", 2010101801ULL, Family::BitmapBuffer, kBitmapBufferCalls, R"golden(
addParamInt("pixels", 0, 0, "The raw pixel values used in the bitmap. The values should be packed (no padding) and are reinterpret-cast to the appropriate type according to pixels_type.", null)
addParamInt("alpha_pixels", 0, 0, "Optional raw alpha values. Alpha=1 is used if this is empty and type is RGB/Gray. Can be set to a list of one value for constant alpha. Otherwise must match 'pixels' array size", null)
addParamInt("pixels_type", 0, -1, "0: 8-bit RGBA, 1: float RGBA, 2: 8-bit RGBE, 3: 16-bit RGBA, 4: 8-bit RGB, 5: half RGBA, 6: float Gray, 7: 8-bit Gray, 8: half Gray, 9: signed 8-bit Gray, 10: signed 8-bit RGB, 11: signed 8-bit RGBA, 12: signed 16-bit RGBA", "enum=(0:8-bit RGBA;1:Float RGBA;2:8-bit RGBE;3:16-bit RGBA;4:8-bit RGB;5:Half-Float RGBA;6:Float Grayscale;7:8-bit Grayscale;8:Half-Float Grayscale;9:Signed 8-bit Grayscale;10:Signed 8-bit RGB;11:Signed 8-bit RGBA;12:Signed 16-bit RGBA)")
addParamInt("width", 0, -1, "The width of the raw bitmap", null)
addParamInt("height", 0, -1, "The height of the raw bitmap", null)
)golden"},
    {498, "BitmapBuffer", 2004120511ULL, Family::BitmapBuffer, kBitmapBufferCalls, R"golden(
addParamString("file", "", -1, "The file name; can contain <UDIM> or <UVTILE> tags for Mari or Mudbox tiles respectively,or $nU and $nV for explicit tiles; lower-case tags consider the tiles as starting from 0 whereas upper-case tags start from 1", "fileAsset=(exr;png;bmp;tga;hdr;jpg;jpeg;pic;tif;tiff;psd;tsimg;sgi;rgb;rgba)")
addParamBool("load_file", true, -1, "if set to false, the file would not be loaded", null)
addParamBool("frame_sequence", false, -1, "True if there are multiple files for animation with frame number in their names. Enables replacing \"<frameNum>\" in the given 'file' string with current frame number.", null)
addParamBool("use_data_window", true, -1, "true to use the data window information in e.g. OpenEXR files; otherwise false", null)
addParamInt("psd_group_name", 0, 0, "Legacy parameter for PSD files. Contains a text string encoded as an int array", null)
addParamInt("psd_alpha_name", 0, 0, "Legacy parameter for PSD files. Contains a text string encoded as an int array", null)
addParamInt("ifl_start_frame", 0, -1, "Image file list first frame number", null)
addParamFloat("ifl_playback_rate", 1, -1, "Image file list frame rate multiplier", null)
addParamInt("ifl_end_condition", 0, -1, "Image file list (IFL) end condition: 0 - Loop; 1 - Ping Pong; 2 - Hold;", "enum=(0:Loop;1:Ping Pong;2:Hold)")
)golden"},
    {381, "FulgShaderCache", 20110223051ULL, Family::Plain, nullptr, R"golden(
addParamString("cache_path", "", -1, null, null)
addParamBool("cache_load", true, -1, null, null)
addParamBool("velocities_from_uvw", false, -1, null, null)
addParamBool("isMayaFluid", false, -1, null, null)
addParamInt("empty_grid_up_axis", 2, -1, null, null)
addParamFloat("grid_size_x", 1, -1, null, null)
addParamFloat("grid_size_y", 1, -1, null, null)
addParamFloat("grid_size_z", 1, -1, null, null)
addParamFloat("cell_size", 1, -1, null, null)
addParamFloat("dynamic_offset_x", 0, -1, null, null)
addParamFloat("dynamic_offset_y", 0, -1, null, null)
addParamFloat("dynamic_offset_z", 0, -1, null, null)
addParamInt("anim_mode", 0, -1, null, "enum=(0:Linear; 1:Frame Index; 2:Loop)")
addParamFloat("t2f", 0, -1, null, null)
addParamInt("play_at", 0, -1, null, null)
addParamInt("read_offset", 0, -1, null, null)
addParamFloat("play_speed", 1, -1, null, null)
addParamInt("max_length", 0, -1, null, null)
addParamInt("loop_overlap", 0, -1, null, null)
addParamInt("blend_method", 0, -1, null, "enum=(0:Interpolation; 1:Velocity; 2:Precise Tracing)")
addParamBool("load_nearest", false, -1, null, null)
addParamBool("flip_yz", false, -1, null, null)
addParamInt("TPF", 1000, -1, null, null)
addParamInt("load_flags", 0, -1, null, null)
addParamBool("time_tform", true, -1, null, null)
addParamInt("smooth_mask", 0, -1, null, null)
addParamFloat("smooth_threshold", 0, 32, null, null)
addParamFloat("smooth_similarity", 0, 32, null, null)
addParamFloat("smooth_randomize", 0, 32, null, null)
addParamInt("free_mem_detect", 0, -1, null, null)
addParamString("usrchmap", "", -1, null, null)
addParam("raw_vdb_stream", 12, -1, null, null)
)golden"},
    {420, "Instancer2", 2012150649ULL, Family::Geometry, nullptr, R"golden(
addParamColor("acceleration_pp", (0, 0, 0), 0, null, null)
addParamColor("colors", (1, 1, 1), 0, null, null)
addParamColor("emission_pp", (0, 0, 0), 0, null, null)
addParamColor("user_color_pp_1", (0, 0, 0), 0, null, null)
addParamColor("user_color_pp_2", (0, 0, 0), 0, null, null)
addParamColor("user_color_pp_3", (0, 0, 0), 0, null, null)
addParamColor("user_color_pp_4", (0, 0, 0), 0, null, null)
addParamColor("user_color_pp_5", (0, 0, 0), 0, null, null)
addParamFloat("age_pp", 0, 0, null, null)
addParamFloat("lifespan_pp", 0, 0, null, null)
addParamFloat("opacity_pp", 0, 0, null, null)
addParamFloat("user_float_pp_1", 0, 0, null, null)
addParamFloat("user_float_pp_2", 0, 0, null, null)
addParamFloat("user_float_pp_3", 0, 0, null, null)
addParamFloat("user_float_pp_4", 0, 0, null, null)
addParamFloat("user_float_pp_5", 0, 0, null, null)
addParam("instances", 12, -1, null, null)
addParamPlugin("instances_material_override", 2004287487, -1, null, null)
addParamInt("nsamples", 0, -1, null, null)
addParamBool("visible", true, -1, null, null)
addParamBool("shading_needs_ids", false, -1, null, null)
addParamBool("use_additional_params", false, -1, null, null)
addParamBool("use_visibility", false, -1, null, null)
addParamBool("use_direct_velocity", false, -1, null, null)
addParamInt("render_ids_gen_mode", 0, -1, null, "enum=(0:Same as source Node;1:Same for all instances;2:Different for all instances)")
addParamPlugin("extra_channels", 2004287487, 0, null, null)
addParamInt("use_time_instancing", 1, -1, null, null)
)golden"},
    {426, "GeomStaticNURBS", 2005020101ULL, Family::Geometry, nullptr, R"golden(
addParam("cvs", 12, 0, null, null)
addParam("weights", 12, 0, null, null)
addParamPlugin("trims", 0, 0, null, null)
addParamPlugin("listTrimCurves", 0, 0, null, null)
addParamPlugin("trimsComplex", 2009093002, -1, null, null)
addParamFloat("uKnots", 0, 0, null, null)
addParamFloat("vKnots", 0, 0, null, null)
addParamInt("maxSubdivDepth", 5, -1, null, null)
addParamFloat("flatnessCoef", 0.00999999978, -1, null, null)
addParamBool("regularSubdiv", false, -1, null, null)
addParamInt("regularUSteps", 20, -1, null, null)
addParamInt("regularVSteps", 20, -1, null, null)
addParamInt("uDirectionType", 0, -1, null, null)
addParamInt("vDirectionType", 0, -1, null, null)
addParamInt("uDegree", 3, -1, null, null)
addParamInt("vDegree", 3, -1, null, null)
addParamBool("flipNormals", false, -1, null, null)
addParamBool("generateStatic", false, -1, null, null)
addParamBool("primary_visibility", true, -1, null, null)
addParamPlugin("reference_nurbs", 2004287491, -1, null, null)
addParamTransform("reference_transform", 1, (((1, 0, 0), (0, 1, 0), (0, 0, 1)), (0, 0, 0)), -1, null, null)
)golden"},
};
// clang-format on

// The calls of a text, one a line; empty lines are none.
std::vector<std::string> lines(const char* text) {
    std::vector<std::string> v;
    const char* p = text;
    while (*p) {
        const char* e = std::strchr(p, '\n');
        if (!e) e = p + std::strlen(p);
        if (e > p) v.emplace_back(p, static_cast<size_t>(e - p));
        p = *e ? e + 1 : e;
    }
    return v;
}

const plugshells::CatalogueType* findType(const char* name) {
    for (int32_t i = 0; i < plugshells::kCatalogueTypeCount; ++i)
        if (std::strcmp(plugshells::catalogueText(plugshells::kCatalogueTypes[i].name), name) == 0)
            return &plugshells::kCatalogueTypes[i];
    return nullptr;
}

std::vector<std::string> callsOf(const char* name) {
    RecordingListDesc rec;
    const plugshells::CatalogueType* t = findType(name);
    if (t) plugshells::declareParameters(rec, *t);
    return rec.calls;
}

}  // namespace

TEST(CatalogueGolden, EverySampledTypeMakesExactlyTheGoldenCalls) {
    for (const GoldenType& g : kGolden) {
        SCOPED_TRACE(g.name);
        ASSERT_GE(g.position, 1);
        const plugshells::CatalogueType& t = plugshells::kCatalogueTypes[g.position - 1];
        EXPECT_STREQ(plugshells::catalogueText(t.name), g.name);
        EXPECT_EQ(t.typeId, g.typeId);
        EXPECT_EQ(t.family, g.family);
        RecordingListDesc rec;
        plugshells::declareParameters(rec, t);
        std::vector<std::string> expected = g.firstCalls ? lines(g.firstCalls) : std::vector<std::string>{};
        for (std::string& call : lines(g.calls)) expected.push_back(std::move(call));
        ASSERT_EQ(rec.calls.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(rec.calls[i], expected[i]) << "call " << i + 1;
    }
}

TEST(CatalogueGolden, EveryFamilyIsSampled) {
    std::vector<bool> seen(plugshells::kFamilyCount);
    for (const GoldenType& g : kGolden) seen[static_cast<size_t>(g.family)] = true;
    for (int f = 0; f < plugshells::kFamilyCount; ++f) EXPECT_TRUE(seen[static_cast<size_t>(f)]) << f;
}

TEST(CatalogueGolden, SharedListsAreIdenticalRowForRow) {
    struct Share {
        const char* type;
        const char* source;
        size_t rows;  // the first rows of the source; 0: all
    };
    const Share shares[] = {
        {"FulgShaderVoxelShader", "FulgShaderSim", 0},
        {"MtlWrapper", "MtlWrapperMaya", 0},
        {"UVWGenPlanarWorld", "UVWGenMaxPointCloud", 0},
        {"UVWGenObjectBBox", "UVWGenMaxPointCloud", 0},
        {"LightSpotMax", "LightDirectMax", 0},
        {"LightDirect", "LightDirectModo", 0},
        {"LightIES", "LightIESMax", 0},
        {"BRDFCookTorrance", "BRDFGGX", 34},
        {"BRDFWard", "BRDFGGX", 34},
        {"BRDFBlinn", "BRDFGGX", 34},
        {"BRDFCSV", "BRDFHOPS", 16},
        {"ZelkScene", "ZelkSceneAsset", 65},
        {"VolumeFog", "VolumeScatterFog", 7},
    };
    for (const Share& s : shares) {
        SCOPED_TRACE(s.type);
        std::vector<std::string> a = callsOf(s.type), b = callsOf(s.source);
        ASSERT_FALSE(b.empty());
        if (s.rows) b.resize(s.rows);
        EXPECT_EQ(a, b);
    }
    std::vector<std::string> toon = callsOf("BRDFToonMtl"), standard = callsOf("BRDFZelkMtl");
    ASSERT_EQ(toon.size(), 146u);
    ASSERT_EQ(standard.size(), 105u);
    EXPECT_TRUE(std::equal(standard.begin(), standard.end(), toon.begin()));
}
