// Option tables as data: one row per option, carrying everything every use of the option
// needs (description, dependency rule and the record field it is applied to). Both option
// objects (renderer and post-process options) register and apply their rows through here.
#pragma once

#include <cstdint>

#include "src/properties/property_description.h"
#include "src/properties/variant.h"

namespace nebx {

class Property;
class PropertyDescriptionsManager;

struct OptionDefault {
    VariantType type = VariantType::Empty;
    float v[3] = {0, 0, 0};  // bool as 0/1, int, float or the colour's r, g, b
};
constexpr OptionDefault optBool(bool b) { return {VariantType::Bool, {b ? 1.0f : 0.0f, 0, 0}}; }
constexpr OptionDefault optInt(int32_t i) { return {VariantType::Int, {static_cast<float>(i), 0, 0}}; }
constexpr OptionDefault optFloat(float f) { return {VariantType::Float, {f, 0, 0}}; }
constexpr OptionDefault optColor(float r, float g, float b) { return {VariantType::Color, {r, g, b}}; }
constexpr OptionDefault optString() { return {VariantType::String, {0, 0, 0}}; }

// A range in shown units; unset ranges keep the type's defaults.
struct OptionRange {
    bool set = false;
    double lo = 0;
    double hi = 0;
};
constexpr OptionRange optRange(double lo, double hi) { return {true, lo, hi}; }
constexpr double kLargestFloat = 3.4028234663852886e38;

// The unit setter a description gets.
enum class OptionUnits : uint8_t { None, Angle, Turn, Percent, Meter };

struct OptionItem {
    int32_t value;
    const char* label;
};
struct OptionItems {
    const OptionItem* items = nullptr;
    int32_t count = 0;
};
template <int N>
constexpr OptionItems optItems(const OptionItem (&items)[N]) {
    return {items, N};
}

struct OptionFileDialog {
    const char* const* filters = nullptr;
    int32_t filterCount = 0;
    const char* browseTooltip = nullptr;
    const char* caption = nullptr;
    const char* filter = nullptr;
    const char* emptyText = nullptr;
    bool allowTextEdit = true;
};

// The plain records the options are applied to; an option names one (or two) fields of them.
enum class OptionRecord : uint8_t {
    None,              // not applied: read where it is used
    Frame,             // FrameConstants
    Exposure,          // ExposureBlock
    AmbientOcclusion,  // AmbientOcclusionBlock
    Debug,             // DebugBlock
    Resampling,        // ResamplingParams
    PostProcess,       // PostProcessParams
};
constexpr int32_t kOptionRecordCount = 7;

// How a value becomes the field's bytes. "with" is the row's second option, "scale" the
// meters per scene unit the apply is given.
enum class OptionConversion : uint8_t {
    None,
    Flag,                // bool as int32 0 / 1
    Byte,                // bool as uint8 0 / 1
    Int,                 // int32
    Float,               // float
    ColorWithOne,        // r, g, b, then 1.0
    ColorTimesWith,      // r, g, b times the float "with", then 1.0
    FlagAndWith,         // bool and the bool "with", as int32 0 / 1
    FloatIfWith,         // the float while the bool "with" is on, else 0
    IntIfWith,           // the int while the bool "with" is on, else 0
    MinWith,             // the smaller of the float and the float "with"
    MaxWith,             // the larger of the float and the float "with"
    IsOne,               // int == 1 as int32 0 / 1
    FloatAtLeastLowest,  // the float, at least the lowest accepted value (a NaN gives it)
    IntAtLeastLowest,    // the int, at least the lowest accepted value
    Reciprocal,          // 1 / x for x > 0, else 0
    Meters,              // meters as scene units: x / scale
    PerMeters,           // 1 / (x / scale), the distance at least 1e-6 scene units
    FogExtinction,       // a 90 % visibility range in km as the extinction per scene unit
    FogExtinctionColor,  // a transparency colour per "with" meters as the extinction per scene
                         // unit of each channel (at most 1000), then 1.0
    FogDensityColor,     // a transparency colour as densities per fog distance, then 1.0
};

// What a change of an option makes stale in the core, one bit each; a row's invalidates is
// the set, and the core's change handler acts on each bit of it.
struct OptionInvalidates {
    enum : uint32_t {
        Nothing = 0,
        Records = 1u << 0,        // the applied records: the options are applied again
        ImportanceMap = 1u << 1,  // the environment's importance map: built again
        Environment = 1u << 2,    // the environment texture: requested again
        LightCache = 1u << 3,     // the light cache's buffers: made again
        Outputs = 1u << 4,        // the output buffers: made again
        Background = 1u << 5,     // the background image: loaded again
        LookUpTable = 1u << 6,    // the colour look-up table: loaded again
        Accumulation = 1u << 7,   // the accumulated samples: started again
    };
};

// The bits of a row's categories, which sort the options for the code that treats a kind of
// them apart.
struct OptionCategory {
    enum : uint32_t {
        None = 0,
        SceneEnvironment = 1u << 0,  // the scene's own environment: a load that keeps it skips these
        EnvironmentState = 1u << 1,  // recorded in the environment sub-state
        MaterialOverride = 1u << 2,  // the materials' clay override: changes the material records
        NotRecorded = 1u << 3,       // a post-process option no sub-state records
        LightSampling = 1u << 4,     // how the lights are sampled
    };
};

// Bytes a conversion writes at its field.
int32_t optionFieldBytes(OptionConversion conversion);

struct OptionField {
    OptionRecord record = OptionRecord::None;
    uint16_t offset = 0;  // offsetof in the record
    OptionConversion conversion = OptionConversion::None;
};

struct OptionSpec {
    int32_t slot = 0;  // 1-based place of the option's property in the options object's slots
    const char* name = nullptr;
    OptionDefault def;
    const char* label = nullptr;  // null: made from the name
    const char* tooltip = nullptr;
    const char* suffix = nullptr;  // set before the unit setter
    OptionUnits units = OptionUnits::None;
    OptionRange range;     // slider and accepted range alike
    OptionRange slider;    // overrides the slider range
    OptionRange accepted;  // overrides the accepted range
    double step = 0;       // 0: the type's step
    int32_t decimals = 3;
    bool wrap = false;
    OptionItems items;
    bool anyInteger = false;  // the items name some of the values only (PropertyDescription)
    const OptionFileDialog* file = nullptr;
    uint32_t flags = PropertyDescription::FlagAlwaysSave;
    uint32_t categories = OptionCategory::None;
    // What the option's change invalidates (OptionInvalidates bits); nearly every option
    // feeds the applied records.
    uint32_t invalidates = OptionInvalidates::Records;
    ChangeHandler changeHandler = nullptr;
    CustomSetter customSetter = nullptr;
    OptionField to;              // where apply writes the value
    OptionField also;            // a second field the same value is written to
    const char* with = nullptr;  // the other option the conversions ending in "With" read
    // What this build lacks to act on the option ("light cache"): the value is kept and saved,
    // and the panels and offline jobs say that it changes nothing.
    const char* withoutPass = nullptr;
};

// A table of rows with its length.
struct OptionTable {
    const OptionSpec* rows = nullptr;
    int32_t count = 0;
};

// The records an apply writes, by OptionRecord; fields of a null record are skipped.
struct OptionRecords {
    void* record[kOptionRecordCount] = {};
    void set(OptionRecord which, void* block) { record[static_cast<int32_t>(which)] = block; }
};

// The row of the named option, or -1.
int32_t optionRow(const OptionTable& table, const char* name);

// The row's default as a value of its type.
Variant optionDefault(const OptionSpec& spec);

// Registers the rows in order under the group, unless the registry holds the group
// already; each description's member slot is (slot - 1) pointer sizes, an offset into the
// options object's slot array. False when a name was already taken.
bool registerOptionTable(PropertyDescriptionsManager& manager, const char* group, const OptionTable& table);

// Writes every row's value into its fields: the properties' values, read through the slot
// array (bySlot[slot - 1]), or the rows' defaults when bySlot is null.
void applyOptionTable(const OptionTable& table, Property* const* bySlot, const OptionRecords& records,
                      float metersScale);

// The options object (the owner's object) of a property whose owner belongs to the
// group, or null.
void* optionsObjectOf(const Property& property, const char* group);

}  // namespace nebx
