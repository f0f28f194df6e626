// Uploading the material records to every device of the software GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/softgpu/softgpu.h"
#include "sdkutils/log/process_flags.h"
#include "src/gpu/command_wrapper.h"
#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/gpu/test_devices_test.h"
#include "src/materials/material_manager.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/renderer_options.h"
#include "src/properties/variant.h"

using namespace nebx;

namespace {

// Uploads material records to two software devices and compares the bytes read back with the
// manager's own tables. The tests take slots through the fixture's helpers, write the records
// directly, call uploadMaterials and then look at the counts, buffers and flags it leaves. A
// second fixture adds renderer options bound to scenes, to show that clay mode changes what is
// sent and not what the manager holds. In both, the manager is built after the devices and must be
// gone before they are torn down.
class Upload : public nebx::testing::DevicesTest {
protected:
    static constexpr int kDevices = 2;
    int deviceCount() const override { return kDevices; }

    void SetUp() override {
        DevicesTest::SetUp();
        manager = std::make_unique<MaterialManager>(devices, &names, nullptr, nullptr);
    }

    // The manager holds buffers made on these devices, so it is released before the base class
    // takes them down.
    void TearDown() override {
        manager.reset();
        DevicesTest::TearDown();
    }

    int32_t newBRDF(int32_t scene = 1) {
        // Has to start as kNoMaterial, since the allocation returns at once for any other value.
        int32_t slot = kNoMaterial;
        manager->allocateBRDFSlot(slot, scene, 0);
        return slot;
    }
    int32_t newMaterial() {
        int32_t index = kNoMaterial;
        manager->allocateMaterialSlot(index, 1, 0);
        return index;
    }

    std::string nameOf(const ResourceRef& ref) {
        // A missing buffer gives an empty name, so a comparison fails instead of dereferencing
        // null.
        return ref.resource() ? ref.resource()->name() : std::string();
    }

    StringPool names;
    std::unique_ptr<MaterialManager> manager;
};

}  // namespace

TEST_F(Upload, NothingBeforeTheFirstUpload) {
    // Taking a slot only touches the CPU tables; the buffers are first made by uploadMaterials.
    newBRDF();
    for (const MaterialDeviceBuffers& b : manager->devices) {
        EXPECT_FALSE(b.brdfCPU);
        EXPECT_FALSE(b.brdfGPU);
    }
    EXPECT_EQ(manager->devices.count(), kDevices);
}

TEST_F(Upload, EveryDeviceGetsSixNamedBuffersWithTheRecords) {
    const int32_t slot = newBRDF();
    manager->brdfRecords[slot].diffuse.value[0] = 0.25f;
    const int32_t multi = newMaterial();
    manager->materialRecords[multi].flags = kMaterialMulti;
    // The ids 4 and 7 leave a gap at 5 and 6, which the encoder has to fill from baseMaterial.
    manager->materials[multi]->multiEntries.add(MultiEntry{4, ~slot, 0});
    manager->materials[multi]->multiEntries.add(MultiEntry{7, ~slot, 1});
    manager->materialRecords[multi].baseMaterial = ~slot;
    manager->recordsDirty = true;

    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_FALSE(manager->recordsDirty);
    EXPECT_EQ(manager->uploadCount, 1u);
    EXPECT_EQ(manager->uploadedMaterialCount, 1);
    EXPECT_EQ(manager->uploadedBRDFCount, 1);
    // Dense table: span 4 from 4, the gaps taking the default material.
    const std::vector<int32_t> words = {4, 4, ~slot, ~slot, ~slot, ~slot};
    // Two header words and one word for each id from 4 to 7 make six.
    EXPECT_EQ(manager->uploadedExtraWords, 6);
    EXPECT_EQ(manager->materialRecords[multi].tableOffset, 0);
    // Without flag 0x20 a multi material has no second table, and the upload resets the offset to
    // -1.
    EXPECT_EQ(manager->materialRecords[multi].secondTableOffset, -1);

    for (int d = 0; d < kDevices; ++d) {
        SCOPED_TRACE(d);
        const MaterialDeviceBuffers& b = manager->devices[d];
        EXPECT_EQ(nameOf(b.materialsCPU), "MaterialManager::HLSLMaterialData::CPU");
        EXPECT_EQ(nameOf(b.materialsGPU), "MaterialManager::HLSLMaterialData::GPU");
        EXPECT_EQ(nameOf(b.extraCPU), "MaterialManager::materials_extra_data::CPU");
        EXPECT_EQ(nameOf(b.extraGPU), "MaterialManager::materials_extra_data::GPU");
        EXPECT_EQ(nameOf(b.brdfCPU), "MaterialManager::HLSLBRDFData::CPU");
        EXPECT_EQ(nameOf(b.brdfGPU), "MaterialManager::HLSLBRDFData::GPU");
        // With one record in each list, the sizes are those of the structures the shaders read:
        // 1488 and 60 bytes. The six extra words take 6 * 4 = 24.
        EXPECT_EQ(b.brdfGPU.size(), 1488u);
        EXPECT_EQ(b.materialsGPU.size(), 60u);
        EXPECT_EQ(b.extraGPU.size(), 24u);

        const std::vector<uint8_t> brdf = readGPU(d, b.brdfGPU);
        EXPECT_EQ(std::memcmp(brdf.data(), &manager->brdfRecords[slot], 1488), 0);
        const std::vector<uint8_t> material = readGPU(d, b.materialsGPU);
        // Comparing the whole record also covers the table offsets, which the upload writes into
        // the manager's record before copying it.
        EXPECT_EQ(std::memcmp(material.data(), &manager->materialRecords[multi], 60), 0);
        const std::vector<uint8_t> extra = readGPU(d, b.extraGPU);
        ASSERT_EQ(extra.size(), words.size() * 4);
        EXPECT_EQ(std::memcmp(extra.data(), words.data(), extra.size()), 0);
    }
}

