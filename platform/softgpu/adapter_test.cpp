/*
 * Tests adapters through the public softgpu calls: memory budgets and usage, enumeration, device
 * sharing, injected failures and the JSON settings reader. The fixture supplies two
 * configurations; its `device` sits on the first, and tests reach the second by index 1. Switches
 * set on an adapter are expected to act on a device that already exists, so several tests change
 * one and repeat the same call. The parser tests need no device and work on strings alone.
 */
#include "platform/softgpu/adapter.h"

#include <gtest/gtest.h>

#include "platform/softgpu/detail/test_fixture.h"

using namespace softgpu;

namespace {
// Budgets are in bytes. The non-local one is fixed at 64 MiB, and the other settings keep their
// defaults.
AdapterConfig smallAdapter(uint64_t localBudget) {
    AdapterConfig c;
    c.localBudget = localBudget;
    c.nonLocalBudget = 64ull << 20;
    return c;
}
}  // namespace

class Adapters : public softgpu::testing::GpuTest {
protected:
    // Order matters: the first entry backs `device`, whose 16 MiB local budget the tests assert,
    // and the second is the one fetched by index 1. The second has two nodes, which the node mask
    // checks below depend on.
    std::vector<AdapterConfig> adapterConfigs() override {
        AdapterConfig second;
        second.nodeCount = 2;
        second.description = "Second";
        return {smallAdapter(16ull << 20), second};
    }
};

TEST_F(Adapters, UsageCountsLiveDefaultAndSystemMemoryPerSegment) {
    Adapter* a = device->adapter();
    VideoMemoryInfo local, nonLocal;
    ASSERT_EQ(a->queryVideoMemoryInfo(0, MemorySegmentGroup::Local, local), kOk);
    EXPECT_EQ(local.budget, 16ull << 20);
    // Usage must start at zero, or the exact totals below would include memory the fixture itself
    // holds.
    EXPECT_EQ(local.currentUsage, 0u);
    {
        // Usage counts whole 64 KiB blocks, not requested bytes: 100000 bytes take two blocks,
        // 131072, and the 10-byte upload buffer takes one, 65536, in the non-local group.
        Ref<Resource> gpu = buffer(HeapType::Default, 100000, ResourceStates::Common);
        Ref<Resource> up = buffer(HeapType::Upload, 10, ResourceStates::GenericRead);
        HeapDesc hd;
        hd.sizeInBytes = 1 << 20;
        // A custom heap names its own memory pool. With L1 it is expected in the local group at
        // its full 1 MiB, though no resource is placed in it.
        hd.properties.type = HeapType::Custom;
        hd.properties.cpuPageProperty = CpuPageProperty::NotAvailable;
        hd.properties.memoryPoolPreference = MemoryPool::L1;
        Ref<Heap> l1;
        ASSERT_EQ(device->createHeap(hd, l1), kOk);
        ASSERT_EQ(a->queryVideoMemoryInfo(0, MemorySegmentGroup::Local, local), kOk);
        ASSERT_EQ(a->queryVideoMemoryInfo(0, MemorySegmentGroup::NonLocal, nonLocal), kOk);
        EXPECT_EQ(local.currentUsage, 131072u + (1u << 20));
        EXPECT_EQ(nonLocal.currentUsage, 65536u);
    }
    // The inner block has released its references, so the buffers and the heap must no longer
    // count.
    ASSERT_EQ(a->queryVideoMemoryInfo(0, MemorySegmentGroup::Local, local), kOk);
    EXPECT_EQ(local.currentUsage, 0u);
    // Node indices start at zero, so 1 is already past the only node of this adapter.
    EXPECT_EQ(a->queryVideoMemoryInfo(1, MemorySegmentGroup::Local, local), kErrorInvalidArg);  // one node
}

TEST_F(Adapters, RequestsPastTheBudgetFailWithOutOfMemory) {
    // This must stay alive for the whole test: 12 MiB of the 16 MiB budget leaves 4 MiB, too
    // little for the 8 MiB asked for next.
    Ref<Resource> big = buffer(HeapType::Default, 12 << 20, ResourceStates::Common);
    ASSERT_TRUE(big);
    HeapProperties p;
    Ref<Resource> more;
    EXPECT_EQ(device->createCommittedResource(p, HeapFlags::None, ResourceDesc::buffer(8 << 20),
                                              ResourceStates::Common, more),
              kErrorOutOfMemory);
    // Raising the budget affects the existing device at once. The same request now brings the
    // total to 20 MiB of 64 MiB and succeeds.
    device->adapter()->setBudget(MemorySegmentGroup::Local, 64 << 20);
    EXPECT_EQ(device->createCommittedResource(p, HeapFlags::None, ResourceDesc::buffer(8 << 20),
                                              ResourceStates::Common, more),
              kOk);
}

