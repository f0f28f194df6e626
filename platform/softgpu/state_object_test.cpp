#include "platform/softgpu/state_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/softgpu/detail/ray_pipeline_fixture.h"

using namespace softgpu;
using softgpu::testing::PipelineDescBuilder;
using softgpu::testing::range;
using softgpu::testing::RootLayout;

namespace {

void rayGen(RayContext&) {}
void miss(RayContext&, void*) {}
void closestHit(RayContext&, void*, const void*) {}
AnyHitResult anyHit(RayContext&, void*, const void*) { return AnyHitResult::Accept; }
void intersection(RayContext&) {}
void callable(RayContext&, void*) {}
void sharedCallable(RayContext&, void*) {}
void compute(const ComputeGroup&) {}

void registerStateObjectKernels() {
    registerRayGeneration<&rayGen>("so_test_raygen");
    registerMissShader("so_test_miss", miss);
    registerClosestHitShader("so_test_closest", closestHit);
    registerAnyHitShader("so_test_any", anyHit);
    registerIntersectionShader("so_test_box", intersection);
    registerCallableShader("so_test_callable", callable);
    registerCallableShader("so_test_shared_evaluator", sharedCallable);
    registerComputeKernel("so_test_compute", compute, 1, 1, 1);
}

constexpr KernelBlob kStateObjectLibrary = shaderLibraryBlob("so_test_library", registerStateObjectKernels);

}  // namespace

class StateObjects : public softgpu::testing::PipelineTest {
protected:
    void SetUp() override {
        PipelineTest::SetUp();
        global = rootSignature(RootLayout().table({range(DescriptorRangeType::Uav, 1, 0)}));
        RootLayout localLayout;
        localLayout.table({range(DescriptorRangeType::Srv, 4, 0, 5)});
        localLayout.flags = RootSignatureFlags::LocalRootSignature;
        local = rootSignature(localLayout);
        b.library = &kStateObjectLibrary;
        b.globalSignature = global.get();
        b.shader(L"so_test_raygen").shader(L"so_test_miss").shader(L"so_test_callable");
        b.shader(L"so_test_closest").shader(L"so_test_any").shader(L"so_test_box");
        b.hitGroup(L"TriGroup", L"so_test_closest", L"so_test_any", nullptr);
        b.hitGroup(L"BoxGroup", L"so_test_closest", nullptr, L"so_test_box");
    }
    Result create(Ref<StateObject>& so) {
        StateObjectDesc d = b.desc();
        return device->createStateObject(d, so);
    }
    // The one finding a failed creation left, which must mention `text`.
    void expectFinding(const char* text) {
        std::vector<std::string> f = takeValidationMessages();
        ASSERT_EQ(f.size(), 1u);
        EXPECT_NE(f[0].find(text), std::string::npos) << f[0];
    }
    Ref<RootSignature> global, local;
    PipelineDescBuilder b;
};

TEST_F(StateObjects, ExportsResolveToIdentifiersThatLastAndDiffer) {
    Ref<StateObject> so;
    ASSERT_EQ(create(so), kOk);
    Ref<StateObjectProperties> props;
    ASSERT_EQ(queryInterface(so.get(), props), kOk);
    const wchar_t* names[] = {L"so_test_raygen",  L"so_test_miss", L"so_test_callable",
                              L"so_test_closest", L"TriGroup",     L"BoxGroup"};
    std::set<std::string> distinct;
    for (const wchar_t* n : names) {
        const void* id = props->getShaderIdentifier(n);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(props->getShaderIdentifier(n), id);  // the same bytes every time
        distinct.insert(std::string(static_cast<const char*>(id), kShaderIdentifierSize));
        const StateObject::Export* e = nullptr;
        ASSERT_EQ(so->resolve(id, &e), StateObject::Resolution::Ok);
        EXPECT_EQ(e->name, n);
    }
    EXPECT_EQ(distinct.size(), 6u);
    EXPECT_EQ(props->getShaderIdentifier(L"NoSuchExport"), nullptr);
    EXPECT_EQ(props->getShaderIdentifier(nullptr), nullptr);

    const StateObject::Export* e = nullptr;
    so->resolve(props->getShaderIdentifier(L"TriGroup"), &e);
    EXPECT_TRUE(e->hitGroup);
    EXPECT_EQ(e->hitGroupType, HitGroupType::Triangles);
    EXPECT_EQ(e->closestHit, &closestHit);
    EXPECT_EQ(e->anyHit, &anyHit);
    so->resolve(props->getShaderIdentifier(L"BoxGroup"), &e);
    EXPECT_EQ(e->hitGroupType, HitGroupType::ProceduralPrimitive);
    EXPECT_EQ(e->intersection, &intersection);
    EXPECT_EQ(e->anyHit, nullptr);

    // Another state object from the same description hands out other identifiers.
    Ref<StateObject> second;
    ASSERT_EQ(create(second), kOk);
    const void* idA = so->getShaderIdentifier(L"so_test_miss");
    const void* idB = second->getShaderIdentifier(L"so_test_miss");
    EXPECT_NE(std::memcmp(idA, idB, kShaderIdentifierSize), 0);
    EXPECT_EQ(second->resolve(idA, &e), StateObject::Resolution::Foreign);
    uint8_t zeros[kShaderIdentifierSize] = {};
    EXPECT_EQ(so->resolve(zeros, &e), StateObject::Resolution::Null);
    EXPECT_EQ(so->maxPayloadSize(), 16u);
    EXPECT_EQ(so->maxAttributeSize(), 8u);
    EXPECT_EQ(so->maxTraceRecursionDepth(), 2u);
    EXPECT_EQ(so->globalRootSignature(), global.get());
}

