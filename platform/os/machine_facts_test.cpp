#include "platform/os/machine_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/win_errors.h"

namespace kxos {
namespace {

TEST(MachineFacts, ProductUuidFileIsReadAsItStands) {
    const std::string file = scratchPath("product_uuid");
    std::ofstream(file) << "4C4C4544-0042-3510-8052-B4C04F333732\n";
    std::string text;
    EXPECT_EQ(readProductUuid(text, file.c_str()), 0);
    EXPECT_EQ(text, "4C4C4544-0042-3510-8052-B4C04F333732\n");
}

TEST(MachineFacts, MissingOrUnreadableUuidFileGivesItsErrorAndNoText) {
    std::string text = "stale";
    EXPECT_EQ(readProductUuid(text, scratchPath("no_such_uuid").c_str()), kErrorFileNotFound);
    EXPECT_TRUE(text.empty());
    if (::geteuid() != 0) {
        const std::string file = scratchPath("closed_uuid");
        std::ofstream(file) << "x";
        ::chmod(file.c_str(), 0);
        EXPECT_EQ(readProductUuid(text, file.c_str()), kErrorAccessDenied);
    }
}

TEST(MachineFacts, ProcessorReportsAVendorOfTwelveCharacters) {
    const CpuIdentity id = cpuIdentity();
    EXPECT_EQ(id.vendor.size(), 12u);
    if (id.hasBrand) {
        EXPECT_LE(id.brand.size(), 48u);
    }
}

}  // namespace
}  // namespace kxos
