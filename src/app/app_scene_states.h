// The scene states' former header, for the parts that still include it.
#pragma once

#include "src/app/scene_states_controller.h"
