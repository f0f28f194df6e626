// BRDF plugins into GPU records, checked byte for byte against images written from the
// record layout, and field by field for the rules of each type.
#include "src/materials/brdf_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sdkutils/base/lookup3.h"
#include "src/materials/material_fixture_test.h"

using namespace nebx;
using nebx::testing::MaterialSceneTest;

namespace {

// A 1488-byte BRDF record written field by field at the layout's byte offsets.
class RecordImage {
public:
    // The defaults of every field.
    static RecordImage defaults() {
        // Writes only the words whose default is not zero; the byte array starts zeroed, so a word
        // left out here, such as the one at 1436, is expected to be 0.
        RecordImage r;
        r.i32(0, -1);
        // First components of the 13 inputs, in the order of the record, which is not that of the
        // texture slots: emission comes first at byte 4 and diffuse second at 20, while slot 0 is
        // the diffuse and slot 2 the emission.
        const float inputs[13] = {0, 0, 0, 1.0f, 1.6f, 0, 0, 0, 1.0f, 1.6f, 0, 1.0f, 1.0f};
        // An input takes 16 bytes, three floats and a slot number, so the last one starts at 4 +
        // 16 * 12 = 196 and ends where the flags begin, at 212.
        for (int i = 0; i < 13; ++i) r.input(4 + 16 * i, inputs[i], 0, 0);
        r.i32(220, -1);
        r.f32(228, 2.0f);
        r.i32(232, 2);
        // The 19 slots of 60 bytes start at 236 and end at 236 + 1140 = 1376.
        for (int s = 0; s < 19; ++s) {
            const bool isFloat = s == 1 || s == 3 || s == 5 || s == 6 || s == 7 || s == 8 || s == 10 ||
                                 s == 11 || s == 12 || s == 14 || s == 15 || s == 16 || s == 18;
            // These slots start at 1 and the others at 0. A slot's default can differ from that of
            // its input: slot 7 starts at 0, while the reflection IOR input starts at 1.6.
            const bool one = s == 1 || s == 3 || s == 5 || s == 6 || s == 11 || s == 14;
            const size_t o = 236 + 60 * size_t(s);
            r.u32(o, isFloat ? 0x4 : 0);
            // The three components get the same value even in a float slot, so a fill that changes
            // only the first leaves ones behind it, as the (4, 1, 1) of slot 3 in the light record
            // shows.
            r.slotValue(s, one ? 1.0f : 0.0f, one ? 1.0f : 0.0f, one ? 1.0f : 0.0f);
            r.i32(o + 20, -1);
            r.f32(o + 24, 1.0f);
            r.f32(o + 32, 1.0f);
            r.f32(o + 36, 1.0f);
            r.f32(o + 40, 1.0f);
            r.f32(o + 44, 1.0f);
            r.i32(o + 56, -1);
        }
        r.f32(1416, 1.0f);
        for (size_t o : {1420, 1424, 1428, 1432, 1440, 1444}) r.i32(o, -1);
        r.f32(1448, 1.0f);
        r.f32(1452, 1.0f);
        r.f32(1468, 1.0f);
        r.f32(1472, 1.0f);
        r.f32(1476, 1.0f);
        r.f32(1480, 1.0f);
        r.f32(1484, 1.0f);
        return r;
    }

    // Offsets are bytes from the start of the record. Callers keep them at multiples of 4 no
    // higher than 1484, since the array index is not checked; copying the bytes avoids reading or
    // writing a float through a pointer of another type.
    void u32(size_t offset, uint32_t v) { std::memcpy(&m_bytes[offset], &v, 4); }
    void i32(size_t offset, int32_t v) { std::memcpy(&m_bytes[offset], &v, 4); }
    void f32(size_t offset, float v) { std::memcpy(&m_bytes[offset], &v, 4); }
    // The fourth word is the input's result slot; -1 means that no graph computes it and the
    // constant in the first three words counts.
    void input(size_t offset, float a, float b, float c, int32_t slot = -1) {
        f32(offset, a);
        f32(offset + 4, b);
        f32(offset + 8, c);
        i32(offset + 12, slot);
    }
    void slotValue(int slot, float a, float b, float c) {
        // The value lies 4 bytes into a slot, behind its flags: for slot 4 that is 236 + 240 + 4 =
        // 480.
        const size_t o = 236 + 60 * size_t(slot) + 4;
        f32(o, a);
        f32(o + 4, b);
        f32(o + 8, c);
    }
    void slotFloat(int slot, size_t field, float v) { f32(236 + 60 * size_t(slot) + field, v); }

