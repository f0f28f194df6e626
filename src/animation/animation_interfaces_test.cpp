// The meta-objects of the animation classes and saved cameras: the class chain that inherits()
// and qobject_cast answer along, each class's own signals in declaration order, the meta-type
// the group signals carry, and delivery of a group signal over a queued connection.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "src/animation/animation.h"
#include "src/animation/application_animations.h"
#include "src/animation/camera_config.h"

namespace nebx {
namespace {

// One expected class: names are written as literals, so a renamed class or a changed base fails
// its row instead of following the code.
struct ClassRow {
    const QMetaObject* meta;
    const char* name;
    const char* base;
    // Own signals in order: normalised signature, then the parameter names joined by ",".
    std::vector<std::pair<std::string, std::string>> ownSignals;
};

// Signatures are spelled as moc records them from the declarations, hence Animation* without its
// namespace. Unnamed parameters yield empty names: one joins to an empty string, two to a single
// comma.
std::vector<ClassRow> classTable() {
    return {
        {&Animation::staticMetaObject,
         "nebx::Animation",
         "QObject",
         {{"timeChanged(double)", ""},
          {"spanChanged(double,double)", ","},
          {"offsetsChanged(double,double)", ","}}},
        {&AnimationGroup::staticMetaObject,
         "nebx::AnimationGroup",
         "nebx::Animation",
         {{"animationAdded(Animation*)", "anim"}, {"animationRemoved(Animation*)", "anim"}}},
        {&AnimationGroupParallel::staticMetaObject,
         "nebx::AnimationGroupParallel",
         "nebx::AnimationGroup",
         {}},
        {&AnimationGroupSequential::staticMetaObject,
         "nebx::AnimationGroupSequential",
         "nebx::AnimationGroup",
         {}},
        {&NullAnimation::staticMetaObject, "nebx::NullAnimation", "nebx::Animation", {}},
        {&SceneAnimation::staticMetaObject,
         "nebx::SceneAnimation",
         "nebx::Animation",
         {{"camIndexChanged(int)", "newIndex"}}},
        {&CameraAnimation::staticMetaObject, "nebx::CameraAnimation", "nebx::Animation", {}},
        {&CameraTransitionAnimation::staticMetaObject,
         "nebx::CameraTransitionAnimation",
         "nebx::Animation",
         {}},
        {&SunAnimation::staticMetaObject, "nebx::SunAnimation", "nebx::Animation", {}},
        {&CameraConfig::staticMetaObject,
         "nebx::CameraConfig",
         "QObject",
         {{"thumbnailUpdated(QPixmap)", "pixmap"}, {"sceneStateUpdated(int&)", "stateIdx"}}},
    };
}

TEST(AnimationInterfaces, EachClassHasItsOwnMetaObjectWithItsSignalsInOrderAndNothingElse) {
    for (const ClassRow& row : classTable()) {
        const QMetaObject* mo = row.meta;
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(mo->className(), row.name);
        // Fatal, since the next check dereferences the pointer.
        ASSERT_NE(mo->superClass(), nullptr);
        EXPECT_STREQ(mo->superClass()->className(), row.base);
        // methodOffset counts the inherited methods, so the difference is what the class itself
        // adds: signals, slots and invokable methods alike.
        const int own = mo->methodCount() - mo->methodOffset();
        // Must stop on a mismatch, because the loop indexes ownSignals with the same i.
        ASSERT_EQ(own, int(row.ownSignals.size()));
        for (int i = 0; i < own; ++i) {
            const QMetaMethod m = mo->method(mo->methodOffset() + i);
            EXPECT_EQ(m.methodType(), QMetaMethod::Signal) << i;
            EXPECT_EQ(m.access(), QMetaMethod::Public) << i;
            EXPECT_EQ(m.methodSignature().toStdString(), row.ownSignals[i].first);
            EXPECT_EQ(m.parameterNames().join(',').toStdString(), row.ownSignals[i].second);
            // moc adds a cloned entry for each default argument of a signal; none is expected.
            EXPECT_EQ(m.attributes() & QMetaMethod::Cloned, 0) << i;
        }
        // A count equal to its offset means nothing was added at this level of the chain.
        EXPECT_EQ(mo->propertyCount(), mo->propertyOffset()) << "no properties of its own";
        EXPECT_EQ(mo->enumeratorCount(), mo->enumeratorOffset()) << "no enumerations of its own";
        EXPECT_EQ(mo->constructorCount(), 0);
    }
}

TEST(AnimationInterfaces, InheritsAnswersAlongTheChainOnly) {
    AnimationGroupParallel parallel;
    EXPECT_TRUE(parallel.inherits("nebx::AnimationGroupParallel"));
    EXPECT_TRUE(parallel.inherits("nebx::AnimationGroup"));
    EXPECT_TRUE(parallel.inherits("nebx::Animation"));
    // Siblings share a base, but neither inherits the other.
    EXPECT_FALSE(parallel.inherits("nebx::AnimationGroupSequential"));
    SunAnimation sun;
    EXPECT_TRUE(sun.inherits("nebx::SunAnimation"));
    EXPECT_TRUE(sun.inherits("nebx::Animation"));
    EXPECT_FALSE(sun.inherits("nebx::AnimationGroup"));
    NullAnimation pause;
    EXPECT_TRUE(pause.inherits("nebx::NullAnimation"));
    EXPECT_TRUE(pause.inherits("nebx::Animation"));
    // Through a QObject pointer the casts must be answered by the meta-object at run time, not by
    // the static type.
    QObject* asObject = &parallel;
    EXPECT_EQ(qobject_cast<AnimationGroup*>(asObject), &parallel);
    EXPECT_EQ(qobject_cast<AnimationGroupSequential*>(asObject), nullptr);
}

TEST(AnimationInterfaces, TheGroupSignalsCarryARegisteredAnimationPointer) {
    AnimationGroupSequential group;  // any animation registers the type
    const int id = qMetaTypeId<Animation*>();
    EXPECT_NE(id, int(QMetaType::UnknownType));
    // The look-up uses the short name the signals carry; the type's full name has the namespace in
    // front.
    EXPECT_EQ(QMetaType::type("Animation*"), id);
    EXPECT_EQ(QMetaType::metaObjectForType(id), &Animation::staticMetaObject);
    EXPECT_TRUE(QMetaType::typeFlags(id) & QMetaType::PointerToQObject);
    const QMetaObject* mo = &AnimationGroup::staticMetaObject;
    for (const char* signature : {"animationAdded(Animation*)", "animationRemoved(Animation*)"}) {
        // An unknown signature gives index -1 and with it an invalid method, which the next check
        // catches.
        const QMetaMethod m = mo->method(mo->indexOfSignal(signature));
        ASSERT_TRUE(m.isValid()) << signature;
        // A queued connection needs this id to copy the argument; an unregistered name would give
        // UnknownType.
        EXPECT_EQ(m.parameterType(0), id) << signature;
    }
    // The other arguments are built-in types or plain QPixmap; the reference is never queued.
    const QMetaObject* cam = &CameraConfig::staticMetaObject;
    EXPECT_EQ(cam->method(cam->indexOfSignal("thumbnailUpdated(QPixmap)")).parameterType(0),
              int(QMetaType::QPixmap));
}

TEST(AnimationInterfaces, AQueuedAnimationAddedArrivesWithTheSameObject) {
    AnimationGroupSequential group;
    QObject receiver;
    std::vector<Animation*> seen;
    // receiver is the context object: the queued call is posted to it and is dropped if it dies
    // first.
    QObject::connect(
        &group, &AnimationGroup::animationAdded, &receiver,
        [&seen](Animation* anim) { seen.push_back(anim); }, Qt::QueuedConnection);
    // Declared after group and so destroyed before it: its destroyed signal lets the group drop
    // the entry while still alive.
    NullAnimation pause;
    group.insertAnimation(&pause);
    EXPECT_TRUE(seen.empty()) << "queued, so nothing before the event loop runs";
    // Delivers the posted call; the pointer was copied when the signal was emitted.
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], &pause);
}

TEST(AnimationInterfaces, ADisabledTrackPassesNoTimesToItsItems) {
    AnimationGroupParallel root;
    AnimationGroupSequential track;
    NullAnimation a, b;
    a.setRange(0, 2);
    b.setRange(0, 2);
    track.insertAnimation(&a);
    track.insertAnimation(&b);
    root.insertAnimation(&track);
    QSignalSpy itemTimes(&b, &Animation::timeChanged);
    // A silent track still stores the time it is given: root passes 3 on and the track keeps it,
    // but notifyTime returns before reaching a and b.
    track.setNotifying(false);
    root.setTime(3);
    EXPECT_EQ(itemTimes.count(), 0);
    EXPECT_EQ(b.time(), 0.0);
    track.setNotifying(true);
    // Forced, because the time is 3 already and setTime would otherwise return early. Of the 3 s,
    // a takes its 2 and b is set to the remaining 1.
    track.setTime(track.time(), true);  // catching up, as the timeline's track toggle does
    EXPECT_DOUBLE_EQ(b.time(), 1.0);
    EXPECT_GE(itemTimes.count(), 1);
}

}  // namespace
}  // namespace nebx