TEST_F(StateObjects, AnExportWithoutAKernelFailsCreation) {
    b.shader(L"so_test_not_registered");
    Ref<StateObject> so;
    EXPECT_EQ(create(so), kErrorInvalidArg);
    EXPECT_FALSE(so);
    expectFinding("'so_test_not_registered' has no registered kernel");
}

TEST_F(StateObjects, AFailedCreationNamesTheExportWhole) {
    const std::wstring name = L"so_test_" + std::wstring(1000, L'x');
    b.shader(name.c_str());
    Ref<StateObject> so;
    EXPECT_EQ(create(so), kErrorInvalidArg);
    const std::vector<std::string> f = takeValidationMessages();
    EXPECT_EQ(f, std::vector<std::string>{"createStateObject: export 'so_test_" + std::string(1000, 'x') +
                                          "' has no registered kernel"});
}

TEST_F(StateObjects, AFallbackRuleResolvesAFamilyToOneKernel) {
    b.shader(L"so_test_call_zelk_TexNoise").shader(L"so_test_call_internal_CommonTexture");
    Ref<StateObject> so;
    EXPECT_EQ(create(so), kErrorInvalidArg);
    takeValidationMessages();
    addShaderFallback("so_test_call_", "so_test_shared_evaluator");
    ASSERT_EQ(create(so), kOk);
    removeShaderFallback("so_test_call_");
    const StateObject::Export* e = nullptr;
    ASSERT_EQ(so->resolve(so->getShaderIdentifier(L"so_test_call_zelk_TexNoise"), &e),
              StateObject::Resolution::Ok);
    EXPECT_EQ(e->kind, ShaderKind::Callable);
    EXPECT_EQ(e->function, reinterpret_cast<AnyKernel>(&sharedCallable));
}

TEST_F(StateObjects, RenamedExportsTakeTheirNewName) {
    b.shader(L"MyMiss", L"so_test_miss");
    Ref<StateObject> so;
    ASSERT_EQ(create(so), kOk);
    const StateObject::Export* e = nullptr;
    ASSERT_EQ(so->resolve(so->getShaderIdentifier(L"MyMiss"), &e), StateObject::Resolution::Ok);
    EXPECT_EQ(e->kind, ShaderKind::Miss);
}

TEST_F(StateObjects, LocalSignaturesReachTheAssociatedExportsAndTheirHitGroups) {
    b.localSignature = local.get();
    b.associate = true;
    b.associated = {L"so_test_closest", L"so_test_any", L"so_test_box"};
    Ref<StateObject> so;
    StateObjectDesc d = b.desc();
    // The association is at index 6 and points at index 5, the local signature.
    ASSERT_EQ(d.subobjects[6].type, StateSubobjectType::SubobjectToExportsAssociation);
    EXPECT_EQ(b.association.subobjectToAssociate, &d.subobjects[5]);
    ASSERT_EQ(device->createStateObject(d, so), kOk);
    for (const StateObject::Export& e : so->exports()) {
        bool expected = e.name == L"so_test_closest" || e.name == L"so_test_any" ||
                        e.name == L"so_test_box" || e.name == L"TriGroup" || e.name == L"BoxGroup";
        EXPECT_EQ(e.localRootSignature.get() == local.get(), expected)
            << std::string(e.name.begin(), e.name.end());
    }
}

struct BadPipeline {
    const char* name;
    std::function<void(PipelineDescBuilder&, RootSignature* local, RootSignature* global)> change;
    const char* reason;
};

