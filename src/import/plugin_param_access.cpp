/*
 * Reads plugin parameters by index, list element and time, and turns them into the renderer's own
 * types. The typed getters share one path: readable() hands out the value object if the parameter
 * is valid and holds the element, otherwise defaultOf() looks for a declared default of an
 * accepted type, and failing that a fixed fallback is returned. Nothing is reported as an error,
 * so a caller cannot tell a fallback from a real value. The collect functions and the lookup by
 * name at the end bypass that path and use neither validity checks nor defaults.
 */
#include "src/import/plugin_param_access.h"

#include <cstdlib>

#include "platform/zelk/constant_texture.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/plugin_parameter.h"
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

// The declaration at the index, or null for a bad index or a plugin without parameter list.
const ZelkParamDesc* declarationAt(ZelkPlugin* plugin, int32_t index) {
    // With three parameters, indexes 0 to 2 pass. The -1 of a failed name lookup gives null here,
    // so it may be passed on unchecked.
    const TsUtils::ZelkParameterListDesc* desc = listDescOf(plugin);
    if (!desc || index < 0 || index >= desc->paramCount()) return nullptr;
    return desc->param(index);
}

// The interface a connection of a texture-typed parameter must offer.
uint64_t connectionInterface(ZelkParameterType type) {
    switch (type) {
        case ZelkParameterType::Texture:
            return TsUtils::kTextureInterfaceID;
        case ZelkParameterType::TextureFloat:
            return TsUtils::kTextureFloatInterfaceID;
        case ZelkParameterType::TextureInt:
            return TsUtils::kTextureIntInterfaceID;
        case ZelkParameterType::TextureVector:
            return TsUtils::kTextureVectorInterfaceID;
        case ZelkParameterType::TextureMatrix:
            return TsUtils::kTextureMatrixInterfaceID;
        case ZelkParameterType::TextureTransform:
            return TsUtils::kTextureTransformInterfaceID;
        default:
            return 0;
    }
}

// The value object when the parameter is valid and holds the element at the time.
ZelkPluginParameter* readable(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    // Validity already implies a non-null value object, which is why it is dereferenced below
    // without another test.
    if (!isPluginParamValid(plugin, index)) return nullptr;
    ZelkPluginParameter* value = pluginParamValue(plugin, index);
    // Only the magnitude of the count matters: -4 admits elements 0 to 3. A count of 0 rejects
    // even element 0, which sends the getters to the default.
    const int32_t count = std::abs(value->getCount(time));
    return element >= 0 && element < count ? value : nullptr;
}

// The declaration's default when it has one and its type is among the given ones.
const ZelkValue* defaultOf(ZelkPlugin* plugin, int32_t index,
                           std::initializer_list<ZelkParameterType> types) {
    // The type must match exactly, nothing is converted between kinds: an Int parameter with
    // default 3 gives 0.0 through the float getter when its value is not readable.
    const ZelkParamDesc* decl = declarationAt(plugin, index);
    if (!decl || !decl->hasDefault()) return nullptr;
    for (ZelkParameterType t : types)
        if (decl->type() == t) return &decl->defaultValue();
    return nullptr;
}

// The offset is narrowed from double to float, so large positions are rounded: 16777217.0 becomes
// 16777216.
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

ZelkPluginParameter* pluginParamValue(ZelkPlugin* plugin, int32_t index) {
    // A declaration proves that the plugin and its parameter list are non-null, so the next line
    // may dereference both.
    if (!declarationAt(plugin, index)) return nullptr;
    return plugin->parameterList()->getParam(int(index));
}

bool isPluginParamValid(ZelkPlugin* plugin, int32_t index, bool useAlternative,
                        uint64_t alternativeInterface) {
    const ZelkParamDesc* decl = declarationAt(plugin, index);
    ZelkPluginParameter* value = decl ? plugin->parameterList()->getParam(int(index)) : nullptr;
    if (!value) return false;
    // A parameter of any other type needs no more than a value object. A texture-typed one must
    // also have a suitable object connected, or the getters use its default.
    if (!TsUtils::isTextureType(decl->type())) return true;
    const char* output = nullptr;
    // Only element 0 at time 0 is examined, whatever element or time the getter was asked for.
    TsUtils::PluginBase* object = value->getPlugin(0, 0.0, &output);
    if (!object) return false;
    if (useAlternative && object->newInterface(alternativeInterface)) return true;
    // A connection through a named output needs an object with the plugin interface. Without an
    // output name the object itself must offer the texture interface of the declared type.
    const uint64_t needed =
        output && *output ? TsUtils::kZelkPluginInterfaceID : connectionInterface(decl->type());
    return object->newInterface(needed) != nullptr;
}

int32_t getPluginParamInt(ZelkPlugin* plugin, int32_t index, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, 0, time)) return v->getInt(0, time);
    int32_t out = 0;
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Int, ZelkParameterType::Bool}))
        d->get(out);
    return out;
}

float getPluginParamFloat(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    // The element selects only within the value. Element 5 of a two-element list yields the
    // declared default, the same one for every element out of range.
    if (ZelkPluginParameter* v = readable(plugin, index, element, time)) return v->getFloat(element, time);
    float out = 0.0f;
    if (const ZelkValue* d =
            defaultOf(plugin, index,
                      {ZelkParameterType::Float, ZelkParameterType::TextureFloat, ZelkParameterType::Double}))
        d->get(out);  // a double default is narrowed
    return out;
}

