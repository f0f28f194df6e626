// The colour-mapping operator classes as the library makes them known while it loads: the two
// abstract bases first, then each operator class completely (its class, its group, its display
// texts) before the next, in the order below. The classes whose transforms live elsewhere queue
// their group and its texts here until their class is registered.
#include "sources/Tintwork/ColorMapping/color_mapping_operator.h"
#include "sources/Tintwork/colorMappingOperators/exposure_and_color_balance_operators.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"
#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"
#include "sources/Tintwork/entity_registration.h"

namespace Verrin {

namespace {

const OperatorGroupTexts& textsOf(const char16_t* className) {
    return *findOperatorGroupTexts(StringView(className));
}

template <class C>
EntityRegistration<C> registerOperator(const char16_t* className) {
    const OperatorGroupTexts& texts = textsOf(className);
    if (!texts.hasDescription) return EntityRegistration<C>(DataObjects::UiName(String(texts.name)));
    return EntityRegistration<C>(DataObjects::UiName(String(texts.name)),
                                 DataObjects::UiDescription(texts.description));
}

// A group whose class is not registered yet: the group, then its texts.
template <class C>
struct OperatorGroup {
    explicit OperatorGroup(const char16_t* className)
        : options(DataObjects::UiName(String(textsOf(className).name)),
                  DataObjects::UiDescription(textsOf(className).description)) {}
    DataObjects::GroupRegistration<typename C::Data> group;
    DataObjects::GroupOptions<typename C::Data> options;
};

const AbstractEntityRegistration<IColorMappingOperator> s_colorMappingOperatorClass;
const AbstractEntityRegistration<UnaryColorMappingOperator> s_unaryOperatorClass;

const OperatorGroup<AdvancedFilmicOperator> s_advancedFilmicGroup(u"AdvancedFilmicOperator");
const OperatorGroup<ContrastOperator> s_contrastGroup(u"ContrastOperator");
const OperatorGroup<CurvesOperator> s_curvesGroup(u"CurvesOperator");
const OperatorGroup<FilmicOperator> s_filmicGroup(u"FilmicOperator");
const auto s_greenMagentaTintClass = registerOperator<GreenMagentaTintOperator>(u"GreenMagentaTintOperator");
const auto s_linearToSrgbClass = registerOperator<LinearToSrgbOperator>(u"LinearToSrgbOperator");
const auto s_photographicExposureClass =
    registerOperator<PhotographicExposureOperator>(u"PhotographicExposureOperator");
const OperatorGroup<ReinhardOperator> s_reinhardGroup(u"ReinhardOperator");
const auto s_saturationClass = registerOperator<SaturationOperator>(u"SaturationOperator");
const auto s_simpleExposureClass = registerOperator<SimpleExposureOperator>(u"SimpleExposureOperator");
const auto s_srgbToLinearClass = registerOperator<SrgbToLinearOperator>(u"SrgbToLinearOperator");
const auto s_tintClass = registerOperator<TintOperator>(u"TintOperator");
const OperatorGroup<ToneCurveOperator> s_toneCurveGroup(u"ToneCurveOperator");
const auto s_whiteBalanceClass = registerOperator<WhiteBalanceOperator>(u"WhiteBalanceOperator");
const OperatorGroup<LutOperator> s_lutGroup(u"LutOperator");
const OperatorGroup<VignetteOperator> s_vignetteGroup(u"VignetteOperator");

}  // namespace

KESTRIX_ENTITY_CLASS(GreenMagentaTintOperator, s_greenMagentaTintClass)
KESTRIX_ENTITY_CLASS(LinearToSrgbOperator, s_linearToSrgbClass)
KESTRIX_ENTITY_CLASS(PhotographicExposureOperator, s_photographicExposureClass)
KESTRIX_ENTITY_CLASS(SaturationOperator, s_saturationClass)
KESTRIX_ENTITY_CLASS(SimpleExposureOperator, s_simpleExposureClass)
KESTRIX_ENTITY_CLASS(SrgbToLinearOperator, s_srgbToLinearClass)
KESTRIX_ENTITY_CLASS(TintOperator, s_tintClass)
KESTRIX_ENTITY_CLASS(WhiteBalanceOperator, s_whiteBalanceClass)

}  // namespace Verrin