TEST_F(Adapters, FactoryListsTheConfiguredAdaptersAndDevicesAreSharedPerAdapter) {
    Ref<Factory> factory;
    ASSERT_EQ(createFactory(factory), kOk);
    EXPECT_EQ(factory->adapterCount(), 2u);
    Ref<Adapter> second;
    ASSERT_EQ(factory->enumAdapters(1, second), kOk);
    EXPECT_EQ(second->desc().description, L"Second");
    EXPECT_EQ(second->desc().vendorId, 0x10DEu);
    Ref<Adapter> none;
    // Two adapters occupy indices 0 and 1, so index 2 is the first that reports the end of the
    // list.
    EXPECT_EQ(factory->enumAdapters(2, none), kErrorNotFound);
    Ref<Adapter> byLuid;
    ASSERT_EQ(factory->enumAdapterByLuid(second->luid(), byLuid), kOk);
    // Pointers are compared, so a lookup by LUID has to return the same object and not an equal
    // copy.
    EXPECT_EQ(byLuid.get(), second.get());
    Ref<Device> d1, d2;
    ASSERT_EQ(createDevice(second.get(), FeatureLevel::Level12_0, d1), kOk);
    ASSERT_EQ(createDevice(second.get(), FeatureLevel::Level12_0, d2), kOk);
    // The second creation must hand back the live device of that adapter, while the fixture's
    // device belongs to the other adapter and stays distinct.
    EXPECT_EQ(d1.get(), d2.get());
    EXPECT_NE(d1.get(), device.get());
    EXPECT_EQ(d1->getNodeCount(), 2u);
    // One bit per node: two nodes give binary 11, which is 3.
    EXPECT_EQ(d1->getAllNodesMask(), 3u);
    // Mask 2 is the bit of the second node. Mask 4 names a third node that does not exist, and 3
    // names both existing nodes, which is refused here as well.
    EXPECT_TRUE(d1->isValidNodeMask(2, true));
    EXPECT_FALSE(d1->isValidNodeMask(4, true));
    EXPECT_FALSE(d1->isValidNodeMask(3, true));
    Ref<CommandQueue> q;
    CommandQueueDesc qd;
    qd.nodeMask = 2;
    EXPECT_EQ(d1->createCommandQueue(qd, q), kOk);
    qd.nodeMask = 4;
    EXPECT_EQ(d1->createCommandQueue(qd, q), kErrorInvalidArg);
}

TEST_F(Adapters, FailureSwitchesDriveTheCallersFailurePaths) {
    Ref<Adapter> second = adapters()[1];
    // The switch has to be set before createDevice, whose result it replaces; the output reference
    // must then stay empty.
    second->setCreateDeviceResult(kErrorUnsupported);
    Ref<Device> d;
    EXPECT_EQ(createDevice(second.get(), FeatureLevel::Level12_0, d), kErrorUnsupported);
    EXPECT_FALSE(d);
    FeatureDataOptions5 o5;
    ASSERT_EQ(device->checkFeatureSupport(o5), kOk);
    EXPECT_EQ(o5.raytracingTier, RaytracingTier::Tier1_1);
    // The tier is looked up on each query: the same device reports Tier1_1 first and Tier1_0 after
    // this call.
    device->adapter()->setRaytracingTier(RaytracingTier::Tier1_0);
    ASSERT_EQ(device->checkFeatureSupport(o5), kOk);
    EXPECT_EQ(o5.raytracingTier, RaytracingTier::Tier1_0);
    // With a second argument the query itself fails with that code, whatever the tier is.
    device->adapter()->setRaytracingTier(RaytracingTier::Tier1_1, kErrorFail);
    EXPECT_EQ(device->checkFeatureSupport(o5), kErrorFail);
    EXPECT_EQ(device->getDeviceRemovedReason(), kOk);
    device->adapter()->setDeviceRemovedReason(kErrorDeviceHung);
    EXPECT_EQ(device->getDeviceRemovedReason(), kErrorDeviceHung);
}

