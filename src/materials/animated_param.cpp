/*
 * Copies animated plugin parameters into the keys of sequences. addParam links a parameter that
 * has more than one key to a new sequence, and loadAnimationFrames later goes through the links
 * twice: first to set and sort the key times, then frame by frame to read the values and report
 * progress. Afterwards the links are dropped and the sequences remain with their manager. Key
 * times are stored in output frames while the parameters are read in scene frames, and
 * keyTimeFactor leads from one to the other.
 */
#include "src/materials/animated_param.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/zelk/interface_ids.h"
#include "platform/zelk/plugin_parameter.h"
#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/string_format.h"
#include "sdkutils/log/log.h"
#include "src/keyframes/anim_sequence.h"
#include "src/materials/plugin_params.h"

namespace nebx {

using TsUtils::ZelkAnimatedParamInterface;
using TsUtils::ZelkPlugin;
using TsUtils::ZelkPluginParameter;

namespace {

bool isRate(double value) { return std::isfinite(value) && value > 0.0; }

ZelkAnimatedParamInterface* keysOf(ZelkPluginParameter* parameter) {
    return parameter ? static_cast<ZelkAnimatedParamInterface*>(
                           parameter->newInterface(TsUtils::kAnimatedParamInterfaceID))
                     : nullptr;
}

// Matrix columns then offset, narrowed to float.
void toFloats(const TsUtils::Transform& t, float out[12]) {
    for (int i = 0; i < 9; ++i) out[i] = t.matrix.m[i];
    for (int i = 0; i < 3; ++i) out[9 + i] = float(t.offset[i]);
}

bool isIdentity(const float t[12]) {
    static const float kIdentity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 12; ++i)
        if (t[i] != kIdentity[i]) return false;
    return true;
}

// a * b: matrix product, offset a.m * b.offset + a.offset.
void multiply(const float a[12], const float b[12], float out[12]) {
    // readValue passes out as one of the factors as well, so the product is built in r and copied
    // at the end.
    float r[12];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            r[3 * c + row] = a[row] * b[3 * c] + a[3 + row] * b[3 * c + 1] + a[6 + row] * b[3 * c + 2];
    for (int row = 0; row < 3; ++row)
        r[9 + row] = a[row] * b[9] + a[3 + row] * b[10] + a[6 + row] * b[11] + a[9 + row];
    std::memcpy(out, r, sizeof r);
}

// The positions of one list's records by instance id at one key, made when a record is not
// where it was at time 0; an id that occurs twice maps to -1.
struct RecordPositions {
    ZelkPluginParameter* parameter = nullptr;
    double time = 0.0;
    std::unordered_map<int32_t, int32_t> byId;

