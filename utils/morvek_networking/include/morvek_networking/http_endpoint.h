// HTTP server endpoints: the rules their paths follow.
#pragma once

#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {

// A pump endpoint path begins and ends in "/" and has something else between: the server root
// stays free for other endpoints. -815 naming the path otherwise.
MORVEK_API mvbool validatePumpEndpointPath(Err& err, const char* path);

}  // namespace Morvek
