#include "platform/softgpu/validation.h"

#include <gtest/gtest.h>

#include "platform/softgpu/detail/test_fixture.h"

using namespace softgpu;

class Validation : public softgpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        expectFindings = true;
    }
    std::vector<std::string> findings() {
        queue->waitIdle();
        return takeValidationMessages();
    }
    void transition(Resource* r, ResourceStates before, ResourceStates after) {
        ResourceBarrier b = ResourceBarrier::makeTransition(r, before, after);
        list->resourceBarrier(1, &b);
    }
    Ref<Resource> texture(ResourceStates state, ResourceFlags flags = ResourceFlags::None) {
        HeapProperties p;
        Ref<Resource> t;
        EXPECT_EQ(device->createCommittedResource(
                      p, HeapFlags::None, ResourceDesc::texture2D(Format::R8G8B8A8Unorm, 16, 16, 1, 1, flags),
                      state, t),
                  kOk);
        return t;
    }
};

TEST_F(Validation, AWrongBeforeStateIsReportedWithTheResourceName) {
    Ref<Resource> t = texture(ResourceStates::PixelShaderResource);
    t->setName("Font Texture");
    transition(t.get(), ResourceStates::CopyDest, ResourceStates::PixelShaderResource);
    submitAndWait();
    std::vector<std::string> m = findings();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("Font Texture"), std::string::npos) << m[0];
    EXPECT_NE(m[0].find("0x80"), std::string::npos) << m[0];
}

TEST_F(Validation, MatchingTransitionsAcrossListsAreQuiet) {
    Ref<Resource> t = texture(ResourceStates::CopyDest);
    transition(t.get(), ResourceStates::CopyDest, ResourceStates::PixelShaderResource);
    submitAndWait();
    transition(t.get(), ResourceStates::PixelShaderResource, ResourceStates::CopySource);
    transition(t.get(), ResourceStates::CopySource, ResourceStates::PixelShaderResource);
    submitAndWait();
    EXPECT_TRUE(findings().empty());
}

TEST_F(Validation, CommonTexturesPromoteToCopyStatesOnly) {
    // A back buffer in PRESENT (= COMMON) is promoted to COPY_SOURCE by a copy, then
    // decays back (read-only promotion) at the end of the submission.
    Ref<Resource> t = texture(ResourceStates::Present);
    Ref<Resource> out = buffer(HeapType::Readback, 256 * 16, ResourceStates::CopyDest);
    PlacedSubresourceFootprint fp{0, {Format::R8G8B8A8Unorm, 16, 16, 1, 256}};
    TextureCopyLocation dst = TextureCopyLocation::footprint(out.get(), fp);
    TextureCopyLocation src = TextureCopyLocation::subresource(t.get(), 0);
    list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    submitAndWait();
    transition(t.get(), ResourceStates::Present, ResourceStates::RenderTarget);
    submitAndWait();
    EXPECT_TRUE(findings().empty());
    // A write promotion (COPY_DEST) of a texture does not decay on a direct queue.
    Ref<Resource> u = texture(ResourceStates::Common);
    Ref<Resource> up = buffer(HeapType::Upload, 256 * 16, ResourceStates::GenericRead);
    TextureCopyLocation udst = TextureCopyLocation::subresource(u.get(), 0);
    TextureCopyLocation usrc = TextureCopyLocation::footprint(up.get(), fp);
    list->copyTextureRegion(&udst, 0, 0, 0, &usrc, nullptr);
    submitAndWait();
    transition(u.get(), ResourceStates::CopyDest, ResourceStates::PixelShaderResource);
    submitAndWait();
    EXPECT_TRUE(findings().empty());
}

TEST_F(Validation, BuffersDecayToCommonAndAcceptTheirLastState) {
    Ref<Resource> b = buffer(HeapType::Default, 256, ResourceStates::UnorderedAccess);
    transition(b.get(), ResourceStates::UnorderedAccess, ResourceStates::CopySource);
    submitAndWait();
    // Decayed to COMMON: both the last explicit state and COMMON are accepted.
    transition(b.get(), ResourceStates::CopySource, ResourceStates::UnorderedAccess);
    submitAndWait();
    transition(b.get(), ResourceStates::Common, ResourceStates::CopyDest);
    submitAndWait();
    EXPECT_TRUE(findings().empty());
    transition(b.get(), ResourceStates::RenderTarget, ResourceStates::CopyDest);
    submitAndWait();
    EXPECT_EQ(findings().size(), 1u);
}

