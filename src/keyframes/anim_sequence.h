// Keyframe sequences as scene import and the shading graphs use them: a sequence per animated
// parameter, its keys (time and value), the playback mapping the load gives it, and the
// destination it feeds. This is the least of the animation system that loading calls; the
// evaluation at playback time belongs to the animation code.
#pragma once

#include <cstdint>
#include <memory>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/shared_array.h"
#include "sdkutils/base/table.h"

namespace TsUtils {
struct Vector;
struct Color;
struct AColor;
struct Matrix;
struct FloatTransform;
}  // namespace TsUtils

namespace nebx {

class Property;

// Value types of a sequence (the codes of AnimatedParamList::addParam); no other code makes a
// sequence.
enum AnimValueType : int32_t {
    kAnimInt = 0,
    kAnimFloat = 1,
    kAnimVector = 2,
    kAnimColor = 3,
    kAnimAColor = 4,
    kAnimMatrix = 5,
    kAnimTransform = 6,
    kAnimString = 7,
    kAnimFloatArray = 8,
};
inline constexpr int32_t kAnimValueTypeCount = 9;

// The destination a sequence hands its values to; release gives it up (deletes it or takes
// it back to a pool, as the most derived class decides).
class AnimDestinationBase {
public:
    virtual void release() = 0;

protected:
    virtual ~AnimDestinationBase() = default;
};

// The face of a destination that takes values of type T. A destination class derives from
// the faces of every value type it takes; a sequence feeds the face of its own value type.
template <class T>
class AnimDestination : public virtual AnimDestinationBase {
public:
    virtual void apply(const T& value) = 0;

protected:
    ~AnimDestination() override = default;
};

using AnimIntDestination = AnimDestination<int32_t>;
using AnimFloatDestination = AnimDestination<float>;
using AnimVectorDestination = AnimDestination<TsUtils::Vector>;
using AnimColorDestination = AnimDestination<TsUtils::Color>;
using AnimAColorDestination = AnimDestination<TsUtils::AColor>;
using AnimMatrixDestination = AnimDestination<TsUtils::Matrix>;
using AnimTransformDestination = AnimDestination<TsUtils::FloatTransform>;
using AnimStringDestination = AnimDestination<TsUtils::CharString>;
using AnimFloatArrayDestination = AnimDestination<TsUtils::SharedArray<float>>;

// The playback mapping of keyed animation: how a scene frame becomes the frame at which a
// sequence (or a load's geometry) is sampled, so that a file's own frame range can repeat,
// run back and forth, hold or play at another speed.
struct AnimPlayback {
    uint8_t animationOverride = 0;  // the mapping applies; without it frames pass unchanged
    float speed = 1.0f;
    int32_t animationType = 0;  // 0 loop, 1 clamp, 2 back and forth, 3 hold
    float offset = 0.0f;
    int32_t start = 0;
    int32_t length = 0;

    // The frame to sample at scene frame time.
    double frameAt(double time) const;
};

// One key's value: int in i, float kinds in f (up to 12: matrix columns then offset),
// strings and float arrays in their own members.
struct AnimValue {
    int32_t i = 0;
    float f[12] = {};
    TsUtils::CharString text;
    bool hasText = false;
    TsUtils::SharedArray<float> array;
};

class AnimSequence {
public:
    AnimSequence(int32_t kind, int32_t valueType) : kind(kind), valueType(valueType) {}
    // Tells the owner (its pointer to this sequence becomes null) and releases the destination.
    ~AnimSequence();
    AnimSequence(const AnimSequence&) = delete;
    AnimSequence& operator=(const AnimSequence&) = delete;

    void resize(int32_t n);
    int32_t keyCount() const { return m_times.count(); }
    void setKeyTime(int32_t i, double t) { m_times[i] = t; }
    double keyTime(int32_t i) const { return m_times[i]; }
    AnimValue& keyValue(int32_t i) { return m_values[i]; }
    const AnimValue& keyValue(int32_t i) const { return m_values[i]; }
    // Puts the keys in increasing time once all times are stored; keys already in order (equal
    // times included) stay where they are.
    void completeKeys();

