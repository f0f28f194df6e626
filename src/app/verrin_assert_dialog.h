// VerrinLib's assert dialog in Qt: the report and the five buttons of the library's dialog
// model; the pressed button goes back to the library as its command. Off the GUI thread it
// presses "Dismiss", as the library's headless user does.
#pragma once

#include <cstdint>

namespace Verrin {
struct AssertDialogModel;
}

namespace kestrix {

int32_t showVerrinAssertDialog(const Verrin::AssertDialogModel& model);

}  // namespace kestrix
