// The operators that reshape the tonal range: contrast, Reinhard highlight compression, the
// fixed filmic curve, the advanced filmic curve, the four-band tone curve and user colour curves.
// Each remembers the inputs of its last preparation and rebuilds only when one moved by more
// than 1e-4 (or a switch or curve changed).
#pragma once

#include <cstdint>

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/colorMappingOperators/color_curves.h"
#include "sources/Tintwork/colorMappingOperators/contrast_curve.h"
#include "sources/Tintwork/colorMappingOperators/filmic_curve.h"
#include "sources/Tintwork/colorMappingOperators/tone_curve.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"

namespace Verrin {

// The base of the operators here: how often each rebuilt its prepared state (curves and tables
// only while active: switching off keeps the old ones unused).
class TINTWORK_API ReshapingColorMappingOperator : public UnaryColorMappingOperator {
public:
    int32_t rebuildCount() const noexcept { return m_rebuilds; }

protected:
    using UnaryColorMappingOperator::UnaryColorMappingOperator;
    int32_t m_rebuilds = 0;
};

class TINTWORK_API ContrastOperator final : public ReshapingColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> contrast;
        Data();
    };
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(ContrastOperator)
    ContrastCurve m_curve;
    Optional<float> m_contrast;
};

// The white point c maps to 1: x (1 + x / c^2) / (1 + x).
class TINTWORK_API ReinhardOperator final : public ReshapingColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> highlightCompression;
        Data();
    };
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(ReinhardOperator)
    float m_m = 1.0f;
    Optional<float> m_whitePoint;
};

// A fixed filmic curve blended in by richShadows at black and highlightCompression from 1 up;
// undone by a safeguarded Newton search.
class TINTWORK_API FilmicOperator final : public ReshapingColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> highlightCompression;
        DataObjects::Property<float> richShadows;
        Data();
    };
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(FilmicOperator)
    float weight(float x) const { return m_rs + (m_hc - m_rs) * (x < 1.0f ? x : 1.0f); }
    float m_hc = __builtin_nanf("");
    float m_rs = __builtin_nanf("");
    float m_upper = __builtin_nanf("");
    float m_largest = __builtin_nanf("");
    bool m_prepared = false;
};

class TINTWORK_API AdvancedFilmicOperator final : public ReshapingColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> toeStrength;
        DataObjects::Property<float> toeLength;
        DataObjects::Property<float> shoulderStrength;
        DataObjects::Property<float> shoulderLength;
        DataObjects::Property<float> shoulderAngle;
        Data();
    };
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(AdvancedFilmicOperator)

public:
    const FilmicCurve& curve() const noexcept { return m_curve; }

private:
    FilmicCurve m_curve;
    bool m_active = false;
    bool m_prepared = false;
    float m_values[5] = {};
};

class TINTWORK_API ToneCurveOperator final : public ReshapingColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> highlights;
        DataObjects::Property<float> lights;
        DataObjects::Property<float> darks;
        DataObjects::Property<float> shadows;
        Data();
    };
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(ToneCurveOperator)
    ToneCurve m_toneCurve;
    Optional<ToneCurve::ParamsUser> m_params;
};

// Works on gamma-encoded values.
class TINTWORK_API CurvesOperator final : public ReshapingColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<ColorCurve> curveData;
        DataObjects::Property<Curves::InitializeFlag> flag;
        Data();
    };
    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(CurvesOperator)
    Curves m_curves;
    bool m_prepared = false;
    bool m_active = false;
    float m_gamma = 0.0f;
    Curves::InitializeFlag m_flag = Curves::InitializeFlag::Parallel;
};

}  // namespace Verrin