TEST_F(Upload, AnEmptyMultiMaterialStillGetsItsTable) {
    const int32_t multi = newMaterial();
    // Flag 0x20 asks for the second table, made of extIdCount followed by the extIdWords.
    manager->materialRecords[multi].flags = kMaterialMulti | 0x20;
    manager->materials[multi]->extIdCount = 3;
    manager->materials[multi]->extIdWords.add(0x5);
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    // With no entries the first table is the single word 0, so the second starts at word 1 and
    // holds 3 and 5: three words, 12 bytes.
    EXPECT_EQ(manager->materialRecords[multi].tableOffset, 0);
    EXPECT_EQ(manager->materialRecords[multi].secondTableOffset, 1);
    EXPECT_EQ(manager->uploadedExtraWords, 3);
    const std::vector<int32_t> expected = {0, 3, 5};
    const std::vector<uint8_t> extra = readGPU(0, manager->devices[0].extraGPU);
    ASSERT_EQ(extra.size(), 12u);
    EXPECT_EQ(std::memcmp(extra.data(), expected.data(), 12), 0);
    // No BRDF slot was taken, so that count is 0 and its buffers are reset while the material ones
    // are made.
    EXPECT_FALSE(manager->devices[0].brdfGPU);
}

TEST_F(Upload, EmptyListsReleaseTheirBuffers) {
    const int32_t slot = newBRDF();
    const int32_t material = newMaterial();
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_TRUE(manager->devices[1].brdfGPU);
    EXPECT_TRUE(manager->devices[1].materialsGPU);
    EXPECT_FALSE(manager->devices[1].extraGPU);  // no list material, no words

    // Without any slot ever handed out the lists are empty.
    manager->freeSlot(brdfSlotToIndex(slot));
    manager->freeSlot(material);
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_EQ(manager->uploadedBRDFCount, 1);  // sized to the highest slot ever handed out
    StringPool otherNames;
    // A second manager on the same devices, with no slot taken. All its counts are 0, so
    // uploadDevice resets each pair and still reports success.
    MaterialManager empty(devices, &otherNames, nullptr, nullptr);
    EXPECT_TRUE(empty.uploadMaterials(nullptr));
    for (const MaterialDeviceBuffers& b : empty.devices) {
        EXPECT_FALSE(b.materialsCPU || b.materialsGPU || b.extraCPU || b.extraGPU || b.brdfCPU || b.brdfGPU);
    }
}

TEST_F(Upload, CountsStayAtTheHighestSlotAfterFrees) {
    for (int i = 0; i < 8; ++i) newMaterial();
    // Frees the top three slots, 5 to 7. The count follows the highest slot ever handed out, so
    // the buffer keeps 8 * 60 = 480 bytes and no index shifts.
    for (int i = 5; i < 8; ++i) manager->freeSlot(i);
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_EQ(manager->uploadedMaterialCount, 8);
    EXPECT_EQ(manager->devices[0].materialsGPU.size(), 8u * 60u);
}

