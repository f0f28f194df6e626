// The processor check that runs when the library is loaded, before its static initialisers:
// the library is built for SSE 4.1, and a processor without it gets a message instead of a
// crash on the first such instruction.
#pragma once

#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::Detail {

using ProcessorQuery = bool (*)();
// 0 when the processor has SSE 4.1. Otherwise -1, with the message shown once per process
// however many modules check (the mark is a private environment entry named after the pid).
VERRIN_API int checkProcessor(ProcessorQuery hasSse41);
// What the load runs: on refusal the process ends with exit status 1 after the message, as an
// ELF library cannot fail its own load.
VERRIN_API void runProcessorCheckAtLoad(ProcessorQuery hasSse41);

}  // namespace Verrin::Detail
