#include "sources/VerrinLib/platform/windows/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/os/machine_facts.h"
#include "platform/os/registry.h"
#include "platform/os/scratch_home_for_tests.h"
#include "sources/VerrinLib/platform/windows/registry_for_tests.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

namespace Reg = Verrin::WinApi::Registry;
using Verrin::String;

using kestrix::testing::utf8;

class Recorder : public Reg::Observer {
public:
    void onKeyCreated(const String& path) override { events.push_back("created " + utf8(path)); }
    void onKeyDeleted(const String& path) override { events.push_back("deleted " + utf8(path)); }
    void onValueSet(const String& key, const String& name) override {
        events.push_back("set " + utf8(key) + " " + utf8(name));
    }
    void onValueDeleted(const String& key, const String& name) override {
        events.push_back("unset " + utf8(key) + " " + utf8(name));
    }
    std::vector<std::string> events;
};

TEST(WinRegistry, RootNamesAndTheirErrors) {
    Verrin::Expected<Reg::Key, String> root = Reg::rootKey(String(u"hkey_current_user/Software"));
    ASSERT_TRUE(root.hasValue());
    EXPECT_TRUE(root.value().isRootKey);
    EXPECT_EQ(utf8(root.value().path), "hkey_current_user/Software");

    Verrin::Expected<Reg::Key, String> bad = Reg::rootKey(String(u"HKLM/Software"));
    ASSERT_FALSE(bad.hasValue());
    EXPECT_EQ(utf8(bad.error()), "HKLM/Software is not a valid registry root key");
    EXPECT_FALSE(Reg::openKey(String(u"HKLM/Software"), Reg::kKeyQueryValue).hasValue());
    EXPECT_FALSE(Reg::rootKey(String()).hasValue());

    Verrin::Optional<Reg::Key> user = Reg::openKey(String(u"HKEY_CURRENT_USER"), 0);
    ASSERT_TRUE(user.hasValue());
    EXPECT_TRUE(user.value().isRootKey);
    EXPECT_FALSE(Reg::createKey(String(u"HKEY_CURRENT_USER")).hasValue());
    EXPECT_FALSE(Reg::deleteKey(String(u"HKEY_CURRENT_USER")));
}

TEST(WinRegistry, KeysAreCreatedOneLevelAtATimeAndObserved) {
    kxos::ScratchHome home;
    auto recorder = Verrin::makeSharedPtr<Recorder>();
    Reg::registerObserver(Verrin::WeakPtr<Reg::Observer>(recorder));

    EXPECT_FALSE(Reg::createKey(String(u"HKEY_CURRENT_USER/A/B")).hasValue());
    ASSERT_TRUE(Reg::createKey(String(u"HKEY_CURRENT_USER/A")).hasValue());
    Verrin::Optional<Reg::Key> b = Reg::createKey(String(u"HKEY_CURRENT_USER/A/B"));
    ASSERT_TRUE(b.hasValue());
    EXPECT_EQ(utf8(b.value().path), "HKEY_CURRENT_USER\\A\\B");
    EXPECT_TRUE(Reg::createKey(String(u"HKEY_CURRENT_USER\\A\\B")).hasValue());  // existing: opened
    EXPECT_TRUE(Reg::keyExists(String(u"hkey_current_user/a/b")));

    EXPECT_FALSE(Reg::deleteKey(String(u"HKEY_CURRENT_USER/A")));  // still has B
    EXPECT_TRUE(Reg::deleteKey(String(u"HKEY_CURRENT_USER/A/B")));
    EXPECT_FALSE(Reg::keyExists(String(u"HKEY_CURRENT_USER/A/B")));
    const std::vector<std::string> expected = {
        "created HKEY_CURRENT_USER\\A", "created HKEY_CURRENT_USER\\A\\B", "created HKEY_CURRENT_USER\\A\\B",
        "deleted HKEY_CURRENT_USER\\A\\B"};
    EXPECT_EQ(recorder->events, expected);
}

