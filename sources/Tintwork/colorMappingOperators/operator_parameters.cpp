/*
 * Declares the editable parameters of several colour mapping operators and holds the texts shown
 * for the operators. Each Data constructor declares its properties one after another, mostly
 * through the two helpers at the top, which register a property and attach its default, range and
 * UI metadata only if registration returned true. The display texts are kept apart from the
 * properties, in one static table that findOperatorGroupTexts searches by class name. A property's
 * own description, by contrast, travels with it as user data.
 */
#include "sources/Tintwork/colorMappingOperators/operator_parameters.h"

#include "sources/Tintwork/ColorMapping/vignette_and_identity_operators.h"
#include "sources/Tintwork/colorMappingOperators/contrast_and_tone_curve_operators.h"
#include "sources/Tintwork/colorMappingOperators/lut.h"

namespace Verrin {

// ---- Declaration helpers

bool declareEnabledProperty(DataObjects::Property<bool>& m, bool defaultValue) {
    // A false from registration is handed back before m.property is touched; the helpers and
    // constructors keep to this wherever they attach more than a default passed at registration.
    if (!registerBoolProperty(m, u"enabled")) return false;
    setPropertyDefault(m, defaultValue);
    // Attached empty: the switch is never shown among the parameters.
    setRuntimeUserData(m.property->getMutableUserData(), StringView(MetadataKey::kUiVisibleIf),
                       UiVisibleIf{});
    return true;
}

// Does for a ranged float what declareEnabledProperty does for the switch. The description is
// optional: with a null pointer no description entry is stored at all, as for contrast, whose
// meaning is explained in the operator's own text instead.
bool declareOperatorFloat(DataObjects::Property<float>& m, StringView name, float defaultValue, float minimum,
                          float maximum, UiFlags flags, const char16_t* description) {
    if (!registerFloatProperty(m, name)) return false;
    setPropertyDefault(m, defaultValue);
    // The default is set separately from the range and not compared with it here, so a caller has
    // to pick one inside minimum and maximum, as the calls below do.
    addClampValidator(*m.property, minimum, maximum);
    DataObjects::UserData& data = m.property->getMutableUserData();
    setRuntimeUserData(data, StringView(MetadataKey::kUiFlags), flags);
    if (description) setStringUserData(data, StringView(MetadataKey::kUiDescription), String(description));
    return true;
}

namespace {
// T has to be the type inside the property's Overridable, since the value is read back as
// Overridable<T>.
template <class T>
UiEnabledIf enabledWhileNotOverridden(const char16_t* name) {
    // The lambda keeps the pointer and not a copy of the text, so name must outlive the predicate;
    // a string literal does. The property is read anew on each call, so the answer follows the
    // current data: true while the override is empty, false once it holds a value.
    return UiEnabledIf{[name](const GenericDataObject& data) {
        return !readProperty<Overridable<T>>(data, name).overrideValue.hasValue();
    }};
}
}  // namespace

// The two wrappers fix T, so callers elsewhere need no access to the template, which is local to
// this source.
UiEnabledIf enabledWhileNotOverriddenFloat(const char16_t* name) {
    return enabledWhileNotOverridden<float>(name);
}
UiEnabledIf enabledWhileNotOverriddenRgb(const char16_t* name) {
    return enabledWhileNotOverridden<Rgb>(name);
}

// ---- Display texts

const char16_t* nonlinearOperatorNote() {
    // Kept in one place so that each description that carries the warning has the same wording.
    return u"Beware that applying this operator results in NONLINEAR output. So when composing render elements "
           u"together, this operator has to be disabled to get correct results - e.g. when using render elements "
           u"that split the output to reflection/refraction, only linear operations should be used before "
           u"combining those elements back together.";
}

// Appends the warning after a blank line, so "Applies custom color mapping curves." becomes that
// sentence, an empty line and the note.
String withNonlinearNote(const char16_t* description) {
    String text(description);
    text << StringView(u"\n\n") << StringView(nonlinearOperatorNote());
    return text;
}

ArrayView<const OperatorGroupTexts> operatorGroupTexts() {
    // Built once, on the first call, and kept until the program ends. The first column is the
    // lookup key and the second the displayed name, which need not resemble each other:
    // ReinhardOperator is shown as "Highlight Compression". Operators that bend the tones use
    // withNonlinearNote, while those that only scale the colours, such as tint and exposure, use a
    // plain String. The last column is false in just the two sRGB conversion rows, the ones with
    // an empty description.
    static const OperatorGroupTexts s_texts[] = {
        {u"AdvancedFilmicOperator", u"Advanced Filmic",
         withNonlinearNote(
             u"Applies highlight compression and shadow saturation control using Filmic S-curve. "
             u"Allows more control over the curve compared to the basic Filmic operator. When "
             u"enabled, the output is always in the interval [0, 1] so the bright pixels are "
             u"compressed."),
         true},
        {u"ContrastOperator", u"Contrast",
         withNonlinearNote(
             u"Changes contrast - the difference in brightness between light and dark areas of the "
             u"image. Values greater than 1 increase the image contrast, values below 1 decrease "
             u"it."),
         true},
        {u"CurvesOperator", u"Curves", withNonlinearNote(u"Applies custom color mapping curves."), true},
        {u"FilmicOperator", u"Filmic",
         withNonlinearNote(
             u"Allows highlight compression and shadow saturation control using Filmic S-curve."),
         true},
        {u"GreenMagentaTintOperator", u"Green-Magenta Tint",
         String(
             u"Applies green-magenta tint - the complement of temperature in white balance. Setting a negative "
             u"value will result in magenta-looking picture, while a positive value will lead to greenish "
             u"picture. The default value 0.0 has no effect."),
         true},
        {u"LinearToSrgbOperator", u"Linear to sRGB", String(), false},
        {u"PhotographicExposureOperator", u"Photographic Exposure",
         String(u"Changes overall exposure of the image based on the settings of the currently used camera."),
         true},
        {u"ReinhardOperator", u"Highlight Compression",
         withNonlinearNote(
             u"Compresses highlights in the image to reduce / remove burned - out areas. Increasing "
             u"the value removes burned-out areas, decreasing it amplifies highlights."),
         true},
        {u"SaturationOperator", u"Saturation",
         withNonlinearNote(
             u"Controls the overall image saturation. Positive values increase image saturation, "
             u"negative values decrease it."),
         true},
        {u"SimpleExposureOperator", u"Simple Exposure", String(u"Changes the overall exposure of the image."),
         true},
        {u"SrgbToLinearOperator", u"sRGB to Linear", String(), false},
        {u"TintOperator", u"Tint",
         String(
             u"Sets the overall color tint of the scene. The entire image is multiplied by this color. This "
             u"can be used both to add and remove color tint from the image.\n\nTo add tint, just select the "
             u"color of the tint directly. To remove tint from any rendered object, pick its color using the "
             u"'pick inverse' eyedropper in Brevik Improved Color Picker."),
         true},
        {u"ToneCurveOperator", u"Tone Curve",
         withNonlinearNote(
             u"Allows independent control of different tones of the image - shadows (the darkest "
             u"areas), darks, lights and highlights (the brightest ares)."),
         true},
        {u"WhiteBalanceOperator", u"White Balance",
         String(
             u"Sets the white balance point using Kelvin temperature, often used in photography. Lower "
             u"temperature leads to bluish, cold appearance of the image, while higher temperature leads to "
             u"warm appearance."),
         true},
        {u"LutOperator", u"LUT",
         withNonlinearNote(
             u"Changes the overall look of the image by applying a predefined LUT.\n\nNote that the "
             u"effect of this operator may not be unmapped correctly in BrevikTonemapControl, "
             u"especially with the \"logarithmic\" option checked or \"opacity\" set lower than "
             u"1."),
         true},
        {u"AcesOtOperator", u"ACES OT",
         withNonlinearNote(
             u"Applies approximate ACES Output Transform which is consisting of Reference Rendering "
             u"Transform (RRT) and Output Device Transform (ODT)."),
         true},
        {u"VignetteOperator", u"Vignette",
         String(u"Simulates real world camera vignette by darkening the edges of the image."), true},
    };
    // A view of the static array, not a copy, so callers may hold on to it and to pointers into
    // it.
    return ArrayView<const OperatorGroupTexts>(s_texts);
}

// A linear search for an exact match on the class name; the displayed name finds nothing. An
// unknown class gives null, which callers have to expect.
const OperatorGroupTexts* findOperatorGroupTexts(StringView className) {
    // Must stay a reference: the address of the element is returned, and that of a loop copy would
    // dangle.
    for (const OperatorGroupTexts& texts : operatorGroupTexts())
        if (StringView(texts.className) == className) return &texts;
    return nullptr;
}

// ---- The groups of the reshaping, LUT and vignette operators

AdvancedFilmicOperator::Data::Data() {
    // By the descriptions below, a strength of 0 means no toe and no shoulder. With both strengths
    // at 0 by default, the lengths of 0.5 start to matter only once a strength is raised.
    declareEnabledProperty(enabled, true);
    declareOperatorFloat(
        toeStrength, u"toeStrength", 0.0f, 0.0f, 1.0f, UiFlags{1},
        u"The values in toe (the leftmost segment of the S-curve) are squeezed into a smaller "
        u"output range. The stronger the toe, the smaller the interval. 0 means there is no toe, "
        u"1 means that the toe is completely flat in x-axis, assigning 0 to all values in the "
        u"toe.");
    declareOperatorFloat(
        toeLength, u"toeLength", 0.5f, 0.0f, 1.0f, UiFlags{1},
        u"The values in toe (the leftmost segment of the S-curve) are squeezed into a smaller "
        u"output range. The longer the toe, the more values are affected, starting from the "
        u"darkest values. 0 means no toe, 1 means that the toe takes up half the curve.");
    // Counts F stops and is not a fraction, hence a limit of 50 where the other four floats stop
    // at 1.
    declareOperatorFloat(shoulderStrength, u"shoulderStrength", 0.0f, 0.0f, 50.0f, UiFlags{1},
                         u"Stretches the dynamic range of the curve - moves the white point to higher input "
                         u"values. The values above the white point are simply clamped to white. 0 means no "
                         u"shoulder - white point is where the linear middle part reaches 1. The parameter "
                         u"describes how many F stops we add to the dynamic range.");
    declareOperatorFloat(
        shoulderLength, u"shoulderLength", 0.5f, 0.0f, 1.0f, UiFlags{1},
        u"The values in shoulder (the rightmost segment of the S-curve) are squeezed into a "
        u"smaller output range. The longer the shoulder, the lower values are assigned, starting "
        u"from the brightest values. 0 means there is no shoulder, 1 means that the shoulder "
        u"starts where the toe ends (there is no linear part in the middle).");
    declareOperatorFloat(
        shoulderAngle, u"shoulderAngle", 0.0f, 0.0f, 1.0f, UiFlags{1},
        u"Increasing the steepness of the shoulder. The reason is that a long flat shoulder "
        u"squeezes too wide dynamic range into a narrow range in output values causing the loss "
        u"of contrast in the bright parts of the image. Increasing of this parameter leads to "
        u"white point being higher than 1, therefore the curve is then rescaled so the output "
        u"values are in [0, 1].");
}

ContrastOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    // 1 is the neutral value, with more contrast above it and less below, so it is the default
    // although it sits near the bottom of the range 0 to 99.
    declareOperatorFloat(contrast, u"contrast", 1.0f, 0.0f, 99.0f, UiFlags{5});
}

CurvesOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    // The default, an unedited ColorCurve, is given at registration. The result is not tested,
    // since no metadata follows.
    registerProperty(curveData, u"curveData", ColorCurve());
    // A setting for how the curves are initialised. The empty visibility condition keeps it out of
    // the displayed parameters, as with the enabled switch, yet it remains a registered property.
    if (registerEnumProperty(flag, u"flag", Curves::InitializeFlag::Parallel))
        setRuntimeUserData(flag.property->getMutableUserData(), StringView(MetadataKey::kUiVisibleIf),
                           UiVisibleIf{});
}

FilmicOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    // Shares its property name with the Reinhard operator's parameter but not its scale: here it
    // runs from 0 to 1 and starts at 0, there from 0.01 to 999 and starts at 1. Values cannot be
    // carried from one to the other.
    declareOperatorFloat(highlightCompression, u"highlightCompression", 0.0f, 0.0f, 1.0f, UiFlags{1},
                         u"Applies filmic tone mapping to bright regions of the image, resulting in subtle "
                         u"highlight compression without loss of color saturation.");
    declareOperatorFloat(richShadows, u"richShadows", 0.0f, 0.0f, 1.0f, UiFlags{1},
                         u"Applies filmic tone mapping to dark regions of the image, resulting in increased "
                         u"richness/saturation of shadows.");
}

ReinhardOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    // The lower limit is 0.01 and not 0, which keeps the parameter strictly positive.
    declareOperatorFloat(highlightCompression, u"highlightCompression", 1.0f, 0.01f, 999.0f, UiFlags{5});
}

ToneCurveOperator::Data::Data() {
    // The four tone parameters share one symmetric range, -1 to 1, with 0 as the neutral middle.
    // They overlap in pairs: highlights acts on the brightest part of what lights covers, and
    // shadows on the darkest part of what darks covers, so the extreme tones answer to two
    // parameters at once.
    declareEnabledProperty(enabled, true);
    declareOperatorFloat(
        highlights, u"highlights", 0.0f, -1.0f, 1.0f, UiFlags{1},
        u"Adjusts the brightest areas of the image. Positive values enhance them while negative "
        u"values suppress them. This affects the brightest subset of the tones that the "
        u"\"lights\" parameter affects.");
    declareOperatorFloat(
        lights, u"lights", 0.0f, -1.0f, 1.0f, UiFlags{1},
        u"Adjusts the bright areas of the image. Positive values enhance them while negative "
        u"values suppress them. This affects wider range of tones than the \"highlights\" "
        u"parameter.");
    declareOperatorFloat(darks, u"darks", 0.0f, -1.0f, 1.0f, UiFlags{1},
                         u"Adjusts the dark areas of the image. Positive values enhance them while negative "
                         u"values suppress them. This affects wider range of tones than the \"shadows\" "
                         u"parameter.");
    declareOperatorFloat(
        shadows, u"shadows", 0.0f, -1.0f, 1.0f, UiFlags{1},
        u"Adjusts the darkest areas of the image. Positive values enhance them while negative "
        u"values suppress them. This affects the darkest subset of the tones that the \"darks\" "
        u"parameter affects.");
}

