// Shading graphs for the kernel tests, made and serialised by the materials' own code.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Data/shading_node_kernels.h"
#include "platform/softgpu/bindings.h"
#include "platform/softgpu/ray_context.h"
#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"

namespace nebx::testing {

struct NodeGraphBuilder {
    ShadingNode* node(const char* type, const char* output = "", int32_t resultType = kValueAColorTexture) {
        ShadingNode* n = graph->createNodeByName(type);
        EXPECT_NE(n, nullptr) << type;
        if (n) n->selectOutput(output, resultType);
        return n;
    }
    ShadingNodeParam* param(ShadingNode* n, const char* name) {
        ShadingNodeParam* p = n ? n->findParam(name) : nullptr;
        EXPECT_NE(p, nullptr) << name;
        static ShadingNodeParam scratch;
        if (!p) return &scratch;
        p->isSet = 1;
        return p;
    }
    // A texture input linked to a constant colour.
    void color(ShadingNode* n, const char* name, float r, float g, float b, float a = 1) {
        const float v[4] = {r, g, b, a};
        param(n, name)->link = graph->addAColorConstant(v);
    }
    // A float value, or a float texture input linked to a constant.
    void scalar(ShadingNode* n, const char* name, float v) {
        ShadingNodeParam* p = param(n, name);
        if (p->type == kValueFloatTexture)
            p->link = graph->addFloatConstant(v);
        else
            p->v.f[0] = v;
    }
    void integer(ShadingNode* n, const char* name, int32_t v) { param(n, name)->v.i = v; }
    // A TexColorConstant node of the colour and alpha.
    ShadingNode* constantColor(float r, float g, float b, float alpha) {
        ShadingNode* n = node("TexColorConstant");
        color(n, "color", r, g, b);
        scalar(n, "alpha", alpha);
        return n;
    }
    void link(ShadingNode* n, const char* name, ShadingNode* from) {
        param(n, name)->link = int32_t(from->index);
    }

    // A texture input of `n` evaluated as a sub-graph of its own, whose one node (of `type`)
    // it gives.
    ShadingNode* subTexture(ShadingNode* n, const char* name, const char* type) {
        auto* sub = new ShadingGraph(&manager, graph);  // the graph deletes its sub-graphs
        ShadingGraph::SubGraphEntry entry;
        entry.key = TsUtils::CharString(name);
        entry.graph = sub;
        graph->subGraphs.add(std::move(entry));
        ShadingNode* inner = sub->createNodeByName(type);
        EXPECT_NE(inner, nullptr) << type;
        if (!inner) return nullptr;
        inner->selectOutput("", kValueAColorTexture);
        inner->isOutput = 1;
        param(n, name)->subGraph = sub;
        return inner;
    }
    // Finalises the graph with `out` as its one result and serialises it; words start at
    // graph->startWord.
    void finish(ShadingNode* out) {
        if (finished) return;
        finished = true;
        out->isOutput = 1;
        graph->finalize("test", false);
        EXPECT_TRUE(graph->serialize(words, false, nullptr, false));
    }
    // Evaluates the graph (finished with `out` as its result) at uv of `point`, without a
    // pipeline (every node through the shared evaluator); false when the result is unset. The
    // alpha is -1 when unset.
    bool evaluate(ShadingNode* out, kernels::Vec3& result, float u = 0, float v = 0, float* alpha = nullptr) {
        const auto e = run(out, u, v);
        if (alpha) *alpha = e->isValid(uint32_t(out->slot) + 3) ? e->results[out->slot + 3] : -1.0f;
        return kernels::graphResult(*e, out->slot, false, result);
    }
    // The same for a graph whose result is one number.
    bool evaluateScalar(ShadingNode* out, float& result, float u = 0, float v = 0) {
        const auto e = run(out, u, v);
        kernels::Vec3 c;
        if (!kernels::graphResult(*e, out->slot, true, c)) return false;
        result = c.x;
        return true;
    }
    // The evaluation of the whole graph, or with leading set of its leading output's records.
    std::unique_ptr<kernels::GraphEvaluation> run(ShadingNode* out, float u, float v, bool leading = false) {
        finish(out);
        auto e = std::make_unique<kernels::GraphEvaluation>();
        e->words = data();
        e->wordCount = count();
        e->point = point;
        e->point.uvw[0] = u;
        e->point.uvw[1] = v;
        softgpu::Bindings none;
        softgpu::RayDispatch dispatch;
        dispatch.bindings = &none;
        softgpu::RayContext ctx(dispatch);
        EXPECT_TRUE(leading ? kernels::evaluateLeadingOutput(ctx, *e, uint32_t(graph->startWord))
                            : kernels::evaluateGraph(ctx, *e, uint32_t(graph->startWord), 0));
        e->ctx = nullptr;  // the context ends here
        return e;
    }

    const uint32_t* data() const { return words.items.begin(); }
    uint32_t count() const { return uint32_t(words.count); }

    TsUtils::Table<Device*> noDevices{-1};
    ShadingGraphManager manager{nullptr, noDevices};
    ShadingGraph* graph = manager.createGraph();
    NodeWords words;
    bool finished = false;
    kernels::ShadingPoint point{};  // the normal and view direction the graphs see
};

// A colour a graph gave, channel by channel.
inline void expectColor(const kernels::Vec3& got, kernels::Vec3 want, const char* what,
                        float tolerance = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

}  // namespace nebx::testing
