/*
 * Moves a current time through a trimmed range and spreads it down a tree of groups. Playing,
 * stepping and seeking end in setTime, which fits the time to the playable part, stores it with
 * its frame and calls notifyTime; in groups that also sets the children's times. Ranges travel the
 * other way: a child's spanChanged makes its group run updateSpan, and the resulting setRange
 * emits the group's own spanChanged, so nested groups follow.
 */
#include "src/animation/animation.h"

#include <algorithm>
#include <cmath>

namespace nebx {

Animation::Animation(QObject* parent) : QObject(parent) {
    // The group signals carry Animation*: known to the meta-type system by its full name as a
    // QObject pointer, and by the name the signals are declared with, so that queued
    // connections and look-ups by name both find it.
    static const int registered = qRegisterMetaType<Animation*>("Animation*");
    (void)registered;
}

Animation::~Animation() = default;

int32_t Animation::toFrames(double seconds) const {
    const double f = seconds * m_fps;
    // Written as negated comparisons so that NaN, which fails every ordered one, ends here and
    // gives 0. Both limits are tested in double because converting an out-of-range value to
    // int32_t is undefined.
    if (!(f > -2147483648.0)) return f != f ? 0 : INT32_MIN;
    if (!(f < 2147483647.0)) return INT32_MAX;
    return int32_t(f);
}

void Animation::clear() {
    // Offsets go first: setRange(0, 0) would cut positive ones to 0 itself, and no offsetsChanged
    // would follow.
    setStartOffset(0);
    setEndOffset(0);
    setRange(0, 0);
}

double Animation::playLength() const { return std::max(0.0, m_duration - m_startOffset - m_endOffset); }

void Animation::setRange(double start, double duration) {
    if (start == m_start && duration == m_duration) return;
    m_start = start;
    m_duration = duration;
    // The offsets shrink with the range; that is no change of theirs to announce.
    if (m_duration < m_startOffset) m_startOffset = m_duration;
    m_endOffset = std::min(m_endOffset, playLength());
    m_time = std::min(std::max(m_time, m_start), m_start + m_duration);
    m_frame = toFrames(m_time);
    m_startFrame = toFrames(m_start);
    // The 0.001 keeps a rounding loss from costing a frame: 0.29 s at 100 fps multiplies to just
    // under 29 and would truncate to 28.
    const double frames = m_duration * m_fps + 0.001;
    m_frameCount = frames < 2147483647.0 ? int32_t(std::max(frames, -2147483648.0)) : INT32_MAX;
    emitSpanChanged();
    setTime(m_time, false);
}

void Animation::setFrameRange(int32_t startFrame, int32_t frameCount) {
    m_startFrame = startFrame;
    m_frameCount = frameCount;
    setRange(startFrame / m_fps, frameCount / m_fps);
}

int32_t Animation::playFrames() const { return toFrames(playLength()); }

void Animation::setTime(double t, bool force) {
    const double first = m_start + m_startOffset;
    const double length = playLength();
    const double last = first + length;
    if (!m_unbounded) {
        // With looping and a playable part of 0 to 10, 12 becomes 2 and -3 becomes 7, while 25 is
        // shifted once to 15 and then held at 10. A time equal to either limit isn't moved.
        if (t > last)
            t = m_looping ? std::min(std::max(t - length, first), last) : last;
        else if (t < first)
            t = m_looping ? std::min(std::max(t + length, first), last) : first;
    }
    // Every bounded time lands on the same point here, so the comparison below could not tell a
    // new request from the last.
    if (length == 0) force = true;
    if (t == m_time && !force) return;
    m_time = t;
    m_frame = toFrames(t);
    notifyTime(force);
}

void Animation::advance(double elapsed) {
    setTime(m_reversed ? m_time - elapsed * m_speed : m_time + elapsed * m_speed, false);
}

void Animation::setFrame(int32_t frame, bool force) { setTime(frame / m_fps, force); }

void Animation::stepFrame() { setFrame(m_reversed ? m_frame - 1 : m_frame + 1, false); }

void Animation::setFps(double fps, bool keepFrames) {
    m_fps = fps == 0 ? 1.0 : fps;
    if (keepFrames) {
        // Saved first, because setRange recomputes m_frame from the old seconds at the new rate.
        // Going from 24 to 48 fps, 48 frames stay 48 and 2 s become 1 s; without keepFrames the 2
        // s stay and become 96 frames.
        const int32_t frame = m_frame;
        setFrameRange(m_startFrame, m_frameCount);
        setFrame(frame, false);
    } else {
        m_startFrame = toFrames(m_start);
        m_frame = toFrames(m_time);
        const double frames = m_duration * m_fps + 0.001;
        m_frameCount = frames < 2147483647.0 ? int32_t(std::max(frames, -2147483648.0)) : INT32_MAX;
    }
}

void Animation::setStartOffset(double offset) {
    if (offset == m_startOffset) return;
    m_startOffset = offset;
    emitOffsetsChanged();
}

void Animation::setEndOffset(double offset) {
    if (offset == m_endOffset) return;
    m_endOffset = offset;
    emitOffsetsChanged();
}

int32_t Animation::startOffsetFrames() const { return toFrames(m_startOffset); }
int32_t Animation::endOffsetFrames() const { return toFrames(m_endOffset); }

bool Animation::isFinished() const {
    if (m_looping) return false;
    if (m_reversed) return m_time <= m_start + m_startOffset;
    return m_time >= m_start + m_duration - m_endOffset;
}

void Animation::notifyTime(bool force) {
    (void)force;
    if (m_notifying) Q_EMIT timeChanged(m_time);
}

void Animation::emitSpanChanged() { Q_EMIT spanChanged(m_start, m_start + m_duration); }
void Animation::emitOffsetsChanged() { Q_EMIT offsetsChanged(m_startOffset, m_endOffset); }

// Groups

void AnimationGroup::clear() {
    while (!m_children.isEmpty()) removeAnimation(m_children.last(), -1);
    Animation::clear();
}

void AnimationGroup::setFps(double fps, bool keepFrames) {
    Animation::setFps(fps, keepFrames);
    for (Animation* child : m_children) child->setFps(fps, keepFrames);
}

int AnimationGroup::insertAnimation(Animation* anim, int index) {
    if (!anim || anim == this) return -1;
    if (index < 0 || index >= m_children.size()) {
        index = m_children.size();
        m_children.append(anim);
    } else {
        m_children.insert(index, anim);
    }
    anim->setFps(fps(), false);
    Q_EMIT animationAdded(anim);
    // The same child may be inserted twice; the unique connection still calls childDestroyed once.
    connect(anim, &QObject::destroyed, this, &AnimationGroup::childDestroyed, Qt::UniqueConnection);
    childInserted(anim);
    return index;
}

int AnimationGroup::removeAnimation(Animation* anim, int fromIndex) {
    const int count = m_children.size();
    // -1 names the last entry, which lets clear take children off the end even when one is held
    // twice. A value below -count starts the search at 0.
    if (fromIndex < 0) fromIndex = std::max(0, count + fromIndex);
    if (fromIndex >= count) return -1;
    const int index = m_children.indexOf(anim, fromIndex);
    if (index < 0) return -1;
    m_children.removeAt(index);
    Q_EMIT animationRemoved(anim);
    // A child held twice stays connected until its last entry goes. The wildcard disconnect also
    // drops the span and offset connections that the subclasses made in childInserted.
    if (!m_children.contains(anim)) {
        disconnect(anim, &QObject::destroyed, this, &AnimationGroup::childDestroyed);
        disconnect(anim, nullptr, this, nullptr);
    }
    childRemoved(anim);
    return index;
}

void AnimationGroup::childDestroyed(QObject* object) {
    // The child's own part is gone already: only its address is compared.
    bool removed = false;
    for (int i = m_children.size() - 1; i >= 0; --i)
        if (static_cast<QObject*>(m_children[i]) == object) {
            Animation* gone = m_children[i];
            m_children.removeAt(i);
            Q_EMIT animationRemoved(gone);
            removed = true;
        }
    // Calls updateSpan rather than childRemoved, whose overrides read the removed child's times.
    if (removed) updateSpan();
}

// Parallel

void AnimationGroupParallel::notifyTime(bool force) {
    Animation::notifyTime(force);
    if (!isNotifying()) return;
    // Walks a copy of the list, so a slot that inserts or removes children doesn't disturb the
    // loop.
    for (Animation* child : QList<Animation*>(m_children)) child->setTime(time(), force);
}

void AnimationGroupParallel::updateSpan() {
    if (m_children.isEmpty()) {
        setRange(0, 0);
        return;
    }
    double first = m_children.first()->start(), last = m_children.first()->end();
    for (Animation* child : m_children) {
        first = std::min(first, child->start());
        last = std::max(last, child->end());
    }
    setRange(first, last - first);
}

void AnimationGroupParallel::childInserted(Animation* anim) {
    connect(anim, &Animation::spanChanged, this, &AnimationGroupParallel::updateSpan, Qt::UniqueConnection);
    updateSpan();
}

void AnimationGroupParallel::childRemoved(Animation* anim) {
    if (anim->start() == start() || anim->end() == end()) updateSpan();
}

// Sequential

void AnimationGroupSequential::notifyTime(bool force) {
    Animation::notifyTime(force);
    if (!isNotifying()) return;
    const double elapsed = time() - start();
    double f = 0;
    const QList<Animation*> children = m_children;
    for (int i = 0; i < children.size(); ++i) {
        Animation* child = children[i];
        const double length = child->playLength();
        const bool lastChild = i == children.size() - 1;
        // With two children of 2 s each and 3 s elapsed, the first is past and set to its end, and
        // the second gets 1 s. A boundary belongs to the following child, and an unbounded group
        // keeps handing its last child the growing remainder.
        if (elapsed >= f + length && !(isUnbounded() && lastChild)) {
            // Past every child: the last one shows, at its end.
            child->setTime(child->end() - child->endOffset(), force || (lastChild && child != m_shown));
            if (lastChild) m_shown = child;
            f += length;
            continue;
        }
        child->setTime(child->start() + child->startOffset() + (elapsed - f), force || child != m_shown);
        m_shown = child;
        break;
    }
}

void AnimationGroupSequential::updateSpan() {
    double total = 0;
    for (Animation* child : m_children) total += child->playLength();
    setRange(start(), total);
}

void AnimationGroupSequential::childInserted(Animation* anim) {
    setRange(start(), duration() + anim->playLength());
    connect(anim, &Animation::spanChanged, this, &AnimationGroupSequential::updateSpan, Qt::UniqueConnection);
    // Trims change a child's play length without a spanChanged, so they need their own connection;
    // a parallel group ignores them, as its span uses only start and end.
    connect(anim, &Animation::offsetsChanged, this, &AnimationGroupSequential::updateSpan,
            Qt::UniqueConnection);
}

void AnimationGroupSequential::childRemoved(Animation* anim) {
    if (m_shown == anim && !m_children.contains(anim)) m_shown = nullptr;
    // An empty group gets exactly 0.0, not the rounding residue a subtraction could leave.
    setRange(start(), m_children.isEmpty() ? 0.0 : duration() - anim->playLength());
}

}  // namespace nebx
