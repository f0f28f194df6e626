// Animated plugin parameters of one load. Converters register every parameter that may carry
// keys (AnimatedParamList::addParam) and attach their destination to the sequence they get
// back; once every plugin is converted, loadAnimationFrames walks the animation frame by frame
// and fills every registered sequence with the parameter's values at its key times.
#pragma once

#include <cstdint>

#include "sdkutils/base/block_pool.h"
#include "sdkutils/base/table.h"
#include "src/keyframes/anim_sequence.h"

namespace TsUtils {
class ZelkPlugin;
class ZelkPluginParameter;
struct Transform;
}  // namespace TsUtils

namespace nebx {

class AnimSequence;
class AnimSequenceManager;
class AnimatedParamList;

// The frame rate and range of a load, and (as its base) the playback mapping its sequences
// and its animated geometry get.
struct FrameSettings : AnimPlayback {
    uint8_t animated = 0;  // the frame range covers more than one frame
    double secondsPerFrame = 1.0;
    double keyTimeFactor = 1.0;  // key time in the file times this is the stored key time

    // Seconds per frame and key-time factor from the output frame rate and the scene frame
    // rate. A rate that is not a positive number counts as absent: the output rate then
    // follows the scene rate, so the factor stays 1.
    void setFrameRates(double framesPerSecond, double sceneFrameRate);
};

// The scene frame rate of the units settings: frames_scale, else 1 / seconds_scale when that
// is above 1e-6, else 24. Values that are not positive numbers count as absent.
double sceneFrameRateOf(const double* framesScale, const double* secondsScale);

// What a conversion needs to register animated parameters.
struct AnimationContext {
    AnimSequenceManager* sequences = nullptr;
    AnimatedParamList* params = nullptr;
    const FrameSettings* settings = nullptr;
    const void* liveLink = nullptr;  // nothing is recorded while a live-link context is set
    double time = 0.0;

    bool recordsAnimation() const {
        return !liveLink && params && sequences && settings && settings->animated;
    }
};

// One registered parameter.
struct AnimatedParamLink {
    TsUtils::ZelkPluginParameter* parameter = nullptr;
    uint8_t hasPreTransform = 0;
    uint8_t hasPostTransform = 0;
    float preTransform[12] = {};  // matrix columns, then offset
    float postTransform[12] = {};
    int32_t valueType = 0;
    // An instancer's record whose transform (placed as at time 0) is read instead of
    // element 0; -1 for any other parameter. With a recordId of 0 or more the record is the
    // one of that instance id at each key (particles die and the list closes up), else the one
    // at that position.
    int32_t record = -1;
    int32_t recordId = -1;
    AnimSequence* sequence = nullptr;
    int32_t keyCursor = 0;
    AnimatedParamLink* next = nullptr;
};

// Destination kind of a plugin's sequences: 1 camera, 2 light (or TexSky), 4 node, 8 other.
int32_t animDestinationKind(TsUtils::ZelkPlugin* plugin);
// The parameter has more than one key.
bool isKeyedParam(TsUtils::ZelkPlugin* plugin, const char* name);
// W = T + D x (t - t0): an instancer record's transform T, given at its list's time t0, moved by
// its velocity D to time t; T itself at t0. The matrix in single precision, the offset in double.
TsUtils::Transform instanceAtTime(const TsUtils::Transform& T, const TsUtils::Transform& D, double t0,
                                  double t);

class AnimatedParamList {
public:
    static constexpr int32_t kBlockSize = 10000;

    AnimatedParamList() = default;
    ~AnimatedParamList() { reset(); }
    AnimatedParamList(const AnimatedParamList&) = delete;
    AnimatedParamList& operator=(const AnimatedParamList&) = delete;

    // The link of a parameter with more than one key, or null when it is not animated (or the
    // file is not). post and pre (may be null) apply to transform values. A record of 0 or
    // more reads that record of an instancer's list (matched by recordId when that is 0 or
    // more), and its sequence drives an object.
    AnimatedParamLink* addParam(TsUtils::ZelkPlugin* plugin, const char* name, AnimSequenceManager* sequences,
                                const FrameSettings& settings, int32_t valueType,
                                const TsUtils::Transform* postTransform,
                                const TsUtils::Transform* preTransform, int32_t record = -1,
                                int32_t recordId = -1);

    const TsUtils::Table<AnimatedParamLink*>& links() const { return m_links; }
    int32_t liveCount() const { return m_live; }
    // Forgets every link (their sequences no longer point back) and frees the blocks.
    void reset();

private:
    AnimatedParamLink* m_free = nullptr;
    int32_t m_live = 0;
    TsUtils::BlockPool<AnimatedParamLink> m_pool{kBlockSize};
    TsUtils::Table<AnimatedParamLink*> m_links{-1};
};

// Load progress: (user, text, current, total).
using AnimationProgressFn = void (*)(void* user, const char* text, int current, int total);

// Fills every registered sequence frame by frame, then clears the list. Returns the seconds
// it took (the scene statistics' animation time).
double loadAnimationFrames(AnimatedParamList& list, const FrameSettings& settings,
                           AnimationProgressFn progress, void* progressUser);

}  // namespace nebx
