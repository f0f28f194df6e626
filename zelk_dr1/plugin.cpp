// The transport plug-in's entry points join this file with the render client and server; the
// network layer itself is in transport/.
#include "zelk_dr1/transport/frame.h"

namespace zdr {

// Keeps the frame code linked into the plug-in until the entry points use it.
[[maybe_unused]] static const auto kFrameOverheadCheck = frameSize(0);

}  // namespace zdr
