/*
 * Runs loading and saving of the per-user INI file through a whole TamiroApp that sits on fake
 * adapters and services. Most tests put a file in place, build the app, load it directly or
 * through init, then destroy the app, since the shutdown after a completed start is what saves.
 * The saved result is read back through QSettings, or as raw text where QSettings would hide the
 * difference. The app, the machine with its adapters and the temporary home come from AppTest and
 * are shared by the helpers, so the machine has to be set up before a load and the app reset
 * before the saved file is checked.
 */
#include "src/app/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QColor>
#include <QMetaProperty>
#include <QSettings>
#include <QSize>
#include <cstring>
#include <filesystem>
#include <functional>

#include "platform/softgpu/adapter.h"
#include "sdkutils/log/log.h"
#include "src/app/gpu_devices.h"
#include "src/app/testdata/app_test_support.h"
#include "src/app/testdata/full_disk_for_tests.h"
#include "src/gpu/device_enumeration.h"
#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

using testing::AppTest;
using testing::fakeAdapter;
using testing::readFile;
using testing::warningsOf;
using testing::writeFile;

class SettingsFile : public AppTest {
protected:
    // The base class goes first because home is used right after it. The folder is made here so
    // that a test can write a settings file before any app has started.
    void SetUp() override {
        AppTest::SetUp();
        std::filesystem::create_directories(home.path("config") + "/Kestrix");
    }
    // The start-up on the stand-ins, its printout taken; whether it succeeded.
    bool startQuietly(const QStringList& args = {}) {
        makeApp();
        ::testing::internal::CaptureStdout();
        // Options are parsed before init, so a device given with -d is already selected when the
        // settings load, and loadSettings then skips the stored devices.
        if (!args.isEmpty()) parse(args);
        // The result is held rather than asserted here, so the capture of stdout ends on a failed
        // start too.
        const bool started = app->init();
        ::testing::internal::GetCapturedStdout();
        return started;
    }
    // A whole run: start-up on the stand-ins, then the shutdown that saves.
    void runOnce(const QStringList& args = {}) {
        // A failed ASSERT returns from this helper only: the reset is skipped, but the calling
        // test goes on.
        ASSERT_TRUE(startQuietly(args));
        app.reset();
    }
    // Uses the keys and array layout that loadSettings reads. No size is passed, so Qt derives it
    // from the highest index written, and the file is written out when s goes out of scope.
    void writeDevices(const std::vector<DeviceInfo>& devices) {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        s.beginWriteArray("Devices");
        for (size_t i = 0; i < devices.size(); ++i) {
            s.setArrayIndex(static_cast<int>(i));
            s.setValue("Name", QString::fromStdString(devices[i].name));
            s.setValue("DeviceID", devices[i].deviceId);
            s.setValue("SubsysID", devices[i].subSysId);
            s.setValue("NodeCount", devices[i].nodeCount);
            for (int w = 0; w < 4; ++w) s.setValue(QString("Uuid%1").arg(w), devices[i].uuid[w]);
        }
        s.endArray();
    }
    // Gives the indices into the machine's adapters, in the order of the stored entries. Since
    // init does not run, the reset saves nothing and the file stays as the test wrote it. The
    // indices are copied out first because the selection belongs to the app.
    std::vector<int32_t> loadedSelection() {
        makeApp();
        app->loadSettings();
        std::vector<int32_t> out(app->deviceSelection().begin(), app->deviceSelection().end());
        app.reset();
        return out;
    }
    // Joins each name with the first identifier word, as in "Soft AMD Adapter/51", so that
    // adapters are told apart by more than their name. Only as many entries are read as the
    // array's size states.
    std::vector<std::string> savedDeviceNames() {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        std::vector<std::string> names;
        const int n = s.beginReadArray("Devices");
        for (int i = 0; i < n; ++i) {
            s.setArrayIndex(i);
            names.push_back(s.value("Name").toString().toStdString() + "/" +
                            s.value("Uuid0").toString().toStdString());
        }
        return names;
    }
};

// The other tests write to configPath() while the app reads settingsFilePath(); if the two
// differed, those tests would load a file they never wrote.
TEST_F(SettingsFile, LivesInTheSettingsFolder) { EXPECT_EQ(settingsFilePath().toStdString(), configPath()); }

