// The camera panel's groups as the scene-changes file keeps them.
#pragma once

#include <vector>

namespace nebx {
struct CameraGroupRecord;
}

namespace kestrix {

class TamiroCameraGroupsList;

// Replaces records by the panel's groups, in order.
void fillCameraGroupRecords(const TamiroCameraGroupsList& panel, std::vector<nebx::CameraGroupRecord>& records);
// The groups of a file whose cameras were just added; the choosers show their states' names
// once the rest of the file (its scene states) is read.
void restoreCameraGroupRecords(TamiroCameraGroupsList& panel, const std::vector<nebx::CameraGroupRecord>& records);

}  // namespace kestrix
