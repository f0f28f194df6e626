// A message box that answers OK without showing anything, for tests that meet boxes they do not
// check.
#pragma once

#include "src/app/app_message_box.h"

namespace kestrix::testing {

inline int quietBox(QWidget*, const QString&, const QString&, int, AppMessageKind) { return kButtonOk; }

}  // namespace kestrix::testing
