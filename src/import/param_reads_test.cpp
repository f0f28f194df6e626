// The typed reads of plugin parameters as the import and the node parameters make them (by
// declaration index) and as the material conversions make them (by name), on one plugin
// type: values parsed from a file, parameter objects the application sets, declared defaults,
// texture parameters connected to a plugin that is no texture, and keyed values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "src/import/def_params.h"
#include "src/import/node_conversion.h"
#include "src/import/test_plugin_type_test.h"
#include "src/materials/plugin_params.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {
namespace {

using TsUtils::ZelkParameterType;
using TsUtils::ZelkPluginParameter;
using TsUtils::ZelkValue;

// Two diagonal matrices with no number in common, so a read that gives the declared default in
// place of the set value is noticed.
const Matrix kScale{{{2, 0, 0}, {0, 3, 0}, {0, 0, 4}}};
const Matrix kScaleSet{{{5, 0, 0}, {0, 6, 0}, {0, 0, 7}}};
// Quarter turns about z in opposite directions. Each is the transpose of the other, so a read that
// swaps rows and columns fails here, while the diagonal matrices above would not show it.
const Matrix kTurn{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
const Matrix kTurnBack{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};

// Builds a Transform from its two parts, both for the parameter object set on a plugin and for the
// values the reads are compared with.
Transform transformOf(const Matrix& m, const Vector& offset) {
    Transform t;
    t.m = m;
    t.offs = offset;
    return t;
}

// One plugin type, and plugins of it that leave every parameter unset, set parsed values or
// parameter objects, connect the texture parameters to a plugin of their own type, or key a
// float.
struct ReadPlugins {
    // Declared before desc, which keeps a pointer to it, and before the plugins created from desc,
    // so it is destroyed after all of them.
    TsUtils::ZelkParameterListDesc list;
    testing::TestPluginType desc{&list, "ParamReadsTest", 8};
    std::unique_ptr<ZelkPlugin> unset, parsed, made, linked, keyed;
    // Owns the parameter objects set on made, since setParameter is given only a raw pointer. They
    // have to live as long as that plugin.
    std::vector<std::unique_ptr<ZelkPluginParameter>> keep;

    // Declares the parameters first, then creates the five plugins, and only then gives them
    // values, because the values of parsed and linked refer to each other's plugin.
    ReadPlugins() {
        const TsUtils::Transform t = TsUtils::makeTransform(kTurn, Vector{10, 20, 30});
        list.addParamInt("i", 3, -1, nullptr, nullptr);
        list.addParamBool("b", true, -1, nullptr, nullptr);
        list.addParamFloat("f", 0.5f, -1, nullptr, nullptr);
        list.addParamDouble("d", 2.5, -1, nullptr, nullptr);
        list.addParamColor("c", Color{0.1f, 0.2f, 0.3f}, -1, nullptr, nullptr);
        list.addParamAColor("a", AColor{0.1f, 0.2f, 0.3f, 0.4f}, -1, nullptr, nullptr);
        list.addParamVector("v", Vector{1, 2, 3}, -1, nullptr, nullptr);
        list.addParamMatrix("m", kScale, -1, nullptr, nullptr);
        list.addParamTransform("t", 1, t, -1, nullptr, nullptr);
        list.addParamString("s", "dflt", -1, nullptr, nullptr);
        list.addParamTexture("tex", AColor{0.5f, 0.5f, 0.5f, 1}, -1, nullptr, nullptr);
        list.addParamTextureFloat("ftex", 0.25f, -1, nullptr, nullptr);
        // The declared 2 is not what an integer read gives for an unset texture: the tables below
        // expect 0 there, unlike ftex, whose declared 0.25 does come back.
        list.addParamTextureInt("itex", 2, -1, nullptr, nullptr);
        list.addParamTextureVector("vtex", Vector{}, -1, nullptr, nullptr);
        list.addParamPlugin("plug", 0, -1, nullptr, nullptr);
        list.addParam("plist", ZelkParameterType::List, 0, nullptr, nullptr);
        unset.reset(create());
        parsed.reset(create());
        made.reset(create());
        linked.reset(create());
        keyed.reset(create());

        // Each value differs from the declared default, so a read that falls back to the default
        // can't pass for one that found the value.
        parse(*parsed, "i", ZelkValue::fromInt(7));
        parse(*parsed, "b", ZelkValue::fromBool(false));
        parse(*parsed, "f", ZelkValue::fromFloat(0.75f));
        parse(*parsed, "d", ZelkValue::fromDouble(1.25));
        parse(*parsed, "c", ZelkValue::fromColor(Color{0.6f, 0.5f, 0.4f}));
        parse(*parsed, "a", ZelkValue::fromAColor(AColor{0.6f, 0.5f, 0.4f, 0.3f}));
        parse(*parsed, "v", ZelkValue::fromVector(Vector{4, 5, 6}));
        parse(*parsed, "m", ZelkValue::fromMatrix(kScaleSet));
        parse(*parsed, "t", ZelkValue::fromTransform(TsUtils::makeTransform(kTurnBack, Vector{1, 2, 3})));
        parse(*parsed, "s", ZelkValue::fromString("text"));
        // Constants given to texture parameters: they make the parameter valid and can be read,
        // but they are no connection to a plugin.
        parse(*parsed, "tex", ZelkValue::fromAColor(AColor{0.9f, 0.8f, 0.7f, 0.6f}));
        parse(*parsed, "ftex", ZelkValue::fromFloat(0.125f));
        parse(*parsed, "itex", ZelkValue::fromInt(9));
        parse(*parsed, "vtex", ZelkValue::fromVector(Vector{7, 8, 9}));
        // A plugin followed by a plain number, so that the list reads meet an element that holds
        // no plugin.
        ZelkValue items = ZelkValue::list();
        items.append(ZelkValue::fromPlugin(linked.get()));
        items.append(ZelkValue::fromFloat(1.0f));
        parse(*parsed, "plist", std::move(items));

        set(*made, std::make_unique<DefIntParam>("i", 7, 1));
        set(*made, std::make_unique<DefFloatParam>("f", 0.75f, 1));
        set(*made, std::make_unique<DefColorParam>("c", Color{0.6f, 0.5f, 0.4f}, 1));
        set(*made, std::make_unique<DefAColorParam>("a", AColor{0.6f, 0.5f, 0.4f, 0.3f}, 1));
        set(*made, std::make_unique<DefVectorParam>("v", Vector{4, 5, 6}, 1));
        set(*made, std::make_unique<DefMatrixParam>("m", kScaleSet, 1));
        set(*made, std::make_unique<DefTransformParam>("t", transformOf(kTurnBack, Vector{1, 2, 3}), 1));
        set(*made, std::make_unique<DefStringParam>("s", "text"));
        set(*made, std::make_unique<DefAColorParam>("tex", AColor{0.9f, 0.8f, 0.7f, 0.6f}, 1));
        set(*made, std::make_unique<DefFloatParam>("ftex", 0.125f, 1));
        set(*made, std::make_unique<DefIntParam>("itex", 9, 1));
        set(*made, std::make_unique<DefVectorParam>("vtex", Vector{7, 8, 9}, 1));

        // The target is of this test's own plugin type and so no texture. The connection can be
        // found, but the texture parameters don't count as valid and their value reads fall back.
        // No output name is given, so reads of the output must yield null.
        for (const char* name : {"tex", "ftex", "itex", "vtex", "plug"})
            parse(*linked, name, ZelkValue::fromPlugin(parsed.get(), nullptr, nullptr));

        // Two keys, 0 at time 0 and 1 at time 10. Neither is the declared default of 0.5, so the
        // reads at the keys show that the keys are used.
        auto f = std::make_unique<TsUtils::ZelkValueParam>("f", ZelkValue());
        f->addKey(0.0, ZelkValue::fromFloat(0.0f));
        f->addKey(10.0, ZelkValue::fromFloat(1.0f));
        EXPECT_EQ(keyed->parameterList()->adoptParameter(std::move(f)), 1);
    }
    // Members are destroyed in reverse order, which would free the parameter objects in keep
    // before the plugins that point to them. Resetting the plugins here turns that order round.
    ~ReadPlugins() {
        unset.reset();
        parsed.reset();
        made.reset();
        linked.reset();
        keyed.reset();
    }
    ZelkPlugin* create() { return static_cast<ZelkPlugin*>(desc.createPlugin(0)); }
    // Stores a value the way a parsed file does: the plugin's parameter list takes over the new
    // parameter, so nothing has to be kept here.
    void parse(ZelkPlugin& p, const char* name, ZelkValue value) {
        EXPECT_EQ(p.parameterList()->adoptParameter(
                      std::make_unique<TsUtils::ZelkValueParam>(name, std::move(value))),
                  1)
            << name;
    }
    // Sets an object as the application does, by raw pointer. It moves into keep only after the
    // call and the failure message have used it; moving the unique_ptr leaves the object at its
    // address.
    void set(ZelkPlugin& p, std::unique_ptr<ZelkPluginParameter> value) {
        EXPECT_EQ(p.setParameter(value.get()), 1) << value->getName();
        keep.push_back(std::move(value));
    }
};

// What every read of one plugin gives.
struct Expected {
    const char* label;
    // A pointer to member, so that a row can name its plugin without an instance; the loop applies
    // it to rp.
    std::unique_ptr<ZelkPlugin> ReadPlugins::*plugin;
    bool set;       // the plugin has its own value for i, f, c, a, v, m, t, s
    bool texValid;  // tex, ftex, itex and vtex are valid
    int32_t i;
    bool b;
    float f;
    double d;
    Color c;
    AColor a;
    Vector v;
    Matrix m;
    Transform t;
    const char* s;
    AColor tex;
    float ftex;
    int32_t itex;
    Vector vtex;
};

// Runs the same reads over four plugins, by index and by name, and expects both ways to agree on
// every value they share. Reads of a related type are included, such as a color from a color with
// alpha or a matrix from a transform.
TEST(ParamReads, ImportAndMaterialReadsOfEachKind) {
    ReadPlugins rp;
    const Transform tDefault = transformOf(kTurn, Vector{10, 20, 30});
    const Transform tSet = transformOf(kTurnBack, Vector{1, 2, 3});
    const AColor texDefault{0.5f, 0.5f, 0.5f, 1};
    const AColor texSet{0.9f, 0.8f, 0.7f, 0.6f};
    // The unset and linked rows expect the same values: a texture parameter connected to something
    // that is no texture reads like one never set. The made row keeps the defaults true and 2.5
    // for b and d, since no parameter object is set for these two.
    const Expected cases[] = {
        {"unset", &ReadPlugins::unset, false, false, 3, true, 0.5f, 2.5, Color{0.1f, 0.2f, 0.3f},
         AColor{0.1f, 0.2f, 0.3f, 0.4f}, Vector{1, 2, 3}, kScale, tDefault, "dflt", texDefault, 0.25f, 0,
         Vector{}},
        {"parsed", &ReadPlugins::parsed, true, true, 7, false, 0.75f, 1.25, Color{0.6f, 0.5f, 0.4f},
         AColor{0.6f, 0.5f, 0.4f, 0.3f}, Vector{4, 5, 6}, kScaleSet, tSet, "text", texSet, 0.125f, 9,
         Vector{7, 8, 9}},
        {"made", &ReadPlugins::made, true, true, 7, true, 0.75f, 2.5, Color{0.6f, 0.5f, 0.4f},
         AColor{0.6f, 0.5f, 0.4f, 0.3f}, Vector{4, 5, 6}, kScaleSet, tSet, "text", texSet, 0.125f, 9,
         Vector{7, 8, 9}},
        {"linked", &ReadPlugins::linked, false, false, 3, true, 0.5f, 2.5, Color{0.1f, 0.2f, 0.3f},
         AColor{0.1f, 0.2f, 0.3f, 0.4f}, Vector{1, 2, 3}, kScale, tDefault, "dflt", texDefault, 0.25f, 0,
         Vector{}},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.label);
        ZelkPlugin* p = (rp.*(e.plugin)).get();
        // Gives the declaration index of a name, or -1 for a name the type does not declare.
        auto at = [&](const char* name) { return findPluginParamIndex(p, name); };

        // The import's reads by index.
        EXPECT_EQ(isPluginParamValid(p, at("i")), e.set);
        EXPECT_EQ(isPluginParamValid(p, at("tex")), e.texValid);
        EXPECT_EQ(isPluginParamValid(p, at("ftex")), e.texValid);
        EXPECT_EQ(getPluginParamInt(p, at("i")), e.i);
        // A bool read as an integer gives 1 or 0.
        EXPECT_EQ(getPluginParamInt(p, at("b")), e.b ? 1 : 0);
        // For the unset and linked plugins this is 0, not the declared 2.
        EXPECT_EQ(getPluginParamInt(p, at("itex")), e.itex);
        EXPECT_EQ(getPluginParamFloat(p, at("f")), e.f);
        // An int read as a float; the float getter takes no int default.
        EXPECT_EQ(getPluginParamFloat(p, at("i")), e.set ? float(e.i) : 0.0f);
        // Exact comparison works across the two precisions because 2.5 and 1.25, like the 0.5 and
        // 0.75 of f, are represented exactly in both float and double.
        EXPECT_EQ(getPluginParamFloat(p, at("d")), float(e.d));
        EXPECT_EQ(getPluginParamFloat(p, at("ftex")), e.ftex);
        EXPECT_EQ(getPluginParamDouble(p, at("d")), e.d);
        EXPECT_EQ(getPluginParamDouble(p, at("f")), double(e.f));
        EXPECT_EQ(getPluginParamColor(p, at("c")), e.c);
        // A color read of a value with alpha drops the alpha.
        EXPECT_EQ(getPluginParamColor(p, at("a")), (Color{e.a.r, e.a.g, e.a.b}));
        EXPECT_EQ(getPluginParamColor(p, at("tex")), (Color{e.tex.r, e.tex.g, e.tex.b}));
        EXPECT_EQ(getPluginParamAColor(p, at("a")), e.a);
        // The other way round, a color without alpha is read as opaque, with alpha 1.
        EXPECT_EQ(getPluginParamAColor(p, at("c")), (AColor{e.c.r, e.c.g, e.c.b, 1}));
        EXPECT_EQ(getPluginParamAColor(p, at("tex")), e.tex);
        EXPECT_EQ(getPluginParamVector(p, at("v")), e.v);
        EXPECT_EQ(getPluginParamVector(p, at("vtex")), e.vtex);
        EXPECT_EQ(getPluginParamMatrix(p, at("m")), e.m);
        EXPECT_EQ(getPluginParamMatrix(p, at("t")), e.t.m);  // the matrix part
        EXPECT_EQ(getPluginParamTransform(p, at("t")), e.t);
        EXPECT_EQ(getPluginParamTransform(p, at("m")), transformOf(e.m, Vector{}));  // a zero offset
        EXPECT_STREQ(getPluginParamString(p, at("s")), e.s);

        // The material conversions' reads by name.
        EXPECT_EQ(params::isValid(p, "i"), e.set);
        EXPECT_EQ(params::isValid(p, "tex"), e.texValid);
        EXPECT_EQ(params::getInt(p, "i"), e.i);
        EXPECT_EQ(params::getBool(p, "b"), e.b);
        EXPECT_EQ(params::getInt(p, "itex"), e.itex);
        EXPECT_EQ(params::getFloat(p, "f"), e.f);
        EXPECT_EQ(params::getFloat(p, "d"), float(e.d));
        EXPECT_EQ(params::getFloat(p, "ftex"), e.ftex);
        EXPECT_EQ(params::getColor(p, "c"), e.c);
        EXPECT_EQ(params::getColor(p, "tex"), (Color{e.tex.r, e.tex.g, e.tex.b}));
        EXPECT_EQ(params::getAColor(p, "a"), e.a);
        EXPECT_EQ(params::getAColor(p, "c"), (AColor{e.c.r, e.c.g, e.c.b, 1}));
        EXPECT_EQ(params::getAColor(p, "tex"), e.tex);
        EXPECT_STREQ(params::getString(p, "s"), e.s);
        // Not even the set values of f are animated, as they have no keys; only the keyed plugin
        // has them.
        EXPECT_FALSE(params::isAnimated(p, "f"));

        // The declarations and values the node parameters read by index.
        const int32_t tex = at("tex");
        ASSERT_NE(pluginParamDeclaration(p, tex), nullptr);
        EXPECT_STREQ(pluginParamDeclaration(p, tex)->name(), "tex");
        // An index of -1 is accepted and gives null, which is also how the name lookup that fails
        // on the next line ends.
        EXPECT_EQ(pluginParamDeclaration(p, -1), nullptr);
        EXPECT_EQ(pluginParamDeclaration(p, at("no_such")), nullptr);
        // Unlike the typed reads, this one does not fall back to the declaration: it is null when
        // the plugin has no value of its own, so the unset plugin gives null here though its int
        // read gives 3.
        EXPECT_EQ(pluginParamValue(p, at("i")) != nullptr, e.set);
    }
}

// Covers what can be asked of the type alone, and the answers when there is no such parameter or
// no plugin at all.
TEST(ParamReads, DeclarationsAndFallbacks) {
    ReadPlugins rp;
    ZelkPlugin* p = rp.unset.get();
    EXPECT_STREQ(params::typeName(p), "ParamReadsTest");
    EXPECT_STREQ(params::typeName(nullptr), "");
    // The declared type tells a float texture from a plain float, although both can be read as a
    // float.
    EXPECT_EQ(params::declaredType(p, "ftex"), ZelkParameterType::TextureFloat);
    EXPECT_EQ(params::declaredType(p, "t"), ZelkParameterType::Transform);
    EXPECT_EQ(params::declaredType(p, "no_such"), ZelkParameterType::Unknown);
    EXPECT_EQ(params::declaredType(nullptr, "f"), ZelkParameterType::Unknown);
    // A name the type does not declare, or no plugin, gives each type's fallback.
    for (ZelkPlugin* plugin : {p, static_cast<ZelkPlugin*>(nullptr)}) {
        EXPECT_FALSE(params::isValid(plugin, "no_such"));
        EXPECT_EQ(params::getInt(plugin, "no_such"), 0);
        EXPECT_EQ(params::getFloat(plugin, "no_such"), 0.0f);
        EXPECT_EQ(params::getColor(plugin, "no_such"), Color{});
        // The fallback is opaque black: alpha is 1 where the other channels are 0.
        EXPECT_EQ(params::getAColor(plugin, "no_such"), (AColor{0, 0, 0, 1}));
        EXPECT_STREQ(params::getString(plugin, "no_such"), "");
        EXPECT_EQ(params::getPlugin(plugin, "no_such"), nullptr);
        // The lookup gives -1 for a null plugin as well, and the reads by index below take that -1
        // without a check by the caller.
        const int32_t none = findPluginParamIndex(plugin, "no_such");
        EXPECT_EQ(none, -1);
        EXPECT_EQ(getPluginParamVector(plugin, none), Vector{});
        EXPECT_EQ(getPluginParamAColor(plugin, none), (AColor{0, 0, 0, 1}));
        EXPECT_EQ(getPluginParamFloat(plugin, none), 0.0f);
        // The fallback transform is the identity and not all zeros, so points put through it stay
        // where they are.
        EXPECT_EQ(getPluginParamTransform(plugin, none), Transform::identity());
    }
}

TEST(ParamReads, ConnectionsAndLists) {
    ReadPlugins rp;
    ZelkPlugin* linked = rp.linked.get();
    ZelkPlugin* target = rp.parsed.get();
    for (const char* name : {"tex", "ftex", "itex", "vtex", "plug"}) {
        SCOPED_TRACE(name);
        // Starts as a text that is not null, so the check for null below fails if the read leaves
        // the output untouched.
        const char* output = "unchanged";
        EXPECT_EQ(params::getPlugin(linked, name, &output), target);
        EXPECT_EQ(output, nullptr);
        EXPECT_TRUE(params::isConnected(linked, name));
        EXPECT_EQ(getPluginParamPluginByName(linked, name), target);
        // Set again, as the read by name has already made it null.
        output = "unchanged";
        EXPECT_EQ(getPluginParamPlugin(linked, findPluginParamIndex(linked, name), &output), target);
        EXPECT_EQ(output, nullptr);
    }
    // A plugin parameter is valid with its value, a texture only with a texture there.
    EXPECT_TRUE(params::isValid(linked, "plug"));
    EXPECT_FALSE(params::isValid(linked, "tex"));
    // Constants and parameter objects standing for textures are no connection.
    for (ZelkPlugin* p : {rp.parsed.get(), rp.made.get(), rp.unset.get()}) {
        for (const char* name : {"tex", "ftex", "plug"}) {
            SCOPED_TRACE(name);
            EXPECT_EQ(params::getPlugin(p, name), nullptr);
            EXPECT_FALSE(params::isConnected(p, name));
            EXPECT_EQ(getPluginParamPlugin(p, findPluginParamIndex(p, name)), nullptr);
        }
    }
    // A list keeps an entry for every element, null where no plugin is.
    TsUtils::Table<ZelkPlugin*> byName(-1), byIndex(-1);
    params::collectPluginList(target, "plist", byName);
    collectPluginListParam(byIndex, pluginParamValue(target, findPluginParamIndex(target, "plist")));
    ASSERT_EQ(byName.count(), 2);
    ASSERT_EQ(byIndex.count(), 2);
    // The plugin keeps its place and the number after it becomes a null entry, so positions in the
    // result match those in the list.
    EXPECT_EQ(byName[0], linked);
    EXPECT_EQ(byName[1], nullptr);
    EXPECT_EQ(byIndex[0], linked);
    EXPECT_EQ(byIndex[1], nullptr);
    // The unset plugin has no list value, so nothing is appended, and the two entries from the
    // first call stay: the table is not emptied by the read.
    params::collectPluginList(rp.unset.get(), "plist", byName);
    EXPECT_EQ(byName.count(), 2);
}

// Reads the same two keys through the index reads and the name reads, between the keys, after the
// last one and with no time given.
TEST(ParamReads, KeyedValuesAtTheirTime) {
    ReadPlugins rp;
    ZelkPlugin* p = rp.keyed.get();
    const int32_t f = findPluginParamIndex(p, "f");
    EXPECT_TRUE(params::isAnimated(p, "f"));
    EXPECT_TRUE(isPluginParamAnimated(p, "f"));
    // Being animated belongs to the single parameter and not to the plugin: i has no keys here.
    EXPECT_FALSE(isPluginParamAnimated(p, "i"));
    // Time 5 lies halfway between the keys 0 and 10, so the value is halfway between 0 and 1. The
    // float read takes one more argument before the time than the double read below.
    EXPECT_EQ(getPluginParamFloat(p, f, 0, 5.0), 0.5f);
    // After the last key its value is held: time 20 still gives 1, with no extrapolation to 2.
    EXPECT_EQ(getPluginParamFloat(p, f, 0, 20.0), 1.0f);
    EXPECT_EQ(getPluginParamDouble(p, f, 5.0), 0.5);
    EXPECT_EQ(params::getFloat(p, "f", 5.0), 0.5f);
    // Without a time the read is made at time 0, where the first key gives 0; the declared default
    // of 0.5 would mean that the keys had been ignored.
    EXPECT_EQ(params::getFloat(p, "f"), 0.0f);
    EXPECT_EQ(getPluginParamFloat(p, f), 0.0f);  // at time 0
}

}  // namespace
}  // namespace nebx
