#include "platform/zelk/param_value_layout.h"

#include <cstring>

#include "platform/zelk/value.h"
#include "sdkutils/base/plugin_base.h"

namespace TsUtils {

namespace {

// Reads the bytes front to back; every read checks what is left first.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    bool take(void* out, size_t n) {
        if (n > m_left) return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        m_left -= n;
        return true;
    }
    template <class T>
    bool get(T& out) {
        return take(&out, sizeof(T));
    }
    bool floats(float* out, int n) { return take(out, sizeof(float) * size_t(n)); }
    // A counted byte run, not copied; its end lies inside the bytes.
    bool run(const char*& text, uint32_t& length) {
        if (!get(length) || length > m_left) return false;
        text = reinterpret_cast<const char*>(m_p);
        m_p += length;
        m_left -= length;
        return true;
    }
    size_t left() const { return m_left; }

private:
    const uint8_t* m_p;
    size_t m_left;
};

bool readString(Reader& r, CharString& out) {
    const char* text;
    uint32_t length;
    if (!r.run(text, length)) return false;
    out = CharString(text, length);
    return true;
}

bool readPlugin(Reader& r, ZelkValue& out, PluginIdResolver* resolver) {
    uint64_t id;
    const char* output;
    uint32_t length;
    if (!r.get(id) || !r.run(output, length)) return false;
    Plugin* plugin = id != 0 && resolver ? resolver->pluginById(id) : nullptr;
    const std::string outputName(output, length);
    out = ZelkValue::fromPlugin(plugin, plugin ? plugin->getPluginName() : nullptr,
                                length ? outputName.c_str() : nullptr);
    return true;
}

bool readValue(Reader& r, ZelkParameterType type, ZelkValue& out, PluginIdResolver* resolver, int depth);

// Bare elements of one type into a typed array: the count was checked against the bytes.
template <class T, class Make>
bool readArray(Reader& r, uint32_t count, size_t elementSize, ZelkValue& out, Make make) {
    if (size_t(count) > r.left() / elementSize) return false;
    SharedArray<T> items;
    if (count && !items.allocate(int32_t(count))) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!r.take(&items[int32_t(i)], elementSize)) return false;
    out = make(std::move(items));
    return true;
}

// The vector, colour and matrix types are their floats, read and written whole.
static_assert(sizeof(Vector) == 12 && sizeof(Color) == 12 && sizeof(AColor) == 16 && sizeof(Matrix) == 36);

// A value of a kind held by value, from its bytes (as putPlain writes it).
template <class T, class Make>
bool readPlain(Reader& r, ZelkValue& out, Make make) {
    T v;
    if (!r.get(v)) return false;
    out = make(v);
    return true;
}

bool readList(Reader& r, ZelkValue& out, PluginIdResolver* resolver, int depth) {
    if (depth >= ParamValueLayout::kMaxListDepth) return false;
    int32_t elementType;
    uint32_t count;
    if (!r.get(elementType) || !r.get(count)) return false;
    // Every element takes at least one byte, a mixed one at least four.
    if (count > 0x7FFFFFFF || size_t(count) > r.left()) return false;
    const auto type = ZelkParameterType(elementType);
    switch (type) {
        case ZelkParameterType::Int:
            return readArray<int32_t>(r, count, 4, out, ZelkValue::fromIntArray);
        case ZelkParameterType::Float:
            return readArray<float>(r, count, 4, out, ZelkValue::fromFloatArray);
        case ZelkParameterType::Vector:
            return readArray<Vector>(r, count, 12, out, ZelkValue::fromVectorArray);
        case ZelkParameterType::Color:
            return readArray<Color>(r, count, 12, out, ZelkValue::fromColorArray);
        case ZelkParameterType::String: {
            // Each text carries at least its four-byte count.
            if (size_t(count) > r.left() / 4) return false;
            SharedArray<CharString> items;
            if (count && !items.allocate(int32_t(count))) return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!readString(r, items[int32_t(i)])) return false;
            out = ZelkValue::fromStringArray(std::move(items));
            return true;
        }
        default:
            break;
    }
    if (elementType == ParamValueLayout::kListMixed && size_t(count) > r.left() / 4) return false;
    ZelkValue list = ZelkValue::list();
    for (uint32_t i = 0; i < count; ++i) {
        ZelkParameterType itemType = type;
        if (elementType == ParamValueLayout::kListMixed) {
            int32_t t;
            if (!r.get(t)) return false;
            itemType = ZelkParameterType(t);
        }
        ZelkValue item;
        if (!readValue(r, itemType, item, resolver, depth + 1)) return false;
        list.append(std::move(item));
    }
    out = std::move(list);
    return true;
}