    // Releases the previous destination, then keeps dst (may be null).
    void setDestination(AnimDestinationBase* dst);
    // The value at time t: the first or last key outside their range, a key within 1e-9 of t
    // exactly (the earlier of two), else linear between the two keys around t (ints truncated,
    // strings hold the earlier key's, float arrays keep the earlier key's length). False
    // without keys.
    bool sample(double t, AnimValue& out) const;
    // Samples at t (a frame of the scene; the playback mapping turns it into the
    // sequence's own frame first) and writes the value into the property when there is one,
    // else hands it to the destination's face of the sequence's value type; false without
    // keys, without a target or without such a face. A bool property takes (value != 0) of an
    // int sequence and false from every other kind; a float-array sequence gives a property
    // an empty value. Properties are set through Property::setValue, so their observers hear
    // of every evaluation, also of an unchanged value. Nothing is allocated for the int, float,
    // vector and colour kinds.
    bool apply(double t) const;
    AnimDestinationBase* destination() const { return m_destination; }

    const int32_t kind;
    const int32_t valueType;
    AnimPlayback playback;
    // The value's receiver instead of a destination (not owned), or null.
    Property* property = nullptr;
    // The owner's pointer to this sequence (the load's registration record while the load
    // lasts), cleared when the sequence is destroyed; null when nothing points here.
    AnimSequence** ownerLink = nullptr;

private:
    // Where t falls: the two keys around it and the blend between them (b = a and f = 0 at or
    // outside the ends and within 1e-9 of a key). False without keys.
    bool locate(double t, int32_t& a, int32_t& b, float& f) const;
    bool applyToProperty(const AnimValue& value) const;

    // Times apart from the values, so that the search reads only them.
    TsUtils::Table<double> m_times{-1};
    TsUtils::Table<AnimValue> m_values{-1};
    AnimDestinationBase* m_destination = nullptr;
    // The destination's face of the value type, found once when it is set.
    void* m_face = nullptr;
};

// The sequences of one scene, and the cells with which owners list the sequences that drive
// them.
class AnimSequenceManager {
public:
    struct Cell {
        AnimSequence* sequence = nullptr;
        Cell* next = nullptr;
    };

    // What owners of sequence lists keep of the manager: it answers null once the manager
    // is gone, so that an owner that outlives it neither touches its cells nor its
    // sequences (which the manager deleted, releasing their destinations).
    class Ref {
    public:
        Ref() = default;
        AnimSequenceManager* get() const {
            const auto alive = m_self.lock();
            return alive ? *alive : nullptr;
        }
        void reset() { m_self.reset(); }

    private:
        friend class AnimSequenceManager;
        std::weak_ptr<AnimSequenceManager* const> m_self;
    };

    AnimSequenceManager() = default;
    ~AnimSequenceManager();
    Ref ref() const {
        Ref r;
        r.m_self = m_self;
        return r;
    }
    // Releases the list through the manager of ref when it is still there; the list is empty
    // afterwards either way.
    static void releaseDestinations(const Ref& ref, Cell*& head);
    AnimSequenceManager(const AnimSequenceManager&) = delete;
    AnimSequenceManager& operator=(const AnimSequenceManager&) = delete;

    // kind: 1 camera, 2 light, 4 node, 8 anything else (its low byte is kept). Null, and
    // nothing registered, for a value type outside AnimValueType.
    AnimSequence* createSequence(int32_t kind, int32_t valueType);
    // Deletes every sequence; owners' lists keep their cells, which no longer name a sequence,
    // until the owners release them.
    void clear();
    // Prepends {sequence, head} to the owner's list; a null sequence is ignored.
    void linkDestination(Cell*& head, AnimSequence* sequence);
    // Deletes every sequence of the list and takes its cells back; head becomes null.
    void releaseDestinations(Cell*& head);
    // Applies every sequence whose kind shares a bit with the mask's low byte (255 selects
    // all) at the scene frame time, each after its own playback mapping; true when any was
    // applied.
    bool evaluate(double time, int32_t mask);

    int32_t sequenceCount() const { return m_sequences.count(); }
    AnimSequence* sequence(int32_t i) const { return m_sequences[i]; }
    int32_t linkedCount() const { return m_linked; }

private:
    void removeSequence(AnimSequence* sequence);

    TsUtils::Table<AnimSequence*> m_sequences{-1};
    TsUtils::Table<std::unique_ptr<Cell>> m_cellPool{-1};
    Cell* m_freeCells = nullptr;
    int32_t m_linked = 0;
    std::shared_ptr<AnimSequenceManager* const> m_self = std::make_shared<AnimSequenceManager* const>(this);
};

}  // namespace nebx
