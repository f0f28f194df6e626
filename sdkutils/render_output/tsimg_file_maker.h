// Makes the multi-channel savers write tsimg files: registers the threaded tsimg file as
// their tsimg file maker, keeping the other makers as they are.
#pragma once

namespace TsUtils {

void registerTsimgFileMaker();

}  // namespace TsUtils
