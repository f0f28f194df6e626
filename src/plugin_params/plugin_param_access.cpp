#include "src/plugin_params/plugin_param_access.h"

#include <cstdlib>
#include <cstring>

#include "platform/zelk/constant_texture.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"

namespace nebx {

using TsUtils::AColor;
using TsUtils::Color;
using TsUtils::Matrix;
using TsUtils::Vector;
using TsUtils::ZelkParamDesc;
using TsUtils::ZelkParameterType;
using TsUtils::ZelkPluginParameter;
using TsUtils::ZelkValue;

namespace {

const TsUtils::ZelkParameterListDesc* listDescOf(ZelkPlugin* plugin) {
    if (!plugin || !plugin->parameterList()) return nullptr;
    return &plugin->parameterList()->desc();
}

// The value object of a valid parameter (see isPluginParamValid), else null.
ZelkPluginParameter* validParamValue(ZelkPlugin* plugin, int32_t index, bool useAlternative = false,
                                     uint64_t alternativeInterface = 0) {
    const ZelkParamDesc* decl = pluginParamDeclaration(plugin, index);
    ZelkPluginParameter* value = decl ? plugin->parameterList()->getParam(int(index)) : nullptr;
    if (!value || !TsUtils::isTextureType(decl->type())) return value;
    const char* output = nullptr;
    TsUtils::PluginBase* object = value->getPlugin(0, 0.0, &output);
    if (!object) return nullptr;
    if (useAlternative && object->newInterface(alternativeInterface)) return value;
    const uint64_t needed =
        output && *output ? TsUtils::kZelkPluginInterfaceID : TsUtils::textureInterfaceOf(decl->type());
    return object->newInterface(needed) ? value : nullptr;
}

// The value object when the parameter is valid and holds the element at the time.
ZelkPluginParameter* readable(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    ZelkPluginParameter* value = validParamValue(plugin, index);
    if (!value) return nullptr;
    const int32_t count = std::abs(value->getCount(time));
    return element >= 0 && element < count ? value : nullptr;
}

// Element i of a parameter object made elsewhere than in a parsed scene, as a value of the
// kind its type code names.
ZelkValue madeElement(ZelkPluginParameter& p, int32_t i, double t) {
    switch (static_cast<ZelkParameterType>(p.getType(i, t))) {
        case ZelkParameterType::Int:
        case ZelkParameterType::TextureInt:
            return ZelkValue::fromInt(p.getInt(i, t));
        case ZelkParameterType::Bool:
            return ZelkValue::fromBool(p.getBool(i, t) != 0);
        case ZelkParameterType::Float:
        case ZelkParameterType::TextureFloat:
            return ZelkValue::fromFloat(p.getFloat(i, t));
        case ZelkParameterType::Double:
            return ZelkValue::fromDouble(p.getDouble(i, t));
        case ZelkParameterType::Color:
            return ZelkValue::fromColor(p.getColor(i, t));
        case ZelkParameterType::AColor:
        case ZelkParameterType::Texture:
            return ZelkValue::fromAColor(p.getAColor(i, t));
        case ZelkParameterType::Vector:
        case ZelkParameterType::TextureVector:
            return ZelkValue::fromVector(p.getVector(i, t));
        case ZelkParameterType::Matrix:
        case ZelkParameterType::TextureMatrix:
            return ZelkValue::fromMatrix(p.getMatrix(i, t));
        case ZelkParameterType::Transform:
        case ZelkParameterType::TextureTransform:
            return ZelkValue::fromTransform(p.getTransform(i, t));
        case ZelkParameterType::String:
            return ZelkValue::fromString(p.getString(i, t));
        default:
            return ZelkValue();
    }
}

// The element as a value of its own kind: a parsed value holds it, a parameter object made
// elsewhere gives it through the getter its type code names.
ZelkValue elementValue(ZelkPluginParameter& p, int32_t i, double t) {
    if (auto* parsed = dynamic_cast<TsUtils::ZelkValueParam*>(&p)) return parsed->elementAt(i, t);
    return madeElement(p, i, t);
}

// An element's value as the getters' types; false when it does not convert (a plugin never
// does). Numbers read each other, a colour reads as a colour with alpha 1 and back, a number
// read as a colour is grey, a transform read as a matrix gives its matrix and a matrix read
// as a transform has a zero offset.
template <class T>
bool convert(const ZelkValue& v, T& out) {
    return v.get(out);
}
bool convert(const ZelkValue& v, Color& out) {
    float f;
    if (v.get(out)) return true;
    if (!v.get(f)) return false;
    out = Color{f, f, f};
    return true;
}
bool convert(const ZelkValue& v, AColor& out) {
    float f;
    if (v.get(out)) return true;
    if (!v.get(f)) return false;
    out = AColor{f, f, f, 1.0f};
    return true;
}
bool convert(const ZelkValue& v, Matrix& out) {
    TsUtils::Transform t;
    if (v.get(out)) return true;
    if (!v.get(t)) return false;
    out = TsUtils::toMatrix(t.matrix);
    return true;
}
bool convert(const ZelkValue& v, TsUtils::Transform& out) {
    Matrix m;
    if (v.get(out)) return true;
    if (!v.get(m)) return false;
    out = TsUtils::makeTransform(m, Vector{});
    return true;
}

// The plugin's own value of the element, when the parameter is valid, holds the element and
// its value converts; out is left as it is otherwise. Parsed values and parameter objects made
// elsewhere read alike, whatever conversions the objects' own getters make.
template <class T>
bool readOwn(ZelkPlugin* plugin, int32_t index, int32_t element, double time, T& out) {
    ZelkPluginParameter* value = readable(plugin, index, element, time);
    return value && convert(elementValue(*value, element, time), out);
}

// The declaration's default when it has one and its type is among the given ones.
const ZelkValue* defaultOf(ZelkPlugin* plugin, int32_t index,
                           std::initializer_list<ZelkParameterType> types) {
    const ZelkParamDesc* decl = pluginParamDeclaration(plugin, index);
    if (!decl || !decl->hasDefault()) return nullptr;
    for (ZelkParameterType t : types)
        if (decl->type() == t) return &decl->defaultValue();
    return nullptr;
}

// The plugin that element 0 of the value connects to at time 0, with the output it names.
ZelkPlugin* connectedPlugin(ZelkPluginParameter* value, const char** output) {
    if (output) *output = nullptr;
    if (!value) return nullptr;
    const char* out = nullptr;
    ZelkPlugin* target = TsUtils::pluginOfObject(value->getPlugin(0, 0.0, &out));
    if (target && output) *output = out;
    return target;
}

Transform fromSdk(const Matrix& m, const double offset[3]) {
    Transform t;
    t.m = m;
    t.offs = Vector{float(offset[0]), float(offset[1]), float(offset[2])};
    return t;
}

}  // namespace

int32_t findPluginParamIndex(ZelkPlugin* plugin, const char* name) {
    const TsUtils::ZelkParameterListDesc* desc = listDescOf(plugin);
    return desc && name ? desc->findParamDefIndex(name) : -1;
}

const ZelkParamDesc* pluginParamDeclaration(ZelkPlugin* plugin, int32_t index) {
    const TsUtils::ZelkParameterListDesc* desc = listDescOf(plugin);
    if (!desc || index < 0 || index >= desc->paramCount()) return nullptr;
    return desc->param(index);
}

ZelkPluginParameter* pluginParamValue(ZelkPlugin* plugin, int32_t index) {
    if (!pluginParamDeclaration(plugin, index)) return nullptr;
    return plugin->parameterList()->getParam(int(index));
}

bool isPluginParamValid(ZelkPlugin* plugin, int32_t index, bool useAlternative,
                        uint64_t alternativeInterface) {
    return validParamValue(plugin, index, useAlternative, alternativeInterface) != nullptr;
}

bool isPluginParamAnimated(ZelkPlugin* plugin, int32_t index) {
    ZelkPluginParameter* value = pluginParamValue(plugin, index);
    auto* keys = value ? static_cast<TsUtils::ZelkAnimatedParamInterface*>(
                             value->newInterface(TsUtils::kAnimatedParamInterfaceID))
                       : nullptr;
    return keys && keys->keyCount() > 1;
}

int32_t getPluginParamInt(ZelkPlugin* plugin, int32_t index, double time) {
    int32_t out = 0;
    if (readOwn(plugin, index, 0, time, out)) return out;
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Int, ZelkParameterType::Bool}))
        d->get(out);
    return out;
}

