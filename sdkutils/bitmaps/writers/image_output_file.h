// The file an image saver writes: the base library's whole-or-nothing output file, under
// the name the savers know it by.
#pragma once

#include "sdkutils/base/output_file.h"

namespace TsUtils {

using ImageOutputFile = OutputFile;

}  // namespace TsUtils
