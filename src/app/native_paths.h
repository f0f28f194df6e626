// Paths are bytes on Linux, not always UTF-8. The command line's paths travel inside QStrings
// (the option parser needs them), so bytes that are not UTF-8 are carried as the lone
// surrogates U+DC80 to U+DCFF and turned back into the same bytes at the file system. Qt's own
// conversions (QString::fromUtf8, QFile::decodeName) replace such bytes with U+FFFD instead.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>

#include "sdkutils/base/files.h"

namespace kestrix {

// UTF-8 sequences become their characters; every other byte b becomes U+DC00 + b.
QString pathFromBytes(const QByteArray& bytes);
QString pathFromBytes(const char* bytes);
// The inverse: characters as UTF-8, the escapes as their bytes. A lone surrogate that is no
// escape becomes '?'.
QByteArray pathToBytes(const QString& path);
// The path as a user reads it (a title, a UTF-8 text file): the escaped bytes by their Latin-1
// reading. It names the file no more; latin1AsPathBytes turns such a reading back.
QString pathBytesAsLatin1(QString path);
QString latin1AsPathBytes(QString path);

// The file's status through the bytes of the path (stat follows links); false with errno set.
using TsUtils::PathStatus;
bool statPath(const QByteArray& path, PathStatus& status);

// The folder part of a path ("." for a bare name, "/" for a file at the root).
QByteArray folderOfPath(const QByteArray& path);

// strerror's text for the error number, independent of the locale.
std::string systemErrorText(int error);

}  // namespace kestrix
