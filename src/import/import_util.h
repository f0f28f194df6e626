// Small helpers that several import sources share: the plugin-name ones of every plugin reader.
#pragma once

#include <cstring>

#include "platform/zelk/zelk_plugin.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx::import_util {

using plugin_names::isType;
using plugin_names::nameOf;

}  // namespace nebx::import_util
