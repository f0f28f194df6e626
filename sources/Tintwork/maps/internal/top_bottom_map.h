// A mono grade from 0 to 1 by how far the shading normal points up (+z), in world or object
// space: 0.5 at the threshold, 1 at threshold + width, 0 at threshold - width. Mono only.
#pragma once

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API TopBottomMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<float> threshold;
        DataObjects::Property<float> width;  // at least 1e-6
        DataObjects::Property<bool> useLocalCoords;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

private:
    // Colour and bump queries throw the stop exception.
    KESTRIX_MAP_EVALUATIONS;

    mutable float m_threshold = kUnpreparedFloat, m_width = kUnpreparedFloat;
    mutable bool m_useLocalCoords = false;
};

}  // namespace Verrin
