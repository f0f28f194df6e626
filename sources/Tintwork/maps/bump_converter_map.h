// The bump converter: the mono output of any map turned into a bump direction by central
// differences along the tangent frame, each sample taken through a context displaced in UVW,
// position, ray direction and image position together. Colour and mono pass the input through.
#pragma once

#include <cstdint>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API BumpConverterMap final : public IMap {
public:
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> map;
        DataObjects::Property<int32_t> mapChannel;
        DataObjects::Property<float> multiplier;
        DataObjects::Property<float> blurring;
        Data();
    };

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // Prepares first; the constant when the input holds no map.
    Optional<OptimizedResult> tryToOptimize() const override;
    // The "mapChannel" property as it stands now.
    Optional<int> getUsedMapChannel() const override;

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable ColorOrMap::Evaluator m_input;
    mutable int32_t m_mapChannel = 0;
    mutable float m_multiplier = kUnpreparedFloat;
    mutable float m_blurring = kUnpreparedFloat;
};

}  // namespace Verrin