    // "" when equal, else the differing words.
    std::string diff(const HLSLBRDFData& record) const {
        // The loop below reads the record as raw words, so a change of its size has to stop the
        // build here before the offsets in this class go stale.
        static_assert(sizeof(HLSLBRDFData) == 1488);
        const uint8_t* actual = reinterpret_cast<const uint8_t*>(&record);
        std::ostringstream out;
        for (size_t o = 0; o < 1488; o += 4) {
            // Compares bits and not float values: 0.0 and -0.0 count as different, and a NaN
            // equals only a NaN of the same bits.
            if (std::memcmp(actual + o, &m_bytes[o], 4) == 0) continue;
            uint32_t e, a;
            float ef, af;
            std::memcpy(&e, &m_bytes[o], 4);
            std::memcpy(&a, actual + o, 4);
            // The same four bytes are read a second time as a float, because the message can't
            // know which type the field has; one of the two forms is the readable one.
            std::memcpy(&ef, &e, 4);
            std::memcpy(&af, &a, 4);
            // The switch back to decimal at the end matters: the hex setting stays on the stream,
            // and the byte offset of the next difference would otherwise print in hex.
            out << "byte " << o << ": expected 0x" << std::hex << e << " (" << ef << "), got 0x" << a << " ("
                << af << ")" << std::dec << "\n";
        }
        return out.str();
    }

private:
    // Zeroed on construction, which is what makes zero the expected value of a word that nobody
    // writes.
    std::array<uint8_t, 1488> m_bytes{};
};

// Computes the id apart from materialIdHash, so that the two can be compared. The hash of the name
// is XORed with the hash of one word made from the source (0x11 for source 0, 0x111 for source 1),
// and the low 24 bits are kept.
uint32_t idOf(const char* name, int32_t source) {
    const uint32_t h1 = TsUtils::hashlittle(name, std::strlen(name), 0);
    const uint32_t word = (uint32_t(source) << 8) + 0x11;
    return (h1 ^ TsUtils::hashlittle(&word, 4, 0)) & 0xFFFFFF;
}

}  // namespace

TEST(BRDFRecord, DefaultsMatchTheLayout) {
    HLSLBRDFData record;
    // Fills the record with a pattern that is not a default, so a field that setDefaults forgets
    // shows up as 0x5a5a5a5a in the difference instead of passing by chance on a zeroed stack.
    std::memset(&record, 0x5A, sizeof record);
    record.setDefaults();
    EXPECT_EQ(RecordImage::defaults().diff(record), "");
}

TEST(BRDFRecord, MaterialIdHashesNameAndSource) {
    EXPECT_EQ(materialIdHash("red_mtl", 0), idOf("red_mtl", 0));
    // The id must leave the top 8 bits of its word clear.
    EXPECT_EQ(materialIdHash("red_mtl", 0) & ~0xFFFFFFu, 0u);
    EXPECT_NE(materialIdHash("red_mtl", 0), materialIdHash("red_mtl", 1));
}

using BRDFConversion = MaterialSceneTest;

// The slots that stand for an input are the inputs' first slots; the second (amount) slots
// and the rest stand for none.
TEST(BRDFRecord, TheInputOfEachTextureSlot) {
    HLSLBRDFData r{};
    const std::pair<int32_t, const BRDFInputValue*> inputs[] = {
        {0, &r.diffuse},         {2, &r.emission},  {4, &r.reflection},       {6, &r.reflectionGlossiness},
        {7, &r.reflectionIOR},   {8, &r.metalness}, {9, &r.coatColor},        {10, &r.coatAmount},
        {11, &r.coatGlossiness}, {12, &r.coatIOR},  {13, &r.refractionColor}, {14, &r.refractionGlossiness},
        {15, &r.refractionIOR},
    };
    // Runs from one below the first slot to one past the last, so numbers outside the range must
    // give null too, and not an address beside the inputs.
    for (int32_t slot = -1; slot <= kTextureSlotCount; ++slot) {
        // Stays null for a slot missing from the table, such as 1, 3 and 5.
        const BRDFInputValue* expected = nullptr;
        for (const auto& [s, input] : inputs)
            if (s == slot) expected = input;
        EXPECT_EQ(brdfInputOfSlot(r, slot), expected) << "slot " << slot;
    }
}

TEST_F(BRDFConversion, MirrorRecord) {
    loadScene("wrappers.tsscene");
    const int32_t index = load("mirror_mtl");
    // A converted BRDF has a negative index. The assertion ends the test on failure, so the record
    // is not looked up with an index that names no BRDF.
    ASSERT_LT(index, 0);
    // Only the words this plugin changes are set on top of the defaults; a conversion that also
    // touches some other field therefore fails the comparison.
    RecordImage expected = RecordImage::defaults();
    expected.input(36, 0.9f, 0.8f, 0.7f);  // reflection; the glossiness stays 1
    expected.u32(212, 0x301);
    expected.i32(216, 1);
    expected.u32(224, idOf("mirror_brdf", 0));
    // A constant is kept twice, in the input and in the input's first texture slot, and the two
    // must agree.
    expected.slotValue(4, 0.9f, 0.8f, 0.7f);
    EXPECT_EQ(expected.diff(brdfRecord(index)), "");
    EXPECT_EQ(manager->getMaterial(index)->kind, 4u);
}

