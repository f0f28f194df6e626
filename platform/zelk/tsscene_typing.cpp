#include "platform/zelk/tsscene_typing.h"

#include <cstring>
#include <utility>
#include <vector>

#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/parameter_type.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"

namespace TsUtils {

namespace {

using K = ZelkValue::Kind;
using T = ZelkParameterType;

const char* kindName(K k) {
    switch (k) {
        case K::None:
            return "nothing";
        case K::Int:
            return "an int";
        case K::Float:
            return "a float";
        case K::Double:
            return "a double";
        case K::Bool:
            return "a bool";
        case K::Vector:
            return "a vector";
        case K::Color:
            return "a colour";
        case K::AColor:
            return "a colour with alpha";
        case K::Matrix:
            return "a matrix";
        case K::Transform:
            return "a transform";
        case K::String:
            return "a string";
        case K::Plugin:
            return "a plugin reference";
        case K::List:
            return "a list";
        case K::IntArray:
            return "an int list";
        case K::FloatArray:
            return "a float list";
        case K::VectorArray:
            return "a vector list";
        case K::ColorArray:
            return "a colour list";
        case K::StringArray:
            return "a string list";
    }
    return "a value";
}

// What a parameter of a declared type takes, for the warning of a value that does not fit.
const char* typeName(ZelkParameterType t) {
    switch (t) {
        case T::Int:
            return "an int";
        case T::Float:
            return "a float";
        case T::Double:
            return "a double";
        case T::Bool:
            return "a bool";
        case T::Vector:
            return "a vector";
        case T::Color:
            return "a colour";
        case T::AColor:
            return "a colour with alpha";
        case T::Matrix:
            return "a matrix";
        case T::Transform:
            return "a transform";
        case T::String:
            return "a string";
        case T::Plugin:
            return "a plugin reference";
        case T::Texture:
            return "a colour or a texture";
        case T::List:
            return "a list";
        case T::TextureFloat:
            return "a float or a texture";
        case T::TextureInt:
            return "an int or a texture";
        case T::TextureVector:
            return "a vector or a texture";
        case T::TextureMatrix:
            return "a matrix or a texture";
        case T::TextureTransform:
            return "a transform or a texture";
        case T::Unknown:
            break;
    }
    return "a value of another type";
}

// A number as an N, remade by make; false for a value that is no number or does not convert.
template <class N>
bool fitNumber(ZelkValue& v, ZelkValue (*make)(N)) {
    N n;
    if (!v.isNumber() || !v.get(n)) return false;
    v = make(n);
    return true;
}

// One element of a declared type (a single value, or an item of a list).
bool fitSingle(T type, ZelkValue& v) {
    switch (type) {
        case T::Int:
        case T::TextureInt:
            if (type == T::TextureInt && v.kind() == K::Plugin) return true;
            return fitNumber<int32_t>(v, ZelkValue::fromInt);
        case T::Bool:
            return fitNumber<bool>(v, ZelkValue::fromBool);
        case T::Float:
        case T::TextureFloat:
            if (type == T::TextureFloat && v.kind() == K::Plugin) return true;
            return fitNumber<float>(v, ZelkValue::fromFloat);
        case T::Double:
            return fitNumber<double>(v, ZelkValue::fromDouble);
        case T::Vector:
        case T::TextureVector:
            return v.kind() == K::Vector || (type == T::TextureVector && v.kind() == K::Plugin);
        case T::Color: {
            Color c;
            if (v.kind() != K::Color && v.kind() != K::AColor) return false;
            v.get(c);
            v = ZelkValue::fromColor(c);
            return true;
        }
        case T::AColor:
        case T::Texture: {
            if (type == T::Texture && v.kind() == K::Plugin) return true;
            AColor c;
            if (v.kind() != K::Color && v.kind() != K::AColor) return false;
            v.get(c);
            v = ZelkValue::fromAColor(c);
            return true;
        }
        case T::Matrix:
        case T::TextureMatrix:
            return v.kind() == K::Matrix || (type == T::TextureMatrix && v.kind() == K::Plugin);
        case T::Transform:
        case T::TextureTransform:
            return v.kind() == K::Transform || (type == T::TextureTransform && v.kind() == K::Plugin);
        case T::String:
            return v.kind() == K::String;
        case T::Plugin:
            return v.kind() == K::Plugin;
        case T::List:
            return true;
        case T::Unknown:
            return true;
    }
    return false;
}

// Items of a generic list as one typed array.
template <class E, class Make>
bool listToArray(ZelkValue& v, T itemType, Make make) {
    SharedArray<E> a;
    if (!a.allocate(v.size()) && v.size() != 0) return false;
    for (int32_t i = 0; i < v.size(); ++i) {
        ZelkValue item = v.at(i);
        if (!fitSingle(itemType, item) || !item.get(a[i])) return false;
    }
    v = make(std::move(a));
    return true;
}

bool fitList(T type, ZelkValue& v) {
    switch (type) {
        case T::Int:
        case T::Bool:
            if (v.kind() == K::IntArray) return true;
            return v.kind() == K::List && listToArray<int32_t>(v, T::Int, &ZelkValue::fromIntArray);
        case T::Float:
        case T::Double:
            if (v.kind() == K::FloatArray) return true;
            if (v.kind() == K::IntArray) {
                const SharedArray<int32_t>& ints = *v.intArray();
                SharedArray<float> a;
                if (!a.allocate(ints.count()) && ints.count() != 0) return false;
                for (int32_t i = 0; i < ints.count(); ++i) a[i] = static_cast<float>(ints[i]);
                v = ZelkValue::fromFloatArray(std::move(a));
                return true;
            }
            return v.kind() == K::List && listToArray<float>(v, T::Float, &ZelkValue::fromFloatArray);
        case T::Vector:
            if (v.kind() == K::VectorArray) return true;
            return v.kind() == K::List && listToArray<Vector>(v, T::Vector, &ZelkValue::fromVectorArray);
        case T::Color:
            if (v.kind() == K::ColorArray) return true;
            return v.kind() == K::List && listToArray<Color>(v, T::Color, &ZelkValue::fromColorArray);
        case T::String: {
            if (v.kind() == K::StringArray) return true;
            if (v.kind() != K::List) return false;
            SharedArray<CharString> a;
            if (!a.allocate(v.size()) && v.size() != 0) return false;
            for (int32_t i = 0; i < v.size(); ++i) {
                if (v.at(i).kind() != K::String) return false;
                a[i] = CharString(v.at(i).string());
            }
            v = ZelkValue::fromStringArray(std::move(a));
            return true;
        }
        default: {
            // Lists of other items stay generic lists, each item fitted.
            if (v.kind() != K::List) return false;
            ZelkValue fitted = ZelkValue::list();
            for (int32_t i = 0; i < v.size(); ++i) {
                ZelkValue item = v.at(i);
                if (!fitSingle(type, item)) return false;
                fitted.append(std::move(item));
            }
            v = std::move(fitted);
            return true;
        }
    }
}

}  // namespace

bool fitValueToDeclaration(const ZelkParamDesc& decl, ZelkValue& value, std::string& why) {
    if (decl.isOutput()) {
        why = "it is an output of the plugin";
        return false;
    }
    ZelkValue v = value;
    // A parameter that is one generic list takes no other value: a number there (an instancer's
    // "instances=5") left its plugin nothing to read, without a word. A list's items may be
    // anything, as files write them.
    const bool ok = decl.isList()            ? fitList(decl.type(), v)
                    : decl.type() == T::List ? value.isList()
                                             : fitSingle(decl.type(), v);
    if (!ok) {
        why = std::string(kindName(value.kind())) + " where it takes " +
              (decl.isList() ? "a list, each item " : "") + typeName(decl.type());
        return false;
    }
    value = std::move(v);
    return true;
}

bool fitParameterToDeclaration(const ZelkParamDesc& decl, ZelkValueParam& param, std::string& why) {
    if (!param.isAnimated()) {
        ZelkValue v = param.value();
        if (!fitValueToDeclaration(decl, v, why)) return false;
        param.setValue(std::move(v));
        return true;
    }
    std::vector<std::pair<double, ZelkValue>> keys;
    for (int32_t i = 0; i < param.keyCount(); ++i) {
        ZelkValue v = param.keyValue(i);
        if (!fitValueToDeclaration(decl, v, why)) return false;
        keys.emplace_back(param.keyTime(i), std::move(v));
    }
    param.setValue(ZelkValue());
    for (auto& k : keys) param.addKey(k.first, std::move(k.second));
    return true;
}

}  // namespace TsUtils
