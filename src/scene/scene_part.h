// The base of the parts a Scene delegates to: the scene they were made for, and no copies
// (each part lives at one place in its scene).
#pragma once

namespace nebx {

class Scene;

class ScenePart {
public:
    explicit ScenePart(Scene& scene) : m_scene(scene) {}
    ScenePart(const ScenePart&) = delete;
    ScenePart& operator=(const ScenePart&) = delete;

protected:
    ~ScenePart() = default;

    Scene& m_scene;
};

}  // namespace nebx