TEST_F(BRDFConversion, OpaqueZelkMtlRecord) {
    loadScene("zelk_mtl.tsscene");
    const int32_t index = load("zelk_opaque_mtl");
    ASSERT_LT(index, 0);
    RecordImage expected = RecordImage::defaults();
    expected.input(20, 0.8f, 0.2f, 0.1f);  // diffuse
    // The coat colour is white although the coat amount stays 0: the conversion copies the
    // parameters as they are and does not skip an input because its amount is zero.
    expected.input(100, 1, 1, 1);          // coat colour
    expected.input(148, 1.6f, 0, 0);       // coat IOR
    expected.input(180, 1.6f, 0, 0);       // refraction IOR
    // Reflection, Fresnel IOR lock, double-sided, coat; no refraction despite the fog colour.
    expected.u32(212, 0x113);
    expected.i32(216, 4);
    expected.u32(224, idOf("zelk_opaque", 0));
    expected.slotValue(0, 0.8f, 0.2f, 0.1f);
    expected.slotValue(9, 1, 1, 1);
    // Equal to the slot's default; written out to show that the coat amount was read as zero, next
    // to a coat colour and a coat IOR that do change.
    expected.slotValue(10, 0, 0, 0);
    expected.slotValue(12, 1.6f, 0, 0);
    expected.slotValue(15, 1.6f, 0, 0);
    expected.slotValue(18, 1, 0, 0);
    expected.i32(1460, 1);  // self-illumination affects GI
    EXPECT_EQ(expected.diff(brdfRecord(index)), "");
    MaterialEx* m = manager->getMaterial(index);
    EXPECT_EQ(m->kind, 1u);
    EXPECT_EQ(m->geometry.flags, 0u);
}

TEST_F(BRDFConversion, GlassZelkMtlRecordWithFog) {
    loadScene("zelk_mtl.tsscene");
    // Set before the load, because the fog multiplier in the record already contains the scale.
    manager->setSceneUnitScale(1, 0.02f);
    const int32_t index = load("zelk_glass");
    ASSERT_LT(index, 0);
    RecordImage expected = RecordImage::defaults();
    expected.input(36, 1, 1, 1);            // reflection
    expected.input(100, 1, 1, 1);           // coat colour
    expected.input(148, 1.6f, 0, 0);        // coat IOR
    expected.input(164, 0.9f, 0.9f, 0.9f);  // refraction
    expected.input(180, 1.5f, 0, 0);        // refraction IOR
    // Together 0x197: the 0x113 of the opaque material with 0x80 and the refraction bit 0x4 added.
    expected.u32(212, 0x1 | 0x2 | 0x4 | 0x10 | 0x80 | 0x100);
    expected.i32(216, 4);
    expected.u32(224, idOf("zelk_glass", 0));
    expected.slotValue(4, 1, 1, 1);
    expected.slotValue(9, 1, 1, 1);
    expected.slotValue(10, 0, 0, 0);
    expected.slotValue(12, 1.6f, 0, 0);
    expected.slotValue(13, 0.9f, 0.9f, 0.9f);
    expected.slotValue(15, 1.5f, 0, 0);
    expected.slotValue(18, 1, 0, 0);
    expected.i32(1460, 1);
    // The fog is on here because the material refracts and its fog colour is not white; the three
    // floats after this word are that colour.
    expected.i32(1464, 1);
    expected.f32(1468, 1.0f);
    expected.f32(1472, 0.5f);
    expected.f32(1476, 1.0f);
    // The multiplier goes from scene units to hundredths of the scale's unit: 0.5 * (0.02 * 100) =
    // 1.
    expected.f32(1480, 0.5f * (0.02f * 100.0f));
    expected.f32(1484, 0.5f);
    EXPECT_EQ(expected.diff(brdfRecord(index)), "");
    // Its refraction affects shadows: the shadow rays' any-hit kernel reads it, as opacity.
    EXPECT_EQ(manager->getMaterial(index)->geometry.flags, kGeometryRefraction | kGeometryOpacity);
}

TEST_F(BRDFConversion, LightRecord) {
    loadScene("light.tsscene");
    const int32_t index = load("light_mtl");
    ASSERT_LT(index, 0);
    RecordImage expected = RecordImage::defaults();
    expected.input(4, 4, 2, 1);  // colour times its multiplier
    expected.u32(212, 0x200);    // one-sided: its doubleSided is off
    expected.u32(224, idOf("light_brdf", 0));
    // Unlike the input, the slots keep the factors apart: slot 2 holds the colour (1, 0.5, 0.25)
    // and slot 3 the multiplier 4, whose product is the (4, 2, 1) of the emission input.
    expected.slotValue(2, 1, 0.5f, 0.25f);
    expected.slotValue(3, 4, 1, 1);
    EXPECT_EQ(expected.diff(brdfRecord(index)), "");
    EXPECT_EQ(manager->getMaterial(index)->kind, 2u);
}

