// The JSON form of property values: one member per property, written and read by the
// property's description.
#include <rapidjson/document.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "sdkutils/base/civil_date.h"
#include "src/properties/property_description.h"

namespace nebx {

namespace {

using Json = rapidjson::Value;

// A number within the 32-bit signed range, truncated toward zero.
bool truncateToInt32(double d, int32_t& out) {
    // Written as a negated test so that NaN, which fails both comparisons, is refused too. The
    // bounds lie one beyond the int32 limits because the fraction is dropped afterwards:
    // 2147483647.9 gives 2147483647, while 2147483648.0 is refused before a cast that would be
    // undefined.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
    out = static_cast<int32_t>(d);
    return true;
}

// Element of a float array: true/false, an integer or a number.
bool elementAsFloat(const Json& e, float& out) {
    if (e.IsBool()) {
        out = e.GetBool() ? 1.0f : 0.0f;
        return true;
    }
    if (!e.IsNumber()) return false;
    // Finiteness is tested after the narrowing, because a double such as 1e39 is finite itself but
    // too large for a float. out is written only on success.
    const float f = static_cast<float>(e.GetDouble());
    if (!std::isfinite(f)) return false;
    out = f;
    return true;
}

// Element of a Float4: as a Float value (a 32-bit integer or a number).
bool elementAsFloatStrict(const Json& e, float& out) {
    // RapidJSON reports a literal with a fraction or exponent as a double, so 8589934592 is
    // refused here while 8589934592.0 goes on to the conversion.
    if (e.IsNumber() && !e.IsDouble() && !e.IsInt()) return false;
    return elementAsFloat(e, out);
}

// Element of a Date or Time: true/false, a signed or unsigned integer, or a number
// truncated toward zero, all within 32 bits.
bool elementAsInt(const Json& e, int32_t& out) {
    if (e.IsBool()) {
        out = e.GetBool() ? 1 : 0;
        return true;
    }
    if (e.IsInt()) {
        out = e.GetInt();
        return true;
    }
    if (e.IsUint()) {
        if (e.GetUint() > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) return false;
        out = static_cast<int32_t>(e.GetUint());
        return true;
    }
    // An integer that needs 33 to 64 bits is not a double to RapidJSON, so it passes by this line
    // and is refused below.
    if (e.IsDouble()) return truncateToInt32(e.GetDouble(), out);
    return false;
}

// Reads count floats from an array into out, from element first on; missing or unreadable
// elements give 0. False when any was missing or unreadable.
bool readFloats(const Json& array, rapidjson::SizeType first, int count, float* out,
                bool (*element)(const Json&, float&)) {
    // The loop goes on after a bad element so that the good ones keep their places: [1, "x", 0.5]
    // gives 1, 0, 0.5 and false. Elements past count are not looked at, so a longer array still
    // counts as complete.
    bool complete = true;
    for (int k = 0; k < count; ++k) {
        const rapidjson::SizeType index = first + static_cast<rapidjson::SizeType>(k);
        out[k] = 0.0f;
        if (index >= array.Size() || !element(array[index], out[k])) {
            // Zeroed again because an element function may have stored something before refusing
            // it, as the one for GeoLocation does with an infinity.
            out[k] = 0.0f;
            complete = false;
        }
    }
    return complete;
}

// Both ends are inclusive. A bound counts only when it holds an Int; one of another type leaves
// its side open.
bool inIntRange(const PropertyDescription& d, int32_t v) {
    if (d.minValue.type() == VariantType::Int && v < d.minValue.asInt()) return false;
    if (d.maxValue.type() == VariantType::Int && v > d.maxValue.asInt()) return false;
    return true;
}

// Ranges are in shown units; a stored value is compared with the range turned into stored
// units, which keeps every value an editor can store (the converters are monotonic).
template <class T>
T storedBound(const PropertyDescription& d, const Variant& bound) {
    // With an angle stored in turns, a bound of 360 degrees comes out as 1.0. The switch looks at
    // the converted value, not at the bound it came from.
    const Variant b = d.toStored ? d.toStored(bound) : bound;
    switch (b.type()) {
        case VariantType::Float:
            return static_cast<T>(b.asFloat());
        case VariantType::Double:
            return static_cast<T>(b.asDouble());
        default:
            return static_cast<T>(b.asInt());
    }
}

template <class T>
bool inRealRange(const PropertyDescription& d, T v) {
    // Refused with or without a range. NaN has to be caught here because it compares false with
    // both bounds and would pass them.
    if (!std::isfinite(v)) return false;
    // A bound takes part only when its type matches the number checked, so the bounds of a Color,
    // whose channels are floats, must be Float.
    constexpr VariantType kType = std::is_same_v<T, float> ? VariantType::Float : VariantType::Double;
    if (d.minValue.type() == kType && v < storedBound<T>(d, d.minValue)) return false;
    if (d.maxValue.type() == kType && v > storedBound<T>(d, d.maxValue)) return false;
    return true;
}

// Widening a float to double is exact, so 0.1f appears as 0.10000000149011612 and narrows back to
// the same float on reading.
void addNumbers(Json& array, const float* values, int count, JsonAllocator& allocator) {
    array.SetArray();
    array.Reserve(static_cast<rapidjson::SizeType>(count), allocator);
    for (int k = 0; k < count; ++k) array.PushBack(static_cast<double>(values[k]), allocator);
}

}  // namespace

// The form follows the type of the value passed in, not that of the description, and the range is
// not checked. object must be a JSON object; AddMember does not look for a member of the same
// name, so writing twice leaves two.
void PropertyDescription::writeJson(JsonValue& object, JsonAllocator& allocator, const Variant& value) const {
    Json member;
    switch (value.type()) {
        case VariantType::Bool:
            member.SetInt(value.asBool() ? 1 : 0);
            break;
        case VariantType::Int: {
            // An item with a key is written as that key, by reference and not as a copy. An item
            // without a key, or a number outside the list, is written as the integer.
            const EnumValue* item = findEnumValue(value.asInt());
            if (item && !item->key.empty())
                member.SetString(rapidjson::StringRef(item->key.c_str(), item->key.length()));
            else
                member.SetInt(value.asInt());
            break;
        }
        case VariantType::Float:
            member.SetDouble(static_cast<double>(value.asFloat()));
            break;
        case VariantType::Double:
            member.SetDouble(value.asDouble());
            break;
        case VariantType::Color:
        case VariantType::Vector3:
            addNumbers(member, value.floats(), 3, allocator);
            break;
        case VariantType::Float4:
            addNumbers(member, value.floats(), 4, allocator);
            break;
        case VariantType::Date:
        case VariantType::Time:
            member.SetArray();
            for (int k = 0; k < 3; ++k) member.PushBack(value.ints()[k], allocator);
            break;
        case VariantType::GeoLocation:
            addNumbers(member, value.floats(), 2, allocator);
            break;
        case VariantType::Matrix3:
        case VariantType::Transform:
            addNumbers(member, value.matrix(), variantBlockSize(value.type()), allocator);
            break;
        case VariantType::String:
            // The text is copied into the allocator, so the document does not depend on the life
            // of value.
            member.SetString(value.string().c_str(),
                             static_cast<rapidjson::SizeType>(value.string().length()), allocator);
            break;
        default:
            break;  // null
    }
    // The name is referenced, not copied, so the description's string has to outlive the document.
    // member is moved into the object and left null.
    object.AddMember(rapidjson::StringRef(name.c_str(), name.length()), member, allocator);
}

// Judges a value in stored units; readJson uses it to decide on OutOfRange. Kinds without a case
// here, such as Vector3, Float4 and the matrices, have no rule and pass.
bool PropertyDescription::accepts(const Variant& value) const {
    // A value of another type passes unjudged, so true does not prove that the type fits.
    if (value.type() != type) return true;
    switch (type) {
        case VariantType::Int:
            // An enumeration needs the number inside the range and, unless anyInteger is set, an
            // item with that number: with items 0, 2 and 5, the value 1 is refused.
            return inIntRange(*this, value.asInt()) &&
                   (!isEnumeration() || anyInteger || findEnumValue(value.asInt()));
        case VariantType::Float:
            return inRealRange(*this, value.asFloat());
        case VariantType::Double:
            return inRealRange(*this, value.asDouble());
        case VariantType::Date:
            // The calendar the sun counts in; day, month, year.
            return TsUtils::isCalendarDate(value.ints()[2], value.ints()[1], value.ints()[0]);
        case VariantType::Time: {
            const int32_t* t = value.ints();
            return t[0] >= 0 && t[0] < 24 && t[1] >= 0 && t[1] < 60 && t[2] >= 0 && t[2] < 60;
        }
        case VariantType::GeoLocation: {
            const float* g = value.floats();
            // The ends are allowed, so the poles and the 180 degree meridian pass. NaN fails the
            // comparisons and is refused.
            return std::fabs(g[0]) <= 90.0f && std::fabs(g[1]) <= 180.0f;
        }
        case VariantType::Color:
            // Each channel against the range, as a number of its own.
            for (int k = 0; k < 3; ++k)
                if (!inRealRange(*this, value.floats()[k])) return false;
            return true;
        default:
            return true;
    }
}

// Gives the range in stored units, infinite on a side without a bound of the description's type. A
// Color reports an infinite range too, although accepts holds its channels to the bounds.
void PropertyDescription::storedRange(double& low, double& high) const {
    low = -std::numeric_limits<double>::infinity();
    high = std::numeric_limits<double>::infinity();
    if (type != VariantType::Int && type != VariantType::Float && type != VariantType::Double) return;
    // The bounds a number is compared with are of the description's own type.
    if (minValue.type() == type)
        low = type == VariantType::Int ? minValue.asInt() : storedBound<double>(*this, minValue);
    if (maxValue.type() == type)
        high = type == VariantType::Int ? maxValue.asInt() : storedBound<double>(*this, maxValue);
}

JsonReadResult PropertyDescription::readJson(Variant& value, const JsonValue& json) const {
    // Set first so that the early returns below leave the default in value. The branches that
    // store before they check put it back themselves.
    value = defaultValue;
    switch (type) {
        case VariantType::Bool:
            // A nonzero number is true, 2.5 included. RapidJSON's getters may be called only for a
            // kind the value has, so doubles, non-negative integers and negative ones are compared
            // separately.
            if (json.IsBool())
                value.setBool(json.GetBool());
            else if (json.IsNumber())
                value.setBool(json.IsDouble()
                                  ? json.GetDouble() != 0.0
                                  : (json.IsUint64() ? json.GetUint64() != 0 : json.GetInt64() != 0));
            else
                return JsonReadResult::WrongKind;
            return JsonReadResult::Read;

        case VariantType::Int: {
            int32_t v = 0;
            if (json.IsString()) {
                const EnumValue* match = nullptr;
                // Keys are compared with their case, and an empty string does not match an item
                // without a key. An unknown key is WrongKind, not OutOfRange.
                for (const EnumValue& item : enumValues)
                    if (!item.key.empty() && item.key == json.GetString()) {
                        match = &item;
                        break;
                    }
                if (!match) return JsonReadResult::WrongKind;
                v = match->value;
            } else if (json.IsBool()) {
                v = json.GetBool() ? 1 : 0;
            } else if (json.IsInt()) {
                v = json.GetInt();
            } else if (json.IsDouble()) {
                // The fraction is dropped before the range is checked: with 0 to 100, 100.5 is
                // read as 100 and -0.9 as 0, while -1.5 becomes -1 and is refused.
                if (!truncateToInt32(json.GetDouble(), v)) return JsonReadResult::OutOfRange;
            } else if (json.IsNumber()) {
                return JsonReadResult::OutOfRange;  // an integer beyond 32 bits
            } else {
                return JsonReadResult::WrongKind;
            }
            // Code indexes tables by a list's value or ignores one it does not know.
            if (!accepts(Variant(v))) return JsonReadResult::OutOfRange;
            value.setInt(v);
            return JsonReadResult::Read;
        }

        case VariantType::Float:
        case VariantType::Double: {
            // How a number is spelled matters: 3000000000 is refused as an integer, but
            // 3000000000.0 is a double and is judged by the range.
            double d;
            if (json.IsBool())
                d = json.GetBool() ? 1.0 : 0.0;
            else if (json.IsInt() || json.IsDouble())
                d = json.GetDouble();
            else if (json.IsNumber())
                return JsonReadResult::OutOfRange;  // an integer beyond 32 bits
            else
                return JsonReadResult::WrongKind;
            if (type == VariantType::Float) {
                // Rounded before the check, so that the range is tested on the number that gets
                // stored: 1.00000001 becomes 1.0f and passes a maximum of 1.
                const float f = static_cast<float>(d);
                if (!accepts(Variant(f))) return JsonReadResult::OutOfRange;
                value.setFloat(f);
            } else {
                if (!accepts(Variant(d))) return JsonReadResult::OutOfRange;
                value.setDouble(d);
            }
            return JsonReadResult::Read;
        }

        case VariantType::Color:
        case VariantType::Vector3:
        case VariantType::Float4:
        case VariantType::GeoLocation:
        case VariantType::Matrix3:
        case VariantType::Transform: {
            if (!json.IsArray()) return JsonReadResult::WrongKind;
            // Twelve floats hold the largest kind handled here, the Transform.
            float f[12] = {};
            bool complete;
            if (type == VariantType::Float4) {
                complete = readFloats(json, 0, 4, f, elementAsFloatStrict);
                value.setFloat4(f[0], f[1], f[2], f[3]);
            } else if (type == VariantType::GeoLocation) {
                // Unlike in a colour, true and false are not taken as numbers: [true, 2] gives 0,
                // 2 and Incomplete.
                complete = readFloats(json, 0, 2, f, [](const Json& e, float& out) {
                    if (!e.IsNumber()) return false;
                    out = static_cast<float>(e.GetDouble());
                    return std::isfinite(out);
                });
                value.setGeoLocation(f[0], f[1]);
                // The place is judged when both numbers were read; a partial one is reported as
                // Incomplete below.
                if (complete && !accepts(value)) {
                    value = defaultValue;
                    return JsonReadResult::OutOfRange;
                }
            } else if (type == VariantType::Matrix3 || type == VariantType::Transform) {
                const int n = variantBlockSize(type);
                // The &= does not short-circuit, so rows after a bad one are still read. [1,2,3,4]
                // for a Matrix3 keeps its four numbers and gets 0 for the other five.
                complete = true;
                for (int row = 0; row < n; row += 3)
                    complete &=
                        readFloats(json, static_cast<rapidjson::SizeType>(row), 3, f + row, elementAsFloat);
                if (type == VariantType::Matrix3)
                    value.setMatrix(f);
                else
                    value.setTransform(f);
            } else {
                complete = readFloats(json, 0, 3, f, elementAsFloat);
                if (type == VariantType::Color) {
                    value.setColor(f[0], f[1], f[2]);
                    // Checked even when elements are missing, so [2] against a range of 0 to 1 is
                    // OutOfRange, not Incomplete. The zeros filled in are judged as well.
                    if (!accepts(value)) {
                        value = defaultValue;
                        return JsonReadResult::OutOfRange;
                    }
                } else {
                    value.setVector3(f[0], f[1], f[2]);
                }
            }
            return complete ? JsonReadResult::Read : JsonReadResult::Incomplete;
        }

        case VariantType::Date:
        case VariantType::Time: {
            if (!json.IsArray()) return JsonReadResult::WrongKind;
            const bool isDate = type == VariantType::Date;
            const int32_t fallback[3] = {isDate ? 1 : 12, isDate ? 1 : 0, isDate ? 2000 : 0};
            int32_t v[3];
            bool complete = true;
            for (rapidjson::SizeType k = 0; k < 3; ++k) {
                v[k] = fallback[k];
                if (k >= json.Size()) {
                    // A time may leave out its seconds.
                    if (isDate || k < 2) complete = false;
                } else if (!elementAsInt(json[k], v[k])) {
                    v[k] = fallback[k];
                    complete = false;
                }
            }
            if (isDate)
                value.setDate(v[0], v[1], v[2]);
            else
                value.setTime(v[0], v[1], v[2]);
            // 31 February or 24:00 would place the sun at another moment than the one written.
            if (complete && !accepts(value)) {
                // value already holds the refused date or time, so the default has to be put back.
                value = defaultValue;
                return JsonReadResult::OutOfRange;
            }
            return complete ? JsonReadResult::Read : JsonReadResult::Incomplete;
        }

        case VariantType::String:
            if (!json.IsString()) return JsonReadResult::WrongKind;
            value.setString(TsUtils::CharString(json.GetString(), json.GetStringLength()));
            return JsonReadResult::Read;

        default:
            return JsonReadResult::Read;  // nothing to read: always the default
    }
}

}  // namespace nebx