TEST_F(Upload, AFailedBufferIsReportedAndRetried) {
    newBRDF();
    manager->recordsDirty = true;
    // No room left on the second device: its GPU buffers cannot be had.
    softgpu::Adapter& second = *slots[1].adapter;
    const uint64_t budget = second.budget(softgpu::MemorySegmentGroup::Local);
    // Setting the budget to the present usage leaves nothing for a new GPU buffer, whatever the
    // devices already hold.
    second.setBudget(softgpu::MemorySegmentGroup::Local, second.usage(softgpu::MemorySegmentGroup::Local));
    EXPECT_FALSE(manager->uploadMaterials(nullptr));
    // The upload clears the flag when it starts, so finding it set shows that the failure path put
    // it back.
    EXPECT_TRUE(manager->recordsDirty);
    // Devices are served in order: the first has its buffers by the time the second fails. A
    // failed upload can therefore leave the devices holding different states until the retry.
    EXPECT_TRUE(manager->devices[0].brdfGPU);
    EXPECT_FALSE(manager->devices[1].brdfGPU);

    second.setBudget(softgpu::MemorySegmentGroup::Local, budget);
    // The retry rebuilds everything, the buffers of the first device included.
    EXPECT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_FALSE(manager->recordsDirty);
    EXPECT_TRUE(manager->devices[1].brdfGPU);
}

namespace {

class ClayUpload : public Upload {
protected:
    void SetUp() override {
        Upload::SetUp();
        options = std::make_unique<RendererOptions>(descriptions);
        options->list->resetToDefaults();
    }
    // The manager observes the options, so it goes while they still exist. The reset in the base
    // TearDown then finds an empty pointer.
    void TearDown() override {
        manager.reset();
        Upload::TearDown();
    }
    // Declared before the options that are built from it, so it is destroyed after them.
    PropertyDescriptionsManager descriptions;
    std::unique_ptr<RendererOptions> options;
};

}  // namespace

