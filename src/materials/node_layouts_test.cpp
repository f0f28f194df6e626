#include "src/materials/node_layouts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace nebx;

namespace {

// The registration table: name, family, static size, callbacks, parameter and output counts.
struct RegistryRow {
    const char* name;
    int32_t family;
    int32_t staticSize;
    uint32_t callbacks;
    int32_t params;
    int32_t outputs;
};

const RegistryRow kRegistry[] = {
#include "src/materials/testdata/node_layouts_registry.inc"
};

// Every parameter's columns, in the order of the layouts.
struct GoldenParam {
    const char* type;
    const char* name;
    int32_t valueType;
    int32_t offset;
    int32_t connectedWord;
    uint32_t connectedBit;
    int32_t presentWord;
    uint32_t presentBit;
    int32_t pluginParamIndex;
    int32_t subGraph;
    int32_t mainInput;
};

const GoldenParam kGoldenParams[] = {
#include "src/materials/testdata/node_layouts_golden.inc"
};

const NodeTypeLayout& layoutOf(const char* name) {
    for (const NodeTypeLayout& l : nodeTypeLayouts())
        if (std::strcmp(l.name, name) == 0) return l;
    ADD_FAILURE() << "no layout " << name;
    return nodeTypeLayouts()[0];
}

const NodeParamDesc* paramOf(const NodeTypeLayout& l, const char* name) {
    for (int32_t i = 0; i < l.paramCount; ++i)
        if (std::strcmp(l.params[i].name, name) == 0) return &l.params[i];
    return nullptr;
}

bool outputsDifferInWidth(const NodeTypeLayout& l) {
    for (int32_t i = 1; i < l.outputCount; ++i)
        if (l.outputs[i].width != l.outputs[i - 1].width) return true;
    return false;
}

bool hasSubGraphParam(const NodeTypeLayout& l) {
    for (int32_t i = 0; i < l.paramCount; ++i)
        if (l.params[i].subGraph) return true;
    return false;
}

bool singleBit(uint32_t b) { return b != 0 && (b & (b - 1)) == 0; }

// Where a parameter's value and its flag bits are in the record.
struct ParamWords {
    int32_t valueType, offset, connectedWord;
    uint32_t connectedBit;
    int32_t presentWord;
    uint32_t presentBit;
    int32_t subGraph;
};

void expectWords(const NodeParamDesc& p, const ParamWords& w) {
    EXPECT_EQ(p.valueType, w.valueType);
    EXPECT_EQ(p.offset, w.offset);
    EXPECT_EQ(p.connectedWord, w.connectedWord);
    EXPECT_EQ(p.connectedBit, w.connectedBit);
    EXPECT_EQ(p.presentWord, w.presentWord);
    EXPECT_EQ(p.presentBit, w.presentBit);
    EXPECT_EQ(p.subGraph, w.subGraph);
}

}  // namespace

