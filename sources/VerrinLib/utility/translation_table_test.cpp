/*
 * Checks the table with small inline sources: lookup and fallback to the key, the order in which
 * columns and sources override each other, reloading on a language switch, and the callback count.
 * Sources come from memory, a temporary file and an embedded resource registered for the test. The
 * last test works on the shared instance and its destruction.
 */
#include "sources/VerrinLib/utility/translation_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sources/VerrinLib/platform/windows/embedded_resources.h"
#include "sources/VerrinLib/platform/windows/win_utils.h"
#include "sources/VerrinLib/verrin_test.h"

namespace {

using kestrix::testing::units;
using Verrin::String;
using Verrin::TranslationTable;

Verrin::ArrayView<const std::byte> bytes(const std::string& text) {
    return Verrin::ArrayView<const std::byte>(reinterpret_cast<const std::byte*>(text.data()), text.size());
}

std::vector<std::u16string> languages(const TranslationTable& t) {
    std::vector<std::u16string> out;
    for (const String& l : t.getLanguageList()) out.push_back(units(l));
    return out;
}

std::u16string localized(const TranslationTable& t, const char16_t* key) {
    return units(t.getLocalized(String(key)));
}

// The literal is split after \x96 and \x9f because a hex escape takes every hex digit that
// follows, and the next letters, f and e, are such digits.
const std::string example =
    "Key,English,German\nOpen,Open,\xc3\x96"
    "ffnen\r\nClose,Close,Schlie\xc3\x9f"
    "en\n";

TEST(TranslationTable, EnglishAndGerman) {
    TranslationTable t;
    EXPECT_EQ(languages(t), std::vector<std::u16string>{u"English"});
    EXPECT_EQ(localized(t, u"Open"), u"Open");
    int calls = 0;
    const Verrin::CallbackLifetime life = t.registerCallback([&](const TranslationTable&) { ++calls; });
    EXPECT_EQ(calls, 1);
    t.registerResource(bytes(example));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(languages(t), (std::vector<std::u16string>{u"English", u"German"}));
    EXPECT_EQ(localized(t, u"Open"), u"Open");
    EXPECT_EQ(localized(t, u"Save"), u"Save");
    t.switchLanguage(String(u"German"));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(localized(t, u"Open"), u"\u00d6ffnen");
    EXPECT_EQ(localized(t, u"Close"), u"Schlie\u00dfen");
    t.switchLanguage(String(u"German"));
    EXPECT_EQ(calls, 3);
    t.switchLanguage(String(u"Klingon"));
    // No header names Klingon, so the reload stores empty texts and the lookup returns the key.
    EXPECT_EQ(localized(t, u"Open"), u"Open");
    EXPECT_EQ(units(t.getCurrentLanguage()), u"Klingon");
}

TEST(TranslationTable, LaterSourcesAndColumnsWin) {
    TranslationTable t;
    t.switchLanguage(String(u"German"));
    t.registerResource(bytes("Key,German,German\nOpen,erste,zweite\n"));
    // German stands in columns 1 and 2; load() ends with column 2.
    EXPECT_EQ(localized(t, u"Open"), u"zweite");
    const std::string overriding = "Key,German\nOpen,\n";
    t.registerResource(bytes(overriding));
    // The empty cell has replaced "zweite", so the key comes back.
    EXPECT_EQ(localized(t, u"Open"), u"Open");
    t.registerResource(bytes(""));
    EXPECT_EQ(languages(t), (std::vector<std::u16string>{u"English", u"German"}));
}

TEST(TranslationTable, FilesReloadOnSwitchAndMissingResources) {
    const std::string path = testing::TempDir() + "kx_translation_table.csv";
    FILE* f = fopen(path.c_str(), "wb");
    fputs(example.c_str(), f);
    fclose(f);
    TranslationTable t;
    t.registerFile(Verrin::Io::Path(String::fromUtf8(path.c_str(), '?')));
    t.switchLanguage(String(u"German"));
    EXPECT_EQ(localized(t, u"Open"), u"\u00d6ffnen");
    // Only a language switch reads the file again, and none follows.
    std::remove(path.c_str());
    namespace Res = Verrin::WinApi::Detail;
    // The size 20 counts the bytes of the text without its terminating zero: 11 for the header
    // line and 9 for the row.
    static const Res::EmbeddedResource table[] = {{Res::kFileResource, u"strings.csv", 0,
                                                   reinterpret_cast<const uint8_t*>("Key,German\nClose,Zu\n"),
                                                   20}};
    Res::registerEmbeddedResources(&table, table, 1);
    void* module = Verrin::WinApi::getModuleHandle(&table);
    EXPECT_FALSE(t.loadTable(module, String(u"no-such-table.csv")));
    EXPECT_TRUE(t.loadTable(module, String(u"strings.csv")));
    Res::unregisterEmbeddedResources(&table);
    // The text was copied into the table on loading, so it outlasts the resource's registration.
    EXPECT_EQ(localized(t, u"Close"), u"Zu");
    EXPECT_THROW(t.registerFile(Verrin::Io::Path(String(u"/nonexistent/table.csv"))), Verrin::Exception);
}

}  // namespace

namespace {

TEST(TranslationTable, ModuleStopDestroysTheInstance) {
    TranslationTable::getInstance().switchLanguage(String(u"German"));
    EXPECT_EQ(&TranslationTable::getInstance(), &TranslationTable::getInstance());
    Verrin::Detail::destroyTranslationTable();
    // English is the constructor's start value, so the German table is gone and a new one was
    // made.
    EXPECT_EQ(units(TranslationTable::getInstance().getCurrentLanguage()), u"English");
}

}  // namespace
