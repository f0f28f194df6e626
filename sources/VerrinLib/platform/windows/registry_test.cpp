#include "sources/VerrinLib/platform/windows/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/registry.h"
#include "platform/os/scratch_home_for_tests.h"

namespace {

namespace Reg = Verrin::WinApi::Registry;
using Verrin::String;

std::string utf8(const String& s) { return s.toUtf8().text(); }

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
