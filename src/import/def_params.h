// Parameter objects the application makes itself and sets on the SDK's plugins, above all
// when it turns a material file into plugins: one class per value kind (int, float, colour,
// colour with alpha, vector, matrix, transform, string, plugin) and the int, string and plugin
// lists. The maker keeps them and deletes them when its conversion ends; a plugin only borrows
// them (ZelkPluginInterface::setParameter).
//
// Every value parameter can stand where a texture is expected: it is its own connected object
// (getPlugin gives the parameter itself) and answers the texture interfaces with its value,
// so a constant in a texture-typed parameter reads as a valid, unconnected texture. Receivers
// overwrite values through ZelkSettableParamInterface and copy objects through
// ZelkCloneableParamInterface.
//
// Names: with copyName set a parameter keeps its own copy of the name; otherwise it keeps the
// caller's pointer, which must outlive it. String parameters and plugin lists always copy.
//
// Lists count -1 (a single value) while a list cursor is open on them: a list of plain values
// has no sub-lists, and a reader that entered an element reads that element as one value.
#pragma once

#include <cstdint>

#include "platform/zelk/param_interfaces.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/rt_tex_interface.h"
#include "platform/zelk/texture_interfaces.h"
#include "platform/zelk/value_types.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"
#include "src/scene_types/transform.h"

namespace TsUtils {
class ZelkUIGuides;
}

namespace nebx {

using TsUtils::AColor;
using TsUtils::Color;
using TsUtils::Matrix;
using TsUtils::PluginBase;
using TsUtils::PluginInterface;
using TsUtils::SharedArray;
using TsUtils::Vector;

// The value-type part: a value parameter is a constant texture of its value.
class DefParamBase : public TsUtils::ZelkPluginParameter,
                     public TsUtils::RTTexInterface,
                     public TsUtils::TextureInterface,
                     public TsUtils::TextureFloatInterface,
                     public TsUtils::TextureIntInterface,
                     public TsUtils::TextureTransformInterface,
                     public TsUtils::TextureVectorInterface {
public:
    DefParamBase(const char* name, int copyName);
    ~DefParamBase() override;

    // The six texture interfaces; other ids as PluginBase.
    PluginInterface* newInterface(uint64_t id) override;
    // The owner of every interface: the parameter.
    PluginBase* getPlugin() override { return static_cast<TsUtils::ZelkPluginParameter*>(this); }

    const char* getName() override { return m_name; }
    // Conversions by getType: a double narrowed, a colour (with or without alpha) as the mean
    // of its three components; anything else 0.
    float getFloat(int element, double time) override;
    int getBool(int element, double time) override;
    // A float or double in all three components, a colour with alpha without its alpha.
    Color getColor(int element, double time) override;
    // A float or double in r, g and b with alpha 1, a colour with alpha 1.
    AColor getAColor(int element, double time) override;
    // The parameter itself, standing for a constant texture; no output.
    PluginBase* getPlugin(int element, double time, const char** outputName) override;

    // Texture interfaces: the value of element 0 at time 0.
    AColor getTexColor() override;
    void getTexColorBounds(AColor& lowest, AColor& highest) override;
    TsUtils::TexAuxValue getTexColorAux() override { return {}; }
    bool getConstantColor(AColor& color) override;
    int getTexColorFlags() override { return 0; }
    float getTexFloat() override;
    void getTexFloatBounds(float& lowest, float& highest) override;
    TsUtils::TexAuxValue getTexFloatAux() override { return {}; }
    bool getConstantFloat(float& value) override;
    int getTexInt() override;
    TsUtils::FloatTransform getTexTransform() override;
    Vector getTexVector() override;
    void getTexVectorBounds(Vector& lowest, Vector& highest) override;
    TsUtils::TexAuxValue getTexVectorAux() override { return {}; }
    // "MaterialDescriptor" only: the value of element 0 as a "color r g b a" line.
    bool writeShaderSource(const char* request, TsUtils::CharString& source,
                           const TsUtils::RTTexOCLData* data) override;

protected:
    // Copies the owns-name flag, and an owned name.
    DefParamBase(const DefParamBase& other);
    // The texture interfaces of newInterface, null for other ids.
    PluginInterface* textureInterface(uint64_t id);

private:
    bool m_ownsName;
    char* m_name;
};

// The list part: a counter of list cursors opened on the list.
class DefListParamBase : public DefParamBase {
public:
    DefListParamBase(const char* name, int copyName) : DefParamBase(name, copyName) {}

    using TsUtils::ZelkPluginParameter::beginList;
    // Opens a cursor (the counter goes up) on the list; gives 0: there are no sub-lists.
    int beginList(int element, double time) override;
    void endList() override;

