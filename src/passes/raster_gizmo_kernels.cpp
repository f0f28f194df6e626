/*
 * Draws the light, manipulation and special gizmos at a steady size on the display, with the text
 * and anti-aliasing passes beside them. The gizmo vertex kernels read their constants and the
 * camera, place model points around an origin through pixelSize and clipPosition, and hand values
 * on in varying[0], from which the manipulation and special pixel kernels pick a colour for the
 * four lanes of a quad. The light and manipulation kernels also write an id to target 1; the
 * others write colour alone. shadeManipulationPart keeps the highlight and drag rules apart from
 * the kernel types. Blobs and functions are joined by the names registerGizmoKernels registers.
 */
#include "src/passes/raster_gizmo_kernels.h"

#include <algorithm>
#include <cmath>

#include "Data/records/gizmos.h"
#include "platform/math/vector_math.h"
#include "platform/softgpu/raster.h"
#include "src/passes/gizmo_projection.h"

namespace nebx {

namespace {

using kxmath::float3;
using kxmath::float4;

// ---- Placement ------------------------------------------------------------------------------

struct GizmoTransformation {
    // Read whole from a constant buffer, so the order and padding are the layout. placeGizmo takes
    // the dot product of each row with the model vector, which makes rowX yield world x, and reads
    // only the first three floats of every array.
    float position[4], rowX[4], rowY[4], rowZ[4];
};

// The model vector v turned towards the camera: x to the right, y along the view, z up.
float3 facingCamera(const HLSLCameraData& c, const float* origin, float orthoScale, float3 v) {
    // Orthographic rays are parallel, so the camera's axis serves for every origin. In perspective
    // the direction runs from the camera to this origin, which keeps a gizmo near the picture's
    // edge turned to the eye.
    const float3 d =
        orthoScale > 0 ? normalizeSafe(float3(c.c2w_z)) : normalizeSafe(float3(origin) - float3(c.c2w_offs));
    const float3 r = normalizeSafe(cross(d, float3(c.c2w_y)));
    // The second cross product makes u perpendicular to both r and d; c2w_y itself is in general
    // not perpendicular to d in perspective.
    const float3 u = normalizeSafe(cross(r, d));
    return {v.x * r.x + v.y * d.x + v.z * u.x, v.x * r.y + v.y * d.y + v.z * u.y,
            v.x * r.z + v.y * d.z + v.z * u.z};
}

// One display pixel's world size at the origin.
float pixelSize(const HLSLCameraData& c, const float* origin, float orthoScale, int32_t displayWidth) {
    // A positive orthoScale selects the orthographic camera and is already the world size of a
    // pixel, at any depth.
    if (orthoScale > 0) return orthoScale;
    // Depth along the axis times the tangent of half the angle is half the view's width there,
    // shared among half the display's pixels. Depth 10, a 90 degree angle and a width of 2000 give
    // 10 * 1 / 1000 = 0.01.
    return dot(float3(origin) - float3(c.c2w_offs), float3(c.c2w_z)) * std::tan(c.hfov * 0.5f) /
           (float(displayWidth) * 0.5f);
}

// The clip position of world point P; false when the projection has no pixel for it.
bool clipPosition(const HLSLCameraData& c, float3 P, float4& out) {
    const float p[3] = {P.x, P.y, P.z};
    float pixel[2];
    uint8_t onScreen;
    const bool ok = projectToPixel(c, p, pixel, onScreen);
    // Pixels count downwards and clip y upwards, hence the flipped sign: with pxWidth 1920, pixel
    // x 480 becomes -0.5, and pixel y 0 becomes 1. The projection has already divided by depth, so
    // w is 1. The caller sets z afterwards if it needs another value than 0.
    out = {2 * pixel[0] / float(c.pxWidth) - 1, 1 - 2 * pixel[1] / float(c.pxHeight), 0, 1};
    return ok;
}

// ---- Light gizmos ---------------------------------------------------------------------------

struct LightConstants {
    // The vertex and the pixel kernel both read this struct from root constant slot 0, so a change
    // of field order must be matched where the constants are set.
    int32_t displayWidth;
    uint32_t rasterGizmoObjIdx;
    uint32_t instanceFlags;
    float orthoScale;
};

// `byte` is an offset into the record and must be a multiple of 4: 36 is float 9.
const float* words(const GizmoLightRecord& r, int byte) {
    return reinterpret_cast<const float*>(r.words) + byte / 4;
}

void lightVertex(const softgpu::VertexContext& ctx, const softgpu::VertexInput& in,
                 softgpu::VertexOutput& out) {
    const LightConstants k = ctx.bindings->rootConstants<LightConstants>(0);
    const HLSLCameraData c = ctx.bindings->cbuffer<HLSLCameraData>(0, 1);
    const softgpu::StructuredBuffer<GizmoLightRecord> lights =
        ctx.bindings->structured<GizmoLightRecord>(0, 1);
    const GizmoLightRecord* light = lights.pointer(k.rasterGizmoObjIdx);
    GizmoLightRecord none{};
    // A null record is replaced by a zeroed one, so that the reads below have memory behind them.
    if (!light) light = &none;
    // Three axes of three floats each, 12 bytes apart, then the origin at byte 72.
    const float* x = words(*light, 36);
    const float* y = words(*light, 48);
    const float* z = words(*light, 60);
    const float* o = words(*light, 72);
    // Normalizing drops any scale held in the axes; the size then comes from s alone, and one
    // model unit covers one display pixel.
    const float3 cx = normalizeSafe(float3(x)), cy = normalizeSafe(float3(y)), cz = normalizeSafe(float3(z));
    const float s = pixelSize(c, o, k.orthoScale, k.displayWidth);
    const float4 v = in.element[0];
    const float3 P{o[0] + s * (cx.x * v.x + cy.x * v.y + cz.x * v.z),
                   o[1] + s * (cx.y * v.x + cy.y * v.y + cz.y * v.z),
                   o[2] + s * (cx.z * v.x + cy.z * v.y + cz.z * v.z)};
    const bool ok = clipPosition(c, P, out.position);
    out.position.z = ok ? 0.0f : -2.0f;  // beyond the near plane: lines to it are clipped
    out.varying[0] = in.element[1];
}

struct LightPixel {
    explicit LightPixel(const softgpu::Bindings& b)
        : k(b.rootConstants<LightConstants>(0)), lights(b.structured<GizmoLightRecord>(0, 1)) {}
    void shade(softgpu::PixelQuad& q) const {
        const GizmoLightRecord* light = lights.pointer(k.rasterGizmoObjIdx);
        // Without a record the id is -1, and the colour is still written.
        const float id = light ? float(light->lightId()) : -1.0f;
        // Bit 2 is tested first: flags of 6 give green, 4 alone grey, and neither bit yellow.
        const float4 color = (k.instanceFlags & 2)   ? float4{0, 1, 0, 1}
                             : (k.instanceFlags & 4) ? float4{0.5f, 0.5f, 0.5f, 1}
                                                     : float4{1, 1, 0, 1};
        for (int l = 0; l < 4; ++l) {
            q.target[0][l] = color;
            q.target[1][l] = {id, 0, 0, 0};
        }
    }
    LightConstants k;
    softgpu::StructuredBuffer<GizmoLightRecord> lights;
};

// ---- Manipulation and special gizmos ----------------------------------------------------------

struct ManipulationConstants {
    // Root constants of both manipulation kernels: the vertex kernel uses only displayWidth and
    // orthoScale, the pixel kernel the rest.
    int32_t idOfHighlightedPart;
    int32_t displayWidth;
    int32_t partInDrag;
    int32_t currentGizmoTool;
    float orthoScale;
    float rotationStartAngle;
    float rotationAngle;
    int32_t rotationColorByClockDirection;
};

struct SpecialConstants {
    int32_t displayWidth;
    float orthoScale;
};

// Places a manipulation or special gizmo vertex; `faces` says whether part k faces the camera,
// `identity` whether it keeps the model's axes.
template <class Faces, class Identity, class Bias>
void placeGizmo(const softgpu::VertexContext& ctx, const softgpu::VertexInput& in, softgpu::VertexOutput& out,
                int32_t displayWidth, float orthoScale, Faces faces, Identity identity, Bias depthBias) {
    const HLSLCameraData c = ctx.bindings->cbuffer<HLSLCameraData>(0, 1);
    const GizmoTransformation t = ctx.bindings->cbuffer<GizmoTransformation>(1, 1);
    // The part number travels as a float beside the position. The pixel kernels read it back from
    // an interpolated value, so all vertices of a primitive must carry the same number.
    const int32_t k = int32_t(in.element[1].x);
    const float3 v{in.element[0].x, in.element[0].y, in.element[0].z};
    float3 m;
    // The camera-facing test comes first and would win if a part passed both tests; a part that
    // passes neither follows the gizmo's own transformation.
    if (faces(k))
        m = facingCamera(c, t.position, orthoScale, v);
    else if (identity(k))
        m = v;
    else
        m = {t.rowX[0] * v.x + t.rowX[1] * v.y + t.rowX[2] * v.z,
             t.rowY[0] * v.x + t.rowY[1] * v.y + t.rowY[2] * v.z,
             t.rowZ[0] * v.x + t.rowZ[1] * v.y + t.rowZ[2] * v.z};
    // One model unit spans 90 display pixels, whatever the distance.
    const float s = 90.0f * pixelSize(c, t.position, orthoScale, displayWidth);
    clipPosition(c, {t.position[0] + s * m.x, t.position[1] + s * m.y, t.position[2] + s * m.z},
                 out.position);
    // Replaces the z that clipPosition wrote, so it must come after that call. The depth orders
    // the gizmo's parts among themselves and ignores their distance in the scene: for m of length
    // up to 1 the first term runs from 0 (towards the camera) to 0.8 (away), and a bias of 0.2
    // makes that 0.2 to 1.
    out.position.z = 0.4f * (m.x * c.c2w_z[0] + m.y * c.c2w_z[1] + m.z * c.c2w_z[2] + 1.0f) + depthBias(k);
    out.varying[0] = in.element[1];
}

// Parts 7, 11, 12 and 19 are turned to the camera and the rest follow the transformation. Parts 24
// to 31 get the smaller bias, which moves them 0.1 nearer than other parts at the same place.
void manipulationVertex(const softgpu::VertexContext& ctx, const softgpu::VertexInput& in,
                        softgpu::VertexOutput& out) {
    const ManipulationConstants k = ctx.bindings->rootConstants<ManipulationConstants>(0);
    placeGizmo(
        ctx, in, out, k.displayWidth, k.orthoScale,
        [](int32_t p) { return p == 7 || p == 11 || p == 12 || p == 19; }, [](int32_t) { return false; },
        [](int32_t p) { return p >= 24 && p <= 31 ? 0.1f : 0.2f; });
}

// Parts 2 to 4 face the camera, 0 and 1 stay on the world axes, and the others follow the
// transformation.
void specialVertex(const softgpu::VertexContext& ctx, const softgpu::VertexInput& in,
                   softgpu::VertexOutput& out) {
    const SpecialConstants k = ctx.bindings->rootConstants<SpecialConstants>(0);
    placeGizmo(
        ctx, in, out, k.displayWidth, k.orthoScale, [](int32_t p) { return p >= 2 && p <= 4; },
        [](int32_t p) { return p == 0 || p == 1; }, [](int32_t) { return 0.2f; });
    // Overwrites what placeGizmo passed on, so it has to follow the call; only the whole part
    // number is left for SpecialPixel.
    out.varying[0] = {float(int32_t(in.element[1].x)), 0, 0, 0};
}

struct ManipulationPixel {
    explicit ManipulationPixel(const softgpu::Bindings& b) : k(b.rootConstants<ManipulationConstants>(0)) {}
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            ManipulationShadeInput in;
            in.part = int32_t(q.varying[0][l].x);
            in.angle = q.varying[0][l].y;
            in.highlighted = k.idOfHighlightedPart;
            in.dragging = k.partInDrag != 0;
            in.tool = k.currentGizmoTool;
            in.rotationStart = k.rotationStartAngle;
            in.rotation = k.rotationAngle;
            in.colorByClockDirection = k.rotationColorByClockDirection != 0;
            const ManipulationShade s = shadeManipulationPart(in);
            // A discarded lane skips both targets, so neither its colour nor its id is written.
            if (s.discard) {
                q.discard(l);
                continue;
            }
            q.target[0][l] = {s.color[0], s.color[1], s.color[2], s.color[3]};
            q.target[1][l] = {float(s.id), 0, 0, 0};
        }
    }
    ManipulationConstants k;
};

