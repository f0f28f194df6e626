// Small helpers that the application's sources share.
#pragma once

#include <QCoreApplication>
#include <QString>

#include "sdkutils/base/char_string.h"

namespace kestrix {

// The application's texts outside its classes, translated in the "TamiroApp" context.
inline QString trApp(const char* text) { return QCoreApplication::translate("TamiroApp", text); }

// All of the string's bytes as UTF-8, embedded zeros included.
inline QString toQString(const TsUtils::CharString& text) {
    return QString::fromUtf8(text.view().data(), static_cast<int>(text.view().size()));
}

}  // namespace kestrix
