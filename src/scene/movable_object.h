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

private:
    int32_t m_kind;
};

}  // namespace nebx
