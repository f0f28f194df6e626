#include "src/passes/grid_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/softgpu/raster.h"

namespace nebx {

namespace {

// ---- Kernels ------------------------------------------------------------------------------

struct GridConstants {
    int32_t flipHorizontal, flipVertical;
    int32_t targetWidth, targetHeight;
    int32_t lineWidth;  // the band's width in target pixels
};
struct GridColor {
    float gridColor[3];
};

struct Pixel2 {
    float x, y;
};

// One corner of a line's band (the vertex's role is its index modulo kBandVertices). The line
// runs from the position to the texture coordinate, mirrored by the flip constants; 0.999
// keeps the guides' border lines inside the target. In target pixels (y down) its one-pixel
// line covers half a pixel either side across its major axis; widened by h pixels both ways
// that is the rectangle of half sizes (h, h + 1/2) (x-major) around every point of the line,
// drawn as the rectangles at both ends and the strip swept by the rectangle's two corners
// farthest from the line. With h = 0 the ends are empty and the strip is the one-pixel line.
// h = (width - 1) / 2: a whole number for an odd width, and for an even one the band covers
// as many rows or columns across as the width, its centre half a pixel off the thin line's.
void gridVertex(const softgpu::VertexContext& c, const softgpu::VertexInput& in, softgpu::VertexOutput& out) {
    const GridConstants k = c.bindings->rootConstants<GridConstants>(0);
    const float w = float(std::max(k.targetWidth, 1)), h = float(std::max(k.targetHeight, 1));
    const float fx = 0.999f * float(k.flipHorizontal), fy = 0.999f * float(k.flipVertical);
    const Pixel2 a{(in.element[0].x * fx + 1.0f) * 0.5f * w, (1.0f - in.element[0].y * fy) * 0.5f * h};
    const Pixel2 b{(in.element[1].x * fx + 1.0f) * 0.5f * w, (1.0f - in.element[1].y * fy) * 0.5f * h};
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float r = float(std::max(k.lineWidth, 1) - 1) * 0.5f;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const float hx = xMajor ? r : r + 0.5f, hy = xMajor ? r + 0.5f : r;
    const uint32_t role = in.vertexId % uint32_t(GridOverlay::kBandVertices);
    const uint32_t quad = role / 4, corner = role % 4;
    Pixel2 q[4];
    if (quad < 2) {
        const Pixel2 e = quad == 0 ? a : b;
        q[0] = {e.x - hx, e.y - hy}, q[1] = {e.x + hx, e.y - hy};
        q[2] = {e.x + hx, e.y + hy}, q[3] = {e.x - hx, e.y + hy};
    } else {
        const float ox = (dy >= 0.0f ? -hx : hx), oy = (dx >= 0.0f ? hy : -hy);
        q[0] = {a.x + ox, a.y + oy}, q[1] = {b.x + ox, b.y + oy};
        q[2] = {b.x - ox, b.y - oy}, q[3] = {a.x - ox, a.y - oy};
    }
    // Clockwise on the screen whatever the line's direction and mirroring (back faces are culled).
    const float area = (q[1].x - q[0].x) * (q[2].y - q[0].y) - (q[2].x - q[0].x) * (q[1].y - q[0].y);
    if (area < 0.0f) std::swap(q[1], q[3]);
    const Pixel2 p = q[corner];
    out.position = {p.x / w * 2.0f - 1.0f, 1.0f - p.y / h * 2.0f, 0.0f, 1.0f};
}

struct GridPixel {
    explicit GridPixel(const softgpu::Bindings& b) : color(b.cbuffer<GridColor>(0, 1)) {}
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l)
            q.target[0][l] = {color.gridColor[0], color.gridColor[1], color.gridColor[2], 0.7f};
    }
    GridColor color;
};

void registerGridKernels() {
    softgpu::registerVertexShader("nebx_grid_overlay_vs", gridVertex, 0);
    softgpu::registerPixelShader("nebx_grid_overlay_ps", softgpu::quadKernel<GridPixel>);
}

constexpr softgpu::KernelBlob kGridVertex =
    softgpu::vertexShaderBlob("nebx_grid_overlay_vs", registerGridKernels);
constexpr softgpu::KernelBlob kGridPixel =
    softgpu::pixelShaderBlob("nebx_grid_overlay_ps", registerGridKernels);