    // The map holds one list at one time and is rebuilt when either changes. Element 0 is the
    // list's time, so records start at 1. Records with ids 7, 9 and 7 give id 9 the position 2 and
    // id 7 the value -1, as it cannot be told which one is meant.
    int32_t find(ZelkPluginParameter& p, int32_t id, double t) {
        if (parameter != &p || time != t) {
            parameter = &p;
            time = t;
            byId.clear();
            const int32_t n = p.getCount(t);
            for (int32_t k = 1; k < n; ++k) {
                if (p.beginList(k, t) && p.getCount(t) >= 3) {
                    const auto added = byId.emplace(p.getInt(0, t), k);
                    if (!added.second) added.first->second = -1;
                }
                p.endList();
            }
        }
        const auto it = byId.find(id);
        return it == byId.end() ? -1 : it->second;
    }
};

// The world transform of the link's record at time t, as the load places it: its transform
// moved by its velocity from the list's time (element 0) to t. False when the list has no such
// record.
bool readRecordTransform(ZelkPluginParameter& p, const AnimatedParamLink& link, double t, float out[12],
                         RecordPositions& positions) {
    const double t0 = p.getDouble(0, t);
    int32_t record = link.record;
    // The first try looks where the record was at time 0, the second where the map finds its id. A
    // link without an id (recordId below 0) takes whatever record is at its position and gets no
    // second try.
    for (int tries = 0; tries < 2; ++tries) {
        const bool open = p.beginList(record, t) && p.getCount(t) >= 3;
        const bool ours = open && (link.recordId < 0 || p.getInt(0, t) == link.recordId);
        // This must come before endList: the indices count within the open record, 0 for the id, 1
        // for the transform and 2 for its velocity.
        if (ours) toFloats(instanceAtTime(p.getTransform(1, t), p.getTransform(2, t), t0, t), out);
        p.endList();
        if (ours) return true;
        if (link.recordId < 0 || tries > 0) return false;
        // Not where it was at time 0: records died or came in another order.
        record = positions.find(p, link.recordId, t);
        if (record < 0) return false;
    }
    return false;
}

// The parameter's value at time t, element 0 (or the link's record), by the link's value type.
// False when the record is not in the list at t.
bool readValue(const AnimatedParamLink& link, double t, AnimValue& out, RecordPositions& positions) {
    ZelkPluginParameter& p = *link.parameter;
    switch (link.valueType) {
        case kAnimInt:
            out.i = p.getInt(0, t);
            break;
        case kAnimFloat:
            out.f[0] = p.getFloat(0, t);
            break;
        case kAnimVector: {
            const TsUtils::Vector v = p.getVector(0, t);
            out.f[0] = v.x, out.f[1] = v.y, out.f[2] = v.z;
            break;
        }
        case kAnimColor: {
            const TsUtils::Color c = p.getColor(0, t);
            out.f[0] = c.r, out.f[1] = c.g, out.f[2] = c.b;
            break;
        }
        case kAnimAColor: {
            const TsUtils::AColor c = p.getAColor(0, t);
            out.f[0] = c.r, out.f[1] = c.g, out.f[2] = c.b, out.f[3] = c.a;
            break;
        }
        case kAnimMatrix: {
            const TsUtils::Matrix m = p.getMatrix(0, t);
            std::memcpy(out.f, &m, sizeof m);
            break;
        }
        case kAnimTransform:
            if (link.record >= 0) {
                if (!readRecordTransform(p, link, t, out.f, positions)) return false;
            } else {
                toFloats(p.getTransform(0, t), out.f);
            }
            // The result is post * value * pre, so the pre-transform acts on a point first. A
            // transform found to be the identity is not flagged, which spares the product.
            if (link.hasPreTransform) multiply(out.f, link.preTransform, out.f);
            if (link.hasPostTransform) multiply(link.postTransform, out.f, out.f);
            break;
        case kAnimString: {
            const char* s = p.getString(0, t);
            out.hasText = s != nullptr;
            out.text = s ? TsUtils::CharString(s) : TsUtils::CharString();
            break;
        }
        case kAnimFloatArray: {
            out.array = p.getFloatList(t);
            // Without a ready float list the elements are read singly; a count of -1 is taken as a
            // single value and gives an array of one, other negative counts give an empty one.
            if (out.array.count() == 0) {
                int32_t n = p.getCount(t);
                if (n == -1) n = 1;
                if (n < 0) n = 0;
                out.array.allocate(n);
                for (int32_t i = 0; i < out.array.count(); ++i) out.array.data()[i] = p.getFloat(i, t);
            }
            break;
        }
        default:
            break;
    }
    return true;
}

}  // namespace

// A rate that is not finite and positive falls back: the scene's to 24, the output's to the
// scene's. With 48 output frames for a scene of 24, keyTimeFactor is 2, and a key at scene frame
// 10 lands on 20.
void FrameSettings::setFrameRates(double framesPerSecond, double sceneFrameRate) {
    const double scene = isRate(sceneFrameRate) ? sceneFrameRate : 24.0;
    const double output = isRate(framesPerSecond) ? framesPerSecond : scene;
    secondsPerFrame = 1.0 / output;
    keyTimeFactor = output / scene;
}

