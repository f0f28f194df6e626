// The declaration of parameter groups, shared by every class with parameters. A class's Data
// struct holds its group storage first and one member per parameter, and its constructor
// declares the members in order with the helpers below. The same constructor runs once on a
// zeroed prototype while the group registers at start-up, where each helper registers its
// property and answers true (the caller then sets the default, and the helper its validators and
// metadata), and for every instance, where each helper binds its member and answers false.
//
//   struct Data {
//       DataObjects::DataObject<Data> group;
//       DataObjects::Property<float> blur;
//       DataObjects::Property<bool> showEdges;
//       Data() {
//           registerClampedFloatProperty(blur, u"blur", 1.0f, 0.0f, kUnbounded, UiEnabledIf());
//           if (registerBoolProperty(showEdges, u"showEdges")) setPropertyDefault(showEdges, true);
//       }
//   };
//
// Metadata lives in a definition's UserData, in two stores: typed values, written with models,
// and run-time values, never written. The first value attached under a key stays.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/math/animated_type.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/dataObjects/user_data.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/enumeration.h"
#include "sources/VerrinLib/utility/quantity.h"

namespace Verrin {

class GenericDataObject;

inline constexpr float kUnbounded = std::numeric_limits<float>::infinity();

// ---- Metadata keys and values

namespace MetadataKey {
// Typed.
inline constexpr const char16_t* kUiName = u"Morvek.Ui.Name";
inline constexpr const char16_t* kUiDescription = u"Morvek.Ui.Description";
inline constexpr const char16_t* kUiColorOrMapFlags = u"Morvek.Ui.ColorOrMapFlags";
inline constexpr const char16_t* kUiColorFlags = u"Morvek.Ui.ColorFlags";
// Run-time.
inline constexpr const char16_t* kQuantity = u"Morvek.Quantity";
inline constexpr const char16_t* kUiFlags = u"Morvek.Ui.Flags";
inline constexpr const char16_t* kUiEnabledIf = u"Morvek.Ui.EnabledIf";
inline constexpr const char16_t* kUiVisibleIf = u"Morvek.Ui.VisibleIf";
inline constexpr const char16_t* kUiPathFlags = u"Morvek.Ui.PathFlags";
inline constexpr const char16_t* kUiColorRange = u"Morvek.Ui.ColorRange";
inline constexpr const char16_t* kUiListDefaultValue = u"Morvek.Ui.ListDefaultValue";
inline constexpr const char16_t* kUiListPresets = u"Morvek.Ui.ListPresets";
// Spelled so by the stored data's readers.
inline constexpr const char16_t* kUiListFlags = u"Morvek.UI.ListFlags";
inline constexpr const char16_t* kUiListItemAdder = u"Morvek.Ui.ListItemAdder";
}  // namespace MetadataKey

// How a colour-or-map property is presented.
enum class UiColorOrMapMode : int32_t { Full = 0, ColorOnly = 1, MapOnly = 2, WithoutEnabler = 3 };
// How a colour property is presented.
enum class UiColorMode : int32_t { Preview = 0, RgbSpinners = 1, MonoSpinner = 2 };
TINTWORK_API EnumItems getEnumItems(UiColorOrMapMode);
TINTWORK_API EnumItems getEnumItems(UiColorMode);

// Presentation flags; their bits are the user interface's business.
struct UiFlags {
    uint32_t bits = 0;
};
// Options of a path or data-source property.
struct UiPathFlags {
    uint32_t first = 0, second = 0;
};
struct UiColorRange {
    Rgb minimum, maximum;
};
// Conditions over the owning data object; an empty predicate means none.
using UiPredicate = Function<bool(const GenericDataObject&)>;
struct UiEnabledIf {
    UiPredicate predicate;
};
struct UiVisibleIf {
    UiPredicate predicate;
};

// A string under the key, typed.
TINTWORK_API void setStringUserData(DataObjects::UserData& data, StringView key, const String& text);
// The quantity under the key, run-time.
TINTWORK_API void setQuantityUserData(DataObjects::UserData& data, StringView key, const Quantity& quantity);
// The predicate under "Morvek.Ui.EnabledIf", run-time.
TINTWORK_API void setUiEnabledIfUserData(DataObjects::UserData& data, UiEnabledIf enabledIf);
// The mode under the key, typed as its enumeration, which is registered on first use.
TINTWORK_API void setUiColorOrMapModeUserData(DataObjects::UserData& data, StringView key,
                                              UiColorOrMapMode mode);
TINTWORK_API void setUiColorModeUserData(DataObjects::UserData& data, StringView key, UiColorMode mode);

// Any run-time value under the key.
template <class T>
void setRuntimeUserData(DataObjects::UserData& data, StringView key, T value) {
    data.getMutableNativeValues().insert(String(key), Any(std::move(value)));
}
// Null when nothing of type T is held under the key.
template <class T>
const T* getRuntimeUserData(const DataObjects::UserData& data, StringView key) {
    const auto found = data.getNativeValues().find(key);
    return found == data.getNativeValues().end() ? nullptr : found->second.template get<T>();
}
// The typed value under the key, when it is a T.
template <class T>
const T* getTypedUserData(const DataObjects::UserData& data, StringView key) {
    const auto found = data.getMetadata().find(key);
    if (found == data.getMetadata().end() || !found->second.getType()) return nullptr;
    const auto type = DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<T>());
    return type == found->second.getType() ? static_cast<const T*>(found->second.getData()) : nullptr;
}

