// Frame lists and sequence frame files: which frames a sequence job renders and the file each
// one is written to.
#pragma once

#include <QString>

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

// The file of one sequence frame: ".%05d" with the frame goes before the extension after the
// file name's last "." (shot.png at 12 gives shot.00012.png), or is appended without one.
TsUtils::CharString frameFileName(const TsUtils::CharString& path, int frame);

}  // namespace kestrix
