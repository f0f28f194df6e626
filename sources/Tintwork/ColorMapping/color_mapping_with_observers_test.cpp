/*
 * Checks the entity through the same user data that a property editor reads: the add menu, the
 * read-only rule, the flags, the default content and the preset menu. Each test gets a new entity,
 * made by class name, and a preset folder that it fills itself. Menu actions run inside a mutation
 * of the list property, and most outcomes are read back as the group names of the operator data,
 * in list order. The preset tests call findPresets on their own folder, not getPresets, whose
 * result is kept for the whole process.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_with_observers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/library.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/verrin_test.h"

namespace color_mapping_with_observers_test {

using namespace Verrin;
using kestrix::testing::messageOf;
using kestrix::testing::utf8;

// Plain UTF-8 lets the tests compare with ordinary literals and gives readable failure messages.
std::string text(const String& s) { return utf8(s); }

class ColorMappingWithObserversTest : public ::testing::Test {
protected:
    // The library is started before the entity is made by name. TearDown goes the other way and
    // releases the entity before the shutdown, so that it does not outlive the library's running
    // state.
    void SetUp() override {
        Tintwork::startup();
        entity = Entity::makeEntityByClassName<ColorMappingWithObservers>(
            StringView(u"Morvek.ColorMappingWithObservers"));
        ASSERT_TRUE(entity);
        // The process id keeps test processes that run at the same time out of each other's
        // folder. Tests within one process share the name, so TearDown has to remove the folder or
        // the next test would find presets left over from this one.
        folder = std::filesystem::path(::testing::TempDir()) / ("presets_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        std::filesystem::remove_all(folder);
        entity = {};
        Tintwork::shutdown();
    }

    GenericDataObject& data() { return *entity->getData(); }
    // The user data belongs to the property's definition, not to its value; the reference is used
    // while the entity is alive.
    const DataObjects::UserData& uiOf(const char16_t* property) {
        return data().getPropertyDefinition(StringView(property))->getUserData();
    }
    // Runs a menu action as a click would, inside a mutation of the list. The list view is a named
    // local because an action takes it by non-const reference, to which a temporary would not
    // bind. An exception from the action passes through to the caller, which the test of damaged
    // presets relies on.
    void apply(const UiListAction& action) {
        data().mutateProperty(String(u"operatorsData"), [&](GenericProperty& p) {
            GenericListProperty list = p.asList();
            action(list);
        });
    }
    // Calls the stored function anew each time, as an editor does when the menu opens. The menu is
    // copied out of the visitor, so its actions can still be run once the visit is over.
    Stack<UiListItemAdder::AddMenuItem> addMenu() {
        const UiListItemAdder* adder = getRuntimeUserData<UiListItemAdder>(
            uiOf(u"operatorsData"), StringView(MetadataKey::kUiListItemAdder));
        EXPECT_NE(adder, nullptr);
        Stack<UiListItemAdder::AddMenuItem> menu;
        data().visitProperty(String(u"operatorsData"),
                             [&](const GenericProperty& p) { menu = adder->function(p.asList()); });
        return menu;
    }
    // The operator data's group names, in order.
    std::vector<std::string> items() {
        std::vector<std::string> names;
        for (const GenericDataObject& item : readListProperty<GenericDataObject>(data(), u"operatorsData"))
            names.push_back(text(item.getName()));
        return names;
    }
    // An empty name gives the folder itself, which is how the tests pass it to findPresets.
    Io::Path presetPath(const std::string& name) const {
        return Io::Path(String::fromUtf8((folder / name).string().c_str(), '?'));
    }
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file when the method returns. Empty bytes still create the file, and binary mode keeps
    // control characters as given.
    void writePreset(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }

    EntityHolder<ColorMappingWithObservers> entity;
    std::filesystem::path folder;
};

TEST_F(ColorMappingWithObserversTest, TheAddMenuListsFifteenOperatorsUnderFourHeadersInFactoryKeyOrder) {
    const Stack<UiListItemAdder::AddMenuItem> menu = addMenu();
    std::vector<std::string> labels;
    int headers = 0;
    for (const auto& item : menu) {
        // The "# " prefix marks headers, so that one comparison of labels covers the order of the
        // entries and also the section in which each stands.
        labels.push_back((item.sectionHeader ? "# " : "") + text(item.label));
        // The field is 1 for a header and 0 for an entry, so the sum is the number of headers.
        headers += item.sectionHeader;
        EXPECT_EQ(bool(item.action), !item.sectionHeader) << text(item.label);
        if (item.sectionHeader) EXPECT_TRUE(item.tooltip.empty());
    }
    const std::vector<std::string> expected = {"# Basic",
                                               "Contrast",
                                               "Green-Magenta Tint",
                                               "Photographic Exposure",
                                               "Saturation",
                                               "Simple Exposure",
                                               "Tint",
                                               "Vignette",
                                               "White Balance",
                                               "# Curve Control",
                                               "Advanced Filmic Mapping",
                                               "Curves",
                                               "Filmic Mapping",
                                               "Tone Curve",
                                               "# Highlight Control",
                                               "Reinhard Highlight Compression",
                                               "# Final Look",
                                               "ACES Output Transform",
                                               "LUT"};
    EXPECT_EQ(labels, expected);
    EXPECT_EQ(headers, 4);
    // The tooltip is the group's description.
    EXPECT_EQ(text(menu[1].tooltip).rfind("Changes contrast", 0), 0u);
}

TEST_F(ColorMappingWithObserversTest, AddedEntriesGetFreshIdsAndALutGetsTheDefaultPath) {
    const Stack<UiListItemAdder::AddMenuItem> menu = addMenu();
    // Finds an action by its label, whatever its place in the menu. An unknown label records a
    // failure and yields an empty action.
    const auto entry = [&](const char* label) {
        for (const auto& item : menu)
            if (text(item.label) == label) return item.action;
        ADD_FAILURE() << label;
        return UiListAction();
    };
    apply(entry("Contrast"));
    apply(entry("LUT"));
    // The second Contrast shows that an operator may be in the list twice; its id must still
    // differ from that of the first.
    apply(entry("Contrast"));
    EXPECT_EQ(items(), (std::vector<std::string>{"Morvek.ContrastOperator.Data", "Morvek.LutOperator.Data",
                                                 "Morvek.ContrastOperator.Data"}));
    const Stack<GenericDataObject> list = readListProperty<GenericDataObject>(data(), u"operatorsData");
    std::set<int32_t> ids;
    // A set drops duplicates, so three ids remain only if all three items differ.
    for (const GenericDataObject& item : list) ids.insert(readProperty<int32_t>(item, u"id"));
    EXPECT_EQ(ids.size(), 3u);
    EXPECT_EQ(readProperty<Io::Path>(list[1], u"path"), getDefaultLutPath());
    EXPECT_EQ(readProperty<float>(list[0], u"contrast"), 1.0f);
}

TEST_F(ColorMappingWithObserversTest, TimeOverrideInTheSettingsSourceMakesTheListReadOnly) {
    const UiEnabledIf* enabledRule =
        getRuntimeUserData<UiEnabledIf>(uiOf(u"enabled"), StringView(MetadataKey::kUiEnabledIf));
    const UiEnabledIf* listRule =
        getRuntimeUserData<UiEnabledIf>(uiOf(u"operatorsData"), StringView(MetadataKey::kUiEnabledIf));
    const UiEnabledIf* sourceRule =
        getRuntimeUserData<UiEnabledIf>(uiOf(u"settingsSource"), StringView(MetadataKey::kUiEnabledIf));
    ASSERT_TRUE(enabledRule && listRule && sourceRule);
    // This rule is present but holds no predicate, so the settings source gets no condition of its
    // own, unlike the other two properties.
    EXPECT_FALSE(sourceRule->predicate);
    // Each row gives a settings source and whether the list may then be edited. The phrase counts
    // anywhere in the text, but only in this exact case: "Camera: Time override (frames 1-20)"
    // locks the list, "Time Override" does not.
    const struct {
        const char16_t* source;
        bool editable;
    } cases[] = {{u"", true},
                 {u"Camera: Time override (frames 1-20)", false},
                 {u"Time override", false},
                 {u"time override", true},
                 {u"Time Override", true}};
    // The rules were fetched once, before the loop, so a predicate must read the current settings
    // source from the data at each call.
    for (const auto& row : cases) {
        SCOPED_TRACE(text(String(row.source)));
        writeProperty(data(), u"settingsSource", String(row.source));
        EXPECT_EQ(enabledRule->predicate(data()), row.editable);
        EXPECT_EQ(listRule->predicate(data()), row.editable);
    }
    // Only the presence of the visibility rules is checked; they are not evaluated.
    EXPECT_NE(getRuntimeUserData<UiVisibleIf>(uiOf(u"enabled"), StringView(MetadataKey::kUiVisibleIf)),
              nullptr);
    EXPECT_NE(getRuntimeUserData<UiVisibleIf>(uiOf(u"settingsSource"), StringView(MetadataKey::kUiVisibleIf)),
              nullptr);
}

TEST_F(ColorMappingWithObserversTest, TheDefaultsAndTheListsDefaultContent) {
    EXPECT_TRUE(readProperty<bool>(data(), u"enabled"));
    EXPECT_TRUE(readProperty<String>(data(), u"settingsSource").empty());
    // A new entity starts with an empty list. The six default operators checked below are only
    // offered through the user data and are not put in by the constructor.
    EXPECT_TRUE(items().empty());
    const auto* flags =
        getRuntimeUserData<Flags<UiListFlag>>(uiOf(u"operatorsData"), StringView(MetadataKey::kUiListFlags));
    // A fatal check, because the next line dereferences the pointer.
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(flags->bits(), 1u);
    const auto* defaults = getRuntimeUserData<Function<OperatorDataList()>>(
        uiOf(u"operatorsData"), StringView(MetadataKey::kUiListDefaultValue));
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ((*defaults)().size(), 6);
    using PresetMenu = Function<FlatMap<String, UiListAction>()>;
    EXPECT_NE(getRuntimeUserData<PresetMenu>(uiOf(u"operatorsData"), StringView(MetadataKey::kUiListPresets)),
              nullptr);
}

TEST_F(ColorMappingWithObserversTest, PresetsAreTheCtmFilesOfTheFolderSortedByName) {
    // A folder without files, an empty path and a folder that does not exist all give an empty map
    // and no exception.
    EXPECT_TRUE(ColorMappingWithObservers::findPresets(presetPath("")).empty());
    EXPECT_TRUE(ColorMappingWithObservers::findPresets(Io::Path()).empty());
    EXPECT_TRUE(ColorMappingWithObservers::findPresets(presetPath("missing")).empty());
    writePreset("warm.ctm", "");
    writePreset("Cold.ctm", "");
    writePreset("notes.txt", "");
    // Only the last extension counts: this name contains ".ctm" but ends in ".bak", so it is no
    // preset.
    writePreset("archive.ctm.bak", "");
    const ColorMappingWithObservers::Presets presets = ColorMappingWithObservers::findPresets(presetPath(""));
    std::vector<std::string> names;
    for (const auto& [name, file] : presets) names.push_back(text(name));
    EXPECT_EQ(names, (std::vector<std::string>{"Cold", "warm"}));
    // The key has lost its extension, while the value is the full path that the action later
    // opens.
    EXPECT_EQ(presets.find(String(u"warm"))->second, presetPath("warm.ctm"));
    EXPECT_EQ(ColorMappingWithObservers::presetMenuContentOf(presets).size(), 2);
}

TEST_F(ColorMappingWithObserversTest, APresetReplacesTheListAndADamagedOneThrowsWithoutChangingIt) {
    // A stored pipeline with an identity: loaded without it.
    OperatorDataList stored;
    stored.add(GenericDataObject::construct(String(u"Morvek.SaturationOperator.Data")));
    stored.add(GenericDataObject::construct(String(u"Morvek.IdentityOperator.Data")));
    writePreset("saturated.ctm", text(serializePipelineToString(createPipeline(stored))));
    writePreset("empty.ctm", "");
    // Taken as pipeline text, these 32 characters have a valid length, a multiple of four; the
    // space at index 4 is the first one outside the base64 alphabet.
    writePreset("damaged.ctm", "this is not a stored pipeline \x01\x02");
    writePreset("gone.ctm", "");
    const FlatMap<String, UiListAction> menu = ColorMappingWithObservers::presetMenuContentOf(
        ColorMappingWithObservers::findPresets(presetPath("")));
    // The file must exist while the menu is built, to get an entry, and be gone when the action
    // runs. The action then has to deal with a file that vanished in between.
    std::filesystem::remove(folder / "gone.ctm");
    const auto preset = [&](const char16_t* name) { return menu.find(String(name))->second; };

    // A good preset comes first, so that the list has content and the failing presets below can be
    // seen to leave it alone.
    apply(preset(u"saturated"));
    EXPECT_EQ(items(), (std::vector<std::string>{"Morvek.SaturationOperator.Data"}));
    EXPECT_EQ(messageOf([&] { apply(preset(u"damaged")); }),
              u"The color-mapping pipeline data is corrupted.");
    EXPECT_EQ(items(), (std::vector<std::string>{"Morvek.SaturationOperator.Data"}));
    // Only the fact of an exception with a message is checked, as its wording depends on the file
    // access.
    EXPECT_FALSE(messageOf([&] { apply(preset(u"gone")); }).empty());
    EXPECT_EQ(items(), (std::vector<std::string>{"Morvek.SaturationOperator.Data"}));
    // The empty text is the default pipeline: its six operators.
    apply(preset(u"empty"));
    // The count is checked on its own as well, since the comparison of names below would also hold
    // if both sides were empty.
    EXPECT_EQ(items().size(), 6u);
    EXPECT_EQ(items(), [] {
        std::vector<std::string> names;
        for (const GenericDataObject& item :
             convertPipelineToDataObjects(createDefaultPipeline(), HiddenItemsTreatment::Skip))
            names.push_back(text(item.getName()));
        return names;
    }());
}

TEST_F(ColorMappingWithObserversTest, ThePresetListChangesObservedOnce) {
    writePreset("one.ctm", "");
    const FlatMap<String, UiListAction> menu = ColorMappingWithObservers::presetMenuContentOf(
        ColorMappingWithObservers::findPresets(presetPath("")));
    // Declared before the observer, whose callback refers to it, so that it is destroyed after the
    // observation has ended.
    int changes = 0;
    // The returned lifetime must be kept in a variable: the observation lasts as long as it does.
    // Only changes that name the operator list are counted.
    const CallbackLifetime observing = data().addObserver(Function<void(const ObservedProperty&)>(
        [&](const ObservedProperty& change) { changes += change.current.getName() == u"operatorsData"; }));
    apply(menu.find(String(u"one"))->second);
    // An empty list reset to its default is no change; the loaded list is one.
    EXPECT_EQ(changes, 1);
}

}  // namespace color_mapping_with_observers_test
