// AppProps: every preference's name, type, default and settings-file type, and writes by name.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <limits>

#include "src/preferences/props_test_support.h"

using props_test::expectRowsInOrder;
using props_test::ownProperties;

namespace {

// The same value as the table's No, which savedPreferences() filters out, so it cannot appear as a
// type in the list that is compared below.
constexpr int kNotSaved = QMetaType::UnknownType;

// One row of a second, handwritten copy of the preference table. It does not use the table's
// macro, so an accidental change of a name, type, default or saved type there shows up as a
// difference here. An intended change has to be made in both places. The rows are filled by
// position, so the field order matters.
struct Preference {
    const char* name;
    // The declared type of the property. It can differ from savedAs: snapshotRenderElementsDefault
    // is declared as UInt and read back as Int.
    int type;
    // The variant carries a type as well as a value, so the literals are written to match the
    // property: 1.0f holds a Float where 1.0 would hold a Double, and qint64(0) holds a LongLong
    // where 0 would hold an Int.
    QVariant defaultValue;
    int savedAs;  // the type the settings file reads it back as
};

// In declaration order.
const Preference kPreferences[] = {
    {"headless", QMetaType::Bool, QVariant(false), kNotSaved},
    {"mainWndMaximized", QMetaType::Bool, QVariant(false), kNotSaved},
    {"currentTool", QMetaType::Int, QVariant(0), kNotSaved},
    {"toolGroupSelect", QMetaType::Bool, QVariant(false), kNotSaved},
    {"useLocalSpace", QMetaType::Bool, QVariant(false), kNotSaved},
    {"saveCamInConfig", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"numTestAASamples", QMetaType::Int, QVariant(1), kNotSaved},
    {"featureTestMode", QMetaType::Bool, QVariant(false), kNotSaved},
    {"skipHomeScreen", QMetaType::Bool, QVariant(false), kNotSaved},
    {"pauseOnLostFocus", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"pauseOnSamplesReached", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"pauseSampleThreshold", QMetaType::Int, QVariant(4000), QMetaType::Int},
    {"safeAllocations", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"pngQuickSaveAlpha", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"dropBehavior", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"importGeometry", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"importMaterials", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"importLights", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"importCameras", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"importWithLoopedAnimation", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"selectionOutlining", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"selectionHighlighting", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"selectionShadowing", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"selectionInnerContours", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"selectionHighlightMoves", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"selectionColor", QMetaType::QColor, QVariant(QColor(0, 255, 0, 255)), QMetaType::QColor},
    {"selectionHighlightColor", QMetaType::QColor, QVariant(QColor(0, 255, 255, 255)), QMetaType::QColor},
    {"selectionOpacity", QMetaType::Int, QVariant(25), QMetaType::Int},
    {"camTransitionTime", QMetaType::Float, QVariant(1.0f), QMetaType::Float},
    {"autoExposureTime", QMetaType::Float, QVariant(1.0f), QMetaType::Float},
    {"mouseSensitivity", QMetaType::Float, QVariant(1.0f), QMetaType::Float},
    {"navigationPreset", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"navigationPivotType", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"resolutionFilter", QMetaType::Int, QVariant(5), QMetaType::Int},
    {"rollSnapAngleDeg", QMetaType::Float, QVariant(1.0f), QMetaType::Float},
    {"autoTrimCamera", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"snapshotCameraTypeDefault", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"snapshotOrthoWidthDefault", QMetaType::Float, QVariant(1000.0f), kNotSaved},
    {"snapshotOrthoWidth", QMetaType::Float, QVariant(1000.0f), kNotSaved},
    {"snapshotResDefault", QMetaType::QSize, QVariant(QSize(1920, 1080)), QMetaType::QSize},
    {"snapshotRes", QMetaType::QSize, QVariant(QSize(1920, 1080)), kNotSaved},
    {"snapshotSamplesDefault", QMetaType::Int, QVariant(100), QMetaType::Int},
    {"snapshotSamples", QMetaType::Int, QVariant(100), kNotSaved},
    {"qualityPresetRenderDialogDefault", QMetaType::Int, QVariant(4), kNotSaved},
    {"qualityPresetRenderDialog", QMetaType::Int, QVariant(4), kNotSaved},
    {"sequenceFPS", QMetaType::Float, QVariant(24.0f), kNotSaved},
    {"sequenceOutputTypesDefault", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"sequenceVideoPreset", QMetaType::Int, QVariant(0), kNotSaved},
    {"sequenceVideoPresetDefault", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"snapshotFovXDefault", QMetaType::Float, QVariant(360.0f), QMetaType::Float},
    {"snapshotFovX", QMetaType::Float, QVariant(360.0f), kNotSaved},
    {"snapshotFovYDefault", QMetaType::Float, QVariant(180.0f), QMetaType::Float},
    {"snapshotFovY", QMetaType::Float, QVariant(180.0f), kNotSaved},
    {"snapshotEyeDistMMDefault", QMetaType::Int, QVariant(65), QMetaType::Int},
    {"snapshotEyeDistMM", QMetaType::Int, QVariant(65), kNotSaved},
    {"snapshotRotFocusDefault", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"snapshotRotFocus", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotTopBottomDefault", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"snapshotTopBottom", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotAutoExpDefault", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"snapshotAutoExp", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotDenoiseDefault", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"snapshotDenoise", QMetaType::Bool, QVariant(true), kNotSaved},
    {"snapshotDenoiserTypeDefault", QMetaType::Int, QVariant(0), QMetaType::Int},
    {"snapshotDenoiserType", QMetaType::Int, QVariant(0), kNotSaved},
    {"snapshotDenoiseIntermediateDefault", QMetaType::Bool, QVariant(true), kNotSaved},
    {"snapshotDenoiseIntermediate", QMetaType::Bool, QVariant(true), kNotSaved},
    {"snapshotTemporalDefault", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"snapshotTemporal", QMetaType::Bool, QVariant(true), kNotSaved},
    {"snapshotLightCacheDefault", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"snapshotLightCache", QMetaType::Bool, QVariant(true), kNotSaved},
    {"snapshotMoblurDefault", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"snapshotMoblur", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotPngSaveAlpha", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotPngSaveAlphaDefault", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"snapshotMultiFileElementSave", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotMultiFileElementSaveDefault", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotAutoClose", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapshotRenderElements", QMetaType::UInt, QVariant(0u), kNotSaved},
    {"snapshotRenderElementsDefault", QMetaType::UInt, QVariant(0u), QMetaType::Int},
    {"snapshotFirstFrame", QMetaType::Int, QVariant(0), kNotSaved},
    {"captureVideoPreset", QMetaType::Int, QVariant(1), kNotSaved},
    {"captureVideoFramerate", QMetaType::Int, QVariant(30), kNotSaved},
    {"captureAudio", QMetaType::Bool, QVariant(false), kNotSaved},
    {"denoiserChoice", QMetaType::Int, QVariant(2), QMetaType::Int},
    {"denoiserSwitchSamples", QMetaType::Int, QVariant(10), QMetaType::Int},
    {"upscaleInteractive", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"hdrOn", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"hdrWhiteLevel", QMetaType::Float, QVariant(120.0f), QMetaType::Float},
    {"hdrMaxLuminance", QMetaType::Float, QVariant(10000.0f), QMetaType::Float},
    {"viewportUpscaleSharpness", QMetaType::Float, QVariant(0.25f), QMetaType::Float},
    {"showTabsOnHover", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"iconSize", QMetaType::Int, QVariant(24), QMetaType::Int},
    {"showAllLights", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"alwaysOnTop", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"enlargeFont", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"advCamParamsDialogs", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"startLiveLinkServerWithApp", QMetaType::Bool, QVariant(true), QMetaType::Bool},
    {"liveLinkPort", QMetaType::Int, QVariant(20701), QMetaType::Int},
    {"liveLinkPortOverride", QMetaType::Int, QVariant(0), kNotSaved},
    {"liveLinkAllInterfaces", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"lastVersionCheckTime", QMetaType::LongLong, QVariant(qint64(0)), QMetaType::LongLong},
    {"lastVersionClickTime", QMetaType::LongLong, QVariant(qint64(0)), QMetaType::LongLong},
    {"untestedDriverWarned", QMetaType::QString, QVariant(QString()), QMetaType::QString},
    {"qualityPresetsServer", QMetaType::QString, QVariant(QString()), QMetaType::QString},
    {"amdExperimentalWarned", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"assimpExperimentalWarned", QMetaType::Bool, QVariant(false), QMetaType::Bool},
    {"telemetryEnabled", QMetaType::Bool, QVariant(false), kNotSaved},
    {"autoSaveIniFile", QMetaType::Bool, QVariant(true), kNotSaved},
    {"consoleStatusEnabled", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapVertexEnabled", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapTranslationEnabled", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapRotationEnabled", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapScaleEnabled", QMetaType::Bool, QVariant(false), kNotSaved},
    {"snapTranslationValue", QMetaType::Float, QVariant(0.0f), kNotSaved},
    {"snapRotationValue", QMetaType::Float, QVariant(0.0f), kNotSaved},
    {"snapScaleValue", QMetaType::Float, QVariant(0.0f), kNotSaved},
    {"placeLightsOrientMode", QMetaType::Int, QVariant(0), kNotSaved},
    {"placeLightsDistance", QMetaType::Float, QVariant(1.0f), kNotSaved},
    {"placeLightsRotation", QMetaType::Float, QVariant(0.0f), kNotSaved},
    {"placeLightsSnapOn", QMetaType::Bool, QVariant(false), kNotSaved},
    {"placeLightsSnapDistance", QMetaType::Float, QVariant(10.0f), kNotSaved},
};

// Compares the meta-object and a newly built AppProps with the handwritten rows. Nothing is
// written to props first, so the values read are the defaults.
TEST(AppProps, DeclaresEveryPreferenceInOrderWithItsTypeAndDefault) {
    AppProps props;
    const auto own = ownProperties(AppProps::staticMetaObject);
    // The sizes are settled before the rows are compared, and a mismatch stops the test. Otherwise
    // one missing row would shift the ones after it and bury the cause under follow-up failures.
    ASSERT_EQ(own.size(), std::size(kPreferences));
    // Pins the total as a number as well, so a row removed from both the table and the list above
    // still fails. Adding a preference means raising it here and in the label test.
    ASSERT_EQ(own.size(), 122u);
    expectRowsInOrder(props, own, kPreferences);
    // Colours compare by their colour model too: the defaults are plain RGB.
    EXPECT_EQ(props.selectionColor().spec(), QColor::Rgb);
    // An HSV colour that looks the same would not compare equal to an RGB one, so the colour model
    // is part of what a default promises.
    EXPECT_EQ(props.selectionHighlightColor().spec(), QColor::Rgb);
    // isEmpty() holds for a null string as well as for an empty one, so this does not depend on
    // which of the two the default is.
    EXPECT_TRUE(props.untestedDriverWarned().isEmpty());
}

// Builds the expected list from the handwritten rows and the actual one from savedPreferences(),
// then compares them as a whole.
TEST(AppProps, SavedPreferencesAreTheKeptKeysInDeclarationOrder) {
    // The names are copied into std::string so that == compares their text. Pairs of const char*
    // would compare addresses, and equal literals from two source files need not share one.
    std::vector<std::pair<std::string, int>> expected;
    for (const Preference& p : kPreferences)
        if (p.savedAs != kNotSaved) expected.emplace_back(p.name, p.savedAs);
    // Of the 122 rows 68 are saved, which leaves 54 working values that start from their defaults
    // in each new AppProps. The fixed number catches a row marked as unsaved in both lists by
    // mistake.
    ASSERT_EQ(expected.size(), 68u);

    // Takes the entries in the order the span delivers them; sorting here would hide a change of
    // order.
    std::vector<std::pair<std::string, int>> actual;
    for (const AppProps::SavedPreference& p : AppProps::savedPreferences())
        actual.emplace_back(p.name, p.metaType);
    // Vector equality covers the number of entries, their order, the names and the types in one
    // step.
    EXPECT_EQ(actual, expected);
    // The older key is not a property; the current one is kept.
    EXPECT_EQ(AppProps::staticMetaObject.indexOfProperty("pngSaveAlpha"), -1);
}

// The definitions in the source file pass a null label for each row. This test expects that to
// leave an entry with empty text under every key, not a missing entry.
TEST(AppProps, RegistersAnEmptyLabelForEveryKey) {
    AppProps props;
    // Written without the u suffix because Qt containers report a signed size, unlike the
    // std::size comparison in the first test. Checking the count first matters, since the loop
    // below would pass on an empty map.
    ASSERT_EQ(props.labels().size(), 122);
    // Uses iterators because the failure message needs the key, and a range-based loop over a Qt
    // map yields the values alone. The begin and end come from two calls, so labels() has to
    // return a reference: with a returned copy they would belong to different containers.
    for (auto it = props.labels().cbegin(); it != props.labels().cend(); ++it)
        EXPECT_TRUE(it.value().isEmpty()) << it.key().toStdString();
}

// Exercises the generated functions through their C++ names, so a wrong spelling in the table's
// third column, the one that follows "set", already fails to compile here.
TEST(AppProps, TypedAccessorsAndSignalsCarryTheNamesOfTheTable) {
    AppProps props;
    // The spies must be connected before the setters run, because they record just the emissions
    // that follow. Naming the signals as member pointers lets the compiler check them.
    QSignalSpy onTop(&props, &AppProps::alwaysOnTopChanged);
    QSignalSpy tool(&props, &AppProps::currentToolChanged);
    // The values written here differ from the defaults, false and 0 for the two watched
    // properties, so these writes are real changes and not repeats of the current value.
    props.setAlwaysOnTop(true);
    props.setCurrentTool(6);
    props.setUseLocalSpace(true);
    // Still fits a 32-bit int, so this checks the accessor pair and not the 64-bit width; the
    // larger time in the next test does that.
    props.setLastVersionClickTime(1700000000);
    EXPECT_TRUE(props.alwaysOnTop());
    EXPECT_EQ(props.currentTool(), 6);
    EXPECT_TRUE(props.useLocalSpace());
    EXPECT_EQ(props.lastVersionClickTime(), 1700000000);
    // Four properties were written, but this spy must have seen exactly one emission, which shows
    // that setting the others does not raise this signal. The assertion stops the test before
    // at(0) would read from an empty list.
    ASSERT_EQ(onTop.count(), 1);
    // The first index picks the emission and the second its argument, so this checks that the
    // signal carries the new value.
    EXPECT_EQ(onTop.at(0).at(0).toBool(), true);
    ASSERT_EQ(tool.count(), 1);
    // The value 6 differs from the default 0, so a signal that carried the old value would fail
    // here.
    EXPECT_EQ(tool.at(0).at(0).toInt(), 6);
}

// Writes by name (the command line's tasks, the settings file) convert the value to the
// property's type; a value that does not convert is refused and changes nothing.
TEST(AppProps, WritesByNameConvertToThePropertyType) {
    // One write through setProperty() and its outcome. The type of written is often deliberately
    // different from the property's type, while stored has the property's own type.
    struct Case {
        const char* name;
        QVariant written;
        // What setProperty() returns: true when the value could be converted and was written to a
        // declared property.
        bool accepted;
        // What the property holds afterwards. For a refused write this is the default, such as 100
        // for snapshotSamples and 120.0f for hdrWhiteLevel, so these rows have to follow a change
        // of those defaults.
        QVariant stored;
    };
    // The rows cover text to number, bool, 64-bit integer and colour, double to float, and number
    // to text. Writing -1 to the unsigned property wraps to 4294967295, so a value with all 32
    // bits set survives being read back as Int. The time 4102444800 lies above the largest int,
    // 2147483647, and would be damaged by a detour through 32-bit signed integers.
    const Case cases[] = {
        {"snapshotRes", QSize(3840, 2160), true, QSize(3840, 2160)},
        {"snapshotSamples", QStringLiteral("250"), true, 250},
        {"snapshotSamples", QStringLiteral("many"), false, 100},
        {"sequenceVideoPreset", 2LL, true, 2},
        {"snapshotDenoise", false, true, false},
        {"snapshotAutoExp", QStringLiteral("true"), true, true},
        {"sequenceFPS", 29.97, true, 29.97f},
        {"hdrWhiteLevel", QStringLiteral("abc"), false, 120.0f},
        {"liveLinkPortOverride", QStringLiteral("20800"), true, 20800},
        {"snapshotRenderElementsDefault", 5, true, 5u},
        {"snapshotRenderElementsDefault", -1, true, std::numeric_limits<unsigned>::max()},
        {"lastVersionCheckTime", QStringLiteral("4102444800"), true, qint64(4102444800)},
        {"selectionColor", QStringLiteral("#ff0000"), true, QColor(255, 0, 0)},
        {"untestedDriverWarned", 536, true, QStringLiteral("536")},
    };
    for (const Case& c : cases) {
        // Adds the property name to the failures below, which do not mention it themselves. Some
        // names occur in two rows; there the compared values tell which row failed.
        SCOPED_TRACE(c.name);
        // A new object per case keeps the rows independent. With a shared one, the refused "many"
        // would find 250 from the row before it and not the default 100.
        AppProps props;
        // QObject::setProperty() also returns false for a name that is not declared, and then
        // stores the value as a dynamic property. A misspelt name in a refused row would therefore
        // pass this line, but the two checks after the read would find the text that was written
        // and fail.
        EXPECT_EQ(props.setProperty(c.name, c.written), c.accepted);
        // Reads back by name as well, so the variant has the declared type of the property and not
        // the type that was written.
        const QVariant value = props.property(c.name);
        // The type is compared separately because == on variants can convert between numeric
        // types: a 2 held as LongLong equals a 2 held as Int, which would hide a missing
        // conversion.
        EXPECT_EQ(value.userType(), c.stored.userType());
        // The expected frame rate is written as 29.97f because the property keeps a float, and the
        // double 29.97 loses its extra digits when it is stored.
        EXPECT_EQ(value, c.stored);
    }
}

}  // namespace