// The exposure is not compensated: a light material that asks for it is named in a warning,
// and one that does not ask is not.
TEST_F(BRDFConversion, ALightMaterialAskingToCompensateTheExposureIsNamed) {
    loadScene("light.tsscene");
    nebx::testing::WarningLog log;
    ASSERT_LT(load("compensated_mtl"), 0);
    EXPECT_EQ(log.count("Light material 'compensated_brdf' asks to compensate the camera's exposure"), 1);
    // Forgets the first material's warning, so that the count below speaks for light_mtl alone. It
    // looks for a shorter piece of the text, which would match the warning whatever name stood in
    // it.
    log.clear();
    ASSERT_LT(load("light_mtl"), 0);
    EXPECT_EQ(log.count("compensate the camera's exposure"), 0);
}

// A light material is drawn opaque: one that is see-through is named in a warning, and one
// that is not is not.
TEST_F(BRDFConversion, ALightMaterialsTransparencyIsNamed) {
    loadScene("light.tsscene");
    nebx::testing::WarningLog log;
    ASSERT_LT(load("transparent_mtl"), 0);
    EXPECT_EQ(log.count("BRDFLight transparent_brdf: its transparency is not rendered; it is drawn opaque."),
              1);
    log.clear();
    ASSERT_LT(load("light_mtl"), 0);
    EXPECT_EQ(log.count("transparency"), 0);
}

TEST_F(BRDFConversion, MeshLightsEmitOnlyWhenEnabled) {
    loadScene("light.tsscene");
    // Goes to the BRDF store directly, as a mesh light's plugin is loaded without a material
    // around it; the slot it returns has to be turned into a material index before the record can
    // be read.
    const int32_t on = brdfSlotToIndex(manager->brdfs().loadBRDF(plugin("mesh_light"), context, nullptr));
    const int32_t off =
        brdfSlotToIndex(manager->brdfs().loadBRDF(plugin("mesh_light_off"), context, nullptr));
    ASSERT_LT(on, 0);
    // A light that is switched off still gets a record. It differs in its emission, which is zero,
    // and keeps the setting that its emission affects GI.
    ASSERT_LT(off, 0);
    const BRDFInputValue& e = brdfRecord(on).emission;
    EXPECT_FLOAT_EQ(e.value[0], 1.0f);
    EXPECT_FLOAT_EQ(e.value[2], 2.0f);
    EXPECT_EQ(brdfRecord(on).emissionAffectsGI, 1);
    EXPECT_EQ(brdfRecord(on).flags, 0x300u);
    EXPECT_FLOAT_EQ(brdfRecord(off).emission.value[2], 0.0f);
    EXPECT_EQ(brdfRecord(off).emissionAffectsGI, 1);
    EXPECT_EQ(manager->getMaterial(on)->kind, 2u);
}

