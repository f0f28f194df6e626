// ZelkParameterListDesc: the declared parameters of one plugin type, in declaration order.
// A plug-in library declares them once at load; the scene parser and user interfaces read
// them back (name, type, count, default, filter, transform flag, aliases, description, hint),
// and every plugin of the type gets its own ZelkParameterList from it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/zelk/parameter_type.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_types.h"
#include "platform/zelk/zelk_api.h"

namespace TsUtils {

class ZelkParameterList;
class ZelkPluginDesc;
class ZelkPluginHostInterface;

// One declaration.
class ZELK_API ZelkParamDesc {
public:
    const char* name() const { return m_name.c_str(); }
    // The type code; texture codes for texture inputs and for outputs.
    ZelkParameterType type() const { return m_type; }
    // An output names a result the plugin supplies to others: it has no count and no default,
    // is never set from a scene, and can be the target of a reference.
    bool isOutput() const { return m_output; }
    // -1: a single value; 0: a list of any length; N: a list of exactly N values.
    // Outputs report -1.
    int32_t count() const { return m_count; }
    bool isList() const { return m_count >= 0; }
    // The default of one value (for a list, of each element); None when there is none.
    bool hasDefault() const { return !m_default.isNone(); }
    const ZelkValue& defaultValue() const { return m_default; }
    // The default read as one kind, with the conversions of ZelkValue::get (numbers read each
    // other, colours with and without alpha each other); zero, the identity or null text when
    // there is no default or it does not convert.
    int32_t intDefault() const;
    float floatDefault() const;
    double doubleDefault() const;
    Vector vectorDefault() const;
    Color colorDefault() const;
    AColor acolorDefault() const;
    Matrix matrixDefault() const;
    Transform transformDefault() const;
    const char* stringDefault() const { return m_default.string(); }
    // The interface id a referenced plugin is expected to answer; 0 for none. Advisory.
    uint64_t filter() const { return m_filter; }
    // The flag of a transform declaration (1 for placements in the scene, 0 otherwise).
    int32_t transformFlag() const { return m_transformFlag; }
    // Null when the declaration passed none.
    const char* description() const { return m_hasDescription ? m_description.c_str() : nullptr; }
    const char* hint() const { return m_hasHint ? m_hint.c_str() : nullptr; }
    // Further names of the parameter.
    int32_t aliasCount() const { return static_cast<int32_t>(m_aliases.size()); }
    const char* alias(int32_t i) const {
        return i >= 0 && i < aliasCount() ? m_aliases[static_cast<size_t>(i)] : nullptr;
    }

private:
    friend class ZelkParameterListDesc;

    std::string m_name;
    std::string m_description;
    std::string m_hint;
    std::vector<const char*> m_aliases;  // texts owned by the list
    ZelkValue m_default;
    uint64_t m_filter = 0;
    int32_t m_count = -1;
    int32_t m_transformFlag = 0;
    ZelkParameterType m_type = ZelkParameterType::Unknown;
    bool m_output = false;
    bool m_hasDescription = false;
    bool m_hasHint = false;
};

// The name scene converters know a declaration by.
using ParamDef = ZelkParamDesc;

class ZELK_API ZelkParameterListDesc {
public:
    ZelkParameterListDesc();
    ZelkParameterListDesc(const ZelkParameterListDesc&) = delete;
    ZelkParameterListDesc& operator=(const ZelkParameterListDesc&) = delete;
    // Every list made by newParameterList must have been given back before.
    virtual ~ZelkParameterListDesc();

