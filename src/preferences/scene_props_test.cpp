// SceneProps: every scene value's name, type, default and label, and the scene-open sequence.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTranslator>

#include "src/preferences/props_test_support.h"

using props_test::Emission;
using props_test::expectRowsInOrder;
using props_test::ownProperties;

namespace {

// Pins SceneProps to a hand-written table and then exercises the ways its values get written. The
// first test compares the meta-object, defaults and labels with kSceneValues, and a translator
// stub shows how labels are looked up. The later tests replay a scene open, with a recorder
// connected to every change signal, and write values by name as QVariant. The table also supplies
// the expected signal order, so its rows must follow the declaration order of the properties.
struct SceneValue {
    const char* name;
    // Checked twice per row: against the declared type of the property and against the type of the
    // variant that a read returns.
    int type;
    QVariant defaultValue;
    const char* label;  // null: no label
};

// In declaration order. Lengths ending in MM are millimetres, angles degrees, the meters scale is
// scene units per metre (0.01: centimetres).
const SceneValue kSceneValues[] = {
    {"renderMetersScale", QMetaType::Double, 0.01, "Scene Meters Scale"},
    {"camType", QMetaType::Int, 0, "Camera Type"},
    {"camOrthoWidth", QMetaType::Double, 1000.0, "Camera Orthographic Width"},
    {"camUseFov", QMetaType::Bool, true, "Camera Use Field of View"},
    {"camFov", QMetaType::Double, 75.0, "Camera Field of View"},
    {"camFilmGateMM", QMetaType::Double, 36.0, "Camera Film Gate"},
    {"camFocalLengthMM", QMetaType::Double, 35.0, "Camera Focal Length"},
    {"camZoomFactor", QMetaType::Double, 1.0, "Camera Zoom Factor"},
    {"camVertTiltCorrection", QMetaType::Bool, false, "Camera Vertical Tilt Correction"},
    {"camVertTilt", QMetaType::Double, 0.0, "Camera Vertical Tilt"},
    {"camHorTilt", QMetaType::Double, 0.0, "Camera Horizontal Tilt"},
    {"camVertShift", QMetaType::Double, 0.0, "Camera Vertical Shift"},
    {"camHorShift", QMetaType::Double, 0.0, "Camera Horizontal Shift"},
    {"camMoveSpeed", QMetaType::Double, 1.4, "Camera Move Speed"},
    {"camCollisionsUI", QMetaType::Bool, false, "Camera Collisions"},
    {"camCollisionsCORE", QMetaType::Bool, false, nullptr},
    {"camAvatarHeight", QMetaType::Double, 1.8, "Eye Height"},
    {"camStepHeightRatio", QMetaType::Double, 0.16, "Collision Step Height Ratio"},
    {"camHeightTolerance", QMetaType::Double, 0.1, "Collision Height Tolerance"},
    {"camGravity", QMetaType::Double, 9.81, "Gravity"},
    {"camDof", QMetaType::Bool, false, "Camera Depth of Field"},
    {"camApertureSizeOverride", QMetaType::Bool, false, "Camera Aperture Size Override"},
    {"camApertureSizeMM", QMetaType::Double, 10.0, "Camera Aperture Size"},
    {"camFocusDistance", QMetaType::Double, 10.0, "Camera Focus Distance"},
    {"camFNumber", QMetaType::Double, 8.0, "F-Number"},
    {"camISO", QMetaType::Double, 200.0, "ISO"},
    {"camShutterSpeed", QMetaType::Double, 200.0, "Shutter Speed"},
    {"camExposureMode", QMetaType::Int, 0, "Exposure Mode"},
    {"camExposureValue", QMetaType::Double, 8.0, "Exposure Value"},
    {"camWhiteBalance", QMetaType::QColor, QColor(255, 255, 255, 255), "Camera Balance"},
    {"camDofCenterBias", QMetaType::Double, 0.0, "Camera DoF Center Bias"},
    {"camDofAniso", QMetaType::Double, 0.0, "Camera DoF Anisotropy"},
    {"camDofPolygonal", QMetaType::Bool, false, "Camera DoF Polygonal"},
    {"camDofNumSides", QMetaType::Int, 5, "Camera DoF Polygon Sides"},
    {"camDofRotation", QMetaType::Double, 0.0, "Camera DoF Polygon Rotation"},
    {"camClipEnabled", QMetaType::Bool, false, "Camera Clipping"},
    {"camClipNear", QMetaType::Double, 0.0, "Camera Near Clipping Plane"},
    {"camClipFar", QMetaType::Double, 0.0, "Camera Far Clipping Plane"},
    {"isTestScene", QMetaType::Bool, false, nullptr},
    {"filenameScene", QMetaType::QString, QString(), nullptr},
    {"filenameMainTsScene", QMetaType::QString, QString(), nullptr},
    {"mainSceneLoopAnimation", QMetaType::Bool, false, nullptr},
    {"autoUpdateDynamicObjects", QMetaType::Bool, true, nullptr},
};

TEST(SceneProps, DeclaresEveryValueInOrderWithItsTypeDefaultAndLabel) {
    SceneProps props;
    const auto own = ownProperties(SceneProps::staticMetaObject);
    // Must hold before expectRowsInOrder runs, since that helper indexes the rows by the number of
    // properties and has no bound of its own.
    ASSERT_EQ(own.size(), std::size(kSceneValues));
    // A literal count, so that adding a row to both tables still has to be acknowledged here.
    ASSERT_EQ(own.size(), 43u);
    // Nothing has been read by the test yet: the constructor's readAllProperties ran each getter
    // once. It reads objectName too, but that getter registers no label, hence 43 and not 44.
    ASSERT_EQ(props.labels().size(), 43);
    expectRowsInOrder(props, own, kSceneValues);
    for (const SceneValue& expected : kSceneValues) {
        SCOPED_TRACE(expected.name);
        // Checked apart from the text, because value() returns an empty string for an absent key
        // just as it does for a null label.
        ASSERT_TRUE(props.labels().contains(expected.name));
        EXPECT_EQ(props.labels().value(expected.name),
                  QString::fromLatin1(expected.label ? expected.label : ""));
    }
    // QColor equality takes the colour model into account, so the default has to stay RGB for
    // plain RGB colours to compare equal to it.
    EXPECT_EQ(props.camWhiteBalance().spec(), QColor::Rgb);
}

// Labels are what undo captions name: "Change 'Eye Height'", and "Change ''" for a key without one.
TEST(SceneProps, LabelsAreTranslatedInTheSceneContext) {
    // Wraps each source text of one context in angle brackets, which makes a translated label
    // distinguishable from its source.
    class Marking : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char*, int) const override {
            // A null result means "not found", and translate() then falls back to the source text.
            // A label looked up in another context would therefore show up without brackets.
            if (qstrcmp(context, "SceneProps") != 0) return {};
            return QStringLiteral("<%1>").arg(QString::fromLatin1(source));
        }
        // A translator with no loaded file reports itself empty, and installTranslator returns
        // false for an empty one.
        bool isEmpty() const override { return false; }
    } marking;
    // Has to precede the construction of props, because labels are translated when the constructor
    // first reads each property.
    ASSERT_TRUE(QCoreApplication::installTranslator(&marking));
    SceneProps props;
    // Removed before the checks: the labels below are the strings stored at construction, not
    // fresh lookups.
    QCoreApplication::removeTranslator(&marking);

    EXPECT_EQ(props.labels().value("camAvatarHeight"), QStringLiteral("<Eye Height>"));
    EXPECT_EQ(props.labels().value("camWhiteBalance"), QStringLiteral("<Camera Balance>"));
    // A null label bypasses translate(), so the result is empty and not "<>".
    EXPECT_TRUE(props.labels().value("camCollisionsCORE").isEmpty());
    EXPECT_TRUE(props.labels().contains("camCollisionsCORE"));
    // An unknown key reads the same as an unlabelled one; only contains() tells them apart.
    EXPECT_TRUE(props.labels().value("noSuchKey").isEmpty());
}

