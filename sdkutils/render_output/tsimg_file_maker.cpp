/*
 * Installs a factory that returns a new RIFileMT on each call and keeps no pointer to it.
 */
#include "sdkutils/render_output/tsimg_file_maker.h"

#include "sdkutils/render_output/ri_file_mt.h"

namespace TsUtils {

namespace {

TsimgMultiChannelFile* newTsimgFile() { return new RIFileMT(nullptr, 0); }

}  // namespace

void registerTsimgFileMaker() {
    changeMultiChannelFileMakers([](MultiChannelFileMakers& makers) { makers.newTsimgFile = newTsimgFile; });
}

}  // namespace TsUtils
