#include "sources/VerrinLib/platform/windows/win_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/scratch_home_for_tests.h"
#include "sources/VerrinLib/platform/windows/embedded_resources.h"
#include "sources/VerrinLib/platform/windows/registry.h"
#include "sources/VerrinLib/platform/windows/registry_for_tests.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/testdata/test_peer.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

namespace Win = Verrin::WinApi;
using kestrix::testing::utf8;
using Verrin::String;

TEST(WinUtils, ErrorTextsAreTrimmedAndRoutedByTheirRange) {
    // In the system's words where an errno says what the code means.
    EXPECT_EQ(utf8(Win::getErrorMessage(2)), "No such file or directory");
    EXPECT_EQ(utf8(Win::getErrorMessage(5)), "Permission denied");
    EXPECT_EQ(utf8(Win::getErrorMessage(112)), "No space left on device");
    EXPECT_EQ(utf8(Win::getErrorMessage(13)), "The data is invalid.");  // no errno means it
    EXPECT_EQ(utf8(Win::getErrorMessage(4294967295u)), "Error code 4294967295");
    EXPECT_EQ(utf8(Win::getErrorMessage(12007)), "The server name or address could not be resolved");
    EXPECT_EQ(utf8(Win::getErrorMessage(12100)), "Error code 12100");  // in the range, no text
    // Next to the range, the system's table answers (it has no text for these).
    EXPECT_EQ(utf8(Win::getErrorMessage(11999)), "Error code 11999");
    EXPECT_EQ(utf8(Win::getErrorMessage(12176)), "Error code 12176");
    // A registry call leaves its code as the thread's last error.
    EXPECT_FALSE(Verrin::WinApi::Registry::keyExists(String(u"HKEY_USERS/Nothing")));
    EXPECT_EQ(utf8(Win::getLastErrorMessage()), "No such file or directory");
}

TEST(WinUtils, MessageNames) {
    struct Case {
        uint32_t id;
        const char* name;
    };
    for (const Case& c :
         {Case{15, "WM_PAINT"}, Case{1, "WM_CREATE"}, Case{265, "WM_KEYLAST"}, Case{1025, "TTM_ACTIVATE"},
          Case{8203, "TTM_SETWINDOWTHEME"}, Case{0x8000, "WM_APP"}, Case{4, "Unknown message: 0x4"},
          Case{0x9239, "Unknown message: 0x9239"}, Case{0, "Unknown message: 0x0"}})
        EXPECT_EQ(utf8(Win::messageIdToString(c.id)), c.name);
}

TEST(WinUtils, GuidTextsRoundTripInTheWindowsForm) {
    const Win::Guid guid = Win::KnownFolder::kRoamingAppData;
    const String text = Win::guidToString(guid);
    EXPECT_EQ(utf8(text), "3eb685db-65f9-4cf6-a03a-e3ef65729f3d");
    Verrin::Optional<Win::Guid> back = Win::stringToGuid(String(u"3EB685DB-65F9-4CF6-A03A-E3EF65729F3D"));
    ASSERT_TRUE(back.hasValue());
    EXPECT_TRUE(back.value() == guid);
    for (const char16_t* bad :
         {u"{3eb685db-65f9-4cf6-a03a-e3ef65729f3d}", u"3eb685db-65f9-4cf6-a03a-e3ef65729f3",
          u"3eb685db-65f9-4cf6-a03a-e3ef65729f3g", u"", u"3eb685db-65f9-4cf6-a03a-e3ef65729f3\u00e9"})
        EXPECT_FALSE(Win::stringToGuid(String(bad)).hasValue()) << utf8(String(bad));
}

