// The image-sequence settings of one bitmap texture, with the frame it is resolved for.
#pragma once

#include <cstdint>

namespace nebx {

struct ImageSequenceParams {
    int32_t currentFrame = 0;
    bool frameSequence = false;
    int32_t frameNumber = 0;
    int32_t frameOffset = 0;
    int32_t listStartFrame = 0;
    float listPlaybackRate = 1.0f;
    int32_t listEndCondition = 0;  // 0 loop, 1 ping-pong, 2 hold
};

}  // namespace nebx