// The frames scale wins if it is usable; otherwise the seconds scale is inverted, so 0.04 gives
// 25. The 1e-6 limit keeps a tiny scale from becoming a huge rate.
double sceneFrameRateOf(const double* framesScale, const double* secondsScale) {
    if (framesScale && isRate(*framesScale)) return *framesScale;
    if (secondsScale && std::isfinite(*secondsScale) && *secondsScale > 1e-6) return 1.0 / *secondsScale;
    return 24.0;
}

// The kinds are single bits, which the mask of AnimSequenceManager::evaluate selects. The first
// match decides, so a plugin that offers both a light and a node interface is 2.
int32_t animDestinationKind(ZelkPlugin* plugin) {
    auto* desc = plugin ? static_cast<TsUtils::ZelkPluginDesc*>(plugin->getPluginDesc()) : nullptr;
    auto offers = [&](uint64_t id) {
        return (desc && desc->hasInterface(id)) || (plugin && plugin->newInterface(id) != nullptr);
    };
    if (offers(TsUtils::kRenderViewInterfaceID) || offers(TsUtils::kSettingsInterfaceID) ||
        offers(TsUtils::kCameraInterfaceID))
        return 1;
    if (offers(TsUtils::kLightInterfaceID) || std::strcmp(params::typeName(plugin), "TexSky") == 0) return 2;
    if (offers(TsUtils::kNodeInterfaceID)) return 4;
    return 8;
}

// Moves T along D, a rate per unit of time: an offset of 10 with a D of 2, from t0 = 5 to t = 7,
// gives 14. At t0 itself T is returned without any arithmetic.
TsUtils::Transform instanceAtTime(const TsUtils::Transform& T, const TsUtils::Transform& D, double t0,
                                  double t) {
    if (t == t0) return T;
    TsUtils::Transform W;
    const double dt = t - t0;
    const float f = float(dt);
    for (int i = 0; i < 9; ++i) W.matrix.m[i] = T.matrix.m[i] + D.matrix.m[i] * f;
    for (int i = 0; i < 3; ++i) W.offset[i] = T.offset[i] + D.offset[i] * dt;
    return W;
}

bool isKeyedParam(ZelkPlugin* plugin, const char* name) {
    if (!plugin || !name) return false;
    ZelkAnimatedParamInterface* keys = keysOf(plugin->getParameter(name));
    return keys && keys->keyCount() > 1;
}

// Gives null when there is nothing to animate: no plugin, name or key interface, settings without
// animation, or fewer than two keys.
AnimatedParamLink* AnimatedParamList::addParam(ZelkPlugin* plugin, const char* name,
                                               AnimSequenceManager* sequences, const FrameSettings& settings,
                                               int32_t valueType, const TsUtils::Transform* postTransform,
                                               const TsUtils::Transform* preTransform, int32_t record,
                                               int32_t recordId) {
    if (!plugin || !name || !settings.animated) return nullptr;
    ZelkPluginParameter* parameter = plugin->getParameter(name);
    ZelkAnimatedParamInterface* keys = keysOf(parameter);
    if (!keys || keys->keyCount() <= 1) return nullptr;
    // An instancer's records place objects: the objects' switch of the timeline drives them.
    const int32_t kind = record >= 0 ? 4 : animDestinationKind(plugin);

    // A reused link may still carry its old values, so it is set back to the defaults below before
    // anything is stored.
    AnimatedParamLink* link = m_free;
    if (link)
        m_free = link->next;
    else
        link = m_pool.allocate();
    *link = AnimatedParamLink();
    ++m_live;
    m_links.add(link);
    link->parameter = parameter;
    if (preTransform) {
        toFloats(*preTransform, link->preTransform);
        link->hasPreTransform = !isIdentity(link->preTransform);
    }
    if (postTransform) {
        toFloats(*postTransform, link->postTransform);
        link->hasPostTransform = !isIdentity(link->postTransform);
    }
    link->valueType = valueType;
    link->record = record;
    link->recordId = record >= 0 ? recordId : -1;
    link->sequence = sequences ? sequences->createSequence(kind, valueType) : nullptr;
    if (AnimSequence* s = link->sequence) {
        s->playback = settings;
        // If the sequence is deleted before the load, its destructor nulls link->sequence through
        // this pointer, and loadAnimationFrames then skips the link.
        s->ownerLink = &link->sequence;
    }
    link->keyCursor = 0;
    return link;
}

