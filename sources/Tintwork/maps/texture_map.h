// The map that shows a decoded raster image: the UV mapper's coordinate, wrapped, placed or
// clipped, a mip level chosen from the footprint, filtered texels; colour, mono, or a bump from
// finite differences of the image intensity. The image comes from the shared image-texture
// cache through a data source.
#pragma once

#include <cstdint>
#include <memory>

#include "sources/Tintwork/map.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/Tintwork/uv_mapper.h"
#include "sources/VerrinLib/model/data_source.h"
#include "sources/VerrinLib/model/dataObjects/data_object.h"
#include "sources/VerrinLib/utility/enumeration.h"

namespace Verrin {

class IImageTexture;

class TINTWORK_API TextureMap final : public IMap {
public:
    enum class InterpolationMode : int32_t { Bilinear = 0, Bicubic = 1, Nearest = 2 };
    enum class Transformation : int32_t { Clip = 0, Placement = 1 };
    enum class MonoOutput : int32_t { RgbIntensity = 0, Alpha = 1 };
    enum class RgbOutput : int32_t { Rgb = 0, Alpha = 1 };
    enum class AlphaSource : int32_t { ImageAlpha = 0, RgbIntensity = 1, None = 2 };

    struct TINTWORK_API Data {
        DataObjects::DataObject<Data> group;
        DataObjects::Property<EntityHolder<IDataSource>> imageSource;
        DataObjects::Property<EntityHolder<UvMapper>> uvMapper;
        DataObjects::Property<bool> transformation_enabled;
        DataObjects::Property<Transformation> transformation_mode;
        DataObjects::Property<Vector2> transformation_lowerLeft;
        DataObjects::Property<Vector2> transformation_upperRight;
        DataObjects::Property<InterpolationMode> interpolation;
        DataObjects::Property<float> bumpStrength;
        DataObjects::Property<bool> customGamma;
        DataObjects::Property<float> gamma;
        DataObjects::Property<MonoOutput> monoOutput;
        DataObjects::Property<RgbOutput> rgbOutput;
        DataObjects::Property<AlphaSource> alphaSource;
        Data();
    };

    struct Impl;

    TextureMap();
    ~TextureMap() override;

    StringView getClassName() const override;
    EntityHolder<Entity> createInstance() const override;

    // Prepare first when needed. Without customGamma and without pixels the gamma is 1.
    float getGamma() const;
    const IImageTexture& getTexture() const;

private:
    KESTRIX_MAP_EVALUATIONS;

    mutable std::unique_ptr<Impl> m_impl;
};

TINTWORK_API EnumItems getEnumItems(TextureMap::InterpolationMode);
TINTWORK_API EnumItems getEnumItems(TextureMap::Transformation);
TINTWORK_API EnumItems getEnumItems(TextureMap::MonoOutput);
TINTWORK_API EnumItems getEnumItems(TextureMap::RgbOutput);
TINTWORK_API EnumItems getEnumItems(TextureMap::AlphaSource);

}  // namespace Verrin
