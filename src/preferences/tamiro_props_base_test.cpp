// The accessor pattern, checked for every property of both property objects.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "src/preferences/props_test_support.h"

using props_test::Emission;
using props_test::otherValue;
using props_test::ownProperties;

namespace {

// Tests the behaviour that the property macros and TamiroPropsBase::assign give to every property
// object. The typed tests walk the meta-object and repeat each check per property, for AppProps
// and for SceneProps, so a new table row is covered without a new test. The plain tests below them
// use single properties to pin the update flag, nested emissions and the meaning of "equal" for
// floating-point numbers, colours, sizes and text. They rely on direct connections: a listener
// runs inside the setter or emitAllChanged call that triggered it.
template <class Props>
class PropsPatternTest : public ::testing::Test {
protected:
    // Built anew for each test, so values changed in one do not carry over. The typed tests reach
    // it through this-> because the base class depends on the type parameter.
    Props props;
};
using PropsClasses = ::testing::Types<AppProps, SceneProps>;
TYPED_TEST_SUITE(PropsPatternTest, PropsClasses);

TYPED_TEST(PropsPatternTest, EveryPropertyHasItsOwnChangeSignalInDeclarationOrder) {
    const QMetaObject& meta = TypeParam::staticMetaObject;
    // The count includes inherited properties, so the declared ones start at index 1 in both
    // classes.
    EXPECT_EQ(TamiroPropsBase::staticMetaObject.propertyCount(), 1);  // objectName only
    EXPECT_EQ(TamiroPropsBase::staticMetaObject.methodCount(), QObject::staticMetaObject.methodCount());
    int n = 0;
    for (const QMetaProperty& p : ownProperties(meta)) {
        SCOPED_TRACE(p.name());
        EXPECT_TRUE(p.isReadable() && p.isWritable() && p.isStored() && p.isDesignable() && p.isScriptable());
        // Stops the test here, because notifySignal() has nothing valid to return for a property
        // without one.
        ASSERT_TRUE(p.hasNotifySignal());
        const QMetaMethod signal = p.notifySignal();
        // Signals are numbered in declaration order from the class's method offset: in SceneProps
        // camType is the second row, so n is 1 and its signal is the second method.
        EXPECT_EQ(signal.methodIndex(), meta.methodOffset() + n);
        EXPECT_EQ(signal.name(), QByteArray(p.name()) + "Changed");
        ASSERT_EQ(signal.parameterCount(), 1);
        EXPECT_EQ(signal.parameterType(0), p.userType());
        ++n;
    }
    // An extra signal, slot or invokable method in either class would make this difference larger
    // than the number of properties.
    EXPECT_EQ(meta.methodCount() - meta.methodOffset(), n);  // nothing but the change signals
}

TYPED_TEST(PropsPatternTest, SetterStoresAndEmitsOnlyWhenTheValueDiffers) {
    for (const QMetaProperty& p : ownProperties(TypeParam::staticMetaObject)) {
        SCOPED_TRACE(p.name());
        QSignalSpy spy(&this->props, p.notifySignal());
        const QVariant before = this->props.property(p.name());
        // setProperty reports success because the write reached the setter; that the setter then
        // ignored an equal value shows only in the spy.
        ASSERT_TRUE(this->props.setProperty(p.name(), before));
        EXPECT_EQ(spy.count(), 0);

        // For example, camFov goes from 75.0 to 75.5, a bool flips and camWhiteBalance becomes
        // QColor(12, 34, 56, 78).
        const QVariant changed = otherValue(before);
        // otherValue returns an invalid variant for a type it does not handle, so a property of a
        // new type stops here until that helper covers it.
        ASSERT_TRUE(changed.isValid());
        ASSERT_TRUE(this->props.setProperty(p.name(), changed));
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0), changed);
        EXPECT_EQ(this->props.property(p.name()), changed);

        ASSERT_TRUE(this->props.setProperty(p.name(), changed));
        EXPECT_EQ(spy.count(), 1);
    }
}

TYPED_TEST(PropsPatternTest, LabelsHoldEveryKeyFromConstructionAndReadsLeaveThemAlone) {
    const auto own = ownProperties(TypeParam::staticMetaObject);
    // Equal sizes also rule out keys that belong to no declared property.
    ASSERT_EQ(this->props.labels().size(), int(own.size()));
    for (const QMetaProperty& p : own)
        EXPECT_TRUE(this->props.labels().contains(QString(p.name()))) << p.name();
    // A copy, since labels() returns a reference and comparing that with itself would prove
    // nothing.
    const QMap<QString, QString> copy = this->props.labels();
    // The registration flags were cleared by the first read, so these getters no longer touch the
    // map.
    for (const QMetaProperty& p : own) this->props.property(p.name());
    EXPECT_EQ(this->props.labels(), copy);
}