// The application's scene open: reset the per-scene values through the setters, copy the scene
// camera with signals blocked, then announce every value once.
TEST(SceneProps, SceneOpenResetsSilentlyCopiesAndAnnouncesEachValueOnce) {
    SceneProps props;
    // Set before the recorder is connected, so this change is not among the recorded ones.
    props.setCamClipEnabled(true);  // left from the previous scene
    std::vector<Emission> seen;
    props_test::connectAll(props, [&](const char* name, const QVariant& v) { seen.push_back({name, v}); });

    // Already the current value, like the four other resets that leave no trace; assign returns
    // early on equality. Only camClipEnabled goes from true to false and emits.
    props.setCamFov(75.0);
    props.setCamClipEnabled(false);
    props.setCamMoveSpeed(1.4);
    props.setCamCollisionsUI(false);
    props.setCamAvatarHeight(1.8);
    props.setCamStepHeightRatio(0.16);
    ASSERT_EQ(seen.size(), 1u);  // only the value that differed
    EXPECT_EQ(seen[0].name, "camClipEnabled");
    seen.clear();

    // Blocking stops delivery only. The setters still store the new values, and Qt does not replay
    // the suppressed signals after unblocking.
    props.blockSignals(true);
    props.setRenderMetersScale(1.0);
    props.setCamFov(40.0);
    props.setCamFocalLengthMM(50.0);
    props.setCamClipFar(1e12);
    props.blockSignals(false);
    EXPECT_TRUE(seen.empty());
    // The update flag is raised and lowered around the emit call even when the signal is blocked,
    // so it must not stay set and lock the property.
    EXPECT_FALSE(props.camFovUpdating());

    props.emitAllChanged();
    ASSERT_EQ(seen.size(), 44u);  // objectName and the 43 values
    // objectName is property 0 of the meta-object, which shifts each table row by one: row i - 1
    // arrives as emission i.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].name, kSceneValues[i - 1].name);
    EXPECT_EQ(seen[1].value, QVariant(1.0));
    // camFov is row 4 of the table, counting from 0, so it is emission 5; likewise
    // camFocalLengthMM is row 6 and camClipFar is row 37.
    EXPECT_EQ(seen[5].value, QVariant(40.0));
    EXPECT_EQ(seen[7].value, QVariant(50.0));
    EXPECT_EQ(seen[38].value, QVariant(1e12));
}

