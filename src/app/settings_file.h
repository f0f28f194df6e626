// The settings file "kestrix.ini": the device selection, the preferences and the main
// window's layout between runs, in Qt's INI format in the per-user settings folder.
#pragma once

#include <QString>

class QSettings;

namespace kestrix {

QString settingsFilePath();

// Writes the settings' changes to their file. Qt writes the whole file back, and a value it
// cannot read (of a type a newer version stores) as "@Invalid()": such values are put back as
// the file had them.
void syncKeepingUnreadValues(QSettings& settings);

}  // namespace kestrix
