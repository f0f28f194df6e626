// Offline render jobs: the frame lists and frame files they use, and the hosts they watch.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "src/app/frame_list.h"

namespace nebx {
class AnimationGroupParallel;
}

namespace kestrix {

// The executable base name is one of the content-creation hosts' (letter case ignored).
bool isHostProcessName(const std::string& baseName);

// The warning of a sequence from start to end whose frames before first or after last, the
// scene's animation, are not rendered.
std::string framesOutsideAnimation(int start, int end, int first, int last);

// Moves the timeline to a sequence's frame: the job counts frames at the sequence's rate, which
// the render setup may have set apart from the timeline's; the timeline then takes the frame's time.
void moveTimelineToSequenceFrame(nebx::AnimationGroupParallel& tracks, int frame, double fps, bool force);

}  // namespace kestrix
