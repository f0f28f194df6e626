#include "src/app/native_paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestrix {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The length of the well-formed UTF-8 sequence at p (at most n bytes), 0 when there is none;
// overlong forms, surrogates and code points above U+10FFFF are not well-formed.
int sequenceLength(const unsigned char* p, int n, char32_t& code) {
    const unsigned char b = p[0];
    if (b < 0x80) {
        code = b;
        return 1;
    }
    int length = 0;
    char32_t min = 0;
    if ((b & 0xE0) == 0xC0) {
        length = 2, code = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3, code = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4, code = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (n < length) return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace

QString pathFromBytes(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int n = bytes.size();
    for (int i = 0; i < n;) {
        char32_t code = 0;
        const int length = sequenceLength(p + i, n - i, code);
        if (length == 0) {
            out.append(QChar(char16_t(kEscapeBase + p[i])));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(code)));
            out.append(QChar(QChar::lowSurrogate(code)));
        } else {
            out.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return out;
}

QString pathFromBytes(const char* bytes) { return pathFromBytes(QByteArray(bytes ? bytes : "")); }

QByteArray pathToBytes(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    for (int i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out.append(char(c - kEscapeBase));
        } else if (QChar::isSurrogate(c)) {
            out.append('?');
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

QString pathBytesAsLatin1(QString path) {
    for (QChar& c : path)
        if (c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF)
            c = QChar(char16_t(c.unicode() - kEscapeBase));
    return path;
}

QString latin1AsPathBytes(QString path) {
    for (QChar& c : path)
        if (c.unicode() >= 0x80 && c.unicode() <= 0xFF) c = QChar(char16_t(c.unicode() + kEscapeBase));
    return path;
}

bool statPath(const QByteArray& path, PathStatus& status) {
    status = PathStatus();
    struct stat s;
    if (path.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    if (::stat(path.constData(), &s) != 0) return false;
    status.exists = true;
    status.regular = S_ISREG(s.st_mode);
    status.directory = S_ISDIR(s.st_mode);
    status.device = s.st_dev;
    status.inode = s.st_ino;
    return true;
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
