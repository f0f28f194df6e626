// The operators that scale, balance and re-encode colours: two exposures, white balance, tint,
// green-magenta tint, saturation, and the two conversions between linear and display encoding.
// Each prepares one value from its parameters and the context (its neutral value while
// inactive, and until first prepared), maps with it and undoes the mapping unless its family is
// excluded.
#pragma once

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"

namespace Verrin {

class TINTWORK_API SimpleExposureOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        // Stops; an override from outside wins while set.
        DataObjects::Property<Overridable<float>> simpleExposure;
        Data();
    };

    float multiplier() const noexcept { return m_multiplier; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(SimpleExposureOperator)
    void applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                            ToneMappingOverrideErrorInfo& errors) override;

    float m_multiplier = 1.0f;
};

// The exposure of the context's camera.
class TINTWORK_API PhotographicExposureOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        Data();
    };

    float multiplier() const noexcept { return m_multiplier; }

    // What the handler hears when the camera values give no usable exposure.
    static const String& unusableCameraMessage();

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(PhotographicExposureOperator)

    float m_multiplier = 1.0f;
};

class TINTWORK_API WhiteBalanceOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        // Kelvin of the light that should look white.
        DataObjects::Property<float> colorTemperature;
        Data();
    };

    const Rgb& factors() const noexcept { return m_factors; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(WhiteBalanceOperator)

    Rgb m_factors{1, 1, 1, 1};
};

class TINTWORK_API TintOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<Overridable<Rgb>> tint;
        Data();
    };

    const Rgb& factors() const noexcept { return m_factors; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(TintOperator)
    void applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                            ToneMappingOverrideErrorInfo& errors) override;

    Rgb m_factors{1, 1, 1, 1};
};

// Positive amounts tint towards green, negative ones towards magenta, by powers of the channels.
class TINTWORK_API GreenMagentaTintOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> greenMagentaTint;
        Data();
    };

    float amount() const noexcept { return m_amount; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(GreenMagentaTintOperator)
    Rgb apply(const Rgb& color, bool inverse) const;

    float m_amount = 0.0f;
};

// Adds to the hexcone saturation of coloured pixels; grey stays grey.
class TINTWORK_API SaturationOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<float> saturation;
        Data();
    };

    float offset() const noexcept { return m_offset; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(SaturationOperator)

    float m_offset = 0.0f;
};

// A pure power law by the context's gamma, always active.
class TINTWORK_API LinearToSrgbOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
    };

    float exponent() const noexcept { return m_exponent; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(LinearToSrgbOperator)

    float m_exponent = 1.0f;
};

class TINTWORK_API SrgbToLinearOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
    };

    float exponent() const noexcept { return m_exponent; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(SrgbToLinearOperator)

    float m_exponent = 1.0f;
};

}  // namespace Verrin