TEST_F(StateObjects, InvalidDescriptionsFailWithTheirReason) {
    std::vector<BadPipeline> cases = {
        {"triangles with an intersection shader",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) {
             b.hitGroups[0].intersectionShaderImport = L"so_test_box";
         },
         "only procedural hit groups"},
        {"procedural without an intersection shader",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) {
             b.hitGroups[1].intersectionShaderImport = nullptr;
         },
         "only procedural hit groups"},
        {"member of the wrong kind",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) {
             b.hitGroups[0].closestHitShaderImport = L"so_test_miss";
         },
         "not exported as one"},
        {"name used twice",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) { b.shader(L"so_test_miss"); },
         "used twice"},
        {"hit group named like a shader",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) {
             b.hitGroups[1].hitGroupExport = L"so_test_miss";
         },
         "used twice"},
        {"compute kernel in a library",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) { b.shader(L"so_test_compute"); },
         "compute kernel"},
        {"local signature without its flag",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature* global) { b.localSignature = global; },
         "lacks the local flag"},
        {"association of an unknown export",
         [](PipelineDescBuilder& b, RootSignature* local, RootSignature*) {
             b.localSignature = local;
             b.associate = true;
             b.associated = {L"so_test_closest", L"Nowhere"};
         },
         "'Nowhere', which is not exported"},
        {"attributes too large",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) {
             b.shaderConfig.maxAttributeSizeInBytes = 64;
         },
         "attributes of 64 bytes"},
        {"recursion too deep",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) {
             b.pipelineConfig.maxTraceRecursionDepth = 32;
         },
         "recursion depth of 32"},
        {"no library bytecode",
         [](PipelineDescBuilder& b, RootSignature*, RootSignature*) { b.library = nullptr; },
         "not a shader library"},
    };
    for (BadPipeline& c : cases) {
        PipelineDescBuilder saved = b;
        c.change(b, local.get(), global.get());
        Ref<StateObject> so;
        EXPECT_EQ(create(so), kErrorInvalidArg) << c.name;
        std::vector<std::string> f = takeValidationMessages();
        ASSERT_EQ(f.size(), 1u) << c.name;
        EXPECT_NE(f[0].find(c.reason), std::string::npos) << c.name << ": " << f[0];
        b = saved;
    }
}

TEST_F(StateObjects, AnAssociationMustPointIntoItsOwnArray) {
    b.localSignature = local.get();
    b.associate = true;
    b.associated = {L"so_test_closest"};
    StateObjectDesc d = b.desc();
    StateSubobject elsewhere = d.subobjects[5];
    b.association.subobjectToAssociate = &elsewhere;
    Ref<StateObject> so;
    EXPECT_EQ(device->createStateObject(d, so), kErrorInvalidArg);
    expectFinding("outside this state object");
}

TEST(ShaderRegistry, NamesAreTakenOnceAndResolveNarrowOrWide) {
    EXPECT_TRUE(registerCallableShader("reg_test_one", callable));
    EXPECT_TRUE(registerCallableShader("reg_test_one", callable));  // the same again is fine
    setValidationHandler([](const char*, void*) {}, nullptr);
    EXPECT_FALSE(registerCallableShader("reg_test_one", sharedCallable));
    EXPECT_FALSE(registerMissShader("reg_test_one", miss));
    takeValidationMessages();
    const ShaderEntry* e = findShader("reg_test_one");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(findShader(L"reg_test_one"), e);
    EXPECT_EQ(findShader(L"reg_test_\u00e9"), nullptr);
    EXPECT_EQ(e->kind, ShaderKind::Callable);
    // The longest fallback prefix wins.
    registerCallableShader("reg_test_wide", callable);
    registerCallableShader("reg_test_narrow", sharedCallable);
    addShaderFallback("reg_fb_", "reg_test_wide");
    addShaderFallback("reg_fb_zelk_", "reg_test_narrow");
    EXPECT_EQ(findShader("reg_fb_internal_X")->name, "reg_test_wide");
    EXPECT_EQ(findShader("reg_fb_zelk_X")->name, "reg_test_narrow");
    EXPECT_EQ(findShader("reg_test_one")->name, "reg_test_one");  // own kernels before fallbacks
    removeShaderFallback("reg_fb_");
    removeShaderFallback("reg_fb_zelk_");
    EXPECT_EQ(findShader("reg_fb_internal_X"), nullptr);
    EXPECT_TRUE(unregisterShader("reg_test_one"));
    EXPECT_EQ(findShader("reg_test_one"), nullptr);
    EXPECT_EQ(e->name, "reg_test_one");  // entries stay valid
}