// Needs no bindings; the constructor takes them to match the other pixel kernels that go through
// quadKernel.
struct SpecialPixel {
    explicit SpecialPixel(const softgpu::Bindings&) {}
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            float c[4];
            specialPartColor(int32_t(q.varying[0][l].x), c);
            q.target[0][l] = {c[0], c[1], c[2], c[3]};
        }
    }
};

// ---- Full-screen passes: text and the anti-aliasing of the manipulation layer ----------------

void fullScreenVertex(const softgpu::VertexContext&, const softgpu::VertexInput& in,
                      softgpu::VertexOutput& out) {
    // The vertices arrive in clip space already, so no camera is read.
    out.position = {in.element[0].x, in.element[0].y, in.element[0].z, 1.0f};
    out.varying[0] = in.element[1];
}

// One texture coordinate carries two values: the whole part of u chooses the text colour and the
// fraction is the place in the font. A u of 2.25 samples at 0.25 with colour row 2.
struct TextPixel {
    explicit TextPixel(const softgpu::Bindings& b) : font(b.texture2D(0)), sampler(b.sampler(0)) {}
    void shade(softgpu::PixelQuad& q) const {
        static const float colors[4][3] = {
            {0.81f, 0.42f, 0.29f}, {0.77f, 0.99f, 0.43f}, {0.5f, 0.64f, 0.96f}, {0.84f, 0.84f, 0.84f}};
        for (int l = 0; l < 4; ++l) {
            const float u = q.varying[0][l].x, v = q.varying[0][l].y;
            const float kind = std::floor(u);
            const float4 t = font.sampleLevel(sampler, {u - kind, v}, 0.0f);
            // Texels that are almost black are background and leave the target untouched.
            if (t.x < 0.01f && t.y < 0.01f && t.z < 0.01f) {
                q.discard(l);
                continue;
            }
            // A kind outside 0 to 3 takes the nearest row instead of reading past the table.
            const int k = std::clamp(int(kind), 0, 3);
            // Almost pure blue marks the texels that take the row's colour. Others become a grey
            // made from blue: a white texel gives 0.25 grey with alpha 0.5.
            if (t.z > 0.9f && t.y < 0.1f && t.x < 0.1f)
                q.target[0][l] = {colors[k][0], colors[k][1], colors[k][2], t.z * 0.5f};
            else
                q.target[0][l] = {t.z * 0.25f, t.z * 0.25f, t.z * 0.25f, t.z * 0.5f};
        }
    }
    softgpu::Texture2D font;
    softgpu::Sampler sampler;
};

