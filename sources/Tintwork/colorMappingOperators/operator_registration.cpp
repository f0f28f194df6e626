// The colour-mapping operator classes as the library makes them known while it loads: the two
// abstract bases first, then each operator class completely (its class, its group, its display
// texts) before the next, in the order below.
#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/ColorMapping/vignette_and_identity_operators.h"
#include "sources/Tintwork/colorMappingOperators/aces_ot_operator.h"
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"
#include "sources/Tintwork/entity_registration.h"

namespace Verrin {

namespace {

// The lookup answers a pointer that is dereferenced at once, so each class name passed in must
// have an entry in the operator group texts.
const OperatorGroupTexts& textsOf(const char16_t* className) {
    return *findOperatorGroupTexts(StringView(className));
}

// The template argument picks the class and the string picks its texts. The compiler does not
// compare the two, so a new registration has to spell the same class in both places.
template <class C>
EntityRegistration<C> registerOperator(const char16_t* className) {
    const OperatorGroupTexts& texts = textsOf(className);
    // Without a description the UiDescription argument is left out altogether instead of being
    // passed with a blank text.
    if (!texts.hasDescription) return EntityRegistration<C>(DataObjects::UiName(String(texts.name)));
    return EntityRegistration<C>(DataObjects::UiName(String(texts.name)),
                                 DataObjects::UiDescription(texts.description));
}

// Namespace-scope objects of one source file are initialised in the order of their definitions, so
// the order of these lines is the order of registration. Moving an operator above the bases would
// register it before them. The text lookups below run in this phase too, so the texts must be
// readable that early.
const AbstractEntityRegistration<IColorMappingOperator> s_colorMappingOperatorClass;
const AbstractEntityRegistration<UnaryColorMappingOperator> s_unaryOperatorClass;

const auto s_advancedFilmicClass = registerOperator<AdvancedFilmicOperator>(u"AdvancedFilmicOperator");
const auto s_contrastClass = registerOperator<ContrastOperator>(u"ContrastOperator");
const auto s_curvesClass = registerOperator<CurvesOperator>(u"CurvesOperator");
const auto s_filmicClass = registerOperator<FilmicOperator>(u"FilmicOperator");
const auto s_greenMagentaTintClass = registerOperator<GreenMagentaTintOperator>(u"GreenMagentaTintOperator");
const auto s_linearToSrgbClass = registerOperator<LinearToSrgbOperator>(u"LinearToSrgbOperator");
const auto s_photographicExposureClass =
    registerOperator<PhotographicExposureOperator>(u"PhotographicExposureOperator");
const auto s_reinhardClass = registerOperator<ReinhardOperator>(u"ReinhardOperator");
const auto s_saturationClass = registerOperator<SaturationOperator>(u"SaturationOperator");
const auto s_simpleExposureClass = registerOperator<SimpleExposureOperator>(u"SimpleExposureOperator");
const auto s_srgbToLinearClass = registerOperator<SrgbToLinearOperator>(u"SrgbToLinearOperator");
const auto s_tintClass = registerOperator<TintOperator>(u"TintOperator");
const auto s_toneCurveClass = registerOperator<ToneCurveOperator>(u"ToneCurveOperator");
const auto s_whiteBalanceClass = registerOperator<WhiteBalanceOperator>(u"WhiteBalanceOperator");
// The operators above stand in alphabetical order and the last ones do not. Sorting the whole list
// would therefore change the registration order.
const auto s_lutClass = registerOperator<LutOperator>(u"LutOperator");
const auto s_acesOtClass = registerOperator<AcesOtOperator>(u"AcesOtOperator");
const auto s_vignetteClass = registerOperator<VignetteOperator>(u"VignetteOperator");
// No display texts: the identity is never listed.
const EntityRegistration<IdentityOperator> s_identityClass;

}  // namespace

// Each line ties an operator to its registration object above, so a new operator needs both a
// definition there and a line here. The two abstract bases have no line. The objects live in the
// unnamed namespace, which is still visible here because it belongs to the same source file.
KESTRIX_ENTITY_CLASS(AdvancedFilmicOperator, s_advancedFilmicClass)
KESTRIX_ENTITY_CLASS(ContrastOperator, s_contrastClass)
KESTRIX_ENTITY_CLASS(CurvesOperator, s_curvesClass)
KESTRIX_ENTITY_CLASS(FilmicOperator, s_filmicClass)
KESTRIX_ENTITY_CLASS(GreenMagentaTintOperator, s_greenMagentaTintClass)
KESTRIX_ENTITY_CLASS(LinearToSrgbOperator, s_linearToSrgbClass)
KESTRIX_ENTITY_CLASS(PhotographicExposureOperator, s_photographicExposureClass)
KESTRIX_ENTITY_CLASS(SaturationOperator, s_saturationClass)
KESTRIX_ENTITY_CLASS(SimpleExposureOperator, s_simpleExposureClass)
KESTRIX_ENTITY_CLASS(SrgbToLinearOperator, s_srgbToLinearClass)
KESTRIX_ENTITY_CLASS(ReinhardOperator, s_reinhardClass)
KESTRIX_ENTITY_CLASS(TintOperator, s_tintClass)
KESTRIX_ENTITY_CLASS(ToneCurveOperator, s_toneCurveClass)
KESTRIX_ENTITY_CLASS(WhiteBalanceOperator, s_whiteBalanceClass)
KESTRIX_ENTITY_CLASS(LutOperator, s_lutClass)
KESTRIX_ENTITY_CLASS(AcesOtOperator, s_acesOtClass)
KESTRIX_ENTITY_CLASS(VignetteOperator, s_vignetteClass)
KESTRIX_ENTITY_CLASS(IdentityOperator, s_identityClass)

}  // namespace Verrin