void AnimatedParamList::reset() {
    // The links' memory is about to go while the sequences may live on; one that still pointed
    // back would write into freed memory from its destructor.
    for (AnimatedParamLink* link : m_links)
        if (link->sequence) link->sequence->ownerLink = nullptr;
    m_links.freeMem();
    m_pool.clear();
    m_free = nullptr;
    m_live = 0;
}

double loadAnimationFrames(AnimatedParamList& list, const FrameSettings& settings,
                           AnimationProgressFn progress, void* progressUser) {
    const auto started = std::chrono::steady_clock::now();
    ::logDev("Loading animation...");
    // Stored key times are scene times multiplied by k; the second pass divides by k again before
    // it asks the parameter.
    const double k = isRate(settings.keyTimeFactor) ? settings.keyTimeFactor : 1.0;
    const TsUtils::Table<AnimatedParamLink*>& links = list.links();

    double smallest = std::numeric_limits<float>::max();
    double largest = std::numeric_limits<float>::lowest();
    bool seen = false;
    for (AnimatedParamLink* link : links) {
        AnimSequence* s = link->sequence;
        if (!s) continue;
        link->keyCursor = 0;
        ZelkAnimatedParamInterface* keys = keysOf(link->parameter);
        if (!keys) continue;
        const int32_t n = keys->keyCount();
        s->resize(n);
        for (int32_t i = 0; i < n; ++i) {
            const double t = keys->keyTime(i);
            s->setKeyTime(i, t * k);
            smallest = std::min(smallest, t);
            largest = std::max(largest, t);
            seen = true;
        }
        // Sorting comes before any value is read, because the second pass walks the keys in
        // ascending time and reads each value at its sorted time.
        s->completeKeys();
    }

    if (seen) {
        // Keys from 0.5 to 3.2 give frames 0 to 4, five steps of progress. These are scene frames,
        // as smallest and largest were taken before scaling.
        const int32_t first = int32_t(std::floor(smallest));
        const int32_t last = int32_t(std::ceil(largest));
        char text[1024];
        RecordPositions positions;
        for (int32_t f = first; f <= last; ++f) {
            // Frame f takes the keys up to f + 1. With k = 2, frame 0 reads stored times up to 2,
            // which are scene times up to 1; the 1e-6 absorbs rounding. The last frame's limit
            // lies past the largest key, so no key is left over.
            const double limit = double(f + 1) * k + 1e-6;
            for (AnimatedParamLink* link : links) {
                AnimSequence* s = link->sequence;
                if (!s) continue;
                // The cursor stays where the previous frame left it, so a key is read in one frame
                // only.
                while (link->keyCursor < s->keyCount() && s->keyTime(link->keyCursor) <= limit) {
                    const int32_t i = link->keyCursor;
                    // A record missing from a key holds where it was (its instance exists as at
                    // time 0).
                    if (!readValue(*link, s->keyTime(i) / k, s->keyValue(i), positions)) {
                        // The cursor moves upwards, so key i - 1 already has its value; the first
                        // key has none before it and asks for time 0 instead.
                        if (i > 0)
                            s->keyValue(i) = s->keyValue(i - 1);
                        else
                            readValue(*link, 0.0, s->keyValue(i), positions);
                    }
                    ++link->keyCursor;
                }
            }
            const int current = f - first + 1, total = last - first + 1;
            if (progress) {
                TsUtils::formatString(text, sizeof text, "Loaded animation frame %d of %d", current, total);
                progress(progressUser, text, current, total);
            }
        }
    }

    for (AnimatedParamLink* link : links)
        if (link->sequence) link->sequence->ownerLink = nullptr;
    // This frees the links, so pointers that addParam returned are dead after the load.
    list.reset();

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ::logDev("Animation loaded in %.2f seconds.", seconds);
    return seconds;
}

}  // namespace nebx
