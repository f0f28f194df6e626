// The materials of a loaded file reach the kernels: the hub's material manager converts
// them, its records are uploaded and shown in the scene's heap, and the frames render them.
#include "src/renderer/hub_scene_resources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Data/hlsl_shared_base.h"
#include "Data/path_tracing_kernels.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/softgpu/descriptor_heap.h"
#include "platform/zelk/zelk_scene.h"
#include "sdkutils/base/plugin_manager.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/import/import_state.h"
#include "src/import/tsscene_loader.h"
#include "src/materials/texture_requests_fake_test.h"
#include "src/outputs/raw_output_elements.h"
#include "src/outputs/image_tool_test.h"
#include "src/properties/property.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"
#include "src/renderer/hub_material_manager.h"
#include "src/renderer/hub_materials.h"
#include "src/renderer/hub_resources.h"
#include "src/renderer/hub_scene_services.h"
#include "src/renderer/kernel_core_fixture_test.h"
#include "src/renderer/quad_scene_test.h"
#include "src/renderer/tamiro_core.h"
#include "src/scene/blas_geometry.h"
#include "src/scene/blas_wrapper.h"
#include "src/scene/live_sync.h"
#include "src/scene/scene.h"
#include "src/scene/tlas_wrapper.h"
#include "src/textures/texture_manager.h"
#include "src/textures/texture_tsimg_loading.h"

using namespace nebx;

namespace {

// A render saved as tsimg is read as a texture by the aliases of its colour and alpha.
static_assert(kTsImgRenderColourAlias == kAliasColor && kTsImgRenderAlphaAlias == kAliasAlpha,
              "the tsimg texture reads the channels the render output writes");

constexpr const char* kSample = "../../samples/render_sample.tsscene";

// What instances read of a material, against the manager's geometry record.
void expectRequirementsOf(const GeometryInfo& geometry, const MaterialRequirements& r) {
    EXPECT_EQ(r.flags, geometry.flags);
    EXPECT_EQ(r.mask, geometry.instanceMask);
    ASSERT_EQ(r.uvChannelCount, geometry.channelCount);
    for (int32_t i = 0; i < r.uvChannelCount; ++i) {
        EXPECT_EQ(r.uvChannels[i].byNameIndex, geometry.channels[i].kind) << i;
        EXPECT_EQ(r.uvChannels[i].index, geometry.channels[i].value) << i;
    }
}

struct Rgb {
    float r = 0, g = 0, b = 0, samples = 0;
};

class HubSceneResourcesTest : public nebx::testing::KernelCoreTest {
protected:
    HubSceneResourcesTest() : nebx::testing::KernelCoreTest(64, 48) {}

    void build() {
        buildCore(1);
        ASSERT_TRUE(core && core->scene());
    }
    HubSceneServices& services() { return *hubSceneServicesOf(*internals(core).hub()); }
    MaterialManager& materialManager() { return *internals(core).hub()->materials->manager; }
    // The last object of the scene whose name holds the text, or -1.
    int32_t objectNamed(const std::string& part) const {
        const SceneObjectTree& tree = core->scene()->objectTree();
        int32_t found = -1;
        for (int32_t i = 0; i < tree.count(); ++i)
            if (std::string(tree.objectName(i).c_str()).find(part) != std::string::npos) found = i;
        return found;
    }
    const TLASInstance* instanceOf(int32_t object) const {
        Scene& scene = *core->scene();
        return scene.tlas()->findInstance(scene.objectTree().objects[object].instanceId);
    }
    // The scene's cube and its instance, both found.
    void findCube(int32_t& cube, const TLASInstance*& instance) const {
        cube = objectNamed("cube");
        ASSERT_GE(cube, 0);
        instance = instanceOf(cube);
        ASSERT_NE(instance, nullptr);
    }
    bool uploadsPending() { return services().uploadsPending(*core->scene()); }
    void load(const std::string& path) {
        SceneLoadOptions options;
        ASSERT_TRUE(core->loadScene(path.c_str(), -1, options, nullptr));
        ASSERT_TRUE(core->setRenderSize(coreWidth, coreHeight));
    }
    void render(int frames) {
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(core->renderFrame(0, nullptr, nullptr), kFrameRendered) << i;
        ASSERT_EQ(core->scene()->brokenState(), 0);
    }

    static Rgb at(const std::vector<float>& v, int width, int x, int y) {
        const size_t i = size_t(4 * (y * width + x));
        Rgb p{v[i], v[i + 1], v[i + 2], v[i + 3]};
        if (p.samples > 0) p.r /= p.samples, p.g /= p.samples, p.b /= p.samples;
        return p;
    }
    // The first descriptor of the scene heap that views the resource, or null.
    const softgpu::Descriptor* viewOf(const softgpu::Resource* resource) const {
        const softgpu::DescriptorHeap* heap = core->scene()->deviceData()[0].descriptorHeap.get();
        if (!heap || !resource) return nullptr;
        for (uint32_t k = 0; k < heap->getDesc().numDescriptors; ++k)
            if (heap->descriptors()[k].resource == resource) return &heap->descriptors()[k];
        return nullptr;
    }
    static std::string sampleText() { return kxos::fileContent(kSample); }
    // The sample scene with the cube's colour replaced, written under TMPDIR.
    static std::string sampleWithColour(const std::string& name, const char* colour) {
        std::string s = sampleText();
        const std::string red = "color=Color(0.8, 0.1, 0.1);";
        const size_t p = s.find(red);
        EXPECT_NE(p, std::string::npos);
        if (p != std::string::npos) s.replace(p, red.size(), std::string("color=Color(") + colour + ");");
        const std::string path = nebx::testing::scratchFile(name);
        std::ofstream(path) << s;
        return path;
    }
};

// The camera looks at the cube's front face; the bottom rows see the ground before it.
TEST_F(HubSceneResourcesTest, TheRedBoxOfTheSampleRendersRedOnAGroundThatIsNot) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(8));
    const std::vector<float> v = accumulated();
    const Rgb box = at(v, coreWidth, coreWidth / 2, coreHeight / 2);
    ASSERT_GT(box.samples, 0.0f);
    EXPECT_GT(box.r, 2 * box.g) << box.r << " " << box.g << " " << box.b;
    EXPECT_GT(box.r, 2 * box.b);
    // Of the top and bottom corner pixels one sees the sky, the other the ground away from
    // the box (whose light tints the ground next to it).
    const Rgb top = at(v, coreWidth, 1, 0);
    const Rgb bottom = at(v, coreWidth, 1, coreHeight - 1);
    const Rgb ground = top.samples > 0 ? top : bottom;
    ASSERT_GT(ground.samples, 0.0f);
    EXPECT_EQ(top.samples > 0, bottom.samples == 0) << "one of them sees the sky";
    EXPECT_GT(ground.g, 0.05f);
    EXPECT_LT(ground.r, 1.5f * ground.g) << ground.r << " " << ground.g << " " << ground.b;
}

// A textured material of a loaded file asks for its texture beside the file, and only the
// materials instances use keep their textures pinned.
class TexturedSampleTest : public HubSceneResourcesTest {
protected:
    nebx::testing::RecordingTextures textures;  // outlives the core of the fixture
};