TEST_F(BRDFConversion, ZelkMtlRules) {
    loadScene("zelk_mtl.tsscene");

    // Weak refraction: converted, then 0x4 and double-sided dropped.
    const HLSLBRDFData& weak = brdfRecord(load("zelk_weak_refract"));
    EXPECT_EQ(weak.flags & (kBRDFRefraction | kBRDFDoubleSided), 0u);
    // Dropping the refraction happens in the flags alone: the converted colour stays in the input,
    // and the fog is not set up.
    EXPECT_FLOAT_EQ(weak.refractionColor.value[0], 0.05f);
    EXPECT_EQ(weak.fogOn, 0);

    // Fresnel IOR: its own when unlocked, 1.6 untouched when locked.
    const HLSLBRDFData& free = brdfRecord(load("zelk_fresnel_free"));
    EXPECT_FLOAT_EQ(free.reflectionIOR.value[0], 2.5f);
    EXPECT_EQ(free.flags, 0x1u | 0x2 | 0x8 | 0x20 | 0x200 | 0x800 | 0x1000);
    EXPECT_EQ(free.brdfType, 1);
    EXPECT_FLOAT_EQ(free.gtrTail, 3.0f);
    const HLSLBRDFData& locked = brdfRecord(load("zelk_fresnel_locked"));
    EXPECT_FLOAT_EQ(locked.reflectionIOR.value[0], 1.6f);
    // The slot still has its own default of 0 while the input has 1.6, so neither was written: a
    // locked IOR is not converted at all.
    EXPECT_FLOAT_EQ(locked.slots[7].value[0], 0.0f);
    EXPECT_EQ(locked.flags & (kBRDFFresnel | kBRDFFresnelIORLock), kBRDFFresnel | kBRDFFresnelIORLock);

    // Fog bias below 0, multiplier in scene units; the refraction's own glossiness.
    const int32_t biasIndex = load("zelk_glass_bias");
    const HLSLBRDFData& bias = brdfRecord(biasIndex);
    // A refraction that does not affect shadows leaves its instances opaque.
    EXPECT_EQ(manager->getMaterial(biasIndex)->geometry.flags, kGeometryRefraction);
    EXPECT_FLOAT_EQ(bias.refractionGlossiness.value[0], 0.75f);
    EXPECT_FLOAT_EQ(bias.slots[14].value[0], 0.75f);
    EXPECT_EQ(bias.fogOn, 1);
    EXPECT_FLOAT_EQ(bias.fogBiasExponent, 2.0f);
    EXPECT_FLOAT_EQ(bias.fogMultiplier, 3.0f);
    EXPECT_FLOAT_EQ(bias.fogColor[1], 0.5f);
    EXPECT_FLOAT_EQ(brdfRecord(load("zelk_glass_depth")).fogMultiplier, 1.5f);
    // A white fog leaves the refraction on but turns the fog off, and the multiplier then keeps
    // its default of 1 instead of the material's value.
    const HLSLBRDFData& white = brdfRecord(load("zelk_glass_white_fog"));
    EXPECT_NE(white.flags & kBRDFRefraction, 0u);
    EXPECT_EQ(white.fogOn, 0);
    EXPECT_FLOAT_EQ(white.fogMultiplier, 1.0f);

    // Coat, self-illumination, metalness.
    const HLSLBRDFData& coated = brdfRecord(load("zelk_coated"));
    EXPECT_FLOAT_EQ(coated.emission.value[1], 0.5f);
    EXPECT_EQ(coated.emissionAffectsGI, 0);
    EXPECT_FLOAT_EQ(coated.coatColor.value[2], 0.125f);
    EXPECT_FLOAT_EQ(coated.coatAmount.value[0], 0.75f);
    // A float parameter fills the first component only; the other two stay 0.
    EXPECT_FLOAT_EQ(coated.coatAmount.value[1], 0.0f);
    EXPECT_FLOAT_EQ(coated.coatGlossiness.value[0], 0.5f);
    EXPECT_FLOAT_EQ(coated.coatIOR.value[0], 1.8f);
    EXPECT_FLOAT_EQ(coated.metalness.value[0], 1.0f);
    EXPECT_FLOAT_EQ(coated.reflectionGlossiness.value[0], 0.625f);
}

TEST_F(BRDFConversion, NewerScenesForceGlossyFresnel) {
    loadScene("zelk_mtl.tsscene");
    context.version = 6;
    EXPECT_NE(brdfRecord(load("zelk_opaque")).flags & kBRDFGlossyFresnel, 0u);
    context.version = 5;
    // The id of a material depends on its name and its source, so with another source this load
    // makes a new record under version 5 instead of meeting the one made under version 6.
    context.sourceId = 1;
    EXPECT_EQ(brdfRecord(load("zelk_opaque")).flags & kBRDFGlossyFresnel, 0u);
}

TEST_F(BRDFConversion, ZeroOpacityIsFullyTransparent) {
    loadScene("zelk_mtl.tsscene");
    const int32_t grey = load("zelk_transparent");
    // The texture index of the opacity slot also carries its state: -2 is fully transparent, and
    // -3 below means that the opacity is the constant in the slot's value.
    EXPECT_EQ(brdfRecord(grey).slots[kOpacitySlot].textureIndex, -2);
    EXPECT_EQ(brdfRecord(grey).slots[kOpacitySlot].flags, kSlotFloat);
    EXPECT_EQ(manager->getMaterial(grey)->geometry.flags, kGeometryOpacity);

    const int32_t coloured = load("zelk_transparent_colour");
    EXPECT_EQ(brdfRecord(coloured).slots[kOpacitySlot].textureIndex, -2);
    // An opacity given as a colour clears the float flag, but black is recognised as fully
    // transparent just as a zero float is.
    EXPECT_EQ(brdfRecord(coloured).slots[kOpacitySlot].flags, 0u);
    EXPECT_EQ(manager->getMaterial(coloured)->geometry.flags, kGeometryOpacity);

    const int32_t half = load("zelk_half_opaque");
    EXPECT_EQ(brdfRecord(half).slots[kOpacitySlot].textureIndex, -3);
    EXPECT_FLOAT_EQ(brdfRecord(half).slots[kOpacitySlot].value[0], 0.5f);
    EXPECT_EQ(manager->getMaterial(half)->geometry.flags, kGeometryOpacity);

    // Keyed: read from the constant at every frame, though the first key is opaque.
    const int32_t keyed = load("zelk_keyed_opacity");
    EXPECT_EQ(brdfRecord(keyed).slots[kOpacitySlot].textureIndex, -3);
    EXPECT_EQ(manager->getMaterial(keyed)->geometry.flags, kGeometryOpacity);
}

