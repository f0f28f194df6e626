/*
 * Checks the Def* parameter classes, which hold a value built in code, and the DefParamOwner that
 * deletes such objects. Reads go through the parameter's own getters, while writes, clones and
 * texture lookups go through interfaces fetched by id with newInterface, which the small helpers
 * at the top wrap. Later tests set the same values on two plugins of one type, once as adopted
 * ZelkValueParam objects and once as Def* parameters, and demand equal answers. The last tests
 * count destructions and releases to pin down ownership. Parameters set on a plugin by raw pointer
 * must outlive it, which PluginPair arranges.
 */
#include "src/import/def_params.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/parameter_list.h"
#include "platform/zelk/parameter_list_desc.h"
#include "platform/zelk/plugin_cast.h"
#include "platform/zelk/ui_guides.h"
#include "platform/zelk/value_param.h"
#include "platform/zelk/zelk_plugin.h"
#include "src/import/test_plugin_type_test.h"
#include "src/materials/plugin_params.h"

using namespace nebx;
using TsUtils::CharString;
using TsUtils::ZelkCloneableParamInterface;
using TsUtils::ZelkPluginParameter;
using TsUtils::ZelkSettableParamInterface;

namespace {

// The cast is unchecked, so the id passed must be the one that belongs to I. A parameter that does
// not answer the id gives null, and the cast keeps it null.
template <class I>
I* face(ZelkPluginParameter& p, uint64_t id) {
    return static_cast<I*>(p.newInterface(id));
}

// Gives null for a class without setters, such as DefListParamBase. The tests dereference the
// result directly, so use it only on classes known to answer.
ZelkSettableParamInterface* settable(ZelkPluginParameter& p) {
    return face<ZelkSettableParamInterface>(p, TsUtils::kSettableParamInterfaceID);
}

// clone() hands over a new object that the caller must delete, hence the unique_ptr. A parameter
// that is not cloneable gives an empty pointer instead of a crash here.
std::unique_ptr<ZelkPluginParameter> cloneOf(ZelkPluginParameter& p) {
    auto* c = face<ZelkCloneableParamInterface>(p, TsUtils::kCloneableParamInterfaceID);
    return std::unique_ptr<ZelkPluginParameter>(c ? c->clone() : nullptr);
}

// Returns the text written for a request and, if asked, whether the request was answered. When the
// interface is absent, `answered` is left untouched.
std::string descriptor(ZelkPluginParameter& p, const char* request = "MaterialDescriptor",
                       bool* answered = nullptr) {
    CharString source;
    auto* rt = face<TsUtils::RTTexInterface>(p, TsUtils::kRTTexInterfaceID);
    // ASSERT_NE works only in functions returning void, so the failure is recorded here and the
    // next line leaves by hand.
    EXPECT_NE(rt, nullptr);
    if (!rt) return "";
    const bool ok = rt->writeShaderSource(request, source, nullptr);
    if (answered) *answered = ok;
    return std::string(source.view());
}

TEST(DefParams, FloatReadsAsEveryKindAndAsAConstantFloatTexture) {
    DefFloatParam p("amount", 0.5f, 1);
    EXPECT_STREQ(p.getName(), "amount");
    // A single value reports -1, which sets it apart from a list holding one element.
    EXPECT_EQ(p.getCount(0.0), -1);
    EXPECT_EQ(p.getType(0, 0.0), 1);
    // 0.5 truncates to 0 as an int but is still true as a bool, so the bool read cannot be taken
    // from the int read.
    EXPECT_EQ(p.getInt(0, 0.0), 0);
    EXPECT_EQ(p.getBool(0, 0.0), 1);
    EXPECT_EQ(p.getFloat(0, 0.0), 0.5f);
    EXPECT_EQ(p.getDouble(0, 0.0), 0.5);
    EXPECT_EQ(p.getColor(0, 0.0), (Color{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(p.getAColor(0, 0.0), (AColor{0.5f, 0.5f, 0.5f, 1.0f}));

    auto* tex = face<TsUtils::TextureFloatInterface>(p, TsUtils::kTextureFloatInterfaceID);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->getInterfaceID(), TsUtils::kTextureFloatInterfaceID);
    EXPECT_STREQ(tex->getInterfaceName(), "EXT_TEXTURE_FLOAT");
    EXPECT_EQ(tex->getPlugin(), static_cast<PluginBase*>(&p));
    EXPECT_EQ(tex->getTexFloat(), 0.5f);
    float lo = 0, hi = 0, constant = 0;
    // lo and hi start at 0, so finding 0.5 in both shows that the call filled them in: a
    // constant's range is a single point.
    tex->getTexFloatBounds(lo, hi);
    EXPECT_EQ(lo, 0.5f);
    EXPECT_EQ(hi, 0.5f);
    EXPECT_TRUE(tex->getConstantFloat(constant));
    EXPECT_EQ(constant, 0.5f);
    const TsUtils::TexAuxValue aux = tex->getTexFloatAux();
    // Or-ing the two words gives zero only if both are zero.
    EXPECT_EQ(aux.words[0] | aux.words[1], 0u);
    tex->releaseThis();  // the interface stays the parameter's
    // The same address comes back after the release, so asking again makes no new object and
    // releaseThis must not destroy this one.
    EXPECT_EQ(p.newInterface(TsUtils::kTextureFloatInterfaceID), tex);

    // As a colour texture it is grey with alpha 1, but no constant colour.
    auto* color = face<TsUtils::TextureInterface>(p, TsUtils::kTextureInterfaceID);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->getTexColor(), (AColor{0.5f, 0.5f, 0.5f, 1.0f}));
    AColor c;
    EXPECT_FALSE(color->getConstantColor(c));

    // It is its own connected object, and no plugin.
    const char* output = "x";
    // `output` starts as non-null text, so the null seen below proves that getPlugin cleared it.
    EXPECT_EQ(p.getPlugin(0, 0.0, &output), static_cast<PluginBase*>(&p));
    EXPECT_EQ(output, nullptr);
    EXPECT_EQ(p.newInterface(TsUtils::kZelkPluginInterfaceID), nullptr);

    // The bool read has a tolerance: 1e-13 is not zero, yet it counts as false.
    EXPECT_EQ(DefFloatParam("tiny", 1e-13f, 1).getBool(0, 0.0), 0);
    // Conversion truncates toward zero, so -2.75 becomes -2, where rounding down would give -3.
    EXPECT_EQ(DefFloatParam("neg", -2.75f, 1).getInt(0, 0.0), -2);
}

TEST(DefParams, ColorMeanAndRealTimeDescriptor) {
    DefColorParam p("diffuse", Color{0.3f, 0.6f, 0.9f}, 1);
    EXPECT_EQ(p.getType(0, 0.0), 5);
    // This is an exact comparison, and float addition depends on order. The expected value
    // therefore adds green, red, then blue and multiplies by the float third; dividing by 3 or
    // summing in another order may differ in the last bit.
    EXPECT_EQ(p.getFloat(0, 0.0), (0.6f + 0.3f + 0.9f) * 0.33333334f);
    EXPECT_FLOAT_EQ(p.getFloat(0, 0.0), 0.6f);
    EXPECT_EQ(p.getAColor(0, 0.0), (AColor{0.3f, 0.6f, 0.9f, 1.0f}));
    // The descriptor prints four channels with six decimals and a newline, and a colour without
    // alpha gets 1.
    EXPECT_EQ(descriptor(p), "color 0.300000 0.600000 0.900000 1.000000\n");

    // Starts as true, so the false below must come from the call refusing the unknown request.
    bool answered = true;
    EXPECT_EQ(descriptor(p, "SomethingElse", &answered), "");
    EXPECT_FALSE(answered);

    auto* tex = face<TsUtils::TextureInterface>(p, TsUtils::kTextureInterfaceID);
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(tex->getInterfaceName(), "EXT_TEXTURE");
    AColor c;
    // Unlike a float parameter, a colour parameter does declare itself a constant colour.
    EXPECT_TRUE(tex->getConstantColor(c));
    EXPECT_EQ(c, (AColor{0.3f, 0.6f, 0.9f, 1.0f}));
    EXPECT_EQ(tex->getTexColorFlags(), 0);
}

TEST(DefParams, RealTimeDescriptorOfEachKind) {
    struct Case {
        const char* label;
        std::unique_ptr<ZelkPluginParameter> param;
        const char* line;
    };
    // The descriptor does not simply print getAColor. A float fills the four channels, alpha
    // included, so 0.25 gives an alpha of 0.25 where getAColor gives 1. An int prints 3 in each
    // channel although its colour reads are empty. Vectors and strings print zeros.
    Case cases[] = {
        {"int", std::make_unique<DefIntParam>("i", 3, 1), "color 3.000000 3.000000 3.000000 3.000000\n"},
        {"float", std::make_unique<DefFloatParam>("f", 0.25f, 1),
         "color 0.250000 0.250000 0.250000 0.250000\n"},
        {"acolor", std::make_unique<DefAColorParam>("a", AColor{1, 0.5f, 0.25f, 0.5f}, 1),
         "color 1.000000 0.500000 0.250000 0.500000\n"},
        {"vector", std::make_unique<DefVectorParam>("v", Vector{1, 2, 3}, 1),
         "color 0.000000 0.000000 0.000000 0.000000\n"},
        {"string", std::make_unique<DefStringParam>("s", "text"),
         "color 0.000000 0.000000 0.000000 0.000000\n"},
    };
    for (Case& c : cases) EXPECT_EQ(descriptor(*c.param), c.line) << c.label;
}

TEST(DefParams, IntegersAreNotColours) {
    DefIntParam p("count", 3, 0);
    // Ints convert to the other number kinds but not to grey, as floats do: 3 reads as an empty
    // colour.
    EXPECT_EQ(p.getColor(0, 0.0), Color{});
    EXPECT_EQ(p.getAColor(0, 0.0), AColor{});
    EXPECT_EQ(p.getFloat(0, 0.0), 3.0f);
    EXPECT_EQ(p.getDouble(0, 0.0), 3.0);
    EXPECT_EQ(p.getBool(0, 0.0), 1);
    EXPECT_EQ(face<TsUtils::TextureIntInterface>(p, TsUtils::kTextureIntInterfaceID)->getTexInt(), 3);
    AColor c;
    EXPECT_FALSE(face<TsUtils::TextureInterface>(p, TsUtils::kTextureInterfaceID)->getConstantColor(c));
}

TEST(DefParams, WhichInterfacesEachClassAnswers) {
    using namespace TsUtils;
    // The position in this array is the position in each answers string, so a new id must be
    // inserted at the same place in each of those strings.
    const uint64_t ids[] = {
        kTextureInterfaceID,          kTextureFloatInterfaceID,  kTextureVectorInterfaceID,
        kTextureTransformInterfaceID, kTextureIntInterfaceID,    kRTTexInterfaceID,
        kTextureMatrixInterfaceID,    kSettableParamInterfaceID, kCloneableParamInterfaceID,
        kZelkPluginInterfaceID,       kAnimatedParamInterfaceID};
    // One letter per id above: textures (6), matrix texture, settable, cloneable, plugin, keys.
    struct Case {
        std::unique_ptr<ZelkPluginParameter> param;
        const char* answers;
    };
    // The adjacent literals join into one string of 6 + 1 + 2 + 2 = 11 flags, as many as there are
    // ids. For DefMatrixParam that is "11111111100": the flag at index 6 is set, and it is the one
    // class here that answers the matrix texture. DefPluginListParam gives "00000001100", no
    // textures but settable and cloneable. DefListParamBase answers textures but can be neither
    // set nor cloned.
    Case cases[] = {
        {std::make_unique<DefIntParam>("p", 1, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefFloatParam>("p", 1, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefColorParam>("p", Color{}, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefAColorParam>("p", AColor{}, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefVectorParam>("p", Vector{}, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefMatrixParam>("p", Matrix::identity(), 1),
         "111111"
         "1"
         "11"
         "00"},
        {std::make_unique<DefTransformParam>("p", nebx::Transform{}, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefStringParam>("p", "x"),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefPluginParam>("p", nullptr, nullptr, 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefIntListParam>("p", 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefStringListParam>("p", 1),
         "111111"
         "0"
         "11"
         "00"},
        {std::make_unique<DefPluginListParam>("p"),
         "000000"
         "0"
         "11"
         "00"},
        {std::make_unique<DefListParamBase>("p", 1),
         "111111"
         "0"
         "00"
         "00"},
    };
    for (Case& c : cases) {
        for (size_t i = 0; i < std::size(ids); ++i) {
            PluginInterface* iface = c.param->newInterface(ids[i]);
            const bool expected = c.answers[i] == '1';
            // The type is streamed before std::hex, because the hex mode sticks and would
            // otherwise change how the type prints too.
            EXPECT_EQ(iface != nullptr, expected) << c.param->getType(0, 0) << " id " << std::hex << ids[i];
            if (iface) {
                EXPECT_EQ(iface->getInterfaceID(), ids[i]);
                // Each interface must lead back to the parameter it came from, whichever interface
                // was asked for.
                EXPECT_EQ(iface->getPlugin(), static_cast<PluginBase*>(c.param.get()));
            }
        }
    }
    DefPluginListParam list("p");
    EXPECT_EQ(list.newInterface(0x77780002), nullptr);
    // Compared as PluginInterface pointers because newInterface returns that base, and converting
    // to a base may shift the address.
    EXPECT_EQ(list.newInterface(0xbabaded3), static_cast<PluginInterface*>(settable(list)));
    EXPECT_STREQ(settable(list)->getInterfaceName(), "EXT_SETTABLE_PARAM");
}

// A list reports the code of its elements: DefIntListParam gives 0 like DefIntParam, string lists
// 9 and plugin lists 10. Only the list base has no element kind of its own.
TEST(DefParams, TypeCodes) {
    EXPECT_EQ(DefIntParam("p", 0, 1).getType(0, 0), 0);
    EXPECT_EQ(DefVectorParam("p", Vector{}, 1).getType(0, 0), 4);
    EXPECT_EQ(DefAColorParam("p", AColor{}, 1).getType(0, 0), 6);
    EXPECT_EQ(DefMatrixParam("p", Matrix{}, 1).getType(0, 0), 7);
    EXPECT_EQ(DefTransformParam("p", TsUtils::Transform{}, 1).getType(0, 0), 8);
    EXPECT_EQ(DefStringParam("p", nullptr).getType(0, 0), 9);
    EXPECT_EQ(DefStringListParam("p", 1).getType(0, 0), 9);
    EXPECT_EQ(DefPluginParam("p", nullptr, nullptr, 1).getType(0, 0), 10);
    EXPECT_EQ(DefPluginListParam("p").getType(0, 0), 10);
    EXPECT_EQ(DefIntListParam("p", 1).getType(0, 0), 0);
    EXPECT_EQ(DefListParamBase("p", 1).getType(0, 0), TsUtils::kNoParameterType);
}

TEST(DefParams, MatrixAndTransform) {
    // Nine different entries, so swapped rows or a transposed matrix would fail the comparisons.
    const Matrix m{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    DefMatrixParam mp("m", m, 1);
    EXPECT_EQ(mp.getMatrix(0, 0), m);
    // A matrix read as a transform keeps its matrix and gets a zero offset.
    const TsUtils::Transform mt = mp.getTransform(0, 0);
    EXPECT_EQ(TsUtils::toMatrix(mt.matrix), m);
    EXPECT_EQ(mt.offset[0], 0.0);
    EXPECT_EQ(face<TsUtils::TextureMatrixInterface>(mp, TsUtils::kTextureMatrixInterfaceID)->getTexMatrix(),
              m);

    nebx::Transform t;
    t.m = m;
    t.offs = Vector{0.1f, 2, 3};
    DefTransformParam tp("t", t, 1);
    EXPECT_EQ(tp.getMatrix(0, 0), m);
    EXPECT_EQ(tp.getTransform(0, 0).offset[0], static_cast<double>(0.1f));  // widened, not rounded
    TsUtils::Transform precise;
    // Floats near 1e10 are 1024 apart, so the 0.25 survives only if the offset is stored and
    // returned in double precision.
    precise.offset[0] = 1e10 + 0.25;
    DefTransformParam dp("d", precise, 1);
    EXPECT_EQ(dp.getTransform(0, 0).offset[0], 1e10 + 0.25);
    // The texture interface narrows the offset back to float, which restores exactly the 0.1f that
    // was widened on the way in.
    const TsUtils::FloatTransform ft =
        face<TsUtils::TextureTransformInterface>(tp, TsUtils::kTextureTransformInterfaceID)
            ->getTexTransform();
    EXPECT_EQ(ft.matrix, m);
    EXPECT_EQ(ft.offset, (Vector{0.1f, 2, 3}));

    // Setters: a transform set on a matrix keeps its matrix, a matrix set on a transform
    // drops the offset.
    settable(mp)->setTransform(dp.getTransform(0, 0), 0, 0);
    // `precise` had only its offset changed, so its default matrix, the identity, is what arrives
    // and replaces m.
    EXPECT_EQ(mp.getMatrix(0, 0), Matrix::identity());
    settable(tp)->setMatrix(Matrix::identity(), 0, 0);
    // This component was 2 before the matrix was set, so the zero shows that the offset was
    // dropped.
    EXPECT_EQ(tp.getTransform(0, 0).offset[1], 0.0);
    EXPECT_EQ(tp.getMatrix(0, 0), Matrix::identity());
}

TEST(DefParams, SettersConvertOrIgnore) {
    DefIntParam i("i", 0, 1);
    // Both signs are tried because truncation goes toward zero: 2.9 becomes 2 and -2.9 becomes -2.
    settable(i)->setFloat(2.9f, 0, 0);
    EXPECT_EQ(i.getInt(0, 0), 2);
    settable(i)->setDouble(-2.9, 0, 0);
    EXPECT_EQ(i.getInt(0, 0), -2);
    settable(i)->setColor(Color{1, 1, 1}, 0, 0);  // not an int setter: nothing
    EXPECT_EQ(i.getInt(0, 0), -2);

    DefFloatParam f("f", 0, 1);
    settable(f)->setInt(4, 0, 0);
    EXPECT_EQ(f.getFloat(0, 0), 4.0f);
    settable(f)->setDouble(0.1, 0, 0);
    EXPECT_EQ(f.getFloat(0, 0), 0.1f);

    DefColorParam c("c", Color{}, 1);
    settable(c)->setAColor(AColor{1, 2, 3, 4}, 0, 0);
    // The alpha of 4 is lost, because this class stores three channels and reads alpha as 1.
    EXPECT_EQ(c.getAColor(0, 0), (AColor{1, 2, 3, 1}));
    DefAColorParam a("a", AColor{}, 1);
    settable(a)->setColor(Color{1, 2, 3}, 0, 0);
    // A colour set on an AColor parameter brings no alpha, so alpha becomes 1.
    EXPECT_EQ(a.getAColor(0, 0), (AColor{1, 2, 3, 1}));

    DefVectorParam v("v", Vector{}, 1);
    settable(v)->setVector(Vector{1, 2, 3}, 0, 0);
    EXPECT_EQ(v.getVector(0, 0), (Vector{1, 2, 3}));

    DefStringParam s("s", "one");
    // The argument points into the buffer that the parameter itself holds, so the setter must not
    // free or overwrite that buffer before it has taken the new text.
    settable(s)->setString(s.getString(0, 0), 0, 0);  // its own text
    EXPECT_STREQ(s.getString(0, 0), "one");
    settable(s)->setString(nullptr, 0, 0);
    // A null string is kept as null and does not turn into an empty string.
    EXPECT_EQ(s.getString(0, 0), nullptr);

    PluginBase target;
    DefPluginParam p("p", nullptr, nullptr, 1);
    settable(p)->setPlugin(&target, "out_color", 0, 0);
    const char* output = nullptr;
    EXPECT_EQ(p.getPlugin(0, 0, &output), &target);
    EXPECT_STREQ(output, "out_color");
    // The overload without an output name must also clear the earlier "out_color"; otherwise a new
    // connection would inherit the old output.
    settable(p)->setPlugin(&target, 0, 0);  // without output
    EXPECT_EQ(p.getPlugin(0, 0, &output), &target);
    EXPECT_EQ(output, nullptr);
    // Callers that do not need the output name may pass null for it.
    EXPECT_EQ(p.getPlugin(0, 0, nullptr), &target);
}

// The last constructor argument decides who holds the name: 0 keeps the caller's pointer, 1 makes
// a copy. A borrowed name must outlive the parameter and its clones.
TEST(DefParams, NamesCopiedOrBorrowed) {
    std::string name = "borrowed";
    DefFloatParam borrowed(name.c_str(), 1, 0);
    DefFloatParam copied(name.c_str(), 1, 1);
    // EXPECT_EQ on char pointers compares addresses, not text, and the address is what tells
    // borrowing from copying.
    EXPECT_EQ(borrowed.getName(), name.c_str());
    EXPECT_NE(copied.getName(), name.c_str());
    auto bc = cloneOf(borrowed);
    auto cc = cloneOf(copied);
    EXPECT_EQ(bc->getName(), name.c_str());  // still the caller's
    EXPECT_NE(cc->getName(), copied.getName());
    EXPECT_STREQ(cc->getName(), "borrowed");
    // Changes the text in place without moving the buffer. The copy keeps its old text, and the
    // DefStringParam built afterwards sees "Borrowed".
    name[0] = 'B';
    EXPECT_STREQ(copied.getName(), "borrowed");
    EXPECT_STREQ(DefStringParam(name.c_str(), nullptr).getName(), "Borrowed");
}

TEST(DefParams, ClonesAreOfTheSameClassAndValue) {
    PluginBase target;
    // The order matters: the string at index 6 and the plugin at index 7 are picked out by
    // position below, one of them through an unchecked cast.
    std::vector<std::unique_ptr<ZelkPluginParameter>> params;
    params.push_back(std::make_unique<DefIntParam>("i", 7, 1));
    params.push_back(std::make_unique<DefFloatParam>("f", 0.75f, 1));
    params.push_back(std::make_unique<DefColorParam>("c", Color{1, 2, 3}, 1));
    params.push_back(std::make_unique<DefAColorParam>("a", AColor{1, 2, 3, 4}, 1));
    params.push_back(std::make_unique<DefVectorParam>("v", Vector{4, 5, 6}, 1));
    params.push_back(std::make_unique<DefMatrixParam>("m", Matrix{{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}}, 1));
    params.push_back(std::make_unique<DefStringParam>("s", "text"));
    params.push_back(std::make_unique<DefPluginParam>("p", &target, "out", 1));
    for (auto& p : params) {
        auto c = cloneOf(*p);
        ASSERT_NE(c, nullptr) << p->getName();
        // typeid on a dereferenced polymorphic object gives its dynamic class, so a clone cut down
        // to a base class would fail.
        EXPECT_EQ(typeid(*c), typeid(*p));
        EXPECT_STREQ(c->getName(), p->getName());
        // These reads run for each kind, so a clone must also agree where the value is converted
        // or does not apply.
        EXPECT_EQ(c->getInt(0, 0), p->getInt(0, 0));
        EXPECT_EQ(c->getAColor(0, 0), p->getAColor(0, 0));
        EXPECT_EQ(c->getVector(0, 0), p->getVector(0, 0));
        EXPECT_EQ(c->getMatrix(0, 0), p->getMatrix(0, 0));
    }
    DefStringParam& s = static_cast<DefStringParam&>(*params[6]);
    auto sc = cloneOf(s);
    EXPECT_NE(sc->getString(0, 0), s.getString(0, 0));  // its own copy
    EXPECT_STREQ(sc->getString(0, 0), "text");
    auto pc = cloneOf(*params[7]);
    const char* out = nullptr;
    EXPECT_EQ(pc->getPlugin(0, 0, &out), &target);
    EXPECT_STREQ(out, "out");
}

TEST(DefParams, IntListCountsCursorsAndAppendsOutOfRange) {
    DefIntListParam list("ids", 1);
    ZelkSettableParamInterface* set = settable(list);
    // An index of -1 appends, which is how lists are filled throughout these tests.
    for (int v : {10, 20, 30}) set->setInt(v, -1, 0);
    EXPECT_EQ(list.getCount(0), 3);
    // Index 10 in a list of three does not pad the gap: 7 lands at index 3 and the count becomes
    // 4.
    set->setInt(7, 10, 0);
    ASSERT_EQ(list.getCount(0), 4);
    EXPECT_EQ(list.getInt(3, 0), 7);
    set->setInt(21, 1, 0);
    EXPECT_EQ(list.getInt(1, 0), 21);
    // Indices 4, 99 and -5 all lie outside at the time of the call, so the three values are
    // appended in call order. The list is then 10, 21, 30, 7, 2, -3, 1.
    set->setFloat(2.9f, 4, 0);
    set->setDouble(-3.9, 99, 0);
    set->setBool(1, -5, 0);
    EXPECT_EQ(list.getCount(0), 7);
    EXPECT_EQ(list.getInt(4, 0), 2);
    EXPECT_EQ(list.getInt(5, 0), -3);
    EXPECT_EQ(list.getBool(6, 0), 1);
    EXPECT_EQ(list.getDouble(1, 0), 21.0);
    EXPECT_EQ(list.getFloat(0, 0), 10.0f);
    EXPECT_EQ(list.getInt(7, 0), 0);  // outside reads as zero
    EXPECT_EQ(list.getInt(-1, 0), 0);

    // The count is -1 while a cursor is open, nested ones too.
    EXPECT_EQ(list.beginList(0), 0);
    EXPECT_EQ(list.scalarViewCount(), 1);
    EXPECT_EQ(list.getCount(0), -1);
    // Cursors nest, so the first endList below leaves one open and the count stays -1 until the
    // second.
    EXPECT_EQ(list.beginList(2, 1.0), 0);
    list.endList();
    EXPECT_EQ(list.getCount(0), -1);
    list.endList();
    EXPECT_EQ(list.getCount(0), 7);

    // The view points straight at the list's own items and has no control block, so it does not
    // keep that storage alive.
    SharedArray<int32_t> view = list.getIntList(0);
    EXPECT_EQ(view.mode(), 0);
    EXPECT_EQ(view.controlBlock(), nullptr);
    ASSERT_EQ(view.count(), 7);
    EXPECT_EQ(view.data(), list.values().items());
    EXPECT_EQ(view[3], 7);

    auto copy = cloneOf(list);
    // The clone was taken first, so overwriting element 0 in the source must leave its 10 alone.
    set->setInt(0, 0, 0);
    EXPECT_EQ(copy->getCount(0), 7);
    EXPECT_EQ(copy->getInt(0, 0), 10);  // the values were copied

    // reserve does more than grow the capacity: it also empties the list, here from 7 elements to
    // 0. Call it before filling.
    set->reserve(250);
    EXPECT_EQ(list.getCount(0), 0);
    EXPECT_GE(list.values().capacity(), 250);
    set->setCount(5);
    EXPECT_EQ(list.getCount(0), 5);
    EXPECT_EQ(list.getIntList(0).count(), 5);
}

TEST(DefParams, StringList) {
    DefStringListParam list("names", 1);
    ZelkSettableParamInterface* set = settable(list);
    set->setString("a", -1, 0);
    set->setString(nullptr, 5, 0);  // appends an empty element
    // Two elements exist by now, so index 2 is just past the end and appends.
    set->setString("c", 2, 0);
    ASSERT_EQ(list.getCount(0), 3);
    EXPECT_STREQ(list.getString(0, 0), "a");
    EXPECT_EQ(list.getString(1, 0), nullptr);
    EXPECT_EQ(list.getString(3, 0), nullptr);
    set->setString("b", 1, 0);
    // Setting null empties element 0 but does not remove it; the count is still 3 and "b" stays at
    // index 1.
    set->setString(nullptr, 0, 0);
    EXPECT_EQ(list.getString(0, 0), nullptr);
    EXPECT_STREQ(list.getString(1, 0), "b");
    EXPECT_EQ(list.getFlags(), 0);

    SharedArray<CharString> view = list.getStringList(0);
    EXPECT_EQ(view.mode(), 0);
    ASSERT_EQ(view.count(), 3);
    EXPECT_EQ(view[2], "c");

    auto copy = cloneOf(list);
    ASSERT_EQ(copy->getCount(0), 3);
    EXPECT_EQ(copy->getString(2, 0), list.getString(2, 0));  // the buffers are shared
    // The source list and its clone make two references. The view is still in scope and adds none,
    // so it made no copies of the strings.
    EXPECT_EQ(list.strings()[2].refCount(), 2);

    list.beginList(0);
    EXPECT_EQ(list.getCount(0), -1);
    list.endList();
    // Growing with setCount keeps the strings already there, while reserve further down drops
    // them.
    set->setCount(5);
    EXPECT_EQ(list.getCount(0), 5);
    EXPECT_STREQ(list.getString(2, 0), "c");
    set->reserve(10);
    EXPECT_EQ(list.getCount(0), 0);
}

TEST(DefParams, PluginList) {
    // Sized up front, so the addresses handed to the list stay valid for the whole test.
    std::vector<PluginBase> targets(3);
    DefPluginListParam list("plugins");
    ZelkSettableParamInterface* set = settable(list);
    set->setPlugin(&targets[0], -1, 0);
    // Index 7 is out of range and appends, just as -1 does, and the output name is stored with the
    // plugin.
    set->setPlugin(&targets[1], "out", 7, 0);
    list.addPlugin(&targets[2]);
    ASSERT_EQ(list.getCount(0), 3);
    const char* out = "x";
    // An index outside the list gives no plugin and also clears the output, so a caller never sees
    // a name left from an earlier read.
    EXPECT_EQ(list.getPlugin(-1, 0, &out), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(list.getPlugin(3, 0, &out), nullptr);
    EXPECT_EQ(list.getPlugin(1, 0, &out), &targets[1]);
    EXPECT_STREQ(out, "out");
    EXPECT_EQ(list.getPlugin(0, 0, &out), &targets[0]);
    EXPECT_EQ(out, nullptr);
    set->setPlugin(&targets[2], "second", 0, 0);  // replaces both entries
    EXPECT_EQ(list.getPlugin(0, 0, &out), &targets[2]);
    EXPECT_STREQ(out, "second");

    list.beginList(0);
    EXPECT_EQ(list.getCount(0), -1);
    list.endList();

    // Unlike the string list, setCount here does not keep the entries: three plugins were stored,
    // and four empty entries remain.
    set->setCount(4);
    ASSERT_EQ(list.getCount(0), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.getPlugin(i, 0, nullptr), nullptr);
    set->reserve(120);
    EXPECT_EQ(list.getCount(0), 0);
    EXPECT_GE(list.plugins().capacity(), 120);
}

TEST(DefParams, CloneOfAPluginListReservesTheNextHundred) {
    PluginBase target;
    // The clone's capacity is the next hundred strictly above the count: 0 and 99 give 100, 200
    // and 250 give 300. An exact multiple still gains a full hundred of room.
    for (int n : {0, 99, 200, 250}) {
        DefPluginListParam list("plugins");
        // Odd indices get an output name and even ones do not, so the clone has both sorts to
        // copy.
        for (int i = 0; i < n; ++i) list.addPlugin(&target, i % 2 ? "out" : nullptr);
        auto copy = cloneOf(list);
        auto& c = static_cast<DefPluginListParam&>(*copy);
        EXPECT_EQ(c.plugins().capacity(), n - n % 100 + 100) << n;
        ASSERT_EQ(c.getCount(0), n);
        const char* out = nullptr;
        // Keeps n = 0 from reading index -1. The last entry has index 98 for n = 99, which has no
        // output, and 199 or 249 for the others, which have "out".
        if (n > 1) {
            EXPECT_EQ(c.getPlugin(n - 1, 0, &out), &target);
            EXPECT_STREQ(out, (n - 1) % 2 ? "out" : nullptr);
        }
        EXPECT_STREQ(c.getName(), "plugins");
    }
}

// ---- set on a plugin, read like a parsed value ----

struct PluginPair {
    // Declared before `desc`, which takes its address; members are built in this order and
    // destroyed in reverse.
    TsUtils::ZelkParameterListDesc list;
    nebx::testing::TestPluginType desc{&list, "DefParamsTest", 7};
    std::unique_ptr<TsUtils::ZelkPlugin> parsed;
    std::unique_ptr<TsUtils::ZelkPlugin> made;
    // Owns the Def* parameters, because `made` is given only raw pointers to them.
    std::vector<std::unique_ptr<ZelkPluginParameter>> keep;

    PluginPair() {
        list.addParamInt("i", 1, -1, nullptr, nullptr);
        list.addParamFloat("f", 1, -1, nullptr, nullptr);
        list.addParamColor("c", Color{1, 1, 1}, -1, nullptr, nullptr);
        list.addParamAColor("a", AColor{1, 1, 1, 1}, -1, nullptr, nullptr);
        list.addParamVector("v", Vector{}, -1, nullptr, nullptr);
        list.addParamString("s", "default", -1, nullptr, nullptr);
        list.addParamTexture("tex", AColor{0.5f, 0.5f, 0.5f, 1}, -1, nullptr, nullptr);
        list.addParamTextureFloat("ftex", 0.5f, -1, nullptr, nullptr);
        list.addParamTextureInt("itex", 2, -1, nullptr, nullptr);
        // "ids" and "names" pass 0 where the other parameters pass -1; these two are the ones
        // filled with lists.
        list.addParamInt("ids", 0, 0, nullptr, nullptr);
        list.addParamString("names", "", 0, nullptr, nullptr);
        list.addParamTexture("conn", AColor{0, 0, 0, 1}, -1, nullptr, nullptr);
        // Both plugins come from the same description, so any difference in a read can only stem
        // from how the value was set.
        parsed.reset(static_cast<TsUtils::ZelkPlugin*>(desc.createPlugin(0)));
        made.reset(static_cast<TsUtils::ZelkPlugin*>(desc.createPlugin(0)));
    }
    // `keep` is the last member and would be destroyed first, ahead of the plugins that point into
    // it. Resetting the plugins in the body, which runs before members are destroyed, keeps the
    // parameters alive until both are gone.
    ~PluginPair() {
        parsed.reset();
        made.reset();
    }
    // Ownership differs between the two sides: `parsed` adopts its parameter, while `made` borrows
    // the pointer and `keep` holds the object. The move into `keep` comes last because def.get()
    // is needed before it.
    void set(const char* name, TsUtils::ZelkValue value, std::unique_ptr<ZelkPluginParameter> def) {
        parsed->parameterList()->adoptParameter(
            std::make_unique<TsUtils::ZelkValueParam>(name, std::move(value)));
        EXPECT_EQ(made->setParameter(def.get()), 1) << name;
        keep.push_back(std::move(def));
    }
};

TEST(DefParams, SetOnAPluginTheyReadAsParsedValuesDo) {
    using TsUtils::ZelkValue;
    PluginPair pp;
    pp.set("i", ZelkValue::fromInt(-4), std::make_unique<DefIntParam>("i", -4, 1));
    pp.set("f", ZelkValue::fromFloat(0.25f), std::make_unique<DefFloatParam>("f", 0.25f, 1));
    pp.set("c", ZelkValue::fromColor(Color{0.1f, 0.2f, 0.3f}),
           std::make_unique<DefColorParam>("c", Color{0.1f, 0.2f, 0.3f}, 1));
    pp.set("a", ZelkValue::fromAColor(AColor{0.1f, 0.2f, 0.3f, 0.4f}),
           std::make_unique<DefAColorParam>("a", AColor{0.1f, 0.2f, 0.3f, 0.4f}, 1));
    pp.set("v", ZelkValue::fromVector(Vector{1, 2, 3}),
           std::make_unique<DefVectorParam>("v", Vector{1, 2, 3}, 1));
    pp.set("s", ZelkValue::fromString("text"), std::make_unique<DefStringParam>("s", "text"));
    pp.set("tex", ZelkValue::fromAColor(AColor{0.7f, 0.6f, 0.5f, 1}),
           std::make_unique<DefAColorParam>("tex", AColor{0.7f, 0.6f, 0.5f, 1}, 1));
    pp.set("ftex", ZelkValue::fromFloat(0.125f), std::make_unique<DefFloatParam>("ftex", 0.125f, 1));
    pp.set("itex", ZelkValue::fromInt(9), std::make_unique<DefIntParam>("itex", 9, 1));
    {
        SharedArray<int32_t> ids;
        ids.allocate(3);
        auto def = std::make_unique<DefIntListParam>("ids", 1);
        // The comma operator makes both assignments one loop body, so the array and the list
        // receive the same 0, 5, 10.
        for (int i = 0; i < 3; ++i) ids[i] = 5 * i, def->setInt(5 * i, -1, 0);
        pp.set("ids", ZelkValue::fromIntArray(ids), std::move(def));
        SharedArray<CharString> names;
        names.allocate(2);
        names[0] = "x", names[1] = "y";
        auto defNames = std::make_unique<DefStringListParam>("names", 1);
        defNames->setString("x", -1, 0), defNames->setString("y", -1, 0);
        pp.set("names", ZelkValue::fromStringArray(names), std::move(defNames));
    }

    // Through the SDK's parameter interface, each getter of the value's own kind.
    struct Read {
        const char* name;
        // Each flag switches on one group of getters below. Reads across kinds, such as the colour
        // of an int, are not compared.
        bool numbers, colours, vector, string;
    };
    for (const Read& r : {Read{"i", true, false, false, false}, Read{"f", true, false, false, false},
                          Read{"c", false, true, false, false}, Read{"a", false, true, false, false},
                          Read{"v", false, false, true, false}, Read{"s", false, false, false, true},
                          Read{"tex", false, true, false, false}, Read{"ftex", true, false, false, false},
                          Read{"itex", true, false, false, false}}) {
        SCOPED_TRACE(r.name);
        ZelkPluginParameter* a = pp.parsed->getParameter(r.name);
        ZelkPluginParameter* b = pp.made->getParameter(r.name);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->getName(), r.name);
        // Checks that both sides agree on being a single value or a list before any element is
        // read.
        EXPECT_EQ(a->getCount(0), b->getCount(0));
        if (r.numbers) {
            EXPECT_EQ(a->getInt(0, 0), b->getInt(0, 0));
            EXPECT_EQ(a->getFloat(0, 0), b->getFloat(0, 0));
            EXPECT_EQ(a->getDouble(0, 0), b->getDouble(0, 0));
            EXPECT_EQ(a->getBool(0, 0), b->getBool(0, 0));
        }
        if (r.colours) {
            EXPECT_EQ(a->getColor(0, 0), b->getColor(0, 0));
            EXPECT_EQ(a->getAColor(0, 0), b->getAColor(0, 0));
        }
        if (r.vector) {
            EXPECT_EQ(a->getVector(0, 0), b->getVector(0, 0));
        }
        if (r.string) {
            EXPECT_STREQ(a->getString(0, 0), b->getString(0, 0));
        }
        // Neither is connected to a plugin.
        EXPECT_EQ(TsUtils::pluginOfObject(a->getPlugin(0, 0, nullptr)), nullptr);
        // A raw null check would not do: a DefFloatParam's getPlugin returns the parameter itself.
        // pluginOfObject has to see that this object is no plugin.
        EXPECT_EQ(TsUtils::pluginOfObject(b->getPlugin(0, 0, nullptr)), nullptr);
    }
    // Lists: count, elements and the typed arrays.
    for (const char* name : {"ids", "names"}) {
        SCOPED_TRACE(name);
        ZelkPluginParameter* a = pp.parsed->getParameter(name);
        ZelkPluginParameter* b = pp.made->getParameter(name);
        ASSERT_EQ(a->getCount(0), b->getCount(0));
        // Both element getters run on both lists, so the two sides must also agree when an int
        // list is read as strings and the other way round.
        for (int i = 0; i < a->getCount(0); ++i) {
            EXPECT_EQ(a->getInt(i, 0), b->getInt(i, 0));
            EXPECT_STREQ(a->getString(i, 0), b->getString(i, 0));
        }
        EXPECT_EQ(a->getIntList(0).count(), b->getIntList(0).count());
        EXPECT_EQ(a->getStringList(0).count(), b->getStringList(0).count());
    }

    // And through the converters' typed reads: valid constants, the same values.
    for (const char* name : {"i", "f", "c", "a", "v", "s", "tex", "ftex", "itex"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(params::isValid(pp.parsed.get(), name));
        EXPECT_TRUE(params::isValid(pp.made.get(), name));
        EXPECT_EQ(params::getInt(pp.parsed.get(), name), params::getInt(pp.made.get(), name));
        EXPECT_EQ(params::getFloat(pp.parsed.get(), name), params::getFloat(pp.made.get(), name));
        EXPECT_EQ(params::getColor(pp.parsed.get(), name), params::getColor(pp.made.get(), name));
        EXPECT_EQ(params::getAColor(pp.parsed.get(), name), params::getAColor(pp.made.get(), name));
        EXPECT_STREQ(params::getString(pp.parsed.get(), name), params::getString(pp.made.get(), name));
        EXPECT_EQ(params::getPlugin(pp.made.get(), name), nullptr);
        // A constant, even one standing for a texture, is no connection.
        EXPECT_FALSE(params::isConnected(pp.parsed.get(), name));
        EXPECT_FALSE(params::isConnected(pp.made.get(), name));
    }
    // The comparisons above would pass if both sides were wrong in the same way, so two results
    // are checked against the literal values too.
    EXPECT_EQ(params::getAColor(pp.made.get(), "tex"), (AColor{0.7f, 0.6f, 0.5f, 1}));
    EXPECT_EQ(params::getFloat(pp.made.get(), "ftex"), 0.125f);
}

TEST(DefParams, APluginParamConnectsLikeAParsedReference) {
    PluginPair pp;
    std::unique_ptr<TsUtils::ZelkPlugin> target(static_cast<TsUtils::ZelkPlugin*>(pp.desc.createPlugin(0)));
    // The same target and output name go in by both routes, so plugin and output must come back
    // alike from each.
    pp.set("conn", TsUtils::ZelkValue::fromPlugin(target.get(), nullptr, "out"),
           std::make_unique<DefPluginParam>("conn", target.get(), "out", 1));
    const char* outA = nullptr;
    const char* outB = nullptr;
    EXPECT_EQ(params::getPlugin(pp.parsed.get(), "conn", &outA), target.get());
    EXPECT_EQ(params::getPlugin(pp.made.get(), "conn", &outB), target.get());
    EXPECT_STREQ(outA, "out");
    EXPECT_STREQ(outB, "out");
    // Only agreement is demanded here, not a particular answer, unlike the connection checks that
    // follow.
    EXPECT_EQ(params::isValid(pp.parsed.get(), "conn"), params::isValid(pp.made.get(), "conn"));
    EXPECT_TRUE(params::isConnected(pp.parsed.get(), "conn"));
    EXPECT_TRUE(params::isConnected(pp.made.get(), "conn"));
}

// ---- the owner of a conversion's objects ----

// Counts its destructions.
class CountedParam : public DefIntParam {
public:
    // The counter is borrowed and written in the destructor, so it must outlive the object. The
    // name can be borrowed as well, since it is a string literal.
    CountedParam(int* deaths) : DefIntParam("counted", 0, 0), m_deaths(deaths) {}
    ~CountedParam() override { ++*m_deaths; }

private:
    int* m_deaths;
};

// An interface that counts the times it is handed back.
class CountedRelease : public PluginInterface {
public:
    uint64_t getInterfaceID() override { return 1; }
    PluginBase* getPlugin() override { return nullptr; }
    // Only counts, because the test keeps this object on the stack and nothing may delete it.
    void releaseThis() override { ++releases; }
    int releases = 0;
};

TEST(DefParams, OwnerDeletesItsObjectsOnceAndKeepsItsSizing) {
    int deaths = 0;
    CountedRelease released;
    {
        DefParamOwner owner;
        // Taken while the owner is still empty, to be compared with the capacity after clear.
        const uint32_t capacity = owner.params().capacity();
        // own returns the pointer it was given, so an object can be created and registered in one
        // expression.
        auto* p = owner.own(new CountedParam(&deaths));
        owner.own(p);  // taken twice, deleted once
        owner.own(static_cast<CountedParam*>(nullptr));
        for (int i = 0; i < 40; ++i) owner.own(new CountedParam(&deaths));
        owner.addReleasable(&released);
        // One object plus 40 from the loop makes 41; the repeated pointer and the null add
        // nothing.
        EXPECT_EQ(owner.params().count(), 41u);
        owner.clear();
        EXPECT_EQ(deaths, 41);
        EXPECT_EQ(released.releases, 1);
        EXPECT_EQ(owner.params().count(), 0u);
        EXPECT_EQ(owner.params().capacity(), capacity);
        EXPECT_EQ(owner.releasableCount(), 0);
        // The owner can be used again after clear. These two are left for its destructor, which
        // must delete and release just as clear does.
        owner.own(new CountedParam(&deaths));
        owner.addReleasable(&released);
    }
    EXPECT_EQ(deaths, 42);  // the last one went with the owner
    // One release came from clear and one from the destructor, so clear must forget what it has
    // already handed back.
    EXPECT_EQ(released.releases, 2);
}

TEST(DefParams, DeletingUIGuidesEmptiesTheHolder) {
    TsUtils::ZelkUIGuides* guides = TsUtils::newDefaultZelkUIGuides();
    // Takes the pointer by reference, since the caller's own variable is null afterwards. That
    // makes the second call harmless instead of a double delete.
    deleteUIGuides(guides);
    EXPECT_EQ(guides, nullptr);
    deleteUIGuides(guides);  // an empty holder stays empty
    EXPECT_EQ(guides, nullptr);
}

}  // namespace
