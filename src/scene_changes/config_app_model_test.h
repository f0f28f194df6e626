// Test support: the application stand-in the tests of the scene-changes file read and write
// through, shared with its fuzzer.
#pragma once

#include "src/scene_changes/config_app_model.h"
