// The base of the objects that the scene-object tree moves.
#pragma once

#include <cstdint>

namespace nebx {

// Kind 1 lights, kind 2 scatter objects.
class MovableObject {
public:
    explicit MovableObject(int32_t kind) : m_kind(kind) {}
    virtual ~MovableObject() = default;
    int32_t movableKind() const { return m_kind; }
    // A copy registered under a new object index and instance; flag 1 when the user clones,
    // 0 when clones are restored from a file. Null when the kind cannot be copied.
    virtual MovableObject* clone(int32_t index, int32_t instanceId, int32_t flag) { return nullptr; }

private:
    int32_t m_kind;
};

}  // namespace nebx
