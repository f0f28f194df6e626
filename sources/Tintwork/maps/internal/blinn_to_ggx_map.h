// The map that turns a Blinn glossiness of imported materials into the GGX glossiness the
// renderer shades with, through a fixed table. Mono queries only; a constant input makes the map
// a constant, which evaluators holding it use instead.
#pragma once

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/material_map_slot.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API BlinnToGgxMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<MaterialMapSlot> blinnGlossiness;
        Data();
    };

    BlinnToGgxMap();
    ~BlinnToGgxMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // Prepares first; a constant when the slot holds no map.
    Optional<OptimizedResult> tryToOptimize() const override;

private:
    // The tests reach the conversion through it.
    friend struct BlinnToGgxConversionProbe;

    // Colour and bump queries throw the stop exception.
    KESTRIX_MAP_EVALUATIONS;

    // Entry 100 - trunc(100 x) of the table, held to the table; the same for every finite x
    // outside [-1, 2] as at its nearer end, and entry 99 for NaN.
    static float convertZelkBlinnToGgx(float x);

    mutable MaterialMapSlot::Evaluator m_glossiness;
};

}  // namespace Verrin