TEST(WinUtils, UniqueClassNamesSkipTheRegisteredOnes) {
    Win::ModuleHandle module = Win::getMyModuleHandle();
    const String base(u"VerrinTestWindowClass");
    EXPECT_EQ(utf8(Win::Detail::makeUniqueWindowClassName(module, base)), "VerrinTestWindowClass");
    ASSERT_TRUE(Win::Detail::registerWindowClass(module, base));
    EXPECT_FALSE(Win::Detail::registerWindowClass(module, String(u"verrintestwindowclass")));  // any case
    EXPECT_EQ(utf8(Win::Detail::makeUniqueWindowClassName(module, base)), "VerrinTestWindowClass0");
    ASSERT_TRUE(Win::Detail::registerWindowClass(module, String(u"VerrinTestWindowClass0")));
    EXPECT_EQ(utf8(Win::Detail::makeUniqueWindowClassName(module, base)), "VerrinTestWindowClass1");
    // Another module's classes are its own.
    Win::ModuleHandle library = Win::getModuleHandle(reinterpret_cast<const void*>(&Win::getErrorMessage));
    EXPECT_NE(library, module);
    EXPECT_EQ(utf8(Win::Detail::makeUniqueWindowClassName(library, base)), "VerrinTestWindowClass");
    EXPECT_TRUE(Win::Detail::unregisterWindowClass(module, base));
    EXPECT_FALSE(Win::Detail::unregisterWindowClass(module, base));
    EXPECT_EQ(utf8(Win::Detail::makeUniqueWindowClassName(module, base)), "VerrinTestWindowClass");
    EXPECT_TRUE(Win::Detail::unregisterWindowClass(module, String(u"VerrinTestWindowClass0")));
}

TEST(WinUtils, MaxInstallPathReadsTheProductsBeforeTheLanguages) {
    kxos::ScratchHome home;
    kestrix::testing::InMemoryRegistry memory;
    EXPECT_FALSE(Win::maxInstallPath(2022).hasValue());
    EXPECT_FALSE(Win::backburnerInstallPath(2022).hasValue());
    const auto seed = [](const char16_t* key, const char16_t* name, const char16_t* path) {
        const String text(path);
        ASSERT_TRUE(
            Win::Registry::seedValue(String(key), String(name), 1, text.text(), 2 * text.length() + 2));
    };
    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/24.0/MAX-1:804", u"Installdir", u"C:\\Max804");
    EXPECT_EQ(utf8(Win::maxInstallPath(2022).value().genericStr()), "C:/Max804");
    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMaxDesign/24.0/MAX-1:409", u"Installdir",
         u"C:\\Design409");
    EXPECT_EQ(utf8(Win::maxInstallPath(2022).value().genericStr()), "C:/Design409");
    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/24.0/MAX-1:409", u"Installdir", u"C:\\Max409");
    EXPECT_EQ(utf8(Win::maxInstallPath(2022).value().genericStr()), "C:/Max409");
    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMaxDesign/24.0", u"Installdir", u"C:\\Design");
    EXPECT_EQ(utf8(Win::maxInstallPath(2022).value().genericStr()), "C:/Design");
    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/3dsMax/24.0", u"Installdir", u"C:\\Max");
    EXPECT_EQ(utf8(Win::maxInstallPath(2022).value().genericStr()), "C:/Max");
    EXPECT_FALSE(Win::maxInstallPath(2021).hasValue());

    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Autodesk/backburner/2022.0", u"InstallDir", u"C:\\Bb");
    EXPECT_EQ(utf8(Win::backburnerInstallPath(2022).value().genericStr()), "C:/Bb");
    seed(u"HKEY_LOCAL_MACHINE/SOFTWARE/Wow6432Node/Autodesk/backburner/2022.0", u"InstallDir", u"C:\\Bb32");
    EXPECT_EQ(utf8(Win::backburnerInstallPath(2022).value().genericStr()), "C:/Bb32");
}

TEST(WinUtils, EmbeddedResourcesOfTheirOwnModule) {
    Win::ModuleHandle module = Win::getMyModuleHandle();
    for (const char16_t* name : {u"Greeting.txt", u"GREETING.TXT"}) {
        Verrin::Optional<Verrin::ArrayView<const uint8_t>> data =
            Win::getFileResourceData(module, String(name));
        ASSERT_TRUE(data.hasValue());
        EXPECT_EQ(
            std::string(reinterpret_cast<const char*>(data.value().data()), size_t(data.value().size())),
            "Hello from an embedded file.\n");
    }
    EXPECT_FALSE(Win::getFileResourceData(module, String(u"Missing.txt")).hasValue());
    EXPECT_EQ(utf8(Win::getLastErrorMessage()), "Error code 1814");
    // The library itself has no resources.
    Win::ModuleHandle library = Win::getModuleHandle(reinterpret_cast<const void*>(&Win::getErrorMessage));
    EXPECT_FALSE(Win::getFileResourceData(library, String(u"Greeting.txt")).hasValue());
    EXPECT_EQ(utf8(Win::getStringResource(module, 7).value()), "Seven, in words");
    EXPECT_FALSE(Win::getStringResource(module, 8).hasValue());
}