TEST_F(SettingsFile, WithoutAFileTheDefaultsHoldAndTheFirstSaveWritesEveryPreference) {
    ASSERT_FALSE(std::filesystem::exists(configPath()));
    // The expected values come from a fresh object instead of a list, so changing a default does
    // not break the comparison below.
    AppProps defaults;
    machine.nvidiaDenoiser = true;  // no fallback changes a preference
    runOnce();
    ASSERT_TRUE(std::filesystem::exists(configPath()));

    QSettings s(settingsFilePath(), QSettings::IniFormat);
    s.beginGroup("Preferences");
    const QStringList keys = s.childKeys();
    // The loop below walks savedPreferences and would miss a key written beyond that list; the
    // exact count catches it. It has to be raised with each preference added.
    EXPECT_EQ(keys.size(), 68);
    for (const AppProps::SavedPreference& p : AppProps::savedPreferences()) {
        QVariant stored = s.value(p.name);
        ASSERT_TRUE(stored.isValid()) << p.name;
        // An INI file gives most values back as text, so both sides are brought to the
        // preference's declared type before they are compared.
        ASSERT_TRUE(stored.convert(p.metaType)) << p.name;
        QVariant expected = defaults.property(p.name);
        expected.convert(p.metaType);
        EXPECT_EQ(stored, expected) << p.name;
    }
    // Working values that are not preferences stay out of the file.
    for (const char* name : {"autoSaveIniFile", "liveLinkPortOverride", "headless", "skipHomeScreen",
                             "consoleStatusEnabled", "telemetryEnabled", "snapshotRes"})
        EXPECT_FALSE(s.contains(name)) << name;
    s.endGroup();
    // Numbers stay readable in the file.
    const std::string text = readFile(configPath());
    // A float stored as it is would appear as a serialised variant; fileValue turns it into a
    // double first. 0.25 is exact in binary, so no stray digits follow it.
    EXPECT_NE(text.find("viewportUpscaleSharpness=0.25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("snapshotResDefault=@Size(1920 1080)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("liveLinkPort=20701\n"), std::string::npos) << text;
}

TEST_F(SettingsFile, StoredValuesWinAndBadOnesAreIgnored) {
    writeFile(configPath(),
              "[Preferences]\n"
              "liveLinkPort=abc\n"
              "iconSize=32\n"
              "hdrWhiteLevel=200.5\n"
              "snapshotResDefault=@Size(640 480)\n"
              "lastVersionClickTime=1700000000\n"
              "untestedDriverWarned=551.23\n"
              "alwaysOnTop=true\n"
              "pauseOnLostFocus=false\n"
              "headless=true\n");
    makeApp();
    const std::vector<std::string> warnings = warningsOf([&] { app->loadSettings(); });
    AppProps& p = *app->appProps();
    EXPECT_EQ(p.liveLinkPort(), 20701);
    // The whole list is compared, so a warning about one of the good values, or about the headless
    // key, would fail the test too.
    EXPECT_EQ(warnings, std::vector<std::string>{"Warning: The stored preference liveLinkPort (abc) is not a "
                                                 "number; the default is kept.\n"});
    EXPECT_EQ(p.iconSize(), 32);
    EXPECT_FLOAT_EQ(p.hdrWhiteLevel(), 200.5f);
    EXPECT_EQ(p.snapshotResDefault(), QSize(640, 480));
    EXPECT_EQ(p.lastVersionClickTime(), 1700000000);
    // This looks like a number but stays text, because the type is taken from the list of saved
    // preferences and not from the file.
    EXPECT_EQ(p.untestedDriverWarned(), "551.23");
    EXPECT_TRUE(p.alwaysOnTop());
    EXPECT_FALSE(p.pauseOnLostFocus());
    EXPECT_FALSE(p.headless());  // never read from the file
}

// The render elements a job saves when it names none: a mask that is no number, or that has
// bits no element has, is named; one of elements only is taken without a word.
TEST_F(SettingsFile, AnElementMaskThatNamesNoElementsIsNamed) {
    // The mask is parsed with base 0, so a 0x prefix means hexadecimal, and a minus sign is
    // refused for an unsigned number. The pair is quoted in the file because Qt would split a bare
    // comma into a list. 0x8003 is 0x8000 + 0x3, and 0x8000 lies above the highest element,
    // 0x4000, while 0x4003 stays within it.
    const struct {
        const char* stored;
        const char* warning;  // after "The stored preference snapshotElementMask "
    } cases[] = {
        {"abc", "(abc) is not a number; no render elements are saved by default."},
        {"-1", "(-1) is not a number; no render elements are saved by default."},
        {"\"0x2, 0x4\"", "(0x2, 0x4) is not a number; no render elements are saved by default."},
        {"0x8003",
         "(0x8003) has bits that name no render element (only 0x1 to 0x4000 do); they are ignored."},
        {"0x4003", nullptr},
        {"0", nullptr},
    };
    // Raised before it is used, so the padding grows from 20 dashes in the first case to 120 in
    // the sixth, a step larger than any difference in length between the values.
    size_t index = 0;
    for (const auto& c : cases) {
        // Each file of its own size (the values are under 20 letters): Qt's settings cache takes a
        // file of the same size and time (0x8003, then 0x4003 within the same moment) for the one
        // it read before.
        writeFile(configPath(), std::string("[Preferences]\nsnapshotElementMask=") + c.stored + "\n; " +
                                    std::string(20 * ++index, '-') + "\n");
        makeApp();
        const std::vector<std::string> warnings = warningsOf([&] { app->loadSettings(); });
        if (c.warning)
            EXPECT_EQ(warnings, std::vector<std::string>{std::string("Warning: The stored preference "
                                                                     "snapshotElementMask ") +
                                                         c.warning + "\n"})
                << c.stored;
        else
            EXPECT_TRUE(warnings.empty()) << c.stored << ": " << (warnings.empty() ? "" : warnings[0]);
        app.reset();
    }
}

TEST_F(SettingsFile, OutOfRangeValuesKeepTheDefaultsAndSaySo) {
    writeFile(configPath(),
              "[Preferences]\n"
              "navigationPreset=7\n"
              "resolutionFilter=-2\n"
              "denoiserChoice=3\n"
              "iconSize=4000\n"
              "selectionOpacity=250\n"
              "liveLinkPort=99999\n"
              "hdrWhiteLevel=nan\n");
    makeApp();
    const std::vector<std::string> warnings = warningsOf([&] { app->loadSettings(); });
    AppProps& p = *app->appProps();
    EXPECT_EQ(p.navigationPreset(), 0);
    EXPECT_EQ(p.resolutionFilter(), 5);
    // The one value of the seven that is within its range, which is why six warnings are expected
    // below.
    EXPECT_EQ(p.denoiserChoice(), 3);  // in range: kept
    EXPECT_EQ(p.iconSize(), 24);
    EXPECT_EQ(p.selectionOpacity(), 25);
    EXPECT_EQ(p.liveLinkPort(), 20701);
    // The text "nan" converts to a float without error and compares false with both bounds, so the
    // range check has to refuse it expressly.
    EXPECT_FLOAT_EQ(p.hdrWhiteLevel(), 120.0f);
    ASSERT_EQ(warnings.size(), 6u);
    // Preferences are visited in the order of the object's properties, not of the file:
    // navigationPreset stands first in the file, yet its warning is the second.
    EXPECT_EQ(
        warnings[1],
        "Warning: The stored preference navigationPreset (7) is outside 0 to 2; the default is kept.\n");
}

// A damaged file is rewritten from what Qt could read of it: the user is told, and the file as it
// was stays beside it. A folder in its place is left alone.
TEST_F(SettingsFile, ADamagedFileIsKeptBesideTheRewrittenOneAndTheUserIsTold) {
    struct Case {
        const char* name;
        std::string text;  // of the file; a folder when empty
        int iconSize;      // read from it
    };
    // The two cases with zero bytes give their lengths, as a plain literal would end at the first
    // zero: 64 zeros after the text, and 13 bytes for the binary one. The first three still yield
    // the 32 that stands before the damage; the last two fall back to the default of 24.
    const Case cases[] = {
        {"cut short", "[Preferences]\niconSize=32\nalwaysOnTo", 32},
        {"bad group line", "[Preferences]\niconSize=32\n[WindowState\nSize=@Size(1 2)\n", 32},
        {"zeros after a crash", std::string("[Preferences]\niconSize=32\n") + std::string(64, '\0'), 32},
        {"binary", std::string("\x01\xff\xfe\x00 binary\n\x00", 13), 24},
        {"folder", "", 24},
    };
    const std::string copy = configPath() + ".broken";
    for (const Case& c : cases) {
        // A copy left over from the previous case could pass for the one this case has to make, so
        // both paths are cleared.
        std::filesystem::remove_all(configPath());
        std::filesystem::remove(copy);
        if (c.text.empty())
            std::filesystem::create_directories(configPath());
        else
            writeFile(configPath(), c.text);
        const bool started = startQuietly();
        // Read while the app still exists. The reset after it runs the shutdown that rewrites the
        // file, which the checks further down depend on.
        const int iconSize = app->appProps()->iconSize();
        app.reset();
        ASSERT_TRUE(started) << c.name;
        EXPECT_EQ(iconSize, c.iconSize) << c.name;
        // The warning's line of the run's log, without its time stamp.
        const std::string log = readFile(logPath());
        // Either wording may appear: the first is for a path that is not a file, the second for a
        // file that was read in part.
        const size_t at = log.find(" [Wrn] Warning: The settings file ") != std::string::npos
                              ? log.find(" [Wrn] Warning: The settings file ")
                              : log.find(" [Wrn] Warning: Parts of the settings file ");
        // The marker " [Wrn] " is 7 characters long, so the text starts at + 7. With the line
        // break at position n, the length n - at - 6 takes in the break itself, which the expected
        // strings end with.
        const std::string told =
            at == std::string::npos ? "" : log.substr(at + 7, log.find('\n', at) - at - 6);
        if (c.text.empty()) {
            EXPECT_TRUE(std::filesystem::is_directory(configPath())) << c.name;
            EXPECT_FALSE(std::filesystem::exists(copy)) << c.name;
            EXPECT_EQ(told, "Warning: The settings file " + configPath() +
                                " is not a file; the defaults are used and nothing is saved.\n");
            // Nothing is copied or rewritten for a folder, so the remaining checks apply to files
            // only.
            continue;
        }
        // Compared byte for byte, zeros included: the copy must hold the damaged file and not what
        // Qt made of it.
        EXPECT_EQ(readFile(copy), c.text) << c.name;
        EXPECT_EQ(told, "Warning: Parts of the settings file " + configPath() +
                            " cannot be read; their defaults are used, and the file as it was is kept as " +
                            copy + ".\n")
            << c.name;
        // The rewritten file keeps what could be read and holds every preference again.
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        EXPECT_EQ(s.value("Preferences/iconSize").toInt(), c.iconSize) << c.name;
        EXPECT_TRUE(s.contains("Preferences/liveLinkPort")) << c.name;
    }
    // A sound file is not copied.
    std::filesystem::remove(copy);
    writeFile(configPath(), "[Preferences]\niconSize=32\n");
    runOnce();
    EXPECT_FALSE(std::filesystem::exists(copy));
}

TEST_F(SettingsFile, TheOldAlphaKeyStillSetsQuickSaveAlpha) {
    writeFile(configPath(), "[Preferences]\npngSaveAlpha=true\n");
    makeApp();
    // The old key matches no current property name, so the preference loop would pass it over;
    // loadSettings reads it separately and hands it to the quick-save setter.
    app->loadSettings();
    EXPECT_TRUE(app->appProps()->pngQuickSaveAlpha());
}

TEST_F(SettingsFile, ColoursSurviveARoundTrip) {
    makeApp();
    ASSERT_TRUE(app->init());
    // An alpha of 40 instead of the opaque 255 makes a colour stored without its alpha show up.
    app->appProps()->setSelectionColor(QColor(10, 20, 30, 40));
    app->appProps()->setCamTransitionTime(2.5f);
    app.reset();
    makeApp();
    app->loadSettings();
    EXPECT_EQ(app->appProps()->selectionColor(), QColor(10, 20, 30, 40));
    EXPECT_FLOAT_EQ(app->appProps()->camTransitionTime(), 2.5f);
}

TEST_F(SettingsFile, TheRecordedCameraTrimTurnedOffStaysOffAfterARestart) {
    // A choice of the preferences window, like the ones beside it on its page.
    makeApp();
    ASSERT_TRUE(app->init());
    // Off has to be stored as false like any other value. If it were left out of the file, the
    // next load would fall back to the default.
    app->appProps()->setAutoTrimCamera(false);
    app->appProps()->setRollSnapAngleDeg(15.0f);
    app.reset();
    makeApp();
    app->loadSettings();
    EXPECT_FALSE(app->appProps()->autoTrimCamera());
    EXPECT_FLOAT_EQ(app->appProps()->rollSnapAngleDeg(), 15.0f);
}

TEST_F(SettingsFile, StoredDevicesAreFoundByIdentityWhereverTheyNowStand) {
    writeDevices({fakeAdapter("amd"), fakeAdapter("nv2"), fakeAdapter("intel")});
    machine.adapters = {fakeAdapter("nv"), fakeAdapter("nv2"), fakeAdapter("amd")};
    // The stored order is kept: amd now stands at 2 and nv2 at 1. The lookup gives no index for
    // the missing one, which is dropped without leaving a gap.
    EXPECT_EQ(loadedSelection(), (std::vector<int32_t>{2, 1}));  // the Intel adapter is gone
    machine.adapters = {fakeAdapter("amd"), fakeAdapter("nv")};
    // nv2 is gone as well, and the nv adapter that remains is not taken in its place.
    EXPECT_EQ(loadedSelection(), (std::vector<int32_t>{0}));
}

// The array's size is only a claim: the entries read are those the file holds, in their order.
TEST_F(SettingsFile, ADamagedDeviceCountReadsOnlyTheEntriesThatAreThere) {
    writeDevices({fakeAdapter("amd"), fakeAdapter("nv2")});
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        // Set in a block of its own, so that the false size has reached the file before the app
        // loads it.
        s.setValue("Devices/size", 100000);
    }
    machine.adapters = {fakeAdapter("nv"), fakeAdapter("nv2"), fakeAdapter("amd")};
    AppServices services = testing::fakeAppServices(machine);
    int asked = 0;
    // The lookup is copied out before the member is replaced; a lambda that called the member
    // would call itself.
    const auto find = services.devices.deviceIndex;
    services.devices.deviceIndex = [&](const DeviceInfo& stored) {
        ++asked;
        return find(stored);
    };
    app = std::make_unique<TamiroApp>(services);
    app->loadSettings();
    EXPECT_EQ(std::vector<int32_t>(app->deviceSelection().begin(), app->deviceSelection().end()),
              (std::vector<int32_t>{2, 1}));
    // The selection alone would not reveal 100000 lookups, because entries that are not there
    // match no adapter. The counter does.
    EXPECT_EQ(asked, 2);
}

