// The per-geometry constant block as the ray-tracing shaders read it (g_constdata); its
// layout lives with the other shader-visible records.
#pragma once

#include "Data/records/geometry.h"
#include "Data/records/registers.h"