LutOperator::Data::Data() {
    // Off by default, unlike the other operators declared here, as the default path is empty and
    // there is no table to apply until a file is chosen.
    declareEnabledProperty(enabled, false);
    // Registered directly and not through a helper, because a path has no range to clamp; its
    // metadata is therefore attached by hand, behind the same check.
    if (registerProperty(path, u"path")) {
        setPropertyDefault(path, Io::Path());
        DataObjects::UserData& data = path.property->getMutableUserData();
        setStringUserData(data, StringView(MetadataKey::kUiName), String());
        setRuntimeUserData(data, StringView(MetadataKey::kUiPathFlags), UiPathFlags{1, 2});
    }
    // The weight of the blend between the input and the table's output: at 0.25 a channel of 0.8
    // that the table maps to 0.4 comes out as 0.75 * 0.8 + 0.25 * 0.4 = 0.7.
    declareOperatorFloat(
        opacity, u"opacity", 1.0f, 0.0f, 1.0f, UiFlags{1},
        u"Sets the opacity of the LUT transform. Value 0.0 does not change the result at all, "
        u"while the default value 1.0 applies the full color transform according to the "
        u"selected LUT file.");
    // Has no metadata of its own, so the result of the registration can be ignored.
    registerProperty(logarithmic, u"logarithmic", false);
}

VignetteOperator::Data::Data() {
    declareEnabledProperty(enabled, true);
    if (registerOverridableFloatProperty(intensity, u"intensity")) {
        // A plain value of 0 with an empty override.
        setPropertyDefault(intensity, Overridable<float>{0.0f, {}});
        // The property holds an Overridable<float>, so the limits have to be wrapped in that type
        // as well, with their overrides left empty. This is why addClampValidator, used for the
        // plain floats, does not appear here.
        intensity.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<Overridable<float>>>(
            Overridable<float>{0.0f, {}}, Overridable<float>{10.0f, {}}));
        DataObjects::UserData& data = intensity.property->getMutableUserData();
        setRuntimeUserData(data, StringView(MetadataKey::kUiFlags), UiFlags{5});
        // The name must be the one registered above, because the predicate finds the property
        // through it. Once an override supplies the intensity, the plain value can no longer be
        // edited.
        setUiEnabledIfUserData(data, enabledWhileNotOverriddenFloat(u"intensity"));
    }
    if (registerOverridableFloatProperty(falloff, u"falloff")) {
        // Limited to the range 0 to 1 like a visible parameter, but given no UI flags or enabling
        // condition, since it is not displayed.
        setPropertyDefault(falloff, Overridable<float>{0.0f, {}});
        falloff.property->addValidator(makeSharedPtr<ClampValueToRangeValidator<Overridable<float>>>(
            Overridable<float>{0.0f, {}}, Overridable<float>{1.0f, {}}));
        // Attached empty: never shown among the parameters.
        setRuntimeUserData(falloff.property->getMutableUserData(), StringView(MetadataKey::kUiVisibleIf),
                           UiVisibleIf{});
    }
}

}  // namespace Verrin