TEST_F(ClayUpload, ClayModeChangesOnlyTheUploadedCopy) {
    const int32_t lit = newBRDF(1);
    const int32_t unbound = newBRDF(2);
    // Both slots are taken before this reference, because taking another slot can grow the table
    // and leave the reference dangling.
    HLSLBRDFData& r = manager->brdfRecords[lit];
    r.flags = kBRDFReflection | kBRDFCoat | kBRDFRefraction | kBRDFDoubleSided;
    r.diffuse.value[0] = 0.9f;
    r.diffuse.resultSlot = 4;
    r.slots[kBumpSlot].textureIndex = 5;
    r.slots[kOpacitySlot].textureIndex = 6;
    r.emission.value[1] = 3.0f;
    // A gold mirror: reflection and metalness, the reflection from a texture and a graph.
    r.reflection.value[0] = 0.8f;
    r.reflection.resultSlot = 7;
    r.slots[4].textureIndex = 8;
    r.metalness.value[0] = 1.0f;
    r.slots[8].textureIndex = 9;
    markShadedInputs(r);  // as the upload marks the manager's records
    const HLSLBRDFData original = r;
    // A copy as well, since the upload works on the manager's records in place.
    const HLSLBRDFData unboundOriginal = manager->brdfRecords[unbound];

    // Only scene 1 is bound; the BRDF of scene 2 acts as the control.
    manager->setSceneRendererOptions(1, options.get());
    options->enable_material_override->setValue(Variant(true));
    options->mtl_override_color->setValue(Variant::color(0.2f, 0.3f, 0.4f));
    // Refraction and opacity are not switched off, so the checks below expect both to survive.
    options->mtl_override_use_refl->setValue(Variant(false));
    options->mtl_override_use_bump->setValue(Variant(false));
    options->mtl_override_use_self_illum->setValue(Variant(false));
    ASSERT_TRUE(manager->uploadMaterials(nullptr));

    // The clay values go into a separate table, so the manager's record must match to the last
    // byte.
    EXPECT_EQ(std::memcmp(&manager->brdfRecords[lit], &original, sizeof original), 0);
    const std::vector<uint8_t> bytes = readGPU(0, manager->devices[0].brdfGPU);
    HLSLBRDFData sent, sentUnbound;
    std::memcpy(&sent, bytes.data(), sizeof sent);
    // Records are packed in slot order, so slot 1 begins at byte 1488.
    std::memcpy(&sentUnbound, bytes.data() + 1488, sizeof sentUnbound);
    EXPECT_FLOAT_EQ(sent.diffuse.value[0], 0.2f);
    EXPECT_FLOAT_EQ(sent.diffuse.value[2], 0.4f);
    // The colour alone would not be enough: with the old result slot 4 kept, an input graph could
    // still replace it.
    EXPECT_EQ(sent.diffuse.resultSlot, -1);
    EXPECT_FLOAT_EQ(sent.slots[0].value[1], 0.3f);
    EXPECT_FLOAT_EQ(sent.slots[1].value[0], 1.0f);
    // An exact match: reflection and coat are gone, and kBRDFShadedInputs must be absent too,
    // because the copy is marked again after its inputs have become constants.
    EXPECT_EQ(sent.flags, kBRDFRefraction | kBRDFDoubleSided);
    // Without reflection no mirror is left, a metal's tinted by the clay colour included.
    EXPECT_FLOAT_EQ(sent.reflection.value[0], 0.0f);
    EXPECT_EQ(sent.reflection.resultSlot, -1);
    EXPECT_EQ(sent.slots[4].textureIndex, -1);
    EXPECT_FLOAT_EQ(sent.slots[4].value[0], 0.0f);
    EXPECT_FLOAT_EQ(sent.metalness.value[0], 0.0f);
    EXPECT_EQ(sent.slots[8].textureIndex, -1);
    EXPECT_EQ(sent.slots[kBumpSlot].textureIndex, -1);
    EXPECT_EQ(sent.slots[kOpacitySlot].textureIndex, 6);  // opacity kept
    // The graph offsets are cleared along with the textures, as a graph could otherwise still bend
    // the normal.
    EXPECT_EQ(sent.bumpGraphOffset, -1);
    EXPECT_FLOAT_EQ(sent.emission.value[1], 0.0f);
    // Scene 2 has no options bound: untouched.
    EXPECT_EQ(std::memcmp(&sentUnbound, &unboundOriginal, sizeof sentUnbound), 0);

    // Nothing is restored by hand: the next upload sends the manager's untouched records.
    options->enable_material_override->setValue(Variant(false));
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    const std::vector<uint8_t> off = readGPU(0, manager->devices[0].brdfGPU);
    EXPECT_EQ(std::memcmp(off.data(), &original, sizeof original), 0);
}

TEST_F(ClayUpload, BoundOptionsAreObservedOnceAndClayChangesDirtyTheRecords) {
    PropertyOwner& owner = options->ownerPart;
    // Counts are compared with this starting value, so observers the options already have do not
    // matter.
    const int32_t before = owner.observerCount();
    manager->setSceneRendererOptions(1, options.get());
    manager->setSceneRendererOptions(2, options.get());
    // Two scenes share one options object, which must be observed once, or a single change would
    // be reported twice.
    EXPECT_EQ(owner.observerCount(), before + 1);

    manager->recordsDirty = false;
    // enable_gi has no part in the clay override, so changing it must not cost an upload.
    options->enable_gi->setValue(Variant(false));
    EXPECT_FALSE(manager->recordsDirty);
    options->mtl_override_use_refr->setValue(Variant(false));
    EXPECT_TRUE(manager->recordsDirty);

    // One scene unbound: still observed; both: no longer.
    manager->setSceneRendererOptions(1, nullptr);
    // Compacting before each count keeps the entries of removed observers out of it.
    owner.compactObservers();
    EXPECT_EQ(owner.observerCount(), before + 1);
    manager->setSceneRendererOptions(2, nullptr);
    owner.compactObservers();
    EXPECT_EQ(owner.observerCount(), before);
    // The flag was left set by the change above; it is cleared so that the next check can show
    // that unbound options no longer reach the manager.
    manager->recordsDirty = false;
    options->enable_material_override->setValue(Variant(true));
    EXPECT_FALSE(manager->recordsDirty);

    // A released list unbinds its scenes.
    manager->setSceneRendererOptions(3, options.get());
    manager->setSceneRendererOptions(4, options.get());
    // Called directly, as a notice for the list would be; one call has to drop both scenes and the
    // use count they share.
    manager->onPropertiesCleared(*options->list);
    EXPECT_EQ(manager->sceneOptions.count(), 0u);
    EXPECT_EQ(manager->optionsUse.count(), 0u);

    // Options that go first unbind their scenes.
    auto other = std::make_unique<RendererOptions>(descriptions);
    manager->setSceneRendererOptions(6, other.get());
    // Destroying the options has to remove the binding, or the scene table would keep a dangling
    // pointer.
    other.reset();
    EXPECT_EQ(manager->sceneOptions.count(), 0u);

    // The manager may go first: it stops observing.
    manager->setSceneRendererOptions(5, options.get());
    manager.reset();
    owner.compactObservers();
    EXPECT_EQ(owner.observerCount(), before);
    // Changing a clay property now would reach a destroyed manager if it were still registered.
    options->mtl_override_color->setValue(Variant::color(0.1f, 0.1f, 0.1f));
}

