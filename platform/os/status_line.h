// The status line of a console program: one line on the terminal of standard error that is
// rewritten in place (a render job's progress). Text for standard output that reaches the
// same terminal clears the line first and draws it again after, so that the two never
// share a line.
#pragma once

#include <string>

namespace kxos {

// Draws `text` (no line end) as the status line, in place of the one drawn before. Only for
// a standard error that is a terminal: the caller decides.
void showStatusLine(const std::string& text);
// Clears the status line if one is drawn; the next text starts at the line's beginning.
void clearStatusLine();
// Writes `text` (whole lines) to standard output and flushes it. When a status line is drawn on the
// terminal standard output writes to, it is cleared before and drawn again after.
void writeConsoleText(const char* text);

}  // namespace kxos
