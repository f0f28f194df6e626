#include "src/import/user_attributes.h"

#include <gtest/gtest.h>

#include <string>

#include "sdkutils/base/farm_hash.h"
#include "src/import/import_fixture_test.h"
#include "src/import/import_state.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

namespace nebx {
namespace {

TEST(NameIdTest, LowBitsOfTheFarmHash) {
    EXPECT_EQ(nameIdOf("abc"), int32_t(0x74e7f369));
    EXPECT_EQ(nameIdOf(nullptr), int32_t(uint32_t(TsUtils::farmHash64(""))));
}

struct ColorCase {
    const char* text;
    float r, g, b;
};

TEST(ParseColorTextTest, Forms) {
    const ColorCase cases[] = {
        {"#FF0000", 0, 0, 1}, {"#0000ff", 1, 0, 0}, {"#00FF00", 0, 1, 0},   {"0.5", 0.5f, 0.5f, 0.5f},
        {"2,3", 2, 3, 0},     {"1,2,3", 1, 2, 3},   {"1,2,3,4,5", 1, 2, 3}, {"-1.5, 2", -1.5f, 2, 0},
        {"1,2x", 0, 0, 0},    {"#GG", 0, 0, 0},     {"#", 0, 0, 0},         {"#12#34", 0, 0, 0},
        {"", 0, 0, 0},        {"abc", 0, 0, 0},
    };
    for (const ColorCase& c : cases) {
        float out[3] = {9, 9, 9};
        parseColorText(c.text, out);
        EXPECT_FLOAT_EQ(out[0], c.r) << c.text;
        EXPECT_FLOAT_EQ(out[1], c.g) << c.text;
        EXPECT_FLOAT_EQ(out[2], c.b) << c.text;
    }
}

TEST(ParseUserAttributesTest, NodeKeys) {
    InstanceUserInfo info;
    parseUserAttributes(info, "ZELK_EXPORT_NODE_HANDLE = 42;__thumbnail_target=1", kUserAttributesNode);
    EXPECT_EQ(info.flags, uint32_t(InstanceUserInfo::kHandle | InstanceUserInfo::kThumbnailTarget));
    EXPECT_EQ(info.handle, 42);
    EXPECT_EQ(info.thumbnailTarget, 1);

    InstanceUserInfo lower;
    parseUserAttributes(lower, "zelk_export_node_handle=42;__THUMBNAIL_TARGET=1;noequals;=5",
                        kUserAttributesNode);
    EXPECT_EQ(lower.flags, 0u);

    InstanceUserInfo scales;
    parseUserAttributes(scales, "__zelk_uvwscale=2,3\r\n__zelk_uvwscale_0=2,3,4,5,6", kUserAttributesNode);
    EXPECT_EQ(scales.flags, uint32_t(InstanceUserInfo::kUvwScale | InstanceUserInfo::kUvScale0));
    EXPECT_EQ(scales.uvwScale[0], 2.0f);
    EXPECT_EQ(scales.uvwScale[1], 3.0f);
    EXPECT_EQ(scales.uvScale0[0], 2.0f);
    EXPECT_EQ(scales.uvScale0[1], 3.0f);

    // Instance keys mean nothing to a node.
    InstanceUserInfo none;
    parseUserAttributes(none, "FCOL=#FF0000;RCUV=3", kUserAttributesNode);
    EXPECT_EQ(none.flags, 0u);
}

TEST(ParseUserAttributesTest, NamesAreHashedAndValuesCut) {
    InstanceUserInfo info;
    parseUserAttributes(info, "ZELK_EXPORT_NODE_NAME=box", kUserAttributesNode);
    EXPECT_EQ(info.flags, uint32_t(InstanceUserInfo::kNameId));
    EXPECT_EQ(info.nameId, nameIdOf("box"));
    InstanceUserInfo empty;
    parseUserAttributes(empty, "ZELK_EXPORT_NODE_NAME=", kUserAttributesNode);
    EXPECT_EQ(empty.nameId, -1);
    InstanceUserInfo longValue;
    parseUserAttributes(longValue, ("ZELK_EXPORT_NODE_NAME=" + std::string(700, 'a')).c_str(),
                        kUserAttributesNode);
    EXPECT_EQ(longValue.nameId, nameIdOf(std::string(607, 'a').c_str()));
}

TEST(ParseUserAttributesTest, InstanceKeys) {
    const struct {
        const char* text;
        uint32_t flags;
        float colour[3];
        float secondColour[2];
    } cases[] = {
        {"FCOL=#FF0000", InstanceUserInfo::kColour, {0, 0, 1}, {0, 0}},
        {"FCOL=0.5", InstanceUserInfo::kColour, {0.5f, 0.5f, 0.5f}, {0, 0}},
        {"RCUV=3", InstanceUserInfo::kSecondColour, {0, 0, 0}, {3, 3}},
        {"RCUV=#0A14", InstanceUserInfo::kSecondColour, {0, 0, 0}, {20.0f / 255.0f, 10.0f / 255.0f}},
        {"ZELK_EXPORT_NODE_HANDLE=1", 0, {0, 0, 0}, {0, 0}},  // node keys mean nothing to an instance
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        InstanceUserInfo info;
        parseUserAttributes(info, c.text, kUserAttributesInstance);
        EXPECT_EQ(info.flags, c.flags);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(info.colour[i], c.colour[i]) << "colour " << i;
        for (int i = 0; i < 2; ++i) EXPECT_EQ(info.secondColour[i], c.secondColour[i]) << "second " << i;
    }
}

class FillInstanceUserInfoTest : public ::testing::Test {
protected:
    FillInstanceUserInfoTest()
        : scene(hub, sceneServices), file(testing::sceneFile("user_attributes.tsscene")) {}
    void SetUp() override { ASSERT_TRUE(file.error.isOk()) << file.error.toString().c_str(); }
    InstanceUserInfo fill(const char* node, const char* geometry = nullptr) {
        InstanceUserInfo info;
        fillInstanceUserInfo(scene, info, file.plugin(node), geometry ? file.plugin(geometry) : nullptr);
        return info;
    }
    SceneHub hub;
    SceneImportRecords sceneServices;
    Scene scene;
    testing::ParsedFile file;
};

TEST_F(FillInstanceUserInfoTest, ABareNode) {
    const InstanceUserInfo info = fill("bare");
    EXPECT_EQ(info.flags, uint32_t(InstanceUserInfo::kObjectId | InstanceUserInfo::kNameId |
                                   InstanceUserInfo::kSceneNameId));
    EXPECT_EQ(info.objectId, 0);
    EXPECT_EQ(info.nameId, 0);       // no name source, no geometry
    EXPECT_EQ(info.sceneNameId, 0);  // no "scene_name"
    EXPECT_EQ(fill("bare", "box_mesh").nameId, nameIdOf("box_mesh"));
}

TEST_F(FillInstanceUserInfoTest, TextAttributesAndSceneName) {
    const InstanceUserInfo info = fill("named_by_text", "box_mesh");
    EXPECT_EQ(info.objectId, 17);
    EXPECT_EQ(info.handle, 42);
    EXPECT_EQ(info.thumbnailTarget, 1);
    EXPECT_EQ(info.nameId, nameIdOf("box"));  // the attribute wins over the geometry's name
    EXPECT_EQ(info.sceneNameId, nameIdOf("A,B"));
    EXPECT_TRUE(info.flags & InstanceUserInfo::kSceneNameId);
    // A present object id stays.
    InstanceUserInfo preset;
    preset.flags = InstanceUserInfo::kObjectId;
    preset.objectId = 5;
    fillInstanceUserInfo(scene, preset, file.plugin("named_by_text"), nullptr);
    EXPECT_EQ(preset.objectId, 5);
}

TEST_F(FillInstanceUserInfoTest, BinaryAttributesNameTheNode) {
    const InstanceUserInfo text = fill("named_by_block", "box_mesh");
    EXPECT_EQ(text.nameId, nameIdOf("box"));  // the same id as the text attribute gives
    EXPECT_EQ(text.sceneNameId, -1);          // an empty list
    const InstanceUserInfo number = fill("numbered_by_block", "box_mesh");
    EXPECT_EQ(number.nameId, 7);
}

}  // namespace
}  // namespace nebx