// ---- Validators

namespace Detail {
// "minimum_value" and "maximum_value".
TINTWORK_API ArrayView<const String> rangeParameterNames();
TINTWORK_API ArrayView<const String> minimumParameterNames();
// The bound of that name among the names, or null.
TINTWORK_API const void* findBound(StringView name, ArrayView<const String> names, const void* minimum,
                                   const void* maximum);

inline float clampedToRange(float v, float minimum, float maximum) {
    return std::max(minimum, std::min(maximum, v));
}
inline int32_t clampedToRange(int32_t v, int32_t minimum, int32_t maximum) {
    return std::max(minimum, std::min(maximum, v));
}
inline Vector2 clampedToRange(const Vector2& v, const Vector2& minimum, const Vector2& maximum) {
    return Vector2{clampedToRange(v.x, minimum.x, maximum.x), clampedToRange(v.y, minimum.y, maximum.y)};
}
// The value and the override each on its own, into the bounds' effective values (a NaN goes to
// the maximum): an out-of-range override stays an override, at the bound, and never replaces the
// user's own value.
inline Overridable<float> clampedToRange(const Overridable<float>& v, const Overridable<float>& minimum,
                                         const Overridable<float>& maximum) {
    const float low = minimum.getEffectiveValue(), high = maximum.getEffectiveValue();
    Overridable<float> result{clampedToRange(v.value, low, high), {}};
    if (v.overrideValue) result.overrideValue = clampedToRange(*v.overrideValue, low, high);
    return result;
}
}  // namespace Detail

// Keeps values inside [minimum, maximum]; for floats a NaN is refused.
template <class T>
class ClampValueToRangeValidator final : public DataObjects::PropertyValidator<T> {
public:
    ClampValueToRangeValidator(T minimum, T maximum) : m_minimum(minimum), m_maximum(maximum) {}

    bool isValid(const T& value) const override {
        if constexpr (std::is_floating_point_v<T>)
            return !std::isnan(value);
        else
            return true;
    }
    T validate(const T& value) const override { return Detail::clampedToRange(value, m_minimum, m_maximum); }
    ArrayView<const String> getParameterNames() const override { return Detail::rangeParameterNames(); }
    const void* getParameter(StringView name) const override {
        return Detail::findBound(name, Detail::rangeParameterNames(), &m_minimum, &m_maximum);
    }

private:
    T m_minimum;
    T m_maximum;
};

// Raises values below the minimum to it: floats above it stay (a NaN is refused), integers at
// it or above.
template <class T>
class MinimumValueValidator final : public DataObjects::PropertyValidator<T> {
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, int32_t>);

public:
    explicit MinimumValueValidator(T minimum) : m_minimum(minimum) {}

    bool isValid(const T& value) const override {
        if constexpr (std::is_floating_point_v<T>)
            return !std::isnan(value);
        else
            return true;
    }
    T validate(const T& value) const override {
        if constexpr (std::is_floating_point_v<T>)
            return value > m_minimum ? value : m_minimum;
        else
            return value >= m_minimum ? value : m_minimum;
    }
    ArrayView<const String> getParameterNames() const override { return Detail::minimumParameterNames(); }
    const void* getParameter(StringView name) const override {
        return Detail::findBound(name, Detail::minimumParameterNames(), &m_minimum, nullptr);
    }

private:
    T m_minimum;
};

// A ClampValueToRangeValidator<float> added to the property (combined with one present).
TINTWORK_API void addClampValidator(DataObjects::PropertyDefinition& property, float minimum, float maximum);

// ---- Declaration helpers

