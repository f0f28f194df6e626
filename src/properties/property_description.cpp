/*
 * Fills in the texts, enumeration items and unit converters of a description, and makes labels
 * from names. The unit setters choose a pair of plain converter functions that
 * Property::setFromEditor and display code reach through toStored and toDisplay. Null texts become
 * empty ones throughout.
 */
#include "src/properties/property_description.h"

#include <string>
#include <string_view>

#include "sdkutils/base/text_constants.h"

namespace nebx {

using TsUtils::CharString;

namespace {

constexpr const char* kDegreeSuffix = TsUtils::kDegreeSuffixUtf8;
constexpr float kPiF = 3.1415927f;
constexpr double kPiD = 3.141592653589793;

// The converters multiply before they divide, and return the type they read, so a float property
// stays a float: 90 degrees give about 1.5707964.
Variant floatDegreesToRadians(const Variant& v) { return Variant(v.asFloat() * kPiF / 180.0f); }
Variant floatRadiansToDegrees(const Variant& v) { return Variant(v.asFloat() * 180.0f / kPiF); }
Variant doubleDegreesToRadians(const Variant& v) { return Variant(v.asDouble() * kPiD / 180.0); }
Variant doubleRadiansToDegrees(const Variant& v) { return Variant(v.asDouble() * 180.0 / kPiD); }
// A full turn is 1, so 90 degrees are stored as 0.25.
Variant floatDegreesToTurns(const Variant& v) { return Variant(v.asFloat() / 360.0f); }
Variant floatTurnsToDegrees(const Variant& v) { return Variant(v.asFloat() * 360.0f); }
Variant doubleDegreesToTurns(const Variant& v) { return Variant(v.asDouble() / 360.0); }
Variant doubleTurnsToDegrees(const Variant& v) { return Variant(v.asDouble() * 360.0); }
Variant percentToFraction(const Variant& v) { return Variant(v.asFloat() / 100.0f); }
Variant fractionToPercent(const Variant& v) { return Variant(v.asFloat() * 100.0f); }

CharString textOrEmpty(const char* text) { return text ? CharString(text) : CharString(); }

}  // namespace

PropertyDescription::PropertyDescription() = default;

void PropertyDescription::setTooltip(const char* text) { tooltip = textOrEmpty(text); }

void PropertyDescription::setSuffix(const char* text) { suffix = textOrEmpty(text); }

void PropertyDescription::addEnumValue(const char* itemLabel, int32_t value, const char* key) {
    EnumValue item;
    item.value = value;
    item.label = textOrEmpty(itemLabel);
    item.key = textOrEmpty(key);
    enumValues.add(std::move(item));
}

void PropertyDescription::copyEnumValues(const PropertyDescription& other) {
    // Without this check, clear() would empty the very list about to be copied.
    if (&other == this) return;
    enumValues.clear();
    for (const EnumValue& item : other.enumValues) enumValues.add(item);
    anyInteger = other.anyInteger;
}

void PropertyDescription::addFileFilter(const char* pattern) {
    if (!pattern || !*pattern) return;
    fileFilters.add(CharString(pattern));
}

const CharString& PropertyDescription::getTooltip(int32_t variantIndex) const {
    // Index 0 means the description's own text, so entry 0 is passed over even when its useTooltip
    // is set; negative and too large indices end up there too.
    if (variantIndex > 0 && variantIndex < variantTexts.count() && variantTexts[variantIndex].useTooltip)
        return variantTexts[variantIndex].tooltip;
    return tooltip;
}

const EnumValue* PropertyDescription::findEnumValue(int32_t value) const {
    for (const EnumValue& item : enumValues)
        if (item.value == value) return &item;
    return nullptr;
}

void PropertyDescription::setDegreesShownAs(VariantConverter floatToStored, VariantConverter floatToDisplay,
                                            VariantConverter doubleToStored,
                                            VariantConverter doubleToDisplay) {
    // The suffix is set for any type, while the converters depend on it: an Int description shows
    // degrees but keeps null converters, so its values are stored unconverted.
    suffix = kDegreeSuffix;
    if (type == VariantType::Float) {
        toStored = floatToStored;
        toDisplay = floatToDisplay;
    } else if (type == VariantType::Double) {
        toStored = doubleToStored;
        toDisplay = doubleToDisplay;
    }
}

void PropertyDescription::setAngleUnits() {
    setDegreesShownAs(floatDegreesToRadians, floatRadiansToDegrees, doubleDegreesToRadians,
                      doubleRadiansToDegrees);
}

void PropertyDescription::setDegreeSuffix() { suffix = kDegreeSuffix; }

void PropertyDescription::setTurnUnits() {
    setDegreesShownAs(floatDegreesToTurns, floatTurnsToDegrees, doubleDegreesToTurns, doubleTurnsToDegrees);
}

void PropertyDescription::setMeterSuffix() { suffix = " m"; }

// Both converters work on floats, so this expects a Float description. Limits set on it are in
// percent, since setFromEditor clamps before converting.
void PropertyDescription::setPercentUnits() {
    toStored = percentToFraction;
    toDisplay = fractionToPercent;
}

// Walks the name once, with words counting the words begun and atSeparator telling whether the
// next letter starts a new one. A null name gives an empty label.
CharString makeLabelFromName(const char* name) {
    const std::string_view text(name ? name : "");
    // Every character gives at most two bytes.
    std::string out(text.size() * 2, '\0');
    size_t n = 0;
    int words = 0;
    bool atSeparator = true;
    for (const char c : text) {
        if (c == '_') {
            // Leading underscores give nothing and a run of them gives one space, yet a trailing
            // one stays: "__a__b__" becomes "A b " with a blank at its end.
            if (words > 0 && !atSeparator) out[n++] = ' ';
            atSeparator = true;
        } else if (c == ' ') {
            out[n++] = c;
            atSeparator = true;
        } else if (c >= 'a' && c <= 'z') {
            // Only the very first word gets a capital; later words keep their lower case.
            out[n++] = atSeparator && words == 0 ? static_cast<char>(c - 'a' + 'A') : c;
            if (atSeparator) ++words;
            atSeparator = false;
        } else if (c >= 'A' && c <= 'Z') {
            // A capital starts a word even without a separator, so "autoExposure" gives "Auto
            // exposure" and "HDRon" gives "H d ron".
            if (!atSeparator) out[n++] = ' ';
            out[n++] = words > 0 ? static_cast<char>(c - 'A' + 'a') : c;
            ++words;
            atSeparator = false;
        } else if (c >= '0' && c <= '9') {
            if (!atSeparator) {
                out[n++] = ' ';
                ++words;
            }
            out[n++] = c;
        } else {
            // Other characters are copied and count as part of the word, so the "r" in "x-ray"
            // starts no new one.
            out[n++] = c;
            atSeparator = false;
        }
    }
    // Only the first n bytes were written; the rest of the buffer is still zeros.
    return CharString(out.data(), n);
}

}  // namespace nebx