TEST_F(TexturedSampleTest, TheCubesTextureIsFoundBesideTheFileAndPinnedWhileUsed) {
    ASSERT_NO_FATAL_FAILURE(build());
    MaterialManager& manager = materialManager();
    TextureRequests* hubTextures = manager.textureManager;
    manager.textureManager = &textures;
    const std::string beside = nebx::testing::scratchFile("hub_textured_cube.png");
    std::ofstream(beside) << "x";
    textures.indices["hub_textured_cube.png"] = 2;
    textures.indices["unused.png"] = 3;
    // A material no instance takes.
    int32_t unused = kNoMaterial;
    manager.allocateBRDFSlot(unused, -1, -1);
    manager.brdfMaterials[unused]->textures.add(
        textures.requestTexture("unused.png", nullptr, TextureColorSettings(), nullptr));
    manager.usageDirty = true;

    std::string text = sampleText();
    const std::string plain = "BRDFDiffuse red_brdf {\n  color=Color(0.8, 0.1, 0.1);\n}";
    const size_t at = text.find(plain);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, plain.size(),
                 "BitmapBuffer cube_buffer {\n  file=\"hub_textured_cube.png\";\n}\n"
                 "TexBitmap cube_bitmap {\n  bitmap=cube_buffer;\n}\n"
                 "BRDFDiffuse red_brdf {\n  color=Color(0.8, 0.1, 0.1);\n  color_tex=cube_bitmap;\n"
                 "  color_tex_mult=1;\n}");
    const std::string path = nebx::testing::scratchFile("hub_textured_sample.tsscene");
    std::ofstream(path) << text;
    ASSERT_NO_FATAL_FAILURE(load(path));
    // The frame's scene update uploads the materials (no frame is rendered: the fake's
    // textures have no views in the heap).
    uint8_t lightingChanged = 0;
    core->scene()->updateDynamic(lightingChanged);

    bool asked = false;
    for (const auto& r : textures.requests)
        if (r.path == "hub_textured_cube.png") {
            asked = true;
            EXPECT_EQ(r.resolved, beside);
        }
    EXPECT_TRUE(asked);
    EXPECT_EQ(textures.pins[2], 1);
    EXPECT_EQ(textures.pins[3], 0);

    manager.freeSlot(brdfSlotToIndex(unused));
    removeHubSceneMaterials(*internals(core).hub()->materials, core->scene()->sceneId());
    EXPECT_EQ(textures.released[2], 1);
    manager.textureManager = hubTextures;
}

// The heap's material, extra-word and BRDF slots view the manager's buffers of its last
// upload, with their counts and record sizes; the scene reads the requirements of the
// manager's own records.
// The hub's services keep the import's record of the core's scene while the scene lives: the
// load makes it and the core's end takes it away again.
TEST_F(HubSceneResourcesTest, TheImportsRecordOfTheSceneGoesWithTheCore) {
    build();
    HubSceneServices& hubServices = services();
    load(kSample);
    const SceneImportState* record = findSceneImportState(*core->scene());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record, &sceneImportState(*core->scene()));
    EXPECT_EQ(hubServices.sceneCount(), 1u);
    delete core;
    core = nullptr;
    EXPECT_EQ(hubServices.sceneCount(), 0u);
}

TEST_F(HubSceneResourcesTest, TheHeapViewsTheMaterialManagersBuffers) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(1));
    HubMaterials& materials = *internals(core).hub()->materials;
    HubMaterialArrays arrays;
    ASSERT_TRUE(hubMaterialArrays(materials, 0, arrays));
    EXPECT_FALSE(hubMaterialArrays(materials, 5, arrays) && arrays.records);
    ASSERT_TRUE(hubMaterialArrays(materials, 0, arrays));
    // The cube's single-BRDF material is its BRDF slot: no material record is needed.
    ASSERT_TRUE(arrays.brdfs);
    EXPECT_EQ(arrays.brdfCount, 1u);
    EXPECT_EQ(bool(arrays.records), arrays.recordCount > 0);
    if (arrays.records) {
        const softgpu::Descriptor* records = viewOf(arrays.records.get());
        ASSERT_NE(records, nullptr);
        EXPECT_EQ(records->elementCount, arrays.recordCount);
        EXPECT_EQ(records->elementStride, uint32_t(sizeof(HLSLMaterialData)));
    }
    const softgpu::Descriptor* brdfs = viewOf(arrays.brdfs.get());
    ASSERT_NE(brdfs, nullptr);
    EXPECT_EQ(brdfs->elementCount, arrays.brdfCount);
    EXPECT_EQ(brdfs->elementStride, uint32_t(sizeof(HLSLBRDFData)));

    ASSERT_EQ(core->scene()->materials(), &services().materials());
    const MaterialManager& manager = *materials.manager;
    for (int32_t index = -manager.brdfRecords.count(); index < manager.materialRecords.count(); ++index) {
        SCOPED_TRACE(index);
        const MaterialEx* record = manager.getMaterial(index);
        ASSERT_NE(record, nullptr);
        expectRequirementsOf(record->geometry, core->scene()->materials()->requirementsOf(index));
    }
    EXPECT_EQ(core->scene()->materials()->materialsChanged, 0);
    EXPECT_FALSE(uploadsPending());
}

// A changed material is uploaded by the next frame, before its heap is written, and the
// heap's material slots then view the new buffers.
TEST_F(HubSceneResourcesTest, AMaterialChangeUploadsAndRewritesTheMaterialSlots) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(2));
    HubMaterials& materials = *internals(core).hub()->materials;
    const uint64_t uploads = hubMaterialUploadCount(materials);
    const int32_t writes = int32_t(core->scene()->resources().fixedWrites);
    HubMaterialArrays before;
    ASSERT_TRUE(hubMaterialArrays(materials, 0, before));

    markHubMaterialsChanged(materials);
    EXPECT_TRUE(uploadsPending());
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(hubMaterialUploadCount(materials), uploads + 1);
    EXPECT_GT(int32_t(core->scene()->resources().fixedWrites), writes);
    EXPECT_FALSE(uploadsPending());
    HubMaterialArrays after;
    ASSERT_TRUE(hubMaterialArrays(materials, 0, after));
    ASSERT_TRUE(after.brdfs);
    EXPECT_NE(after.brdfs.get(), before.brdfs.get());
    EXPECT_NE(viewOf(after.brdfs.get()), nullptr);
    EXPECT_EQ(viewOf(before.brdfs.get()), nullptr);
    // A frame without changes uploads nothing.
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(hubMaterialUploadCount(materials), uploads + 1);
    // The scene's changed byte (set when a use count crosses zero) is answered once, without
    // an upload of unchanged records, and then cleared.
    core->scene()->materials()->materialsChanged = 1;
    EXPECT_TRUE(uploadsPending());
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(core->scene()->materials()->materialsChanged, 0);
    EXPECT_FALSE(uploadsPending());
    EXPECT_EQ(hubMaterialUploadCount(materials), uploads + 1);
}

