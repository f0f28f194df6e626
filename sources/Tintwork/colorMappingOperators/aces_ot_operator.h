// The approximate ACES output transform (reference rendering and a display transform, as one
// fitted curve between two matrices), blended with the input by an opacity. Its inverse reads a
// precomputed per-channel table of grey inputs by output and opacity.
#pragma once

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"

namespace Verrin {

class TINTWORK_API AcesOtOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> opacity;
        Data();
    };

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(AcesOtOperator)

    bool m_active = true;
    float m_opacity = 1.0f;
};

// Row i for the output i/15, column j for the opacity j/15: the grey input that the forward
// transform blended with that opacity takes to the output.
constexpr int32_t kAcesOtInverseSize = 16;
TINTWORK_API const float (&acesOtInverseTable())[kAcesOtInverseSize][kAcesOtInverseSize];
// One channel through the table, bilinear in output and opacity; outputs are read within [0, 1].
TINTWORK_API float acesOtInverseLookup(float y, float opacity);

}  // namespace Verrin
