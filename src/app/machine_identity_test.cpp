#include "src/app/machine_identity.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QUuid>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/registry.h"
#include "platform/os/scratch_folder_for_tests.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sdkutils/base/system_reason.h"
#include "src/app/tamiro_app.h"
#include "src/app/testdata/app_test_support.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "tamiro.pb.h"

namespace kestrix {
namespace {

namespace fs = std::filesystem;

class MachineIdentity : public ::testing::Test {
protected:
    kxos::ScratchHome home;
    std::string root = home.root();
    std::string uuidFile = root + "/product_uuid";
    std::string folder = root + "/telemetry";

    void writeUuid(const std::string& text) { std::ofstream(uuidFile, std::ios::binary) << text; }
    std::string identifier() {
        TsUtils::CharString id;
        machineIdentifier(id, MachineIdentitySources{uuidFile, folder});
        return std::string(id.view());
    }
};

TEST_F(MachineIdentity, HardwareUuidGivesAStableDigestOfFiftyOneCharacters) {
    writeUuid("4C4C4544-0042-3510-8052-B4C04F333732");
    const std::string id = identifier();
    ASSERT_EQ(id.size(), 51u);
    EXPECT_EQ(id.rfind("sha256:", 0), 0u);
    EXPECT_EQ(id, hashedMachineId("4C4C4544-0042-3510-8052-B4C04F333732").toStdString());
    EXPECT_EQ(id.back(), '=');
    EXPECT_EQ(identifier(), id);
    // The raw UUID is nowhere in it, and no per-user file is made.
    EXPECT_EQ(id.find("4C4C4544"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder + "/systemid"));
}

TEST_F(MachineIdentity, KnownDigestAndTrailingLineBreaksTrimmed) {
    // SHA-256("abc") is ba7816bf...15ad.
    EXPECT_EQ(hashedMachineId("abc").toStdString(), "sha256:ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    const char* uuid = "4c4c4544-0042-3510-8052-b4c04f333732";
    writeUuid(uuid);
    const std::string plain = identifier();
    writeUuid(std::string(uuid) + "\r\n\n");
    EXPECT_EQ(identifier(), plain);
    EXPECT_EQ(plain, hashedMachineId(uuid).toStdString());
}

TEST_F(MachineIdentity, AUuidThatDoesNotParseOrIsNullFallsBackToTheSystemId) {
    fs::create_directories(folder);
    std::ofstream(folder + "/systemid") << "kept-id\n";
    for (const char* text :
         {"abc", "Not Settable", "00000000-0000-0000-0000-000000000000", "4C4C4544-0042"}) {
        writeUuid(text);
        EXPECT_EQ(identifier(), "kept-id") << text;
    }
    writeUuid("{4C4C4544-0042-3510-8052-B4C04F333732}");
    EXPECT_EQ(identifier(), hashedMachineId("{4C4C4544-0042-3510-8052-B4C04F333732}").toStdString());
}

TEST_F(MachineIdentity, WithoutUuidSystemIdIsCreatedOnceAndReused) {
    fs::create_directories(folder);
    for (const char* uuid : std::initializer_list<const char*>{nullptr, "", " \n"}) {
        fs::remove(folder + "/systemid");
        fs::remove(uuidFile);
        if (uuid) writeUuid(uuid);
        const std::string first = identifier();
        EXPECT_FALSE(QUuid::fromString(QString::fromStdString(first)).isNull()) << first;
        EXPECT_EQ(first.find('{'), std::string::npos);
        EXPECT_EQ(kxos::fileContent(folder + "/systemid"), first + "\n");
        EXPECT_EQ(identifier(), first);
    }
    // A file the user edited keeps its trimmed content.
    std::ofstream(folder + "/systemid") << "  kept-id \n";
    EXPECT_EQ(identifier(), "kept-id");
}

TEST_F(MachineIdentity, WithoutTheFolderEveryRunMakesANewId) {
    const std::string a = identifier();
    const std::string b = identifier();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MachineIdentity, UnreadableUuidIsAnErrorOfItsOwnNameInTheSystemsWords) {
    TsUtils::CharString uuid;
    writeUuid("x");
    // A folder opens but reads as none; /proc/self/mem refuses a read at its start.
    const struct {
        std::string file;
        int32_t code;
        int err;
    } cases[] = {
        {root + "/none", 2, ENOENT}, {root + "/no_folder/uuid", 2, ENOENT}, {uuidFile + "/uuid", 3, ENOTDIR},
        {root, 5, EISDIR},           {"/proc/self/mem", 31, EIO},
    };
    for (const auto& c : cases) {
        const TsUtils::ErrorCode error = getWMISystemUUID(uuid, c.file.c_str());
        ASSERT_TRUE(error.isError()) << c.file;
        EXPECT_STREQ(error.first()->location, "getWMISystemUUID");
        EXPECT_EQ(error.getCode(), c.code) << c.file;
        EXPECT_EQ(std::string(error.first()->message), c.file + ": " + std::strerror(c.err));
        EXPECT_STREQ(TsUtils::systemReasonOf(error).c_str(), std::strerror(c.err)) << c.file;
        EXPECT_TRUE(uuid.empty()) << c.file;
    }
    writeUuid("  ABC-1\n");
    EXPECT_TRUE(getWMISystemUUID(uuid, uuidFile.c_str()).isOk());
    EXPECT_EQ(uuid, "ABC-1");
}

TEST_F(MachineIdentity, TelemetryFolderIsUnderTheLocalApplicationData) {
    EXPECT_EQ(telemetryFolder(), root + "/data/MorvekGroup/telemetry");
}

TEST(MachineFigures, VendorCodesAndMemoryRounding) {
    EXPECT_EQ(cpuVendorCode("GenuineIntel"), 1);
    EXPECT_EQ(cpuVendorCode("AuthenticAMD"), 2);
    for (const char* other : {"HygonGenuine", "CentaurHauls", "", "genuineintel"})
        EXPECT_EQ(cpuVendorCode(other), 0);
    struct Case {
        uint64_t bytes;
        float gb;
    };
    const Case cases[] = {
        {16ull << 30, 16.0f},                         // exact
        {(16ull << 30) - (300ull << 20), 15.71875f},  // 16084 MB rounded up to 16096
        {(1ull << 20) * 1, 0.015625f},                // 1 MB counts as 16
        {0, 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(ramGigabytes(c.bytes), c.gb) << c.bytes;
}

TEST(SessionStart, FilledWithTheBuildTheMachineAndTheOutcome) {
    kxos::ScratchHome home;
    TamiroTelemetry telemetry;
    fillSessionStart(telemetry, nullptr, false, 2.5f);
    const EventSessionStart& e = telemetry.sessionStart();
    EXPECT_TRUE(e.init_failed());
    EXPECT_FLOAT_EQ(e.init_time_sec(), 2.5f);
    EXPECT_TRUE(e.has_version() && e.has_software() && e.has_hardware()) << "always present";
    EXPECT_FALSE(QUuid::fromString(QString::fromStdString(e.session_id())).isNull());
    EXPECT_EQ(e.session_id().size(), 36u) << "no braces";
    EXPECT_EQ(e.version().as_text(), QString("%1.%2.%3")
                                         .arg(e.version().major())
                                         .arg(e.version().minor())
                                         .arg(e.version().patch())
                                         .toStdString());
    EXPECT_NE(e.version().hash().rfind('x', 0), 0u);
    EXPECT_EQ(e.software().os_ver().rfind("Linux ", 0), 0u);
    EXPECT_GT(e.hardware().cpu_threads(), 0u);
    EXPECT_GT(e.hardware().cpu_ram_gb(), 0.0f);
    EXPECT_FALSE(e.hardware().cpu_name().empty());
    EXPECT_FALSE(e.machine_id().empty());
    const std::string first = e.session_id();
    fillSessionStart(telemetry, nullptr, true, 1.0f);
    EXPECT_FALSE(telemetry.sessionStart().init_failed());
    EXPECT_NE(telemetry.sessionStart().session_id(), first);
}

class SessionStartAtStartUp : public testing::AppTest {};

TEST_F(SessionStartAtStartUp, FilledOnlyWithUsageStatisticsAndWithTheOutcome) {
    testing::ScopedEnv env("MORVEK_KESTRIX_SEND_FEEDBACK", nullptr);
    machine.adapters = {testing::fakeAdapter("nv")};
    machine.nvidiaDriver = "551.23";
    for (const char* optIn : {"0", "1"}) {
        ASSERT_EQ(kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", optIn), 0);
        makeApp();
        ASSERT_TRUE(app->init());
        const EventSessionStart& e = app->telemetry().sessionStart();
        if (optIn[0] == '0') {
            EXPECT_TRUE(e.session_id().empty());
        } else {
            EXPECT_FALSE(e.session_id().empty());
            EXPECT_FALSE(e.init_failed());
            EXPECT_GE(e.init_time_sec(), 0.0f);
            EXPECT_EQ(e.software().nv_driver_ver(), "551.23");
            EXPECT_TRUE(e.software().amd_driver_ver().empty());
            ASSERT_EQ(e.hardware().gpus_size(), 1);
            EXPECT_EQ(int(e.hardware().gpus(0).vendor()), 3);
            EXPECT_EQ(e.hardware().gpus(0).name(), "Soft NV Adapter");
            EXPECT_FLOAT_EQ(e.hardware().gpus(0).vram_gb(), 8.0f);
            EXPECT_TRUE(e.hardware().gpus(0).compatible());
        }
        app.reset();
    }
    // A start-up that fails at the renderer still fills the record.
    machine.rendererError = "no device";
    makeApp();
    EXPECT_FALSE(app->init());
    EXPECT_TRUE(app->telemetry().sessionStart().init_failed());
    EXPECT_FALSE(app->telemetry().sessionStart().session_id().empty());
}

}  // namespace
}  // namespace kestrix
