#include "platform/zelk/value.h"

#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace TsUtils {

namespace {

struct StringPayload {
    std::string text;
};

struct PluginPayload {
    PluginBase* plugin = nullptr;
    bool hasName = false;
    std::string name;
    std::string output;  // empty: the plugin itself
};

using ListPayload = std::vector<ZelkValue>;

// The kinds a value keeps on the heap, each with the type of its payload.
template <ZelkValue::Kind K, class T>
struct HeapKind {
    static constexpr ZelkValue::Kind kind = K;
    using type = T;
};
using K = ZelkValue::Kind;
using HeapKinds =
    std::tuple<HeapKind<K::Matrix, Matrix>, HeapKind<K::Transform, Transform>,
               HeapKind<K::String, StringPayload>, HeapKind<K::Plugin, PluginPayload>,
               HeapKind<K::List, ListPayload>, HeapKind<K::IntArray, SharedArray<int32_t>>,
               HeapKind<K::FloatArray, SharedArray<float>>, HeapKind<K::VectorArray, SharedArray<Vector>>,
               HeapKind<K::ColorArray, SharedArray<Color>>,
               HeapKind<K::StringArray, SharedArray<CharString>>>;

// Calls f(HeapKind<kind, T>{}) for the kind's entry of HeapKinds; false for the kinds held in
// place.
template <class F>
bool forHeapType(ZelkValue::Kind kind, F&& f) {
    return std::apply([&](auto... entry) { return ((entry.kind == kind && (f(entry), true)) || ...); },
                      HeapKinds{});
}

const ZelkValue& noneValue() {
    static const ZelkValue none;
    return none;
}

}  // namespace

ZelkValue::ZelkValue(const ZelkValue& other) : m_kind(Kind::None) {
    m_u.heap = nullptr;
    copyFrom(other);
}

ZelkValue::ZelkValue(ZelkValue&& other) noexcept : m_kind(other.m_kind), m_u(other.m_u) {
    other.m_kind = Kind::None;
    other.m_u.heap = nullptr;
}