// ---- Guides -------------------------------------------------------------------------------

void addLine(OverlayMesh& m, float x0, float y0, float x1, float y1) {
    m.vertices.add({x0, y0, 0, 1, 1});
    m.vertices.add({x1, y1, 0, 1, 1});
}

float round3(double v) { return float(std::round(v * 1000.0) / 1000.0); }

}  // namespace

void GridOverlay::buildGuides() {
    mesh.vertices.clear();
    mesh.indices.clear();
    auto guide = [&](int32_t index, auto&& append) {
        const int32_t first = mesh.vertices.count();
        append();
        for (int32_t i = first; i < mesh.vertices.count(); ++i) mesh.indices.add(uint32_t(i));
        guides[index].clear();
        guides[index].add(DrawRange{uint32_t(mesh.vertices.count() - first), uint32_t(first), 0, 0, 0});
    };
    guide(0, [&] {
        addLine(mesh, 1, -0.333f, -1, -0.333f);
        addLine(mesh, 0.333f, -1, 0.333f, 1);
        addLine(mesh, 1, 0.333f, -1, 0.333f);
        addLine(mesh, -0.333f, -1, -0.333f, 1);
    });
    guide(1, [&] {
        addLine(mesh, 1, 0, -1, 0);
        addLine(mesh, 0, -1, 0, 1);
    });
    appendGoldenSpiral();
    guide(3, [&] {
        addLine(mesh, -1, -0.235f, 1, -0.235f);
        addLine(mesh, 0.235f, -1, 0.235f, 1);
        addLine(mesh, 1, 0.235f, -1, 0.235f);
        addLine(mesh, -0.235f, 1, -0.235f, -1);
    });
    guide(4, [&] {
        addLine(mesh, 1, 1, -1, -1);
        addLine(mesh, 1, -1, -1, 1);
    });
    buildBands();
}

void GridOverlay::buildBands() {
    bands.vertices.clear();
    bands.indices.clear();
    static const uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
    const int32_t lines = mesh.vertices.count() / 2;
    for (int32_t l = 0; l < lines; ++l) {
        const OverlayVertex& a = mesh.vertices[2 * l];
        const OverlayVertex& b = mesh.vertices[2 * l + 1];
        const uint32_t first = uint32_t(bands.vertices.count());
        for (int32_t v = 0; v < kBandVertices; ++v) bands.vertices.add({a.x, a.y, 0.0f, b.x, b.y});
        for (uint32_t quad = 0; quad < 3; ++quad)
            for (uint32_t i : kQuad) bands.indices.add(first + quad * 4 + i);
    }
    // The guides' line ranges as band ranges (their lines are consecutive vertex pairs).
    for (int32_t g = 0; g < kGuideCount; ++g) {
        bandGuides[g].clear();
        for (const DrawRange& r : guides[g])
            bandGuides[g].add(DrawRange{r.indexCount / 2 * uint32_t(kBandIndices),
                                        r.firstIndex / 2 * uint32_t(kBandIndices), 0, 0, 0});
    }
}