TEST(WinRegistry, ValuesReadOnlyAsTheirTypes) {
    kxos::ScratchHome home;
    ASSERT_EQ(kxos::createUserRegistryKey("Soft"), 0);
    kxos::RegistryValue expand{kxos::kRegExpandString, "%HOME%\\x", 0, {}};
    kxos::RegistryValue multi{kxos::kRegMultiString, "", 0, {"a", "b"}};
    ASSERT_EQ(kxos::writeUserRegistryValue("Soft", "expand", expand), 0);
    ASSERT_EQ(kxos::writeUserRegistryValue("Soft", "multi", multi), 0);
    ASSERT_EQ(kxos::writeUserRegistryDword("Soft", "dword", 0xFFFFFFFFu), 0);
    const String key(u"HKEY_CURRENT_USER/Soft");

    EXPECT_EQ(Reg::getInt64Value(key, String(u"dword")).value(), 4294967295LL);
    EXPECT_EQ(Reg::getIntValue(key, String(u"dword")).value(), -1);
    EXPECT_EQ(utf8(Reg::getStringValue(key, String(u"expand")).value()), "%HOME%\\x");
    EXPECT_FALSE(Reg::getStringValue(key, String(u"multi")).hasValue());
    EXPECT_FALSE(Reg::getIntValue(key, String(u"expand")).hasValue());

    ASSERT_TRUE(Reg::setValue(key, String(u"q"), int64_t(1) << 40));
    EXPECT_FALSE(Reg::getIntValue(key, String(u"q")).hasValue());
    EXPECT_EQ(Reg::getInt64Value(key, String(u"q")).value(), int64_t(1) << 40);
    ASSERT_TRUE(Reg::setValue(key, String(u"text"), String(u"h\u00e9llo")));
    ASSERT_TRUE(Reg::setValue(key, String(u"empty"), String()));

    // What this module writes, the store reads, and the other way round.
    kxos::RegistryValue back;
    ASSERT_EQ(kxos::readUserRegistryValue("Soft", "text", back), 0);
    EXPECT_EQ(back.type, kxos::kRegString);
    EXPECT_EQ(back.text, "h\xc3\xa9llo");
    ASSERT_EQ(kxos::readUserRegistryValue("Soft", "q", back), 0);
    EXPECT_EQ(back.type, kxos::kRegQword);
    EXPECT_EQ(utf8(Reg::getStringValue(key, String(u"empty")).value()), "");
    ASSERT_EQ(kxos::writeUserRegistryString("Soft", "fromStore", "x"), 0);
    EXPECT_EQ(utf8(Reg::getStringValue(key, String(u"FROMSTORE")).value()), "x");

    EXPECT_TRUE(Reg::deleteValue(key, String(u"q")));
    EXPECT_FALSE(Reg::valueExists(key, String(u"q")));
    EXPECT_FALSE(Reg::deleteValue(key, String(u"q")));
}

