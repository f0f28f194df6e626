// Small helpers that the binding's editor sources share.
#pragma once

#include <QString>

#include "sdkutils/base/char_string.h"

namespace kestrix {

// A description's or a value's UTF-8 string as a widget's text.
inline QString utf8Text(const TsUtils::CharString& s) { return QString::fromUtf8(s.c_str()); }

}  // namespace kestrix