bool readValue(Reader& r, ZelkParameterType type, ZelkValue& out, PluginIdResolver* resolver, int depth) {
    switch (type) {
        case ZelkParameterType::Int:
            return readPlain<int32_t>(r, out, ZelkValue::fromInt);
        case ZelkParameterType::Float:
            return readPlain<float>(r, out, ZelkValue::fromFloat);
        case ZelkParameterType::Double:
            return readPlain<double>(r, out, ZelkValue::fromDouble);
        case ZelkParameterType::Bool:
            return readPlain<int32_t>(r, out, [](int32_t v) { return ZelkValue::fromBool(v != 0); });
        case ZelkParameterType::Vector:
            return readPlain<Vector>(r, out, ZelkValue::fromVector);
        case ZelkParameterType::Color:
            return readPlain<Color>(r, out, ZelkValue::fromColor);
        case ZelkParameterType::AColor:
            return readPlain<AColor>(r, out, ZelkValue::fromAColor);
        case ZelkParameterType::Matrix:
            return readPlain<Matrix>(r, out, ZelkValue::fromMatrix);
        case ZelkParameterType::Transform: {
            float f[12];
            if (!r.floats(f, 12)) return false;
            Matrix m;
            std::memcpy(&m, f, sizeof m);
            const double offset[3] = {f[9], f[10], f[11]};
            out = ZelkValue::fromTransform(m, offset);
            return true;
        }
        case ZelkParameterType::String: {
            const char* text;
            uint32_t length;
            if (!r.run(text, length)) return false;
            out = ZelkValue::fromString(std::string(text, length).c_str());
            return true;
        }
        case ZelkParameterType::Plugin:
            return readPlugin(r, out, resolver);
        case ZelkParameterType::List:
            return readList(r, out, resolver, depth);
        default:
            break;
    }
    const ZelkParameterType constant = ParamValueLayout::textureConstantType(type);
    if (constant == ZelkParameterType::Unknown) return false;
    uint8_t form;
    if (!r.get(form)) return false;
    if (form == ParamValueLayout::kTextureConstant) return readValue(r, constant, out, resolver, depth);
    if (form == ParamValueLayout::kTexturePlugin) return readPlugin(r, out, resolver);
    return false;
}

// ---- Encoding

