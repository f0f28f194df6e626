/*
 * Checks the range table against the real preferences and then against chosen values at and beyond
 * its bounds. The first test walks the saved preferences of a fresh AppProps, converts each
 * default to its saved type and expects it to be accepted. The second passes names and values
 * straight to acceptsStoredPreference() and also checks that a reason is given exactly when a
 * value is refused.
 */
#include "src/preferences/app_props_ranges.h"

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <limits>

#include "src/preferences/app_props.h"

namespace kestrix {
namespace {

// Guards against a default that the loader would refuse when it reads the same value back from the
// settings file. Changing a default or narrowing a range has to keep this true.
TEST(PreferenceRanges, EveryDefaultIsAccepted) {
    AppProps props;
    int ranged = 0;
    for (const AppProps::SavedPreference& p : AppProps::savedPreferences()) {
        // Starts with the declared type of the property, which can differ from the saved one:
        // snapshotRenderElementsDefault is unsigned but is converted to Int.
        QVariant value = props.property(p.name);
        // convert() changes the variant in place. A failed conversion ends the test here, since
        // the check below would no longer be looking at the default value.
        ASSERT_TRUE(value.convert(p.metaType)) << p.name;
        QString why;
        // A refusal is recorded and the loop goes on, so one run reports every default that is out
        // of range.
        EXPECT_TRUE(acceptsStoredPreference(p.name, value, &why)) << p.name << ": " << why.toStdString();
        // Counts matches from the side of the saved list, so a range row whose name is misspelt,
        // repeated or belongs to an unsaved property leaves the total short of the number of rows.
        // Adding a range therefore means raising the expected number too.
        if (preferenceRange(p.name)) ++ranged;
    }
    // Every ranged key is a kept preference (a misspelt name would never apply).
    EXPECT_EQ(ranged, 27);
}

// The cases sit on or next to the bounds, for example 2 and 3 for navigationPreset, whose last
// index is 2. NaN and infinity test the finite check, and the colour and text rows test that
// non-numeric values pass without a range.
TEST(PreferenceRanges, ValuesOutsideTheTablesTheyIndexAreRefused) {
    struct Case {
        const char* name;
        QVariant value;
        bool accepted;
    } cases[] = {
        {"navigationPreset", 2, true},
        {"navigationPreset", 3, false},
        {"navigationPreset", -1, false},
        {"resolutionFilter", 6, false},
        {"denoiserChoice", 4, true},
        {"denoiserChoice", 9, false},
        {"iconSize", 8, false},
        {"iconSize", 16, true},
        {"selectionOpacity", 101, false},
        {"liveLinkPort", 0, false},
        {"liveLinkPort", 65534, true},
        {"liveLinkPort", 70000, false},
        {"hdrWhiteLevel", QVariant(std::numeric_limits<float>::quiet_NaN()), false},
        {"hdrWhiteLevel", QVariant(std::numeric_limits<float>::infinity()), false},
        {"camTransitionTime", QVariant(-1.0f), false},
        {"viewportUpscaleSharpness", QVariant(0.5f), true},
        {"selectionColor", QVariant(QColor(1, 2, 3)), true},
        {"untestedDriverWarned", QVariant(QString("x")), true},
    };
    // A new reason string is made for each case, so text left by a refused row cannot be taken for
    // the next row's.
    for (const Case& c : cases) {
        QString why;
        EXPECT_EQ(acceptsStoredPreference(c.name, c.value, &why), c.accepted) << c.name << " " << why.toStdString();
        // Ties the reason to the verdict in both directions: a refusal must explain itself and an
        // acceptance must leave the string empty.
        EXPECT_EQ(why.isEmpty(), c.accepted) << c.name;
    }
}

}  // namespace
}  // namespace kestrix