double getPluginParamDouble(ZelkPlugin* plugin, int32_t index, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, 0, time)) return v->getDouble(0, time);
    double out = 0.0;
    if (const ZelkValue* d =
            defaultOf(plugin, index,
                      {ZelkParameterType::Float, ZelkParameterType::TextureFloat, ZelkParameterType::Double}))
        d->get(out);
    return out;
}

// A texture parameter with nothing connected is not valid, so its declared default colour is what
// comes back.
Color getPluginParamColor(ZelkPlugin* plugin, int32_t index, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, 0, time)) return v->getColor(0, time);
    Color out;
    if (const ZelkValue* d = defaultOf(
            plugin, index, {ZelkParameterType::Color, ZelkParameterType::AColor, ZelkParameterType::Texture}))
        d->get(out);  // a colour with alpha gives its first three components
    return out;
}

AColor getPluginParamAColor(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, element, time)) return v->getAColor(element, time);
    // The fallback is opaque black, not transparent.
    AColor out{0.0f, 0.0f, 0.0f, 1.0f};
    if (const ZelkValue* d = defaultOf(
            plugin, index, {ZelkParameterType::Color, ZelkParameterType::AColor, ZelkParameterType::Texture}))
        d->get(out);  // a colour gets alpha 1
    return out;
}

Vector getPluginParamVector(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, element, time)) return v->getVector(element, time);
    Vector out;
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Vector})) d->get(out);
    return out;
}

Matrix getPluginParamMatrix(ZelkPlugin* plugin, int32_t index, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, 0, time)) return v->getMatrix(0, time);
    // Matrix and Transform defaults are looked up separately because they are read into different
    // types. Of a Transform only the matrix part is kept, its offset is dropped.
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Matrix})) {
        Matrix m = Matrix::identity();
        d->get(m);
        return m;
    }
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Transform})) {
        // The qualified name matters: plain Transform is the renderer's type here, not the SDK's.
        TsUtils::Transform t;
        if (d->get(t)) return TsUtils::toMatrix(t.matrix);
    }
    return Matrix::identity();
}

Transform getPluginParamTransform(ZelkPlugin* plugin, int32_t index, const Transform* pre, double time) {
    Transform v;
    if (ZelkPluginParameter* p = readable(plugin, index, 0, time)) {
        TsUtils::Transform t = p->getTransform(0, time);
        v = fromSdk(TsUtils::toMatrix(t.matrix), t.offset);
    } else if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::Matrix})) {
        d->get(v.m);  // a matrix has a zero offset
    } else if (const ZelkValue* d2 = defaultOf(plugin, index, {ZelkParameterType::Transform})) {
        TsUtils::Transform t;
        if (d2->get(t)) v = fromSdk(TsUtils::toMatrix(t.matrix), t.offset);
    }
    // With pre given, the result applies pre first and the parameter's transform after it. If the
    // parameter scales by 2 and offsets x by 1, and pre offsets x by 3, the combined x offset is 2
    // * 3 + 1 = 7.
    if (!pre) return v;
    Transform r;
    for (int c = 0; c < 3; ++c) r.m.col[c] = mul(v.m, pre->m.col[c]);
    // The offset of pre has to go through the parameter's matrix before the parameter's own offset
    // is added; adding the two directly would give 4 in the example above.
    const Vector o = mul(v.m, pre->offs);
    r.offs = Vector{o.x + v.offs.x, o.y + v.offs.y, o.z + v.offs.z};
    return r;
}

const char* getPluginParamString(ZelkPlugin* plugin, int32_t index, int32_t element, double time) {
    if (ZelkPluginParameter* v = readable(plugin, index, element, time)) {
        const char* s = v->getString(element, time);
        // A readable value whose string is null gives an empty string at once and does not fall
        // back to the default. No path of this getter returns null.
        return s ? s : "";
    }
    if (const ZelkValue* d = defaultOf(plugin, index, {ZelkParameterType::String}))
        if (d->string()) return d->string();
    return "";
}

void collectPluginListParam(TsUtils::Table<ZelkPlugin*>& out, ZelkPluginParameter* list) {
    if (!list) return;
    const int32_t count = std::abs(list->getCount(0.0));
    // Entries are appended without clearing the table, and results are not filtered, so element i
    // stays at position i after whatever the table held. Users of the table must allow for null
    // entries.
    for (int32_t i = 0; i < count; ++i) out.add(TsUtils::pluginOfObject(list->getPlugin(i, 0.0, nullptr)));
}

void collectPluginStringListParam(TsUtils::Table<TsUtils::CharString>& out, ZelkPluginParameter* list,
                                  double time) {
    if (!list) return;
    const int32_t count = std::abs(list->getCount(time));
    for (int32_t i = 0; i < count; ++i) {
        const char* s = list->getString(i, time);
        // A null string still adds an empty entry, which keeps positions in step with the list.
        out.add(TsUtils::CharString(s ? s : ""));
    }
}

ZelkPlugin* getPluginParamPluginByName(ZelkPlugin* plugin, const char* name, const char** output) {
    // Cleared before the early returns, so a failed lookup never leaves the caller with an old
    // output name.
    if (output) *output = nullptr;
    if (!plugin || !name) return nullptr;
    ZelkPluginParameter* value = plugin->getParameter(name);
    if (!value) return nullptr;
    const char* out = nullptr;
    ZelkPlugin* target = TsUtils::pluginOfObject(value->getPlugin(0, 0.0, &out));
    // The output name is passed on only together with a plugin; a connected object that yields
    // none leaves it null.
    if (target && output) *output = out;
    return target;
}

}  // namespace nebx