template <class T>
void put(std::string& out, const T& v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

void putRun(std::string& out, const char* text) {
    const uint32_t length = text ? uint32_t(std::strlen(text)) : 0;
    put(out, length);
    if (length) out.append(text, length);
}

template <class T>
void putArray(std::string& out, ZelkParameterType element, const SharedArray<T>* items) {
    put(out, int32_t(element));
    const uint32_t count = items ? uint32_t(items->count()) : 0;
    put(out, count);
    if (count) out.append(reinterpret_cast<const char*>(items->data()), sizeof(T) * count);
}

// A value of a kind held by value, as its bytes.
template <class T>
bool putPlain(const ZelkValue& v, std::string& out, ZelkParameterType& type, ZelkParameterType is) {
    T x{};
    v.get(x);
    put(out, x);
    type = is;
    return true;
}

bool writeValue(const ZelkValue& v, std::string& out, ZelkParameterType& type) {
    using K = ZelkValue::Kind;
    switch (v.kind()) {
        case K::Int:
            return putPlain<int32_t>(v, out, type, ZelkParameterType::Int);
        case K::Float:
            return putPlain<float>(v, out, type, ZelkParameterType::Float);
        case K::Double:
            return putPlain<double>(v, out, type, ZelkParameterType::Double);
        case K::Bool: {
            bool x = false;
            v.get(x);
            put(out, int32_t(x ? 1 : 0));
            type = ZelkParameterType::Bool;
            return true;
        }
        case K::Vector:
            return putPlain<Vector>(v, out, type, ZelkParameterType::Vector);
        case K::Color:
            return putPlain<Color>(v, out, type, ZelkParameterType::Color);
        case K::AColor:
            return putPlain<AColor>(v, out, type, ZelkParameterType::AColor);
        case K::Matrix:
            return putPlain<Matrix>(v, out, type, ZelkParameterType::Matrix);
        case K::Transform: {
            Transform t;
            v.get(t);
            put(out, t.matrix);
            for (double o : t.offset) put(out, float(o));
            type = ZelkParameterType::Transform;
            return true;
        }
        case K::String:
            putRun(out, v.string());
            type = ZelkParameterType::String;
            return true;
        case K::Plugin: {
            auto* plugin = dynamic_cast<Plugin*>(v.plugin());
            put(out, uint64_t(plugin ? plugin->getPluginID() : 0));
            putRun(out, v.pluginOutput());
            type = ZelkParameterType::Plugin;
            return true;
        }
        case K::List: {
            put(out, int32_t(ParamValueLayout::kListMixed));
            put(out, uint32_t(v.size()));
            for (int32_t i = 0; i < v.size(); ++i) {
                const size_t at = out.size();
                put(out, int32_t(0));
                ZelkParameterType itemType;
                if (!writeValue(v.at(i), out, itemType)) {
                    // An element without a layout travels as an empty generic list.
                    out.resize(at);
                    put(out, int32_t(ZelkParameterType::List));
                    put(out, int32_t(ParamValueLayout::kListMixed));
                    put(out, uint32_t(0));
                    continue;
                }
                const int32_t t = int32_t(itemType);
                std::memcpy(&out[at], &t, 4);
            }
            type = ZelkParameterType::List;
            return true;
        }
        case K::IntArray:
            putArray(out, ZelkParameterType::Int, v.intArray());
            break;
        case K::FloatArray:
            putArray(out, ZelkParameterType::Float, v.floatArray());
            break;
        case K::VectorArray:
            putArray(out, ZelkParameterType::Vector, v.vectorArray());
            break;
        case K::ColorArray:
            putArray(out, ZelkParameterType::Color, v.colorArray());
            break;
        case K::StringArray: {
            const SharedArray<CharString>* items = v.stringArray();
            put(out, int32_t(ZelkParameterType::String));
            put(out, uint32_t(items ? items->count() : 0));
            if (items)
                for (const CharString& s : *items) putRun(out, s.c_str());
            break;
        }
        default:
            return false;
    }
    type = ZelkParameterType::List;
    return true;
}

}  // namespace

bool decodeParamValue(const void* data, size_t size, ZelkParameterType type, ZelkValue& out,
                      PluginIdResolver* resolver) {
    if (!data && size) return false;
    Reader r(static_cast<const uint8_t*>(data), size);
    ZelkValue value;
    if (!readValue(r, type, value, resolver, 0) || r.left() != 0) return false;
    out = std::move(value);
    return true;
}

bool encodeParamValue(const ZelkValue& value, std::string& out, ZelkParameterType& type) {
    const size_t at = out.size();
    if (writeValue(value, out, type)) return true;
    out.resize(at);
    return false;
}

}  // namespace TsUtils
