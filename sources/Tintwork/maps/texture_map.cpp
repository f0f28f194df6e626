/*
 * Looks up an image texture at a shading point and turns the sample into a colour, a mono value or
 * a bump direction. prepareForRendering copies the parameters into an Impl, together with a
 * prepared mapper and a texture from the cache, and the evaluations read only that record, without
 * checking that it exists. Colour and mono share lookup(), which wraps and places the coordinate,
 * measures the footprint and picks the mipmap level; bump repeats those steps itself because it
 * needs three neighbouring samples.
 */
#include "sources/Tintwork/maps/texture_map.h"

#include <cmath>

#include "sources/Tintwork/TextureMap/image_texture_cache.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/Tintwork/maps/internal/map_data.h"
#include "sources/Tintwork/maps/texture_sampling.h"
#include "sources/Tintwork/property_access.h"
#include "sources/Tintwork/property_registration.h"
#include "sources/VerrinLib/common/exception.h"

namespace Verrin {

// The enum parameters other than transformMode are kept as plain integers, so a reader has to cast
// them back or compare them with a cast enumerator.
struct TextureMap::Impl {
    SharedPtr<ImageTexture> texture;
    EntityHolder<UvMapper> mapper;
    bool transformEnabled = false;
    Transformation transformMode = Transformation::Clip;
    Vector2 lowerLeft, upperRight;
    int32_t interpolation = 0;
    float bumpStrength = 1.0f;
    float gamma = 1.0f;
    int32_t monoOutput = 0, rgbOutput = 0, alphaSource = 0;
};

namespace {

// Both constants are passed to throwStopException when the stored alpha source matches no
// enumerator; they are fixed values and do not follow the position of the code here.
constexpr const char* kStopSource = "sources/Tintwork/maps/TextureMap";
constexpr int32_t kAlphaSourceLine = 376;

const GenericEnumItem s_interpolationItems[] = {
    {0, StringView(u"Bilinear")}, {1, StringView(u"Bicubic")}, {2, StringView(u"Nearest")}};
const GenericEnumItem s_transformationItems[] = {{0, StringView(u"Clip")}, {1, StringView(u"Placement")}};
const GenericEnumItem s_monoItems[] = {{0, StringView(u"RgbIntensity")}, {1, StringView(u"Alpha")}};
const GenericEnumItem s_rgbItems[] = {{0, StringView(u"Rgb")}, {1, StringView(u"Alpha")}};
const GenericEnumItem s_alphaItems[] = {
    {0, StringView(u"ImageAlpha")}, {1, StringView(u"RgbIntensity")}, {2, StringView(u"None")}};

const EntityRegistration<TextureMap> s_textureMapClass;

// The predicate captures the pointer and not the characters, so flag must outlive the property.
// The callers below pass string literals, which do.
UiEnabledIf enabledWhile(const char16_t* flag) {
    return UiEnabledIf{[flag](const GenericDataObject& data) { return readProperty<bool>(data, flag); }};
}

void enableWhile(DataObjects::PropertyDefinition& property, const char16_t* flag) {
    setUiEnabledIfUserData(property.getMutableUserData(), enabledWhile(flag));
}

// The result holds a bare pointer to the texture, so it may only be used while impl is alive. The
// mapper must already be prepared, since its wrap modes are read from there.
TextureSamplerInputs samplerInputs(const TextureMap::Impl& impl) {
    const UvMapper::Prepared& m = impl.mapper->prepared();
    TextureSamplerInputs in;
    in.texture = impl.texture.get();
    in.wrapU = m.wrapU;
    in.wrapV = m.wrapV;
    in.transformEnabled = impl.transformEnabled;
    in.transformMode = int32_t(impl.transformMode);
    in.lowerLeft = impl.lowerLeft;
    in.upperRight = impl.upperRight;
    in.interpolation = impl.interpolation;
    in.gamma = impl.gamma;
    return in;
}

bool isPlacement(const TextureMap::Impl& impl) {
    return impl.transformEnabled && impl.transformMode == TextureMap::Transformation::Placement;
}

// The wrapped, placed coordinate; nothing outside.
Optional<Vector2> placed(const TextureMap::Impl& impl, const Pos& uvw) {
    // Wrapping comes first, so the rectangle is compared with the wrapped coordinate and a
    // repeating texture shows the placed image once in every repeat.
    const UvMapper::Prepared& m = impl.mapper->prepared();
    const Optional<float> u = UvMapper::wrapCoordinate(uvw.x, m.wrapU);
    const Optional<float> v = UvMapper::wrapCoordinate(uvw.y, m.wrapV);
    if (!u || !v) return nullOptional;
    // Clip mode leaves the coordinate as it is; the rectangle reaches the sampler through
    // samplerInputs instead.
    if (!isPlacement(impl)) return Vector2{*u, *v};
    const Vector2 &lo = impl.lowerLeft, &hi = impl.upperRight;
    // Written as a negated conjunction so that a NaN coordinate also counts as outside. With a
    // rectangle from 0.25 to 0.75, u = 0.625 passes and becomes 0.375 / 0.5 = 0.75 below.
    if (!(*u >= lo.x && *u <= hi.x && *v >= lo.y && *v <= hi.y)) return nullOptional;
    // A rectangle of zero size divides by zero here, as IEEE arithmetic has it.
    return Vector2{(*u - lo.x) / (hi.x - lo.x), (*v - lo.y) / (hi.y - lo.y)};
}

// Scales the mapper's footprint the way the rectangle scales the image, so that the mipmap level
// fits what is seen. For a width of 0.5, a footprint of 0.01 becomes 0.02 under Placement, where
// the image is squeezed, and 0.005 under Clip, where only part of it is spread out.
Dir footprint(const TextureMap::Impl& impl, const IShadeContext& context) {
    Dir d = impl.mapper->computeDUvw(context);
    if (!impl.transformEnabled) return d;
    const float w = impl.upperRight.x - impl.lowerLeft.x, h = impl.upperRight.y - impl.lowerLeft.y;
    if (impl.transformMode == TextureMap::Transformation::Placement)
        d.x /= w, d.y /= h;
    else
        d.x *= w, d.y *= h;
    return d;
}

RgbAlpha mix(const RgbAlpha& a, const RgbAlpha& b, float f) {
    return RgbAlpha{(1 - f) * a.x + f * b.x, (1 - f) * a.y + f * b.y, (1 - f) * a.z + f * b.z,
                    (1 - f) * a.w + f * b.w};
}

// The level, or the blend of two, whose texels match the footprint width.
RgbAlpha sampleMipmapped(const TextureSamplerInputs& in, float u, float v, float width) {
    const int32_t n = in.texture->getMipLevels().size();
    // A width of 1 spans the whole image and gives the last level, and each halving moves one
    // level down. With 9 levels, a width of 0.02 gives -5.64 + 8 = 2.36, so level 3 contributes
    // 0.36 and level 2 the rest. The floor of 1e-8 keeps zero, negative and NaN widths out of the
    // logarithm.
    const float t = std::log2(width > 1e-8f ? width : 1e-8f) + float(n - 1);
    if (!(t > 0)) return sampleLevel(in, u, v, 0);
    if (t >= float(n - 1)) return sampleLevel(in, u, v, n - 1);
    // t is strictly between 0 and n - 1 here, so level i + 1 exists.
    const int32_t i = int32_t(t);
    return mix(sampleLevel(in, u, v, i), sampleLevel(in, u, v, i + 1), t - float(i));
}

// Separates a point outside the image from one inside an image without pixels. Both carry a
// default colour, but the evaluations treat them differently.
struct Lookup {
    RgbAlpha color;
    bool outside = true;
};

Lookup lookup(const TextureMap::Impl& impl, const IShadeContext& context) {
    const Optional<Vector2> uv = placed(impl, impl.mapper->computeUvw(context));
    if (!uv) return Lookup{};
    const Dir d = footprint(impl, context);
    Lookup result{RgbAlpha{}, false};
    // The point counts as inside although there is nothing to sample, so evalColorImpl still
    // applies the alpha source: with None the result has alpha 1, unlike a point outside.
    if (!impl.texture->isLoaded()) return result;
    const TextureSamplerInputs in = samplerInputs(impl);
    // The smaller of the two extents selects the level, which favours sharpness where the
    // footprint is stretched. Without filtering, level 0 is read and the footprint has no
    // influence.
    result.color = context.isTextureFilteringEnabled()
                       ? sampleMipmapped(in, uv->x, uv->y, std::fmin(d.x, d.y))
                       : sampleNearest(in, uv->x, uv->y, 0);
    // Capped before the alpha can be used as colour, mono or alpha output; the colour components
    // may stay above 1.
    if (result.color.w > 1.0f) result.color.w = 1.0f;
    return result;
}

float intensity(const RgbAlpha& c) { return monoOf(Rgb{c.x, c.y, c.z, 0}); }

}  // namespace

EnumItems getEnumItems(TextureMap::InterpolationMode) { return EnumItems(s_interpolationItems); }
EnumItems getEnumItems(TextureMap::Transformation) { return EnumItems(s_transformationItems); }
EnumItems getEnumItems(TextureMap::MonoOutput) { return EnumItems(s_monoItems); }
EnumItems getEnumItems(TextureMap::RgbOutput) { return EnumItems(s_rgbItems); }
EnumItems getEnumItems(TextureMap::AlphaSource) { return EnumItems(s_alphaItems); }

TextureMap::Data::Data() {
    if (registerEntityProperty(imageSource, u"imageSource"))
        setRuntimeUserData(imageSource.property->getMutableUserData(), StringView(MetadataKey::kUiPathFlags),
                           UiPathFlags{1, 1});
    registerEntityProperty(uvMapper, u"uvMapper");
    registerProperty(transformation_enabled, u"transformation_enabled", false);
    // The user data is attached only where the registration returned true, since it is reached
    // through the property pointer. The mode and both corners are enabled by the same flag.
    if (registerEnumProperty(transformation_mode, u"transformation_mode", Transformation::Clip))
        enableWhile(*transformation_mode.property, u"transformation_enabled");
    if (registerVector2Property(transformation_lowerLeft, u"transformation_lowerLeft")) {
        setPropertyDefault(transformation_lowerLeft, Vector2{0, 0});
        enableWhile(*transformation_lowerLeft.property, u"transformation_enabled");
    }
    if (registerVector2Property(transformation_upperRight, u"transformation_upperRight")) {
        setPropertyDefault(transformation_upperRight, Vector2{1, 1});
        enableWhile(*transformation_upperRight.property, u"transformation_enabled");
    }
    registerEnumProperty(interpolation, u"interpolation", InterpolationMode::Bilinear);
    registerProperty(bumpStrength, u"bumpStrength", 1.0f);
    if (registerBoolProperty(customGamma, u"customGamma")) {
        setPropertyDefault(customGamma, false);
        setStringUserData(customGamma.property->getMutableUserData(), StringView(MetadataKey::kUiDescription),
                          String(u"Override loaded texture image gamma."));
    }
    if (registerFloatProperty(gamma, u"gamma")) {
        // This default takes effect only once customGamma is on; otherwise prepareForRendering
        // ignores the parameter.
        setPropertyDefault(gamma, 2.2f);
        gamma.property->addValidator(makeSharedPtr<MinimumValueValidator<float>>(0.0f));
        enableWhile(*gamma.property, u"customGamma");
    }
    registerEnumProperty(monoOutput, u"monoOutput", MonoOutput::RgbIntensity);
    registerEnumProperty(rgbOutput, u"rgbOutput", RgbOutput::Rgb);
    registerEnumProperty(alphaSource, u"alphaSource", AlphaSource::ImageAlpha);
}

TextureMap::TextureMap() = default;
TextureMap::~TextureMap() = default;

KESTRIX_ENTITY_CLASS(TextureMap, s_textureMapClass)

void TextureMap::prepareForRendering() const {
    const Data data = dataOf<Data>(*this);
    auto impl = std::make_unique<Impl>();
    impl->mapper = *data.uvMapper.get();
    // The evaluations dereference the mapper without a check, so an unset parameter is replaced by
    // a mapper with default data.
    if (!impl->mapper) impl->mapper = Entity::construct<UvMapper>(&Detail::makeDataObjectOf<UvMapper::Data>);
    // Once per mapper, however many maps share it.
    impl->mapper->prepare();
    // This has to precede the gamma below, which may come from the texture's descriptor.
    impl->texture = ImageTextureCache::getOrCreate(EntityHolder<const IDataSource>(*data.imageSource.get()));
    impl->transformEnabled = *data.transformation_enabled.get();
    impl->transformMode = *data.transformation_mode.get();
    impl->lowerLeft = *data.transformation_lowerLeft.get();
    impl->upperRight = *data.transformation_upperRight.get();
    impl->interpolation = int32_t(*data.interpolation.get());
    impl->bumpStrength = *data.bumpStrength.get();
    // A texture without pixels has no gamma of its own: the descriptor's default, 1.
    impl->gamma = *data.customGamma.get()     ? *data.gamma.get()
                  : impl->texture->isLoaded() ? impl->texture->getImageDescriptor().imageGamma
                                              : 1.0f;
    impl->monoOutput = int32_t(*data.monoOutput.get());
    impl->rgbOutput = int32_t(*data.rgbOutput.get());
    impl->alphaSource = int32_t(*data.alphaSource.get());
    // Stored last, so an exception in any step above leaves the previous record in place.
    m_impl = std::move(impl);
}

// Gives the gamma in effect after the choice made at preparation, which need not be the value of
// the gamma parameter.
float TextureMap::getGamma() const {
    if (!isPrepared()) callPrepareForRendering();
    return m_impl->gamma;
}

// The reference is kept alive by the prepared record, so a later preparation can end its validity.
const IImageTexture& TextureMap::getTexture() const {
    if (!isPrepared()) callPrepareForRendering();
    return *m_impl->texture;
}

RgbAlpha TextureMap::evalColorImpl(const IShadeContext& context, MapCache*) const {
    const Lookup l = lookup(*m_impl, context);
    // Tested before the outputs are chosen, because the None alpha source would otherwise make
    // points outside the image opaque.
    if (l.outside) return RgbAlpha{};
    const RgbAlpha& c = l.color;
    // The Alpha output takes precedence over alphaSource, which is not consulted in this case.
    if (m_impl->rgbOutput == int32_t(RgbOutput::Alpha)) return RgbAlpha{c.w, c.w, c.w, c.w};
    switch (AlphaSource(m_impl->alphaSource)) {
        case AlphaSource::ImageAlpha:
            return c;
        case AlphaSource::RgbIntensity:
            return RgbAlpha{c.x, c.y, c.z, intensity(c)};
        case AlphaSource::None:
            return RgbAlpha{c.x, c.y, c.z, 1.0f};
        default:
            Detail::throwStopException(kStopSource, kAlphaSourceLine);
    }
}

MonoAlpha TextureMap::evalMonoImpl(const IShadeContext& context, MapCache*) const {
    const Lookup l = lookup(*m_impl, context);
    // Mono reports alpha 1 even outside the image, where the colour evaluation returns its default
    // value.
    if (l.outside) return MonoAlpha{0.0f, 1.0f};
    return MonoAlpha{m_impl->monoOutput == int32_t(MonoOutput::RgbIntensity) ? intensity(l.color) : l.color.w,
                     1.0f};
}

// Estimates the slope of the intensity by forward differences: one sample at the point and one a
// half footprint away along each of u and v. The slopes then weight the first two normalised
// columns of the bump base.
Dir TextureMap::evalBumpImpl(const IShadeContext& context, MapCache*) const {
    const Impl& impl = *m_impl;
    const UvMapper::Prepared& m = impl.mapper->prepared();
    const Pos uvw = impl.mapper->computeUvw(context);
    const Matrix33 base = context.getBumpBase(m.mapChannel);
    const Dir d = footprint(impl, context);
    const Dir t = normaliseByDivision(columnOf(base, 0)), b = normaliseByDivision(columnOf(base, 1));
    const Optional<Vector2> uv = placed(impl, uvw);
    if (!uv) return Dir{};
    // Builds an offset of length half along one column of the mapper's transformation, normalised
    // so that the scale of the transformation does not count twice. The floor of 1e-8 keeps the
    // later division by the offset's length away from zero.
    const auto step = [&m](int column, float half) {
        const auto at = [column](const Float4& row) { return column == 0 ? row.x : row.y; };
        const AffineTm& tm = m.uvwTransform;
        const Dir axis{at(tm.rows[0]), at(tm.rows[1]), at(tm.rows[2]), 0};
        const float length = std::sqrt(dot(axis, axis));
        const float s = half > 1e-8f ? half : 1e-8f;
        return Dir{axis.x / length * s, axis.y / length * s, axis.z / length * s, 0};
    };
    const Dir sU = step(0, 0.5f * d.x), sV = step(1, 0.5f * d.y);
    const float lU = std::sqrt(dot(sU, sU)), lV = std::sqrt(dot(sV, sV));
    // Twice the shorter half step is the smaller full footprint, the same width lookup() uses:
    // footprints of 0.02 and 0.04 give steps of 0.01 and 0.02 and a width of 0.02.
    const float w = 2.0f * std::fmin(lU, lV);
    RgbAlpha c0, cU, cV;
    if (impl.texture->isLoaded()) {
        const TextureSamplerInputs in = samplerInputs(impl);
        c0 = sampleMipmapped(in, uv->x, uv->y, w);
        // The offsets are added after placement and are not passed through placed() again, so a
        // neighbour may lie past the image's edge and is left to the sampler's wrap modes.
        cU = sampleMipmapped(in, uv->x + sU.x, uv->y + sU.y, w);
        cV = sampleMipmapped(in, uv->x + sV.x, uv->y + sV.y, w);
    }
    const float i0 = impl.bumpStrength * intensity(c0);
    // Positive where the intensity falls along u: with strength 1, going from 0.5 to 0.6 over a
    // step of 0.01 gives -10.
    const float du = (i0 - impl.bumpStrength * intensity(cU)) / lU;
    const float dv = (i0 - impl.bumpStrength * intensity(cV)) / lV;
    const Dir r = t * du + b * dv;
    // A transformation column of zero length makes the step 0 / 0, and the NaN travels through the
    // slopes to here, where it becomes no bump at all.
    if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.z)) return Dir{};
    return Dir{r.x, r.y, r.z, 0};
}

}  // namespace Verrin