// Declares the member under name: true while the group registers, false in an instance.
template <class T>
bool registerProperty(DataObjects::Property<T>& member, StringView name) {
    return member.declare(name) != nullptr;
}
template <class T>
bool registerListProperty(DataObjects::ListProperty<T>& member, StringView name) {
    return member.declare(name) != nullptr;
}
// The default of a property just registered.
template <class T>
void setPropertyDefault(DataObjects::Property<T>& member, const T& value) {
    member.property->setDefaultValue(&value);
}
// Declares the member with its default.
template <class T>
bool registerProperty(DataObjects::Property<T>& member, StringView name,
                      const std::type_identity_t<T>& defaultValue) {
    if (!registerProperty(member, name)) return false;
    setPropertyDefault(member, defaultValue);
    return true;
}

inline bool registerFloatProperty(DataObjects::Property<float>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerBoolProperty(DataObjects::Property<bool>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerIntProperty(DataObjects::Property<int32_t>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerVector2Property(DataObjects::Property<Vector2>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerRgbProperty(DataObjects::Property<Rgb>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerStringProperty(DataObjects::Property<String>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerColorOrMapProperty(DataObjects::Property<ColorOrMap>& m, StringView name) {
    return registerProperty(m, name);
}
// Defaults to the colour with its map switched on.
inline bool registerColorOrMapProperty(DataObjects::Property<ColorOrMap>& m, StringView name,
                                       const Rgb& color) {
    return registerProperty(m, name, ColorOrMap{color, {}, true});
}
inline bool registerMaterialMapSlotProperty(DataObjects::Property<MaterialMapSlot>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerOverridableFloatProperty(DataObjects::Property<Overridable<float>>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerOverridableRgbProperty(DataObjects::Property<Overridable<Rgb>>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerExcludedNodesProperty(DataObjects::Property<ExcludedNodes>& m, StringView name) {
    return registerProperty(m, name);
}
template <class T>
bool registerAnimatedProperty(DataObjects::Property<AnimatedType<T>>& m, StringView name) {
    return registerProperty(m, name);
}
// A reference to an entity of class E; the reference type registers on first use.
template <class E>
bool registerEntityProperty(DataObjects::Property<EntityHolder<E>>& m, StringView name) {
    return registerProperty(m, name);
}
inline bool registerMapProperty(DataObjects::Property<EntityHolder<IMap>>& m, StringView name) {
    return registerProperty(m, name);
}
// A 32-bit enumeration with getEnumItems; it registers on first use with its items.
template <class E>
bool registerEnumProperty(DataObjects::Property<E>& m, StringView name, E defaultValue) {
    static_assert(std::is_enum_v<E>);
    if (!registerProperty(m, name)) return false;
    setPropertyDefault(m, defaultValue);
    return true;
}
inline bool registerIntListProperty(DataObjects::ListProperty<int32_t>& m, StringView name) {
    return registerListProperty(m, name);
}
// A property whose value is a group of the registered struct G.
template <class G>
bool registerGroupProperty(DataObjects::Property<G>& m, StringView name) {
    return registerProperty(m, name);
}

// A length in scene units (a float or a Dir) with its default, under "Morvek.Quantity".
template <class T>
bool registerLengthProperty(DataObjects::Property<T>& m, StringView name,
                            const std::type_identity_t<T>& defaultValue) {
    if (!registerProperty(m, name, defaultValue)) return false;
    setQuantityUserData(m.property->getMutableUserData(), StringView(MetadataKey::kQuantity),
                        Quantity(LengthUnit::Kind::None));
    return true;
}

// A float with its default and a clamp to [minimum, maximum].
TINTWORK_API bool registerClampedFloatProperty(DataObjects::Property<float>& m, StringView name,
                                               float defaultValue, float minimum, float maximum);
// The same with its "Morvek.Ui.EnabledIf".
TINTWORK_API bool registerClampedFloatProperty(DataObjects::Property<float>& m, StringView name,
                                               float defaultValue, float minimum, float maximum,
                                               UiEnabledIf enabledIf);
// The same with its "Morvek.Quantity" and "Morvek.Ui.Flags".
TINTWORK_API bool registerClampedFloatProperty(DataObjects::Property<float>& m, StringView name,
                                               float defaultValue, float minimum, float maximum,
                                               const Quantity& quantity, UiFlags flags,
                                               UiEnabledIf enabledIf);

// A 32-bit integer with its default and a clamp to [minimum, maximum].
inline bool registerClampedIntProperty(DataObjects::Property<int32_t>& m, StringView name,
                                       int32_t defaultValue, int32_t minimum, int32_t maximum) {
    if (!registerIntProperty(m, name)) return false;
    setPropertyDefault(m, defaultValue);
    m.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<int32_t>>(minimum, maximum));
    return true;
}

}  // namespace Verrin