ZelkValue& ZelkValue::operator=(const ZelkValue& other) {
    if (this != &other) {
        ZelkValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

ZelkValue& ZelkValue::operator=(ZelkValue&& other) noexcept {
    if (this != &other) {
        destroy();
        m_kind = other.m_kind;
        m_u = other.m_u;
        other.m_kind = Kind::None;
        other.m_u.heap = nullptr;
    }
    return *this;
}

ZelkValue::~ZelkValue() { destroy(); }

void ZelkValue::destroy() noexcept {
    forHeapType(m_kind, [this](auto tag) { delete static_cast<typename decltype(tag)::type*>(m_u.heap); });
    m_kind = Kind::None;
    m_u.heap = nullptr;
}

void ZelkValue::copyFrom(const ZelkValue& other) {
    void* heap = nullptr;
    const bool onHeap = forHeapType(other.m_kind, [&](auto tag) {
        using T = typename decltype(tag)::type;
        // A string value without text keeps no payload.
        if (other.m_u.heap) heap = new T(*static_cast<const T*>(other.m_u.heap));
    });
    m_kind = other.m_kind;
    if (onHeap)
        m_u.heap = heap;
    else
        m_u = other.m_u;
}

ZelkValue ZelkValue::onHeap(Kind kind, void* payload) {
    ZelkValue r;
    r.m_u.heap = payload;
    r.m_kind = kind;
    return r;
}

ZelkValue ZelkValue::fromInt(int32_t v) {
    ZelkValue r;
    r.m_kind = Kind::Int;
    r.m_u.i = v;
    return r;
}

ZelkValue ZelkValue::fromFloat(float v) {
    ZelkValue r;
    r.m_kind = Kind::Float;
    r.m_u.f = v;
    return r;
}

ZelkValue ZelkValue::fromDouble(double v) {
    ZelkValue r;
    r.m_kind = Kind::Double;
    r.m_u.d = v;
    return r;
}

ZelkValue ZelkValue::fromBool(bool v) {
    ZelkValue r;
    r.m_kind = Kind::Bool;
    r.m_u.b = v;
    return r;
}

ZelkValue ZelkValue::ofFloats(Kind kind, float a, float b, float c, float d) {
    ZelkValue r;
    r.m_kind = kind;
    r.m_u.v[0] = a, r.m_u.v[1] = b, r.m_u.v[2] = c, r.m_u.v[3] = d;
    return r;
}

ZelkValue ZelkValue::fromVector(const Vector& v) { return ofFloats(Kind::Vector, v.x, v.y, v.z, 0.0f); }

ZelkValue ZelkValue::fromColor(const Color& v) { return ofFloats(Kind::Color, v.r, v.g, v.b, 0.0f); }

ZelkValue ZelkValue::fromAColor(const AColor& v) { return ofFloats(Kind::AColor, v.r, v.g, v.b, v.a); }

ZelkValue ZelkValue::fromMatrix(const Matrix& v) { return onHeap(Kind::Matrix, new Matrix(v)); }

ZelkValue ZelkValue::fromTransform(const Transform& v) { return onHeap(Kind::Transform, new Transform(v)); }

ZelkValue ZelkValue::fromTransform(const Matrix& matrix, const double offset[3]) {
    Transform t;
    t.matrix = toMatrix3f(matrix);
    t.offset[0] = offset[0], t.offset[1] = offset[1], t.offset[2] = offset[2];
    return fromTransform(t);
}

ZelkValue ZelkValue::fromString(const char* text) {
    return onHeap(Kind::String, text ? new StringPayload{text} : nullptr);
}

ZelkValue ZelkValue::fromPlugin(PluginBase* plugin, const char* name, const char* output) {
    auto* p = new PluginPayload;
    p->plugin = plugin;
    p->hasName = name != nullptr;
    if (name) p->name = name;
    if (output) p->output = output;
    return onHeap(Kind::Plugin, p);
}

ZelkValue ZelkValue::list() { return onHeap(Kind::List, new ListPayload); }

ZelkValue ZelkValue::fromIntArray(SharedArray<int32_t> items) {
    return onHeap(Kind::IntArray, new SharedArray<int32_t>(std::move(items)));
}

ZelkValue ZelkValue::fromFloatArray(SharedArray<float> items) {
    return onHeap(Kind::FloatArray, new SharedArray<float>(std::move(items)));
}

ZelkValue ZelkValue::fromVectorArray(SharedArray<Vector> items) {
    return onHeap(Kind::VectorArray, new SharedArray<Vector>(std::move(items)));
}

ZelkValue ZelkValue::fromColorArray(SharedArray<Color> items) {
    return onHeap(Kind::ColorArray, new SharedArray<Color>(std::move(items)));
}

ZelkValue ZelkValue::fromStringArray(SharedArray<CharString> items) {
    return onHeap(Kind::StringArray, new SharedArray<CharString>(std::move(items)));
}

template <class T>
bool ZelkValue::getNumber(T& out) const {
    switch (m_kind) {
        case Kind::Int:
            out = static_cast<T>(m_u.i);
            return true;
        case Kind::Bool:
            out = static_cast<T>(m_u.b);
            return true;
        case Kind::Float:
            out = static_cast<T>(m_u.f);
            return true;
        case Kind::Double:
            out = static_cast<T>(m_u.d);
            return true;
        default:
            return false;
    }
}

bool ZelkValue::get(int32_t& out) const { return getNumber(out); }
bool ZelkValue::get(float& out) const { return getNumber(out); }
bool ZelkValue::get(double& out) const { return getNumber(out); }
bool ZelkValue::get(bool& out) const { return getNumber(out); }

bool ZelkValue::get(Vector& out) const {
    if (m_kind != Kind::Vector) return false;
    out = Vector{m_u.v[0], m_u.v[1], m_u.v[2]};
    return true;
}

bool ZelkValue::get(Color& out) const {
    if (m_kind != Kind::Color && m_kind != Kind::AColor) return false;
    out = Color{m_u.v[0], m_u.v[1], m_u.v[2]};
    return true;
}

bool ZelkValue::get(AColor& out) const {
    if (m_kind == Kind::AColor) {
        out = AColor{m_u.v[0], m_u.v[1], m_u.v[2], m_u.v[3]};
        return true;
    }
    if (m_kind == Kind::Color) {
        out = AColor{m_u.v[0], m_u.v[1], m_u.v[2], 1.0f};
        return true;
    }
    return false;
}

bool ZelkValue::get(Matrix& out) const {
    if (m_kind == Kind::Matrix) {
        out = *static_cast<const Matrix*>(m_u.heap);
        return true;
    }
    return false;
}

bool ZelkValue::get(Transform& out) const {
    if (m_kind != Kind::Transform) return false;
    out = *static_cast<const Transform*>(m_u.heap);
    return true;
}

bool ZelkValue::getOffset(double out[3]) const {
    if (m_kind != Kind::Transform) return false;
    const auto* t = static_cast<const Transform*>(m_u.heap);
    out[0] = t->offset[0], out[1] = t->offset[1], out[2] = t->offset[2];
    return true;
}

const char* ZelkValue::string() const {
    if (m_kind != Kind::String || !m_u.heap) return nullptr;
    return static_cast<const StringPayload*>(m_u.heap)->text.c_str();
}

PluginBase* ZelkValue::plugin() const {
    return m_kind == Kind::Plugin ? static_cast<const PluginPayload*>(m_u.heap)->plugin : nullptr;
}

const char* ZelkValue::pluginName() const {
    if (m_kind != Kind::Plugin) return nullptr;
    const auto* p = static_cast<const PluginPayload*>(m_u.heap);
    return p->hasName ? p->name.c_str() : nullptr;
}

const char* ZelkValue::pluginOutput() const {
    if (m_kind != Kind::Plugin) return nullptr;
    const auto* p = static_cast<const PluginPayload*>(m_u.heap);
    return p->output.empty() ? nullptr : p->output.c_str();
}

void ZelkValue::resolvePlugin(PluginBase* plugin) {
    if (m_kind == Kind::Plugin) static_cast<PluginPayload*>(m_u.heap)->plugin = plugin;
}

int32_t ZelkValue::size() const {
    switch (m_kind) {
        case Kind::List:
            return static_cast<int32_t>(static_cast<const ListPayload*>(m_u.heap)->size());
        case Kind::IntArray:
            return static_cast<const SharedArray<int32_t>*>(m_u.heap)->count();
        case Kind::FloatArray:
            return static_cast<const SharedArray<float>*>(m_u.heap)->count();
        case Kind::VectorArray:
            return static_cast<const SharedArray<Vector>*>(m_u.heap)->count();
        case Kind::ColorArray:
            return static_cast<const SharedArray<Color>*>(m_u.heap)->count();
        case Kind::StringArray:
            return static_cast<const SharedArray<CharString>*>(m_u.heap)->count();
        default:
            return -1;
    }
}

const ZelkValue& ZelkValue::at(int32_t i) const {
    if (m_kind != Kind::List) return noneValue();
    const auto* items = static_cast<const ListPayload*>(m_u.heap);
    return i >= 0 && static_cast<size_t>(i) < items->size() ? (*items)[static_cast<size_t>(i)] : noneValue();
}

ZelkValue* ZelkValue::mutableAt(int32_t i) {
    if (m_kind != Kind::List) return nullptr;
    auto* items = static_cast<ListPayload*>(m_u.heap);
    return i >= 0 && static_cast<size_t>(i) < items->size() ? &(*items)[static_cast<size_t>(i)] : nullptr;
}

bool ZelkValue::append(ZelkValue v) {
    if (m_kind != Kind::List) return false;
    static_cast<ListPayload*>(m_u.heap)->push_back(std::move(v));
    return true;
}

ZelkValue ZelkValue::element(int32_t i) const {
    if (i < 0 || i >= size()) return ZelkValue();
    switch (m_kind) {
        case Kind::List:
            return at(i);
        case Kind::IntArray:
            return fromInt((*static_cast<const SharedArray<int32_t>*>(m_u.heap))[i]);
        case Kind::FloatArray:
            return fromFloat((*static_cast<const SharedArray<float>*>(m_u.heap))[i]);
        case Kind::VectorArray:
            return fromVector((*static_cast<const SharedArray<Vector>*>(m_u.heap))[i]);
        case Kind::ColorArray:
            return fromColor((*static_cast<const SharedArray<Color>*>(m_u.heap))[i]);
        case Kind::StringArray:
            return fromString((*static_cast<const SharedArray<CharString>*>(m_u.heap))[i].c_str());
        default:
            return ZelkValue();
    }
}

const SharedArray<int32_t>* ZelkValue::intArray() const {
    return m_kind == Kind::IntArray ? static_cast<const SharedArray<int32_t>*>(m_u.heap) : nullptr;
}

const SharedArray<float>* ZelkValue::floatArray() const {
    return m_kind == Kind::FloatArray ? static_cast<const SharedArray<float>*>(m_u.heap) : nullptr;
}

const SharedArray<Vector>* ZelkValue::vectorArray() const {
    return m_kind == Kind::VectorArray ? static_cast<const SharedArray<Vector>*>(m_u.heap) : nullptr;
}

const SharedArray<Color>* ZelkValue::colorArray() const {
    return m_kind == Kind::ColorArray ? static_cast<const SharedArray<Color>*>(m_u.heap) : nullptr;
}

const SharedArray<CharString>* ZelkValue::stringArray() const {
    return m_kind == Kind::StringArray ? static_cast<const SharedArray<CharString>*>(m_u.heap) : nullptr;
}

namespace {
template <class T>
bool sameArray(const void* a, const void* b) {
    const auto& x = *static_cast<const SharedArray<T>*>(a);
    const auto& y = *static_cast<const SharedArray<T>*>(b);
    if (x.count() != y.count()) return false;
    for (int32_t i = 0; i < x.count(); ++i)
        if (!(x[i] == y[i])) return false;
    return true;
}
}  // namespace

bool ZelkValue::equals(const ZelkValue& o) const {
    if (m_kind != o.m_kind) return false;
    switch (m_kind) {
        case Kind::None:
            return true;
        case Kind::Int:
            return m_u.i == o.m_u.i;
        case Kind::Float:
            return m_u.f == o.m_u.f;
        case Kind::Double:
            return m_u.d == o.m_u.d;
        case Kind::Bool:
            return m_u.b == o.m_u.b;
        case Kind::Vector:
        case Kind::Color:
            return m_u.v[0] == o.m_u.v[0] && m_u.v[1] == o.m_u.v[1] && m_u.v[2] == o.m_u.v[2];
        case Kind::AColor:
            return std::memcmp(m_u.v, o.m_u.v, sizeof(m_u.v)) == 0;
        case Kind::Matrix:
            return *static_cast<const Matrix*>(m_u.heap) == *static_cast<const Matrix*>(o.m_u.heap);
        case Kind::Transform:
            return sameTransform(*static_cast<const Transform*>(m_u.heap),
                                 *static_cast<const Transform*>(o.m_u.heap));
        case Kind::String: {
            const char* a = string();
            const char* b = o.string();
            return (!a || !b) ? a == b : std::strcmp(a, b) == 0;
        }
        case Kind::Plugin: {
            const auto* a = static_cast<const PluginPayload*>(m_u.heap);
            const auto* b = static_cast<const PluginPayload*>(o.m_u.heap);
            return a->plugin == b->plugin && a->hasName == b->hasName && a->name == b->name &&
                   a->output == b->output;
        }
        case Kind::List:
            return *static_cast<const ListPayload*>(m_u.heap) == *static_cast<const ListPayload*>(o.m_u.heap);
        case Kind::IntArray:
            return sameArray<int32_t>(m_u.heap, o.m_u.heap);
        case Kind::FloatArray:
            return sameArray<float>(m_u.heap, o.m_u.heap);
        case Kind::VectorArray:
            return sameArray<Vector>(m_u.heap, o.m_u.heap);
        case Kind::ColorArray:
            return sameArray<Color>(m_u.heap, o.m_u.heap);
        case Kind::StringArray:
            return sameArray<CharString>(m_u.heap, o.m_u.heap);
    }
    return false;
}

}  // namespace TsUtils
