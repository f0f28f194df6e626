#include "src/materials/material_anim.h"

#include <cstring>

#include "platform/zelk/value_types.h"
#include "src/materials/animated_param.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/material_manager.h"

namespace nebx {

namespace {

constexpr int32_t kAnimSlotCount = kTextureSlotCount;

// The record of a BRDF material whose slot exists, else null.
HLSLBRDFData* brdfRecordOf(MaterialEx& m) {
    MaterialManager* manager = m.owner;
    if (!manager || m.index == kNoMaterial || m.index >= 0) return nullptr;
    const int32_t slot = indexToBRDFSlot(m.index);
    if (slot < 0 || slot >= manager->brdfRecords.count() || slot >= manager->brdfMaterials.count() ||
        manager->brdfMaterials[slot] != &m)
        return nullptr;
    return &manager->brdfRecords[slot];
}

FrameTextureSource* bitmapEntryOf(MaterialEx& m, int32_t slot) {
    for (FrameTextureSource& e : m.frameTextureSources)
        if (e.slot == slot) return &e;
    return nullptr;
}

}  // namespace

// ---- The pool ------------------------------------------------------------------------------

MaterialAnimDst* MaterialAnimPool::allocate() {
    MaterialAnimDst* d = m_free;
    if (d) {
        m_free = d->nextFree;
    } else {
        if (m_used == kBlockSize) {
            m_blocks.push_back(std::make_unique<MaterialAnimDst[]>(kBlockSize));
            m_used = 0;
        }
        d = &m_blocks.back()[m_used++];
    }
    d->nextFree = nullptr;
    d->pool = this;
    ++m_live;
    return d;
}

void MaterialAnimPool::giveBack(MaterialAnimDst* element) {
    element->nextFree = m_free;
    m_free = element;
    --m_live;
}

void MaterialAnimDst::release() {
    if (pool) pool->giveBack(this);
}

// ---- The faces ------------------------------------------------------------------------------

void MaterialAnimDst::apply(const int32_t& value) {
    FrameTextureSource* entry = owner ? bitmapEntryOf(*owner, inputSlot) : nullptr;
    if (!entry || offset < 0 || offset + 4 > kSequenceRecordKeyedBytes) return;
    std::memcpy(reinterpret_cast<uint8_t*>(&entry->sequence) + offset, &value, 4);
    if (owner->owner) owner->owner->recordsDirty = true;
}

void MaterialAnimDst::apply(const float& value) {
    if (!valuePointer) return;
    std::memcpy(valuePointer, &value, 4);
    // Floats of the placement (the crop) recompute the transform; the others the colour.
    if (offset >= 76)
        owner->refreshInputTransform(inputSlot);
    else
        owner->refreshInputColor(inputSlot);
}

void MaterialAnimDst::apply(const TsUtils::Color& value) {
    if (!valuePointer) return;
    const float c[3] = {value.r, value.g, value.b};
    std::memcpy(valuePointer, c, sizeof c);
    owner->refreshInputColor(inputSlot);
}

void MaterialAnimDst::apply(const TsUtils::FloatTransform& value) {
    if (!valuePointer) return;
    float t[12];
    for (int c = 0; c < 3; ++c) {
        t[3 * c] = value.matrix.col[c].x;
        t[3 * c + 1] = value.matrix.col[c].y;
        t[3 * c + 2] = value.matrix.col[c].z;
    }
    t[9] = value.offset.x, t[10] = value.offset.y, t[11] = value.offset.z;
    std::memcpy(valuePointer, t, sizeof t);
    owner->refreshInputTransform(inputSlot);
}

void MaterialAnimDst::apply(const TsUtils::CharString& value) {
    FrameTextureSource* entry = owner ? bitmapEntryOf(*owner, inputSlot) : nullptr;
    if (!entry) return;
    entry->file = value;
    if (owner->owner) owner->owner->recordsDirty = true;
}

// ---- MaterialEx ---------------------------------------------------------------------------

MaterialInputAnimState* MaterialEx::animState(int32_t inputSlot) const {
    if (!animStates || inputSlot < 0 || inputSlot >= kAnimSlotCount) return nullptr;
    return &animStates[inputSlot];
}

void MaterialEx::addAnimatedInput(const AnimationContext* animation, int32_t inputSlot,
                                  TsUtils::ZelkPlugin* plugin, const char* name, int64_t offset,
                                  int32_t valueType, int32_t kind) {
    if (inputSlot < 0 || inputSlot >= kAnimSlotCount || !animation || !animation->recordsAnimation() ||
        !plugin || !name || !owner || !owner->animPool)
        return;
    const bool sized = offset >= -1 && offset + (valueType == kAnimTransform ? 48
                                                 : valueType == kAnimColor   ? 12
                                                                             : 4) <=
                                           int64_t(sizeof(MaterialInputAnimState));
    if (!sized) return;
    AnimatedParamLink* link = animation->params->addParam(plugin, name, animation->sequences,
                                                          *animation->settings, valueType, nullptr, nullptr);
    if (!link || !link->sequence) return;
    // A material keeps the sequences of one manager: a second one (a later load into the
    // same material) replaces the first's.
    AnimSequenceManager* current = animSequences.get();
    if (current && current != animation->sequences) {
        AnimSequenceManager::releaseDestinations(animSequences, animSequenceList);
        current = nullptr;
    }
    if (!current) animSequenceList = nullptr;
    if (!animStates) animStates = std::make_unique<MaterialInputAnimState[]>(kAnimSlotCount);
    MaterialInputAnimState& state = animStates[inputSlot];
    if (kind == kAnimSlotValue) state.slotAnimated = 1;
    if (kind == kAnimInputValue) state.inputAnimated = 1;

    MaterialAnimDst* d = owner->animPool->allocate();
    d->owner = this;
    d->inputSlot = inputSlot;
    d->offset = offset;
    d->valuePointer = offset != -1 && valueType != kAnimInt && kind != kAnimBitmapEntry
                          ? reinterpret_cast<uint8_t*>(&state) + offset
                          : nullptr;
    AnimDestinationBase* face = nullptr;
    switch (valueType) {
        case kAnimInt:
            face = static_cast<AnimIntDestination*>(d);
            break;
        case kAnimFloat:
            face = static_cast<AnimFloatDestination*>(d);
            break;
        case kAnimColor:
            face = static_cast<AnimColorDestination*>(d);
            break;
        case kAnimTransform:
            face = static_cast<AnimTransformDestination*>(d);
            break;
        case kAnimString:
            face = static_cast<AnimStringDestination*>(d);
            break;
        default:
            break;
    }
    if (face) {
        link->sequence->setDestination(face);
    } else {
        d->release();
    }
    animSequences = animation->sequences->ref();
    animation->sequences->linkDestination(animSequenceList, link->sequence);
}

void MaterialEx::refreshInputColor(int32_t inputSlot) {
    HLSLBRDFData* r = brdfRecordOf(*this);
    MaterialInputAnimState* s = animState(inputSlot);
    if (!r || !s) return;
    if (s->slotAnimated) {
        MaterialTextureSlot& t = r->slots[inputSlot];
        if (s->folded) {
            float input[3];
            for (int i = 0; i < 3; ++i)
                input[i] = s->meanOfTwo ? (s->colorA[i] + s->colorB[i]) * 0.5f : s->colorA[i];
            for (int i = 0; i < 3; ++i) t.value[i] = s->colorC[i];
            t.textureMultiplier = s->textureMultiplier;
            t.brightness = s->brightness;
            t.contrast = s->contrast;
            foldColor(t, input, s->blend != 0);
        } else {
            const int n = (t.flags & kSlotFloat) ? 1 : 3;
            for (int i = 0; i < n; ++i) t.value[i] = s->colorC[i];
        }
        t.textureMultiplier = s->multiplierZero ? 0.0f : s->textureMultiplier;
        t.resultMultiplier = s->resultMultiplier;
        t.brightness = s->brightness;
        t.contrast = s->contrast;
    }
    if (s->inputAnimated)
        if (BRDFInputValue* input = brdfInputOfSlot(*r, inputSlot))
            for (int i = 0; i < 3; ++i) input->value[i] = s->inputColor[i] * s->inputMultiplier;
    owner->recordsDirty = true;
}

void MaterialEx::refreshInputTransform(int32_t inputSlot) {
    HLSLBRDFData* r = brdfRecordOf(*this);
    MaterialInputAnimState* s = animState(inputSlot);
    if (!r || !s) return;
    MaterialTextureSlot& t = r->slots[inputSlot];
    const float* m = s->uvwTransform;
    t.uvScaleU = m[0] * s->w;
    t.uvScaleV = m[4] * s->h;
    t.uvOffsetU = m[9] * s->w + s->u;
    t.uvOffsetV = m[10] * s->h - s->h + 1.0f - s->v;
    owner->recordsDirty = true;
}

}  // namespace nebx
