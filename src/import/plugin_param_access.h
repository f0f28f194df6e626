// The import reads plugin parameters through the shared access of src/plugin_params; this
// name stays for the files that still include it here.
#pragma once

#include "src/plugin_params/plugin_param_access.h"
