#include "src/passes/grid_overlay.h"

#include <cmath>
#include <cstring>

#include "platform/softgpu/raster.h"

namespace nebx {

namespace {

// ---- Kernels ------------------------------------------------------------------------------

struct GridFlip {
    int32_t flipHorizontal, flipVertical;
};
struct GridColor {
    float gridColor[3];
};

// Mirrors by the flip constants; 0.999 keeps the guides' border lines inside the target.
void gridVertex(const softgpu::VertexContext& c, const softgpu::VertexInput& in, softgpu::VertexOutput& out) {
    const GridFlip f = c.bindings->rootConstants<GridFlip>(0);
    out.position = {in.element[0].x * 0.999f * float(f.flipHorizontal),
                    in.element[0].y * 0.999f * float(f.flipVertical), in.element[0].z, 1.0f};
}

struct GridPixel {
    explicit GridPixel(const softgpu::Bindings& b) : color(b.cbuffer<GridColor>(0, 1)) {}
    void shade(softgpu::PixelQuad& q) const {
        for (int l = 0; l < 4; ++l) q.target[0][l] = {color.gridColor[0], color.gridColor[1], color.gridColor[2], 0.7f};
    }
    GridColor color;
};

void registerKernels() {
    softgpu::registerVertexShader("nebx_grid_overlay_vs", gridVertex, 0);
    softgpu::registerPixelShader("nebx_grid_overlay_ps", softgpu::quadKernel<GridPixel>);
}

constexpr softgpu::KernelBlob kGridVertex = softgpu::vertexShaderBlob("nebx_grid_overlay_vs", registerKernels);
constexpr softgpu::KernelBlob kGridPixel = softgpu::pixelShaderBlob("nebx_grid_overlay_ps", registerKernels);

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
}

void GridOverlay::appendGoldenSpiral() {
    const int32_t first = mesh.vertices.count();
    // The corners the twelve quarter-ellipse arcs run between, from the frame's corner inward,
    // and the segments each arc takes.
    static const double corner[13][2] = {{-1, -1},        {0.235, 1},       {1, -0.235},      {0.527, -1},
                                         {0.235, -0.527}, {0.416, -0.235},  {0.527, -0.416},  {0.458, -0.527},
                                         {0.416, -0.458}, {0.441, -0.416},  {0.458, -0.444},  {0.45, -0.458},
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
    auto segment = [&](int i) { addLine(mesh, float(points[i][0]), float(points[i][1]), float(points[i + 1][0]), float(points[i + 1][1])); };
    segment(0);
    for (int i = n - 2; i >= 1; --i) segment(i);
    static const float lines[11][4] = {
        {0.441f, -0.458f, 0.441f, -0.416f}, {0.458f, -0.458f, 0.416f, -0.458f}, {0.441f, -0.444f, 0.458f, -0.444f},
        {0.45f, -0.444f, 0.45f, -0.458f},   {0.458f, -0.416f, 0.458f, -0.527f}, {0.416f, -0.416f, 0.527f, -0.416f},
        {0.416f, -0.527f, 0.416f, -0.235f}, {0.527f, -0.527f, 0.235f, -0.527f}, {0.527f, -0.235f, 0.527f, -1},
        {0.235f, -0.235f, 1, -0.235f},      {0.235f, -1, 0.235f, 1}};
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
        d.rootConstantCount = 2;
        d.constantBufferSizes.add(12);
        d.visibility = kVisibilityAll;
        d.topology = softgpu::PrimitiveTopology::LineList;
        d.topologyType = softgpu::PrimitiveTopologyType::Line;
        helper->createGraphicsPass(pass, {&kGridPixel, sizeof kGridPixel}, {&kGridVertex, sizeof kGridVertex},
                                   &mesh.vertexBufferView, &mesh.indexBufferView, d);
    }
    if (pass.pipelineState) pass.pipelineState->setName("gridOverlayPipelineState");
    if (pass.rootSignature) pass.rootSignature->setName("gridOverlayPass");
    pass.setFullViewport(width, height);
}

void GridOverlay::render(TrackedResource& target, int32_t clear) {
    if (!helper || !pass) return;
    if (clear == 1) {
        const float none[4] = {0, 0, 0, 0};
        helper->clearRenderTarget(target, none);
    }
    pass.setConstant(0, int32_t(flipHorizontal ? -1 : 1));
    pass.setConstant(1, int32_t(flipVertical ? -1 : 1));
    pass.updateConstantBuffer(0, lineColor);
    pass.outputs[0] = &target;
    pass.setFullViewport(target.width ? target.width : width, target.height ? target.height : height);
    const int32_t g = guideIndex >= 0 && guideIndex < kGuideCount ? guideIndex : 0;
    pass.draw(guides[g]);
}

}  // namespace nebx
