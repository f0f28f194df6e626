// What the scene's object-level edits take: how a new object is made, the sender of object
// moves to a connected live-link client, and the instance material reference of a
// material index.
#pragma once

#include <cstdint>

namespace nebx {

inline constexpr int32_t kInvalidMaterialIndex = 0x7FFFFFFF;

// The instance material reference of a material index: a scene material (0 to 0xFFFFFF),
// a complemented built-in index, or the "no material" kinds for what is out of range.
uint32_t materialReference(int32_t index);

struct ObjectCreationParams {
    int32_t parent = -1;    // -1: a top-level object
    uint8_t placing = 0;    // put in placing state after creation
    uint8_t temporary = 0;  // also listed among the temporary objects
};

// The second live-link protocol as the object moves reach it.
class ObjectMoveSender {
public:
    virtual ~ObjectMoveSender() = default;
    virtual bool serverRunning() = 0;
    // False when no client is connected or the name is empty; sending then stops.
    virtual bool sendObjectMoved(const char* name, const float translation[3]) = 0;
};

}  // namespace nebx
