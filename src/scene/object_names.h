// The reading of a name from a file or the system that the scene's tree holds.
#pragma once

#include "sdkutils/base/char_string.h"

namespace nebx {

// A name as the tree holds it: kept when it is UTF-8 already, else read as Latin-1 (an older
// exporter's name, a file name's bytes). The lists show and the changes file saves UTF-8.
TsUtils::CharString utf8ObjectName(const char* name);

}  // namespace nebx
