/*
 * Attaches presentation metadata and clamps to property definitions while a parameter group
 * registers. Typed values need a type definition, looked up or created first, and go to the
 * metadata store; quantities, flags and predicates go to the native store as they are. The clamped
 * float helpers build on one another: the shortest declares the member, sets its default and adds
 * the clamp, and the longer ones add metadata only if it answered true. In an instance they all
 * stop at that first answer.
 */
#include "sources/Tintwork/property_registration.h"

#include "sources/VerrinLib/model/dataObjects/types/type_database.h"
#include "sources/VerrinLib/model/dataObjects/types/type_definition.h"
#include "sources/VerrinLib/model/dataObjects/value_storage.h"

namespace Verrin {

namespace {

// The numbers must stay in step with the enumerators in the header, since these items supply the
// names for those values.
const GenericEnumItem s_colorOrMapModeItems[] = {{0, StringView(u"Full")},
                                                 {1, StringView(u"ColorOnly")},
                                                 {2, StringView(u"MapOnly")},
                                                 {3, StringView(u"WithoutEnabler")}};
const GenericEnumItem s_colorModeItems[] = {
    {0, StringView(u"Preview")}, {1, StringView(u"RgbSpinners")}, {2, StringView(u"MonoSpinner")}};

// A typed value; a type that is not registered (no database yet) stores nothing.
void setTypedUserData(DataObjects::UserData& data, StringView key,
                      const SharedPtr<DataObjects::TypeDefinition>& type, const void* value) {
    // The skip is silent: the caller gets no sign that the key was left without a value.
    if (!type) return;
    data.getMutableMetadata().insert(String(key), DataObjects::ValueStorage(type, value));
}

template <class E>
void setEnumUserData(DataObjects::UserData& data, StringView key, E mode) {
    using U = std::underlying_type_t<E>;
    // E{} only selects the getEnumItems overload; its value is ignored. For the two modes here the
    // size is 4 and the unsigned flag false, as both rest on int32_t.
    const SharedPtr<DataObjects::TypeDefinition> type = DataObjects::Detail::findEnumType(
        TypeIndex::of<E>(), static_cast<uint8_t>(sizeof(U)), std::is_unsigned_v<U>, getEnumItems(E{}));
    setTypedUserData(data, key, type, &mode);
}

}  // namespace

EnumItems getEnumItems(UiColorOrMapMode) { return EnumItems(s_colorOrMapModeItems); }
EnumItems getEnumItems(UiColorMode) { return EnumItems(s_colorModeItems); }

void setStringUserData(DataObjects::UserData& data, StringView key, const String& text) {
    setTypedUserData(data, key,
                     DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<String>()), &text);
}

void setQuantityUserData(DataObjects::UserData& data, StringView key, const Quantity& quantity) {
    setRuntimeUserData(data, key, quantity);
}

// An empty predicate is stored like any other, so finding an entry under this key does not mean
// there is a condition to call.
void setUiEnabledIfUserData(DataObjects::UserData& data, UiEnabledIf enabledIf) {
    setRuntimeUserData(data, StringView(MetadataKey::kUiEnabledIf), std::move(enabledIf));
}

void setUiColorOrMapModeUserData(DataObjects::UserData& data, StringView key, UiColorOrMapMode mode) {
    setEnumUserData(data, key, mode);
}

void setUiColorModeUserData(DataObjects::UserData& data, StringView key, UiColorMode mode) {
    setEnumUserData(data, key, mode);
}

namespace Detail {

// The array is built on the first call and lives until the program ends, so the views handed out
// stay valid. The minimum must come first, because the shorter list and the bound lookup both go
// by position.
ArrayView<const String> rangeParameterNames() {
    static const String s_names[] = {String(u"minimum_value"), String(u"maximum_value")};
    return ArrayView<const String>(s_names);
}

ArrayView<const String> minimumParameterNames() {
    return ArrayView<const String>(rangeParameterNames().data(), 1);
}

// Position links name and bound: "maximum_value" is index 1 in the range names and gives the
// maximum, while in the one-name list the loop ends first and the result is null. The pointer is
// untyped, so the caller must know the validator's value type.
const void* findBound(StringView name, ArrayView<const String> names, const void* minimum,
                      const void* maximum) {
    const void* bounds[] = {minimum, maximum};
    for (int64_t i = 0; i < names.size() && i < 2; ++i)
        if (names[i].view() == name) return bounds[i];
    return nullptr;
}

}  // namespace Detail

void addClampValidator(DataObjects::PropertyDefinition& property, float minimum, float maximum) {
    // With bounds 0 and 1, a value of 1.5 becomes max(0, min(1, 1.5)) = 1. An infinite maximum
    // leaves only the lower bound at work.
    property.addValidator(makeSharedPtr<ClampValueToRangeValidator<float>>(minimum, maximum));
}

bool registerClampedFloatProperty(DataObjects::Property<float>& m, StringView name, float defaultValue,
                                  float minimum, float maximum) {
    // Must come before any use of m.property: false means an instance is being bound, and the
    // definition is not to be changed there.
    if (!registerFloatProperty(m, name)) return false;
    setPropertyDefault(m, defaultValue);
    addClampValidator(*m.property, minimum, maximum);
    return true;
}

bool registerClampedFloatProperty(DataObjects::Property<float>& m, StringView name, float defaultValue,
                                  float minimum, float maximum, UiEnabledIf enabledIf) {
    if (!registerClampedFloatProperty(m, name, defaultValue, minimum, maximum)) return false;
    setUiEnabledIfUserData(m.property->getMutableUserData(), std::move(enabledIf));
    return true;
}

bool registerClampedFloatProperty(DataObjects::Property<float>& m, StringView name, float defaultValue,
                                  float minimum, float maximum, const Quantity& quantity, UiFlags flags,
                                  UiEnabledIf enabledIf) {
    // Calls the overload without a predicate, so the condition is attached once, below, after the
    // quantity and flags.
    if (!registerClampedFloatProperty(m, name, defaultValue, minimum, maximum)) return false;
    DataObjects::UserData& data = m.property->getMutableUserData();
    setQuantityUserData(data, StringView(MetadataKey::kQuantity), quantity);
    setRuntimeUserData(data, StringView(MetadataKey::kUiFlags), flags);
    setUiEnabledIfUserData(data, std::move(enabledIf));
    return true;
}

}  // namespace Verrin