TEST_F(BRDFConversion, LayeredTakesTheLastLayer) {
    loadScene("layered.tsscene");
    const HLSLBRDFData& layered = brdfRecord(load("layered_mtl"));
    EXPECT_EQ(layered.brdfType, 4);
    EXPECT_EQ(layered.flags, 0x301u);
    EXPECT_FLOAT_EQ(layered.reflection.value[1], 1.0f);
    EXPECT_FLOAT_EQ(layered.reflectionGlossiness.value[0], 0.7f);
    EXPECT_FLOAT_EQ(layered.gtrTail, 2.5f);
    // The record takes its id from the layer it renders as and not from the BRDFLayered around it.
    EXPECT_EQ(layered.materialId, idOf("layer_b", 0));
    // The layer left out is named, once for the load.
    EXPECT_EQ(
        warnings.count("BRDFLayered layered: its layer above layer_b (layer_a) is not rendered; it shows as "
                       "that last layer alone."),
        1);

    // Reached inside a BRDF walk, past a bump: the record is the last layer's too.
    const int32_t bumped =
        brdfSlotToIndex(manager->brdfs().loadBRDF(plugin("bumped_layers"), context, nullptr));
    ASSERT_LT(bumped, 0);
    EXPECT_EQ(brdfRecord(bumped).brdfType, 4);
    // Here the id is that of the plugin handed to loadBRDF, although the other fields come from
    // the last layer: the walk passes through the bump and the layers without changing the name
    // the record is filed under.
    EXPECT_EQ(brdfRecord(bumped).materialId, idOf("bumped_layers", 0));
    EXPECT_EQ(manager->getMaterial(bumped)->kind, 4u);
    EXPECT_EQ(manager->brdfs().loadBRDF(plugin("layered_empty"), context, nullptr), kNoMaterial);
    // The walk inside a BRDF names them too; a layer alone or no layer leaves nothing out.
    EXPECT_EQ(warnings.count("layer_a"), 2);
    EXPECT_EQ(warnings.count("layered_empty"), 0);
}

TEST_F(BRDFConversion, TripleBlendsAConstantTextureOverTheValue) {
    loadScene("layered.tsscene");
    const HLSLBRDFData& blend = brdfRecord(load("triple_blend"));
    EXPECT_FLOAT_EQ(blend.diffuse.value[0], 0.75f);
    EXPECT_FLOAT_EQ(blend.diffuse.value[1], 0.25f);
    EXPECT_FLOAT_EQ(blend.diffuse.value[2], 0.25f);
    EXPECT_EQ(blend.diffuse.resultSlot, -1);
    // The slot folds the same colour and keeps no texture.
    EXPECT_FLOAT_EQ(blend.slots[0].value[0], 0.75f);
    EXPECT_FLOAT_EQ(blend.slots[0].value[1], 0.25f);
    // The value already contains the texture's share, so the multiplier drops to 0; otherwise the
    // texture would be blended in a second time.
    EXPECT_FLOAT_EQ(blend.slots[0].textureMultiplier, 0.0f);
    EXPECT_EQ(blend.slots[0].textureIndex, -1);
    const HLSLBRDFData& zero = brdfRecord(load("triple_zero"));
    EXPECT_FLOAT_EQ(zero.diffuse.value[0], 1.0f);
    EXPECT_FLOAT_EQ(zero.diffuse.value[1], 0.0f);
    EXPECT_FLOAT_EQ(zero.slots[0].value[0], 1.0f);
}

TEST(TextureSlot, FoldAppliesTransferInvertAndContrast) {
    MaterialTextureSlot slot = defaultTextureSlot(false);
    const float t[3] = {0.25f, 0.5f, 1.0f};
    slot.flags = 1;  // power
    slot.power = 2.0f;
    foldColor(slot, t, false);
    // 0.25 to the power 2 is 0.0625, and 1 stays 1.
    EXPECT_FLOAT_EQ(slot.value[0], 0.0625f);
    EXPECT_FLOAT_EQ(slot.value[2], 1.0f);

    slot = defaultTextureSlot(false);
    slot.flags = 2;  // sRGB
    // 0.04 lies below the sRGB curve's threshold of 0.04045 and takes its linear part, a division
    // by 12.92; 0.5 takes the power part, ((0.5 + 0.055) / 1.055) ^ 2.4, about 0.214.
    const float s[3] = {0.04f, 0.5f, 1.0f};
    foldColor(slot, s, false);
    EXPECT_FLOAT_EQ(slot.value[0], 0.04f / 12.92f);
    EXPECT_NEAR(slot.value[1], 0.21404114f, 1e-6);

    slot = defaultTextureSlot(false);
    slot.flags = kSlotInvert | kSlotBrightnessContrast | kSlotUseIntensity;
    slot.contrast = 2.0f;
    slot.brightness = 0.1f;
    slot.textureMultiplier = 0.5f;
    slot.value[0] = slot.value[1] = slot.value[2] = 1.0f;
    // The order of the steps shows in the result. Contrast turns about 0.5, so (0.75 - 0.5) * 2 +
    // 0.5 = 1.0; inverting after the contrast and brightness instead would give 0.9 and not 1.1.
    const float u[3] = {0.0f, 0.25f, 0.5f};  // mean 0.25, inverted 0.75, contrast 1.0 + 0.1
    foldColor(slot, u, true);
    // The 1.1 is not clamped before the blend: half of it plus half of the old value 1 gives 1.05.
    EXPECT_FLOAT_EQ(slot.value[0], 0.5f * 1.0f + 0.5f * 1.1f);
}