TEST(NodeLayouts, MatchTheRegistrationTableInIndexOrder) {
    std::span<const NodeTypeLayout> layouts = nodeTypeLayouts();
    ASSERT_EQ(layouts.size(), std::size(kRegistry));
    ASSERT_EQ(layouts.size(), 105u);
    for (size_t i = 0; i < layouts.size(); ++i) {
        const NodeTypeLayout& l = layouts[i];
        const RegistryRow& r = kRegistry[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(l.index, int32_t(i));
        EXPECT_STREQ(l.name, r.name);
        EXPECT_EQ(l.family, r.family);
        EXPECT_EQ(l.staticSize, r.staticSize);
        EXPECT_EQ(l.callbacks, r.callbacks);
        EXPECT_EQ(l.paramCount, r.params);
        EXPECT_EQ(l.outputCount, r.outputs);
    }
}

TEST(NodeLayouts, EveryParameterKeepsItsWordsAndBits) {
    size_t k = 0;
    for (const NodeTypeLayout& l : nodeTypeLayouts()) {
        for (int32_t i = 0; i < l.paramCount; ++i, ++k) {
            ASSERT_LT(k, std::size(kGoldenParams)) << l.name;
            const GoldenParam& g = kGoldenParams[k];
            const NodeParamDesc& p = l.params[i];
            SCOPED_TRACE(std::string(g.type) + "." + g.name);
            EXPECT_STREQ(l.name, g.type);
            EXPECT_STREQ(p.name, g.name);
            expectWords(p, {g.valueType, g.offset, g.connectedWord, g.connectedBit, g.presentWord,
                            g.presentBit, g.subGraph});
            EXPECT_EQ(p.pluginParamIndex, g.pluginParamIndex);
            EXPECT_EQ(p.mainInput, g.mainInput);
        }
    }
    EXPECT_EQ(k, std::size(kGoldenParams));
}

// Every record word has one owner: the header words the type writes, its flags words and
// its parameters; each flags bit is one bit and set by one parameter only, and the
// parameters end at the static size.
TEST(NodeLayouts, EveryLayoutFitsItsStaticSizeWithoutOverlaps) {
    for (const NodeTypeLayout& l : nodeTypeLayouts()) {
        SCOPED_TRACE(l.name);
        std::vector<std::string> owner(size_t(l.staticSize));
        auto claim = [&](int32_t word, const std::string& who) {
            ASSERT_GE(word, 0);
            ASSERT_LT(word, l.staticSize) << who;
            EXPECT_TRUE(owner[size_t(word)].empty() || owner[size_t(word)] == "flags")
                << "word " << word << " of " << who << " taken by " << owner[size_t(word)];
            if (owner[size_t(word)].empty()) owner[size_t(word)] = who;
        };
        for (int32_t w = 0; w < 3; ++w) claim(w, "header");
        if (l.outputCount > 1) claim(3, "output id");
        if (outputsDifferInWidth(l)) claim(4, "output width");
        if (hasSubGraphParam(l)) claim(5, "local-slot count");

        std::set<std::pair<int32_t, uint32_t>> bits;
        for (int32_t i = 0; i < l.paramCount; ++i) {
            const NodeParamDesc& p = l.params[i];
            for (auto [word, bit] :
                 {std::pair{p.connectedWord, p.connectedBit}, {p.presentWord, p.presentBit}}) {
                if (word == 0) {
                    EXPECT_EQ(bit, 0u) << p.name;
                    continue;
                }
                EXPECT_TRUE(singleBit(bit)) << p.name;
                EXPECT_TRUE(bits.insert({word, bit}).second) << p.name << " reuses bit " << bit;
                ASSERT_LT(word, l.staticSize) << p.name;
                EXPECT_TRUE(owner[size_t(word)].empty() || owner[size_t(word)] == "flags")
                    << "flags word " << word << " of " << p.name << " taken by " << owner[size_t(word)];
                owner[size_t(word)] = "flags";
            }
            // Only texture inputs and texture-list elements can be linked to a node.
            if (p.connectedWord) {
                EXPECT_TRUE(isNodeTextureType(p.valueType)) << p.name;
            }
            if (p.subGraph) {
                EXPECT_TRUE(isNodeTextureType(p.valueType) || p.valueType == kValueAColorTextureList)
                    << p.name;
            }
        }
        int32_t end = 0;
        for (int32_t i = 0; i < l.paramCount; ++i) {
            const NodeParamDesc& p = l.params[i];
            const int32_t words = nodeValueWords(p.valueType, p.subGraph != 0);
            ASSERT_GT(words, 0) << p.name;
            EXPECT_GT(p.offset, end - 1) << p.name << " is out of record order";
            for (int32_t w = p.offset; w < p.offset + words; ++w) {
                ASSERT_LT(w, l.staticSize) << p.name;
                EXPECT_TRUE(owner[size_t(w)].empty())
                    << "word " << w << " of " << p.name << " taken by " << owner[size_t(w)];
                owner[size_t(w)] = p.name;
            }
            end = p.offset + words;
        }
        EXPECT_EQ(end, l.staticSize);
    }
}

TEST(NodeLayouts, OutputsAreNumberedWithTheWidthOfTheirResultType) {
    const std::map<int32_t, int32_t> widths = {
        {kValueFloatTexture, 1}, {kValueVectorTexture, 3}, {kValueAColorTexture, 4}};
    for (const NodeTypeLayout& l : nodeTypeLayouts()) {
        SCOPED_TRACE(l.name);
        ASSERT_GT(l.outputCount, 0);
        EXPECT_STREQ(l.outputs[0].name, "");
        for (int32_t i = 0; i < l.outputCount; ++i) {
            EXPECT_EQ(l.outputs[i].outputId, i);
            ASSERT_TRUE(widths.count(l.outputs[i].resultType)) << i;
            EXPECT_EQ(l.outputs[i].width, widths.at(l.outputs[i].resultType)) << i;
        }
    }
}

TEST(NodeLayouts, ValueWordsFollowTheValueType) {
    struct Case {
        int32_t type;
        int32_t words, subGraphWords, elementWords, subGraphElementWords;
    };
    const Case cases[] = {
        {kValueInt, 1, 1, 0, 0},
        {kValueFloat, 1, 1, 0, 0},
        {kValueBool, 1, 1, 0, 0},
        {kValueColor, 3, 3, 0, 0},
        {kValueVector, 3, 3, 0, 0},
        {kValueAColor, 4, 4, 0, 0},
        {kValueMatrix, 9, 9, 0, 0},
        {kValueTransform, 12, 12, 0, 0},
        {kValueFloatTexture, 1, 1, 0, 0},
        {kValueVectorTexture, 3, 1, 0, 0},
        {kValueAColorTexture, 4, 1, 0, 0},
        {kValueIntList, 2, 2, 1, 1},
        {kValueFloatList, 2, 2, 1, 1},
        {kValueColorList, 2, 2, 3, 3},
        {kValueVectorList, 2, 2, 3, 3},
        {kValueFloatTextureList, 3, 3, 1, 1},
        {kValueAColorTextureList, 3, 3, 4, 1},
        {0, 0, 0, 0, 0},
        {18, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(nodeValueWords(c.type, false), c.words);
        EXPECT_EQ(nodeValueWords(c.type, true), c.subGraphWords);
        EXPECT_EQ(nodeListElementWords(c.type, false), c.elementWords);
        EXPECT_EQ(nodeListElementWords(c.type, true), c.subGraphElementWords);
        EXPECT_EQ(isNodeListType(c.type), c.elementWords > 0);
    }
}

TEST(NodeLayouts, HeaderAndFlagsWordsOfTheEdgeTypes) {
    // Two outputs of widths 4 and 3: header words 0 to 4, word 5 unused, parameters from 6.
    const NodeTypeLayout& channel = layoutOf("UVWGenChannel");
    EXPECT_EQ(channel.staticSize, 62);
    EXPECT_TRUE(outputsDifferInWidth(channel));
    EXPECT_FALSE(hasSubGraphParam(channel));
    EXPECT_EQ(channel.params[0].offset, 6);
    EXPECT_STREQ(channel.outputs[1].name, "uvw_coords");

    // No flags word: the parameters start right after the three fixed header words.
    for (const char* name : {"UVWGenObject", "UVWGenBercon"}) {
        const NodeTypeLayout& l = layoutOf(name);
        EXPECT_EQ(l.params[0].offset, 3) << name;
        for (int32_t i = 0; i < l.paramCount; ++i) {
            EXPECT_EQ(l.params[i].connectedWord, 0) << name;
            EXPECT_EQ(l.params[i].presentWord, 0) << name;
        }
    }

    // Same-width outputs carry the output id only; mixed widths carry both.
    EXPECT_FALSE(outputsDifferInWidth(layoutOf("Float3ToAColor")));
    EXPECT_EQ(layoutOf("Float3ToAColor").outputCount, 2);
    EXPECT_TRUE(outputsDifferInWidth(layoutOf("TexAColorOp")));

    // Sub-graph inputs take one word each (word 5 is the header's, flags go to word 6);
    // flag bits run up to the top of the word; texture lists carry no flag bits.
    EXPECT_TRUE(hasSubGraphParam(layoutOf("TexTriPlanar")));
    struct ParamCase {
        const char* type;
        const char* param;
        ParamWords words;
    };
    const ParamCase cases[] = {
        {"TexTriPlanar", "texture_x", {kValueAColorTexture, 8, 6, 1, 0, 0, 1}},
        {"TexTriPlanar", "texture_y", {kValueAColorTexture, 9, 6, 2, 0, 0, 1}},
        {"TexTriPlanar", "texture_z", {kValueAColorTexture, 10, 6, 4, 0, 0, 1}},
        {"TexTiles", "color_mortar", {kValueAColorTexture, 13, 3, 4, 3, 8, 0}},
        {"UVWGenMayaPlace2dTexture", "noise_v_tex", {kValueFloatTexture, 34, 3, 8388608, 3, 16777216, 0}},
        {"TexForestColor", "maps_list", {kValueAColorTextureList, 7, 0, 0, 0, 0, 1}},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "." + c.param);
        const NodeParamDesc* p = paramOf(layoutOf(c.type), c.param);
        ASSERT_NE(p, nullptr);
        expectWords(*p, c.words);
    }
}
