/*
 * Describes the properties a light has, as one static table, and registers them with a
 * descriptions manager under the group "Light". Each row of kRows holds a slot, a default and
 * optional editor data; createLightPropertyDescs turns it into a PropertyDescription, with
 * defaultOf and boundOf making the typed values. Defaults are written in stored units but sliders,
 * limits and steps in shown units, so the two can differ within one row. A registry is filled
 * once, and later calls only make its group the lights' group again.
 */
#include "src/lights/light_property_descs.h"

#include "src/lights/light_property_handlers.h"
#include "src/properties/option_table.h"
#include "src/properties/property.h"
#include "src/properties/property_description.h"
#include "src/properties/property_descriptions_manager.h"
#include "src/scene/light_object.h"

namespace nebx {

// The time zone property stores an index into this table, not the hours, so the order is part of
// the stored value. Its default of 17 counts from zero and lands on GMT + 2:00; an entry inserted
// above that would move the default, and any stored index past it, to another zone. An entry more
// than kTimeZoneCount does not compile, but one fewer leaves a zeroed entry at the end that the
// registration loop would still add.
const TimeZoneEntry kTimeZones[kTimeZoneCount] = {
    {-12, "gmt_minus_1200", "(GMT -12:00) Baker Island, Howland Island"},
    {-11, "gmt_minus_1100", "(GMT -11:00) Samoa, Jarvis Island, Midway Islands"},
    {-10, "gmt_minus_1000", "(GMT -10:00) Hawaii, Aleutian Islands, Cook Islands"},
    {-9.5, "gmt_minus_0930", "(GMT - 9:30) Marquesas Islands"},
    {-9, "gmt_minus_0900", "(GMT - 9:00) Alaska Time (USA), Gambier Islands"},
    {-8, "gmt_minus_0800", "(GMT - 8:00) Pacific Time (US & Canada), Baja California"},
    {-7, "gmt_minus_0700", "(GMT - 7:00) Mountain Time (US & Canada), Chihuahua"},
    {-6, "gmt_minus_0600", "(GMT - 6:00) Central Time (US & Canada), Mexico City"},
    {-5, "gmt_minus_0500", "(GMT - 5:00) Eastern Time (US & Canada), Bogota, Lima"},
    {-4.5, "gmt_minus_0430", "(GMT - 4:30) Venezuela"},
    {-4, "gmt_minus_0400", "(GMT - 4:00) Atlantic Time/Eastern Caribbean Time"},
    {-3.5, "gmt_minus_0330", "(GMT - 3:30) Newfoundland, Labrador"},
    {-3, "gmt_minus_0300", "(GMT - 3:00) Rio De Janeiro, Sao Paulo, Buenos Aires, Georgetown"},
    {-2, "gmt_minus_0200", "(GMT - 2:00) Azores Time"},
    {-1, "gmt_minus_0100", "(GMT - 1:00) West Africa Time, Azores, Cape Verde"},
    {0, "gmt_plus_0000", "(GMT   0:00) Western Europe Time/GMT, London, Lisbon, Casablanca"},
    {1, "gmt_plus_0100", "(GMT + 1:00) Central European Time, Brussels, Copenhagen, Madrid, Paris"},
    {2, "gmt_plus_0200", "(GMT + 2:00) Eastern European Time, Sofia, Cairo, Istanbul, Johannesburg"},
    {3, "gmt_plus_0300", "(GMT + 3:00) Baghdad, Kuwait, Riyadh, Moscow, St. Petersburg"},
    {3.5, "gmt_plus_0330", "(GMT + 3:30) Tehran, Mashhad, Esfahan, Tabriz"},
    {4, "gmt_plus_0400", "(GMT + 4:00) Abu Dhabi, Muscat, Baku, Tbilisi, Dubai, Volgograd"},
    {4.5, "gmt_plus_0430", "(GMT + 4:30) Kabul, Herat, Kandahar, Mazar-i Sharif"},
    {5, "gmt_plus_0500", "(GMT + 5:00) Ekaterinburg, Islamabad, Karachi, Tashkent"},
    {5.5, "gmt_plus_0530", "(GMT + 5:30) Bangalore, Calcutta, Hyderabad, New Delhi"},
    {6, "gmt_plus_0600", "(GMT + 6:00) Dhaka, Novosibirsk, Bishkek, Almaty"},
    {6.5, "gmt_plus_0630", "(GMT + 6:30) Myanmar, Cocos Islands"},
    {7, "gmt_plus_0700", "(GMT + 7:00) Bangkok, Hanoi, Jakarta, Krasnoyarsk"},
    {8, "gmt_plus_0800", "(GMT + 8:00) China Coast Time, Australian Western Time, Singapore"},
    {9, "gmt_plus_0900", "(GMT + 9:00) Japan Standard Time, Seoul, Melekeok, Yakutsk"},
    {9.5, "gmt_plus_0930", "(GMT + 9:30) Australian Central Standard Time"},
    {10, "gmt_plus_1000", "(GMT +10:00) Australian Eastern Time, Guam Standard Time, Vladivostok"},
    {11, "gmt_plus_1100", "(GMT +11:00) Magadan, Solomon Islands, New Caledonia, Vanuatu"},
    {12, "gmt_plus_1200", "(GMT +12:00) New Zealand Standard Time, Fiji, Chukotka, Kamchatka"},
    {13, "gmt_plus_1300", "(GMT +13:00) Fulgor Islands, Tonga"},
    {14, "gmt_plus_1400", "(GMT +14:00) Line Islands"},
};

namespace {

// Angle and Degree both show degrees but differ in what is stored: an Angle row's default is in
// radians, a Degree row's in degrees. Half stores half of the shown number, and Meter only adds a
// suffix.
enum class Units : uint8_t { None, Angle, Degree, Half, Meter };

// A default; the date, time and geolocation types read their three numbers from v.
struct Def {
    // Chooses which case of defaultOf reads the numbers, and so the type of the property's
    // default.
    VariantType type;
    // Doubles hold an int32_t exactly, so one array serves the whole numbers, the floats and the
    // three-part types alike.
    double v[3];
};
// Stored as 1.0 or 0.0 and read back by comparing with zero.
constexpr Def dBool(bool b) { return {VariantType::Bool, {b ? 1.0 : 0.0, 0, 0}}; }
constexpr Def dInt(int32_t i) { return {VariantType::Int, {double(i), 0, 0}}; }
// The value is in stored units: 1.0 for "coneAngle" means one radian, about 57.3 degrees in the
// editor.
constexpr Def dFloat(double f) { return {VariantType::Float, {f, 0, 0}}; }
constexpr Def dColor(double r, double g, double b) { return {VariantType::Color, {r, g, b}}; }
// The numbers are never read for this type; defaultOf gives an empty string.
constexpr Def dString() { return {VariantType::String, {0, 0, 0}}; }

// One line of the property table. The rows use designated initializers, which must follow the
// order of the fields here, so moving a field means reordering the rows that name it. Fields left
// out take the defaults below, which mean "leave the description as it is".
struct Row {
    // Gives the property's place in the light, independent of the row's place in the table. It has
    // to agree with the kLight constants, since the registration compares it with kLightIntensity
    // and kLightTimeZone.
    int32_t slot;
    const char* name;
    // In stored units, unlike the ranges: "u_size" has the default 1.0 and is shown as 2.
    Def def;
    const char* label = nullptr;
    const char* tooltip = nullptr;
    // Units may set a suffix too; no row gives both.
    const char* suffix = nullptr;
    // Decides how the stored number is shown, and with it the scale in which slider, limits and
    // step are written.
    Units units = Units::None;
    // The reach of the slider alone, which may be narrower than the limits: "turbidity" slides
    // from 2 to 10 but its limits run to 20.
    OptionRange slider{};  // in shown units
    OptionRange limits{};  // in shown units
    // In shown units as well; 0 keeps the step the description already has.
    double step = 0;
    // Set for "azimuth" and "north_offset", whose ranges run from 0 to 360 degrees, where both
    // ends are the same direction.
    bool wrap = false;
    // Puts the property in the sky category. "color" and "intensity" carry it too, although lights
    // other than the sun use them.
    bool sky = false;
    bool fromFile = false;  // a value the light's IES file gives: shown as text, never saved
    // The named values of an enumeration; the empty default has a count of 0, so nothing is added.
    // The time zones do not come from here but from kTimeZones.
    OptionItems items{};
    // Null for a property that is not a file path.
    const OptionFileDialog* file = nullptr;
    // Becomes the description's changeHandler; several rows may share one, as the shadow options
    // do.
    ChangeHandler handler = nullptr;
    // Becomes the description's customSetter, separate from the handler: "ies_intensity_mode" has
    // both. The start and end of an attenuation, and the hotspot and falloff of a cone, each have
    // their own.
    CustomSetter setter = nullptr;
};

// Serves as "no upper limit". It is only used in Float rows; boundOf would cast it to int32_t in
// an Int row, where it does not fit.
constexpr double kMax = kLargestFloat;

// In these lists the number is what the property stores and the text is what the editor shows, so
// a label can be reworded freely but a number cannot be changed without changing the meaning of
// stored values.
const OptionItem kGammaItems[] = {{0, "Linear"}, {1, "sRGB"}, {2, "Auto"}};
// The table's default is 3, Hosek et al.; the default sun asks for 4 by number, so these values
// are also relied on outside this table.
const OptionItem kSkyModelItems[] = {
    {0, "Preetham et al."}, {1, "CIE Clear"}, {2, "CIE Overcast"}, {3, "Hosek et al."}, {4, "PRG Clear Sky"}};
const OptionItem kColorModeItems[] = {{0, "Filter"}, {1, "Direct"}, {2, "Override"}};
// A light starts at 0, Manual, while the default sun sets 1 because it is placed by its altitude.
const OptionItem kSunPositionItems[] = {
    {0, "Manual"}, {1, "Altitude/Azimuth"}, {2, "Geolocation"}, {3, "Animated Geolocation"}};
const OptionItem kDecayItems[] = {{0, "None"}, {1, "Inverse"}, {2, "Inverse square"}};
const OptionItem kShadowShapeItems[] = {{0, "Box"}, {1, "Sphere"}};
const OptionItem kShapeTypeItems[] = {{0, "Circle"}, {1, "Rectangle"}, {2, "Smooth rectangle"}};
const OptionItem kFalloffItems[] = {{0, "Linear"}, {1, "Smooth"}};
// Added in this order: the editor lists the rescale by integrated power second.
const OptionItem kIesModeItems[] = {{0, "Intensity from file"},
                                    {2, "Rescale integrated power"},
                                    {1, "Rescale prescribed power"},
                                    {3, "Rescale intensity"}};
// Used by both "ies_light_shape" and "ies_light_shape_file", so the shape chosen by the user and
// the one from the IES file share one numbering and can be compared directly.
const OptionItem kIesShapeItems[] = {{0, "Point"},
                                     {1, "Rectangle"},
                                     {2, "Circle"},
                                     {3, "Sphere"},
                                     {4, "Vert. cylinder"},
                                     {5, "Hor. cylinder along lum. length"},
                                     {6, "Hor. cylinder along lum. width"},
                                     {7, "Ellipse along lum. length"},
                                     {8, "Ellipse along lum. width"},
                                     {9, "Ellipsoid along lum. length"},
                                     {10, "Ellipsoid along lum. width"},
                                     {11, "Elliptic cylinder"},
                                     {12, "Hor. elliptic cylinder along lum. length"},
                                     {13, "Hor. elliptic cylinder along lum. width"},
                                     {14, "Vertical circle"},
                                     {15, "Vertical ellipse"},
                                     {16, "Cuboid"}};

// The patterns are registered one by one as file filters, while the dialog shows the combined text
// in kProjectorFile; a new image format has to be added to both.
const char* const kProjectorPatterns[] = {"*.exr", "*.hdr", "*.png", "*.jpg", "*.jpeg"};
// The second value is the number of patterns and must match the array above, because the
// registration loop trusts it: too large reads past the end, too small drops formats.
const OptionFileDialog kProjectorFile = {kProjectorPatterns,
                                         5,
                                         "Load projector tex",
                                         "Open image file",
                                         "Images (*.exr *.hdr *.png *.jpg *.jpeg);;HDR Images (*.exr *.hdr)",
                                         "<no projector tex>",
                                         false};
const char* const kIesPatterns[] = {"*.ies"};
// The last value allows the path to be typed as text, which the projector texture does not.
const OptionFileDialog kIesFile = {
    kIesPatterns,       1,   "Load IES file", "Open Photometric file", "Photometric files (*.ies)",
    "<no IES profile>", true};

// In radians, as the barn door rows use Units::Angle, while their limits of -90 to 90 are in
// degrees: 20 * pi / 180 = 0.3490658.
constexpr double kBarnDoorDefault = 0.3490658;  // 20 degrees

// clang-format off
const Row kRows[] = {
    {.slot = 0, .name = "enabled", .def = dBool(true)},
    {.slot = 1, .name = "type", .def = dInt(0), .handler = onShadowOptionsChanged},
    {.slot = 2, .name = "color", .def = dColor(1, 1, 1), .tooltip = "Light color", .sky = true},
    {.slot = 3, .name = "intensity", .def = dFloat(1.0), .tooltip = "Light intensity multiplier", .limits = optRange(0, kMax), .sky = true},
    {.slot = 4, .name = "quantity", .def = dInt(0), .handler = onQuantityChanged},
    {.slot = 5, .name = "shadows", .def = dBool(true), .handler = onShadowOptionsChanged},
    {.slot = 6, .name = "shadowBias", .def = dFloat(0), .suffix = " bias", .slider = optRange(-0.1, 0.1), .step = 0.001},
    {.slot = 7, .name = "soft_shadows", .def = dBool(false), .handler = onShadowOptionsChanged},
    {.slot = 8, .name = "soft_illumination", .def = dBool(false), .tooltip = "This option applies only to IES lights. In Zelk for 3ds Max, this is the 'Use light shape - For illumination and shadows' option."},
    {.slot = 9, .name = "shadowRadius", .def = dFloat(0), .slider = optRange(0, 100), .limits = optRange(0, kMax), .step = 0.01},
    {.slot = 10, .name = "area_speculars", .def = dBool(true)},
    {.slot = 11, .name = "affectDiffuse", .def = dBool(true), .handler = onAffectDiffuseChanged},
    {.slot = 12, .name = "affectSpecular", .def = dBool(true), .handler = onAffectSpecularChanged},
    {.slot = 13, .name = "diffuse_contribution", .def = dFloat(1.0), .slider = optRange(0, 1), .limits = optRange(0, 1), .step = 0.001},
    {.slot = 14, .name = "specular_contribution", .def = dFloat(1.0), .slider = optRange(0, 1), .limits = optRange(0, 1), .step = 0.001},
    {.slot = 15, .name = "use_global_light_level", .def = dBool(true), .label = "Use global mult."},
    {.slot = 16, .name = "use_texture", .def = dBool(false), .handler = onTextureRulesChanged},
    {.slot = 17, .name = "projector_tex_filepath", .def = dString(), .file = &kProjectorFile},
    {.slot = 18, .name = "projector_tex_gamma", .def = dInt(1), .label = "Image gamma", .items = optItems(kGammaItems)},
    {.slot = 19, .name = "turbidity", .def = dFloat(2.5), .slider = optRange(2, 10), .limits = optRange(2, 20), .step = 0.01, .sky = true},
    {.slot = 20, .name = "ozone", .def = dFloat(0.35), .slider = optRange(0, 1), .limits = optRange(0, 1), .step = 0.01, .sky = true},
    {.slot = 21, .name = "size_multiplier", .def = dFloat(1.0), .label = "Sun size mult", .slider = optRange(0, 10), .limits = optRange(0, 1000), .step = 0.01, .sky = true},
    {.slot = 22, .name = "sky_model", .def = dInt(3), .sky = true, .items = optItems(kSkyModelItems), .handler = onSkyModelChanged},
    {.slot = 23, .name = "horiz_illum", .def = dFloat(25000), .label = "Indirect hor illum", .slider = optRange(0, 50000), .limits = optRange(0, kMax), .step = 1, .sky = true},
    {.slot = 24, .name = "color_mode", .def = dInt(0), .sky = true, .items = optItems(kColorModeItems)},
    {.slot = 25, .name = "ground_albedo", .def = dColor(0.2, 0.2, 0.2), .tooltip = "Reflective property of the \"ground\". Colors the ground below the horizon in every sky model; with Hosek et al. and PRG Clear Sky it also affects sky-dome brightness and color.", .sky = true},
    {.slot = 26, .name = "blend_angle", .def = dFloat(5.73917), .units = Units::Degree, .slider = optRange(0, 20), .limits = optRange(0, 90), .step = 0.01, .sky = true},
    {.slot = 27, .name = "horizon_offset", .def = dFloat(0), .units = Units::Degree, .slider = optRange(0, 20), .limits = optRange(0, 90), .step = 0.01, .sky = true},
    {.slot = 28, .name = "water_vapour", .def = dFloat(2.0), .limits = optRange(0, kMax), .sky = true},
    {.slot = 29, .name = "sun_position_mode", .def = dInt(0), .sky = true, .items = optItems(kSunPositionItems), .handler = onSunPositionModeChanged},
    {.slot = 30, .name = "altitude", .def = dFloat(10), .units = Units::Degree, .slider = optRange(-30, 90), .limits = optRange(-90, 90), .sky = true},
    {.slot = 31, .name = "azimuth", .def = dFloat(0), .units = Units::Degree, .slider = optRange(0, 360), .limits = optRange(0, 360), .wrap = true, .sky = true},
    {.slot = 32, .name = "north_offset", .def = dFloat(0), .tooltip = "Changes the cardinal direction used for positioning the sun according to date and time", .units = Units::Degree, .slider = optRange(0, 360), .limits = optRange(0, 360), .wrap = true, .sky = true},
    // The date goes before the coordinates in the list.
    {.slot = 34, .name = "date", .def = {VariantType::Date, {1, 1, 1800}}, .label = "Day / Month / Year", .sky = true},
    {.slot = 33, .name = "geo_coordinates", .def = {VariantType::GeoLocation, {42.65, 23.395, 0}}, .label = "Geo coordinates", .sky = true},
    {.slot = 35, .name = "time", .def = {VariantType::Time, {12, 0, 0}}, .label = "Hours / Minutes", .sky = true},
    {.slot = 36, .name = "time_zone", .def = dInt(17), .sky = true},
    {.slot = 37, .name = "daylight_saving_time", .def = dBool(false), .sky = true},
    {.slot = 40, .name = "decay_type", .def = dInt(0), .items = optItems(kDecayItems), .handler = onDecayTypeChanged},
    {.slot = 41, .name = "decay_start", .def = dFloat(1.0), .slider = optRange(0, 100), .limits = optRange(0, kMax), .step = 0.01},
    {.slot = 42, .name = "near_attenuation", .def = dBool(false), .handler = onNearAttenuationChanged},
    {.slot = 43, .name = "near_attenuation_start", .def = dFloat(0), .slider = optRange(0, 100), .limits = optRange(0, kMax), .setter = setNearStart},
    {.slot = 44, .name = "near_attenuation_end", .def = dFloat(0), .slider = optRange(0, 100), .limits = optRange(0, kMax), .setter = setNearEnd},
    {.slot = 45, .name = "far_attenuation", .def = dBool(false), .handler = onFarAttenuationChanged},
    {.slot = 46, .name = "far_attenuation_start", .def = dFloat(0), .slider = optRange(0, 100), .limits = optRange(0, kMax), .setter = setFarStart},
    {.slot = 47, .name = "far_attenuation_end", .def = dFloat(0), .slider = optRange(0, 100), .limits = optRange(0, kMax), .setter = setFarEnd},
    {.slot = 48, .name = "shadowShape", .def = dInt(0), .items = optItems(kShadowShapeItems), .handler = onShadowOptionsChanged},
    {.slot = 49, .name = "shadowRadius0", .def = dFloat(0), .label = "U size", .slider = optRange(0, 100), .limits = optRange(0, kMax)},
    {.slot = 50, .name = "shadowRadius1", .def = dFloat(0), .label = "V size", .slider = optRange(0, 100), .limits = optRange(0, kMax)},
    {.slot = 51, .name = "shadowRadius2", .def = dFloat(0), .label = "W size", .slider = optRange(0, 100), .limits = optRange(0, kMax)},
    {.slot = 52, .name = "overshoot", .def = dBool(false)},
    {.slot = 53, .name = "hotspot_spot", .def = dFloat(0), .label = "Hotspot", .units = Units::Angle, .slider = optRange(0, 180), .limits = optRange(0, 180), .setter = setHotspotSpot},
    {.slot = 54, .name = "fallsize_spot", .def = dFloat(1.0), .label = "Falloff", .units = Units::Angle, .slider = optRange(0, 180), .limits = optRange(0, 180), .setter = setFallsizeSpot},
    {.slot = 55, .name = "hotspot_direct", .def = dFloat(0), .label = "Hotspot", .slider = optRange(0, 1000), .limits = optRange(0, kMax), .setter = setHotspotDirect},
    {.slot = 56, .name = "fallsize_direct", .def = dFloat(1.0), .label = "Falloff", .slider = optRange(0, 1000), .limits = optRange(0, kMax), .setter = setFallsizeDirect},
    {.slot = 57, .name = "shape_type", .def = dInt(0), .items = optItems(kShapeTypeItems), .handler = onShapeTypeChanged},
    {.slot = 58, .name = "rect_aspect", .def = dFloat(1.0), .label = "Rect. aspect", .slider = optRange(0.001, 100), .limits = optRange(0, kMax), .step = 0.01},
    {.slot = 59, .name = "falloffType", .def = dInt(0), .items = optItems(kFalloffItems)},
    {.slot = 60, .name = "decay", .def = dFloat(2.0), .label = "Decay power", .slider = optRange(0, 3), .limits = optRange(0, kMax), .step = 0.01},
    {.slot = 61, .name = "coneAngle", .def = dFloat(1.0), .units = Units::Angle, .slider = optRange(0, 180), .limits = optRange(0, 180)},
    {.slot = 62, .name = "penumbraAngle", .def = dFloat(0), .units = Units::Angle, .slider = optRange(-180, 180), .limits = optRange(-180, 180)},
    {.slot = 63, .name = "dropOff", .def = dFloat(0), .label = "Dropoff", .limits = optRange(0, kMax)},
    {.slot = 64, .name = "barnDoor", .def = dBool(false), .label = "Enable barn door", .handler = onBarnDoorChanged},
    {.slot = 65, .name = "barnDoorLeft", .def = dFloat(kBarnDoorDefault), .label = "Left", .units = Units::Angle, .slider = optRange(-90, 90), .limits = optRange(-90, 90)},
    {.slot = 66, .name = "barnDoorRight", .def = dFloat(kBarnDoorDefault), .label = "Right", .units = Units::Angle, .slider = optRange(-90, 90), .limits = optRange(-90, 90)},
    {.slot = 67, .name = "barnDoorTop", .def = dFloat(kBarnDoorDefault), .label = "Top", .units = Units::Angle, .slider = optRange(-90, 90), .limits = optRange(-90, 90)},
    {.slot = 68, .name = "barnDoorBottom", .def = dFloat(kBarnDoorDefault), .label = "Bottom", .units = Units::Angle, .slider = optRange(-90, 90), .limits = optRange(-90, 90)},
    {.slot = 69, .name = "useDecayRegions", .def = dBool(false), .label = "Enable decay regions", .handler = onDecayRegionsChanged},
    {.slot = 70, .name = "startDistance1", .def = dFloat(1), .slider = optRange(0, 1000), .limits = optRange(0, kMax)},
    {.slot = 71, .name = "endDistance1", .def = dFloat(2), .slider = optRange(0, 1000), .limits = optRange(0, kMax)},
    {.slot = 72, .name = "startDistance2", .def = dFloat(3), .slider = optRange(0, 1000), .limits = optRange(0, kMax)},
    {.slot = 73, .name = "endDistance2", .def = dFloat(6), .slider = optRange(0, 1000), .limits = optRange(0, kMax)},
    {.slot = 74, .name = "startDistance3", .def = dFloat(8), .slider = optRange(0, 1000), .limits = optRange(0, kMax)},
    {.slot = 75, .name = "endDistance3", .def = dFloat(10), .slider = optRange(0, 1000), .limits = optRange(0, kMax)},
    {.slot = 76, .name = "ies_file", .def = dString(), .label = "IES file", .file = &kIesFile, .handler = onIesFileChanged},
    {.slot = 77, .name = "ies_intensity_mode", .def = dInt(0), .label = "Intensity mode", .items = optItems(kIesModeItems), .handler = onIesIntensityModeChanged, .setter = setIesIntensityMode},
    {.slot = 78, .name = "ies_override_file_shape", .def = dBool(false), .label = "Override shape", .handler = onIesShapeChanged},
    {.slot = 79, .name = "ies_light_shape", .def = dInt(0), .label = "Shape", .tooltip = "The shape of the light for area shadows.", .items = optItems(kIesShapeItems), .handler = onIesShapeChanged},
    {.slot = 80, .name = "ies_light_width", .def = dFloat(0), .label = "Width", .units = Units::Meter, .slider = optRange(0, 0.1), .limits = optRange(0, kMax), .step = 0.001},
    {.slot = 81, .name = "ies_light_length", .def = dFloat(0), .label = "Length", .units = Units::Meter, .slider = optRange(0, 0.1), .limits = optRange(0, kMax), .step = 0.001},
    {.slot = 82, .name = "ies_light_height", .def = dFloat(0), .label = "Height", .units = Units::Meter, .slider = optRange(0, 0.1), .limits = optRange(0, kMax), .step = 0.001},
    {.slot = 83, .name = "ies_light_diameter", .def = dFloat(0), .label = "Diameter", .units = Units::Meter, .slider = optRange(0, 0.1), .limits = optRange(0, kMax), .step = 0.001},
    {.slot = 84, .name = "ies_light_shape_file", .def = dInt(0), .label = "Shape", .fromFile = true, .items = optItems(kIesShapeItems)},
    {.slot = 85, .name = "ies_light_width_file", .def = dFloat(0), .label = "Width", .units = Units::Meter, .fromFile = true},
    {.slot = 86, .name = "ies_light_length_file", .def = dFloat(0), .label = "Length", .units = Units::Meter, .fromFile = true},
    {.slot = 87, .name = "ies_light_height_file", .def = dFloat(0), .label = "Height", .units = Units::Meter, .fromFile = true},
    {.slot = 88, .name = "ies_light_diameter_file", .def = dFloat(0), .label = "Diameter", .units = Units::Meter, .fromFile = true},
    {.slot = 89, .name = "ies_prescribed_power", .def = dFloat(0), .label = "Prescribed power", .tooltip = "This is the luminous flux (power) reported in the IES file. This value might not match the actual(integrated) power of the light as determined by the scanned intensity web !", .suffix = " lumens", .fromFile = true},
    {.slot = 90, .name = "ies_integrated_power", .def = dFloat(0), .label = "Integrated power", .tooltip = "This is the luminous flux (power) computed by Zelk/Kestrix based on the intensity web stored in the IES file.", .suffix = " lumens", .fromFile = true},
    {.slot = 91, .name = "ies_max_intensity", .def = dFloat(0), .label = "Max intensity", .tooltip = "This is the maximum intensity value of all values stored in the intensity photometric web.", .suffix = " candelas", .fromFile = true},
    {.slot = 92, .name = "is_disc", .def = dBool(false), .label = "Disc", .handler = onDiscChanged},
    {.slot = 93, .name = "u_size", .def = dFloat(1.0), .label = "Width", .units = Units::Half, .slider = optRange(0, 10), .limits = optRange(0, kMax)},
    {.slot = 94, .name = "v_size", .def = dFloat(1.0), .label = "Height", .units = Units::Half, .slider = optRange(0, 10), .limits = optRange(0, kMax)},
    {.slot = 95, .name = "directional", .def = dFloat(0), .label = "Directionality", .slider = optRange(0, 1), .limits = optRange(0, 1), .step = 0.001},
    {.slot = 96, .name = "ignoreLightNormals", .def = dBool(true)},
    {.slot = 97, .name = "rect_has_texture", .def = dBool(false), .handler = onTextureRulesChanged},
    {.slot = 98, .name = "tex_resolution", .def = dInt(512), .label = "Texture resolution (min)", .tooltip = "If multiple lights share the same texture, the largest of the resolutions specified in each light will be used.", .slider = optRange(1, 8192), .limits = optRange(1, 8192), .step = 1},
    {.slot = 99, .name = "radius", .def = dFloat(1.0), .slider = optRange(0, 10), .limits = optRange(0, kMax)},
    {.slot = 100, .name = "invisible", .def = dBool(false)},
    {.slot = 101, .name = "affectReflections", .def = dBool(true)},
    {.slot = 102, .name = "noDecay", .def = dBool(false)},
    {.slot = 103, .name = "doubleSided", .def = dBool(false)},
    {.slot = 104, .name = "simpleLightPortal", .def = dBool(false), .label = "Simple portal", .handler = onPortalChanged},
};
// clang-format on

struct IntensityMode {
    const char* label;
    const char* suffix;
};
// The order matters, as the entries carry no number of their own. They are appended after one
// plain entry, so "Luminous power" ends up at index 1 and "Target power" at index 7.
const IntensityMode kIntensityModes[] = {
    {"Luminous power", " lm"}, {"Luminance", " lm/m2/sr"},  {"Radiant power", " W"}, {"Radiance", " W/m2/sr"},
    {"Max intensity", " cd"},  {"Integrated power", " lm"}, {"Target power", " lm"}};

// Turns the plain numbers of a row into a Variant of the row's type. The numbers are passed on
// without any unit conversion, which is why a Def has to be written in stored units.
Variant defaultOf(const Def& d) {
    switch (d.type) {
        case VariantType::Bool:
            return Variant(d.v[0] != 0);
        case VariantType::Int:
            // The cast would drop a fraction, but dInt only ever stores whole numbers.
            return Variant(static_cast<int32_t>(d.v[0]));
        case VariantType::Float:
            return Variant(static_cast<float>(d.v[0]));
        case VariantType::Color:
            return Variant::color(float(d.v[0]), float(d.v[1]), float(d.v[2]));
        case VariantType::Date:
            // Day, month, year, in the order of the property's label: {1, 1, 1800} is the first of
            // January 1800.
            return Variant::date(int32_t(d.v[0]), int32_t(d.v[1]), int32_t(d.v[2]));
        case VariantType::Time:
            return Variant::time(int32_t(d.v[0]), int32_t(d.v[1]), int32_t(d.v[2]));
        case VariantType::GeoLocation:
            // Takes two numbers only; the third of the row stays unused.
            return Variant::geoLocation(float(d.v[0]), float(d.v[1]));
        case VariantType::String:
            return Variant::string("");
        default:
            // A type without a case ends here with an empty Variant and no error, so a row of a
            // new type needs a case above.
            return Variant();
    }
}

// Ranges are kept in shown units, as the editor clamps before converting.
Variant boundOf(const PropertyDescription& d, double shown) {
    // The bound takes the property's own type. The cast cuts off fractions, so a step of 0.5 on an
    // Int property would become 0; "tex_resolution", the one Int row with a range, uses whole
    // numbers from 1 to 8192.
    if (d.type == VariantType::Int) return Variant(static_cast<int32_t>(shown));
    return Variant(static_cast<float>(shown));
}

// A width typed as 3 is stored as 1.5. This and halfToDisplay must stay exact inverses, or a value
// would change each time it is shown and written back.
Variant halfToStored(const Variant& v) { return Variant(v.asFloat() * 0.5f); }
// The slider's 0 to 10 for "u_size" therefore covers stored values from 0 to 5.
Variant halfToDisplay(const Variant& v) { return Variant(v.asFloat() * 2.0f); }

}  // namespace

// Fills the manager's "Light" group from kRows, in table order, which is also the order of the
// list. Each row gets its description first, then its units, ranges, named values and handlers.
// Both ways out end by setting the lights' group.
void createLightPropertyDescs(PropertyDescriptionsManager& manager) {
    // Registered once per registry: a second call finds the group filled and leaves it, but
    // makes it the lights' group again (a hub that went may have let go of it).
    InternedString group = manager.getGroupHandle("Light");
    // May be null, so the count is only asked for after that check; an empty group counts as not
    // yet registered.
    const TsUtils::Table<PropertyDescription*>* known = manager.groupDescriptions(group);
    if (known && known->count() > 0) {
        // Needed on this path too, since the return skips the call at the end of the function.
        setLightPropertyGroup(&manager, group);
        return;
    }
    // One context serves all rows. The group stays the same, but flags and categories are assigned
    // on every pass, including to 0, so that nothing carries over from the previous row.
    PropertyDescriptionsManager::NewPropertyContext context;
    context.group = group;
    for (const Row& r : kRows) {
        // Without the 0, "is_disc", which follows the last value from the IES file, would become
        // read-only and transient as well.
        context.flags =
            r.fromFile ? PropertyDescription::FlagTransient | PropertyDescription::FlagReadOnly : 0;
        context.categories = r.sky ? kLightSkyCategory : 0;
        // The slot becomes a byte offset into an array of Property pointers: with 8-byte pointers
        // slot 34 gives 272. The offset comes from the slot rather than the loop position, which
        // lets "date" stand before "geo_coordinates" in the table. No row uses slots 38 and 39, so
        // no description is made for them here.
        PropertyDescription* d = manager.addDescription(
            context, r.slot * static_cast<int64_t>(sizeof(Property*)), r.name, defaultOf(r.def), r.label);
        // A row that gets no description is skipped and the others are still registered; the
        // property is then absent from the group.
        if (!d) continue;
        if (r.tooltip) d->setTooltip(r.tooltip);
        if (r.suffix) d->setSuffix(r.suffix);
        // Runs before the ranges are set, though the ranges are not converted here: they are
        // already written in the units chosen by this switch.
        switch (r.units) {
            // The one angle unit whose stored value differs from the shown one.
            case Units::Angle:
                d->setAngleUnits();
                break;
            // Only the suffix: the stored value is already in degrees, so an altitude of 10 is
            // stored as 10.
            case Units::Degree:
                d->setDegreeSuffix();
                break;
            case Units::Meter:
                d->setMeterSuffix();
                break;
            // Both directions are set together, as one without the other would show and store
            // different sizes.
            case Units::Half:
                d->toStored = halfToStored;
                d->toDisplay = halfToDisplay;
                break;
            case Units::None:
                break;
        }
        // A row without a slider keeps whatever range the description has. The flag is tested
        // rather than the numbers, since 0 is a valid end.
        if (r.slider.set) {
            d->sliderMin = boundOf(*d, r.slider.lo);
            d->sliderMax = boundOf(*d, r.slider.hi);
        }
        // Set apart from the slider, so a value beyond the slider can still be within the limits:
        // "size_multiplier" slides to 10 and is limited at 1000.
        if (r.limits.set) {
            d->minValue = boundOf(*d, r.limits.lo);
            d->maxValue = boundOf(*d, r.limits.hi);
        }
        // Passes through boundOf so that the step has the same type as the bounds.
        if (r.step != 0) d->step = boundOf(*d, r.step);
        d->wrap = r.wrap;
        // Adds the names in the order of the list, which need not be the order of the values: the
        // IES intensity modes are added as 0, 2, 1, 3.
        for (int32_t k = 0; k < r.items.count; ++k)
            d->addEnumValue(r.items.items[k].label, r.items.items[k].value);
        // The time zones carry an identifier besides label and value, which OptionItem has no
        // place for, so they are added from their own table. The value is the index k, matching
        // the row's default of 17.
        if (r.slot == kLightTimeZone)
            for (int32_t k = 0; k < kTimeZoneCount; ++k)
                d->addEnumValue(kTimeZones[k].label, k, kTimeZones[k].identifier);
        if (r.file) {
            // Relies on filterCount matching the pattern array.
            for (int32_t k = 0; k < r.file->filterCount; ++k) d->addFileFilter(r.file->filters[k]);
            d->browseTooltip = r.file->browseTooltip;
            d->fileDialogCaption = r.file->caption;
            d->fileDialogFilter = r.file->filter;
            d->emptyText = r.file->emptyText;
            d->allowTextEdit = r.file->allowTextEdit;
        }
        // Only the intensity has alternative texts, because its label and unit depend on the
        // quantity it stands for.
        if (r.slot == kLightIntensity) {
            VariantText none;
            // The plain entry comes first and shows no unit. Leaving it out would shift every mode
            // down by one, giving "Luminous power" index 0.
            none.useSuffix = false;
            d->variantTexts.add(none);
            for (const IntensityMode& m : kIntensityModes) {
                VariantText t;
                t.label = m.label;
                t.suffix = m.suffix;
                t.useSuffix = true;
                // The mode's entry supplies a label and a suffix but no tooltip of its own.
                t.useTooltip = false;
                d->variantTexts.add(t);
            }
        }
        // Null for rows that name none; handler and setter are independent of each other.
        d->changeHandler = r.handler;
        d->customSetter = r.setter;
    }
    // Comes after the loop, so the group is only handed to the lights once its descriptions are in
    // place.
    setLightPropertyGroup(&manager, group);
}

}  // namespace nebx