TEST(WinRegistry, EnumerationGivesEachValueAndNothingForAMissingKey) {
    kxos::ScratchHome home;
    ASSERT_EQ(kxos::writeUserRegistryString("E", "s", "ab"), 0);
    ASSERT_EQ(kxos::writeUserRegistryDword("E", "d", 7), 0);
    Verrin::Expected<Reg::Key, String> user = Reg::rootKey(String(u"HKEY_CURRENT_USER"));
    std::vector<std::string> seen;
    std::vector<int> sizes;
    Reg::enumerateRegistryValues(user.value().handle, String(u"E"), [&](const Reg::IRegistryValue& v) {
        seen.push_back(utf8(v.getName()) + ":" + std::to_string(v.getType()));
        sizes.push_back(v.getData().size());
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"s:1", "d:4"}));
    EXPECT_EQ(sizes, (std::vector<int>{6, 4}));
    int calls = 0;
    Reg::enumerateRegistryValues(user.value().handle, String(u"Missing/Key"),
                                 [&](const Reg::IRegistryValue&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// An observer may register another from inside a notification; the new one hears only
// later changes, and a released observer hears nothing.
TEST(WinRegistry, ObserverRegisteredFromANotificationHearsTheNextChange) {
    kxos::ScratchHome home;
    ASSERT_EQ(kxos::createUserRegistryKey("O"), 0);
    auto late = Verrin::makeSharedPtr<Recorder>();
    class Registering : public Recorder {
    public:
        void onValueSet(const String& key, const String& name) override {
            Recorder::onValueSet(key, name);
            for (int i = 0; i < 64; ++i) Reg::registerObserver(Verrin::WeakPtr<Reg::Observer>(other));
        }
        Verrin::SharedPtr<Recorder> other;
    };
    auto first = Verrin::makeSharedPtr<Registering>();
    first->other = late;
    {
        auto released = Verrin::makeSharedPtr<Recorder>();
        Reg::registerObserver(Verrin::WeakPtr<Reg::Observer>(released));
    }
    Reg::registerObserver(Verrin::WeakPtr<Reg::Observer>(first));
    ASSERT_TRUE(Reg::setValue(String(u"HKEY_CURRENT_USER/O"), String(u"v"), 1));
    EXPECT_EQ(first->events.size(), 1u);
    EXPECT_TRUE(late->events.empty());
    first->other = {};
    ASSERT_TRUE(Reg::setValue(String(u"HKEY_CURRENT_USER/O"), String(u"w"), 2));
    EXPECT_EQ(late->events.size(), 64u);
}

}  // namespace

namespace {

Reg::KeyHandle root(const char16_t* name) { return Reg::rootKey(String(name)).value().handle; }

std::vector<std::string> valueNames(Reg::KeyHandle parent, const String& path) {
    std::vector<std::string> names;
    Reg::enumerateRegistryValues(parent, path,
                                 [&](const Reg::IRegistryValue& v) { names.push_back(utf8(v.getName())); });
    return names;
}

}  // namespace

TEST(WinRegistry, TheLocalMachineSeedReadsThroughAndItsWritesGoToTheOverlayFile) {
    kxos::ScratchHome home;
    const String version(u"HKEY_LOCAL_MACHINE/SOFTWARE/Microsoft/Windows NT/CurrentVersion");
    EXPECT_EQ(Reg::getIntValue(version, String(u"CurrentMajorVersionNumber")).value(), 10);
    EXPECT_EQ(utf8(Reg::getStringValue(version, String(u"currentbuildnumber")).value()), "17763");
    const String processor(u"HKEY_LOCAL_MACHINE/HARDWARE/DESCRIPTION/System/CentralProcessor/0");
    ASSERT_TRUE(Reg::keyExists(processor));
    const kxos::CpuIdentity cpu = kxos::cpuIdentity();
    if (cpu.hasBrand) {
        EXPECT_EQ(utf8(Reg::getStringValue(processor, String(u"ProcessorNameString")).value()), cpu.brand);
    }
    const String product(u"HKEY_LOCAL_MACHINE/SOFTWARE/BrevikRenderer");
    ASSERT_TRUE(Reg::keyExists(product));
    EXPECT_TRUE(valueNames(root(u"HKEY_LOCAL_MACHINE"), String(u"SOFTWARE/BrevikRenderer")).empty());
    for (const char16_t* other :
         {u"HKEY_CLASSES_ROOT/Software", u"HKEY_USERS/Software", u"HKEY_CURRENT_CONFIG/Software"})
        EXPECT_FALSE(Reg::keyExists(String(other)));

    // Written values land in the overlay beside the per-user file and shadow the seed.
    ASSERT_TRUE(Reg::setValue(product, String(u"Threads"), int32_t(3)));
    ASSERT_TRUE(Reg::setValue(version, String(u"CurrentBuildNumber"), String(u"22000")));
    EXPECT_EQ(utf8(Reg::getStringValue(version, String(u"CurrentBuildNumber")).value()), "22000");
    kxos::RegistryValue back;
    ASSERT_EQ(kxos::RegistryStore::onFile(kxos::machineRegistryFilePath())
                  .readValue("SOFTWARE\\BrevikRenderer", "threads", back),
              0);
    EXPECT_EQ(back.number, 3u);
    EXPECT_EQ(valueNames(root(u"HKEY_LOCAL_MACHINE"), String(u"SOFTWARE/BrevikRenderer")),
              std::vector<std::string>{"Threads"});
    EXPECT_FALSE(kxos::userRegistryKeyExists("SOFTWARE\\BrevikRenderer"));

    // The seed itself stays.
    EXPECT_TRUE(Reg::deleteValue(version, String(u"CurrentBuildNumber")));
    EXPECT_EQ(utf8(Reg::getStringValue(version, String(u"CurrentBuildNumber")).value()), "17763");
    EXPECT_FALSE(Reg::deleteValue(version, String(u"CurrentBuildNumber")));
    EXPECT_FALSE(Reg::deleteKey(product));
}

TEST(WinRegistry, InMemoryEveryValueTypeSeedsAndReadsAsItsType) {
    kxos::ScratchHome home;
    kestrix::testing::InMemoryRegistry memory;
    struct Case {
        uint32_t type;
        std::vector<uint8_t> bytes;
        const char* text;  // what getStringValue gives, or null for empty
        Verrin::Optional<int64_t> number;
    };
    const Case cases[] = {
        {1, {'a', 0, 'b', 0, 0, 0}, "ab", {}},
        {2, {'%', 0, 'X', 0, '%', 0, 0, 0}, "%X%", {}},
        {3, {1, 2, 3}, nullptr, {}},
        {4, {0xFF, 0xFF, 0xFF, 0xFF}, nullptr, int64_t(4294967295LL)},
        {7, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, nullptr, {}},
        {11, {1, 0, 0, 0, 0, 1, 0, 0}, nullptr, int64_t(0x010000000001LL)},
    };
    const String key(u"HKEY_CURRENT_USER/Seeded/Types");
    for (const Case& c : cases) {
        ASSERT_TRUE(Reg::seedValue(key, String(u"v"), c.type, c.bytes.data(), int32_t(c.bytes.size())))
            << c.type;
        Verrin::Optional<String> text = Reg::getStringValue(key, String(u"v"));
        EXPECT_EQ(text.hasValue(), c.text != nullptr) << c.type;
        if (c.text && text) {
            EXPECT_EQ(utf8(text.value()), c.text);
        }
        Verrin::Optional<int64_t> number = Reg::getInt64Value(key, String(u"v"));
        EXPECT_EQ(number.hasValue(), c.number.hasValue()) << c.type;
        if (c.number && number) {
            EXPECT_EQ(number.value(), c.number.value());
        }
        Reg::enumerateRegistryValues(
            root(u"HKEY_CURRENT_USER"), String(u"Seeded/Types"), [&](const Reg::IRegistryValue& v) {
                EXPECT_EQ(v.getType(), c.type);
                const Verrin::Array<uint8_t> data = v.getData();
                EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), c.bytes) << c.type;
            });
    }
    EXPECT_FALSE(Reg::seedValue(String(u"HKLM/Soft"), String(u"v"), 4, cases[3].bytes.data(), 4));
    EXPECT_FALSE(Reg::seedValue(String(u"HKEY_CURRENT_USER"), String(u"v"), 4, cases[3].bytes.data(), 4));
    // Nothing reached the file, and the memory is emptied at the next switch.
    EXPECT_FALSE(kxos::userRegistryKeyExists("Seeded"));
    Reg::useInMemoryRegistry(true);
    EXPECT_FALSE(Reg::keyExists(key));
}

