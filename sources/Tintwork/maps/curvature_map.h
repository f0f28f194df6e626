// Tints convex and concave regions: at a shading point short rays go back at the shaded
// object's own surface from both sides within a radius, the hit normals are compared with the
// point's normal, and the base input blends towards the convex or the concave input by how
// strongly the surface bends there.
#pragma once

#include <cstdint>

#include "sources/Tintwork/color_or_map.h"
#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/value_types.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"

namespace Verrin {

class TINTWORK_API CurvatureMap final : public IMap {
public:
    // Traces past hits that are passed over, per sample ray, so that a host whose tracer does not
    // advance cannot hold a sample for ever.
    static constexpr int kMaxRetraces = 64;

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<ColorOrMap> base;
        DataObjects::Property<ColorOrMap> convex;
        DataObjects::Property<ColorOrMap> concave;
        DataObjects::Property<int32_t> maxSamplesCount;
        DataObjects::Property<float> rayDirectionality;
        DataObjects::Property<float> distanceMultiplier;
        DataObjects::Property<ColorOrMap> distanceMap;
        DataObjects::Property<float> colorSpread;
        Data();
    };

    // The prepared record; its numbers are kUnpreparedFloat until the first preparation.
    struct Impl {
        ColorOrMap::Evaluator base, convex, concave, distanceMap;
        int32_t sampleCount = 0;
        float lobeExponent = kUnpreparedFloat;
        float distanceMultiplier = kUnpreparedFloat;
        float power = kUnpreparedFloat;
    };

    // What the samples of one side add up: a count and a total.
    struct SampleSum {
        int32_t count = 0;
        float total = 0;
    };

    CurvatureMap();
    ~CurvatureMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;
    const Impl& prepared() const noexcept { return m_impl; }

    // The samples from origin around the central direction within 5 * distance, on the hits
    // whose side (back face or not) is side, into the convex and concave sums.
    void gatherSamples(const Pos& origin, const Dir& direction, float distance, bool side,
                       const IShadeContext& context, SampleSum& convexSum, SampleSum& concaveSum) const;

private:
    KESTRIX_MAP_EVALUATIONS;

    template <class Result>
    Result evaluate(const IShadeContext& context, MapCache* cache) const;

    mutable Impl m_impl;
};

}  // namespace Verrin
