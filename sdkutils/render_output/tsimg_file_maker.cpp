#include "sdkutils/render_output/tsimg_file_maker.h"

#include <mutex>

#include "sdkutils/render_output/ri_file_mt.h"

namespace TsUtils {

namespace {

TsimgMultiChannelFile* newTsimgFile() { return new RIFileMT(nullptr, 0); }

}  // namespace

void registerTsimgFileMaker() {
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    MultiChannelFileMakers makers = multiChannelFileMakers();
    if (makers.newTsimgFile == newTsimgFile) return;
    makers.newTsimgFile = newTsimgFile;
    setMultiChannelFileMakers(makers);
}

}  // namespace TsUtils
