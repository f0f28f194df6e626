// The colour-mapping (tone-mapping) operator model. An operator is an entity whose parameters live
// in its data object; operators form a chain through their "predecessor" property, and a pipeline
// holds the last one. Preparation walks the chain once, first operator first, and caches each
// predecessor; mapping then follows the cached links forwards, unmapping the stored links
// backwards, leaving out the families named by ColorMappingExclude flags. A chain whose links loop
// is refused by every walk with an exception instead of recursing for ever.
#pragma once

#include <atomic>
#include <cstdint>

#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/shade_context.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/math/bitmap_view.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/any.h"

namespace Verrin {

// The encoding an operator expects or produces. A chain without a predecessor starts linear.
enum class ColorMappingSpace : int32_t { Gamma = 0, Linear = 1, Any = 2 };
// Where an operator is listed; Hidden ones are not.
enum class ColorMappingCategory : int32_t {
    Basic = 0,
    CurveControl = 1,
    HighlightControl = 2,
    FinalLook = 3,
    Hidden = 4,
};

// What every operator is prepared with.
struct ColorMappingContext {
    // Off: every operator with an "enabled" switch prepares neutral.
    bool operatorsEnabled = true;
    float gamma = 2.2f;
    Vector2 imageSize;
    Vector2 pixelOffset;
    bool vignetteEnabled = false;
    // The camera; the shutter speed in 1/seconds (125 for 1/125 s).
    float iso = 100.0f;
    float fNumber = 8.0f;
    float shutterSpeed = 125.0f;
    // Preparation errors, at level 0; empty: not reported.
    Function<void(int32_t, const String&)> messageHandler;
};

// A parameter set from outside the pipeline: the group name of the operators it targets
// ("Morvek.SimpleExposureOperator.Data"), the property, the value, and whether an operator took it.
struct ToneMappingPropertyOverride {
    String targetOperatorType;
    String propertyName;
    Any value;
    bool used = false;
};
struct ToneMappingOverrideErrorInfo {
    // Filled by the pipeline: the targets that no operator took.
    Stack<String> unmatchedOverrides;
    // The target, each time a further operator takes an override already used.
    Stack<String> repeatedOverrides;
};

// The message of every walk that meets an operator twice.
TINTWORK_API const String& corruptedPipelineMessage();

class TINTWORK_API IColorMappingOperator : public Entity {
public:
    ~IColorMappingOperator() override;

    // Maps the processed pixels of bucket in place: x from x0 by step.x, y from y0 by step.y; the
    // view holds only those pixels, row after row (its stride counts processed pixels of a row).
    virtual void map(const Bucket& bucket, Pixel step, const BitmapView<Rgb>& view) const = 0;
    virtual Rgb map(const Rgb& color, Pixel pixel) const = 0;
    virtual Rgb unmap(const Rgb& color, Flags<ColorMappingExclude> exclude) const = 0;
    // Takes every value of data but "predecessor".
    virtual void update(const GenericDataObject& data) = 0;
    virtual void prepareForApplication(const ColorMappingContext& context) = 0;
    virtual void applyOverrides(Stack<ToneMappingPropertyOverride>& overrides,
                                ToneMappingOverrideErrorInfo& errors) = 0;
    virtual ColorMappingSpace getOutputSpace() const = 0;
};

// The base of every operator class.
class TINTWORK_API UnaryColorMappingOperator : public IColorMappingOperator {
public:
    // The parent of every operator's group.
    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EntityHolder<IColorMappingOperator>> predecessor;
        DataObjects::Property<int32_t> id;
        Data();
    };

    ~UnaryColorMappingOperator() override;

    void map(const Bucket& bucket, Pixel step, const BitmapView<Rgb>& view) const final;
    Rgb map(const Rgb& color, Pixel pixel) const final;
    Rgb unmap(const Rgb& color, Flags<ColorMappingExclude> exclude) const final;
    void update(const GenericDataObject& data) final;
    void prepareForApplication(const ColorMappingContext& context) final;
    void applyOverrides(Stack<ToneMappingPropertyOverride>& overrides,
                        ToneMappingOverrideErrorInfo& errors) final;
    ColorMappingSpace getOutputSpace() const override { return m_outputSpace; }

    ColorMappingSpace inputSpace() const noexcept { return m_inputSpace; }
    ColorMappingSpace outputSpace() const noexcept { return m_outputSpace; }
    ColorMappingCategory category() const noexcept { return m_category; }
    // The stored "predecessor", and the one the last preparation cached.
    EntityHolder<IColorMappingOperator> getPredecessor() const;
    const EntityHolder<IColorMappingOperator>& getCachedPredecessor() const noexcept {
        return m_cachedPredecessor;
    }

protected:
    // Draws a fresh "id" unless told not to (retired operators keep the stored one).
    UnaryColorMappingOperator(ColorMappingSpace inputSpace, ColorMappingSpace outputSpace,
                              ColorMappingCategory category, bool drawId = true);

    virtual Rgb mapImpl(const Rgb& color, Pixel pixel) const = 0;
    virtual Rgb unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const = 0;
    virtual void prepareForApplicationImpl(const ColorMappingContext& context) = 0;
    virtual void applyOverridesImpl(Stack<ToneMappingPropertyOverride>& overrides,
                                    ToneMappingOverrideErrorInfo& errors);

    // The "enabled" property and the context's master switch together.
    bool isActive(const ColorMappingContext& context) const;

private:
    ColorMappingSpace m_inputSpace;
    ColorMappingSpace m_outputSpace;
    ColorMappingCategory m_category;
    EntityHolder<IColorMappingOperator> m_cachedPredecessor;
};

// The declarations every concrete operator repeats: its constructor, its entity class, and the
// three steps it implements. Leaves the class in its private part.
#define KESTRIX_COLOR_MAPPING_OPERATOR_BODY(Class)                                      \
public:                                                                                 \
    Class();                                                                            \
    StringView getClassName() const override;                                           \
    EntityHolder<Entity> createInstance() const override;                               \
                                                                                        \
private:                                                                                \
    Rgb mapImpl(const Rgb& color, Pixel pixel) const override;                          \
    Rgb unmapImpl(const Rgb& color, Flags<ColorMappingExclude> exclude) const override; \
    void prepareForApplicationImpl(const ColorMappingContext& context) override;

// The operators of the chain ending at last, first operator first; throws Exception with
// corruptedPipelineMessage() when an operator comes round again.
TINTWORK_API Stack<EntityHolder<IColorMappingOperator>> collectOperatorChain(
    const EntityHolder<IColorMappingOperator>& last);

// The process's operator ids: a permuted congruential sequence over a 64-bit state, advanced by
// an atomic compare-and-swap so that operators made on several threads never share an id.
class TINTWORK_API UniqueIdGenerator {
public:
    static UniqueIdGenerator& getInstance();

    int32_t getNext();

    // Tests: restart the sequence.
    void setStateForTests(uint64_t state, uint64_t increment);

private:
    UniqueIdGenerator(uint64_t state, uint64_t increment) : m_state(state), m_increment(increment) {}

    std::atomic<uint64_t> m_state;
    std::atomic<uint64_t> m_increment;
};

}  // namespace Verrin
