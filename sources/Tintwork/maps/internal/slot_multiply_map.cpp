/*
 * Multiplies two material map slots lane by lane for colour and as single values for mono.
 * Preparation reads both slots into evaluators, and the evaluations use those alone, so a changed
 * property takes effect at the next preparation.
 */
#include "sources/Tintwork/maps/internal/slot_multiply_map.h"

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

namespace {
const EntityRegistration<SlotMultiplyMap> s_slotMultiplyMapClass;
}  // namespace

KESTRIX_ENTITY_CLASS(SlotMultiplyMap, s_slotMultiplyMapClass)

SlotMultiplyMap::Data::Data() {
    registerProperty(first, u"first", MaterialMapSlot());
    registerProperty(second, u"second", MaterialMapSlot());
}

void SlotMultiplyMap::prepareForRendering() const {
    // The name strings must match those registered in Data's constructor, since the property is
    // looked up by name.
    m_first = MaterialMapSlot::Evaluator(readProperty<MaterialMapSlot>(*getData(), u"first"));
    m_second = MaterialMapSlot::Evaluator(readProperty<MaterialMapSlot>(*getData(), u"second"));
}

RgbAlpha SlotMultiplyMap::evalColorImpl(const IShadeContext& context, MapCache* cache) const {
    const Rgb a = m_first.evalColor(context, cache);
    const Rgb b = m_second.evalColor(context, cache);
    // Alpha is 1 whatever the slots hold. Slots of (0.5, 1, 0) and (0.5, 0.2, 1) give (0.25, 0.2,
    // 0).
    return RgbAlpha{a.x * b.x, a.y * b.y, a.z * b.z, 1};
}
MonoAlpha SlotMultiplyMap::evalMonoImpl(const IShadeContext& context, MapCache* cache) const {
    const float a = m_first.evalMono(context, cache);
    return MonoAlpha{a * m_second.evalMono(context, cache), 1};
}
Dir SlotMultiplyMap::evalBumpImpl(const IShadeContext&, MapCache*) const {
    Detail::throwStopException("sources/Tintwork/maps/internal/SlotMultiplyMap", 52);
}

}  // namespace Verrin