TYPED_TEST(PropsPatternTest, EmitAllChangedAnnouncesEveryValueInDeclarationOrder) {
    // Moves the values off their defaults, so the announcement must carry what is stored now.
    // objectName is not among the declared properties and stays empty.
    for (const QMetaProperty& p : ownProperties(TypeParam::staticMetaObject))
        this->props.setProperty(p.name(), otherValue(this->props.property(p.name())));

    std::vector<Emission> seen;
    bool allFlagged = true;
    props_test::connectAll(this->props, [&](const char* name, const QVariant& v) {
        seen.push_back({name, v});
        // Accumulated over the calls, so a single signal arriving with the flag down is enough to
        // fail the check below.
        allFlagged = allFlagged && this->props.isEmittingAll();
    });
    EXPECT_FALSE(this->props.isEmittingAll());
    this->props.emitAllChanged();
    EXPECT_FALSE(this->props.isEmittingAll());
    EXPECT_TRUE(allFlagged);

    const QMetaObject* meta = this->props.metaObject();
    // The recorder also listens to objectNameChanged, which is why the full count, inherited
    // property included, is expected.
    ASSERT_EQ(int(seen.size()), meta->propertyCount());
    EXPECT_EQ(seen[0].name, "objectName");
    EXPECT_EQ(seen[0].value, QVariant(QString()));
    for (int i = 1; i < meta->propertyCount(); ++i) {
        EXPECT_EQ(seen[i].name, meta->property(i).name());
        EXPECT_EQ(seen[i].value, this->props.property(meta->property(i).name())) << seen[i].name;
    }

    // A second announcement emits again although nothing changed.
    seen.clear();
    this->props.emitAllChanged();
    EXPECT_EQ(int(seen.size()), meta->propertyCount());
}

// --- Re-entrancy, nesting and the update flag, on representative properties.

TEST(PropsUpdateFlag, ReentrantSetOfTheSamePropertyHasNoEffect) {
    AppProps props;
    int calls = 0;
    bool flagInside = false;
    QObject::connect(&props, &AppProps::currentToolChanged, [&](int) {
        ++calls;
        flagInside = props.currentToolUpdating();
        // assign returns at once while the flag is up, so 42 is neither stored nor queued. The
        // write by name below ends in the same setter and is dropped too.
        props.setCurrentTool(42);
        props.setProperty("currentTool", 43);
    });
    EXPECT_FALSE(props.currentToolUpdating());
    props.setCurrentTool(3);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(flagInside);
    EXPECT_FALSE(props.currentToolUpdating());
    EXPECT_EQ(props.currentTool(), 3);

    // Had the flag stayed up after the first emission, this call would be ignored.
    props.setCurrentTool(4);  // the flag is clear again afterwards
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(props.currentTool(), 4);
}

TEST(PropsUpdateFlag, ListenerSettingAnotherPropertyCausesANestedEmission) {
    SceneProps props;
    std::vector<std::string> order;
    QObject::connect(&props, &SceneProps::camCollisionsUIChanged, [&](bool v) {
        order.push_back("ui begin");
        // Each property has a flag of its own, so the raised camCollisionsUI flag does not hold
        // back this setter.
        props.setCamCollisionsCORE(v);
        order.push_back("ui end");
    });
    QObject::connect(&props, &SceneProps::camCollisionsCOREChanged, [&](bool v) {
        order.push_back(v ? "core true" : "core false");
        // Both flags are up because the inner assign runs to its end before the outer signal
        // returns.
        EXPECT_TRUE(props.camCollisionsUIUpdating());
        EXPECT_TRUE(props.camCollisionsCOREUpdating());
    });
    props.setCamCollisionsUI(true);
    EXPECT_EQ(order, (std::vector<std::string>{"ui begin", "core true", "ui end"}));
    EXPECT_TRUE(props.camCollisionsCORE());
    EXPECT_FALSE(props.camCollisionsUIUpdating());
    EXPECT_FALSE(props.camCollisionsCOREUpdating());
}