// A live-link batch that hides the cube and deletes its material, as a host would send it.
struct HideCubeFeed : LiveLinkReceiver {
    bool tryLock() override { return true; }
    void unlock() override {}
    bool batchReady() override { return pending; }
    void collectChanges(LiveLinkChangeSet& c) override {
        c.changedNodes.add({cubeInstance, this});
        c.deletedMaterials.add(cubeMaterial);
    }
    void forgetGeometry(int32_t) override {}
    void forgetPlugin(void*) override {}
    void markChangesApplied() override { pending = false; }
    int32_t hostFrame() override { return 0; }
    bool convertLight(Scene&, LoadContext&, int32_t, void*) override { return true; }
    void convertNewNode(Scene&, LoadContext&, void*) override {}
    // "visible" is 0: the node loses its instance.
    void readChangedNode(Scene&, LoadContext&, void*, LiveLinkNodeState& out,
                         TsUtils::Table<BLASWrapper*>&) override {
        out.visible = false;
    }
    void reloadGeometry(Scene&, LoadContext&, BLASWrapper*, void*) override {}
    bool pending = true;
    int32_t cubeInstance = -1;
    int32_t cubeMaterial = INVALID_MATERIAL;
};

TEST_F(HubSceneResourcesTest, ALiveBatchThatHidesTheCubeAndDeletesItsMaterialTakesItFromTheFrame) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(4));
    const Rgb before = at(accumulated(), coreWidth, coreWidth / 2, coreHeight / 2);
    ASSERT_GT(before.r, 2 * before.g);

    Scene& scene = *core->scene();
    HideCubeFeed feed;
    const int32_t object = objectNamed("cube");
    ASSERT_GE(object, 0);
    feed.cubeInstance = scene.objectTree().objects[object].instanceId;
    const TLASInstance* cube = scene.tlas()->findInstance(feed.cubeInstance);
    ASSERT_NE(cube, nullptr);
    feed.cubeMaterial = resolvedMaterialIndex(cube->materialWord);
    MaterialManager& manager = materialManager();
    ASSERT_NE(manager.getMaterial(feed.cubeMaterial), nullptr);
    ASSERT_EQ(manager.getMaterial(feed.cubeMaterial)->index, feed.cubeMaterial);

    // The core's frame applies the batch before it renders, and the new frame starts afresh.
    scene.liveSync().setReceiver(&feed);
    ASSERT_NO_FATAL_FAILURE(render(4));
    scene.liveSync().setReceiver(nullptr);
    EXPECT_FALSE(feed.pending);
    EXPECT_EQ(scene.tlas()->findInstance(feed.cubeInstance), nullptr);
    // The material's slot is free again once the batch is done.
    const MaterialEx* freed = manager.getMaterial(feed.cubeMaterial);
    EXPECT_TRUE(!freed || freed->index != feed.cubeMaterial);
    const Rgb after = at(accumulated(), coreWidth, coreWidth / 2, coreHeight / 2);
    // Where the cube was, the frame shows what lay behind it: no longer red.
    EXPECT_LT(after.r, 1.5f * after.g + 0.05f) << after.r << " " << after.g << " " << after.b;
}

// Asset ids start again with each new scene: the materials of the earlier scene must not
// answer for the same plugin names of the next file.
// A texture of the hub's texture manager is made resident by the frame update and viewed by
// the scene heap, beside the information buffer the shaders read its size from.
TEST_F(HubSceneResourcesTest, AResidentTextureIsViewedByTheHeap) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(1));
    TextureManager& textures = *internals(core).hub()->textureManager;
    TextureRef sky = textures.createTexture(16, 2, 4, 32, false, nullptr, false, true);
    ASSERT_GE(sky.index, 0);
    TsUtils::SharedArray<float> texels;
    ASSERT_TRUE(texels.allocate(128));
    TextureRef given = sky;
    textures.addRef(given);
    textures.setTexturePixels(given, texels, 256);
    ASSERT_NO_FATAL_FAILURE(render(1));
    ResourceRef gpu = textures.getGpuTexture(sky.index, 0);
    ASSERT_TRUE(gpu);
    EXPECT_NE(viewOf(gpu.resource()), nullptr);
    const softgpu::Descriptor* infos = viewOf(textures.devices[0].infoGpu.resource());
    ASSERT_NE(infos, nullptr);
    EXPECT_EQ(infos->elementStride, 20u);
    EXPECT_EQ(infos->elementCount, uint32_t(textures.highestSlot + 1));
    EXPECT_TRUE(textures.entry(sky.index).published);
    gpu.reset();
    releaseTextureRef(sky);
}

TEST_F(HubSceneResourcesTest, ANewSceneDoesNotReuseTheMaterialsOfTheLastOne) {
    const std::string blue = sampleWithColour("hub_scene_resources_blue.tsscene", "0.1, 0.1, 0.8");
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(2));
    ASSERT_NO_FATAL_FAILURE(load(blue));
    ASSERT_NO_FATAL_FAILURE(render(8));
    const Rgb box = at(accumulated(), coreWidth, coreWidth / 2, coreHeight / 2);
    ASSERT_GT(box.samples, 0.0f);
    EXPECT_GT(box.b, 2 * box.r) << box.r << " " << box.g << " " << box.b;
}

