// The scene's animation state: the sequences of the loaded files, the lists of what they
// drive (per instance, group objects, cameras) and the instances whose geometry is loaded
// again per frame (anim_destinations.h), each made by the first load that needs it; whether
// animation is on, the scene time, and what changed since the last dynamic update.
#pragma once

#include <cstdint>
#include <memory>

#include "src/scene/scene_flag.h"

namespace nebx {

class AnimSequenceManager;
struct AnimatedGeometryRegistry;
struct SceneAnimDestinations;
namespace testing {
struct SceneInternals;
}

class SceneAnimationState {
public:
    AnimSequenceManager* animation() const { return m_animation.get(); }
    // Shared by what holds sequences of it beyond the scene's lists (the lights).
    const std::shared_ptr<AnimSequenceManager>& sharedAnimation() const { return m_animation; }
    SceneAnimDestinations* animDestinations() const { return m_destinations.get(); }
    AnimatedGeometryRegistry* animatedGeometry() const { return m_geometry.get(); }
    void setAnimation(std::shared_ptr<AnimSequenceManager> sequences) { m_animation = std::move(sequences); }
    void setAnimDestinations(std::shared_ptr<SceneAnimDestinations> d) { m_destinations = std::move(d); }
    void setAnimatedGeometry(std::shared_ptr<AnimatedGeometryRegistry> g) { m_geometry = std::move(g); }
    // Forgets the sequences, their destinations and the animated geometry: what they drive
    // went with the scene's content.
    void releaseSequences() {
        m_animation.reset();
        m_destinations.reset();
        m_geometry.reset();
    }

    uint8_t animationEnabled() const { return m_enabled; }
    void setAnimationEnabled(uint8_t enabled) { m_enabled = enabled; }
    // The current scene time in seconds and the rate of its animation frames.
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds) { m_currentTime = seconds; }
    float framesPerSecond() const { return m_framesPerSecond; }
    void setFramesPerSecond(float fps) { m_framesPerSecond = fps; }

    // The last evaluation changed something; an animated shading graph needs a fresh
    // accumulation. Each take* returns the flag and clears it.
    uint8_t animationChanged() const { return m_changed; }
    void markAnimationChanged() { m_changed = 1; }
    bool takeAnimationChanged() { return takeFlag(m_changed); }
    uint8_t animatedGraphsChanged() const { return m_graphsChanged; }
    void markAnimatedGraphsChanged() { m_graphsChanged = 1; }
    bool takeAnimatedGraphsChanged() { return takeFlag(m_graphsChanged); }
    // Whether any shading graph is animated, asked again after the graph list changed.
    void markGraphListChanged() { m_graphListChanged = 1; }
    bool takeGraphListChanged() { return takeFlag(m_graphListChanged); }
    uint8_t anyGraphAnimated() const { return m_anyGraphAnimated; }
    void setAnyGraphAnimated(bool animated) { m_anyGraphAnimated = animated ? 1 : 0; }

    // What Scene::clear leaves: animation off at time 0, nothing changed, no sequences.
    void clear() {
        m_enabled = m_changed = m_graphsChanged = 0;
        m_currentTime = 0;
        releaseSequences();
    }

private:
    friend struct testing::SceneInternals;
    std::shared_ptr<AnimSequenceManager> m_animation;
    std::shared_ptr<SceneAnimDestinations> m_destinations;
    std::shared_ptr<AnimatedGeometryRegistry> m_geometry;
    uint8_t m_enabled = 0, m_changed = 0, m_graphsChanged = 0;
    uint8_t m_graphListChanged = 0, m_anyGraphAnimated = 0;
    double m_currentTime = 0;
    float m_framesPerSecond = 24;
};

}  // namespace nebx
