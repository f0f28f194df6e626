/*
 * Turns rows of static option data into property descriptions, and later writes option values into
 * plain records in the form each row asks for. Registration has to come before the properties are
 * created; creation can fill an array of property pointers, through which the values are then
 * read. Without that array the defaults of the rows are used instead. A row's slot counts from 1
 * and serves both as byte offset at registration and as array index when reading, so the two uses
 * must stay in step.
 */
#include "src/properties/option_table.h"

#include <cmath>
#include <cstring>

#include "src/properties/options_object.h"
#include "src/properties/property.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/properties/property_owner.h"

namespace nebx {

namespace {

// The defaults of a row are stored as floats whatever the option's type, so an integer default is
// exact up to 16777216. Text options start out empty.
Variant defaultOf(const OptionDefault& d) {
    switch (d.type) {
        case VariantType::Bool:
            return Variant(d.v[0] != 0.0f);
        case VariantType::Int:
            return Variant(static_cast<int32_t>(d.v[0]));
        case VariantType::Float:
            return Variant(d.v[0]);
        case VariantType::Color:
            return Variant::color(d.v[0], d.v[1], d.v[2]);
        case VariantType::String:
            return Variant::string("");
        default:
            return Variant();
    }
}

// A bound in the description's type.
Variant boundOf(VariantType type, double value) {
    // Integer bounds lose their fraction towards zero, so 2.9 becomes 2. Types without a numeric
    // range, such as bool and string, get an empty Variant.
    switch (type) {
        case VariantType::Int:
            return Variant(static_cast<int32_t>(value));
        case VariantType::Float:
        case VariantType::Color:  // the bound of each channel
            return Variant(static_cast<float>(value));
        case VariantType::Double:
            return Variant(value);
        default:
            return Variant();
    }
}

// Leaves both targets untouched when the row gives no such range, which is what lets several calls
// be layered on the same description.
void setRange(const PropertyDescription& d, const OptionRange& r, Variant& lo, Variant& hi) {
    if (!r.set) return;
    lo = boundOf(d.type, r.lo);
    hi = boundOf(d.type, r.hi);
}

}  // namespace

bool registerOptionTable(PropertyDescriptionsManager& manager, const char* group, const OptionTable& table) {
    const OptionSpec* specs = table.rows;
    const int32_t count = table.count;
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = manager.getGroupHandle(group);
    // A group that already has descriptions is left as it is and counts as success, so several
    // option objects can share one registry.
    if (manager.groupDescriptions(context.group)) return true;
    bool ok = true;
    for (int32_t i = 0; i < count; ++i) {
        const OptionSpec& s = specs[i];
        // The context is reused for the whole table, so these two fields must be assigned for each
        // row, or a row would inherit those of the row before.
        context.flags = s.flags;
        context.categories = s.categories;
        // With pointers of 8 bytes, slot 1 gives offset 0 and slot 3 gives offset 16.
        const int64_t slot = (s.slot - 1) * static_cast<int64_t>(sizeof(Property*));
        PropertyDescription* d = manager.addDescription(context, slot, s.name, defaultOf(s.def), s.label);
        if (!d) {
            // A refused row makes the result false, but the remaining rows are still registered.
            ok = false;
            continue;
        }
        if (s.tooltip) d->setTooltip(s.tooltip);
        if (s.suffix) d->setSuffix(s.suffix);
        switch (s.units) {
            case OptionUnits::Angle:
                d->setAngleUnits();
                break;
            case OptionUnits::Turn:
                d->setTurnUnits();
                break;
            case OptionUnits::Percent:
                d->setPercentUnits();
                break;
            case OptionUnits::Meter:
                d->setMeterSuffix();
                break;
            case OptionUnits::None:
                break;
        }
        // The general range fills both pairs first, then the specific ones replace their own pair,
        // so this order matters. A range of 0 to 10 with a slider of 0 to 5 ends as a slider of 0
        // to 5 that still accepts values up to 10.
        setRange(*d, s.range, d->sliderMin, d->sliderMax);
        setRange(*d, s.range, d->minValue, d->maxValue);
        setRange(*d, s.slider, d->sliderMin, d->sliderMax);
        setRange(*d, s.accepted, d->minValue, d->maxValue);
        // A step of 0 means that the row gives none, and the description keeps the one it has.
        if (s.step != 0) d->step = boundOf(d->type, s.step);
        d->decimals = s.decimals;
        d->wrap = s.wrap;
        for (int32_t k = 0; k < s.items.count; ++k)
            d->addEnumValue(s.items.items[k].label, s.items.items[k].value);
        d->anyInteger = s.anyInteger;
        if (s.file) {
            for (int32_t k = 0; k < s.file->filterCount; ++k) d->addFileFilter(s.file->filters[k]);
            d->browseTooltip = s.file->browseTooltip;
            d->fileDialogCaption = s.file->caption;
            d->fileDialogFilter = s.file->filter;
            d->emptyText = s.file->emptyText;
            d->allowTextEdit = s.file->allowTextEdit;
        }
        d->invalidates = s.invalidates;
        d->changeHandler = s.changeHandler;
        d->customSetter = s.customSetter;
    }
    return ok;
}

int32_t optionRow(const OptionTable& table, const char* name) {
    for (int32_t i = 0; i < table.count; ++i)
        if (std::strcmp(table.rows[i].name, name) == 0) return i;
    return -1;
}

Variant optionDefault(const OptionSpec& spec) { return defaultOf(spec.def); }

// Must agree with what write() stores: one byte, four floats, or a single 4-byte number. A new
// conversion of another size needs its own case, because the default would report 4 for it.
int32_t optionFieldBytes(OptionConversion conversion) {
    switch (conversion) {
        case OptionConversion::None:
            return 0;
        case OptionConversion::Byte:
            return 1;
        case OptionConversion::ColorWithOne:
        case OptionConversion::ColorTimesWith:
        case OptionConversion::FogExtinctionColor:
        case OptionConversion::FogDensityColor:
            return 16;
        default:
            return 4;
    }
}

namespace {

// The larger of x and lo; lo for a NaN.
template <class T>
T atLeast(T x, T lo) {
    return x >= lo ? x : lo;
}

// The smallest meters scale the conversions accept: a scale of 0, below 0 or NaN would
// turn every distance into a division by zero.
constexpr float kMinMetersScale = 1e-6f;
// One metre, expressed in kilometres.
constexpr float kMinFogRangeKm = 0.001f;
constexpr float kMinDistance = 0.000001f;

// The scale is metres per scene unit: 10 m at a scale of 0.01 are 1000 units, which gives 0.001. A
// distance of 0 is raised to the minimum, so the result stays finite.
float perMeters(float meters, float scale) { return 1.0f / atLeast(meters / scale, kMinDistance); }

// A transparency channel as the density per fog distance: the fraction left after one fog
// distance, 0.375 meaning a density of one.
float fogDensity(float transparency) {
    // 0.375 gives 1, and 0.140625, its square, gives 2. The inner limit keeps the logarithm
    // finite, so a channel of 0 ends near 14.1; the outer one turns the negative density of a
    // channel above 1 into 0.
    return atLeast(std::log(atLeast(transparency, kMinDistance)) / std::log(0.375f), 0.0f);
}

// Follows the same precedence as registration: the accepted range, where given, replaces the
// general one.
double lowestAccepted(const OptionSpec& s) { return s.accepted.set ? s.accepted.lo : s.range.lo; }

void put(void* at, const void* bytes, size_t size) { std::memcpy(at, bytes, size); }
void putInt(void* at, int32_t v) { put(at, &v, sizeof v); }
void putFloat(void* at, float v) { put(at, &v, sizeof v); }
void putFloats(void* at, const float (&v)[4]) { put(at, v, sizeof v); }

void write(const OptionSpec& s, const OptionField& field, const Variant& v, const Variant& with,
           const OptionRecords& records, float scale) {
    if (field.conversion == OptionConversion::None) return;
    void* record = records.record[static_cast<int32_t>(field.record)];
    // A caller may pass null for a record it does not want filled; the fields that belong to it
    // are skipped.
    if (!record) return;
    void* at = static_cast<char*>(record) + field.offset;
    switch (field.conversion) {
        case OptionConversion::None:
            break;
        case OptionConversion::Flag:
            putInt(at, v.asBool() ? 1 : 0);
            break;
        case OptionConversion::Byte: {
            const uint8_t b = v.asBool() ? 1 : 0;
            put(at, &b, 1);
            break;
        }
        case OptionConversion::Int:
            putInt(at, v.asInt());
            break;
        case OptionConversion::Float:
            putFloat(at, v.asFloat());
            break;
        case OptionConversion::ColorWithOne: {
            const float* c = v.floats();
            putFloats(at, {c[0], c[1], c[2], 1.0f});
            break;
        }
        case OptionConversion::ColorTimesWith: {
            const float* c = v.floats();
            const float k = with.asFloat();
            putFloats(at, {c[0] * k, c[1] * k, c[2] * k, 1.0f});
            break;
        }
        case OptionConversion::FlagAndWith:
            putInt(at, v.asBool() && with.asBool() ? 1 : 0);
            break;
        case OptionConversion::FloatIfWith:
            putFloat(at, with.asBool() ? v.asFloat() : 0.0f);
            break;
        case OptionConversion::IntIfWith:
            putInt(at, with.asBool() ? v.asInt() : 0);
            break;
        case OptionConversion::MinWith:
            putFloat(at, v.asFloat() < with.asFloat() ? v.asFloat() : with.asFloat());
            break;
        case OptionConversion::MaxWith:
            putFloat(at, with.asFloat() < v.asFloat() ? v.asFloat() : with.asFloat());
            break;
        case OptionConversion::IsOne:
            // Differs from Flag for modes above 1: a value of 2 is written as 0 here.
            putInt(at, v.asInt() == 1 ? 1 : 0);
            break;
        case OptionConversion::FloatAtLeastLowest:
            putFloat(at, atLeast(v.asFloat(), static_cast<float>(lowestAccepted(s))));
            break;
        case OptionConversion::IntAtLeastLowest:
            putInt(at, atLeast(v.asInt(), static_cast<int32_t>(lowestAccepted(s))));
            break;
        case OptionConversion::Reciprocal: {
            const float x = v.asFloat();
            // Zero, negative and NaN inputs are written as 0 instead of infinity.
            putFloat(at, x > 0.0f ? 1.0f / x : 0.0f);
            break;
        }
        case OptionConversion::Meters:
            putFloat(at, v.asFloat() / scale);
            break;
        case OptionConversion::PerMeters:
            putFloat(at, perMeters(v.asFloat(), scale));
            break;
        case OptionConversion::FogExtinction: {
            const double range = atLeast(v.asFloat(), kMinFogRangeKm);
            // Chosen so that a tenth of the light is left at the fog range. For 1 km at scale 1
            // this is ln 10 / 1000, about 0.0023 per unit.
            putFloat(at, static_cast<float>(std::log(10.0) / (1000.0 * range / scale)));
            break;
        }
        case OptionConversion::FogExtinctionColor: {
            const float* c = v.floats();
            const float invDistance = perMeters(with.asFloat(), scale);
            float out[4] = {0, 0, 0, 1.0f};
            for (int k = 0; k < 3; ++k) {
                const float extinction = fogDensity(c[k]) * invDistance;
                // A NaN fails the first comparison and then becomes 0 in atLeast, so the stored
                // channel lies between 0 and 1000.
                out[k] = extinction > 1000.0f ? 1000.0f : atLeast(extinction, 0.0f);
            }
            putFloats(at, out);
            break;
        }
        case OptionConversion::FogDensityColor: {
            const float* c = v.floats();
            putFloats(at, {fogDensity(c[0]), fogDensity(c[1]), fogDensity(c[2]), 1.0f});
            break;
        }
    }
}

}  // namespace

// If bySlot is given, it must hold a property for each row that is converted and for the partner
// rows these name.
void applyOptionTable(const OptionTable& table, Property* const* bySlot, const OptionRecords& records,
                      float metersScale) {
    const float scale = atLeast(metersScale, kMinMetersScale);
    auto valueOf = [&](int32_t row) {
        return bySlot ? bySlot[table.rows[row].slot - 1]->value() : defaultOf(table.rows[row].def);
    };
    for (int32_t i = 0; i < table.count; ++i) {
        const OptionSpec& s = table.rows[i];
        // This also skips the row's second target, so "also" has an effect just in rows that fill
        // "to".
        if (s.to.conversion == OptionConversion::None) continue;
        const Variant value = valueOf(i);
        // Rows are few enough that the partner is looked up by name; the row test checks
        // that every partner exists.
        const int32_t withRow = s.with ? optionRow(table, s.with) : -1;
        const Variant with = withRow >= 0 ? valueOf(withRow) : Variant();
        write(s, s.to, value, with, records, scale);
        write(s, s.also, value, with, records, scale);
    }
}

void createOptionProperties(PropertyDescriptionsManager& manager, const OptionTable& table,
                            PropertyOwner& owner, Property** bySlot) {
    // The properties are made from the group's descriptions, so registration has to run first.
    registerOptionTable(manager, owner.group().c_str(), table);
    manager.createProperties(owner.group(), owner.properties(), bySlot);
}

InternedString optionsGroupHandle(PropertyDescriptionsManager& manager, const char* group) {
    return manager.getGroupHandle(group);
}

void* optionsObjectOf(const Property& property, const char* group) {
    const PropertyOwner* owner = property.owner();
    // The group is compared by its text. The match tells the caller which type the returned
    // untyped pointer may be cast to; a property without an owner, or of another group, yields
    // null.
    if (!owner || std::strcmp(owner->group().c_str(), group) != 0) return nullptr;
    return owner->object();
}

}  // namespace nebx