// The texture's size in texels, from which filter derives its one-texel steps; both must be above
// zero because it divides by them.
struct FxaaConstants {
    int32_t texWidth, texHeight;
};

// The square root brings linear light nearer to perceived brightness, so one contrast threshold
// suits dark and bright areas. The max keeps a negative sum from becoming NaN.
float luma(const float4& c) { return std::sqrt(std::max(0.0f, 0.299f * c.x + 0.587f * c.y + 0.114f * c.z)); }

// FXAA 3.11 quality over the manipulation layer; everything leaves at half its alpha.
struct FxaaPixel {
    explicit FxaaPixel(const softgpu::Bindings& b)
        : tex(b.texture2D(0)), sampler(b.sampler(0)), k(b.rootConstants<FxaaConstants>(0)) {}
    float4 at(float u, float v) const { return tex.sampleLevel(sampler, {u, v}, 0.0f); }
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) {
            const float4 out = filter(q.varying[0][l].x, q.varying[0][l].y);
            if (out.w < 0) {
                q.discard(l);
                continue;
            }
            q.target[0][l] = out;
        }
    }
    // Negative alpha: discard.
    float4 filter(float u, float v) const {
        const float dx = 1.0f / float(k.texWidth), dy = 1.0f / float(k.texHeight);
        const float4 centre = at(u, v);
        const float lM = luma(centre), lN = luma(at(u, v - dy)), lS = luma(at(u, v + dy)),
                    lE = luma(at(u + dx, v)), lW = luma(at(u - dx, v));
        const float maxL = std::max({lM, lN, lS, lE, lW}), minL = std::min({lM, lN, lS, lE, lW});
        const float range = maxL - minL;
        // Flat areas leave early, either discarded when nearly transparent or passed on
        // unfiltered. Past this point range is at least 0.05, which makes it fit to divide by
        // below.
        if (range < 0.05f) {
            if (centre.w < 0.05f) return {0, 0, 0, -1};
            return {centre.x, centre.y, centre.z, centre.w * 0.5f};
        }
        const float lNW = luma(at(u - dx, v - dy)), lNE = luma(at(u + dx, v - dy)),
                    lSW = luma(at(u - dx, v + dy)), lSE = luma(at(u + dx, v + dy));
        // Sub-pixel blend from the 1/12 weighted neighbourhood.
        const float average = (2 * (lN + lS + lE + lW) + lNW + lNE + lSW + lSE) / 12.0f;
        const float subA = std::clamp(std::fabs(average - lM) / range, 0.0f, 1.0f);
        // A smoothstep, then squared and capped at 0.75: subA of 0.5 gives subB 0.5 and a shift of
        // 0.1875 texel, while a lone bright texel with subA 1 gives 0.75.
        const float subB = (-2.0f * subA + 3.0f) * subA * subA;
        const float subpixel = subB * subB * 0.75f;
        // Edge direction.
        const float edgeH =
            std::fabs(lNW + lNE - 2 * lN) + 2 * std::fabs(lW + lE - 2 * lM) + std::fabs(lSW + lSE - 2 * lS);
        const float edgeV =
            std::fabs(lNW + lSW - 2 * lW) + 2 * std::fabs(lN + lS - 2 * lM) + std::fabs(lNE + lSE - 2 * lE);
        const bool horizontal = edgeH >= edgeV;
        float step = horizontal ? dy : dx;
        const float l1 = horizontal ? lN : lW, l2 = horizontal ? lS : lE;
        const float g1 = std::fabs(l1 - lM), g2 = std::fabs(l2 - lM);
        const bool firstSteeper = g1 >= g2;
        const float gradient = 0.25f * std::max(g1, g2);
        float localAverage;
        // The step points to the neighbour that differs more from the centre, with a negative sign
        // for the one at the smaller coordinate. localAverage is the brightness midway between the
        // two.
        if (firstSteeper) {
            step = -step;
            localAverage = 0.5f * (l1 + lM);
        } else {
            localAverage = 0.5f * (l2 + lM);
        }
        // The search runs along the line halfway between the centre and that neighbour, one axis
        // fixed and the other moving by ou or ov.
        float cu = u, cv = v;
        if (horizontal)
            cv += step * 0.5f;
        else
            cu += step * 0.5f;
        const float ou = horizontal ? dx : 0, ov = horizontal ? 0 : dy;
        static const float quality[12] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.5f,
                                          2.0f, 2.0f, 2.0f, 2.0f, 4.0f, 8.0f};
        float u1 = cu - ou, v1 = cv - ov, u2 = cu + ou, v2 = cv + ov;
        float e1 = luma(at(u1, v1)) - localAverage, e2 = luma(at(u2, v2)) - localAverage;
        bool done1 = std::fabs(e1) >= gradient, done2 = std::fabs(e2) >= gradient;
        // Each end walks outwards until its brightness departs from localAverage by the gradient.
        // A finished end stays put and keeps its e, whose sign is needed below; when the table
        // runs out, the last position counts as the end.
        for (int i = 2; i < 12 && !(done1 && done2); ++i) {
            if (!done1) {
                u1 -= ou * quality[i], v1 -= ov * quality[i];
                e1 = luma(at(u1, v1)) - localAverage;
                done1 = std::fabs(e1) >= gradient;
            }
            if (!done2) {
                u2 += ou * quality[i], v2 += ov * quality[i];
                e2 = luma(at(u2, v2)) - localAverage;
                done2 = std::fabs(e2) >= gradient;
            }
        }
        const float d1 = horizontal ? u - u1 : v - v1, d2 = horizontal ? u2 - u : v2 - v;
        const bool nearer1 = d1 < d2;
        // Both ends start a full texel away from the centre, so length cannot be zero for a valid
        // texture size.
        const float nearest = std::min(d1, d2), length = d1 + d2;
        const bool centreBelow = lM - localAverage < 0;
        // The shift applies only when the nearer end departs from the average to the other side
        // than the centre does.
        const bool correct = ((nearer1 ? e1 : e2) < 0) != centreBelow;
        // Nearer ends shift more: distances of 1 and 4 texels give -1/5 + 0.5 = 0.3 texel, and
        // equal distances give 0.
        const float edgeOffset = correct ? -nearest / length + 0.5f : 0.0f;
        const float offset = std::max(edgeOffset, subpixel);
        float fu = u, fv = v;
        if (horizontal)
            fv += offset * step;
        else
            fu += offset * step;
        const float4 c = at(fu, fv);
        return {c.x, c.y, c.z, c.w * 0.5f};
    }
    softgpu::Texture2D tex;
    softgpu::Sampler sampler;
    FxaaConstants k;
};