TEST_F(BRDFConversion, EveryLeafTypeSetsItsFlagsTypeAndKind) {
    loadScene("other_brdfs.tsscene");
    const struct {
        const char* name;
        uint32_t flags;
        int32_t type;
        MaterialKind kind;
    } cases[] = {
        {"phong", 0x301, 0, 4},       {"ward", 0x301, 2, 4},         {"blinn", 0x301, 1, 4},
        {"cook", 0x301, 1, 4},        {"glass_shadow", 0x384, 0, 6}, {"glass_glossy", 0x304, 0, 6},
        {"paint", 0x100303, 2, 8},    {"paint2", 0x100303, 4, 8},    {"al_ggx", 0xB09, 4, 3},
        {"al_beckmann", 0xB09, 3, 3}, {"skin_white", 0x319, 0, 11},  {"sss_blend", 0x319, 0, 12},
        {"sss2", 0x300, 0, 12},       {"sss", 0x300, 0, 12},         {"scatter", 0x300, 0, 10},
        {"flakes", 0x301, 4, 13},     {"particle", 0x300, 0, 15},
    };
    for (const auto& c : cases) {
        // Adds the plugin's name to a failure message, since the line number is the same for the
        // whole table.
        SCOPED_TRACE(c.name);
        const int32_t index = load(c.name);
        ASSERT_LT(index, 0);
        EXPECT_EQ(brdfRecord(index).flags, c.flags);
        EXPECT_EQ(brdfRecord(index).brdfType, c.type);
        EXPECT_EQ(manager->getMaterial(index)->kind, c.kind);
        EXPECT_EQ(brdfRecord(index).materialId, idOf(c.name, 0));
    }
    // The leaves that scatter light beneath their surface say that they show as a diffuse.
    std::vector<std::string> expected;
    for (const char* sss : {"BRDFSkinComplex skin_white", "BRDFSSS2Complex sss_blend", "BRDFSSS2 sss2",
                            "BRDFSSS sss", "BRDFScatterVolume scatter"})
        expected.push_back(
            std::string(sss) +
            ": its scattering beneath the surface is not rendered; it shows as a diffuse surface "
            "of its colours, lit only where the light falls.");
    // Compares the complete log in load order, so the twelve other leaves of the table must load
    // without a warning.
    EXPECT_EQ(warnings.lines(), expected);
}