void GridOverlay::appendGoldenSpiral() {
    const int32_t first = mesh.vertices.count();
    // The corners the twelve quarter-ellipse arcs run between, from the frame's corner inward,
    // and the segments each arc takes.
    static const double corner[13][2] = {{-1, -1},        {0.235, 1},      {1, -0.235},     {0.527, -1},
                                         {0.235, -0.527}, {0.416, -0.235}, {0.527, -0.416}, {0.458, -0.527},
                                         {0.416, -0.458}, {0.441, -0.416}, {0.458, -0.444}, {0.45, -0.458},
                                         {0.441, -0.444}};
    static const int segments[12] = {96, 63, 37, 17, 19, 13, 10, 7, 8, 10, 6, 6};
    double points[293][2];
    int n = 0;
    for (int arc = 0; arc < 12; ++arc) {
        const double* s = corner[arc];
        const double* e = corner[arc + 1];
        // Odd arcs (first, third, ...) start level with their centre and end above or below
        // it; even arcs the other way round.
        const bool levelStart = arc % 2 == 0;
        const double cx = levelStart ? e[0] : s[0], cy = levelStart ? s[1] : e[1];
        const double rx = levelStart ? s[0] - cx : e[0] - cx, ry = levelStart ? e[1] - cy : s[1] - cy;
        for (int i = arc == 0 ? 0 : 1; i <= segments[arc]; ++i) {
            const double t = double(i) / segments[arc] * 1.5707963267948966;
            const double c = std::cos(t), sn = std::sin(t);
            points[n][0] = round3(levelStart ? cx + rx * c : cx + rx * sn);
            points[n][1] = round3(levelStart ? cy + ry * sn : cy + ry * c);
            ++n;
        }
    }
    // Each segment outer point first; the one at the frame's corner first, then from the
    // innermost outward.
    auto segment = [&](int i) {
        addLine(mesh, float(points[i][0]), float(points[i][1]), float(points[i + 1][0]),
                float(points[i + 1][1]));
    };
    segment(0);
    for (int i = n - 2; i >= 1; --i) segment(i);
    static const float lines[11][4] = {{0.441f, -0.458f, 0.441f, -0.416f},
                                       {0.458f, -0.458f, 0.416f, -0.458f},
                                       {0.441f, -0.444f, 0.458f, -0.444f},
                                       {0.45f, -0.444f, 0.45f, -0.458f},
                                       {0.458f, -0.416f, 0.458f, -0.527f},
                                       {0.416f, -0.416f, 0.527f, -0.416f},
                                       {0.416f, -0.527f, 0.416f, -0.235f},
                                       {0.527f, -0.527f, 0.235f, -0.527f},
                                       {0.527f, -0.235f, 0.527f, -1},
                                       {0.235f, -0.235f, 1, -0.235f},
                                       {0.235f, -1, 0.235f, 1}};
    for (const auto& l : lines) addLine(mesh, l[0], l[1], l[2], l[3]);
    for (int32_t i = first; i < mesh.vertices.count(); ++i) mesh.indices.add(uint32_t(i));
    guides[2].clear();
    guides[2].add(DrawRange{uint32_t(mesh.vertices.count() - first), uint32_t(first), 0, 0, 0});
}

void GridOverlay::createPass() {
    if (!helper) return;
    if (!pass.rootSignature) {
        RenderPassDesc d;
        d.renderTargetFormats.add(softgpu::Format::R8G8B8A8Unorm);
        d.rootConstantCount = 5;
        d.constantBufferSizes.add(12);
        d.visibility = kVisibilityAll;
        d.topology = softgpu::PrimitiveTopology::TriangleList;
        d.topologyType = softgpu::PrimitiveTopologyType::Triangle;
        helper->createGraphicsPass(pass, {&kGridPixel, sizeof kGridPixel}, {&kGridVertex, sizeof kGridVertex},
                                   &bands.vertexBufferView, &bands.indexBufferView, d);
    }
    if (pass.pipelineState) pass.pipelineState->setName("gridOverlayPipelineState");
    if (pass.rootSignature) pass.rootSignature->setName("gridOverlayPass");
    pass.setFullViewport(width, height);
}

int32_t GridOverlay::drawnWidth() const {
    // An even width draws the odd width below it; on a scaled display that width in logical
    // pixels, as the nearest whole number of device pixels.
    const int32_t odd = (std::clamp(lineWidth, 1, kMaxLineWidth) - 1) / 2 * 2 + 1;
    if (!(pixelRatio > 0) || !std::isfinite(pixelRatio) || pixelRatio == 1) return odd;
    return std::max(int32_t(std::lround(float(odd) * pixelRatio)), 1);
}

void GridOverlay::render(TrackedResource& target, int32_t clear) {
    if (!helper || !pass) return;
    if (clear == 1) {
        const float none[4] = {0, 0, 0, 0};
        helper->clearRenderTarget(target, none);
    }
    const uint32_t w = target.width ? target.width : width, h = target.height ? target.height : height;
    pass.setConstant(0, int32_t(flipHorizontal ? -1 : 1));
    pass.setConstant(1, int32_t(flipVertical ? -1 : 1));
    pass.setConstant(2, int32_t(w));
    pass.setConstant(3, int32_t(h));
    pass.setConstant(4, drawnWidth());
    pass.updateConstantBuffer(0, lineColor);
    pass.outputs[0] = &target;
    pass.setFullViewport(w, h);
    const int32_t g = guideIndex >= 0 && guideIndex < kGuideCount ? guideIndex : 0;
    pass.draw(bandGuides[g]);
}

}  // namespace nebx
