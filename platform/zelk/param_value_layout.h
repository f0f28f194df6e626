// The byte layout of a parameter value as change buffers carry it, one layout per
// ZelkParameterType. Everything is little-endian and packed; param_value_layout.json beside
// this header says the same for peers written in other languages, and a test keeps the two
// equal.
//
//   Int            i32
//   Float          f32
//   Double         f64
//   Bool           i32 (0 false, anything else true)
//   Vector, Color  3 x f32
//   AColor         4 x f32 (r, g, b, a)
//   Matrix         9 x f32, column after column
//   Transform      12 x f32: the matrix's nine, then the translation (floats 10 to 12)
//   String         u32 byte count n, n bytes of UTF-8 without terminator
//   Plugin         u64 plugin id (0: none), u32 byte count n, n bytes of the output name
//                  (n = 0: the plugin itself)
//   Texture kinds  u8 form: 0 a constant of the kind's value type follows (Texture an
//                  AColor, TextureFloat a Float, TextureInt an Int, TextureVector a Vector,
//                  TextureMatrix a Matrix, TextureTransform a Transform); 1 a Plugin follows
//   List           i32 element type, u32 count, then count elements. An element type of
//                  Int, Float, Vector, Color or String makes a typed array of bare values;
//                  kListMixed (-1) makes a generic list whose every element starts with its
//                  own i32 type; any other type is a generic list of bare values of it.
//                  Lists nest at most kMaxListDepth deep.
//
// The decoder checks every count against the bytes it was given and reads nothing past them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/zelk/parameter_type.h"
#include "platform/zelk/zelk_api.h"

namespace TsUtils {

class ZelkValue;
class Plugin;

namespace ParamValueLayout {

constexpr int32_t kListMixed = -1;
constexpr int32_t kMaxListDepth = 32;
constexpr uint8_t kTextureConstant = 0;
constexpr uint8_t kTexturePlugin = 1;

// The fixed size of a type's value in bytes; 0 for the kinds whose size depends on the value
// (String, Plugin, the texture kinds, List) and for unknown types.
constexpr size_t fixedSize(ZelkParameterType type) {
    switch (type) {
        case ZelkParameterType::Int:
        case ZelkParameterType::Float:
        case ZelkParameterType::Bool:
            return 4;
        case ZelkParameterType::Double:
            return 8;
        case ZelkParameterType::Vector:
        case ZelkParameterType::Color:
            return 12;
        case ZelkParameterType::AColor:
            return 16;
        case ZelkParameterType::Matrix:
            return 36;
        case ZelkParameterType::Transform:
            return 48;
        default:
            return 0;
    }
}

// The value type a texture kind's constant has; Unknown for other types.
constexpr ZelkParameterType textureConstantType(ZelkParameterType type) {
    switch (type) {
        case ZelkParameterType::Texture:
            return ZelkParameterType::AColor;
        case ZelkParameterType::TextureFloat:
            return ZelkParameterType::Float;
        case ZelkParameterType::TextureInt:
            return ZelkParameterType::Int;
        case ZelkParameterType::TextureVector:
            return ZelkParameterType::Vector;
        case ZelkParameterType::TextureMatrix:
            return ZelkParameterType::Matrix;
        case ZelkParameterType::TextureTransform:
            return ZelkParameterType::Transform;
        default:
            return ZelkParameterType::Unknown;
    }
}

}  // namespace ParamValueLayout

// Resolves the plugin ids of Plugin values while decoding; null for an unknown id.
class PluginIdResolver {
public:
    virtual Plugin* pluginById(uint64_t id) = 0;

protected:
    ~PluginIdResolver() = default;
};

// Decodes one value of the type from exactly size bytes (trailing bytes are an error too).
// False, with out untouched, when the bytes do not hold a whole value of the type. resolver
// may be null: plugin references then keep no plugin.
ZELK_API bool decodeParamValue(const void* data, size_t size, ZelkParameterType type, ZelkValue& out,
                               PluginIdResolver* resolver = nullptr);

}  // namespace TsUtils

namespace TsUtils {

// Appends the value in the layout above, as the type its kind stands for (a typed array as
// a List of that element type, a generic list as a mixed List). False for a value without a
// layout (None); nothing is appended then. The type written goes to type.
ZELK_API bool encodeParamValue(const ZelkValue& value, std::string& out, ZelkParameterType& type);

}  // namespace TsUtils