    int scalarViewCount() const { return m_scalarViews; }

protected:
    DefListParamBase(const DefListParamBase& other) = default;
    // -1 while a cursor is open, else count.
    int listCount(int count) const { return m_scalarViews > 0 ? -1 : count; }

private:
    int32_t m_scalarViews = 0;
};

// A list of plain values of type T, settable and cloneable.
template <class T>
class DefListParamBaseTyped : public DefListParamBase,
                              public TsUtils::ZelkSettableParamInterface,
                              public TsUtils::ZelkCloneableParamInterface {
public:
    DefListParamBaseTyped(const char* name, int copyName);

    PluginInterface* newInterface(uint64_t id) override;
    PluginBase* getPlugin() override { return DefParamBase::getPlugin(); }
    using DefParamBase::getPlugin;

    // n elements (new ones zero), and room for n with no elements.
    void setCount(int count) override;
    void reserve(int count) override;

    const TsUtils::Table<T>& values() const { return m_values; }

protected:
    DefListParamBaseTyped(const DefListParamBaseTyped& other);
    TsUtils::Table<T> m_values{100};
};

extern template class DefListParamBaseTyped<int>;

class DefIntListParam : public DefListParamBaseTyped<int> {
public:
    DefIntListParam(const char* name, int copyName) : DefListParamBaseTyped<int>(name, copyName) {}

    int getCount(double time) override { return listCount(m_values.count()); }
    // Element reads; 0 outside the list.
    int getInt(int element, double time) override;
    float getFloat(int element, double time) override;
    double getDouble(int element, double time) override;
    int getBool(int element, double time) override;
    // A view of the elements, valid until the list changes.
    SharedArray<int32_t> getIntList(double time) override;
    int getType(int element, double time) override;

    // Within the list the element is replaced; any other index appends.
    void setInt(int value, int element, double time) override;
    void setFloat(float value, int element, double time) override;
    void setDouble(double value, int element, double time) override;
    void setBool(int value, int element, double time) override;