// The names the material list shows for a scene: its named materials in the hub's manager,
// by display name or else by plugin name.
std::vector<std::string> listedMaterials(const MaterialManager& manager, int32_t sceneId) {
    std::vector<std::string> names;
    const uint32_t at = manager.sceneNames.find(uint32_t(sceneId));
    if (at == manager.sceneNames.capacity()) return names;
    for (auto e : manager.sceneNames.valueAt(at)->serials) {
        if (!e.value || e.value->index == kNoMaterial) continue;
        const MaterialIdentity& id = e.value->identity;
        names.emplace_back(id.name.empty() ? id.pluginName.c_str() : id.name.c_str());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int32_t keysOfScene(const MaterialManager& manager, int32_t sceneId) {
    int32_t n = 0;
    for (uint32_t i = 0; i < manager.keyToIndex.capacity(); ++i)
        n += manager.keyToIndex.occupied(i) && manager.keyToIndex.keyAt(i).sceneId == sceneId;
    return n;
}

// File > New Scene empties the scene without loading a file: the last file's materials leave
// the hub's manager with it, so the material list shows none of them. The default material
// and the materials of another core's scene (the material browser's preview) stay, and both
// scenes still render.
TEST_F(HubSceneResourcesTest, ANewEmptySceneLeavesNoneOfTheLastFilesMaterials) {
    ASSERT_NO_FATAL_FAILURE(build());
    std::unique_ptr<TamiroCore> preview(hub->createCore(coreWidth, coreHeight, false));
    ASSERT_TRUE(preview && preview->scene());
    SceneLoadOptions options;
    ASSERT_TRUE(preview->loadScene(kSample, -1, options, nullptr));
    ASSERT_NO_FATAL_FAILURE(load("../../samples/multi_material.tsscene"));
    ASSERT_NO_FATAL_FAILURE(render(1));
    const MaterialManager& manager = materialManager();
    const int32_t mainId = core->scene()->sceneId(), previewId = preview->scene()->sceneId();
    ASSERT_NE(mainId, previewId);
    EXPECT_EQ(listedMaterials(manager, mainId),
              (std::vector<std::string>{"blue_mtl", "cube_multi", "red_mtl"}));
    const std::vector<std::string> previewListed = listedMaterials(manager, previewId);
    ASSERT_FALSE(previewListed.empty());
    const int32_t previewKeys = keysOfScene(manager, previewId);
    const int32_t defaultMaterial = services().materials().defaultMaterial();
    ASSERT_NE(defaultMaterial, INVALID_MATERIAL);
    auto live = [&](int32_t index) {
        const MaterialEx* m = manager.getMaterial(index);
        return m && m->index == index;
    };

    options.createDefaultSun = 1;  // as the application's New Scene
    ASSERT_TRUE(core->loadScene(nullptr, -1, options, nullptr));
    EXPECT_TRUE(listedMaterials(manager, mainId).empty());
    EXPECT_EQ(keysOfScene(manager, mainId), 0);
    EXPECT_EQ(core->scene()->sceneId(), mainId);
    EXPECT_TRUE(live(defaultMaterial));
    EXPECT_EQ(listedMaterials(manager, previewId), previewListed);
    EXPECT_EQ(keysOfScene(manager, previewId), previewKeys);
    ASSERT_NO_FATAL_FAILURE(render(2));
    ASSERT_TRUE(preview->setRenderSize(coreWidth, coreHeight));
    ASSERT_EQ(preview->renderFrame(0, nullptr, nullptr), kFrameRendered);
    EXPECT_EQ(preview->scene()->brokenState(), 0);
}

// An OBJ file's materials are listed under the names its MTL file gives them, once each
// however many meshes use them, and each is found again by that name.
TEST_F(HubSceneResourcesTest, AnInterchangeFilesMaterialsAreListedByTheirNames) {
    const std::string objPath = nebx::testing::scratchFile("hub_scene_resources_three.obj");
    std::ofstream(nebx::testing::scratchFile("hub_scene_resources_three.mtl"))
        << "newmtl Wood_0\nKd 0.5 0.3 0.1\n\nnewmtl Glass 1\nKd 0.9 0.9 0.9\n\n"
           "newmtl Stone_2\nKd 0.4 0.4 0.4\n";
    std::ofstream obj(objPath);
    obj << "mtllib hub_scene_resources_three.mtl\n";
    const char* uses[] = {"Wood_0", "Glass 1", "Stone_2", "Wood_0"};
    for (int i = 0; i < 4; ++i) {
        obj << "o Box_" << i << "\n";
        for (int k = 0; k < 3; ++k) obj << "v " << 2 * i + (k == 1) << " 0 " << (k == 2) << "\n";
        obj << "usemtl " << uses[i] << "\nf " << 3 * i + 1 << " " << 3 * i + 2 << " " << 3 * i + 3 << "\n";
    }
    obj.close();
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(objPath));
    const MaterialManager& manager = materialManager();
    const int32_t sceneId = core->scene()->sceneId();
    EXPECT_EQ(listedMaterials(manager, sceneId), (std::vector<std::string>{"Glass 1", "Stone_2", "Wood_0"}));
    const uint32_t at = manager.sceneNames.find(uint32_t(sceneId));
    ASSERT_NE(at, manager.sceneNames.capacity());
    for (auto e : manager.sceneNames.valueAt(at)->serials) {
        const MaterialEx* m = e.value;
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->duplicateName) << m->identity.name.c_str();
        EXPECT_EQ(const_cast<MaterialManager&>(manager).findMaterialByName(sceneId, m->identity), m)
            << m->identity.name.c_str();
    }
    ASSERT_NO_FATAL_FAILURE(render(1));
}

// The matte slots of an offline job, on the hub's own material manager: clearing the mattes
// of the scene takes them from the cube's material and its instance, and the material upload
// of the next frame follows.
TEST_F(HubSceneResourcesTest, ClearingTheMattesEmptiesTheManagersMaterialSlots) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    ASSERT_NO_FATAL_FAILURE(render(1));
    Scene& scene = *core->scene();
    MaterialManager& manager = materialManager();
    int32_t cube = -1;
    const TLASInstance* instance = nullptr;
    ASSERT_NO_FATAL_FAILURE(findCube(cube, instance));
    MaterialEx* material = manager.getMaterial(resolvedMaterialIndex(instance->materialWord));
    ASSERT_NE(material, nullptr);
    material->matteSlot = 2 * 4 + 1;
    scene.setObjectMatte(cube, 3, 2);
    ASSERT_EQ(instance->secondInstanceValue, 3 * 4 + 2);
    ASSERT_NO_FATAL_FAILURE(render(1));
    ASSERT_FALSE(uploadsPending());

    scene.clearMattes();
    EXPECT_EQ(material->matteSlot, -1);
    EXPECT_EQ(instance->secondInstanceValue, -1);
    EXPECT_TRUE(uploadsPending());
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_FALSE(uploadsPending());
    // With nothing set, clearing changes nothing and uploads nothing.
    scene.clearMattes();
    EXPECT_FALSE(uploadsPending());
}