TEST(WinRegistry, TwoProcessesWritingAtOnceBothKeepTheirValues) {
    kxos::ScratchHome home;
    constexpr int kValues = 40;
    ASSERT_TRUE(Reg::createKey(String(u"HKEY_CURRENT_USER/Shared")).hasValue());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    const bool inChild = child == 0;
    // One side through this module, the other through the program's own copy of the store.
    int failures = 0;
    for (int i = 0; i < kValues; ++i) {
        const std::string name = (inChild ? "child" : "parent") + std::to_string(i);
        if (inChild)
            failures += !Reg::setValue(String(u"HKEY_CURRENT_USER/Shared"),
                                       String::fromUtf8(name.c_str(), '?'), int32_t(i));
        else
            failures += kxos::writeUserRegistryDword("Shared", name.c_str(), uint32_t(i)) != 0;
    }
    if (inChild) ::_exit(failures == 0 ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(failures, 0);
    int missing = 0;
    for (const char* side : {"child", "parent"})
        for (int i = 0; i < kValues; ++i) {
            Verrin::Optional<int32_t> v =
                Reg::getIntValue(String(u"HKEY_CURRENT_USER/Shared"),
                                 String::fromUtf8((side + std::to_string(i)).c_str(), '?'));
            missing += !v.hasValue() || v.value() != i;
        }
    EXPECT_EQ(missing, 0);
}
