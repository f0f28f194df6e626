// Small hand-made node types for the graph tests, and a capture of every log line.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sdkutils/log/log_capture_test.h"
#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"

namespace nebx::testing {

// Collects every log line (level, text) while it lives.
using GraphLogCapture = ::kestrix::testing::LogCapture;

// Node types of the tests' own (not registered), with the given parameters and outputs;
// indices count up from 0 in order of making.
struct TestTypes {
    std::vector<std::unique_ptr<ShadingNodeType>> types;
    std::vector<std::unique_ptr<std::vector<NodeOutputDesc>>> outputs;

    ShadingNodeType* make(const char* name, int32_t staticSize, std::vector<NodeParamDesc> paramList,
                          std::vector<NodeOutputDesc> outputList, NodePassThroughFn passThrough = nullptr,
                          NodePrepareFn prepare = nullptr) {
        outputs.push_back(std::make_unique<std::vector<NodeOutputDesc>>(std::move(outputList)));
        auto type = std::make_unique<ShadingNodeType>();
        type->index = int32_t(types.size());
        type->family = 2;
        type->name = name;
        type->staticSize = staticSize;
        type->paramCount = int32_t(paramList.size());
        type->params = std::make_unique<NodeParamDesc[]>(paramList.size());
        for (size_t i = 0; i < paramList.size(); ++i) {
            type->params[i] = paramList[i];
            type->hasSubGraphParam = type->hasSubGraphParam || paramList[i].subGraph;
        }
        type->outputCount = int32_t(outputs.back()->size());
        type->outputs = outputs.back()->data();
        for (int32_t i = 1; i < type->outputCount; ++i)
            if (type->outputs[i].width != type->outputs[i - 1].width) type->outputsDifferInWidth = true;
        type->isPassThrough = passThrough;
        type->prepare = prepare;
        types.push_back(std::move(type));
        return types.back().get();
    }
    static NodeOutputDesc output(int32_t width, const char* name = "", int32_t id = 0) {
        return NodeOutputDesc{name, id, width, width == 1 ? 9 : width == 3 ? 10 : 11};
    }
    static NodeParamDesc param(const char* name, int32_t type, int32_t offset, int32_t connectedWord = 0,
                               uint32_t connectedBit = 0, int32_t presentWord = 0, uint32_t presentBit = 0) {
        return NodeParamDesc{name, type, offset, connectedWord, connectedBit, presentWord, presentBit,
                             -1,   0,    0};
    }
};

// Links node parameter k of `to` to node `from`.
inline void link(ShadingNode* to, int32_t k, const ShadingNode* from) {
    to->params[k].link = int32_t(from->index);
}

}  // namespace nebx::testing