TEST_F(SettingsFile, TheDeviceLayerFindsStoredAdaptersByIdentity) {
    // The first adapter keeps its default description and IDs and only serves to shift the
    // position of the second.
    softgpu::AdapterConfig a, b;
    b.description = "Second Software GPU";
    b.deviceId = 0x2684;
    b.nodeCount = 2;
    DeviceInfo stored;
    stored.name = "Second Software GPU";
    stored.deviceId = 0x2684;
    stored.nodeCount = 2;
    writeDevices({stored});
    auto selection = [this] {
        // Without fake services the lookup goes through the real device layer and the software
        // adapters, so the fixture's machine plays no part here.
        app = std::make_unique<TamiroApp>();  // the build's own services
        app->loadSettings();
        std::vector<int32_t> out(app->deviceSelection().begin(), app->deviceSelection().end());
        app.reset();
        return out;
    };
    softgpu::setAdapterConfigs({a, b});
    EXPECT_EQ(selection(), (std::vector<int32_t>{1}));
    softgpu::setAdapterConfigs({b, a});
    EXPECT_EQ(selection(), (std::vector<int32_t>{0}));
    softgpu::setAdapterConfigs({a});
    EXPECT_EQ(selection(), (std::vector<int32_t>{}));
    // The adapter list is global to the process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, which let a failing test still reach this line.
    softgpu::setAdapterConfigs(softgpu::defaultAdapterConfigs());
}

