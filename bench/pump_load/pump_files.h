// pump_load --files: files sent in pieces between two processes over 127.0.0.1.
#pragma once

namespace pumpload {

// True for a file run's command line, or that of its peer process.
bool wantsFiles(int argc, char** argv);
int runFiles(int argc, char** argv);

}  // namespace pumpload
