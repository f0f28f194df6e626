// The hair and fur strand maps: per-strand values of a hair or fur object, looked up by the
// index of the hit strand (the primitive id). The colour map blends a root and a tip colour
// along the strand; the data map answers one float per strand as grey or mono. A hit without a
// strand, a strand beyond the list and a non-finite value answer red (mono 0): a marker, not an
// error.
#pragma once

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

// The strand list that both maps share. Map names its item type Item and its list property
// kListProperty; the list holds Map::Item.
template <class Map>
class TINTWORK_API HairFurMapBase : public IMap {
protected:
    HairFurMapBase();

    // The item of the hit strand; null when the hit has no strand id or the id lies outside
    // 0 .. count - 1 (a negative id included).
    const void* strandItem(const IShadeContext& context) const;

private:
    Dir evalBumpImpl(const IShadeContext& context, MapCache* cache) const override;
    // Shares the data object's list storage: no item is copied, and later edits of the list
    // detach the data object's copy, not this one.
    void prepareForRendering() const override;

    mutable DataObjects::ListValue m_items;
};

class TINTWORK_API HairFurStrandColorMap : public HairFurMapBase<HairFurStrandColorMap> {
public:
    // The colours at a strand's root and at its tip.
    struct StrandColor {
        Rgb root, tip;
    };
    using Item = StrandColor;
    static constexpr const char16_t* kListProperty = u"strandColors";

    struct Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<StrandColor> strandColors;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
};

class TINTWORK_API HairFurStrandDataMap : public HairFurMapBase<HairFurStrandDataMap> {
public:
    using Item = float;
    static constexpr const char16_t* kListProperty = u"strandData";

    struct Data {
        DataObjects::DataObject<Data> group;
        DataObjects::ListProperty<float> strandData;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    RgbAlpha evalColorImpl(const IShadeContext& context, MapCache* cache) const override;
    MonoAlpha evalMonoImpl(const IShadeContext& context, MapCache* cache) const override;
};

// "root", then "tip".
TINTWORK_API void defineSerialization(SerializationVisitor visitor,
                                      HairFurStrandColorMap::StrandColor& value);

}  // namespace Verrin