// Two quads before the sky, 10 m from the camera: the left one's object in the red channel
// of the first MultiMatte, the right one's material in the blue channel of the second. A matte
// channel is the share of the pixel's samples whose camera ray hit what it names: 1 inside,
// 0 elsewhere, the quad's coverage at its edges, which the alpha (the share that hit either
// quad) counts from the same samples. Past 255 samples, the most its bytes count, the insides
// stay 1 and the edges their share.
TEST_F(HubSceneResourcesTest, MultiMattesAreTheShareOfSamplesThatHitTheirObjectsOrMaterials) {
    std::string scene = nebx::testing::quadCameraAndMesh();
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        scene += nebx::testing::quadMaterial(n);
        scene += "Node quad" + n +
                 "@node {\n  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), "
                 "Vector(" +
                 std::string(i == 0 ? "-1.5" : "1.5") + ", 0, 0));\n  geometry=quad_mesh;\n  material=mtl" +
                 n + ";\n}\n";
    }
    const std::string path = nebx::testing::scratchFile("two_quads.tsscene");
    std::ofstream(path) << scene;
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(path));
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    settings.matteCount = 2;
    ASSERT_TRUE(core->setRenderSettings(settings));
    // The scene has no light: its image is black, without noise, and adaptive sampling would
    // stop every pixel at its minimum, where the mattes' shares are measured over the samples.
    core->rendererOptions()->noise_threshold->setValue(Variant(0.0f));

    Scene& s = *core->scene();
    MaterialManager& manager = materialManager();
    const int32_t quads[2] = {objectNamed("quad0"), objectNamed("quad1")};
    ASSERT_GE(quads[0], 0);
    ASSERT_GE(quads[1], 0);
    s.setObjectMatte(quads[0], 0, 0);
    const TLASInstance* right = instanceOf(quads[1]);
    ASSERT_NE(right, nullptr);
    MaterialEx* material = manager.getMaterial(resolvedMaterialIndex(right->materialWord));
    ASSERT_NE(material, nullptr);
    material->matteSlot = 1 * 4 + 2;
    manager.recordsDirty = true;
    s.materials()->materialsChanged = 1;

    // The camera's view 10 m away spans 2 tan(22.5 degrees) x 10 m over the image's width: a
    // quad's columns and rows in pixels, with its centre at x metres.
    const double perMetre = coreWidth / (20.0 * std::tan(0.785398 / 2));
    auto span = [&](double centre, double extent) {
        return std::make_pair(extent / 2 + (centre - 0.8) * perMetre, extent / 2 + (centre + 0.8) * perMetre);
    };
    const auto rows = span(0, coreHeight);
    const std::pair<double, double> columns[2] = {span(-1.5, coreWidth), span(1.5, coreWidth)};
    // The share of pixel (x, y) that quad q covers.
    auto coverage = [&](int q, int x, int y) {
        auto overlap = [](double a, double b, int p) {
            return std::max(0.0, std::min(b, p + 1.0) - std::max(a, double(p)));
        };
        return overlap(columns[q].first, columns[q].second, x) * overlap(rows.first, rows.second, y);
    };

    const auto check = [&](int samples, double edgeTolerance) {
        OutputRegionData data;
        ASSERT_TRUE(core->saveRawOutputElements(data, false, false));
        ASSERT_EQ(data.getNumChannels(), 3);
        ASSERT_EQ(std::string(data.channel(1)->name.c_str()), "MultiMatte #1");
        ASSERT_EQ(std::string(data.channel(2)->name.c_str()), "MultiMatte #2");
        const float* colour = data.channel(0)->pixels.data();
        const float* mattes[2] = {data.channel(1)->pixels.data(), data.channel(2)->pixels.data()};
        double area[2] = {0, 0};
        int edges = 0;
        for (int y = 0; y < coreHeight; ++y)
            for (int x = 0; x < coreWidth; ++x) {
                const size_t p = size_t(y) * coreWidth + x;
                const float left = mattes[0][p * 4], rightShare = mattes[1][p * 4 + 2];
                area[0] += left, area[1] += rightShare;
                const std::string where = std::to_string(x) + ", " + std::to_string(y) + " after " +
                                          std::to_string(samples) + " samples";
                // Nothing else in the mattes' other channels.
                for (int k = 0; k < 4; ++k) {
                    if (k != 0) EXPECT_EQ(mattes[0][p * 4 + k], 0.0f) << where;
                    if (k != 2) EXPECT_EQ(mattes[1][p * 4 + k], 0.0f) << where;
                }
                for (int q = 0; q < 2; ++q) {
                    const double c = coverage(q, x, y), got = q == 0 ? left : rightShare;
                    if (c == 0.0 || c == 1.0)
                        EXPECT_EQ(got, float(c)) << "quad " << q << " at " << where;
                    else
                        EXPECT_NEAR(got, c, edgeTolerance) << "quad " << q << " at " << where;
                    if (c > 0.2 && c < 0.8) ++edges;
                }
                // The samples the mattes count are those the alpha does, until 255.
                if (samples <= 255) EXPECT_NEAR(left + rightShare, colour[p * 4 + 3], 2e-3) << where;
            }
        EXPECT_GT(edges, 8);
        const double quadArea = (columns[0].second - columns[0].first) * (rows.second - rows.first);
        for (int q = 0; q < 2; ++q) EXPECT_NEAR(area[q], quadArea, quadArea * 0.03) << q;
    };
    ASSERT_NO_FATAL_FAILURE(render(64));
    ASSERT_NO_FATAL_FAILURE(check(64, 0.25));
    ASSERT_NO_FATAL_FAILURE(render(1024 - 64));
    ASSERT_NO_FATAL_FAILURE(check(1024, 0.12));
}

// A multi-material's matte reaches the BRDFs of its faces: the cube of the sample, red and
// blue faces under one multi-material, shows in the green channel of the matte that names the
// multi-material wherever its object does in the red channel.
TEST_F(HubSceneResourcesTest, AMultiMaterialsMatteCoversEveryFaceOfItsSubMaterials) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load("../../samples/multi_material.tsscene"));
    RenderSettings settings;
    settings.width = coreWidth;
    settings.height = coreHeight;
    settings.matteCount = 1;
    ASSERT_TRUE(core->setRenderSettings(settings));
    Scene& scene = *core->scene();
    MaterialManager& manager = materialManager();
    int32_t cube = -1;
    const TLASInstance* instance = nullptr;
    ASSERT_NO_FATAL_FAILURE(findCube(cube, instance));
    ASSERT_NE(instance->materialWord & kMaterialScene, 0u) << "the multi-material is a material slot";
    MaterialEx* multi = manager.getMaterial(int32_t(instance->materialWord & kMaterialIndexMask));
    ASSERT_NE(multi, nullptr);
    scene.setObjectMatte(cube, 0, 0);
    multi->matteSlot = 1;
    manager.recordsDirty = true;
    scene.materials()->materialsChanged = 1;
    ASSERT_NO_FATAL_FAILURE(render(8));

    OutputRegionData data;
    ASSERT_TRUE(core->saveRawOutputElements(data, false, false));
    ASSERT_EQ(data.getNumChannels(), 2);
    const float* matte = data.channel(1)->pixels.data();
    int inside = 0, outside = 0;
    for (size_t p = 0; p < size_t(coreWidth) * coreHeight; ++p) {
        EXPECT_EQ(matte[p * 4 + 1], matte[p * 4]) << "pixel " << p;
        inside += matte[p * 4] == 1.0f;
        outside += matte[p * 4] == 0.0f;
    }
    EXPECT_GT(inside, 200);
    EXPECT_GT(outside, 200);
}

// The loaded file's asset, no longer used, goes with its materials from the hub's manager;
// the materials of other scenes and the default material stay.
TEST_F(HubSceneResourcesTest, DeletingAnUnusedAssetDeletesItsMaterialsFromTheManager) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    Scene& scene = *core->scene();
    HubMaterials& materials = *hub->resources->materials;
    ASSERT_EQ(hubLiveMaterialCount(materials), 1);
    const LoadedAssetRef asset = scene.assets().find(kSample);
    ASSERT_NE(asset, nullptr);
    ASSERT_EQ(scene.getAssetPath(asset->assetId), kSample);
    TsUtils::IntHashSet unused{10, 0.8f, 0.25f};
    unused.insert(uint32_t(asset->assetId + 1));  // no asset of the scene: nothing goes
    scene.edits().deleteUnusedAssets(unused);
    EXPECT_EQ(hubLiveMaterialCount(materials), 1);
    unused.insert(uint32_t(asset->assetId));
    scene.edits().deleteUnusedAssets(unused);
    EXPECT_EQ(hubLiveMaterialCount(materials), 0);
    EXPECT_EQ(scene.getAssetPath(asset->assetId), "");
    EXPECT_FALSE(scene.assets().contains(kSample));
    EXPECT_TRUE(uploadsPending());
}

