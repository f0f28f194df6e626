// Node records and graph blocks in the node data words.
#include <cstring>

#include "Data/records/shading_graph_nodes.h"
#include "sdkutils/log/log.h"
#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"

namespace nebx {

namespace {

constexpr uint32_t kEndWord = kGraphEndWord;
constexpr int32_t kLogBlockBytes = 30000;

uint32_t bitsOf(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Words of one texture input or texture-list element.
int32_t textureWidth(int32_t type, bool subGraph) {
    if (subGraph) return 1;
    switch (type) {
        case kValueVectorTexture:
            return 3;
        case kValueAColorTexture:
        case kValueAColorTextureList:
            return 4;
        default:
            return 1;
    }
}

int32_t listElementWidth(int32_t type, bool subGraph) {
    switch (type) {
        case kValueIntList:
        case kValueFloatList:
            return 1;
        case kValueColorList:
        case kValueVectorList:
            return 3;
        case kValueFloatTextureList:
        case kValueAColorTextureList:
            return textureWidth(type, subGraph);
        default:
            return 0;
    }
}

}  // namespace

int32_t NodeWords::grow(int32_t n) {
    const int32_t start = count;
    if (items.count() < start + n) items.setCount(start + n);
    for (int32_t i = start; i < start + n; ++i) items[i] = 0;
    count = start + n;
    return start;
}

void NodeWords::setCount(int32_t c) {
    if (c < 0) c = 0;
    if (items.count() < c) items.setCount(c);
    count = c;
}

void ShadingNode::serialize(NodeWords& out) {
    const int32_t nodeCount = graph->nodes.count();
    int32_t n = type->staticSize;
    TsUtils::Table<int32_t> maskOffsets{-1}, dataOffsets{-1};
    maskOffsets.setCount(paramCount);
    dataOffsets.setCount(paramCount);
    for (int32_t k = 0; k < paramCount; ++k) {
        const ShadingNodeParam& value = params[k];
        if (!value.isList()) continue;
        if (value.isTextureList()) {
            maskOffsets[k] = n;
            n += (value.count + 31) / 32;
        }
        dataOffsets[k] = n;
        n += value.count * listElementWidth(value.type, type->params[k].subGraph);
    }
    const int32_t start = out.grow(n);
    recordEnd = start + n;
    uint32_t* w = out.items.begin() + start;

    w[0] = uint32_t(type->index);
    w[1] = uint32_t(n);
    w[2] = uint32_t(slot);
    if (type->outputCount > 1) w[3] = uint32_t(outputId);
    if (type->outputsDifferInWidth) w[4] = uint32_t(outputWidth);
    if (type->hasSubGraphParam) w[5] = uint32_t(graph->slotsUsed);

    // One texture input: a sub-graph's start, a node's result slot (connected) or the words
    // of a constant. A link that names neither a node of this graph nor a constant of its
    // table reads as zero and is not connected.
    auto writeTexture = [&](uint32_t* at, int32_t width, bool subGraphParam, ShadingGraph* sub,
                            int32_t link) {
        if (subGraphParam) {
            at[0] = sub && sub->singleResultAtSlot0 ? uint32_t(sub->startWord) : kEndWord;
            return false;
        }
        if (link >= 0 && link < nodeCount) {
            at[0] = uint32_t(graph->nodes[link]->slot);
            return true;
        }
        if (const float* c = graph->constantValue(link)) std::memcpy(at, c, size_t(width) * 4);
        return false;
    };

    for (int32_t k = 0; k < paramCount; ++k) {
        const NodeParamDesc& desc = type->params[k];
        ShadingNodeParam& value = params[k];
        if (desc.presentWord > 0 && value.isSet) w[desc.presentWord] |= desc.presentBit;
        uint32_t* at = w + desc.offset;
        switch (value.type) {
            case kValueInt:
                at[0] = uint32_t(value.v.i);
                break;
            case kValueFloat:
                at[0] = bitsOf(value.v.f[0]);
                break;
            case kValueBool:
                at[0] = value.v.b ? 1u : 0u;
                break;
            case kValueColor:
            case kValueVector:
                std::memcpy(at, value.v.f, 12);
                break;
            case kValueAColor:
                std::memcpy(at, value.v.f, 16);
                break;
            case kValueMatrix:
            case kValueTransform: {
                const float* m = value.matrix();
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) at[3 * r + c] = bitsOf(m[3 * c + r]);
                if (value.type == kValueTransform) std::memcpy(at + 9, m + 9, 12);
                break;
            }
            case kValueFloatTexture:
            case kValueVectorTexture:
            case kValueAColorTexture:
                if (writeTexture(at, textureWidth(value.type, false), desc.subGraph, value.subGraph,
                                 value.link) &&
                    desc.connectedBit)
                    w[desc.connectedWord] |= desc.connectedBit;
                break;
            case kValueIntList:
            case kValueFloatList:
            case kValueColorList:
            case kValueVectorList:
                at[0] = uint32_t(value.count);
                at[1] = uint32_t(dataOffsets[k]);
                if (value.count > 0)
                    std::memcpy(w + dataOffsets[k], value.data,
                                size_t(value.count) * size_t(listElementWidth(value.type, false)) * 4);
                break;
            case kValueFloatTextureList:
            case kValueAColorTextureList: {
                at[0] = uint32_t(value.count);
                at[1] = uint32_t(dataOffsets[k]);
                at[2] = uint32_t(maskOffsets[k]);
                const int32_t width = listElementWidth(value.type, desc.subGraph);
                for (int32_t e = 0; e < value.count; ++e) {
                    const ShadingTexElement& element = value.elements()[e];
                    if (writeTexture(w + dataOffsets[k] + e * width, width, desc.subGraph, element.subGraph,
                                     element.link))
                        w[maskOffsets[k] + e / 32] |= 1u << (e % 32);
                }
                break;
            }
            default:
                break;
        }
    }
}

bool ShadingGraph::serialize(NodeWords& words, bool onlyChanged, uint8_t* fullRewrite, bool verbose) {
    if (!finalized || cycle || cannotFit || nodes.count() == 0) {
        startWord = endWord = -1;
        return false;
    }
    for (SubGraphEntry& entry : subGraphs) entry.graph->serialize(words, onlyChanged, fullRewrite, verbose);

    const bool full = !onlyChanged || (fullRewrite && *fullRewrite);
    if (!full && !changed && endWord >= 0) {
        words.setCount(endWord);
        return true;
    }
    startWord = words.count;
    // A sub-graph's header, or a main graph's that says where its leading output's records end.
    const bool leads = !isSubGraph && leadingRecords > 0 && leadingRecords <= order.count();
    if (isSubGraph || leads) {
        const int32_t at = words.grow(2);
        words.items[at + 1] = 2;
    }
    for (int32_t k = 0; k < order.count(); ++k) {
        ShadingNode* node = nodes[order[k]];
        if (node->changed && node->type->prepare) {
            uint32_t flags = 0;
            node->type->prepare(this, node, node->params, node->outputId, &flags);
        }
        if (!onlyChanged || (fullRewrite && *fullRewrite) || node->recordEnd < 0) {
            node->serialize(words);
        } else if (node->changed) {
            const int32_t oldEnd = node->recordEnd;
            node->serialize(words);
            if (node->recordEnd != oldEnd && fullRewrite) *fullRewrite = 1;
        } else {
            words.setCount(node->recordEnd);
        }
        node->changed = 0;
        if (leads && k + 1 == leadingRecords) words.items[startWord] = uint32_t(words.count - startWord);
    }
    const int32_t at = words.grow(1);
    words.items[at] = kEndWord;
    endWord = words.count;
    const int32_t bytes = (endWord - startWord) * 4;
    if (verbose && bytes > kLogBlockBytes)
        ::logDev("Serialized shading graph size : %5d bytes (%s)", bytes,
                 name.c_str() && *name.c_str() ? name.c_str() : "unknown");
    changed = 0;
    return true;
}

}  // namespace nebx