    TsUtils::ZelkPluginParameter* clone() override { return new DefIntListParam(*this); }

protected:
    DefIntListParam(const DefIntListParam& other) = default;
};

// The faces every single value adds to the value-type part: settable and cloneable.
#define NEBX_DEF_PARAM_FACES                                               \
    PluginBase* getPlugin() override { return DefParamBase::getPlugin(); } \
    using DefParamBase::getPlugin;                                         \
    PluginInterface* newInterface(uint64_t id) override

class DefIntParam : public DefParamBase,
                    public TsUtils::ZelkSettableParamInterface,
                    public TsUtils::ZelkCloneableParamInterface {
public:
    DefIntParam(const char* name, int value, int copyName) : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    int getInt(int, double) override { return m_value; }
    float getFloat(int, double) override { return static_cast<float>(m_value); }
    double getDouble(int, double) override { return m_value; }
    int getBool(int, double) override { return m_value != 0; }
    int getType(int, double) override;

    void setInt(int value, int, double) override { m_value = value; }
    void setFloat(float value, int, double) override;
    void setDouble(double value, int, double) override;
    void setBool(int value, int, double) override { m_value = value; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefIntParam(*this); }

protected:
    DefIntParam(const DefIntParam& other) = default;

private:
    int32_t m_value;
};

class DefFloatParam : public DefParamBase,
                      public TsUtils::ZelkSettableParamInterface,
                      public TsUtils::ZelkCloneableParamInterface {
public:
    DefFloatParam(const char* name, float value, int copyName)
        : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    int getInt(int, double) override;
    float getFloat(int, double) override { return m_value; }
    double getDouble(int, double) override { return m_value; }
    // True unless the value is (nearly) zero: abs below 1e-12.
    int getBool(int, double) override;
    int getType(int, double) override;
    bool getConstantFloat(float& value) override;

    void setInt(int value, int, double) override { m_value = static_cast<float>(value); }
    void setFloat(float value, int, double) override { m_value = value; }
    void setDouble(double value, int, double) override { m_value = static_cast<float>(value); }
    void setBool(int value, int, double) override { m_value = static_cast<float>(value); }

    TsUtils::ZelkPluginParameter* clone() override { return new DefFloatParam(*this); }

protected:
    DefFloatParam(const DefFloatParam& other) = default;

private:
    float m_value;
};

class DefColorParam : public DefParamBase,
                      public TsUtils::ZelkSettableParamInterface,
                      public TsUtils::ZelkCloneableParamInterface {
public:
    DefColorParam(const char* name, const Color& value, int copyName)
        : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    Color getColor(int, double) override { return m_value; }
    AColor getAColor(int, double) override { return AColor{m_value.r, m_value.g, m_value.b, 1.0f}; }
    int getType(int, double) override;
    bool getConstantColor(AColor& color) override;

    void setColor(const Color& value, int, double) override { m_value = value; }
    void setAColor(const AColor& value, int, double) override { m_value = Color{value.r, value.g, value.b}; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefColorParam(*this); }

protected:
    DefColorParam(const DefColorParam& other) = default;

private:
    Color m_value;
};

class DefAColorParam : public DefParamBase,
                       public TsUtils::ZelkSettableParamInterface,
                       public TsUtils::ZelkCloneableParamInterface {
public:
    DefAColorParam(const char* name, const AColor& value, int copyName)
        : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    Color getColor(int, double) override { return Color{m_value.r, m_value.g, m_value.b}; }
    AColor getAColor(int, double) override { return m_value; }
    int getType(int, double) override;
    bool getConstantColor(AColor& color) override;

    void setColor(const Color& value, int, double) override {
        m_value = AColor{value.r, value.g, value.b, 1.0f};
    }
    void setAColor(const AColor& value, int, double) override { m_value = value; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefAColorParam(*this); }

protected:
    DefAColorParam(const DefAColorParam& other) = default;

private:
    AColor m_value;
};

class DefVectorParam : public DefParamBase,
                       public TsUtils::ZelkSettableParamInterface,
                       public TsUtils::ZelkCloneableParamInterface {
public:
    DefVectorParam(const char* name, const Vector& value, int copyName)
        : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    Vector getVector(int, double) override { return m_value; }
    int getType(int, double) override;

    void setVector(const Vector& value, int, double) override { m_value = value; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefVectorParam(*this); }

protected:
    DefVectorParam(const DefVectorParam& other) = default;

private:
    Vector m_value;
};

class DefMatrixParam : public DefParamBase,
                       public TsUtils::ZelkSettableParamInterface,
                       public TsUtils::TextureMatrixInterface,
                       public TsUtils::ZelkCloneableParamInterface {
public:
    DefMatrixParam(const char* name, const Matrix& value, int copyName)
        : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    Matrix getMatrix(int, double) override { return m_value; }
    // The matrix with a zero offset.
    TsUtils::Transform getTransform(int, double) override;
    int getType(int, double) override;
    Matrix getTexMatrix() override { return m_value; }

    void setMatrix(const Matrix& value, int, double) override { m_value = value; }
    // Keeps the matrix part.
    void setTransform(const TsUtils::Transform& value, int, double) override;

    TsUtils::ZelkPluginParameter* clone() override { return new DefMatrixParam(*this); }

protected:
    DefMatrixParam(const DefMatrixParam& other) = default;

private:
    Matrix m_value;
};

class DefTransformParam : public DefParamBase,
                          public TsUtils::ZelkSettableParamInterface,
                          public TsUtils::ZelkCloneableParamInterface {
public:
    // The offset widened to double precision.
    DefTransformParam(const char* name, const Transform& value, int copyName);
    DefTransformParam(const char* name, const TsUtils::Transform& value, int copyName)
        : DefParamBase(name, copyName), m_value(value) {}
    NEBX_DEF_PARAM_FACES;

    Matrix getMatrix(int, double) override { return TsUtils::toMatrix(m_value.matrix); }
    TsUtils::Transform getTransform(int, double) override { return m_value; }
    int getType(int, double) override;

    // The offset becomes 0.
    void setMatrix(const Matrix& value, int, double) override;
    void setTransform(const TsUtils::Transform& value, int, double) override { m_value = value; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefTransformParam(*this); }

protected:
    DefTransformParam(const DefTransformParam& other) = default;

private:
    TsUtils::Transform m_value;
};

class DefStringParam : public DefParamBase,
                       public TsUtils::ZelkSettableParamInterface,
                       public TsUtils::ZelkCloneableParamInterface {
public:
    // Copies the name and the text (null: no text).
    DefStringParam(const char* name, const char* text);
    ~DefStringParam() override;
    NEBX_DEF_PARAM_FACES;

    const char* getString(int, double) override { return m_text; }
    int getType(int, double) override;

    // Replaces the text by a copy; null sets no text.
    void setString(const char* value, int, double) override;

    TsUtils::ZelkPluginParameter* clone() override { return new DefStringParam(*this); }

protected:
    DefStringParam(const DefStringParam& other);

private:
    char* m_text = nullptr;
};

// A connection to a plugin (not owned), optionally to one of its outputs.
class DefPluginParam : public DefParamBase,
                       public TsUtils::ZelkSettableParamInterface,
                       public TsUtils::ZelkCloneableParamInterface {
public:
    DefPluginParam(const char* name, PluginBase* plugin, const char* outputName, int copyName)
        : DefParamBase(name, copyName), m_outputName(outputName), m_plugin(plugin) {}
    PluginBase* getPlugin() override { return DefParamBase::getPlugin(); }
    PluginInterface* newInterface(uint64_t id) override;

    // The plugin, and through outputName (when given) its output, null for none.
    PluginBase* getPlugin(int element, double time, const char** outputName) override;
    int getType(int, double) override;

    // A null or empty name connects to the plugin itself.
    void setPlugin(PluginBase* plugin, const char* outputName, int element, double time) override;
    using TsUtils::ZelkSettableParamInterface::setPlugin;

    TsUtils::ZelkPluginParameter* clone() override { return new DefPluginParam(*this); }

protected:
    // Shares the output name's buffer.
    DefPluginParam(const DefPluginParam& other) = default;

private:
    TsUtils::CharString m_outputName;
    PluginBase* m_plugin;
};

// Connections to plugins (not owned), each optionally to an output. No texture interfaces:
// a list of plugins is no constant.
class DefPluginListParam : public DefListParamBase,
                           public TsUtils::ZelkSettableParamInterface,
                           public TsUtils::ZelkCloneableParamInterface {
public:
    // Copies the name.
    explicit DefPluginListParam(const char* name) : DefListParamBase(name, 1) {}
    PluginBase* getPlugin() override { return DefParamBase::getPlugin(); }
    // Only the settable and cloneable interfaces.
    PluginInterface* newInterface(uint64_t id) override;

    int getCount(double time) override { return listCount(m_plugins.count()); }
    // Null outside the list; the element's output (null for none) through outputName.
    PluginBase* getPlugin(int element, double time, const char** outputName) override;
    int getType(int, double) override;

    // Within the list both entries are replaced, any other index appends.
    void setPlugin(PluginBase* plugin, const char* outputName, int element, double time) override;
    using TsUtils::ZelkSettableParamInterface::setPlugin;
    // n entries, all unconnected.
    void setCount(int count) override;
    void reserve(int count) override;

    // Appends a connection.
    void addPlugin(PluginBase* plugin, const char* outputName = nullptr) {
        setPlugin(plugin, outputName, -1, 0.0);
    }
    const TsUtils::Table<PluginBase*>& plugins() const { return m_plugins; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefPluginListParam(*this); }

protected:
    // Copies both tables, with room for the next hundred connections.
    DefPluginListParam(const DefPluginListParam& other);

private:
    TsUtils::Table<PluginBase*> m_plugins{100};
    TsUtils::Table<TsUtils::CharString> m_outputNames{100};  // empty for the plugin itself
};

class DefStringListParam : public DefListParamBase,
                           public TsUtils::ZelkSettableParamInterface,
                           public TsUtils::ZelkCloneableParamInterface {
public:
    DefStringListParam(const char* name, int copyName) : DefListParamBase(name, copyName) {}
    NEBX_DEF_PARAM_FACES;

    int getCount(double time) override { return listCount(m_strings.count()); }
    // The element's text; null for an empty element and outside the list.
    const char* getString(int element, double time) override;
    // A view of the elements, valid until the list changes.
    SharedArray<TsUtils::CharString> getStringList(double time) override;
    int getType(int, double) override;
    int getFlags() override { return m_flags; }

    // Within the list the element is replaced (null empties it); any other index appends.
    void setString(const char* value, int element, double time) override;
    // n elements, keeping the existing ones.
    void setCount(int count) override;
    void reserve(int count) override;

    const TsUtils::Table<TsUtils::CharString>& strings() const { return m_strings; }

    TsUtils::ZelkPluginParameter* clone() override { return new DefStringListParam(*this); }

protected:
    // Shares the elements' buffers.
    DefStringListParam(const DefStringListParam& other);

private:
    TsUtils::Table<TsUtils::CharString> m_strings{100};
    int32_t m_flags = 0;
};

#undef NEBX_DEF_PARAM_FACES

// Keeps the parameter objects a conversion makes until it ends: each object once, deleted at
// clear, and further objects handed back through their release operation at clear.
class DefParamOwner {
public:
    DefParamOwner();
    DefParamOwner(const DefParamOwner&) = delete;
    DefParamOwner& operator=(const DefParamOwner&) = delete;
    ~DefParamOwner() { clear(); }

    // Takes the object (null is ignored; one taken twice is deleted once) and returns it.
    template <class P>
    P* own(P* param) {
        add(static_cast<TsUtils::ZelkPluginParameter*>(param));
        return param;
    }
    void add(TsUtils::ZelkPluginParameter* param);
    void addReleasable(PluginInterface* object);
    // Deletes and releases everything; the object set keeps its sizing.
    void clear();

    const TsUtils::PtrHashSet& params() const { return m_params; }
    int32_t releasableCount() const { return m_releasables.count(); }

private:
    TsUtils::PtrHashSet m_params{10, 0.8f, 0.25f};
    TsUtils::Table<PluginInterface*> m_releasables{64};
};

// Gives back guides made by newDefaultZelkUIGuides and empties the holder.
void deleteUIGuides(TsUtils::ZelkUIGuides*& guides);

}  // namespace nebx