// The path of the file loaded as the main scene comes with the flag that says so.
TEST_F(HubSceneResourcesTest, TheMainScenesAssetSaysSoWithItsPath) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    const LoadedAssetRef asset = core->scene()->assets().find(kSample);
    ASSERT_NE(asset, nullptr);
    uint8_t mainScene = 0;
    EXPECT_EQ(core->scene()->getAssetPath(asset->assetId, &mainScene), kSample);
    EXPECT_EQ(mainScene, 1);
}

// A deleted core's scene leaves no materials in the hub's manager.
TEST_F(HubSceneResourcesTest, ADeletedSceneDropsItsMaterials) {
    ASSERT_NO_FATAL_FAILURE(build());
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    HubMaterials& materials = *hub->resources->materials;
    EXPECT_EQ(hubLiveMaterialCount(materials), 1);
    delete core;
    core = nullptr;
    EXPECT_EQ(hubLiveMaterialCount(materials), 0);
    ASSERT_NO_THROW(core = hub->createCore(coreWidth, coreHeight, false));
    ASSERT_NO_FATAL_FAILURE(load(kSample));
    EXPECT_EQ(hubLiveMaterialCount(materials), 1);
    ASSERT_NO_FATAL_FAILURE(render(2));
    const Rgb box = at(accumulated(), coreWidth, coreWidth / 2, coreHeight / 2);
    EXPECT_GT(box.r, 2 * box.g);
}

// Without the materials flag nothing is converted: no BRDF or material reaches the devices.
TEST_F(HubSceneResourcesTest, WithoutTheMaterialsFlagNothingIsConverted) {
    ASSERT_NO_FATAL_FAILURE(build());
    SceneLoadOptions options;
    ASSERT_TRUE(core->loadScene(kSample, kLoadCameras | kLoadGeometry, options, nullptr));
    ASSERT_GT(core->scene()->stats().nodes, 0);
    ASSERT_NO_FATAL_FAILURE(render(1));
    EXPECT_EQ(hubMaterialSlotCount(*internals(core).hub()->materials), 0);
    HubMaterialArrays arrays;
    ASSERT_TRUE(hubMaterialArrays(*internals(core).hub()->materials, 0, arrays));
    EXPECT_FALSE(arrays.brdfs);
    EXPECT_FALSE(arrays.records);
}

// The hub's scenes read the hub's managers and import with its material converter; a load
// without that converter keeps its requests and leaves the hub's manager alone.
TEST_F(HubSceneResourcesTest, ALoadWithoutTheHubsConverterKeepsTheImportsOwn) {
    ASSERT_NO_FATAL_FAILURE(build());
    EXPECT_EQ(services().converters.materials, &services().materialConverter());
    EXPECT_EQ(&services().resources(), core->scene()->resources().services);
    EXPECT_EQ(&core->scene()->services(), &services());
    Scene::LoadTempData ctx(kLoadMaterials);
    TssceneLoad load(ctx);
    EXPECT_EQ(load.converters.materials->convertMaterial(*core->scene(), nullptr, load), INVALID_MATERIAL);
    EXPECT_EQ(hubMaterialSlotCount(*internals(core).hub()->materials), 0);
}

// A mesh's named map channel takes its id from the manager's channel set, where the named
// channels of the materials take theirs. The first channel is the mesh's default one, the
// second its first UV set.
TEST_F(HubSceneResourcesTest, AMeshChannelNameTakesItsIdFromTheManager) {
    ASSERT_NO_FATAL_FAILURE(build());
    MaterialManager& manager = materialManager();
    const int32_t earlier = manager.channelNames.getId("hub_scene_resources_earlier");
    const std::string path = nebx::testing::scratchFile("hub_named_channel.tsscene");
    std::ofstream(path)
        << "GeomStaticMesh quad_mesh {\n"
           "  vertices=ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0));\n"
           "  faces=ListInt(0, 1, 2, 0, 2, 3);\n"
           "  map_channels_names=ListString(\"\", \"hub_scene_resources_uv\");\n"
           "  map_channels=List(List(1, ListVector(Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), "
           "Vector(0, 1, 0)), ListInt(0, 1, 2, 0, 2, 3)),\n"
           "                    List(2, ListVector(Vector(0, 0, 0), Vector(2, 0, 0), Vector(2, 2, 0), "
           "Vector(0, 2, 0)), ListInt(0, 1, 2, 0, 2, 3)));\n}\n"
           "Node quad@node {\n"
           "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, "
           "0));\n"
           "  geometry=quad_mesh;\n}\n";
    ASSERT_NO_FATAL_FAILURE(load(path));
    const BLASWrapper* blas = core->scene()->tlas()->getInstanceBLAS(0);
    ASSERT_NE(blas, nullptr);
    ASSERT_EQ(blas->geometryCount(), 1u);
    const HLSLConstGeometryData& constants = blas->geometry(0)->constants;
    ASSERT_EQ(constants.numUVSets, 1u);
    EXPECT_EQ(constants.uvSets[0].globalUVSetNameIdx, manager.channelNames.getId("hub_scene_resources_uv"));
    EXPECT_NE(constants.uvSets[0].globalUVSetNameIdx, earlier);
}

// The sample's camera before a 3 x 2 m quad facing it, standing on a grey diffuse ground, and a "LightMesh"
// plugin of the quad's mesh; written under TMPDIR.
std::string lightMeshScene(const std::string& name, const char* colour, const char* intensity) {
    std::ostringstream s;
    s << "RenderView view {\n"
         "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0)), Vector(0, -6, "
         "1.5));\n"
         "  fov=0.785398;\n}\n"
         "GeomStaticMesh quad_mesh {\n"
         "  vertices=ListVector(Vector(-1.5, 0, 0.3), Vector(1.5, 0, 0.3), Vector(1.5, 0, 2.3), "
         "Vector(-1.5, 0, 2.3));\n"
         "  faces=ListInt(0, 1, 2, 0, 2, 3);\n"
         "  normals=ListVector(Vector(0, -1, 0));\n"
         "  faceNormals=ListInt(0, 0, 0, 0, 0, 0);\n}\n"
         "Node quad@node {\n"
         "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, "
         "0));\n"
         "  geometry=quad_mesh;\n}\n"
         "LightMesh quad_light {\n"
         "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, "
         "0));\n"
         "  geometry=quad_mesh;\n"
         "  color=AColor("
      << colour << ", 1);\n  intensity=" << intensity
      << ";\n}\n"
         "GeomStaticMesh ground_mesh {\n"
         "  vertices=ListVector(Vector(-10, -10, 0), Vector(10, -10, 0), Vector(10, 10, 0), Vector(-10, 10, "
         "0));\n"
         "  faces=ListInt(0, 1, 2, 0, 2, 3);\n"
         "  normals=ListVector(Vector(0, 0, 1));\n"
         "  faceNormals=ListInt(0, 0, 0, 0, 0, 0);\n}\n"
         "BRDFDiffuse grey_brdf { color=Color(0.5, 0.5, 0.5); }\n"
         "MtlSingleBRDF grey_mtl { brdf=grey_brdf; }\n"
         "Node ground@node {\n"
         "  transform=Transform(Matrix(Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)), Vector(0, 0, "
         "0));\n"
         "  geometry=ground_mesh;\n  material=grey_mtl;\n}\n";
    const std::string path = nebx::testing::scratchFile(name);
    std::ofstream(path) << s.str();
    return path;
}