TEST(GpuDevices, TheIdentifierTravelsAsFourWordsLowestFirst) {
    nebx::DeviceInfo gpu;
    // The bytes run from 0x10 to 0x1f. Word 0 takes bytes 0 to 3 with the first one lowest, giving
    // 0x13121110, and word 3 takes bytes 12 to 15, giving 0x1f1e1d1c.
    for (int i = 0; i < 16; ++i) gpu.cudaUuid[i] = static_cast<uint8_t>(0x10 + i);
    gpu.name = "Adapter";
    gpu.vendor = nebx::kVendorAmd;
    gpu.nodeCount = 2;
    const DeviceInfo app = toAppDeviceInfo(gpu);
    EXPECT_EQ(app.uuid[0], 0x13121110u);
    EXPECT_EQ(app.uuid[3], 0x1f1e1d1cu);
    EXPECT_EQ(app.name, "Adapter");
    EXPECT_EQ(app.vendor, kVendorAmd);
    nebx::DeviceInfo back;
    toGpuDeviceInfo(app, back);
    // The way back has to restore all 16 bytes, so a word order that is wrong in one direction
    // only is caught here.
    EXPECT_EQ(std::memcmp(back.cudaUuid, gpu.cudaUuid, 16), 0);
    EXPECT_EQ(back.name.view(), "Adapter");
    EXPECT_EQ(back.nodeCount, 2);
}

