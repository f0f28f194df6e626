// Timed animations of the timeline: a time range in seconds with trimmed ends, a current time,
// a frame rate, speed and direction, announcing every change of the time; groups play their
// children one after another (sequential) or side by side (parallel).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <cstdint>

namespace nebx {

class Animation : public QObject {
    Q_OBJECT

public:
    explicit Animation(QObject* parent = nullptr);
    ~Animation() override;

    // Offsets to 0, then the range (0, 0).
    virtual void clear();
    virtual void setRange(double start, double duration);
    virtual double start() const { return m_start; }
    virtual double end() const { return m_start + m_duration; }
    virtual double duration() const { return m_duration; }
    // max(0, duration - start offset - end offset).
    virtual double playLength() const;
    virtual void setFrameRange(int32_t startFrame, int32_t frameCount);
    virtual int32_t startFrame() const { return m_startFrame; }
    virtual int32_t endFrame() const { return m_startFrame + m_frameCount; }
    virtual int32_t frameCount() const { return m_frameCount; }
    virtual int32_t playFrames() const;
    // Brings t into the playable part (looping wraps by one play length at most) and notifies
    // when it changed, when forced, or always while the play length is 0.
    virtual void setTime(double t, bool force = false);
    virtual double time() const { return m_time; }
    virtual void advance(double elapsed);
    virtual void setSpeed(double speed) { m_speed = speed; }
    virtual double speed() const { return m_speed; }
    virtual void setFrame(int32_t frame, bool force = false);
    virtual int32_t frame() const { return m_frame; }
    virtual void stepFrame();
    // A rate of 0 becomes 1. keepFrames: the times follow the frames, else the frames the times.
    virtual void setFps(double fps, bool keepFrames);
    virtual double fps() const { return m_fps; }
    virtual void setStartOffset(double offset);
    virtual double startOffset() const { return m_startOffset; }
    virtual void setEndOffset(double offset);
    virtual double endOffset() const { return m_endOffset; }
    virtual void setStartOffsetFrames(int32_t frames) { setStartOffset(frames / m_fps); }
    virtual int32_t startOffsetFrames() const;
    virtual void setEndOffsetFrames(int32_t frames) { setEndOffset(frames / m_fps); }
    virtual int32_t endOffsetFrames() const;
    virtual void setLooping(bool on) { m_looping = on; }
    virtual bool isLooping() const { return m_looping; }
    virtual void setUnbounded(bool on) { m_unbounded = on; }
    virtual bool isUnbounded() const { return m_unbounded; }
    virtual void setReversed(bool on) { m_reversed = on; }
    virtual bool isReversed() const { return m_reversed; }
    virtual void setNotifying(bool on) { m_notifying = on; }
    virtual bool isNotifying() const { return m_notifying; }
    virtual bool isFinished() const;
    // Emits timeChanged when notifying; groups also pass the time on to their children.
    virtual void notifyTime(bool force);
    virtual void emitSpanChanged();
    virtual void emitOffsetsChanged();

Q_SIGNALS:
    // The current time; not raised while the time reports are off (setNotifying).
    void timeChanged(double);
    // The start and the end (start plus duration).
    void spanChanged(double, double);
    // The start and end offsets (the trims).
    void offsetsChanged(double, double);

protected:
    // Frames from seconds, truncated toward zero (and kept inside int32).
    int32_t toFrames(double seconds) const;

private:
    double m_start = 0.0;
    double m_duration = 0.0;
    double m_time = 0.0;
    int32_t m_startFrame = 0;
    int32_t m_frameCount = 0;
    int32_t m_frame = 0;
    double m_fps = 24.0;
    double m_speed = 1.0;
    double m_startOffset = 0.0;
    double m_endOffset = 0.0;
    bool m_looping = false;
    bool m_unbounded = false;
    bool m_reversed = false;
    bool m_notifying = true;
};

// Children in order, not owned; a destroyed child leaves every group that holds it. While a group
// reports no times (setNotifying(false)) it passes none on to its children either.
class AnimationGroup : public Animation {
    Q_OBJECT

public:
    explicit AnimationGroup(QObject* parent = nullptr) : Animation(parent) {}

    // Removes every child, last first.
    void clear() override;
    void setFps(double fps, bool keepFrames) override;
    // An index outside 0 .. count - 1 appends; returns where the child went.
    virtual int insertAnimation(Animation* anim, int index = -1);
    // The first occurrence at or after fromIndex (negative counts from the end); its index,
    // or -1.
    virtual int removeAnimation(Animation* anim, int fromIndex = 0);

    const QList<Animation*>& animations() const { return m_children; }
    int animationCount() const { return m_children.size(); }
    // Recomputes the group's range from its children (the children's span signals call it).
    virtual void updateSpan() {}

Q_SIGNALS:
    void animationAdded(Animation* anim);
    // After a child's destruction the pointer only names it: it must not be used.
    void animationRemoved(Animation* anim);

protected:
    virtual void childInserted(Animation* anim) = 0;
    virtual void childRemoved(Animation* anim) = 0;

private:
    void childDestroyed(QObject* object);

protected:
    QList<Animation*> m_children;
};

class AnimationGroupParallel : public AnimationGroup {
    Q_OBJECT

public:
    explicit AnimationGroupParallel(QObject* parent = nullptr) : AnimationGroup(parent) {}
    void notifyTime(bool force) override;
    // The union of the children's spans; (0, 0) without children.
    void updateSpan() override;

protected:
    void childInserted(Animation* anim) override;
    void childRemoved(Animation* anim) override;
};

class AnimationGroupSequential : public AnimationGroup {
    Q_OBJECT

public:
    explicit AnimationGroupSequential(QObject* parent = nullptr) : AnimationGroup(parent) {}
    // The child the time falls in plays it; one the time reaches anew tells its time even when it
    // already held it (the first frame of the next camera), so that it, and not the child before
    // it, shows.
    void notifyTime(bool force) override;
    // The start stays; the duration is the sum of the children's play lengths.
    void updateSpan() override;

protected:
    void childInserted(Animation* anim) override;
    void childRemoved(Animation* anim) override;

private:
    QPointer<Animation> m_shown;  // the child the last time was told to last
};

}  // namespace nebx
