/*
 * Registers the properties of a colour-mapping settings object (a switch, a source text and a list
 * of operator data) together with the metadata that steers their editing. The add menu and the
 * preset menu hand out actions, closures that rewrite the operator list when they are run later.
 * The operators on offer come from the operator factory, grouped by category. Presets come from a
 * bundled folder that is searched once per process, and a preset file is read only when its action
 * runs.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_with_observers.h"

#include <mutex>
#include <string>
#include <utility>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/ColorMapping/color_mapping_operator_factory.h"
#include "sources/Tintwork/ColorMapping/color_mapping_pipeline.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/io/file_system.h"
#include "sources/VerrinLib/io/standard_paths.h"
#include "sources/VerrinLib/io/text_stream.h"
#include "sources/VerrinLib/model/dataObjects/list_value.h"
#include "sources/VerrinLib/model/dataObjects/property_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"
#include "sources/VerrinLib/model/dataObjects/types/type_database.h"

namespace Verrin {

namespace {

const EntityRegistration<ColorMappingWithObservers> s_colorMappingWithObserversClass;

using MenuItem = UiListItemAdder::AddMenuItem;

// Editable unless "settingsSource" says that the pipeline is overridden over time.
UiEnabledIf whileNotTimeOverridden() {
    // Looks for the words anywhere in the text, with exact case, so "Time override 2" blocks
    // editing and an empty source allows it.
    return UiEnabledIf{[](const GenericDataObject& data) {
        const String source = readProperty<String>(data, u"settingsSource");
        return std::u16string_view(source.text(), std::size_t(source.length())).find(u"Time override") ==
               std::u16string_view::npos;
    }};
}

// Null for Hidden and for any number outside the enumeration; the menu code calls it only with
// categories below Hidden.
const char16_t* categoryHeader(uint32_t category) {
    switch (ColorMappingCategory(category)) {
        case ColorMappingCategory::Basic:
            return u"Basic";
        case ColorMappingCategory::CurveControl:
            return u"Curve Control";
        case ColorMappingCategory::HighlightControl:
            return u"Highlight Control";
        case ColorMappingCategory::FinalLook:
            return u"Final Look";
        case ColorMappingCategory::Hidden:
            break;
    }
    return nullptr;
}

// Empty when the type is unknown, has no description or has one without data, so the menu entry
// simply goes without.
String groupDescription(const String& typeName) {
    const SharedPtr<DataObjects::TypeDefinition> type =
        DataObjects::TypeDatabase::lookupTypeDefinition(typeName);
    if (!type) return String();
    const auto& metadata = type->getUserData().getMetadata();
    const auto found = metadata.find(StringView(MetadataKey::kUiDescription));
    if (found == metadata.end() || !found->second.getData()) return String();
    // The metadata value is untyped at this point; the cast holds only as long as descriptions are
    // registered as String.
    return *static_cast<const String*>(found->second.getData());
}

// The list's items followed by the extra ones, assigned at once (observers are told once).
void assignItems(GenericListProperty& list, const GenericDataObject* extra, int32_t extraCount, bool keep) {
    // The new value is filled apart from the list and moved in at the end. With keep, a list of
    // three and one extra item gives positions 0 to 2 and then 3. Without keep and with a count of
    // 0 the list is emptied, and extra may then be null, as it is not read.
    DataObjects::ListValue value(list.getDefinition()->getType());
    int64_t n = 0;
    if (keep)
        for (const GenericProperty item : list) value.insertItem(n++, item.getValue());
    for (int32_t i = 0; i < extraCount; ++i) value.insertItem(n++, &extra[i]);
    list.getDefinition()->assignListValueImpl(list.getStorage(), std::move(value));
}

UiListAction addOperatorAction(String typeName) {
    // The name is captured by value because the action runs after the menu code has returned.
    return UiListAction([typeName](GenericListProperty& list) {
        GenericDataObject item = GenericDataObject::construct(typeName);
        // Drawn on each run, so adding the same operator twice gives two items that can be told
        // apart; comparisons and the curves inputs go by this id.
        writeProperty(item, u"id", UniqueIdGenerator::getInstance().getNext());
        // Finds the LUT group by its native type, so its name is not repeated here. If the lookup
        // gives nothing, the item is added without a default path.
        const SharedPtr<DataObjects::GroupTypeDefinition> lut =
            DataObjects::TypeDatabase::lookupNativeGroupDefinition(TypeIndex::of<LutOperator::Data>());
        if (lut && lut->getName() == typeName) writeProperty(item, u"path", getDefaultLutPath());
        assignItems(list, &item, 1, true);
    });
}

// Reads the whole pipeline first: a file that cannot be read or loaded throws before the list
// is touched.
UiListAction presetAction(Io::Path file) {
    return UiListAction([file](GenericListProperty& list) {
        const String text = Io::TextInputStream(file, Io::TextEncoding::Autodetect).readAll();
        String legacyMessage;
        const ColorMappingPipeline pipeline = deserializePipelineFromString(text, legacyMessage);
        // Hidden operators such as the colour space conversions are left out of the edited list;
        // createPipeline puts the conversions in again where they are needed.
        const OperatorDataList items = convertPipelineToDataObjects(pipeline, HiddenItemsTreatment::Skip);
        // Two assignments, so observers first see an empty list and then the preset. A list that
        // had items thus changes its length even if the preset has the same ids, and
        // hasPipelineTopologyChanged reports it.
        assignItems(list, nullptr, 0, false);
        assignItems(list, items.data(), items.size(), false);
    });
}

}  // namespace

KESTRIX_ENTITY_CLASS(ColorMappingWithObservers, s_colorMappingWithObserversClass)

ColorMappingWithObservers::Data::Data() {
    // The metadata is set on the property definition, not on this object, and only when the
    // registration returns true. The same holds for the two properties below.
    if (registerBoolProperty(enabled, u"enabled")) {
        setPropertyDefault(enabled, true);
        DataObjects::UserData& ui = enabled.property->getMutableUserData();
        setRuntimeUserData(ui, StringView(MetadataKey::kUiVisibleIf), UiVisibleIf{});
        setUiEnabledIfUserData(ui, whileNotTimeOverridden());
    }
    if (registerStringProperty(settingsSource, u"settingsSource")) {
        setPropertyDefault(settingsSource, String());
        DataObjects::UserData& ui = settingsSource.property->getMutableUserData();
        setRuntimeUserData(ui, StringView(MetadataKey::kUiVisibleIf), UiVisibleIf{});
        // An empty condition: the time-override test reads this very property and is applied only
        // to the other two.
        setUiEnabledIfUserData(ui, UiEnabledIf{});
    }
    if (registerListProperty(operatorsData, u"operatorsData")) {
        DataObjects::UserData& ui = operatorsData.property->getMutableUserData();
        setUiEnabledIfUserData(ui, whileNotTimeOverridden());
        setRuntimeUserData(ui, StringView(MetadataKey::kUiListFlags), Flags<UiListFlag>(UiListFlag::Bit0));
        setRuntimeUserData(ui, StringView(MetadataKey::kUiListItemAdder),
                           UiListItemAdder{&ColorMappingWithObservers::createAddItemMenuContent});
        // Stored as a function, so the default pipeline is built on each call and not during
        // registration.
        setRuntimeUserData(ui, StringView(MetadataKey::kUiListDefaultValue), Function<OperatorDataList()>([] {
                               return convertPipelineToDataObjects(createDefaultPipeline(),
                                                                   HiddenItemsTreatment::Skip);
                           }));
        setRuntimeUserData(
            ui, StringView(MetadataKey::kUiListPresets),
            Function<FlatMap<String, UiListAction>()>(&ColorMappingWithObservers::createPresetMenuContent));
    }
}

ColorMappingWithObservers::ColorMappingWithObservers() = default;
ColorMappingWithObservers::~ColorMappingWithObservers() = default;

Stack<MenuItem> ColorMappingWithObservers::createAddItemMenuContent(const GenericListProperty&) {
    // Hidden must stay the highest category: its value is both the size of the array and the limit
    // below, so a category numbered after it would not appear in the menu.
    constexpr uint32_t kCategories = uint32_t(ColorMappingCategory::Hidden);
    Stack<MenuItem> perCategory[kCategories];
    for (const auto& [key, descriptor] : ColorMappingOperatorFactory::getInstance().getAllDescriptors()) {
        if (descriptor.category >= kCategories) continue;  // Hidden
        perCategory[descriptor.category].add(
            MenuItem{descriptor.displayName, addOperatorAction(key), groupDescription(key), 0});
    }
    Stack<MenuItem> menu;
    for (uint32_t category = 0; category < kCategories; ++category) {
        if (perCategory[category].empty()) continue;
        // A heading has a name but no action, and is added only for a category that has at least
        // one operator.
        menu.add(MenuItem{String(categoryHeader(category)), UiListAction(), String(), 1});
        for (MenuItem& item : perCategory[category]) menu.add(std::move(item));
    }
    return menu;
}

// Keyed by file name without extension, so "Warm.ctm" is listed as "Warm". An empty folder path
// gives no presets.
ColorMappingWithObservers::Presets ColorMappingWithObservers::findPresets(const Io::Path& folder) {
    Presets presets;
    if (folder.empty()) return presets;
    const String extensions[] = {String(u"ctm")};
    for (const Io::Path& file : Io::getFiles(folder, ArrayView<const String>(extensions)))
        presets.insert(String(file.fileName(Io::Path::SplitFlag::WithoutExtension)), file);
    return presets;
}

const ColorMappingWithObservers::Presets& ColorMappingWithObservers::getPresets() {
    // Initialised once, even with several threads calling, so files added to the folder later are
    // not seen by this process. Without a presets folder the map stays empty.
    static const Presets s_presets = [] {
        const Io::StandardPaths::Result folder = Io::StandardPaths::toneMappingPresetsBundle();
        return folder ? findPresets(folder.value()) : Presets();
    }();
    return s_presets;
}

FlatMap<String, UiListAction> ColorMappingWithObservers::presetMenuContentOf(const Presets& presets) {
    FlatMap<String, UiListAction> menu;
    // The action holds only the path, so a file that has gone by the time it is picked fails then,
    // not while the menu is built.
    for (const auto& [name, file] : presets) menu.insert(name, presetAction(file));
    return menu;
}

FlatMap<String, UiListAction> ColorMappingWithObservers::createPresetMenuContent() {
    return presetMenuContentOf(getPresets());
}

}  // namespace Verrin