// The pixels of the light scene after the quad's instance took the light converter's
// material (as the node conversion of a "LightMesh" sets it) and a few frames.
class LightMeshRender {
public:
    explicit LightMeshRender(const std::string& path) {
        static TsUtils::PluginManager* types = [] {
            auto* m = new TsUtils::DefaultPluginManager();
            m->loadLibrary(PLUGSHELLS_MODULE, nullptr, nullptr);
            return m;
        }();
        m_plugins.reset(TsUtils::newLocalPluginManager(types));
        m_parsed = std::make_unique<TsUtils::ZelkScene>(*m_plugins);
        TsUtils::ErrorCode error;
        m_parsed->parse(error, path.c_str(), nullptr);
        EXPECT_TRUE(error.isOk());
    }
    ~LightMeshRender() {
        m_parsed.reset();
        m_plugins->deleteAllPlugins();
    }
    TsUtils::ZelkPlugin* light() const { return m_parsed->findPlugin("quad_light"); }

private:
    std::unique_ptr<TsUtils::LocalPluginManager> m_plugins;
    std::unique_ptr<TsUtils::ZelkScene> m_parsed;
};

// Seen directly, the light quad shows its colour times its intensity; a light that emits
// nothing (zero intensity or a black colour) shows black.
TEST_F(HubSceneResourcesTest, ALightMeshShowsAndCastsItsColourTimesItsIntensity) {
    ASSERT_NO_FATAL_FAILURE(build());
    auto renderLight = [&](const char* colour, const char* intensity, Rgb& out) {
        const std::string path = lightMeshScene("light_mesh.tsscene", colour, intensity);
        ASSERT_NO_FATAL_FAILURE(load(path));
        LightMeshRender parsed(path);
        ASSERT_NE(parsed.light(), nullptr);
        Scene::LoadTempData ctx(kLoadMaterials);
        TssceneLoad tsscene(ctx, services().converters);
        const int32_t light =
            tsscene.converters.materials->convertLightMeshMaterial(*core->scene(), parsed.light(), tsscene);
        ASSERT_GE(light, 0);
        ASSERT_NE(light, INVALID_MATERIAL);
        // The quad is the instance without a material.
        int32_t quad = -1;
        for (int32_t id = 0; id < 2; ++id) {
            const TLASInstance* instance = core->scene()->tlas()->findInstance(id);
            ASSERT_NE(instance, nullptr);
            if (resolvedMaterialIndex(instance->materialWord) == INVALID_MATERIAL) quad = id;
        }
        ASSERT_GE(quad, 0);
        core->scene()->tlas()->setInstanceMaterial(quad, builtInMaterialWord(~light));
        ASSERT_NO_FATAL_FAILURE(render(16));
        const std::vector<float> v = accumulated();
        out = at(v, coreWidth, coreWidth / 2, coreHeight / 2);
        ASSERT_GT(out.samples, 0.0f);
    };

    Rgb lit;
    ASSERT_NO_FATAL_FAILURE(renderLight("1, 0.5, 0.25", "8", lit));
    EXPECT_NEAR(lit.r, 8.0f, 0.24f);
    EXPECT_NEAR(lit.g, 4.0f, 0.12f);
    EXPECT_NEAR(lit.b, 2.0f, 0.06f);

    const struct {
        const char* colour;
        const char* intensity;
    } dark[] = {{"1, 0.5, 0.25", "0"}, {"0, 0, 0", "8"}};
    for (const auto& d : dark) {
        Rgb off;
        ASSERT_NO_FATAL_FAILURE(renderLight(d.colour, d.intensity, off));
        EXPECT_LT(off.r + off.g + off.b, 0.01f) << d.colour << " x " << d.intensity;
    }
}

// A load without the hub's converter gives a light mesh no material; the hub's converter
// gives a plugin that is no light mesh none either, and makes no material for it.
TEST_F(HubSceneResourcesTest, TheLightConverterOfALoadWithoutTheHubIsTheImportsOwn) {
    ASSERT_NO_FATAL_FAILURE(build());
    EXPECT_EQ(services().converters.materials, &services().materialConverter());
    Scene::LoadTempData ctx(kLoadMaterials);
    TssceneLoad load(ctx);
    EXPECT_EQ(load.converters.materials->convertLightMeshMaterial(*core->scene(), nullptr, load),
              INVALID_MATERIAL);
    TssceneLoad hubLoad(ctx, services().converters);
    EXPECT_EQ(hubLoad.converters.materials->convertLightMeshMaterial(*core->scene(), nullptr, hubLoad),
              INVALID_MATERIAL);
    EXPECT_EQ(hubLiveMaterialCount(*internals(core).hub()->materials), 0);
}

// ---- The scene's material services on the hub's manager

class HubSceneMaterialsTest : public ::testing::Test {
protected:
    HubSceneMaterialsTest() {
        hub.materials = newHubMaterials(TsUtils::Table<Device*>(), nullptr, nullptr, nullptr);
        manager = hub.materials->manager;
    }
    ~HubSceneMaterialsTest() override { deleteHubMaterials(hub.materials); }
    int32_t newMaterial(const GeometryInfo& geometry) {
        int32_t index = kNoMaterial;
        manager->allocateMaterialSlot(index, 0, 0);
        manager->getMaterial(index)->geometry = geometry;
        return index;
    }
    int32_t newBRDF(const GeometryInfo& geometry) {
        int32_t slot = kNoMaterial;
        manager->allocateBRDFSlot(slot, 0, 0);
        manager->getMaterial(brdfSlotToIndex(slot))->geometry = geometry;
        return brdfSlotToIndex(slot);
    }

    HubResources hub;
    MaterialManager* manager = nullptr;
    HubSceneMaterials materials{hub};
};