float getPluginParamFloat(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    float out = 0.0f;
    if (readOwn(plugin, index, element, time, out)) return out;
    if (const ZelkValue* d =
            defaultOf(plugin, index,
                      {ZelkParameterType::Float, ZelkParameterType::TextureFloat, ZelkParameterType::Double}))
        d->get(out);  // a double default is narrowed
    return out;
}

double getPluginParamDouble(ZelkPlugin* plugin, int32_t index, double time) {
    double out = 0.0;
    if (readOwn(plugin, index, 0, time, out)) return out;
    if (const ZelkValue* d =
            defaultOf(plugin, index,
                      {ZelkParameterType::Float, ZelkParameterType::TextureFloat, ZelkParameterType::Double}))
        d->get(out);
    return out;
}

Color getPluginParamColor(ZelkPlugin* plugin, int32_t index, double time) {
    Color out;
    if (readOwn(plugin, index, 0, time, out)) return out;
    if (const ZelkValue* d = defaultOf(
            plugin, index, {ZelkParameterType::Color, ZelkParameterType::AColor, ZelkParameterType::Texture}))
        d->get(out);  // a colour with alpha gives its first three components
    return out;
}

AColor getPluginParamAColor(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    AColor out{0.0f, 0.0f, 0.0f, 1.0f};
    if (readOwn(plugin, index, element, time, out)) return out;
    if (const ZelkValue* d = defaultOf(
            plugin, index, {ZelkParameterType::Color, ZelkParameterType::AColor, ZelkParameterType::Texture}))
        d->get(out);  // a colour gets alpha 1
    return out;
}