TEST(AdapterConfigFile, SettingsAndFailureSwitchesAreRead) {
    std::vector<AdapterConfig> configs;
    std::string error;
    // Result codes are accepted as a hexadecimal string or as a plain number: 2289696773 is
    // 0x887A0005, matched below against kErrorDeviceRemoved.
    ASSERT_TRUE(parseAdapterConfigs(R"({"adapters": [
        {"description": "First", "nodeCount": 2, "localBudget": 1073741824, "vendorId": 4098},
        {"raytracingTier": 10, "createDeviceResult": "0x887A0004", "deviceRemovedReason": 2289696773,
         "timestampFrequencyResult": "0x887A0004"}]})",
                                    configs, error))
        << error;
    ASSERT_EQ(configs.size(), 2u);
    EXPECT_EQ(configs[0].description, "First");
    EXPECT_EQ(configs[0].nodeCount, 2u);
    EXPECT_EQ(configs[0].localBudget, 1u << 30);
    EXPECT_EQ(configs[0].vendorId, 4098u);
    EXPECT_EQ(configs[1].raytracingTier, RaytracingTier::Tier1_0);
    EXPECT_EQ(configs[1].createDeviceResult, kErrorUnsupported);
    EXPECT_EQ(configs[1].deviceRemovedReason, kErrorDeviceRemoved);
    EXPECT_EQ(configs[1].timestampFrequencyResult, kErrorUnsupported);
    // A setting absent from the JSON keeps the default of AdapterConfig.
    EXPECT_EQ(configs[1].description, AdapterConfig{}.description);
}

TEST(AdapterConfigFile, BadInputIsRefusedWithAReason) {
    // A reason is the whole error, or with `part` a piece of it; one ending in a blank is the
    // start of one that goes on with the parser's words.
    constexpr bool kPart = true;
    // Some rows sit right on a limit: the first input is 14 characters long, so its error offset
    // is the end of the text, and 4294967296 is one more than a 32-bit vendorId can hold.
    struct Case {
        const char* json;
        const char* reason;
        bool part = false;
    } cases[] = {
        {"{\"adapters\": [", "JSON error at offset 14: "},
        {"[]", "\"adapters\" array", kPart},
        {"{\"adapters\": 1}", "expected an object with an \"adapters\" array"},
        {"{\"adapters\": []}", "between 1 and 8", kPart},
        {"{\"adapters\": [1]}", "an adapter is not an object"},
        {"{\"adapters\": [{\"nodeCount\": 5}]}", "bad value for \"nodeCount\""},
        {"{\"adapters\": [{\"vendorId\": 4294967296}]}", "bad value for \"vendorId\""},
        {"{\"adapters\": [{\"nodeCuont\": 2}]}", "unknown adapter setting \"nodeCuont\""},
        {"{\"adapters\": [{\"localBudget\": -1}]}", "\"localBudget\"", kPart},
        {"{\"adapters\": [{\"raytracingTier\": 12}]}", "\"raytracingTier\"", kPart},
        {"{\"adapters\": [{\"createDeviceResult\": \"nope\"}]}", "\"createDeviceResult\"", kPart},
        {"{\"adapters\": [{}], \"extra\": 1}", "unknown setting \"extra\""},
        {"{\"adapters\": [{\"outputs\": {}}]}", "\"outputs\" must be an array of at most 8 outputs"},
        {"{\"adapters\": [{\"outputs\": [1]}]}", "an output is not an object"},
        {"{\"adapters\": [{\"outputs\": [{\"bitsPerColor\": 17}]}]}",
         "bad value for output setting \"bitsPerColor\""},
        {"{\"adapters\": [{\"outputs\": [{\"redPrimary\": [1]}]}]}",
         "bad value for output setting \"redPrimary\""},
        {"{\"adapters\": [{\"outputs\": [{\"hdr\": 1}]}]}", "unknown output setting \"hdr\""},
    };
    for (const Case& c : cases) {
        // Both outputs are fresh for each row, so an error left by an earlier row cannot satisfy a
        // later one.
        std::vector<AdapterConfig> configs;
        std::string error;
        EXPECT_FALSE(parseAdapterConfigs(c.json, configs, error)) << c.json;
        // A refused input must leave no adapters behind, even if the fault comes after a
        // well-formed one, as with the "extra" row.
        EXPECT_TRUE(configs.empty()) << c.json;
        const std::string reason = c.reason;
        // The `part` test comes first, so a partial reason may stand anywhere in the error; a
        // trailing blank then asks for a prefix, and everything else for equality.
        if (c.part)
            EXPECT_NE(error.find(reason), std::string::npos) << c.json << " -> " << error;
        else if (reason.back() == ' ')
            EXPECT_EQ(error.rfind(reason, 0), 0u) << c.json << " -> " << error;
        else
            EXPECT_EQ(error, reason) << c.json;
    }
    std::vector<AdapterConfig> configs;
    std::string error;
    // A file that cannot be opened is reported with its path and the system's own error text.
    EXPECT_FALSE(loadAdapterConfigs("/nonexistent/softgpu.json", configs, error));
    EXPECT_EQ(error, "cannot open /nonexistent/softgpu.json: No such file or directory");
}
