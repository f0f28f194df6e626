/*
 * Pins down how the Alembic settings start, how a parameter block changes them, and how channel
 * names get numbers. The parameter tests build a block with a version, pass it to applyParams on
 * fresh settings, and compare the result with what that version may touch. One value travels the
 * other way, from the settings out through a pointer in the block. The registry test stands apart:
 * it registers names first, then looks them up, since a lookup finds just what was registered
 * before.
 */
#include "sdkutils/alembic/alembic_settings.h"

#include <gtest/gtest.h>

namespace {

// The values are picked to differ from what a skipped field holds: objectFlags is 1 against an
// initial 15, visibilityCheck 0 against 1. A field that was wrongly read or wrongly skipped
// therefore shows up in the comparison.
AlembicParams fullParams(int32_t version) {
    return {.version = version,
            .sortByName = 1,
            .meshFlags = 6,
            .velocityName = "vel",
            .previewText = "text",
            .subdivEnable = 1,
            .subdivSettings = {2, 3, 0, 1, 0},
            .instancing = 2,
            .velocityScale = 0.5f,
            .motionBlur = 1,
            .motionSteps = 3,
            .shutterLength = 0.25f,
            .shutterCenter = 0.0f,
            .hairPadBounds = 1,
            .alembicMode = 1,
            .motionSource = 1,
            .objectFlags = 1,
            .visibilityCheck = 0,
            .particleNormals = 1};
}

TEST(AlembicSettings, InitialValues) {
    AlembicSettings s;
    // Start at the largest finite float and end at its negative make an inverted range, which
    // contains no time at all.
    EXPECT_EQ(float(s.startTime), 3.4028235e38f);
    EXPECT_EQ(s.endTime, -s.startTime);
    EXPECT_EQ(s.frameRate, 24.0f);
    EXPECT_EQ(s.currentFrame, 1.0f);
    EXPECT_EQ(s.objectFlags, 15);
    EXPECT_EQ(s.faceSetMode, 1);
    EXPECT_EQ(s.visibilityCheck, 1);
    EXPECT_EQ(s.userValue, -1);
    EXPECT_EQ(s.previewFaces, 10000);
    EXPECT_EQ(s.previewParticles, 20000);
    EXPECT_EQ(s.subdivSettings.levels, 1);
    EXPECT_EQ(s.subdivSettings.textureBoundaryMode, 1);
    EXPECT_EQ(s.subdivSettings.smoothTextures, 1);
}

// Each version reads its own fields and those of the versions before it, nothing later.
TEST(AlembicSettings, SetParamsVersionGating) {
    struct Case {
        int32_t version;
        bool velocityName, subdiv, instancing, motion, alembicMode, motionSource, objectFlags, visibility;
    };
    // The step from 258 to 266 switches on several groups at once, so these rows do not show at
    // which version in between each group begins.
    const Case cases[] = {
        {257, false, false, false, false, false, false, false, false},
        {258, true, false, false, false, false, false, false, false},
        {266, true, true, true, true, true, true, false, false},
        {272, true, true, true, true, true, true, true, false},
        {274, true, true, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        AlembicSettings s;
        // The offset runs from the settings to the caller: the 7 below must be replaced by -24,
        // and that already at version 257.
        s.frameOffset = -24.0f;
        float offset = 7.0f;
        AlembicParams p = fullParams(c.version);
        p.frameOffsetOut = &offset;
        applyParams(s, p);
        EXPECT_EQ(s.sortByName, 1);
        EXPECT_EQ(s.meshFlags, 6);
        EXPECT_EQ(offset, -24.0f);
        // Comparing two booleans checks both directions: the value must arrive when the version
        // allows it and must be absent when it does not.
        EXPECT_EQ(s.velocityName.view() == "vel", c.velocityName);
        EXPECT_EQ(s.previewText.view() == "text", c.subdiv);
        // For a row that expects false, this also holds if just one of the two fields stayed
        // unread.
        EXPECT_EQ(s.subdivSettings.scheme == 2 && s.subdivSettings.levels == 3, c.subdiv);
        EXPECT_EQ(s.instancing == 2, c.instancing);
        EXPECT_EQ(s.velocityScale == 0.5f, c.motion);
        EXPECT_EQ(s.motionBlur == 1 && s.motionSteps == 3 && s.shutterLength == 0.25f, c.motion);
        EXPECT_EQ(s.hairPadBounds == 1, c.motion);
        EXPECT_EQ(s.alembicMode == 1, c.alembicMode);
        EXPECT_EQ(s.motionSource == 1, c.motionSource);
        EXPECT_EQ(s.objectFlags == 1, c.objectFlags);
        EXPECT_EQ(s.visibilityCheck == 0, c.visibility);
        EXPECT_EQ(s.particleNormals == 1, c.visibility);
    }
}

TEST(AlembicSettings, LargeVelocityScaleComputesBoxes) {
    // A scale of -2 has to set boundsFlags to 1, while 1 leaves it at 0. The scale itself is
    // stored unchanged either way.
    for (float scale : {-2.0f, 1.0f}) {
        AlembicSettings s;
        applyParams(s, {.version = 261, .velocityScale = scale});
        EXPECT_EQ(s.velocityScale, scale);
        EXPECT_EQ(s.boundsFlags, scale == -2.0f ? 1 : 0);
    }
}

TEST(AlembicSettings, RegistryKeepsFirstNumbers) {
    ChannelNameRegistry r;
    // The second argument is the first number to give out: "A" takes 2, so "B" gets 3. Registering
    // "A" again returns its old number and adds no entry, which keeps channel ids stable.
    EXPECT_EQ(r.registerName("A", 2), 2);
    EXPECT_EQ(r.registerName("B", 2), 3);
    EXPECT_EQ(r.registerName("A", 2), 2);
    ASSERT_EQ(r.names.count(), 2);
    EXPECT_EQ(r.find("A"), 2);
    EXPECT_EQ(r.find("B"), 3);
    // Unknown, empty and null names all give -1, and readMapChannel treats a negative number as a
    // channel that cannot be read.
    EXPECT_EQ(r.find("C"), -1);
    EXPECT_EQ(r.find(""), -1);
    EXPECT_EQ(r.find(nullptr), -1);
}

}  // namespace
