#include "platform/zelk/parameter_list_desc.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "platform/zelk/parameter_list.h"

namespace TsUtils {

struct ZelkParameterListDesc::NameIndex {
    struct Entry {
        int32_t index;
        bool alias;
    };
    std::unordered_map<std::string_view, Entry> byName;
};

ZelkParameterListDesc::ZelkParameterListDesc() : m_index(new NameIndex) {}

ZelkParameterListDesc::~ZelkParameterListDesc() { delete m_index; }

ZelkParamDesc* ZelkParameterListDesc::append(const char* name, ZelkParameterType type, int count,
                                             const char* description, const char* hint) {
    if (!name || !*name || count < -1) return nullptr;
    ZelkParamDesc& p = m_params.emplace_back();
    p.m_name = name;
    p.m_type = type;
    p.m_count = count;
    p.m_hasDescription = description != nullptr;
    if (description) p.m_description = description;
    p.m_hasHint = hint != nullptr;
    if (hint) p.m_hint = hint;
    index(p.m_name, paramCount() - 1, false);
    return &p;
}

int ZelkParameterListDesc::appendWithDefault(const char* name, ZelkParameterType type, const ZelkValue& value,
                                             int count, const char* description, const char* hint) {
    ZelkParamDesc* p = append(name, type, count, description, hint);
    if (!p) return 0;
    p->m_default = value;
    return 1;
}

void ZelkParameterListDesc::index(const std::string& name, int32_t i, bool alias) {
    auto [it, inserted] = m_index->byName.try_emplace(name, NameIndex::Entry{i, alias});
    if (inserted) return;
    NameIndex::Entry& e = it->second;
    if (alias) return;  // a name already taken keeps its parameter
    // A declared name wins over an alias, an input over an output of the same name.
    if (e.alias ||
        (m_params[static_cast<size_t>(e.index)].m_output && !m_params[static_cast<size_t>(i)].m_output))
        e = NameIndex::Entry{i, false};
}

int ZelkParameterListDesc::addParamBool(const char* name, bool defaultValue, int count,
                                        const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Bool, ZelkValue::fromBool(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamInt(const char* name, int defaultValue, int count, const char* description,
                                       const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Int, ZelkValue::fromInt(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamFloat(const char* name, float defaultValue, int count,
                                         const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Float, ZelkValue::fromFloat(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamDouble(const char* name, double defaultValue, int count,
                                          const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Double, ZelkValue::fromDouble(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamString(const char* name, const char* defaultValue, int count,
                                          const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::String, ZelkValue::fromString(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamColor(const char* name, const Color& defaultValue, int count,
                                         const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Color, ZelkValue::fromColor(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamAColor(const char* name, const AColor& defaultValue, int count,
                                          const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::AColor, ZelkValue::fromAColor(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamVector(const char* name, const Vector& defaultValue, int count,
                                          const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Vector, ZelkValue::fromVector(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamMatrix(const char* name, const Matrix& defaultValue, int count,
                                          const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Matrix, ZelkValue::fromMatrix(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamTransform(const char* name, int flag, const Transform& defaultValue,
                                             int count, const char* description, const char* hint) {
    ZelkParamDesc* p = append(name, ZelkParameterType::Transform, count, description, hint);
    if (!p) return 0;
    p->m_transformFlag = flag;
    p->m_default = ZelkValue::fromTransform(defaultValue);
    return 1;
}

int ZelkParameterListDesc::addParamPlugin(const char* name, uint64_t filter, int count,
                                          const char* description, const char* hint) {
    ZelkParamDesc* p = append(name, ZelkParameterType::Plugin, count, description, hint);
    if (!p) return 0;
    p->m_filter = filter;
    return 1;
}

int ZelkParameterListDesc::addParam(const char* name, ZelkParameterType type, int count,
                                    const char* description, const char* hint) {
    return append(name, type, count, description, hint) ? 1 : 0;
}

int ZelkParameterListDesc::addParamTexture(const char* name, const AColor& defaultValue, int count,
                                           const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::Texture, ZelkValue::fromAColor(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamTexture(const char* name, int count, const char* description,
                                           const char* hint) {
    return append(name, ZelkParameterType::Texture, count, description, hint) ? 1 : 0;
}

int ZelkParameterListDesc::addParamTextureFloat(const char* name, float defaultValue, int count,
                                                const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::TextureFloat, ZelkValue::fromFloat(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamTextureFloat(const char* name, int count, const char* description,
                                                const char* hint) {
    return append(name, ZelkParameterType::TextureFloat, count, description, hint) ? 1 : 0;
}

int ZelkParameterListDesc::addParamTextureInt(const char* name, int defaultValue, int count,
                                              const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::TextureInt, ZelkValue::fromInt(defaultValue), count,
                             description, hint);
}

int ZelkParameterListDesc::addParamTextureInt(const char* name, int count, const char* description,
                                              const char* hint) {
    return append(name, ZelkParameterType::TextureInt, count, description, hint) ? 1 : 0;
}

int ZelkParameterListDesc::addParamTextureVector(const char* name, const Vector& defaultValue, int count,
                                                 const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::TextureVector, ZelkValue::fromVector(defaultValue),
                             count, description, hint);
}

int ZelkParameterListDesc::addParamTextureMatrix(const char* name, const Matrix& defaultValue, int count,
                                                 const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::TextureMatrix, ZelkValue::fromMatrix(defaultValue),
                             count, description, hint);
}

int ZelkParameterListDesc::addParamTextureTransform(const char* name, const Transform& defaultValue,
                                                    int count, const char* description, const char* hint) {
    return appendWithDefault(name, ZelkParameterType::TextureTransform,
                             ZelkValue::fromTransform(defaultValue), count, description, hint);
}

// Outputs: no count, no default.
#define ZELK_OUTPUT_DECL(op, code)                                                               \
    int ZelkParameterListDesc::op(const char* name, const char* description, const char* hint) { \
        ZelkParamDesc* p = append(name, ZelkParameterType::code, -1, description, hint);         \
        if (!p) return 0;                                                                        \
        p->m_output = true;                                                                      \
        return 1;                                                                                \
    }
ZELK_OUTPUT_DECL(addOutputParamTexture, Texture)
ZELK_OUTPUT_DECL(addOutputParamTextureFloat, TextureFloat)
ZELK_OUTPUT_DECL(addOutputParamTextureInt, TextureInt)
ZELK_OUTPUT_DECL(addOutputParamTextureVector, TextureVector)
ZELK_OUTPUT_DECL(addOutputParamTextureTransform, TextureTransform)
#undef ZELK_OUTPUT_DECL

int ZelkParameterListDesc::setParamAliases(const char* name, const char* aliases) {
    if (!name || !aliases) return 0;
    int32_t targetIndex = paramCount() - 1;
    while (targetIndex >= 0 && m_params[static_cast<size_t>(targetIndex)].m_name != name) --targetIndex;
    if (targetIndex < 0) return 0;
    ZelkParamDesc* target = &m_params[static_cast<size_t>(targetIndex)];
    int added = 0;
    const char* p = aliases;
    while (*p) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        const char* start = p;
        while (*p && *p != ',' && *p != ';') ++p;
        const char* end = p;
        while (end > start && (end[-1] == ' ' || end[-1] == '\t')) --end;
        if (end > start) {
            const std::string& text = m_aliasTexts.emplace_back(start, static_cast<size_t>(end - start));
            target->m_aliases.push_back(text.c_str());
            index(text, targetIndex, true);
            ++added;
        }
    }
    return added ? 1 : 0;
}

int ZelkParameterListDesc::registerParameters(ZelkPluginHostInterface*, ZelkPluginDesc*) { return 1; }

ZelkParameterList* ZelkParameterListDesc::newParameterList() {
    auto* list = new ZelkParameterList(*this);
    m_liveLists.fetch_add(1, std::memory_order_relaxed);
    return list;
}

void ZelkParameterListDesc::deleteParameterList(ZelkParameterList* list) {
    if (!list) return;
    if (&list->desc() == this) m_liveLists.fetch_sub(1, std::memory_order_relaxed);
    delete list;
}

const ZelkParamDesc* ZelkParameterListDesc::param(int32_t i) const {
    return i >= 0 && i < paramCount() ? &m_params[static_cast<size_t>(i)] : nullptr;
}

int32_t ZelkParameterListDesc::findParam(const char* name) const {
    if (!name) return -1;
    auto it = m_index->byName.find(std::string_view(name));
    return it == m_index->byName.end() ? -1 : it->second.index;
}

}  // namespace TsUtils

namespace TsUtils {

namespace {
template <class T>
T defaultAs(const ZelkValue& v) {
    T out{};
    v.get(out);
    return out;
}
}  // namespace

int32_t ZelkParamDesc::intDefault() const { return defaultAs<int32_t>(m_default); }
float ZelkParamDesc::floatDefault() const { return defaultAs<float>(m_default); }
double ZelkParamDesc::doubleDefault() const { return defaultAs<double>(m_default); }
Vector ZelkParamDesc::vectorDefault() const { return defaultAs<Vector>(m_default); }
Color ZelkParamDesc::colorDefault() const { return defaultAs<Color>(m_default); }
AColor ZelkParamDesc::acolorDefault() const { return defaultAs<AColor>(m_default); }

Matrix ZelkParamDesc::matrixDefault() const {
    Matrix m = Matrix::identity();
    Transform t;
    if (m_default.get(t)) return toMatrix(t.matrix);
    m_default.get(m);
    return m;
}

Transform ZelkParamDesc::transformDefault() const {
    Transform t;  // the identity
    Matrix m;
    if (m_default.get(m)) t.matrix = toMatrix3f(m);
    m_default.get(t);
    return t;
}

}  // namespace TsUtils
