// What a command list has recorded (CommandList::recording()), for the tests of the layers
// above that check whether a step recorded any work.
#pragma once

#include "platform/softgpu/detail/recording.h"