TEST_F(Validation, UploadHeapsCannotBeCopyDestinations) {
    Ref<Resource> up = buffer(HeapType::Upload, 256, ResourceStates::GenericRead);
    Ref<Resource> src = buffer(HeapType::Default, 256, ResourceStates::CopySource);
    up->setName("LUT data - CPU Upload");
    list->copyResource(up.get(), src.get());
    submitAndWait();
    std::vector<std::string> m = findings();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_NE(m[0].find("LUT data - CPU Upload"), std::string::npos);
}

TEST_F(Validation, SimultaneousAccessTexturesDecayLikeBuffers) {
    Ref<Resource> t = texture(ResourceStates::Common,
                              ResourceFlags::AllowRenderTarget | ResourceFlags::AllowSimultaneousAccess);
    transition(t.get(), ResourceStates::Common, ResourceStates::RenderTarget);
    submitAndWait();
    transition(t.get(), ResourceStates::Common, ResourceStates::CopySource);
    submitAndWait();
    EXPECT_TRUE(findings().empty());
}

TEST_F(Validation, CopyQueueWorkDecaysToCommonAndAllowsOnlyCopyStates) {
    Ref<CommandQueue> cq;
    Ref<CommandAllocator> ca;
    Ref<CommandList> cl;
    ASSERT_NO_FATAL_FAILURE(createCopyQueue(cq, ca, cl));
    Ref<Resource> t = texture(ResourceStates::Common);
    ResourceBarrier toDest =
        ResourceBarrier::makeTransition(t.get(), ResourceStates::Common, ResourceStates::CopyDest);
    cl->resourceBarrier(1, &toDest);
    ResourceBarrier toUav =
        ResourceBarrier::makeTransition(t.get(), ResourceStates::CopyDest, ResourceStates::UnorderedAccess);
    cl->resourceBarrier(1, &toUav);  // not on a copy list: dropped
    EXPECT_EQ(cl->close(), kErrorInvalidArg);
    CommandList* ls[] = {cl.get()};
    cq->executeCommandLists(1, ls);
    cq->waitIdle();
    EXPECT_EQ(findings().size(), 1u);
    transition(t.get(), ResourceStates::Common,
               ResourceStates::PixelShaderResource);  // decayed after the copy queue
    submitAndWait();
    EXPECT_TRUE(findings().empty());
}

TEST_F(Validation, OutOfRangeCopiesAreDroppedAndFailTheClose) {
    Ref<Resource> a = buffer(HeapType::Default, 1024, ResourceStates::CopyDest);
    Ref<Resource> b = buffer(HeapType::Upload, 512, ResourceStates::GenericRead);
    a->setName("Dest");
    list->copyBufferRegion(a.get(), 1000, b.get(), 0, 100);
    list->copyBufferRegion(a.get(), 0, b.get(), 500, 100);
    list->copyResource(a.get(), b.get());  // shapes differ
    EXPECT_EQ(list->close(), kErrorInvalidArg);
    std::vector<std::string> m = findings();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_NE(m[0].find("past the end of 'Dest'"), std::string::npos) << m[0];
    ASSERT_EQ(list->reset(allocator.get()), kOk);
}

TEST_F(Validation, FootprintRulesAreChecked) {
    Ref<Resource> t = texture(ResourceStates::CopyDest);
    Ref<Resource> up = buffer(HeapType::Upload, 65536, ResourceStates::GenericRead);
    struct Case {
        uint64_t offset;
        uint32_t rowPitch;
    } cases[] = {{256, 256}, {0, 100}, {0, 32}, {64512, 256}};
    for (const Case& c : cases) {
        PlacedSubresourceFootprint fp{c.offset, {Format::R8G8B8A8Unorm, 16, 16, 1, c.rowPitch}};
        TextureCopyLocation dst = TextureCopyLocation::subresource(t.get(), 0);
        TextureCopyLocation src = TextureCopyLocation::footprint(up.get(), fp);
        list->copyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    EXPECT_EQ(list->close(), kErrorInvalidArg);
    EXPECT_EQ(findings().size(), 4u);
    ASSERT_EQ(list->reset(allocator.get()), kOk);
}

TEST_F(Validation, DisabledValidationStaysQuietButStillGuardsMemory) {
    setValidationEnabled(false);
    Ref<Resource> a = buffer(HeapType::Default, 1024, ResourceStates::Common);
    Ref<Resource> b = buffer(HeapType::Upload, 512, ResourceStates::GenericRead);
    list->copyBufferRegion(a.get(), 1000, b.get(), 0, 100);
    EXPECT_EQ(list->close(), kErrorInvalidArg);
    EXPECT_EQ(validationErrorCount(), 0u);
    setValidationEnabled(true);
    ASSERT_EQ(list->reset(allocator.get()), kOk);
}
