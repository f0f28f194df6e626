// Darkens what the surrounding geometry hides: at a shading point rays go into a cosine-power
// lobe around the normal, up to a distance given by a map, through transparent hits and past
// excluded objects, and the result blends between the occluded and the unoccluded input by the
// share of blocked rays. Results are kept in the evaluation's MapCache.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class TINTWORK_API AoMap final : public IMap {
public:
    enum class NormalMode : int32_t { Outside = 0, Inside = 1, Both = 2 };
    enum class ExcludeMode : int32_t { List = 0, Same = 1, Other = 2 };
    // Traces past excluded opaque hits per sample ray, so that a host whose tracer does not
    // advance cannot hold a sample for ever.
    static constexpr int kMaxRetraces = 64;

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> colorOccluded;
        DataObjects::Property<ColorOrMap> colorUnoccluded;
        DataObjects::Property<int32_t> maxSamplesCount;
        DataObjects::Property<float> rayDirectionality;
        DataObjects::Property<float> colorSpread;
        DataObjects::Property<NormalMode> normalMode;
        DataObjects::Property<Dir> offset;
        DataObjects::Property<float> distanceMultiplier;
        DataObjects::Property<ColorOrMap> distanceMap;
        DataObjects::Property<ExcludeMode> excludeMode;
        DataObjects::Property<ExcludedNodes> excludeList;
        Data();
    };

    // The prepared record, replaced at each preparation.
    struct Impl {
        float horizonSin = 0.00785386f;  // about 0.45 degrees above the tangent plane
        float horizonCos = 0.99996918f;
        int32_t excludeMode = 0;
        ExcludedNodes excludeNodes;
        ColorOrMap::Evaluator occluded, unoccluded, distance;
        float distanceMultiplier = 1;
        int32_t sampleCount = 12;
        float lobeExponent = 0;
        float power = 1;
        Dir offset;
        int32_t normalMode = 0;
    };

    AoMap();
    ~AoMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    // Null until prepared.
    const Impl* prepared() const noexcept { return m_impl.get(); }

    // The number of rays for a path of mean throughput tm: at least 4, up to 5 times the sample
    // count; a throughput that is not a number gives 4.
    static int32_t rayCount(float tm, int32_t sampleCount) noexcept;

private:
    KESTRIX_MAP_EVALUATIONS;

    template <class Result>
    Result evaluate(const IShadeContext& context, MapCache* cache) const;
    float tracedOcclusion(const IShadeContext& context, float distance) const;

    mutable std::unique_ptr<Impl> m_impl;
};

// "Outside", "Inside", "Both".
TINTWORK_API EnumItems getEnumItems(AoMap::NormalMode);
// "List", "Same", "Other".
TINTWORK_API EnumItems getEnumItems(AoMap::ExcludeMode);

}  // namespace Verrin
