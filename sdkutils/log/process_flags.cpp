/*
 * Holds the storage of both flags, off until something sets them.
 */
#include "sdkutils/log/process_flags.h"

namespace kestrix {
bool consoleMode = false;
bool suppressMessageBoxes = false;
}  // namespace kestrix