// A second table of the same module (one more registration in the program) comes and goes
// without taking the module's own table with it.
TEST(WinUtils, UnregisteringATableLeavesTheModulesOtherTables) {
    namespace Res = Win::Detail;
    static const Res::EmbeddedResource extra[] = {
        {Res::kFileResource, u"extra.txt", 0, reinterpret_cast<const uint8_t*>("x"), 1}};
    const Win::ModuleHandle module = Win::getMyModuleHandle();
    ASSERT_EQ(Win::getModuleHandle(&extra), module);
    Res::registerEmbeddedResources(&extra, extra, 1);
    EXPECT_TRUE(Win::getFileResourceData(module, String(u"extra.txt")).hasValue());
    EXPECT_TRUE(Win::getFileResourceData(module, String(u"Greeting.txt")).hasValue());
    Res::unregisterEmbeddedResources(&extra);
    EXPECT_FALSE(Win::getFileResourceData(module, String(u"extra.txt")).hasValue());
    EXPECT_TRUE(Win::getFileResourceData(module, String(u"Greeting.txt")).hasValue());
}

TEST(WinUtils, FileVersionsComeFromTheBuildsNote) {
    const Verrin::Io::Path peer =
        Verrin::getModuleFilePath(reinterpret_cast<const void*>(&Verrin::TestPeer::makeString));
    Verrin::Optional<Win::FileVersionInfo> version = Win::getFileVersionInfo(peer);
    ASSERT_TRUE(version.hasValue()) << utf8(peer.genericStr());
    EXPECT_EQ(version.value().major, 1);
    EXPECT_EQ(version.value().minor, 2);
    EXPECT_EQ(version.value().build, 3);
    EXPECT_EQ(version.value().revision, 4);
    const Verrin::Io::Path library =
        Verrin::getModuleFilePath(reinterpret_cast<const void*>(&Win::getErrorMessage));
    EXPECT_TRUE(Win::getFileVersionInfo(library).hasValue());
    // The tests' program has no note, a text file is no program, a missing file has nothing.
    EXPECT_FALSE(Win::getFileVersionInfo(Verrin::getExecutableFilePath()).hasValue());
    EXPECT_FALSE(Win::getFileVersionInfo(Verrin::Io::Path(String(u"/proc/self/status"))).hasValue());
    EXPECT_FALSE(Win::getFileVersionInfo(Verrin::Io::Path(String(u"/nonexistent/file"))).hasValue());
}

TEST(WinUtils, KnownFoldersPrivilegesAndModules) {
    kxos::ScratchHome home;
    std::filesystem::create_directories(home.path("data"));
    Verrin::Optional<Verrin::Io::Path> local = Win::getKnownFolder(Win::KnownFolder::kLocalAppData);
    ASSERT_TRUE(local.hasValue());
    EXPECT_EQ(utf8(local.value().genericStr()), home.path("data") + "/");
    EXPECT_FALSE(Win::getKnownFolder(Win::Guid{1, 2, 3, {}}).hasValue());
    EXPECT_FALSE(Win::canUacElevate());
    EXPECT_EQ(Win::isUacElevated(), ::geteuid() == 0);
    EXPECT_EQ(Win::hasAdminPrivileges(), ::geteuid() == 0);
    EXPECT_EQ(Win::getModuleHandle(nullptr), nullptr);
    static int here = 0;
    EXPECT_EQ(Win::getModuleHandle(&here), Win::getMyModuleHandle());
    EXPECT_FALSE(Win::isKeyDown(0x41));
}

}  // namespace
