// The product of two material map slots, channel by channel; colour and mono only.
#pragma once

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API SlotMultiplyMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<MaterialMapSlot> first;
        DataObjects::Property<MaterialMapSlot> second;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    // Bump queries throw the stop exception.
    KESTRIX_MAP_EVALUATIONS;

    mutable MaterialMapSlot::Evaluator m_first, m_second;
};

}  // namespace Verrin
