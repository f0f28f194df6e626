// The defaults of a BRDF record.
#include <cstring>

#include "Data/hlsl_shared_base.h"
#include "src/materials/brdf_conversion.h"

namespace nebx {

namespace {

// Brings a texture slot and a whole BRDF record to their starting state. Both are zeroed first,
// and then the fields whose neutral value is not zero are written: -1 for indices, graph offsets
// and result slots that refer to nothing, 1 for most multipliers. Two bit masks, indexed by
// texture slot number, decide which slots hold a float and which start at 1.
void setInput(BRDFInputValue& input, float r, float g, float b) {
    input.value[0] = r;
    input.value[1] = g;
    input.value[2] = b;
    input.resultSlot = -1;
}

// Texture slots that hold one float, and those whose value starts at 1.
constexpr uint32_t kFloatSlots = 1u << 1 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 10 |
                                 1u << 11 | 1u << 12 | 1u << 14 | 1u << 15 | 1u << 16 | 1u << 18;
// Each bit set here is also set in kFloatSlots. Slot 14 is thus a float starting at 1, slot 15 a
// float starting at 0, and slot 17 is in neither mask: a colour starting at 0.
constexpr uint32_t kSlotsAtOne = 1u << 1 | 1u << 3 | 1u << 5 | 1u << 6 | 1u << 11 | 1u << 14;

bool isFloatSlot(int slot) { return (kFloatSlots >> slot) & 1u; }
bool startsAtOne(int slot) { return (kSlotsAtOne >> slot) & 1u; }

}  // namespace

MaterialTextureSlot defaultTextureSlot(bool isFloat) {
    MaterialTextureSlot slot;
    std::memset(&slot, 0, sizeof(slot));
    slot.flags = isFloat ? kSlotFloat : 0;
    slot.textureIndex = -1;
    slot.resultMultiplier = 1.0f;
    slot.contrast = 1.0f;
    slot.power = 1.0f;
    slot.uvScaleU = 1.0f;
    slot.uvScaleV = 1.0f;
    slot.channelEntry = -1;
    return slot;
}

void HLSLBRDFData::setDefaults() {
    // Has to come first, since it wipes the whole record; a -1 written before it would turn into
    // 0, which reads as a real index.
    std::memset(this, 0, sizeof(*this));
    inputGraphOffset = -1;
    setInput(emission, 0, 0, 0);
    setInput(diffuse, 0, 0, 0);
    setInput(reflection, 0, 0, 0);
    setInput(reflectionGlossiness, 1, 0, 0);
    setInput(reflectionIOR, 1.6f, 0, 0);
    setInput(metalness, 0, 0, 0);
    setInput(coatColor, 0, 0, 0);
    setInput(coatAmount, 0, 0, 0);
    setInput(coatGlossiness, 1, 0, 0);
    setInput(coatIOR, 1.6f, 0, 0);
    setInput(refractionColor, 0, 0, 0);
    setInput(refractionIOR, 1, 0, 0);
    setInput(refractionGlossiness, 1, 0, 0);
    flags = 0;
    brdfType = 0;
    matteSlot = -1;
    materialId = 0;
    gtrTail = 2.0f;
    coatModel = 2;
    for (int i = 0; i < kTextureSlotCount; ++i) {
        slots[i] = defaultTextureSlot(isFloatSlot(i));
        if (startsAtOne(i)) slots[i].value[0] = slots[i].value[1] = slots[i].value[2] = 1.0f;
    }
    bumpAmount = 1.0f;
    bumpGraphOffset = -1;
    bumpResultSlots[0] = bumpResultSlots[1] = bumpResultSlots[2] = -1;
    normalGraphOffset = -1;
    normalResultSlot = -1;
    normalStrength = 1.0f;
    // Cosine 1 and sine 0 are a rotation by zero degrees.
    normalRotationCos = 1.0f;
    normalRotationSin = 0.0f;
    fogColor[0] = fogColor[1] = fogColor[2] = 1.0f;
    fogMultiplier = 1.0f;
    fogBiasExponent = 1.0f;
}

}  // namespace nebx
