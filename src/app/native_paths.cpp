#include "src/app/native_paths.h"

#include <cstring>

#include "sdkutils/base/text_convert.h"

namespace kestrix {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

}  // namespace

QString pathFromBytes(const QByteArray& bytes) {
    const std::u16string text =
        TsUtils::utf16FromPathBytes(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString(reinterpret_cast<const QChar*>(text.data()), int(text.size()));
}

QString pathFromBytes(const char* bytes) { return pathFromBytes(QByteArray(bytes ? bytes : "")); }

QByteArray pathToBytes(const QString& path) {
    const std::string bytes = TsUtils::pathBytesFromUtf16(
        std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()), size_t(path.size())));
    return QByteArray(bytes.data(), int(bytes.size()));
}

QString pathBytesAsLatin1(QString path) {
    TsUtils::pathBytesAsLatin1(reinterpret_cast<char16_t*>(path.data()), size_t(path.size()));
    return path;
}

QString latin1AsPathBytes(QString path) {
    for (QChar& c : path)
        if (c.unicode() >= 0x80 && c.unicode() <= 0xFF) c = QChar(char16_t(c.unicode() + kEscapeBase));
    return path;
}

bool statPath(const QByteArray& path, PathStatus& status) {
    return TsUtils::statPath(path.constData(), status);
}

QByteArray folderOfPath(const QByteArray& path) {
    const int slash = path.lastIndexOf('/');
    if (slash < 0) return ".";
    if (slash == 0) return "/";
    return path.left(slash);
}

std::string systemErrorText(int error) {
    const char* text = strerrordesc_np(error);
    return text ? text : "Unknown error " + std::to_string(error);
}

}  // namespace kestrix
