// PropertyDescription: what one property of a group is (type, name, texts, default,
// ranges, units, flags and handlers), registered once in the PropertyDescriptionsManager.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/properties/json_fwd.h"
#include "src/properties/variant.h"

namespace nebx {

class Property;

struct EnumValue {
    int32_t value = 0;
    TsUtils::CharString label;  // what editors show
    TsUtils::CharString key;    // what the JSON form stores, when not empty
};

// Texts shown while a property's variant index selects this entry (entries from 1 on).
struct VariantText {
    TsUtils::CharString label;
    TsUtils::CharString suffix;
    TsUtils::CharString tooltip;
    bool useSuffix = true;
    bool useTooltip = false;
};

// Converters and handlers are plain functions: they carry no state and reach what they
// need through the property they are given.
using VariantConverter = Variant (*)(const Variant& value);
using CustomSetter = void (*)(Property& property, const Variant& value);
using ChangeHandler = void (*)(Property& property);

// How PropertyDescription::readJson fared; on anything but Read the value is the
// description's default, apart from Incomplete arrays whose missing or unreadable
// elements took the type's fallbacks.
enum class JsonReadResult {
    Read,        // the value was read as it stands
    WrongKind,   // the JSON value is of the wrong kind for the type
    OutOfRange,  // the value lies outside the accepted range or the type's range
    Incomplete,  // an array lacked elements or held elements of the wrong kind
};

class PropertyDescription {
public:
    static constexpr uint32_t FlagReadOnly = 1;     // shown as text, never copied or saved
    static constexpr uint32_t FlagTransient = 2;    // never saved, never marked modified
    static constexpr uint32_t FlagKeepOnReset = 4;  // left alone by resetToDefaults
    static constexpr uint32_t FlagAlwaysSave = 8;   // saved even when not modified

    PropertyDescription();
    PropertyDescription(const PropertyDescription&) = delete;
    PropertyDescription& operator=(const PropertyDescription&) = delete;

    // A null text clears.
    void setTooltip(const char* text);
    void setSuffix(const char* text);
    // A null label or key gives an empty text.
    void addEnumValue(const char* label, int32_t value, const char* key = nullptr);
    // Replaces the items by copies of the other description's, in order.
    void copyEnumValues(const PropertyDescription& other);
    // A null or empty pattern is ignored.
    void addFileFilter(const char* pattern);
    // The tooltip of variantTexts[variantIndex] when that entry exists (index from 1) and
    // uses its tooltip; otherwise the description's own.
    const TsUtils::CharString& getTooltip(int32_t variantIndex) const;

    // Stored in radians, shown in degrees (" °").
    void setAngleUnits();
    // Suffix " °" only.
    void setDegreeSuffix();
    // Stored as a fraction of a full turn, shown in degrees (" °").
    void setTurnUnits();
    // Suffix " m" only.
    void setMeterSuffix();
    // Stored as a fraction, shown as percent; the suffix is left as it is.
    void setPercentUnits();

    bool isEnumeration() const { return type == VariantType::Int && enumValues.count() > 0; }
    bool isFilePath() const { return type == VariantType::String && fileFilters.count() > 0; }
    // The first item with the value, or null.
    const EnumValue* findEnumValue(int32_t value) const;

    // Adds one member named after the description, holding the value in its JSON form.
    // The name (and an enumeration key written as the value) refers to this description's
    // text, so the description must outlive the document.
    void writeJson(JsonValue& object, JsonAllocator& allocator, const Variant& value) const;
    // Reads a value of the description's type; starts from the default, so a JSON value of
    // the wrong kind or out of range leaves the default (for an enumeration, a number that
    // names none of its items is out of range). Never reads past an array's end.
    JsonReadResult readJson(Variant& value, const JsonValue& json) const;
    // Whether a number of the description's type lies within the accepted range (in stored
    // units) and, for an enumeration that takes no other integers, names one of its items: the
    // values readJson takes. A value of another type or kind is not judged here.
    bool accepts(const Variant& value) const;
    // The accepted range of the description's numbers in stored units (the type's limits unless
    // the description narrows them); infinite for a type that is no number.
    void storedRange(double& low, double& high) const;

    VariantType type = VariantType::Empty;
    TsUtils::CharString name;
    TsUtils::CharString label;
    TsUtils::CharString tooltip;
    TsUtils::CharString suffix;
    int64_t memberSlot = -1;
    TsUtils::Table<EnumValue> enumValues{100};
    // An enumeration whose items name only some of the values it takes (an older value the
    // renderer maps on, a mode the program sets itself): a file's integers outside the items
    // read as they are. Any other enumeration reads only its items' values.
    bool anyInteger = false;
    TsUtils::Table<TsUtils::CharString> fileFilters{100};
    TsUtils::Table<VariantText> variantTexts{100};
    Variant defaultValue;
    uint32_t flags = 0;
    uint32_t categories = 0;
    // What a change of the value makes stale for the value's user (an option row's
    // OptionInvalidates bits); 0 for descriptions outside the option tables.
    uint32_t invalidates = 0;
    // Position in the registry over all groups, fixed at registration (-1 unregistered):
    // a stable order for maps keyed by property.
    int32_t registrationIndex = -1;
    Variant sliderMin;
    Variant sliderMax;
    Variant minValue;
    Variant maxValue;
    Variant step;
    bool wrap = false;
    int32_t decimals = 3;
    VariantConverter toStored = nullptr;
    VariantConverter toDisplay = nullptr;
    CustomSetter customSetter = nullptr;
    ChangeHandler changeHandler = nullptr;
    TsUtils::CharString browseTooltip;
    TsUtils::CharString fileDialogCaption;
    TsUtils::CharString fileDialogFilter;
    TsUtils::CharString emptyText;
    bool allowTextEdit = true;
    // Hovering a recent file in the file-path editor's menu shows it before it is chosen.
    bool preview = true;

private:
    // The " °" suffix, and the converters of the description's type (float or double) between
    // the stored unit and the degrees shown.
    void setDegreesShownAs(VariantConverter floatToStored, VariantConverter floatToDisplay,
                           VariantConverter doubleToStored, VariantConverter doubleToDisplay);
};

// The label for a name without one: words split at '_', before capitals and before
// digits that follow letters; the first word capitalised, the rest in lower case
// ("enable_gi" gives "Enable gi").
TsUtils::CharString makeLabelFromName(const char* name);

}  // namespace nebx
