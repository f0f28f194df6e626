/*
 * Supplies the per-type hooks of the shading graph: defaults for a new node, values derived from
 * its parameters, and tests for whether a node can be replaced by one of its inputs. Create hooks
 * write neutral defaults, and prepare hooks compute inverse matrices, step sizes, scales and flag
 * bits and store them back into the same parameter array. Pass-through hooks return true and give
 * the parameter index of the input that takes the node's place. Parameters are reached by name
 * through Params, and linked constants through the graph. shadingNodeCallbacks() arranges the
 * hooks in the order of the node layouts, so a layout's index also finds its callbacks.
 */
#include "src/materials/node_callbacks.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/math/vector_math.h"

#include "src/materials/material_util.h"
#include "src/materials/node_layouts.h"
#include "src/materials/procedural_random.h"
#include "src/materials/shading_graph.h"
#include "src/materials/texture_node_prepare.h"

namespace nebx {

namespace {

constexpr float kDegToRad = 0.017453292f;

// Parameter values by name: the callbacks know their type, and an onCreate gets no node.
using Params = material_util::NodeParams;

using material_util::F;
using material_util::I;
bool B(const ShadingNodeParam& p) { return p.v.b != 0; }
void setB(ShadingNodeParam& p, bool b) { p.v.b = b ? 1 : 0; }

// The texture parameter is static and its constant record holds c (n floats) within tol.
bool isConstantValue(const ShadingGraph* graph, const ShadingNodeParam& p, const float* c, int n,
                     float tol = 0.0f, bool staticOnly = true) {
    // Pass-through tests keep the stricter default and demand a static parameter.
    // commonTexturePrepare passes false and accepts any constant, since it merely writes a flag
    // into the node.
    if (staticOnly ? !p.isStatic() : !p.isConstant()) return false;
    const float* v = graph->constantValue(p.link);
    if (!v) return false;
    // Both comparisons are phrased so that a NaN component counts as a mismatch. With tol 0 the
    // match must be exact, and the three helpers below all ask for that.
    for (int i = 0; i < n; ++i)
        if (tol > 0.0f ? !(std::fabs(v[i] - c[i]) < tol) : v[i] != c[i]) return false;
    return true;
}
bool isConstant1(const ShadingGraph* g, const ShadingNodeParam& p, float c, bool staticOnly = true) {
    return isConstantValue(g, p, &c, 1, 0.0f, staticOnly);
}
bool isConstant3(const ShadingGraph* g, const ShadingNodeParam& p, float a, float b, float c,
                 bool staticOnly = true) {
    const float v[3] = {a, b, c};
    return isConstantValue(g, p, v, 3, 0.0f, staticOnly);
}
bool isConstant4(const ShadingGraph* g, const ShadingNodeParam& p, float a, float b, float c, float d) {
    const float v[4] = {a, b, c, d};
    return isConstantValue(g, p, v, 4);
}
// The tolerance matters around 0 and 1. Around 100 neighbouring floats lie about 7.6e-6 apart, so
// near(x, 100) is true for exactly 100 and nothing else.
bool near(float x, float t) { return std::fabs(x - t) < 1e-6f; }

// Divides by the length unless that would blow up a zero or denormal vector.
void normalizeGuarded(float* v) {
    const float len = kxmath::length(kxmath::float3(v));
    const float largest = std::fmax(std::fabs(v[0]), std::fmax(std::fabs(v[1]), std::fabs(v[2])));
    // For a zero vector both sides are 0 and the strict comparison leaves it unchanged; a NaN
    // length fails the test as well. An ordinary {0, 3, 4} has length 5 and becomes {0, 0.6, 0.8}.
    if (len * 1e18f > largest)
        for (int i = 0; i < 3; ++i) v[i] /= len;
}

// 12 floats: columns, then offset.
struct Tm {
    float m[12];
};
Tm identityTm() { return Tm{{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}}; }
// A plain matrix parameter supplies 9 floats and keeps the identity's zero offset. A parameter
// without matrix storage reads as the identity.
Tm tmOf(const ShadingNodeParam& p) {
    Tm t = identityTm();
    if (p.matrix()) std::memcpy(t.m, p.matrix(), (p.type == kValueTransform ? 12 : 9) * sizeof(float));
    return t;
}
// Counterpart of tmOf: the offset is dropped when the parameter is a plain matrix, and nothing is
// written when it has no storage.
void store(ShadingNodeParam& p, const Tm& t) {
    if (p.matrix()) std::memcpy(p.matrix(), t.m, (p.type == kValueTransform ? 12 : 9) * sizeof(float));
}
// The product applies b first and then a, so b's offset is carried through a's matrix before a's
// own offset is added. If a scales by 2 and b moves by (1, 0, 0), the result scales by 2 and has
// the offset (2, 0, 0).
Tm multiply(const Tm& a, const Tm& b) {
    Tm r{};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r.m[3 * c + row] =
                a.m[row] * b.m[3 * c] + a.m[3 + row] * b.m[3 * c + 1] + a.m[6 + row] * b.m[3 * c + 2];
    for (int row = 0; row < 3; ++row)
        r.m[9 + row] = a.m[row] * b.m[9] + a.m[3 + row] * b.m[10] + a.m[6 + row] * b.m[11] + a.m[9 + row];
    return r;
}
// Matrix inverse, offset minus the inverse applied to it; determinant exactly 0 gives zeros.
Tm invert(const Tm& t) {
    const float* m = t.m;
    auto at = [&](int row, int col) { return m[3 * col + row]; };
    const float det = at(0, 0) * (at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1)) -
                      at(0, 1) * (at(1, 0) * at(2, 2) - at(1, 2) * at(2, 0)) +
                      at(0, 2) * (at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    Tm r{};
    // The test is exact, so a nearly singular matrix is still inverted and can give very large
    // values. The zero result includes the offset, and smallestColumn of it is 0.
    if (det == 0.0f) return r;
    const float inv = 1.0f / det;
    // Row and column refer to the result, so the cofactors are passed already transposed, and the
    // division by the determinant happens here.
    auto set = [&](int row, int col, float v) { r.m[3 * col + row] = v * inv; };
    set(0, 0, at(1, 1) * at(2, 2) - at(1, 2) * at(2, 1));
    set(0, 1, at(0, 2) * at(2, 1) - at(0, 1) * at(2, 2));
    set(0, 2, at(0, 1) * at(1, 2) - at(0, 2) * at(1, 1));
    set(1, 0, at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2));
    set(1, 1, at(0, 0) * at(2, 2) - at(0, 2) * at(2, 0));
    set(1, 2, at(0, 2) * at(1, 0) - at(0, 0) * at(1, 2));
    set(2, 0, at(1, 0) * at(2, 1) - at(1, 1) * at(2, 0));
    set(2, 1, at(0, 1) * at(2, 0) - at(0, 0) * at(2, 1));
    set(2, 2, at(0, 0) * at(1, 1) - at(0, 1) * at(1, 0));
    // Reads the finished matrix part of r, so it has to follow all the set calls. A scale of 2
    // with offset (4, 0, 0) inverts to a scale of 0.5 with offset (-2, 0, 0).
    for (int row = 0; row < 3; ++row)
        r.m[9 + row] = -(r.m[row] * m[9] + r.m[3 + row] * m[10] + r.m[6 + row] * m[11]);
    return r;
}
// A column's length tells how far the result moves for one unit along that input axis; the prepare
// hooks store the smallest as the minimum UV scale. Scales of 2, 3 and 0.5 give 0.5.
float smallestColumn(const Tm& t) {
    return std::fmin(kxmath::length(kxmath::float3(t.m)), std::fmin(kxmath::length(kxmath::float3(t.m + 3)),
                                                                    kxmath::length(kxmath::float3(t.m + 6))));
}
// Compares bits, so a matrix holding -0.0 does not count as the identity. That costs the caller a
// shortcut but does not change the result.
bool isIdentity(const Tm& t) {
    const Tm id = identityTm();
    return std::memcmp(t.m, id.m, sizeof t.m) == 0;
}

// ---- UVW generators ----

void uvwChannelCreate(ShadingGraph*, ShadingNodeParam* values) {
    Params p("UVWGenChannel", values);
    setB(p["is_UVWGenPlanarWorld"], false);
    I(p["bump_flags__"]) = 0;
    F(p["bump_sampling_offset__"]) = 0.0f;
}

void uvwChannelPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Params p("UVWGenChannel", values);
    const Tm t = tmOf(p["uvw_transform"]);
    const Tm x = tmOf(p["tex_transform"]);
    const float* c = p["coverage"].v.f;
    const float* T = t.m;
    // The shortcut holds when u and v are merely scaled and shifted and w is left alone: no
    // off-diagonal terms, a w scale of 1 and no w offset. Then u becomes T[0] * u + T[9], which is
    // what the multiplier and offset below store. They are written whether or not the flag is set.
    setB(p["fast_uvw_transform"], T[1] == 0 && T[2] == 0 && T[3] == 0 && T[5] == 0 && T[6] == 0 &&
                                      T[7] == 0 && T[11] == 0 && T[8] == 1);
    float* mult = p["fast_uvw_mult"].v.f;
    mult[0] = T[0], mult[1] = T[4], mult[2] = 0;
    float* offs = p["fast_uvw_offs"].v.f;
    offs[0] = T[9], offs[1] = T[10], offs[2] = 0;
    // Demands these particular wrap, crop and wrap_mode values, full coverage and an identity
    // tex_transform. It is separate from fast_uvw_transform, which looks at uvw_transform alone.
    setB(p["fast_mode"], I(p["wrap_u"]) == 1 && I(p["wrap_v"]) == 1 && I(p["wrap_w"]) == 0 &&
                             I(p["crop_u"]) == 0 && I(p["crop_v"]) == 0 && I(p["crop_w"]) == 0 &&
                             I(p["wrap_mode"]) == 1 && c[0] == 1 && c[1] == 1 && c[2] == 1 && isIdentity(x));
    // Inverts the uvw_transform followed by the tex_transform, then brings each column to unit
    // length so that directions remain without scale. A singular product gives zero columns, which
    // normalizeGuarded leaves at zero.
    Tm inverse = invert(multiply(x, t));
    for (int col = 0; col < 3; ++col) normalizeGuarded(inverse.m + 3 * col);
    if (ShadingNodeParam& inv = p["invMatrix"]; inv.matrix())
        std::memcpy(inv.matrix(), inverse.m, 9 * sizeof(float));
    Tm scale = identityTm();
    scale.m[0] = 1.0f / c[0], scale.m[4] = 1.0f / c[1], scale.m[8] = 1.0f / c[2];
    Tm tMatrix = t, xMatrix = x;
    for (int i = 9; i < 12; ++i) tMatrix.m[i] = xMatrix.m[i] = 0.0f;
    // The order is uvw_transform, division by coverage, then tex_transform. Putting the scale
    // anywhere else would give other column lengths once a rotation is involved.
    const Tm m = multiply(multiply(xMatrix, scale), tMatrix);
    // The w column is left out. With identity transforms and a coverage of 0.5 in u and 1 in v the
    // columns have lengths 2 and 1, so the result is 1.
    F(p["minUVScale"]) =
        std::fmin(kxmath::length(kxmath::float3(m.m)), kxmath::length(kxmath::float3(m.m + 3)));
}

void uvwObjectPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Params p("UVWGenObject", values);
    const Tm t = tmOf(p["uvw_transform"]);
    setB(p["apply_uvw_tm"], !isIdentity(t));
    F(p["minUVScale"]) = smallestColumn(t);
}

void uvwSelectPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Params p("UVWGenSelect", values);
    F(p["minUVScale"]) = smallestColumn(tmOf(p["uvw_transform"]));
}

void uvwRandomizerPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Params p("UVWGenRandomizer", values);
    struct Step {
        const char *steps, *size, *inverse;
        float range;
    };
    static const Step kSteps[] = {
        {"variance_u_steps", "variance_u_step_size", "variance_u_step_size_inv", 1},
        {"variance_v_steps", "variance_v_step_size", "variance_v_step_size_inv", 1},
        {"variance_rot_steps", "variance_rot_step_size", "variance_rot_step_size_inv", 360},
        {"variance_uscale_steps", "variance_uscale_step_size", "variance_uscale_step_size_inv", 100},
        {"variance_vscale_steps", "variance_vscale_step_size", "variance_vscale_step_size_inv", 100},
    };
    // The range is split into equal steps: 4 rotation steps give a size of 90 and an inverse of
    // 1/90. With no steps the size becomes 0 and the inverse is left as it was, so a zero size is
    // the sign that no stepping applies.
    for (const Step& s : kSteps) {
        const float n = F(p[s.steps]);
        if (n > 0) {
            F(p[s.size]) = s.range / n;
            F(p[s.inverse]) = 1.0f / (s.range / n);
        } else {
            F(p[s.size]) = 0.0f;
        }
    }
    // The guard avoids dividing by zero; a blend of 0 leaves the inverse untouched.
    if (F(p["tile_blend"]) > 0) F(p["tile_blend_inv"]) = 1.0f / F(p["tile_blend"]);
    const int32_t mode = I(p["mode"]);
    // The mode is a bit mask here and several tests may match: 5 is 1 | 4 and adds 0x1000000 and
    // 0x2000000. Bit 2 on its own adds nothing. The flags are or-ed in so that bits set earlier
    // survive.
    if (mode & 1) *flags |= 0x1000000;
    if (mode & (4 | 8 | 16 | 32 | 64)) *flags |= 0x2000000;
    if (mode & 128) *flags |= 0x4000000;
}

void uvwBerconPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Params p("UVWGenBercon", values);
    static const char* const kAngles[6][2] = {{"angle_x", "angle_x_rad"},   {"angle_y", "angle_y_rad"},
                                              {"angle_z", "angle_z_rad"},   {"angle_x2", "angle_x2_rad"},
                                              {"angle_y2", "angle_y2_rad"}, {"angle_z2", "angle_z2_rad"}};
    // Comes first because the rotation and the variance test below read the radian values, not the
    // degrees.
    for (const auto& a : kAngles) F(p[a[1]]) = F(p[a[0]]) * kDegToRad;
    const float ax = F(p["angle_x_rad"]), ay = F(p["angle_y_rad"]), az = F(p["angle_z_rad"]);
    const float cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
                sz = std::sin(az);
    // Rows of the rotation about x, then y, then z, that is Rz * Ry * Rx. Swapping factors would
    // turn every placement that uses more than one angle.
    const float R[3][3] = {{cy * cz, sx * sy * cz - cx * sz, cx * sy * cz + sx * sz},
                           {cy * sz, sx * sy * sz + cx * cz, cx * sy * sz - sx * cz},
                           {-sy, sx * cy, cx * cy}};
    const float o[3] = {F(p["offset_x"]), F(p["offset_y"]), F(p["offset_z"])};
    float* offs = p["novariance_offs"].v.f;
    // The offset is rotated but not divided by the size, unlike the matrix below.
    for (int r = 0; r < 3; ++r) offs[r] = R[r][0] * o[0] + R[r][1] * o[1] + R[r][2] * o[2];
    const float size[3] = {F(p["size_x"]), F(p["size_y"]), F(p["size_z"])};
    float m[9];
    // Row r is divided by the size of axis r, so scaling follows rotation. The array is filled row
    // by row, in contrast to Tm.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[3 * r + c] = R[r][c] / size[r];
    if (ShadingNodeParam& nm = p["novariance_m"]; nm.matrix()) std::memcpy(nm.matrix(), m, sizeof m);
    bool variance = false;
    // The angles are compared in radians, so an angle_x2 of 0.005 degrees, about 0.000087, is
    // still below the threshold. Negative amounts do not count as variance.
    for (const char* name : {"offset_x2", "offset_y2", "offset_z2", "size_x2", "size_y2", "size_z2",
                             "angle_x2_rad", "angle_y2_rad", "angle_z2_rad"})
        if (F(p[name]) > 1e-4f) variance = true;
    setB(p["variance"], variance);
    // The rand_ switches have no effect on the flags unless something varies.
    if (variance) {
        if (I(p["rand_mat"]) != 0) *flags |= 0x1000000;
        if (I(p["rand_obj"]) != 0 || I(p["rand_par"]) != 0) *flags |= 0x2000000;
    }
    float inv[9];
    std::memcpy(inv, m, sizeof m);
    // Each group of three is a row of the rotation divided by one size, so for positive sizes
    // normalizing restores that row. Read as columns, the rows form the transpose, which for a
    // rotation is its inverse; no call to invert is needed.
    for (int t = 0; t < 3; ++t) normalizeGuarded(inv + 3 * t);
    if (ShadingNodeParam& im = p["invMatrix"]; im.matrix()) std::memcpy(im.matrix(), inv, sizeof inv);
    // These are the lengths of the first two rows, 1 / size_x and 1 / size_y for positive sizes.
    // Sizes of 2 and 4 give 0.25; the z size plays no part.
    F(p["minUVScale"]) = std::fmin(kxmath::length(kxmath::float3(m)), kxmath::length(kxmath::float3(m + 3)));
}

void uvwMayaPlacePrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Params p("UVWGenMayaPlace2dTexture", values);
    bool anyTexture = false;
    for (const char* name : {"coverage_u_tex", "coverage_v_tex", "translate_frame_u_tex",
                             "translate_frame_v_tex", "rotate_frame_tex", "repeat_u_tex", "repeat_v_tex",
                             "offset_u_tex", "offset_v_tex", "rotate_uv_tex", "noise_u_tex", "noise_v_tex"})
        if (p[name].isSet) anyTexture = true;
    setB(p["no_textures"], !anyTexture);
    // Both angles go straight into sin and cos, so they are in radians here, unlike the degrees of
    // UVWGenBercon and TexTriPlanar.
    const float frame = F(p["rotate_frame"]), uv = F(p["rotate_uv"]);
    F(p["sin_rotate_frame"]) = std::sin(frame);
    F(p["cos_rotate_frame"]) = std::cos(frame);
    F(p["sin_rotate_uv"]) = std::sin(uv);
    F(p["cos_rotate_uv"]) = std::cos(uv);
    // Zero counts as positive, which keeps a repeat of 0 from wiping out a row or column of the
    // matrix.
    auto sgn = [](float x) { return x < 0 ? -1.0f : 1.0f; };
    // Rot(uv) * diag(sgn u, sgn v) * Rot(frame), row-major 2x2.
    const float su = sgn(F(p["repeat_u"])), sv = sgn(F(p["repeat_v"]));
    const float a[2][2] = {{std::cos(uv), -std::sin(uv)}, {std::sin(uv), std::cos(uv)}};
    const float f[2][2] = {{std::cos(frame), -std::sin(frame)}, {std::sin(frame), std::cos(frame)}};
    // Only the signs of the repeats enter, so the product keeps unit-length rows. With both angles
    // 0 and a repeat_u of -2 it is diag(-1, 1).
    const float ad[2][2] = {{a[0][0] * su, a[0][1] * sv}, {a[1][0] * su, a[1][1] * sv}};
    float b[2][2];
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) b[r][c] = ad[r][0] * f[0][c] + ad[r][1] * f[1][c];
    // Written row by row into storage that is read by columns, which transposes it. Since the
    // matrix is orthonormal, the transpose is the inverse.
    const float inv[9] = {b[0][0], b[0][1], 0, b[1][0], b[1][1], 0, 0, 0, 1};
    if (ShadingNodeParam& im = p["invMatrix"]; im.matrix()) std::memcpy(im.matrix(), inv, sizeof inv);
}

// ---- TexTriPlanar ----

void triPlanarPrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t* flags) {
    Params p("TexTriPlanar", values);
    ShadingNodeParam& x = p["texture_x"];
    for (const char* name : {"texture_y", "texture_z"}) {
        ShadingNodeParam& other = p[name];
        // In texture_mode 0 the y and z slots take the x texture even if they have their own; in
        // other modes they take it just when empty. isSet follows the graph, so without an x
        // texture the slot ends up unset.
        if (I(p["texture_mode"]) == 0 || !other.subGraph) {
            other.subGraph = x.subGraph;
            other.isSet = x.subGraph != nullptr;
        }
    }
    setB(p["hasRandomElements"], B(p["random_texture_offset"]) || B(p["random_texture_rotation"]) ||
                                     B(p["random_axis"]) || B(p["random_frame_rotation"]));
    const float* rot = p["texture_rotation"].v.f;
    float* rad = p["texture_rotation_rad"].v.f;
    for (int i = 0; i < 3; ++i) rad[i] = rot[i] * kDegToRad;
    const ShadingNodeParam& ref = p["node_ref_transform"];
    // Without a reference transform the inverse is the identity and the scale stored from it is 1.
    const Tm inverse = ref.isSet ? invert(tmOf(ref)) : identityTm();
    store(p["node_ref_transform_inv"], inverse);
    F(p["nodeRefTmInv_minUVScale"]) = smallestColumn(inverse);
    // This mode is an enumeration, not a mask as in UVWGenRandomizer: 6 adds 0x4000000 here,
    // whereas there 6 contains bit 4 and adds 0x2000000. Values outside 0 to 7 add nothing.
    const int32_t mode = I(p["random_mode"]);
    if (mode == 0) *flags |= 0x1000000;
    if ((mode >= 1 && mode <= 5) || mode == 7) *flags |= 0x2000000;
    if (mode == 6) *flags |= 0x4000000;
}

// ---- The wrappers ----

void commonTextureCreate(ShadingGraph* graph, ShadingNodeParam* values) {
    Params p("CommonTexture", values);
    I(p["compatibility_with"]) = 0;
    I(p["alpha_from_intensity"]) = 0;
    setB(p["invert"], false);
    const float one[4] = {1, 1, 1, 1}, zero[4] = {0, 0, 0, 0};
    p["color_mult"].link = graph->addAColorConstant(one);
    p["color_offset"].link = graph->addAColorConstant(zero);
    p["alpha_mult"].link = graph->addFloatConstant(1.0f);
    p["alpha_offset"].link = graph->addFloatConstant(0.0f);
}

void commonTexturePrepare(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t outputId,
                          uint32_t*) {
    Params p("CommonTexture", values);
    const bool colorNeutral = !B(p["invert"]) && isConstant3(graph, p["color_mult"], 1, 1, 1, false) &&
                              isConstant3(graph, p["color_offset"], 0, 0, 0, false);
    // Inversion touches alpha only when invert_alpha is on too, so an inverted colour can still
    // have neutral alpha.
    const bool alphaNeutral =
        I(p["alpha_from_intensity"]) == 0 && !(B(p["invert"]) && B(p["invert_alpha"])) &&
        isConstant1(graph, p["alpha_mult"], 1, false) && isConstant1(graph, p["alpha_offset"], 0, false);
    // The decision depends on the output: 4 looks at colour alone, 2 and 3 at alpha alone, and the
    // rest need both. A color_mult of 0.5 with neutral alpha still lets outputs 2 and 3 skip the
    // work.
    bool skip = colorNeutral && alphaNeutral;
    if (outputId == 4) skip = colorNeutral;
    if (outputId == 2 || outputId == 3) skip = alphaNeutral;
    setB(p["skip_modifications"], skip);
}

bool commonTexturePassThrough(ShadingGraph* graph, ShadingNode* node, ShadingNodeParam* values,
                              int32_t outputId, int32_t* index) {
    Params p("CommonTexture", values);
    if (outputId != 0 && outputId != 1) return false;
    const ShadingNodeParam& fromIntensity = p["alpha_from_intensity"];
    // Around a bitmap the value 2 is accepted besides 0. Otherwise allowed is 0 and the test below
    // reduces to requiring 0; a null node is treated as not wrapping a bitmap.
    const int32_t allowed = node && node->wrapsBitmap ? 2 : 0;
    if (!fromIntensity.isStatic() ||
        (I(p["alpha_from_intensity"]) != 0 && I(p["alpha_from_intensity"]) != allowed))
        return false;
    if (!p["invert"].isStatic() || B(p["invert"])) return false;
    if (!isConstant3(graph, p["color_mult"], 1, 1, 1) || !isConstant3(graph, p["color_offset"], 0, 0, 0) ||
        !isConstant1(graph, p["alpha_mult"], 1) || !isConstant1(graph, p["alpha_offset"], 0))
        return false;
    *index = p.index("input__");
    return true;
}

// Wrapping on, placement type 0 and no noise are the settings that mappedTexturePassThrough
// accepts, so changing a default here also changes which wrappers can be bypassed.
void mappedTextureCreate(ShadingGraph*, ShadingNodeParam* values) {
    Params p("MappedTexture", values);
    setB(p["wrap"], true);
    // Only bitmaps have a tile setting, read over this; -1 keeps every other texture repeating.
    I(p["tile"]) = -1;
    I(p["placement_type"]) = 0;
    setB(p["uv_noise_on"], false);
}