TEST_F(SettingsFile, ACommandLineSelectionWinsAndIsSaved) {
    writeDevices({fakeAdapter("nv")});
    machine.adapters = {fakeAdapter("nv"), fakeAdapter("amd")};
    // Index 1 is the AMD adapter. The stored NV one is neither added to it nor kept in the file.
    runOnce({"-d", "1"});
    EXPECT_EQ(savedDeviceNames(), (std::vector<std::string>{"Soft AMD Adapter/51"}));
    // A later run without the option takes the stored device, and a shorter selection leaves
    // no stale entry.
    machine.adapters = {fakeAdapter("amd"), fakeAdapter("nv")};
    EXPECT_EQ(loadedSelection(), (std::vector<int32_t>{0}));
    writeDevices({fakeAdapter("nv"), fakeAdapter("amd")});
    runOnce({"-d", "1"});
    EXPECT_EQ(savedDeviceNames(), (std::vector<std::string>{"Soft NV Adapter/17"}));
    // Qt numbers array entries from 1 in the file, so "2\Name" would belong to a second entry.
    // Reading the array stops at its size of 1 and would not show a leftover, hence the search in
    // the raw text.
    EXPECT_EQ(readFile(configPath()).find("2\\Name"), std::string::npos);
}

TEST_F(SettingsFile, AConsoleRunLeavesTheFileAsItWas) {
    writeFile(configPath(), "[Preferences]\niconSize=32\n");
    const std::string before = readFile(configPath());
    consoleMode = true;
    runOnce({"-q"});
    // A save would add the other preferences even if none had changed, so identical text shows
    // that none took place.
    EXPECT_EQ(readFile(configPath()), before);
}

