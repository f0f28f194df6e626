#include "platform/zelk/distributed_renderer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"

using namespace TsUtils;

namespace {

// The vtable slot of a virtual member (Itanium ABI: the pointer holds 1 + the byte offset).
// The destructor takes two slots, so the n-th operation of the list (n >= 2) is slot n.
template <class F>
size_t slotOf(F f) {
    static_assert(sizeof(F) == 2 * sizeof(uintptr_t));
    uintptr_t raw[2];
    std::memcpy(raw, &f, sizeof raw);
    return (raw[0] - 1) / sizeof(void*);
}

}  // namespace

TEST(DistributedRenderer, OperationsKeepTheirSlots) {
    using R = ZelkDistributedRenderer;
    EXPECT_EQ(slotOf(&R::newInterface), 2u);
    EXPECT_EQ(slotOf(&R::removeInterface), 5u);
    EXPECT_EQ(slotOf(&R::newStream), 6u);
    EXPECT_EQ(slotOf(&R::deleteStream), 7u);
    EXPECT_EQ(slotOf(&R::sequenceData), 12u);
    EXPECT_EQ(slotOf(&R::frameData), 13u);
    EXPECT_EQ(slotOf(&R::frameRegion), 14u);
    EXPECT_EQ(slotOf(&R::protocolVersion), 15u);
    EXPECT_EQ(slotOf(&R::supportsFeature), 16u);
    EXPECT_EQ(slotOf(&R::setFirstValue), 18u);
    EXPECT_EQ(slotOf(&R::secondValue), 21u);
    EXPECT_EQ(slotOf(&R::applyPreRenderSceneChanges), 25u);
    // Twenty-five operations, the destructor counted once.
    struct Probe : R {
        virtual void next() {}
    };
    EXPECT_EQ(slotOf(&Probe::next), 26u);
}

TEST(DistributedRenderer, SetActiveInterfaceNamesItself) {
    struct Active : DistributedRendererSetActiveInterface {
        PluginBase* getPlugin() override { return nullptr; }
        void activate() override {}
        void deactivate() override {}
    } active;
    EXPECT_EQ(active.getInterfaceID(), 0x2019021401ull);
    EXPECT_EQ(active.getInterfaceID(), 137858520065ull);
    EXPECT_STREQ(active.getInterfaceName(), "EXT_DIST_REND_SET_ACTIVE_INTERFACE");
}

TEST(DistributedRenderer, SequenceAndFrameDataStartAtTheirDefaults) {
    ZelkSequenceData s;
    s.frameEnd = 99;
    s.setDefaults();
    EXPECT_EQ(s.frameEnd, 0);
    EXPECT_FLOAT_EQ(s.framesPerSecond, 24.0f);
    ZelkFrameData f;
    f.frame = 7;
    f.setDefaults();
    EXPECT_EQ(f.frame, 0);
    ZelkPluginRenderer renderer;
    EXPECT_FALSE(renderer.init(nullptr));
    EXPECT_EQ(renderer.newInterface(1), nullptr);
}

TEST(DistributedRenderer, WithoutTheTransportPlugInTheServerNamesWhatIsMissing) {
    const ErrorCode load = loadDR1LibEx("/nonexistent-folder");
    ASSERT_TRUE(load);
    EXPECT_NE(std::string(load.toString().c_str()).find("/nonexistent-folder/libzelk_dr1.so"),
              std::string::npos);
    const ErrorCode start = initServer(nullptr, nullptr, 20701, nullptr, 0);
    ASSERT_TRUE(start);
    EXPECT_NE(std::string(start.toString().c_str()).find("libzelk_dr1.so"), std::string::npos);
    EXPECT_FALSE(doneServer());
}

TEST(DistributedRenderer, ALibraryWithoutTheExportsNamesTheMissingOne) {
    const std::filesystem::path folder = kxos::freshScratchFolder("dr1_without_exports");
    std::filesystem::copy_file(KESTRIX_LIBRARY_WITHOUT_EXPORTS, folder / kDR1LibraryName,
                               std::filesystem::copy_options::overwrite_existing);
    const ErrorCode load = loadDR1LibEx(folder.c_str());
    ASSERT_TRUE(load);
    const std::string text = load.toString().c_str();
    EXPECT_NE(text.find(kDR1LibraryName), std::string::npos) << text;
    EXPECT_NE(text.find(kDR1Exports[0]), std::string::npos) << text;
    // Still no server.
    EXPECT_TRUE(initServer(nullptr, nullptr, 20701, nullptr, 0));
    std::filesystem::remove_all(folder);
}