TEST(PropsUpdateFlag, AnnouncementSetsNoUpdateFlagSoAListenerMayChangeTheValue) {
    SceneProps props;
    std::vector<double> seen;
    // Starts with the value that fails the check, so the test cannot pass without the listener
    // having run.
    bool flaggedByAnnouncement = true;
    bool nestedSawEmittingAll = false;
    QObject::connect(&props, &SceneProps::camFovChanged, [&](double v) {
        seen.push_back(v);
        if (seen.size() == 1) {
            // emitAllChanged invokes the signal directly and not through assign, so the property's
            // own flag stays down.
            flaggedByAnnouncement = props.camFovUpdating();
            // Goes through as a normal change: 50.0 is stored and emitted from inside the
            // announcement of 75.0.
            props.setCamFov(50.0);
        } else {
            // The nested signal comes from a setter, yet still counts as part of the announcement
            // because emitAllChanged has not returned.
            nestedSawEmittingAll = props.isEmittingAll();
        }
    });
    props.emitAllChanged();
    EXPECT_EQ(seen, (std::vector<double>{75.0, 50.0}));
    EXPECT_FALSE(flaggedByAnnouncement);
    EXPECT_TRUE(nestedSawEmittingAll);
    EXPECT_EQ(props.camFov(), 50.0);
}

// --- Equality by type.

TEST(PropsEquality, NaNAlwaysCountsAsAChangeAndNegativeZeroEqualsZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SceneProps scene;
    QSignalSpy sceneSpy(&scene, &SceneProps::camClipNearChanged);
    // -0.0 == 0.0 holds, so assign leaves before storing and the sign bit of the stored zero stays
    // clear.
    scene.setCamClipNear(-0.0);
    EXPECT_EQ(sceneSpy.count(), 0);
    EXPECT_FALSE(std::signbit(scene.camClipNear()));
    scene.setCamClipNear(nan);
    // NaN compares unequal even to itself, so the repeated call stores and emits again, giving two
    // signals.
    scene.setCamClipNear(nan);
    EXPECT_EQ(sceneSpy.count(), 2);
    EXPECT_TRUE(std::isnan(scene.camClipNear()));

    AppProps app;
    QSignalSpy appSpy(&app, &AppProps::snapTranslationValueChanged);
    app.setSnapTranslationValue(-0.0f);
    EXPECT_EQ(appSpy.count(), 0);
    app.setSnapTranslationValue(std::numeric_limits<float>::quiet_NaN());
    app.setSnapTranslationValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(appSpy.count(), 2);
}

TEST(PropsEquality, ColourInAnotherColourModelCountsAsAChange) {
    AppProps app;
    QSignalSpy spy(&app, &AppProps::selectionColorChanged);
    app.setSelectionColor(QColor(0, 255, 0));
    EXPECT_EQ(spy.count(), 0);
    // The same green, but QColor's comparison includes the colour model, so it is stored and
    // announced as a new value.
    app.setSelectionColor(QColor(0, 255, 0).toHsv());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(app.selectionColor().spec(), QColor::Hsv);

    SceneProps scene;
    QSignalSpy whiteSpy(&scene, &SceneProps::camWhiteBalanceChanged);
    // Full-range float components give the same RGB colour as 255 in each channel, so this equals
    // the default.
    scene.setCamWhiteBalance(QColor::fromRgbF(1.0, 1.0, 1.0, 1.0));
    EXPECT_EQ(whiteSpy.count(), 0);
    scene.setCamWhiteBalance(QColor(Qt::white).toHsl());
    EXPECT_EQ(whiteSpy.count(), 1);
}

TEST(PropsEquality, SizeAndTextCompareByValue) {
    AppProps app;
    QSignalSpy sizeSpy(&app, &AppProps::snapshotResChanged);
    app.setSnapshotRes(QSize(1920, 1080));
    // One pixel of height makes it a different size; the sets before and after it repeat the
    // stored value, leaving one signal.
    app.setSnapshotRes(QSize(1920, 1081));
    app.setSnapshotRes(QSize(1920, 1081));
    EXPECT_EQ(sizeSpy.count(), 1);

    QSignalSpy textSpy(&app, &AppProps::untestedDriverWarnedChanged);
    // An empty string equals the stored default, so the only signal comes from the first of the
    // two identical texts.
    app.setUntestedDriverWarned(QString());
    app.setUntestedDriverWarned(QStringLiteral("531.18"));
    app.setUntestedDriverWarned(QStringLiteral("531.18"));
    EXPECT_EQ(textSpy.count(), 1);
}

}  // namespace
