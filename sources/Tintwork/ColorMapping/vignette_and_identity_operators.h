// Two operators defined beside the pipeline: the vignette, which darkens the image towards its
// edges like a lens, and the identity, the pipeline of an empty operator list. Neither is undone
// by unmapping.
#pragma once

#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"

namespace Verrin {

// Colours within the inner radius around the image centre (in units of the longer side) stay;
// beyond it they fall off smoothly to black, faster for a larger falloff. Both amounts can be
// overridden from outside the pipeline.
class TINTWORK_API VignetteOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
        DataObjects::Property<bool> enabled;
        DataObjects::Property<Overridable<float>> intensity;
        DataObjects::Property<Overridable<float>> falloff;
        Data();
    };

    struct Prepared {
        bool active = false;
        float innerRadiusSquared = __builtin_nanf("1");
        float falloffScale = __builtin_nanf("1");
        Vector2 centre{__builtin_nanf("1"), __builtin_nanf("1")};
        Vector2 pixelOffset{__builtin_nanf("1"), __builtin_nanf("1")};
        float inverseSize = __builtin_nanf("1");
    };
    const Prepared& prepared() const noexcept { return m_prepared; }

    KESTRIX_COLOR_MAPPING_OPERATOR_BODY(VignetteOperator)
    void applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                            ToneMappingOverrideErrorInfo& errors) override;

    Prepared m_prepared;
};

// Passes colours through and reports the encoding of its predecessor (linear without one).
class TINTWORK_API IdentityOperator final : public UnaryColorMappingOperator {
public:
    struct TINTWORK_API Data : UnaryColorMappingOperator::Data {
        DataObjects::DataObject<Data, UnaryColorMappingOperator::Data> own{group};
    };

    IdentityOperator();
    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    ColorMappingSpace getOutputSpace() const override;

private:
    Rgb mapImpl(const Rgb& color, Pixel pixel) const override { return color; }
    Rgb unmapImpl(const Rgb& color, Flags<ColorMappingExclude>) const override { return color; }
    void prepareForApplicationImpl(const ColorMappingContext&) override {}
};

}  // namespace Verrin