// Dispersion is named where the surface refracts: a thin wall or an opaque one has none to lose.
TEST_F(BRDFConversion, UndrawnSheenTranslucencyAndDispersionAreNamed) {
    loadScene("zelk_mtl.tsscene");
    const struct {
        const char* name;
        const char* warning;  // nullptr: none
    } cases[] = {
        {"zelk_sheen",
         "BRDFZelkMtl zelk_sheen: its sheen is not rendered; the rest of the material is drawn as set."},
        {"zelk_translucent",
         "BRDFZelkMtl zelk_translucent: its translucency is not rendered; the rest of the material is drawn as set."},
        {"zelk_sheen_translucent",
         "BRDFZelkMtl zelk_sheen_translucent: its sheen and translucency are not rendered; "
         "the rest of the material is drawn as set."},
        {"zelk_opaque", nullptr},
        {"zelk_dispersion",
         "BRDFZelkMtl zelk_dispersion: its dispersion is not rendered; it refracts every colour alike."},
        {"glossy_dispersion",
         "BRDFGlassGlossy glossy_dispersion: its dispersion is not rendered; it refracts every colour alike."},
        {"zelk_no_dispersion", nullptr},
        {"zelk_dispersion_thin", nullptr},
        {"zelk_dispersion_opaque", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, because the comparison below covers the whole log: a case with
        // nullptr must produce no warning of any kind, and the others exactly one.
        warnings.clear();
        ASSERT_LT(load(c.name), 0);
        EXPECT_EQ(warnings.lines(),
                  c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    }
}

TEST_F(BRDFConversion, LeafTypesReadTheirOwnParameters) {
    loadScene("other_brdfs.tsscene");
    // Loads the material by name and copies the three components of the input that the member
    // pointer picks. The comparisons below are exact, so a constant must arrive without rounding.
    auto input = [&](const char* name, BRDFInputValue HLSLBRDFData::*field) {
        const BRDFInputValue& v = brdfRecord(load(name)).*field;
        return std::vector<float>{v.value[0], v.value[1], v.value[2]};
    };
    using V = std::vector<float>;
    // This glossiness fills all three components, where the paint's further down leaves the last
    // two at 0.
    EXPECT_EQ(input("phong", &HLSLBRDFData::reflectionGlossiness), (V{0.6f, 0.6f, 0.6f}));
    EXPECT_EQ(input("glass_shadow", &HLSLBRDFData::refractionColor), (V{0.9f, 0.95f, 1.0f}));
    EXPECT_EQ(input("glass_shadow", &HLSLBRDFData::refractionIOR), (V{1.45f, 0, 0}));
    EXPECT_EQ(input("glass_glossy", &HLSLBRDFData::refractionIOR), (V{1.55f, 0, 0}));

    const HLSLBRDFData& paint = brdfRecord(load("paint"));
    EXPECT_EQ(input("paint", &HLSLBRDFData::diffuse), (V{0.6f, 0.1f, 0.1f}));
    // The paint's base reflection must be black in the input and in slot 4 alike, while its
    // metalness, glossiness and coat are read from its own parameters.
    EXPECT_EQ(input("paint", &HLSLBRDFData::reflection), (V{0, 0, 0}));
    EXPECT_EQ(paint.slots[4].value[0], 0.0f);
    EXPECT_EQ(input("paint", &HLSLBRDFData::metalness), (V{0.4f, 0, 0}));
    EXPECT_EQ(input("paint", &HLSLBRDFData::reflectionGlossiness), (V{0.7f, 0, 0}));
    EXPECT_EQ(input("paint", &HLSLBRDFData::coatAmount), (V{0.25f, 0, 0}));
    EXPECT_EQ(input("paint", &HLSLBRDFData::coatGlossiness), (V{0.95f, 0, 0}));
    EXPECT_EQ(paint.coatModel, 1);
    const HLSLBRDFData& paint2 = brdfRecord(load("paint2"));
    EXPECT_EQ(paint2.coatModel, 2);
    EXPECT_FLOAT_EQ(paint2.gtrTail, 3.0f);
    EXPECT_EQ(input("paint2", &HLSLBRDFData::coatAmount), (V{0.5f, 0, 0}));
    EXPECT_EQ(input("paint2", &HLSLBRDFData::coatIOR), (V{1.7f, 0, 0}));

    EXPECT_EQ(input("al_ggx", &HLSLBRDFData::diffuse), (V{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(input("al_ggx", &HLSLBRDFData::reflection), (V{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(input("al_ggx", &HLSLBRDFData::reflectionGlossiness), (V{0.3f, 0, 0}));
    EXPECT_EQ(input("al_ggx", &HLSLBRDFData::reflectionIOR), (V{1.5f, 0, 0}));
    EXPECT_EQ(input("al_ggx", &HLSLBRDFData::refractionIOR), (V{1.6f, 0, 0}));
    // The IOR is checked in the slot as well as in the input, as a value set in only one of them
    // would leave the pair in disagreement.
    EXPECT_FLOAT_EQ(brdfRecord(load("al_ggx")).slots[15].value[0], 1.6f);

    // From here to the scatter volume, the leaves that scatter beneath the surface are checked for
    // the colour they show as a plain diffuse.
    EXPECT_EQ(input("skin_white", &HLSLBRDFData::diffuse), (V{1, 1, 1}));
    EXPECT_EQ(input("skin_deep", &HLSLBRDFData::diffuse), (V{0.25f, 0, 0}));
    EXPECT_FLOAT_EQ(brdfRecord(load("skin_deep")).slots[0].value[0], 0.25f);
    EXPECT_EQ(input("skin_deep", &HLSLBRDFData::refractionIOR), (V{1.33f, 0, 0}));
    EXPECT_EQ(input("sss_blend", &HLSLBRDFData::diffuse), (V{0.5f, 0, 0.5f}));
    EXPECT_EQ(input("sss_blend", &HLSLBRDFData::reflection), (V{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(input("sss_blend", &HLSLBRDFData::refractionIOR), (V{1.5f, 0, 0}));
    EXPECT_EQ(input("sss2", &HLSLBRDFData::diffuse), (V{0.7f, 0.6f, 0.5f}));
    EXPECT_EQ(input("sss", &HLSLBRDFData::diffuse), (V{0.3f, 0.2f, 0.1f}));
    EXPECT_EQ(input("scatter", &HLSLBRDFData::diffuse), (V{0.5f, 0.25f, 0}));
    EXPECT_EQ(input("flakes", &HLSLBRDFData::reflection), (V{0.8f, 0.8f, 0.8f}));
    EXPECT_EQ(input("flakes", &HLSLBRDFData::reflectionGlossiness), (V{0.95f, 0, 0}));
    EXPECT_EQ(input("particle", &HLSLBRDFData::diffuse), (V{0.3f, 0.3f, 0.3f}));
}