void mappedTexturePrepare(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, uint32_t*) {
    Params p("MappedTexture", values);
    ShadingNodeParam& cache = p["jitter_cache"];
    // Emptying the cache matters when a node is prepared again after its jitter was turned off,
    // since the old table would otherwise remain.
    if (I(p["placement_type"]) != 2 || F(p["jitter"]) == 0.0f) {
        cache.assignElements(nullptr, 0);
        return;
    }
    float table[128];
    const float a = -0.40142572f;
    // The jitter is limited to the room the placed rectangle leaves: a width of 0.25 with a jitter
    // of 0.5 gives shifts scaled by 0.375.
    const float du = (1.0f - F(p["w"])) * F(p["jitter"]);
    const float dv = (1.0f - F(p["h"])) * F(p["jitter"]);
    int k = 0;
    // Covers 8 by 8 cells with two floats each, hence 128. Cell (m, i) starts at 2 * (8 * (m + 4)
    // + (i + 4)), so cell (0, 0) is at 72; any reader of the table depends on m being the outer
    // loop.
    for (int m = -4; m <= 3; ++m)
        for (int i = -4; i <= 3; ++i) {
            // The cosine and sine are computed in float and widened afterwards. The result is
            // later scaled by almost 2^24, so even a last-digit change in precision would lead to
            // other seeds and another pattern.
            double q = std::fmod(double(m) * double(std::cos(a)) - double(i) * double(std::sin(a)), 1.0);
            // fmod keeps the sign of its first argument; -0.3 is moved up to 0.7.
            if (q < 0) q += 1.0;
            const double z = std::sin(q * 227.0 * 3.1415927410125732) * 16777215.0;
            // The sine may be negative, so z is too. Rounding down and masking keeps the low 24
            // bits, which turns -1 into 0xFFFFFF.
            const int32_t seed = int32_t(std::floor(z)) & 0xFFFFFF;
            // A new generator per cell makes its pair depend on m and i alone, not on the cells
            // visited before. The first draw is the u shift and the second the v shift, so their
            // order must stay.
            ProceduralRandom random(seed);
            const float r1 = float(random.next());
            const float r2 = float(random.next());
            table[k++] = du * r1;
            table[k++] = dv * r2;
        }
    cache.assignElements(table, 128);
}

bool mappedTexturePassThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t,
                              int32_t* index) {
    Params p("MappedTexture", values);
    if (!p["wrap"].isStatic() || !B(p["wrap"])) return false;
    // A bitmap that does not tile in both directions is shown once.
    const int32_t tile = I(p["tile"]);
    // The create hook's -1 passes, as do 1 and 4; any other tile value keeps the wrapper in place.
    if (!p["tile"].isStatic() || (tile != -1 && tile != 1 && tile != 4)) return false;
    const ShadingNodeParam& placement = p["placement_type"];
    if (!placement.isStatic()) return false;
    const int32_t type = I(p["placement_type"]);
    // Type 1 places the texture in a rectangle and has no effect when that is the whole unit
    // square: u and v 0, w and h 1. Type 2, the jittered placement, falls into the refusal below.
    if (type == 1) {
        for (const char* name : {"u", "v", "w", "h"})
            if (!p[name].isStatic()) return false;
        if (!near(F(p["u"]), 0) || !near(F(p["v"]), 0) || !near(F(p["w"]), 1) || !near(F(p["h"]), 1))
            return false;
    } else if (type != 0) {
        return false;
    }
    if (!p["uv_noise_on"].isStatic() || B(p["uv_noise_on"])) return false;
    *index = p.index("uvwgen");
    return true;
}

// ---- Pass-through tests of texture types ----

template <const char* Type, const char* Param>
bool alwaysThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    *index = Params(Type, values).index(Param);
    return true;
}
// A string literal cannot be a template argument, so the names given to alwaysThrough are arrays
// at namespace scope.
constexpr char kTexAColor[] = "TexAColor", kTexture[] = "texture";
constexpr char kTexDirt[] = "TexDirt", kWhiteColor[] = "white_color";
constexpr char kFloatToTex[] = "FloatToTex", kInput[] = "input";
constexpr char kTexFloat[] = "TexFloat";
constexpr char kTexFloatConstant[] = "TexFloatConstant", kInFloat[] = "in_float";

bool bezierThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("TexBezierCurve", values);
    const ShadingNodeParam& points = p["points"];
    if (!points.isStatic()) return false;
    const int32_t n = points.count;
    // Points take 6 floats each, so fewer than 6 floats means there is no complete point and the
    // input goes through.
    bool through = n < 6;
    // 12 to 17 floats hold exactly two points. The curve counts as neutral when it runs from (0,
    // 0) at v[0] to (1, 1) at v[6] and the remaining settings are plain. One point, or three and
    // more, keep the node.
    if (!through && n >= 12 && n <= 17) {
        const float* v = points.floats();
        const ShadingNodeParam& types = p["types"];
        // The count is checked before the two elements are read, so a short or empty list is not
        // dereferenced.
        const bool typesZero = types.count >= 2 && static_cast<const int32_t*>(types.data)[0] == 0 &&
                               static_cast<const int32_t*>(types.data)[1] == 0;
        through = v[0] == 0 && v[1] == 0 && v[6] == 1 && v[7] == 1 && typesZero && B(p["use_end_tangents"]) &&
                  I(p["out_of_range_type"]) == 0;
    }
    if (through) *index = p.index("input_float");
    return through;
}