    // Declarations. Each appends one parameter and returns 1; a null or empty name or a count
    // below -1 appends nothing and returns 0. Texts are copied; null texts stay null.
    virtual int addParamBool(const char* name, bool defaultValue, int count, const char* description,
                             const char* hint);
    virtual int addParamInt(const char* name, int defaultValue, int count, const char* description,
                            const char* hint);
    virtual int addParamFloat(const char* name, float defaultValue, int count, const char* description,
                              const char* hint);
    virtual int addParamDouble(const char* name, double defaultValue, int count, const char* description,
                               const char* hint);
    // A null default (no text) differs from the empty text.
    virtual int addParamString(const char* name, const char* defaultValue, int count, const char* description,
                               const char* hint);
    virtual int addParamColor(const char* name, const Color& defaultValue, int count, const char* description,
                              const char* hint);
    virtual int addParamAColor(const char* name, const AColor& defaultValue, int count,
                               const char* description, const char* hint);
    virtual int addParamVector(const char* name, const Vector& defaultValue, int count,
                               const char* description, const char* hint);
    virtual int addParamMatrix(const char* name, const Matrix& defaultValue, int count,
                               const char* description, const char* hint);
    virtual int addParamTransform(const char* name, int flag, const Transform& defaultValue, int count,
                                  const char* description, const char* hint);
    virtual int addParamPlugin(const char* name, uint64_t filter, int count, const char* description,
                               const char* hint);
    // A parameter of the given type without default; List (12) declares a generic list.
    virtual int addParam(const char* name, ZelkParameterType type, int count, const char* description,
                         const char* hint);
    virtual int addParamTexture(const char* name, const AColor& defaultValue, int count,
                                const char* description, const char* hint);
    virtual int addParamTexture(const char* name, int count, const char* description, const char* hint);
    virtual int addParamTextureFloat(const char* name, float defaultValue, int count, const char* description,
                                     const char* hint);
    virtual int addParamTextureFloat(const char* name, int count, const char* description, const char* hint);
    virtual int addParamTextureInt(const char* name, int defaultValue, int count, const char* description,
                                   const char* hint);
    virtual int addParamTextureInt(const char* name, int count, const char* description, const char* hint);
    virtual int addParamTextureVector(const char* name, const Vector& defaultValue, int count,
                                      const char* description, const char* hint);
    virtual int addParamTextureMatrix(const char* name, const Matrix& defaultValue, int count,
                                      const char* description, const char* hint);
    virtual int addParamTextureTransform(const char* name, const Transform& defaultValue, int count,
                                         const char* description, const char* hint);
    virtual int addOutputParamTexture(const char* name, const char* description, const char* hint);
    virtual int addOutputParamTextureFloat(const char* name, const char* description, const char* hint);
    virtual int addOutputParamTextureInt(const char* name, const char* description, const char* hint);
    virtual int addOutputParamTextureVector(const char* name, const char* description, const char* hint);
    virtual int addOutputParamTextureTransform(const char* name, const char* description, const char* hint);
    // Gives the most recently declared parameter of that name further names: the alias list
    // holds names separated by ',' or ';' (blanks around them ignored). 0 when no parameter of
    // that name is declared or the list names nothing.
    virtual int setParamAliases(const char* name, const char* aliases);

    // Called once the type's descriptor is registered with a host. The parameters are indexed
    // by name as they are declared, so there is nothing left to do: returns 1.
    virtual int registerParameters(ZelkPluginHostInterface* host, ZelkPluginDesc* desc);
    // A new, empty value list for one plugin of the type; give it back with deleteParameterList.
    virtual ZelkParameterList* newParameterList();
    virtual void deleteParameterList(ZelkParameterList* list);

    // Reading the declarations.
    int32_t paramCount() const { return static_cast<int32_t>(m_params.size()); }
    const ZelkParamDesc* param(int32_t i) const;
    // The index of the parameter of that name or alias, -1 when none. Where a name is declared
    // twice (an output and an input), the input wins; among equals the first declared. A
    // declared name wins over an alias. Only reads: safe from any thread once declared.
    int32_t findParam(const char* name) const;
    // The same under the names the scene converters use, and the declaration itself (null when
    // none).
    int32_t findParamDefIndex(const char* name) const { return findParam(name); }
    const ZelkParamDesc* findParamDef(const char* name) const { return param(findParam(name)); }
    // Lists handed out by newParameterList and not yet given back.
    int32_t liveListCount() const { return m_liveLists.load(std::memory_order_relaxed); }

private:
    ZelkParamDesc* append(const char* name, ZelkParameterType type, int count, const char* description,
                          const char* hint);
    // append with value as the default: 1, or 0 when nothing was appended.
    int appendWithDefault(const char* name, ZelkParameterType type, const ZelkValue& value, int count,
                          const char* description, const char* hint);
    void index(const std::string& name, int32_t i, bool alias);

    std::deque<ZelkParamDesc> m_params;  // stable addresses: the index points into them
    std::deque<std::string> m_aliasTexts;
    struct NameIndex;
    NameIndex* m_index;
    // Plugins of one type are made and freed on several threads (a parsed scene is freed on a
    // worker while the next one parses).
    std::atomic<int32_t> m_liveLists{0};
};

}  // namespace TsUtils