TEST_F(SettingsFile, NothingIsSavedUnlessStartUpCompleted) {
    makeApp();
    app.reset();
    EXPECT_FALSE(std::filesystem::exists(configPath()));
    // Now init itself fails. Without a renderer saveSettings writes no device entries, yet it
    // clears the stored array first, so saving after such a start would lose the user's selection.
    machine.rendererError = "no device";
    makeApp();
    EXPECT_FALSE(app->init());
    app.reset();
    EXPECT_FALSE(std::filesystem::exists(configPath()));
}

TEST_F(SettingsFile, TheMainWindowsGroupsSurviveASave) {
    const std::string window =
        "[WindowState]\n"
        "Size=@Size(1024 700)\n"
        "Pos=@Point(5 6)\n"
        "IsMaximized=true\n";
    const std::string recent =
        "[RecentFiles]\n"
        "1\\Filename=/scenes/a.tsscene\n"
        "size=1\n";
    // Saving removes only the device array and sets only known preferences, so foreign groups and
    // the unknown futureKey have to come through untouched.
    writeFile(configPath(), window + "\n" + recent + "\n[Preferences]\nfutureKey=kept\n");
    runOnce();
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("WindowState/Size").toSize(), QSize(1024, 700));
    EXPECT_EQ(s.value("WindowState/Pos").toPoint(), QPoint(5, 6));
    EXPECT_TRUE(s.value("WindowState/IsMaximized").toBool());
    EXPECT_EQ(s.value("Preferences/futureKey").toString(), "kept");
    EXPECT_EQ(s.beginReadArray("RecentFiles"), 1);
    s.setArrayIndex(0);
    EXPECT_EQ(s.value("Filename").toString(), "/scenes/a.tsscene");
    s.endArray();
    // The file held no iconSize, so finding the default here proves that a save did happen and the
    // groups above survived it.
    EXPECT_EQ(s.value("Preferences/iconSize").toInt(), 24);
}