// Each name must match the string given to its blob below, or the blob refers to a kernel that is
// not registered here.
void registerGizmoKernels() {
    softgpu::registerVertexShader("nebx_light_gizmos_vs", lightVertex, 1);
    softgpu::registerPixelShader("nebx_light_gizmos_ps", softgpu::quadKernel<LightPixel>);
    softgpu::registerVertexShader("nebx_manipulation_gizmos_vs", manipulationVertex, 1);
    softgpu::registerPixelShader("nebx_manipulation_gizmos_ps", softgpu::quadKernel<ManipulationPixel>);
    softgpu::registerVertexShader("nebx_special_gizmos_vs", specialVertex, 1);
    softgpu::registerPixelShader("nebx_special_gizmos_ps", softgpu::quadKernel<SpecialPixel>);
    softgpu::registerVertexShader("nebx_gizmo_full_screen_vs", fullScreenVertex, 1);
    softgpu::registerPixelShader("nebx_gizmo_text_ps", softgpu::quadKernel<TextPixel>);
    softgpu::registerPixelShader("nebx_gizmo_fxaa_ps", softgpu::quadKernel<FxaaPixel>);
}

// Colour table entry n (1 to 19); outside it black with alpha 0.
void partColor(int32_t n, float out[4]) {
    static const float table[19][3] = {{1, 0, 0}, {0, 1, 0},          {0, 0, 1}, {1, 1, 0}, {1, 0, 1},
                                       {0, 1, 1}, {1, 1, 1},          {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                       {1, 1, 0}, {0.5f, 0.5f, 0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                       {1, 1, 0}, {1, 0, 1},          {0, 1, 1}, {1, 1, 1}};
    // Number 0, as in a highlight of none, lands here and gives a fully transparent colour.
    if (n < 1 || n > 19) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = table[n - 1][0], out[1] = table[n - 1][1], out[2] = table[n - 1][2], out[3] = 1;
}

}  // namespace

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be private to its translation unit.
const softgpu::KernelBlob kLightGizmoVS =
    softgpu::vertexShaderBlob("nebx_light_gizmos_vs", registerGizmoKernels);
const softgpu::KernelBlob kLightGizmoPS =
    softgpu::pixelShaderBlob("nebx_light_gizmos_ps", registerGizmoKernels);
const softgpu::KernelBlob kManipulationGizmoVS =
    softgpu::vertexShaderBlob("nebx_manipulation_gizmos_vs", registerGizmoKernels);
const softgpu::KernelBlob kManipulationGizmoPS =
    softgpu::pixelShaderBlob("nebx_manipulation_gizmos_ps", registerGizmoKernels);
const softgpu::KernelBlob kSpecialGizmoVS =
    softgpu::vertexShaderBlob("nebx_special_gizmos_vs", registerGizmoKernels);
const softgpu::KernelBlob kSpecialGizmoPS =
    softgpu::pixelShaderBlob("nebx_special_gizmos_ps", registerGizmoKernels);
const softgpu::KernelBlob kFullScreenVS =
    softgpu::vertexShaderBlob("nebx_gizmo_full_screen_vs", registerGizmoKernels);
const softgpu::KernelBlob kTextPS = softgpu::pixelShaderBlob("nebx_gizmo_text_ps", registerGizmoKernels);
const softgpu::KernelBlob kGizmoFxaaPS = softgpu::pixelShaderBlob("nebx_gizmo_fxaa_ps", registerGizmoKernels);

void specialPartColor(int32_t part, float out[4]) {
    static const float table[6][3] = {{0.7f, 0.7f, 0.7f}, {0.5f, 0.7f, 0.8f}, {0.7f, 0.7f, 0.7f},
                                      {0.5f, 0.7f, 0.8f}, {1, 1, 0},          {1, 1, 0}};
    // Parts outside 0 to 5 take the nearest entry, so 9 is drawn like 5, as (0.9, 0.9, 0).
    const int p = std::clamp(part, 0, 5);
    for (int i = 0; i < 3; ++i) out[i] = 0.9f * table[p][i];
    out[3] = 0.9f;
}

// Chooses the branch by tool, then by drag state, then by part against highlight. A highlight of 0
// means that no part is highlighted. When discard is set, the colour and id have no meaning.
ManipulationShade shadeManipulationPart(const ManipulationShadeInput& in) {
    ManipulationShade s;
    const int32_t p = in.part, H = in.highlighted, T = in.tool;
    const bool D = in.dragging;
    // The default id, negative for every part from 0 up: part 7 gives -8. Some branches below
    // replace it with another part's id.
    s.id = -p - 1;
    // The scale darkens the colour only; alpha stays as partColor set it.
    auto color = [&](int32_t n, float scale = 1.0f) {
        partColor(n, s.color);
        for (int i = 0; i < 3; ++i) s.color[i] *= scale;
    };
    auto set = [&](float r, float g, float b, float a) {
        s.color[0] = r, s.color[1] = g, s.color[2] = b, s.color[3] = a;
    };
    auto discard = [&] {
        s.discard = true;
        return s;
    };
    auto in13 = [](int32_t v) { return v >= 1 && v <= 3; };
    if (T == 2 || T == 4 || T == 5) {
        // Tool 4 numbers its parts 12 higher, so part 13 becomes 1 and 19 becomes 7, and the rules
        // below serve all three tools. A highlight of 0 is kept as it is, since -12 would no
        // longer read as none.
        const int32_t q = T == 4 ? p - 12 : p;
        const int32_t h = T == 4 ? (H == 0 ? 0 : H - 12) : H;
        if (q >= 24 && q <= 29) {
            // Parts 24 to 29 exist for tool 5 only.
            if (T != 5) return discard();
            // During a drag an area stays if its own part, q - 23, is the one dragged. Otherwise a
            // drag of 7 keeps 24 to 26, a drag of 4, 5 or 6 keeps the two areas of its axes, and a
            // drag of 1 to 3 keeps no other.
            if (D && H != q - 23) {
                if ((H == 7 && q > 26) || in13(H) || (H == 4 && q != 24 && q != 25) ||
                    (H == 6 && q != 25 && q != 26) || (H == 5 && q != 24 && q != 26))
                    return discard();
            }
            set(0, 0, 0, 0);
            // The area is invisible but can still be picked, under the id of the part it stands
            // for: 24 gives -2, the id of part 1, and 29 gives -7, that of part 6.
            s.id = 22 - q;
            return s;
        }
        if (!D) {
            // Part 7 borrows the colour of a highlighted part 1 to 6.
            color(q == 7 && h >= 1 && h <= 6 ? h : q);
            // With no highlight every part is dimmed; with one, only the parts other than it and 7
            // are.
            if (h == 0 || (q != h && q != 7))
                for (int i = 0; i < 3; ++i) s.color[i] *= 0.8f;
            if ((q == 4 || q == 5) && q != h) {
                for (int i = 0; i < 3; ++i) s.color[i] *= 0.7f;
                if (s.color[3] > 0) s.color[3] = 0.7f;
            }
            return s;
        }
        // From here on a drag is under way. Part 7 remains visible and shows the dragged part's
        // colour, or yellow when tool 2 drags part 7 itself.
        if (q == 7) {
            if (h == 7 && T == 2)
                set(1, 1, 0, 1);
            else
                color(h);
            return s;
        }
        // A drag of part 7 moves no single axis: tools 4 and 5 keep parts 1 to 3, tool 2 keeps
        // part 3 alone, in yellow.
        if (h == 7) {
            if (q == 3 && T == 2)
                set(1, 1, 0, 1);
            else if (in13(q) && (T == 4 || T == 5))
                color(q);
            else
                return discard();
            return s;
        }
        // An axis drag shows that axis alone, and parts 4 to 6 show only when they are dragged
        // themselves.
        if (in13(h) || (q >= 4 && q <= 6)) {
            if (q != h) return discard();
            color(q);
            return s;
        }
        // A drag of 4 keeps axes 1 and 2, of 5 axes 1 and 3, of 6 axes 2 and 3.
        if ((h == 4 && q != 1 && q != 2) || (h == 6 && q != 2 && q != 3) || (h == 5 && q != 1 && q != 3))
            return discard();
        color(q);
        return s;
    }
    // Rotate.
    if (p == 12) {
        // A highlighted part 12 is a faint grey, 0.5 * 0.4 = 0.2 with alpha 0.4. Unhighlighted it
        // is invisible but written, so its id -13 can be picked; a drag of another part removes
        // it.
        if (H == 12) {
            color(12, 0.4f);
            s.color[3] = 0.4f;
        } else if (H == 0 || !D) {
            set(0, 0, 0, 0);
        } else {
            return discard();
        }
        return s;
    }
    if (p == 7) {
        // Part 7 answers with the id of part 12, so picking either selects the same part.
        s.id = -13;
        if (H >= 8 && H <= 11) {
            color(H);
        } else if (D && H == 12) {
            return discard();
        } else {
            set(1, 1, 1, 1);
            if (H == 0)
                for (int i = 0; i < 3; ++i) s.color[i] *= 0.8f;
        }
        return s;
    }
    // While one ring is dragged the others vanish; without a drag they are only dimmed.
    if (D && H != p) return discard();
    if (H != p) {
        color(p, 0.8f);
        return s;
    }
    const float a = in.angle, st = in.rotationStart, e = in.rotation;
    bool sector = false;
    // Equal angles must not count as a sector: with st equal to e, the wrapped test below would
    // hold for every angle and darken the whole ring.
    if (D && std::fabs(st - e) > 0.001f) {
        // The flag picks which of the two arcs between start and current angle is darkened: the
        // one with rising angles from st to e, or the falling one. Where the arc passes the end of
        // the angle range the test becomes an "or". With st 1 and e 2, angle 1.5 is darkened when
        // the flag is set and not otherwise; with st 6 and e 1, angle 0.5 is too.
        if (in.colorByClockDirection)
            sector = st < e ? (st <= a && a <= e) : (a >= st || a <= e);
        else
            sector = st < e ? (a <= st || a >= e) : (e <= a && a <= st);
    }
    color(p, sector ? 0.5f : 1.0f);
    return s;
}

}  // namespace nebx
