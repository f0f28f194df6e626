#include "src/lights/light_conversion.h"

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/log/log.h"

namespace nebx {

bool skipLight(Scene&, TsUtils::ZelkPlugin* light, TssceneLoad&) {
    logDev("Light conversion is not available: plug-in %s skipped.",
           light ? TsUtils::getPluginTypeName(light) : "");
    return false;
}

}  // namespace nebx
