/*
 * Pins the timing rules of a single animation and of the sequential and parallel groups built from
 * it. The single-animation tests cover how a requested time is forced, clamped, wrapped or
 * converted to frames, and which signals follow. The group tests put children in a track or side
 * by side, move the group's time and read the children's times back. Signal spies count emissions,
 * so a silent change is checked as strictly as an announced one.
 */
#include "src/animation/animation.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace nebx {
namespace {

// Needs at least one recorded emission, since last() on an empty spy has nothing to return.
double lastTime(const QSignalSpy& spy) { return spy.last().at(0).toDouble(); }

TEST(Animation, NewOneNotifiesOnlyWhenForcedOrEmpty) {
    Animation a;
    EXPECT_EQ(a.fps(), 24.0);
    EXPECT_EQ(a.speed(), 1.0);
    EXPECT_EQ(a.start(), 0.0);
    EXPECT_EQ(a.duration(), 0.0);
    EXPECT_EQ(a.time(), 0.0);
    EXPECT_TRUE(a.isNotifying());
    QSignalSpy times(&a, &Animation::timeChanged);
    a.setTime(0);  // play length 0: every update is forced
    EXPECT_EQ(times.count(), 1);
    a.setRange(0, 10);
    // The count is taken after setRange, so the checks below hold whether or not the range change
    // itself emits timeChanged.
    const int afterRange = times.count();
    a.setTime(0);
    EXPECT_EQ(times.count(), afterRange);
    a.setTime(0, true);
    EXPECT_EQ(times.count(), afterRange + 1);
    a.setTime(3);
    EXPECT_EQ(lastTime(times), 3.0);
    // 3 s at the default 24 fps is frame 72.
    EXPECT_EQ(a.frame(), 72);
    // Switching notification off beats forcing: the count stays at the two emissions from the
    // forced 0 and from 3.
    a.setNotifying(false);
    a.setTime(4, true);
    EXPECT_EQ(times.count(), afterRange + 2);
}

TEST(Animation, TimesComeIntoThePlayablePart) {
    struct Case {
        double t;
        bool looping;
        double expected;
    };
    // Range 0 to 10 with offsets 2 and 3 leaves 2 to 7 playable, a length of 5. Looping shifts by
    // that length, so 9 becomes 4 and 1 becomes 6; without looping the time stops at the nearer
    // edge, 7 or 2.
    for (const Case c : {Case{9, true, 4}, Case{9, false, 7}, Case{1, true, 6}, Case{1, false, 2}}) {
        Animation a;
        a.setRange(0, 10);
        a.setStartOffset(2);
        a.setEndOffset(3);
        a.setLooping(c.looping);
        a.setTime(5);
        a.setTime(c.t);
        EXPECT_EQ(a.time(), c.expected) << c.t << (c.looping ? " looping" : "");
    }
}

TEST(Animation, LoopingWrapsOncePerCall) {
    Animation a;
    a.setRange(0, 10);
    a.setLooping(true);
    // One wrap takes 25 to 15, still past the end, and the result is held at 10. A full modulo
    // would give 5.
    a.setTime(25);
    EXPECT_EQ(a.time(), 10.0);
}

TEST(Animation, UnboundedAcceptsAnyTime) {
    Animation a;
    a.setRange(0, 10);
    a.setUnbounded(true);
    a.setTime(-5);
    EXPECT_EQ(a.time(), -5.0);
    a.setTime(1e6);
    EXPECT_EQ(a.time(), 1e6);
}

TEST(Animation, ShrinkingRangeCutsOffsetsSilently) {
    Animation a;
    a.setRange(0, 10);
    a.setStartOffset(3);
    QSignalSpy offsets(&a, &Animation::offsetsChanged);
    QSignalSpy spans(&a, &Animation::spanChanged);
    // The new length of 2 cannot hold an offset of 3, so the offset drops to 2. Listeners hear of
    // it through spanChanged alone, which carries start and end (5 and 7), not start and duration.
    a.setRange(5, 2);
    EXPECT_EQ(a.startOffset(), 2.0);
    EXPECT_EQ(offsets.count(), 0);
    ASSERT_EQ(spans.count(), 1);
    EXPECT_EQ(spans[0].at(0).toDouble(), 5.0);
    EXPECT_EQ(spans[0].at(1).toDouble(), 7.0);
    a.setStartOffset(2);  // equal: nothing
    EXPECT_EQ(offsets.count(), 0);
    a.setEndOffset(1);
    EXPECT_EQ(offsets.count(), 1);
}

TEST(Animation, FrameCountSurvivesRounding) {
    Animation a;
    // The rate is set first because setFrameRange converts frames to seconds with the current fps.
    a.setFps(25, false);
    a.setFrameRange(0, 29);
    // The range is kept in seconds, and 29 / 25 times 25 can land just below 29; plain truncation
    // would then lose a frame.
    EXPECT_EQ(a.frameCount(), 29);
    EXPECT_EQ(a.endFrame(), 29);
    EXPECT_NEAR(a.duration(), 29.0 / 25.0, 1e-12);
}

TEST(Animation, ReversedAdvanceAndSteps) {
    Animation a;
    a.setRange(0, 10);
    a.setTime(5);
    a.setReversed(true);
    a.setSpeed(2);
    // Moves by 0.5 s times speed 2, backwards: 5 becomes 4, which is frame 96. The step after it
    // goes backwards too, to 95.
    a.advance(0.5);
    EXPECT_EQ(a.time(), 4.0);
    a.stepFrame();
    EXPECT_EQ(a.frame(), 95);
    EXPECT_FALSE(a.isFinished());
    // Played in reverse, the animation finishes at its start rather than at its end.
    a.setTime(0);
    EXPECT_TRUE(a.isFinished());
}

TEST(Animation, KeepingFramesMovesTheTimes) {
    Animation a;
    a.setFrameRange(24, 48);  // 1 .. 3 s at 24 fps
    a.setFrame(36);
    // Keeping frames recomputes the seconds: start 24 / 12 = 2 and duration 48 / 12 = 4, while the
    // current frame stays 36.
    a.setFps(12, true);
    EXPECT_EQ(a.start(), 2.0);
    EXPECT_EQ(a.duration(), 4.0);
    EXPECT_EQ(a.frame(), 36);
    // Without keeping frames the seconds stay, so 4 s at 1 fps count 4 frames.
    a.setFps(0, false);  // no rate becomes 1
    EXPECT_EQ(a.fps(), 1.0);
    EXPECT_EQ(a.frameCount(), 4);
}

// Three children of play lengths 2, 3 and 4.
struct Track {
    // Declared before the children, so it is destroyed after them and each child can still leave
    // it.
    AnimationGroupSequential group;
    Animation a, b, c;
    Track() {
        a.setRange(0, 2);
        // Starting at 10 makes b's own time differ from its place in the track, which is 2 to 5; a
        // fills 0 to 2 and c fills 5 to 9.
        b.setRange(10, 3);
        c.setRange(0, 4);
        group.insertAnimation(&a);
        group.insertAnimation(&b);
        group.insertAnimation(&c);
    }
};

TEST(AnimationGroupSequential, PlaysChildrenOneAfterAnother) {
    Track t;
    EXPECT_EQ(t.group.duration(), 9.0);
    // 4 is 2 s into b, so b stands at 10 + 2 = 12, and a, already passed, is left at its end.
    t.group.setTime(4);
    EXPECT_EQ(t.a.time(), 2.0);
    EXPECT_EQ(t.b.time(), 12.0);
    EXPECT_EQ(t.c.time(), 0.0);  // not reached: untouched
    t.group.setTime(9);
    EXPECT_EQ(t.c.time(), 4.0);
    // A child's trimmed end shortens the track.
    t.b.setEndOffset(1);
    EXPECT_EQ(t.group.duration(), 8.0);
    EXPECT_EQ(t.group.removeAnimation(&t.b), 1);
    EXPECT_EQ(t.group.duration(), 6.0);
    EXPECT_EQ(t.group.removeAnimation(&t.b), -1);
}

TEST(AnimationGroupSequential, UnboundedLastChildRunsOn) {
    Track t;
    t.group.setUnbounded(true);
    t.c.setUnbounded(true);
    // c begins at 5 in the track, so 20 means 15 for c, far past its length of 4. The group and
    // the child both have to be unbounded for this time to get through.
    t.group.setTime(20);
    EXPECT_EQ(t.c.time(), 15.0);
}

// The child a time reaches tells it, even at a time it already held: at the cut from a to b
// (b's start, the time b had all along) b shows, not a at its end. Once it shows, the same time
// again tells nothing more.
TEST(AnimationGroupSequential, TheChildReachedTellsItsTimeAtTheCutToIt) {
    const struct {
        double from, to;
        // A member pointer lets the table name a child before any Track exists; each case builds a
        // fresh one.
        const Animation Track::*shown;
        double at;
    } cases[] = {
        {1.0, 2.0, &Track::b, 10.0},  // a's end is b's start
        {1.0, 5.0, &Track::c, 0.0},   // past b to c's start
        {1.0, 9.0, &Track::c, 4.0},   // to the end: the last child
        {10.0, 1.0, &Track::a, 1.0},  // back into a
    };
    for (const auto& c : cases) {
        Track t;
        if (c.to == 9.0) t.c.setTime(4.0);  // c already at its end
        t.group.setTime(c.from);
        const Animation& shown = t.*c.shown;
        // Attached after the move to the first time, so only the second move is counted.
        QSignalSpy told(&shown, &Animation::timeChanged);
        t.group.setTime(c.to);
        ASSERT_EQ(told.count(), 1) << c.from << " to " << c.to;
        EXPECT_EQ(lastTime(told), c.at) << c.from << " to " << c.to;
        t.group.setTime(c.to, false);
        EXPECT_EQ(told.count(), 1) << c.from << " to " << c.to << ", again";
    }
}

TEST(AnimationGroup, SignalsAndIndices) {
    AnimationGroupParallel group;
    Animation a, b;
    QSignalSpy added(&group, &AnimationGroup::animationAdded);
    QSignalSpy removed(&group, &AnimationGroup::animationRemoved);
    group.setFps(30, false);
    // An index past the end appends, and the returned index is where the child really went.
    EXPECT_EQ(group.insertAnimation(&a, 7), 0);
    EXPECT_EQ(group.insertAnimation(&b, 0), 0);
    // A child takes over the group's rate when it is inserted.
    EXPECT_EQ(a.fps(), 30.0);
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(group.animations(), (QList<Animation*>{&b, &a}));
    // A given index must hold that very animation: slot 1 holds a, so asking for b there fails. An
    // index of -1 searches for it instead. Failed calls emit no animationRemoved.
    EXPECT_EQ(group.removeAnimation(&b, 1), -1);
    EXPECT_EQ(group.removeAnimation(&b, 5), -1);
    EXPECT_EQ(group.removeAnimation(&a, -1), 1);
    EXPECT_EQ(removed.count(), 1);
    group.clear();
    EXPECT_EQ(group.animationCount(), 0);
}

TEST(AnimationGroupParallel, SpansTheUnionOfItsChildren) {
    AnimationGroupParallel group;
    Animation a, b;
    a.setRange(1, 3);  // (start, duration)
    b.setRange(2, 6);
    group.insertAnimation(&a);
    group.insertAnimation(&b);
    EXPECT_EQ(group.start(), 1.0);
    // The children cover 1 to 4 and 2 to 8, so the union is 1 to 8. Both receive the group's time
    // unchanged.
    EXPECT_EQ(group.duration(), 7.0);
    group.setTime(2.5);
    EXPECT_EQ(a.time(), 2.5);
    EXPECT_EQ(b.time(), 2.5);
    group.removeAnimation(&b);
    EXPECT_EQ(group.start(), 1.0);
    EXPECT_EQ(group.duration(), 3.0);
    a.setRange(0, 1);  // followed through spanChanged
    EXPECT_EQ(group.end(), 1.0);
}

TEST(AnimationGroup, DestroyedChildLeavesEveryGroup) {
    AnimationGroupSequential track;
    AnimationGroupParallel both;
    Animation keep;
    keep.setRange(0, 1);
    auto* gone = new Animation;
    gone->setRange(0, 5);
    track.insertAnimation(gone);
    track.insertAnimation(&keep);
    // The same animation may stand in a track twice and counts twice: 5 + 1 + 5 = 11.
    track.insertAnimation(gone);
    both.insertAnimation(gone);
    both.insertAnimation(&keep);
    EXPECT_EQ(track.duration(), 11.0);
    QSignalSpy removed(&track, &AnimationGroup::animationRemoved);
    // Deletion alone must empty every slot, with one signal for each, or the group would keep
    // dangling pointers and a stale duration.
    delete gone;
    EXPECT_EQ(removed.count(), 2);
    EXPECT_EQ(track.animations(), QList<Animation*>{&keep});
    EXPECT_EQ(track.duration(), 1.0);
    EXPECT_EQ(both.animations(), QList<Animation*>{&keep});
    EXPECT_EQ(both.end(), 1.0);
    track.setTime(0.5);
    EXPECT_EQ(keep.time(), 0.5);
}

}  // namespace
}  // namespace nebx