// A newer version may store a value of a type this build's Qt cannot read; Qt would write it
// back as "@Invalid()". It stays as the file had it, in every group, while this build's own
// values are written as before.
TEST_F(SettingsFile, AValueOfATypeThisVersionCannotReadSurvivesASave) {
    // The backslashes are doubled so that the file holds Qt's escape text and not raw bytes.
    const std::string future = "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vFutureType\\0\\0\\0\\0\\x3)";
    writeFile(configPath(), "top=" + future +
                                "\n"
                                "[Preferences]\n"
                                "iconSize=32\n"
                                "futureKind=" +
                                future +
                                "\n"
                                "alwaysOnTop=true\n"
                                "[Later]\n"
                                "sub/kind=" +
                                future + "\n");
    {
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        // Checks the premise: if this Qt could read the value, the rest of the test would prove
        // nothing.
        ASSERT_FALSE(s.value("Preferences/futureKind").isValid());  // unreadable here
    }
    ASSERT_TRUE(startQuietly());
    app->appProps()->setIconSize(16);
    app.reset();

    // Checked as raw text, since QSettings cannot return a value that it fails to read.
    const std::string text = readFile(configPath());
    EXPECT_EQ(text.find("@Invalid()"), std::string::npos) << text;
    // Qt writes a slash inside a key as a backslash, so "sub/kind" comes back as "sub\kind" while
    // its value must stay the same.
    for (const std::string& line :
         {"futureKind=" + future + "\n", "sub\\kind=" + future + "\n", "top=" + future + "\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(s.value("Preferences/iconSize").toInt(), 16);
    EXPECT_TRUE(s.value("Preferences/alwaysOnTop").toBool());
    EXPECT_TRUE(s.contains("Preferences/hdrWhiteLevel"));
    EXPECT_EQ(s.status(), QSettings::NoError);
}

TEST_F(SettingsFile, ASaveThatCannotBeWrittenIsLogged) {
    // A file where the settings folder should be: nothing can be written below it.
    std::filesystem::remove_all(home.path("config") + "/Kestrix");
    // SetUp has made the folder, so it is removed before a file can take its name. A path below a
    // plain file fails for root as well, which a permission bit would not ensure.
    writeFile(home.path("config") + "/Kestrix", "not a folder");
    makeApp();
    app->loadSettings();
    // While this is off saveSettings returns at once, and the failing write would not be tried.
    app->appProps()->setAutoSaveIniFile(true);
    app->appProps()->setIconSize(32);
    const std::vector<std::string> warnings = warningsOf([&] { app->saveSettings(); });
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Warning: The settings file " + configPath() +
                  " could not be written (Not a directory); this run's settings are not saved.\n");
    EXPECT_EQ(readFile(home.path("config") + "/Kestrix"), "not a folder");
}

// A file marked immutable for as long as the object lives, where the file system allows it.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // On a file system without these flags, m_set stays false and the caller leaves the case
        // out.
        if (m_fd < 0 || ::ioctl(m_fd, FS_IOC_GETFLAGS, &m_flags) != 0) return;
        // The new bit is added to the flags just read, so those already set on the file are kept.
        int flags = m_flags | FS_IMMUTABLE_FL;
        m_set = ::ioctl(m_fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ~ImmutableFile() {
        // Puts back the flags as they were read. A file left immutable could not be deleted when
        // the temporary folder is cleaned up, not even by root.
        if (m_set) ::ioctl(m_fd, FS_IOC_SETFLAGS, &m_flags);
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would restore the flags and close the same descriptor a second time.
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool set() const { return m_set; }

private:
    int m_fd;
    int m_flags = 0;
    // True only once the flag has really been set, so the destructor never alters a file that the
    // constructor could not change.
    bool m_set = false;
};

// A settings file that cannot be written is read as usual, and said at the start, with the
// system's reason, that the run's changes will not be kept; the end says it once more.
TEST_F(SettingsFile, AFileThatCannotBeWrittenIsToldOfAtTheStart) {
    const testing::FullDisk disk(home.root(), "64k");
    struct Case {
        const char* name;
        std::string config;  // XDG_CONFIG_HOME
        const char* reason;
    };
    // Needs no special rights, so this case runs on every machine; the two others join only where
    // the system allows them.
    std::vector<Case> cases = {{"a file for the folder", home.path("config") + "/file", "Not a directory"}};
    writeFile(home.path("config") + "/file", "not a folder");
    // A file nobody may write, root included, in a folder that takes new files.
    const std::string locked = home.path("config") + "/locked";
    std::filesystem::create_directories(locked + "/Kestrix");
    writeFile(locked + "/Kestrix/kestrix.ini", "[Preferences]\niconSize=16\n");
    // Lives until the test ends, so the file stays locked through the whole loop and is released
    // before the fixture cleans up.
    const ImmutableFile immutable(locked + "/Kestrix/kestrix.ini");
    if (immutable.set())
        cases.push_back({"a file that may not be written", locked, "Operation not permitted"});
    if (disk.mounted()) {
        std::filesystem::create_directories(disk.path() + "/Kestrix");
        writeFile(disk.path() + "/Kestrix/kestrix.ini", "[Preferences]\niconSize=16\n");
        // The file is written before the remount, as nothing can be created afterwards. If the
        // remount is refused, the case is simply not added.
        if (::mount(nullptr, disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
            cases.push_back({"a read-only file system", disk.path(), "Read-only file system"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the app is built and put back at the end of each round, after the app is
        // gone, so load, save and shutdown all see the same folder.
        const kxos::ScopedEnv config("XDG_CONFIG_HOME", c.config.c_str());
        const std::string file = c.config + "/Kestrix/kestrix.ini";
        const std::string before = readFile(file);
        makeApp();
        app->appProps()->setAutoSaveIniFile(true);
        std::vector<std::string> warnings = warningsOf([&] { app->loadSettings(); });
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Warning: The settings file " + file + " cannot be written (" + c.reason +
                                   "); the changes made in this run are not saved.\n");
        // In the first case there is no file to read, so before is empty and no stored size can be
        // expected.
        if (!before.empty()) EXPECT_EQ(app->appProps()->iconSize(), 16);
        app->appProps()->setIconSize(32);
        warnings = warningsOf([&] { app->saveSettings(); });
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Warning: The settings file " + file + " could not be written (" + c.reason +
                                   "); this run's settings are not saved.\n");
        EXPECT_EQ(readFile(file), before);
        app.reset();
    }
    // Stands at the end so that the cases which can run have already been checked before the test
    // is marked as skipped.
    if (!disk.mounted()) GTEST_SKIP() << "the read-only case needs a tmpfs: " << disk.reason();
}

TEST_F(SettingsFile, AChangeAnotherCopySavedOutlivesThisCopysLaterSave) {
    writeFile(configPath(), "[Preferences]\niconSize=32\n");
    machine.nvidiaDenoiser = true;
    // This copy loads iconSize as 32 and keeps that value in memory while the other one changes
    // the file.
    ASSERT_TRUE(startQuietly());
    {
        // The second copy, started beside this one, saves the user's changes and ends first.
        QSettings other(settingsFilePath(), QSettings::IniFormat);
        other.setValue("Preferences/alwaysOnTop", true);
        other.setValue("Preferences/iconSize", 16);
    }
    app->appProps()->setPauseOnLostFocus(false);
    app.reset();

    QSettings s(settingsFilePath(), QSettings::IniFormat);
    EXPECT_TRUE(s.value("Preferences/alwaysOnTop").toBool());
    // This copy still holds 32 but never changed it, so its save must leave the 16 alone. Writing
    // back every value held in memory would undo the other copy's change.
    EXPECT_EQ(s.value("Preferences/iconSize").toInt(), 16);
    // What this copy changed is saved, and a preference the file lacked is written.
    EXPECT_FALSE(s.value("Preferences/pauseOnLostFocus").toBool());
    EXPECT_TRUE(s.contains("Preferences/hdrWhiteLevel")) << readFile(configPath());
}

}  // namespace
}  // namespace kestrix
