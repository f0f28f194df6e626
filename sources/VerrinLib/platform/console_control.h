// The console's colours, its control keys and its width. Colours are written as escape
// sequences, also into files and pipes. The control handler answers SIGINT (Ctrl+C) as
// Interrupt and SIGTERM and SIGHUP (the terminal closing) as Terminate.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class ConsoleColor : int32_t { Default = 0, Green = 1, Yellow = 2, Red = 3 };
enum class ConsoleSignal : int32_t { Interrupt = 0, Terminate = 1 };

VERRIN_API void setConsoleColor(ConsoleColor color);
// One handler for the process, called on a thread of the library's, never inside the signal
// itself; replacing it waits for a call in progress. An empty function gives the signals their
// default actions back (Ctrl+C ends the process).
VERRIN_API void setConsoleControlHandler(Function<void(ConsoleSignal)> handler);
// Columns of the terminal on standard output; empty when standard output is no terminal.
VERRIN_API Optional<int32_t> getConsoleLineWidth();

namespace Detail {
// At unload: the default actions back, the handler's thread ended and the function released.
void releaseConsoleControlHandler();
}  // namespace Detail

}  // namespace Verrin