bool texOutputThrough(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("TexOutput", values);
    if (!isConstant3(graph, p["color_mult"], 1, 1, 1) || !isConstant3(graph, p["color_offset"], 0, 0, 0) ||
        !isConstant4(graph, p["output_mult"], 1, 1, 1, 1))
        return false;
    if (!p["invert"].isStatic() || B(p["invert"]) || !p["output_clamp"].isStatic() || B(p["output_clamp"]) ||
        !p["alpha_from_intensity"].isStatic() || I(p["alpha_from_intensity"]) != 0)
        return false;
    *index = p.index("texmap");
    return true;
}

bool randomizerThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("UVWGenRandomizer", values);
    // Mode 0 settles it at once, whatever the ranges say. Otherwise the node still passes if its
    // ranges can have no effect: shifts and rotation at 0 and scales at 100.
    bool through = p["mode"].isStatic() && I(p["mode"]) == 0;
    if (!through) {
        through = true;
        for (const char* name :
             {"variance_u_min", "variance_u_max", "variance_v_min", "variance_v_max", "variance_rot_min",
              "variance_rot_max", "variance_uscale_min", "variance_uscale_max", "variance_vscale_unlocked",
              "variance_vscale_min", "variance_vscale_max"})
            if (!p[name].isStatic()) through = false;
        for (const char* name : {"variance_u_min", "variance_u_max", "variance_v_min", "variance_v_max",
                                 "variance_rot_min", "variance_rot_max"})
            if (!near(F(p[name]), 0)) through = false;
        if (!near(F(p["variance_uscale_min"]), 100) || !near(F(p["variance_uscale_max"]), 100))
            through = false;
        // The v scale range counts only when unlocked, but its parameters had to be static in the
        // loop above in either case.
        if (I(p["variance_vscale_unlocked"]) != 0 &&
            (!near(F(p["variance_vscale_min"]), 100) || !near(F(p["variance_vscale_max"]), 100)))
            through = false;
    }
    if (through) *index = p.index("input");
    return through;
}

bool colorCorrectThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("ColorCorrect", values);
    auto staticFalse = [&](const char* name) { return p[name].isStatic() && !B(p[name]); };
    // The texture is the input that replaces the node, so without one there is nothing to pass on.
    if (!p["texture_map"].isSet) return false;
    if (!staticFalse("hsl_on") || !staticFalse("hsv_on") || !staticFalse("rgba_on") ||
        !staticFalse("postprocess"))
        return false;
    // Reached when preprocessing is on or not static. The node can still go if each of its
    // settings is neutral, because then it does not matter whether preprocessing runs.
    if (!staticFalse("preprocess")) {
        auto staticIs = [&](const char* name, float v) { return p[name].isStatic() && F(p[name]) == v; };
        if (!staticFalse("pre_mono") || !staticFalse("pre_unmult_alpha") || !staticIs("pre_gamma", 1) ||
            !staticFalse("pre_invert") || !staticIs("pre_contrast", 1) || !staticIs("pre_brightness", 0) ||
            !staticFalse("pre_clamp"))
            return false;
    }
    *index = p.index("texture_map");
    return true;
}

bool floatCorrectThrough(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t,
                         int32_t* index) {
    Params p("TexFloatCorrect", values);
    // A gamma of 0 is accepted as neutral alongside 1.
    if (!isConstant1(graph, p["gain"], 1) || !isConstant1(graph, p["offset"], 0) ||
        !(isConstant1(graph, p["gamma"], 1) || isConstant1(graph, p["gamma"], 0)) || !p["clamp"].isStatic() ||
        I(p["clamp"]) != 0)
        return false;
    *index = p.index("in_float");
    return true;
}

bool floatMaskThrough(ShadingGraph* graph, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("TexFloatMask", values);
    const ShadingNodeParam& mask = p["mask"];
    const float* v = mask.isStatic() ? graph->constantValue(mask.link) : nullptr;
    // A mask of practically zero, or below, selects in_float. The negated form makes a NaN mask
    // refuse.
    if (!v || !(v[0] <= 1e-10f)) return false;
    *index = p.index("in_float");
    return true;
}

bool normalMapFlipThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("TexNormalMapFlip", values);
    if (B(p["flip_red"]) || B(p["flip_green"]) || B(p["swap_redgreen"])) return false;
    *index = p.index("texmap");
    return true;
}

bool tintMaxThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam* values, int32_t, int32_t* index) {
    Params p("TexRGBTintMax", values);
    // The three tints are read from the parameters themselves, not through a graph constant. Pure
    // red, green and blue send each channel back to itself.
    auto is = [&](const char* name, float r, float g, float b) {
        const ShadingNodeParam& v = p[name];
        return v.isStatic() && v.v.f[0] == r && v.v.f[1] == g && v.v.f[2] == b;
    };
    if (!is("red", 1, 0, 0) || !is("green", 0, 1, 0) || !is("blue", 0, 0, 1)) return false;
    *index = p.index("texture");
    return true;
}

// Refuses without writing the index, so callers must not read it after a false result.
bool neverThrough(ShadingGraph*, ShadingNode*, ShadingNodeParam*, int32_t, int32_t*) { return false; }

