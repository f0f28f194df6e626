// Offline render jobs: the frame lists and frame files they use, and the hosts they watch.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "src/app/frame_list.h"

namespace kestrix {

// The executable base name is one of the content-creation hosts' (letter case ignored).
bool isHostProcessName(const std::string& baseName);

}  // namespace kestrix
