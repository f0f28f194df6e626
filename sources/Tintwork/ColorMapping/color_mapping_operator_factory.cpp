/*
 * Fills the registry from data group names to operator makers and answers lookups in it. For every
 * listed class the constructor makes one probe instance and reads the key and the category off it,
 * so neither is spelled out a second time. createOperator() goes from the data's group name to a
 * descriptor, whose create function makes a new instance and fills it through update(). The
 * registering template is defined here and not in the header, so new kinds are added in the
 * constructor below.
 */
#include "sources/Tintwork/ColorMapping/color_mapping_operator_factory.h"

#include "sources/Tintwork/ColorMapping/vignette_and_identity_operators.h"
#include "sources/Tintwork/colorMappingOperators/aces_ot_operator.h"
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/model/dataObjects/types/groups/group_type_definition.h"

namespace Verrin {

namespace {

// The cast goes down from Entity to X and then up to the common base, so X must be the class that
// the registration really makes. The holder is built on made, so it refers to the same instance.
template <class X>
EntityHolder<UnaryColorMappingOperator> makeOperator() {
    const EntityHolder<Entity> made = EntityRegistration<X>::make();
    return EntityHolder<UnaryColorMappingOperator>(SharedPtr<UnaryColorMappingOperator>(
        made, static_cast<UnaryColorMappingOperator*>(static_cast<X*>(made.get()))));
}

}  // namespace

template <class X>
void ColorMappingOperatorFactory::registerDescriptor(String displayName) {
    const EntityHolder<UnaryColorMappingOperator> probe = makeOperator<X>();
    ColorMappingOperatorDescriptor descriptor;
    // Captures nothing, since X is fixed by the template, so the function outlives the probe.
    // update() copies the stored "id" over the new operator's own and leaves the predecessor
    // empty.
    descriptor.create = [](const GenericDataObject& data) {
        EntityHolder<UnaryColorMappingOperator> op = makeOperator<X>();
        op->update(data);
        return op;
    };
    descriptor.displayName = std::move(displayName);
    descriptor.category = uint32_t(probe->category());
    registerDescriptor(probe->getData()->getName(), std::move(descriptor));
}

// The order of these calls does not decide the listing: Tone Curve is registered after Vignette,
// yet the map yields it first, by key.
ColorMappingOperatorFactory::ColorMappingOperatorFactory() {
    registerDescriptor<AcesOtOperator>(String(u"ACES Output Transform"));
    registerDescriptor<AdvancedFilmicOperator>(String(u"Advanced Filmic Mapping"));
    registerDescriptor<ContrastOperator>(String(u"Contrast"));
    registerDescriptor<CurvesOperator>(String(u"Curves"));
    registerDescriptor<FilmicOperator>(String(u"Filmic Mapping"));
    registerDescriptor<GreenMagentaTintOperator>(String(u"Green-Magenta Tint"));
    registerDescriptor<IdentityOperator>(String(u"Identity"));
    registerDescriptor<LinearToSrgbOperator>(String(u"Linear to sRGB"));
    registerDescriptor<LutOperator>(String(u"LUT"));
    registerDescriptor<PhotographicExposureOperator>(String(u"Photographic Exposure"));
    registerDescriptor<ReinhardOperator>(String(u"Reinhard Highlight Compression"));
    registerDescriptor<SaturationOperator>(String(u"Saturation"));
    registerDescriptor<SimpleExposureOperator>(String(u"Simple Exposure"));
    registerDescriptor<SrgbToLinearOperator>(String(u"sRGB to Linear"));
    registerDescriptor<TintOperator>(String(u"Tint"));
    registerDescriptor<VignetteOperator>(String(u"Vignette"));
    registerDescriptor<ToneCurveOperator>(String(u"Tone Curve"));
    registerDescriptor<WhiteBalanceOperator>(String(u"White Balance"));
}

ColorMappingOperatorFactory& ColorMappingOperatorFactory::getInstance() {
    static ColorMappingOperatorFactory s_factory;
    return s_factory;
}

void ColorMappingOperatorFactory::registerDescriptor(String key,
                                                     ColorMappingOperatorDescriptor&& descriptor) {
    // A second descriptor for a known key is dropped without an error, and the caller's object is
    // then not moved from.
    if (!containsDescriptor(key)) m_descriptors.insert(std::move(key), std::move(descriptor));
}

bool ColorMappingOperatorFactory::containsDescriptor(const String& key) const {
    return m_descriptors.find(key) != m_descriptors.end();
}

EntityHolder<UnaryColorMappingOperator> ColorMappingOperatorFactory::createOperator(
    const GenericDataObject& data) const {
    // Data without a type belongs to no operator group, so it is turned away before its name is
    // looked up.
    if (!data.getTypeDefinition()) return {};
    const auto found = m_descriptors.find(data.getName());
    if (found == m_descriptors.end()) return {};
    return found->second.create(data);
}

}  // namespace Verrin
