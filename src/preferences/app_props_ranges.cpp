/*
 * Decides whether a number read from the settings file may become a preference, using a constant
 * table of bounds keyed by property name. acceptsStoredPreference() first looks at the type inside
 * the variant and lets non-numeric values through. Numbers are turned into double, floating-point
 * ones are checked for being finite, and then preferenceRange() supplies the bounds. A name
 * without a row has no bounds, so a finite number under it is accepted. The table is read-only, so
 * calls share no changing state.
 */
#include "src/preferences/app_props_ranges.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrix {

namespace {

// The largest finite double serves as an open upper end: no finite value exceeds it, so just the
// minimum has an effect. It is also compared with == when the refusal text is chosen, so rows with
// an open end must use this constant.
constexpr double kNoLimit = std::numeric_limits<double>::max();
// A double represents the largest int exactly, so this bound is not rounded. For an int preference
// it cannot be exceeded, which leaves the minimum as the effective check.
constexpr double kIntMax = std::numeric_limits<int>::max();

// Inclusive bounds. Indices into tables end at the table's last row.
const PreferenceRange kRanges[] = {
    {"pauseSampleThreshold", 1, kIntMax},
    {"dropBehavior", 0, kIntMax},
    {"selectionOpacity", 0, 100},  // a percentage
    {"camTransitionTime", 0, kNoLimit},
    {"autoExposureTime", 0, kNoLimit},
    {"mouseSensitivity", 0, kNoLimit},
    {"navigationPreset", 0, 2},     // 3ds Max, Maya, SketchUp
    {"navigationPivotType", 0, 2},  // cursor ray hit, target, selection
    {"resolutionFilter", 0, 5},     // three camera and three viewport fractions
    {"rollSnapAngleDeg", 0, 360},
    {"snapshotCameraTypeDefault", 0, kIntMax},
    {"snapshotSamplesDefault", 1, kIntMax},
    {"sequenceOutputTypesDefault", 0, kIntMax},
    {"sequenceVideoPresetDefault", 0, kIntMax},
    {"snapshotFovXDefault", 0, 360},
    {"snapshotFovYDefault", 0, 180},
    {"snapshotEyeDistMMDefault", 0, kIntMax},
    {"snapshotDenoiserTypeDefault", 0, kIntMax},
    {"denoiserChoice", 0, 4},  // the five viewport denoisers
    {"denoiserSwitchSamples", 0, kIntMax},
    {"hdrWhiteLevel", 0, kNoLimit},
    {"hdrMaxLuminance", 0, kNoLimit},
    {"viewportUpscaleSharpness", 0, 1},
    {"iconSize", 16, 32},      // what the window's icon-size setting clamps to
    {"liveLinkPort", 1, 65534},  // the range the command line accepts
    {"lastVersionCheckTime", 0, kNoLimit},
    {"lastVersionClickTime", 0, kNoLimit},
};

}  // namespace

// Scans the table from the top and compares names exactly, including case. The name must not be
// null, since strcmp reads it. The result points into the constant table, so the caller neither
// frees it nor has to copy it. If two rows had the same name, the first would win.
const PreferenceRange* preferenceRange(const char* name) {
    for (const PreferenceRange& r : kRanges)
        if (std::strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

// The caller converts the value to the preference's type beforehand, because the checks follow the
// type held in the variant and not the type the key is declared with. On acceptance why is left
// untouched, so a caller that tests it for being empty must pass an empty string.
bool acceptsStoredPreference(const char* name, const QVariant& value, QString* why) {
    // userType() reports what the variant holds at this moment; nothing here looks up the declared
    // type of the property.
    const int type = value.userType();
    const bool floating = type == QMetaType::Float || type == QMetaType::Double;
    // Bool is left out on purpose of the test below: a bool has no bounds to check and takes the
    // early return.
    const bool integral = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
                          type == QMetaType::ULongLong;
    // Bools, colours, sizes and texts leave here before the name is looked up, so a range row for
    // such a key would have no effect.
    if (!floating && !integral) return true;
    // One comparison type serves both integers and floats. A double holds integers exactly up to
    // 2^53, far beyond an int or a present-day time in seconds.
    const double v = value.toDouble();
    // This must come before the range lookup, because a floating-point key without a row would
    // otherwise be accepted with NaN or infinity. Integers cannot hold either, so they skip the
    // test.
    if (floating && !std::isfinite(v)) {
        if (why) *why = QStringLiteral("not a finite number");
        return false;
    }
    const PreferenceRange* range = preferenceRange(name);
    // Both ends belong to the range: for iconSize, 16 and 32 pass while 8 goes on to the refusal
    // with the text "outside 16 to 32".
    if (!range || (v >= range->minimum && v <= range->maximum)) return true;
    // With an open upper end, a finite value can fail just by being too small, so the text names
    // the minimum alone: -1 for camTransitionTime gives "below 0". Printing the maximum there
    // would show the largest double.
    if (why) {
        *why = range->maximum == kNoLimit
                   ? QStringLiteral("below %1").arg(range->minimum)
                   : QStringLiteral("outside %1 to %2").arg(range->minimum).arg(range->maximum);
    }
    return false;
}

}  // namespace kestrix
