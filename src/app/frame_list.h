// Frame lists and sequence frame files: which frames a sequence job renders and the file each
// one is written to.
#pragma once

#include <QString>
#include <vector>

#include "sdkutils/base/char_string.h"

namespace kestrix {

struct OfflineRenderTaskInfo;

// The largest frame number a frame list may hold.
inline constexpr int kMaxListFrame = 10000000;

// Reads a frame-list text ("1-5, 9"; blanks ignored, ranges given either way round) into the
// job: the canonical text of the union of its frames ("1-5,9"), first and last frame, frame
// count, step 1. False, leaving the job alone, for an empty item, a negative or unreadable
// number or a frame above kMaxListFrame.
bool parseFrameList(OfflineRenderTaskInfo& job, const QString& text);

// Frames first, first + step, ... up to last at the most.
struct FrameRun {
    int first, last, step;
};

// The frames a sequence job renders: its list's runs (a step of 1), else its range at its step.
// None for a list that does not read.
std::vector<FrameRun> sequenceFrameRuns(const OfflineRenderTaskInfo& job);

// Whether two sequence jobs render a frame in common, which under one name both write.
bool sequencesShareAFrame(const OfflineRenderTaskInfo& a, const OfflineRenderTaskInfo& b);

// Keeps the frames of a sequence job from lo to hi: a list keeps its frames there; a range
// starts on the first frame of its step at or after lo (the frames it would have rendered, not
// new ones between them) and ends at hi at the latest. The count, and the one-frame mark, follow.
// False, leaving the job alone, when no frame is left.
bool cutSequenceFrames(OfflineRenderTaskInfo& job, int lo, int hi);

// The file of one sequence frame: the frame in place of a frame tag or counter of the file
// name (shot.%04d.png at 12 gives shot.0012.png), else ".%05d" with the frame before the
// extension after the file name's last "." (shot.png gives shot.00012.png), or appended
// without one.
TsUtils::CharString frameFileName(const TsUtils::CharString& path, int frame);

}  // namespace kestrix
