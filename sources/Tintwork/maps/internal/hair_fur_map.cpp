/*
 * Looks up a value for the strand that was hit and answers it as a colour or mono. Preparation
 * takes the list property from the data object into the shared base, the base turns a strand id
 * into an item pointer, and the two maps cast that pointer to their own item type. Evaluation
 * reads the prepared list, not the data object, so preparation has to come first.
 */
#include "sources/Tintwork/maps/internal/hair_fur_map.h"

#include <cmath>

#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/generic_data_object.h"

namespace Verrin {

namespace {

const EntityRegistration<HairFurStrandColorMap> s_strandColorClass;
const EntityRegistration<HairFurStrandDataMap> s_strandDataClass;

constexpr RgbAlpha kNoItem{1, 0, 0, 1};

bool isFinite(float v) noexcept { return std::isfinite(v); }

}  // namespace

// The list starts out empty but typed by Map::Item, so a lookup before any list is taken over
// finds size 0 and returns null.
template <class Map>
HairFurMapBase<Map>::HairFurMapBase()
    : m_items(DataObjects::TypeDatabase::lookupNativeTypeDefinition(TypeIndex::of<typename Map::Item>())) {}

// The result points into m_items and must be cast to Map::Item; it is valid only while that list
// is unchanged.
template <class Map>
const void* HairFurMapBase<Map>::strandItem(const IShadeContext& context) const {
    const Optional<int64_t> id = context.getId(0);
    // The id is signed: a negative one would index before the list.
    if (!id || *id < 0 || *id >= m_items.getSize()) return nullptr;
    return m_items.getItemData(*id);
}

template <class Map>
Dir HairFurMapBase<Map>::evalBumpImpl(const IShadeContext&, MapCache*) const {
    Detail::throwStopException("sources/Tintwork/maps/internal/HairFurMap", 48);
}

template <class Map>
void HairFurMapBase<Map>::prepareForRendering() const {
    // Without a data object, or with a null property value, the current list stays in place.
    if (!getData()) return;
    getData()->visitProperty(String(Map::kListProperty), [&](const GenericProperty& p) {
        if (const void* list = p.getValue()) m_items = *static_cast<const DataObjects::ListValue*>(list);
    });
}

// The base's members are defined in this source file, so both maps need their instantiation here
// to link.
template class HairFurMapBase<HairFurStrandColorMap>;
template class HairFurMapBase<HairFurStrandDataMap>;

HairFurStrandColorMap::Data::Data() { registerListProperty(strandColors, kListProperty); }

KESTRIX_ENTITY_CLASS(HairFurStrandColorMap, s_strandColorClass)

RgbAlpha HairFurStrandColorMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    // The item is tested before w is read, so a hit without an item costs no coordinate query.
    const auto* item = static_cast<const StrandColor*>(strandItem(context));
    if (!item) return kNoItem;
    // Along the strand; a w outside [0, 1] extrapolates.
    const float w = context.getUvw(0).z;
    // With root (0, 0, 1), tip (1, 1, 1) and w = 0.5 this gives (0.5, 0.5, 1).
    const RgbAlpha c{(1 - w) * item->root.x + w * item->tip.x, (1 - w) * item->root.y + w * item->tip.y,
                     (1 - w) * item->root.z + w * item->tip.z, 1};
    // Testing the result covers both sources of trouble: an infinite w turns 0 * w into NaN, and
    // an infinite root or tip carries through the sum.
    return isFinite(c.x) && isFinite(c.y) && isFinite(c.z) ? c : kNoItem;
}

// A strand colour has no mono form here: the answer is 0 for a valid strand too, and the context
// is not read.
MonoAlpha HairFurStrandColorMap::evalMonoImpl(const IShadeContext&, MapCache*) const {
    return MonoAlpha{0, 1};
}

HairFurStrandDataMap::Data::Data() { registerListProperty(strandData, kListProperty); }

KESTRIX_ENTITY_CLASS(HairFurStrandDataMap, s_strandDataClass)

RgbAlpha HairFurStrandDataMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    const auto* item = static_cast<const float*>(strandItem(context));
    if (!item || !isFinite(*item)) return kNoItem;
    return RgbAlpha{*item, *item, *item, 1};
}

MonoAlpha HairFurStrandDataMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    const auto* item = static_cast<const float*>(strandItem(context));
    // Mono has no red marker, so a missing or non-finite item becomes 0 and can't be told from a
    // stored 0.
    return MonoAlpha{item && isFinite(*item) ? *item : 0.0f, 1};
}

}  // namespace Verrin