// Material and BRDF slots answer with their own geometry; no material, an id past the
// lists and a free slot with the manager's defaults.
TEST_F(HubSceneMaterialsTest, RequirementsAreTheGeometryOfTheManagersRecords) {
    GeometryInfo opaque;
    opaque.flags = kGeometryOpacity;
    opaque.instanceMask = 0x3F;
    opaque.insertChannel({1, 4});
    opaque.insertChannel({0, 2});
    GeometryInfo refractive;
    refractive.flags = kGeometryRefraction;
    const int32_t material = newMaterial(opaque);
    const int32_t freed = newMaterial(opaque);
    const int32_t brdf = newBRDF(refractive);
    manager->freeSlot(freed);
    manager->defaultGeometry.instanceMask = 0x1F;
    const struct {
        const char* what;
        int32_t id;
        GeometryInfo expected;
        bool hasRecord;
    } cases[] = {
        {"material slot", material, opaque, true},
        {"BRDF slot", brdf, refractive, true},
        {"free slot", freed, manager->defaultGeometry, true},
        {"past the materials", 40, manager->defaultGeometry, false},
        {"past the BRDFs", ~40, manager->defaultGeometry, false},
        {"no material", INVALID_MATERIAL, manager->defaultGeometry, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectRequirementsOf(c.expected, materials.requirementsOf(c.id));
        EXPECT_EQ(materials.materialRecord(c.id), c.hasRecord ? manager->getMaterial(c.id) : nullptr);
    }
}

// The instances' use counts are the manager's users of the record; crossing zero makes the
// usage stale.
TEST_F(HubSceneMaterialsTest, UseCountsAreTheUsersOfTheRecord) {
    const int32_t material = newMaterial(GeometryInfo());
    const int32_t brdf = newBRDF(GeometryInfo());
    for (int32_t id : {material, brdf}) {
        SCOPED_TRACE(id);
        MaterialEx& record = *manager->getMaterial(id);
        int32_t before = -5;
        manager->usageDirty = false;
        ASSERT_TRUE(materials.addUses(id, 2, before));
        EXPECT_EQ(before, 0);
        EXPECT_EQ(record.users, 2);
        EXPECT_TRUE(manager->usageDirty);
        manager->usageDirty = false;
        ASSERT_TRUE(materials.addUses(id, -1, before));
        EXPECT_EQ(before, 2);
        EXPECT_EQ(record.users, 1);
        EXPECT_FALSE(manager->usageDirty);
        ASSERT_TRUE(materials.addUses(id, -1, before));
        EXPECT_EQ(record.users, 0);
        EXPECT_TRUE(manager->usageDirty);
    }
    int32_t before = -5;
    EXPECT_FALSE(materials.addUses(INVALID_MATERIAL, 1, before));
    EXPECT_FALSE(materials.addUses(40, 1, before));
    EXPECT_EQ(before, -5);
}

// An instance taking a textured material makes the materials dirty; their upload then pins
// the textures of the used material only.
TEST(HubMaterialUsage, InstancesThatTakeAMaterialPinItsTextures) {
    nebx::testing::RecordingTextures textures;
    HubResources hub;
    hub.materials = newHubMaterials(TsUtils::Table<Device*>(), nullptr, &textures, nullptr);
    MaterialManager* manager = hub.materials->manager;
    HubSceneMaterials materials{hub};
    int32_t ids[2];
    for (int i = 0; i < 2; ++i) {
        int32_t slot = kNoMaterial;
        manager->allocateBRDFSlot(slot, 0, 0);
        ids[i] = brdfSlotToIndex(slot);
        textures.indices["t" + std::to_string(i)] = i;
        const std::string path = "t" + std::to_string(i);
        manager->getMaterial(ids[i])->textures.add(
            textures.requestTexture(path.c_str(), nullptr, TextureColorSettings(), nullptr));
    }
    manager->usageDirty = true;  // as a conversion that keeps a texture leaves it
    ASSERT_TRUE(uploadHubMaterials(*hub.materials, nullptr));
    EXPECT_FALSE(hubMaterialsDirty(*hub.materials));
    EXPECT_EQ(textures.pins[0], 0);  // nothing uses either yet
    EXPECT_EQ(textures.pins[1], 0);

    int32_t before = -1;
    ASSERT_TRUE(materials.addUses(ids[0], 1, before));
    EXPECT_TRUE(hubMaterialsDirty(*hub.materials));
    ASSERT_TRUE(uploadHubMaterials(*hub.materials, nullptr));
    EXPECT_EQ(textures.pins[0], 1);
    EXPECT_EQ(textures.pins[1], 0);

    ASSERT_TRUE(materials.addUses(ids[0], -1, before));
    ASSERT_TRUE(uploadHubMaterials(*hub.materials, nullptr));
    EXPECT_EQ(textures.pins[0], 0);
    deleteHubMaterials(hub.materials);
}

// The default material is one grey BRDF slot, made once (and again when it was freed).
TEST_F(HubSceneMaterialsTest, TheDefaultMaterialIsAGreyBRDFSlotMadeOnce) {
    manager->recordsDirty = false;
    const int32_t id = materials.defaultMaterial();
    ASSERT_LT(id, 0);
    ASSERT_NE(id, INVALID_MATERIAL);
    EXPECT_EQ(materials.materialsChanged, 1);
    EXPECT_TRUE(manager->recordsDirty);
    EXPECT_EQ(manager->brdfLive(), 1);
    const HLSLBRDFData& record = manager->brdfRecords[indexToBRDFSlot(id)];
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(record.diffuse.value[k], 0.5f);
        EXPECT_FLOAT_EQ(record.slots[0].value[k], 0.5f);
    }
    materials.materialsChanged = 0;
    EXPECT_EQ(materials.defaultMaterial(), id);
    EXPECT_EQ(materials.materialsChanged, 0);
    EXPECT_EQ(manager->brdfLive(), 1);
    manager->freeSlot(id);
    EXPECT_EQ(materials.defaultMaterial(), id);  // the freed slot comes back
    EXPECT_EQ(manager->brdfLive(), 1);
    EXPECT_EQ(materials.materialsChanged, 1);
    // Without a manager there is none.
    HubResources empty;
    HubSceneMaterials none(empty);
    EXPECT_EQ(none.defaultMaterial(), INVALID_MATERIAL);
    expectRequirementsOf(GeometryInfo(), none.requirementsOf(0));
    EXPECT_EQ(none.channelNameId("uv"), -1);
}

// Geometry opened without materials gets a material slot of its scene, based on the default
// material, made once and freed with the scene's materials.
TEST_F(HubSceneMaterialsTest, ADefaultSceneMaterialIsASlotOfTheSceneOnTheDefaultMaterial) {
    manager->recordsDirty = false;
    const int32_t id = materials.sceneDefaultMaterial(7);
    ASSERT_GE(id, 0);
    EXPECT_EQ(manager->materialRecords[id].baseMaterial, materials.defaultMaterial());
    EXPECT_EQ(manager->getMaterial(id)->sceneId, 7);
    EXPECT_TRUE(manager->recordsDirty);
    EXPECT_EQ(materials.materialsChanged, 1);
    EXPECT_EQ(materials.sceneDefaultMaterial(7), id);  // one per scene
    const int32_t other = materials.sceneDefaultMaterial(8);
    EXPECT_NE(other, id);
    auto live = [&](int32_t index) {
        const MaterialEx* m = manager->getMaterial(index);
        return m && m->index == index;
    };
    manager->removeSceneMaterials(7);
    EXPECT_FALSE(live(id));
    EXPECT_TRUE(live(other));
    HubResources empty;
    HubSceneMaterials none(empty);
    EXPECT_EQ(none.sceneDefaultMaterial(7), INVALID_MATERIAL);
}

// Mesh channel names take their ids in the manager's channel set, where the materials' named
// channels take theirs.
TEST_F(HubSceneMaterialsTest, ChannelNamesAreTheManagersChannelSet) {
    const int32_t earlier = manager->channelNames.getId("earlier");
    const int32_t uv = materials.channelNameId("uv");
    EXPECT_NE(uv, earlier);
    EXPECT_EQ(manager->channelNames.getId("uv"), uv);
    EXPECT_EQ(materials.channelNameId("earlier"), earlier);
    EXPECT_EQ(materials.channelNameId(""), -1);
    EXPECT_EQ(materials.channelNameId(nullptr), -1);
}

}  // namespace
