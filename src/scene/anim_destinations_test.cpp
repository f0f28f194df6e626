/*
 * Applies each destination to a small scene and checks both the written value and the change flags
 * it leaves behind. The fixture supplies an instance and a three-object chain, so one apply can be
 * followed into the top-level structure and down the tree. Flags are cleared before the steps that
 * check them, since a leftover mark would hide a missing one. The last two tests need no scene:
 * one covers conversion to a property's type, the other updates of a lone tree object.
 */
#include "src/scene/anim_destinations.h"

#include <gtest/gtest.h>

#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/camera_state.h"
#include "src/scene/light_object.h"
#include "src/scene/moving_instances.h"
#include "src/scene/scene.h"
#include "src/scene/scene_services.h"
#include "src/scene/scene_test_support.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {
namespace {

TsUtils::FloatTransform moved(float x, float y, float z) {
    return TsUtils::FloatTransform{TsUtils::Matrix::identity(), TsUtils::Vector{x, y, z}};
}

// A scene without devices with one instance under object 1, whose child is object 2.
class AnimDestinationsTest : public ::testing::Test {
protected:
    AnimDestinationsTest() : scene(hub, sceneServices) {
        // Has to be in place before anything below, because the mesh and its instance are added
        // through scene.tlas().
        internals(scene).tlas() =
            new TLASWrapper(scene.devices(), "Main TLAS", nullptr, scene.movingInstances());
        BLASWrapper* blas = scene.tlas()->addBLAS("mesh", nullptr);
        instance = scene.tlas()->addInstance(blas, nullptr, 0, nullptr);
        // As after a build: only instance changes are pending.
        scene.tlas()->pending.clear();
        // With these flags down, the state checked later comes from the instance change a test
        // makes.
        scene.tlas()->structureChanged = scene.tlas()->blasSetChanged = false;
        // Ids follow the order of adding: 0 for the top, 1 for the box, 2 for the child. The third
        // argument names the parent, so a parent must be added before its children.
        scene.objectTree().addObject(nullptr, "top", -1, -1, 0);
        const float at[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
        scene.objectTree().addObject(at, "box", 0, instance, 0);
        // These are world values, not values relative to the box: the child sits at (1, 2, 0) and
        // the box at (1, 0, 0), which puts the child 2 above it in y.
        const float child[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 0};
        scene.objectTree().addObject(child, "child", 1, -1, 0);
    }
    // Entries 0 to 8 of a record are the matrix, column by column, and 9 to 11 the offset.
    SceneObjectTree::WorldRecord world(int32_t id) const { return scene.objectTree().worldRecord(id); }

    // The scene is constructed from the hub and the services, so both are declared before it; they
    // are then also destroyed after it.
    SceneHub hub;
    SceneServices sceneServices;
    Scene scene;
    int32_t instance = -1;
};

TEST_F(AnimDestinationsTest, ATransformMovesTheInstanceAndTheObjectWithItsChildren) {
    // Lives on the stack, so release() must not be called on it: that would delete this.
    AnimDstBLASInstanceTransform dst(scene, 1, instance);
    dst.apply(moved(5, 0, 0));
    EXPECT_FLOAT_EQ(scene.tlas()->findInstance(instance)->transform.offs.x, 5.0f);
    EXPECT_EQ(scene.tlas()->pending[uint32_t(instance)], kChangeTransform);
    EXPECT_EQ(scene.tlas()->state(), 1);
    EXPECT_FLOAT_EQ(world(1)[9], 5.0f);
    // The child keeps its place relative to the object; the parent stays.
    EXPECT_FLOAT_EQ(world(2)[9], 5.0f);
    EXPECT_FLOAT_EQ(world(2)[10], 2.0f);
    EXPECT_FLOAT_EQ(world(0)[9], 0.0f);
    // The same value again changes nothing.
    scene.tlas()->pending.clear();
    dst.apply(moved(5, 0, 0));
    EXPECT_EQ(scene.tlas()->pending.count(), 0);
}

TEST_F(AnimDestinationsTest, WithoutAnInstanceOnlyTheObjectMoves) {
    // The instance id defaults to -1, which skips the top-level structure and leaves just the tree
    // to update.
    AnimDstBLASInstanceTransform dst(scene, 1);
    dst.apply(moved(0, 0, 7));
    EXPECT_FLOAT_EQ(scene.tlas()->findInstance(instance)->transform.offs.z, 0.0f);
    EXPECT_EQ(scene.tlas()->pending.count(), 0);
    EXPECT_FLOAT_EQ(world(1)[11], 7.0f);
    EXPECT_FLOAT_EQ(world(2)[11], 7.0f);
    // Unknown ids change nothing.
    AnimDstBLASInstanceTransform(scene, 99, 12345).apply(moved(1, 1, 1));
    EXPECT_EQ(scene.tlas()->pending.count(), 0);
}

TEST_F(AnimDestinationsTest, VisibilitySwitchesOnlyTheLowMaskBits) {
    // Sets the one bit outside 0x7F first, so that hiding has something to preserve: 0xFF without
    // 0x7F is 0x80. The step with value 3 shows that non-zero values other than 1 also mean
    // visible.
    scene.tlas()->updateInstanceMask(instance, 0x80, 1);
    AnimDstBLASInstanceVisible dst(scene, instance);
    const struct {
        int32_t value;
        uint32_t mask;
    } steps[] = {{1, 0xFF}, {0, 0x80}, {1, 0xFF}, {3, 0xFF}};
    for (const auto& s : steps) {
        dst.apply(s.value);
        EXPECT_EQ(scene.tlas()->findInstance(instance)->instanceMask, s.mask) << s.value;
    }
    // An id of -1 returns early, so the mask stays as the last step left it.
    AnimDstBLASInstanceVisible(scene, -1).apply(0);
    EXPECT_EQ(scene.tlas()->findInstance(instance)->instanceMask, 0xFFu);
}

TEST_F(AnimDestinationsTest, CameraDestinationsMarkOnlyTheActiveCamera) {
    while (scene.cameras().count() < 2) scene.cameras().add(CameraRef(new CameraState()));
    // Camera 0 is active, so the second pass must write its camera's values but leave both scene
    // flags at 0.
    internals(scene).activeCamera() = 0;
    for (int32_t which = 0; which < 2; ++which) {
        CameraState& camera = *scene.cameras()[which].get();
        // Reset on every pass; otherwise the marks made for camera 0 would still be up when camera
        // 1 is checked.
        internals(scene).currentCameraChanged() = internals(scene).cameraFovStale() = 0;
        camera.changed = 0;
        AnimDstRenderViewTransform(scene, camera).apply(moved(1, 2, 3));
        EXPECT_EQ(camera.changed, 1);
        EXPECT_FLOAT_EQ(camera.frame[3][1], 2.0f);
        EXPECT_FLOAT_EQ(camera.frame[0][0], 1.0f);
        // 2 times 20 gives 40, for the inactive camera as well.
        AnimDstCameraFloatParam(scene, camera, &camera.fov, 2.0f).apply(20.0f);
        EXPECT_FLOAT_EQ(camera.fov, 40.0f);
        EXPECT_EQ(scene.currentCameraChanged(), which == 0 ? 1 : 0);
        EXPECT_EQ(scene.cameraFovStale(), which == 0 ? 1 : 0);
    }
}

TEST_F(AnimDestinationsTest, ALightTransformMovesTheLightItsObjectAndItsSky) {
    LightEx& light = *scene.lightObjects()[scene.allocLight(true)];
    // Ties the light to the child object, a leaf, so its world record shows the light's move.
    light.objectIndex = 2;
    light.sunData = std::make_unique<LightSunData>();
    light.sunData->dirty = 0;
    AnimDstLightTransform dst(light);
    TsUtils::FloatTransform turned = moved(3, 4, 5);
    // A quarter turn about z, given by columns: the x axis becomes (0, 1, 0). The same 1 is
    // therefore expected at entry 1 of both the light's transform and the object's record.
    turned.matrix = TsUtils::Matrix{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    dst.apply(turned);
    const float expected[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 3, 4, 5};
    for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(light.transform[i], expected[i]) << i;
    EXPECT_EQ(scene.lights().lightsDirty(), 1);
    EXPECT_EQ(light.sunData->dirty, 1);
    EXPECT_FLOAT_EQ(world(2)[9], 3.0f);
    EXPECT_FLOAT_EQ(world(2)[1], 1.0f);
    // No instance moves; a light without an object only marks the lights.
    EXPECT_EQ(scene.tlas()->pending.count(), 0);
    light.objectIndex = -1;
    // Taken between the two applies, so that the check below depends on the second one.
    scene.lights().takeLightsDirty();
    dst.apply(moved(0, 0, 0));
    EXPECT_EQ(scene.lights().lightsDirty(), 1);
    // The light is now at the origin, but the object keeps x 3 from the first apply because the
    // index is -1.
    EXPECT_FLOAT_EQ(world(2)[9], 3.0f);
}

TEST(AnimDstPropertyTest, SampledValuesTakeThePropertysType) {
    // The options are built from the manager, so it is declared first and outlives them.
    PropertyDescriptionsManager manager;
    RendererOptions options(manager);
    AnimDstProperty(*options.env_cloud_density).apply(0.25f);
    EXPECT_FLOAT_EQ(options.env_cloud_density->getFloat(), 0.25f);
    AnimDstProperty(*options.env_use_texture).apply(int32_t(2));
    EXPECT_EQ(options.env_use_texture->getInt(), 2);
    // Reaches the bool by way of float: 1 becomes 1.0, and anything other than 0 is true.
    AnimDstProperty(*options.env_has_sun).apply(int32_t(1));
    EXPECT_TRUE(options.env_has_sun->getBool());
    AnimDstProperty(*options.env_color).apply(TsUtils::AColor{0.5f, 0.25f, 1, 0.5f});
    const float* c = options.env_color->getFloats();
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[1], 0.25f);
    EXPECT_FLOAT_EQ(c[2], 1.0f);
    // A float into an int property is cut to its whole part.
    AnimDstProperty(*options.env_use_texture).apply(1.75f);
    EXPECT_EQ(options.env_use_texture->getInt(), 1);
}

TEST(SceneObjectTreeTest, UpdateObjectKeepsTheInstanceUnlessGivenOne) {
    SceneObjectTree tree;
    const float pivot[3] = {1, 2, 3};
    const int32_t id = tree.addObject(nullptr, "o", -1, 4, 0, pivot);
    EXPECT_FLOAT_EQ(tree.objects[id].pivot[2], 3.0f);
    const float w[12] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1};
    const float p2[3] = {0, 0, 5};
    // An instance id of -1 means keep the present one, here 4, while the transform and pivot are
    // replaced all the same.
    tree.updateObject(id, w, p2, -1);
    EXPECT_EQ(tree.objects[id].instanceId, 4);
    EXPECT_FLOAT_EQ(tree.worldRecord(id)[0], 2.0f);
    EXPECT_FLOAT_EQ(tree.objects[id].pivot[2], 5.0f);
    tree.updateObject(id, w, p2, 9);
    EXPECT_EQ(tree.objects[id].instanceId, 9);
    // The tree holds only id 0, and the count confirms that an unknown id does not add an object.
    tree.updateObject(7, w, p2, 9);  // out of range: nothing
    EXPECT_EQ(tree.count(), 1);
}

}  // namespace
}  // namespace nebx
