#include "src/import/import_state.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "src/scene/scene.h"
#include "src/scene/scene_services.h"

namespace nebx {
namespace {

// The services keep a scene's record from its first use until the scene goes; a scene made
// afterwards, also one at the address of a scene that went, starts with a record of its own.
TEST(SceneImportRecords, ARecordLivesFromItsFirstUseUntilItsSceneGoes) {
    SceneHub hub;
    SceneImportRecords services;
    auto first = std::make_unique<Scene>(hub, services);
    EXPECT_EQ(findSceneImportState(*first), nullptr);
    EXPECT_EQ(services.sceneCount(), 0u);
    sceneImportState(*first).framesScale = 30.0;
    ASSERT_NE(findSceneImportState(*first), nullptr);
    EXPECT_EQ(findSceneImportState(*first)->framesScale, 30.0);
    {
        Scene second(hub, services);
        EXPECT_EQ(sceneImportState(second).framesScale, 24.0);
        EXPECT_EQ(services.sceneCount(), 2u);
    }
    EXPECT_EQ(services.sceneCount(), 1u);
    EXPECT_EQ(sceneImportState(*first).framesScale, 30.0);
    first.reset();
    EXPECT_EQ(services.sceneCount(), 0u);
    for (int i = 0; i < 3; ++i) {
        Scene again(hub, services);
        EXPECT_EQ(findSceneImportState(again), nullptr) << i;
        EXPECT_EQ(sceneImportState(again).framesScale, 24.0) << i;
        sceneImportState(again).framesScale = 50.0;
    }
    EXPECT_EQ(services.sceneCount(), 0u);
}

TEST(SceneImportRecords, AScenesServicesWithoutRecordsKeepNone) {
    SceneHub hub;
    SceneServices services;
    Scene scene(hub, services);
    EXPECT_EQ(findSceneImportState(scene), nullptr);
    EXPECT_THROW(sceneImportState(scene), std::logic_error);
}

// A geometry missing its file at a frame is told of once for that frame, however often the frame
// is evaluated, and again for each other frame (a frame rounds to the nearest).
TEST(SceneImportState, EachMissingFrameOfAGeometryIsFirstOnce) {
    SceneImportState state;
    int a = 0, b = 0;
    const struct {
        const void* geometry;
        double frame;
        bool first;
    } steps[] = {{&a, 2, true}, {&a, 2, false},   {&a, 2.2, false}, {&a, 5, true},
                 {&b, 2, true}, {&a, 4.6, false}, {&b, 5, true},    {&b, 2, false}};
    for (const auto& s : steps)
        EXPECT_EQ(state.firstMissingFrame(s.geometry, s.frame), s.first)
            << (s.geometry == &a ? "a " : "b ") << s.frame;
}

}  // namespace
}  // namespace nebx