Vector getPluginParamVector(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    Vector out;
    if (readOwn(plugin, index, element, time, out)) return out;
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Vector})) d->get(out);
    return out;
}

Matrix getPluginParamMatrix(ZelkPlugin* plugin, int32_t index, double time) {
    Matrix m = Matrix::identity();
    if (readOwn(plugin, index, 0, time, m)) return m;
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Matrix})) {
        d->get(m);
        return m;
    }
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Transform})) {
        TsUtils::Transform t;
        if (d->get(t)) return TsUtils::toMatrix(t.matrix);
    }
    return Matrix::identity();
}

Transform getPluginParamTransform(ZelkPlugin* plugin, int32_t index, const Transform* pre, double time) {
    Transform v;
    TsUtils::Transform own;
    if (readOwn(plugin, index, 0, time, own)) {
        v = fromSdk(TsUtils::toMatrix(own.matrix), own.offset);
    } else if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Matrix})) {
        d->get(v.m);  // a matrix has a zero offset
    } else if (const ZelkValue* d2 = defaultOf(plugin, index, {ZelkParameterType::Transform})) {
        TsUtils::Transform t;
        if (d2->get(t)) v = fromSdk(TsUtils::toMatrix(t.matrix), t.offset);
    }
    if (!pre) return v;
    Transform r;
    for (int c = 0; c < 3; ++c) r.m.col[c] = mul(v.m, pre->m.col[c]);
    const Vector o = mul(v.m, pre->offs);
    r.offs = Vector{o.x + v.offs.x, o.y + v.offs.y, o.z + v.offs.z};
    return r;
}

const char* getPluginParamString(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, element, time))
        if (const char* s = v->getString(element, time)) return s;
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::String}))
        if (d->string()) return d->string();
    return "";
}

void collectPluginListParam(TsUtils::Table<ZelkPlugin*>& out, ZelkPluginParameter* list) {
    if (!list) return;
    const int32_t count = std::abs(list->getCount(0.0));
    for (int32_t i = 0; i < count; ++i) out.add(TsUtils::pluginOfObject(list->getPlugin(i, 0.0, nullptr)));
}

void collectPluginStringListParam(TsUtils::Table<TsUtils::CharString>& out, ZelkPluginParameter* list,
                                  double time) {
    if (!list) return;
    const int32_t count = std::abs(list->getCount(time));
    for (int32_t i = 0; i < count; ++i) {
        const char* s = list->getString(i, time);
        out.add(TsUtils::CharString(s ? s : ""));
    }
}

ZelkPlugin* getPluginParamPlugin(ZelkPlugin* plugin, int32_t index, const char** output) {
    return connectedPlugin(pluginParamValue(plugin, index), output);
}

ZelkPlugin* getPluginParamPluginByName(ZelkPlugin* plugin, const char* name, const char** output) {
    return connectedPlugin(plugin && name ? plugin->getParameter(name) : nullptr, output);
}

namespace plugin_names {

const char* nameOf(ZelkPlugin* plugin) {
    return plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
}

bool isType(ZelkPlugin* plugin, const char* type) {
    const char* name = plugin ? TsUtils::getPluginTypeName(plugin) : nullptr;
    return name && std::strcmp(name, type) == 0;
}

}  // namespace plugin_names

}  // namespace nebx