struct NamedCallbacks {
    const char* type;
    NodeTypeCallbacks callbacks;
};

// Each row gives create, prepare and pass-through in that order, with null where the type has no
// such hook. Names must equal the layout names exactly; a row that matches none is silently
// ignored.
const NamedCallbacks kCallbacks[] = {
    {"UVWGenChannel", {&uvwChannelCreate, &uvwChannelPrepare, nullptr}},
    {"UVWGenObject", {nullptr, &uvwObjectPrepare, nullptr}},
    {"UVWGenSelect", {nullptr, &uvwSelectPrepare, nullptr}},
    {"UVWGenRandomizer", {nullptr, &uvwRandomizerPrepare, &randomizerThrough}},
    {"UVWGenBercon", {nullptr, &uvwBerconPrepare, nullptr}},
    {"UVWGenMayaPlace2dTexture", {nullptr, &uvwMayaPlacePrepare, nullptr}},
    {"TexTriPlanar", {nullptr, &triPlanarPrepare, nullptr}},
    {"CommonTexture", {&commonTextureCreate, &commonTexturePrepare, &commonTexturePassThrough}},
    {"MappedTexture", {&mappedTextureCreate, &mappedTexturePrepare, &mappedTexturePassThrough}},
    {"TexAColor", {nullptr, nullptr, &alwaysThrough<kTexAColor, kTexture>}},
    {"TexDirt", {nullptr, nullptr, &alwaysThrough<kTexDirt, kWhiteColor>}},
    {"FloatToTex", {nullptr, nullptr, &alwaysThrough<kFloatToTex, kInput>}},
    {"TexFloat", {nullptr, nullptr, &alwaysThrough<kTexFloat, kInput>}},
    {"TexFloatConstant", {nullptr, nullptr, &alwaysThrough<kTexFloatConstant, kInFloat>}},
    {"TexBezierCurve", {nullptr, &prepareBezierCurve, &bezierThrough}},
    {"TexGradient", {nullptr, &prepareGradient, nullptr}},
    {"TexMulti", {nullptr, &prepareMulti, nullptr}},
    {"TexMultiX", {nullptr, &prepareMultiX, nullptr}},
    {"TexForestColor", {nullptr, &prepareForestColor, nullptr}},
    {"TexCellular", {nullptr, &prepareCellular, nullptr}},
    {"ColorCorrection", {nullptr, &prepareColorCorrection, nullptr}},
    {"TexSmoke", {nullptr, &prepareSmoke, nullptr}},
    {"TexRock", {nullptr, &prepareRock, nullptr}},
    {"TexNoise", {nullptr, &prepareNoise, nullptr}},
    {"TexEdges", {nullptr, &prepareEdges, nullptr}},
    {"TexSpeckle", {nullptr, &prepareNonZeroSize<kTexSpeckleName, 1>, nullptr}},
    {"TexMarbleMax", {nullptr, &prepareNonZeroSize<kTexMarbleMaxName, 1>, nullptr}},
    {"TexStucco", {nullptr, &prepareNonZeroSize<kTexStuccoName, 0>, nullptr}},
    {"TexFalloff", {nullptr, &prepareFalloff, nullptr}},
    {"TexGradRamp", {nullptr, &prepareGradRamp, nullptr}},
    {"TexRamp", {nullptr, &prepareRamp, nullptr}},
    {"TexLayeredMax", {nullptr, &prepareLayeredMax, nullptr}},
    {"TexLayered", {nullptr, &prepareLayered, nullptr}},
    {"TexTiles", {nullptr, &prepareTiles, nullptr}},
    {"TexBerconTile", {nullptr, &prepareBerconTile, nullptr}},
    {"TexPlusMinusAverage", {nullptr, &preparePlusMinusAverage, nullptr}},
    {"TexOutput", {nullptr, nullptr, &texOutputThrough}},
    {"ColorCorrect", {nullptr, nullptr, &colorCorrectThrough}},
    {"TexFloatCorrect", {nullptr, nullptr, &floatCorrectThrough}},
    {"TexFloatMask", {nullptr, nullptr, &floatMaskThrough}},
    {"TexNormalMapFlip", {nullptr, nullptr, &normalMapFlipThrough}},
    {"TexRGBTintMax", {nullptr, nullptr, &tintMaxThrough}},
    {"TexRemap", {nullptr, &prepareRemap, &neverThrough}},
};

}  // namespace

const NodeTypeCallbacks* shadingNodeCallbacks() {
    // Built on the first call, which the language makes safe across threads, and kept until the
    // program ends, so the returned pointer stays valid. out[i] belongs to layouts[i]; reordering
    // the layouts needs no change here, since rows are matched by name.
    static const auto* table = [] {
        const std::span<const NodeTypeLayout> layouts = nodeTypeLayouts();
        auto* out = new NodeTypeCallbacks[layouts.size()];
        for (size_t i = 0; i < layouts.size(); ++i)
            for (const NamedCallbacks& entry : kCallbacks)
                if (std::strcmp(entry.type, layouts[i].name) == 0) out[i] = entry.callbacks;
        return out;
    }();
    return table;
}

}  // namespace nebx