// The undo action for scene values reads the old value by name and sets new and old by name.
TEST(SceneProps, WritesByNameGoThroughTheSetterAndConvert) {
    SceneProps props;
    QSignalSpy spy(&props, &SceneProps::camFocalLengthMMChanged);
    // Holds a double, 35.0, so writing it back later needs no conversion.
    const QVariant old = props.property("camFocalLengthMM");
    // The meta-object converts the variant to the property's type before calling the setter, so
    // the setter and its signal get 85.0.
    EXPECT_TRUE(props.setProperty("camFocalLengthMM", 85));  // an int written into a double
    EXPECT_EQ(props.camFocalLengthMM(), 85.0);
    EXPECT_TRUE(props.setProperty("camFocalLengthMM", old));
    EXPECT_EQ(props.camFocalLengthMM(), 35.0);
    // One emission for the new value and one for restoring the old: writes by name notify just as
    // direct setter calls do.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toDouble(), 85.0);

    EXPECT_TRUE(props.setProperty("camDofNumSides", QStringLiteral("7")));
    EXPECT_EQ(props.camDofNumSides(), 7);
    // The text does not convert to a double, so the write reports false without reaching the
    // setter, and the default 8.0 stays.
    EXPECT_FALSE(props.setProperty("camFNumber", QStringLiteral("f/2.8")));
    EXPECT_EQ(props.camFNumber(), 8.0);
    EXPECT_TRUE(props.setProperty("filenameMainTsScene", QStringLiteral("/scenes/a b.tsscene")));
    EXPECT_EQ(props.filenameMainTsScene(), QStringLiteral("/scenes/a b.tsscene"));
    EXPECT_TRUE(props.setProperty("camWhiteBalance", QColor(255, 200, 150)));
    EXPECT_EQ(props.camWhiteBalance(), QColor(255, 200, 150));
}

}  // namespace