TEST_F(ClayUpload, MaterialsWithoutSceneTakeTheFirstBoundOptions) {
    // Scene -1 means no scene. Such a material takes the first entry of the scene table, which is
    // unambiguous here because only scene 7 is bound.
    const int32_t sceneless = newBRDF(-1);
    manager->setSceneRendererOptions(7, options.get());
    options->enable_material_override->setValue(Variant(true));
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    HLSLBRDFData sent;
    const std::vector<uint8_t> bytes = readGPU(1, manager->devices[1].brdfGPU);
    std::memcpy(&sent, bytes.data(), sizeof sent);
    EXPECT_FLOAT_EQ(sent.diffuse.value[0], 0.5f);  // the default clay colour
    // The clay grey is only in the sent copy; the manager's record keeps its own 0.
    EXPECT_FLOAT_EQ(manager->brdfRecords[sceneless].diffuse.value[0], 0.0f);

    // Unbinding the scene leaves no options at all.
    manager->setSceneRendererOptions(7, nullptr);
    EXPECT_EQ(manager->optionsUse.count(), 0u);
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    const std::vector<uint8_t> plain = readGPU(1, manager->devices[1].brdfGPU);
    std::memcpy(&sent, plain.data(), sizeof sent);
    // With no scene bound no override is active, so the manager's records are sent without a clay
    // copy.
    EXPECT_FLOAT_EQ(sent.diffuse.value[0], 0.0f);
}

// The upload marks the records whose inputs hits must shade, on what it sends: clay mode
// turning the textured inputs into constants clears the mark of its copy.
TEST_F(ClayUpload, TheUploadMarksRecordsWithTexturedInputs) {
    const int32_t textured = newBRDF(1);
    const int32_t glossy = newBRDF(2);
    const int32_t constant = newBRDF(2);
    const int32_t bumped = newBRDF(2);
    manager->brdfRecords[textured].slots[0].textureIndex = 3;
    // Index 0 is a real texture and -1 means none, so this slot has to count as textured.
    manager->brdfRecords[glossy].slots[6].textureIndex = 0;
    manager->brdfRecords[bumped].slots[kBumpSlot].textureIndex = 1;  // no input of its own
    // Reads the mark of one slot from the first device, so the checks see what was sent and not
    // the manager's tables.
    auto sent = [&](int32_t slot) {
        HLSLBRDFData r;
        const std::vector<uint8_t> bytes = readGPU(0, manager->devices[0].brdfGPU);
        std::memcpy(&r, bytes.data() + size_t(slot) * sizeof r, sizeof r);
        return r.flags & kBRDFShadedInputs;
    };
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_EQ(sent(textured), kBRDFShadedInputs);
    EXPECT_EQ(sent(glossy), kBRDFShadedInputs);
    EXPECT_EQ(sent(constant), 0u);
    // A bump texture alone does not set the mark.
    EXPECT_EQ(sent(bumped), 0u);

    // Scene 1 alone gets clay mode, which affects only the first of the four BRDFs.
    manager->setSceneRendererOptions(1, options.get());
    options->enable_material_override->setValue(Variant(true));
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    // The clay colour replaces the texture of slot 0 with a constant, which leaves nothing to
    // shade in the copy.
    EXPECT_EQ(sent(textured), 0u);
    EXPECT_EQ(manager->brdfRecords[textured].flags & kBRDFShadedInputs, kBRDFShadedInputs);

    // A texture taken away clears the mark again.
    manager->brdfRecords[glossy].slots[6].textureIndex = -1;
    // The mark is worked out again at each upload, so it goes away as well as comes.
    ASSERT_TRUE(manager->uploadMaterials(nullptr));
    EXPECT_EQ(sent(glossy), 0u);
}
