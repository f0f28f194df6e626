#include "platform/zelk/tsscene_writer.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/os/text_escape.h"
#include "platform/os/win_errors.h"
#include "platform/zelk/tsscene_document.h"
#include "platform/zelk/tsscene_hex.h"
#include "platform/zelk/value.h"
#include "platform/zelk/value_param.h"
#include "sdkutils/base/system_reason.h"

namespace TsUtils {

namespace {

constexpr const char* kWriterLocation = "TsUtils::TsSceneWriter::write";

bool isBareNameChar(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '@' || c == '|' || c == '.' || c == '-' || c == '$' || c == '#';
}

// True when the text would read as a number rather than as a name.
bool looksLikeNumber(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i + 2 < s.size() + 0 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        size_t j = i + 2;
        if (j >= s.size()) return false;
        for (; j < s.size(); ++j)
            if (!std::isxdigit(static_cast<unsigned char>(s[j]))) return false;
        return true;
    }
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        size_t e = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j, ++e;
        if (e) i = j;
    }
    return i == s.size();
}

// Number text that the parser reads as a float (a fraction or an exponent is always there).
void appendReal(std::string& out, const char* text, size_t n) {
    std::string_view s(text, n);
    if (s == "inf") {
        out += "1e999";
        return;
    }
    if (s == "-inf") {
        out += "-1e999";
        return;
    }
    if (s.find_first_of("nN") != std::string_view::npos) {
        // No syntax holds a NaN; it is written as zero.
        out += "0.0";
        return;
    }
    out.append(text, n);
    if (s.find_first_of(".eE") == std::string_view::npos) out += ".0";
}

bool hasNaN(const float* f, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (std::isnan(f[i])) return true;
    return false;
}

void writeInt(int32_t v, std::string& out) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, static_cast<size_t>(r.ptr - buf));
}

template <class T>
void writeHexArray(const char* word, const SharedArray<T>& a, std::string& out) {
    out += word;
    out += "(\"";
    size_t bytes = static_cast<size_t>(a.count()) * sizeof(T);
    size_t at = out.size();
    out.resize(at + 2 * bytes);
    encodeHex(a.data(), bytes, out.data() + at);
    out += "\")";
}

// word(a0, a1, ...), each element written by write(element, out).
template <class T, class Write>
void writeTextList(const char* word, const SharedArray<T>& a, Write write, std::string& out) {
    out += word;
    out += '(';
    for (int32_t i = 0; i < a.count(); ++i) {
        if (i) out += ", ";
        write(a[i], out);
    }
    out += ')';
}

void writeVectorBody(const float* v, int n, std::string& out) {
    out += '(';
    for (int k = 0; k < n; ++k) {
        if (k) out += ", ";
        TsSceneWriter::writeFloat(v[k], out);
    }
    out += ')';
}

// A value of vector type T as name(first count floats of it).
template <class T>
void writeVectorValue(const ZelkValue& v, const char* name, float T::*first, int count, std::string& out) {
    T x;
    v.get(x);
    out += name;
    writeVectorBody(&(x.*first), count, out);
}

}  // namespace

bool TsSceneWriter::isBareName(const char* name) {
    if (!name || !*name) return false;
    std::string_view s(name);
    if (s == "true" || s == "false" || looksLikeNumber(s)) return false;
    if (!isBareNameChar(static_cast<unsigned char>(s.front())) ||
        !isBareNameChar(static_cast<unsigned char>(s.back())))
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (isBareNameChar(c)) continue;
        if (c == ':' && isBareNameChar(static_cast<unsigned char>(s[i + 1])) &&
            isBareNameChar(static_cast<unsigned char>(s[i - 1])))
            continue;
        return false;
    }
    // A leading "interpolate" followed by nothing else is fine: it only opens keys before '('.
    return true;
}

void TsSceneWriter::writeString(const char* text, std::string& out) {
    out += '"';
    kxos::appendEscaped(out, text ? text : "", kxos::EscapeStyle::kNamedAndHexControls);
    out += '"';
}

void TsSceneWriter::writeFloat(float v, std::string& out) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    appendReal(out, buf, static_cast<size_t>(r.ptr - buf));
}

void TsSceneWriter::writeDouble(double v, std::string& out) {
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    appendReal(out, buf, static_cast<size_t>(r.ptr - buf));
}

ErrorCode TsSceneWriter::writeValue(const ZelkValue& v, std::string& out) const {
    using K = ZelkValue::Kind;
    switch (v.kind()) {
        case K::None:
            return makeError(kWriterLocation, 13, "a parameter without value cannot be written");
        case K::Int: {
            int32_t i = 0;
            v.get(i);
            writeInt(i, out);
            break;
        }
        case K::Bool: {
            bool b = false;
            v.get(b);
            out += b ? '1' : '0';
            break;
        }
        case K::Float: {
            float f = 0;
            v.get(f);
            writeFloat(f, out);
            break;
        }
        case K::Double: {
            double d = 0;
            v.get(d);
            writeDouble(d, out);
            break;
        }
        case K::Vector:
            writeVectorValue(v, "Vector", &Vector::x, 3, out);
            break;
        case K::Color:
            writeVectorValue(v, "Color", &Color::r, 3, out);
            break;
        case K::AColor:
            writeVectorValue(v, "AColor", &AColor::r, 4, out);
            break;
        case K::Matrix:
        case K::Transform: {
            Matrix m;
            Transform t;
            if (v.kind() == K::Transform) {
                v.get(t);
                m = toMatrix(t.matrix);
                if (hasNaN(t.matrix.m, 9) || std::isnan(t.offset[0]) || std::isnan(t.offset[1]) ||
                    std::isnan(t.offset[2])) {
                    // No number text holds a NaN; the hex form keeps every bit.
                    unsigned char bytes[60];
                    std::memcpy(bytes, t.matrix.m, 36);
                    std::memcpy(bytes + 36, t.offset, 24);
                    char hex[120];
                    encodeHex(bytes, 60, hex);
                    out += "TransformHex(\"";
                    out.append(hex, 120);
                    out += "\")";
                    break;
                }
                out += "Transform(";
            }
            if (v.kind() == K::Matrix) v.get(m);
            out += "Matrix(";
            for (int k = 0; k < 3; ++k) {
                if (k) out += ", ";
                out += "Vector";
                writeVectorBody(&m.col[k].x, 3, out);
            }
            out += ')';
            if (v.kind() == K::Transform) {
                double offset[3];
                v.getOffset(offset);
                out += ", Vector(";
                for (int k = 0; k < 3; ++k) {
                    if (k) out += ", ";
                    writeDouble(offset[k], out);
                }
                out += "))";
            }
            break;
        }
        case K::String:
            writeString(v.string(), out);
            break;
        case K::Plugin: {
            const char* name = v.pluginName();
            if (!name && v.plugin() && m_namer) name = m_namer(v.plugin(), m_namerUser);
            if (!isBareName(name))
                return makeError(kWriterLocation, 13,
                                 "the reference to '%s' cannot be written as a bare name", name ? name : "");
            out += name;
            if (const char* output = v.pluginOutput(); output && *output) {
                out += "::";
                out += output;
            }
            break;
        }
        case K::List: {
            out += "List(";
            for (int32_t i = 0; i < v.size(); ++i) {
                if (i) out += ", ";
                if (ErrorCode e = writeValue(v.at(i), out)) return e;
            }
            out += ')';
            break;
        }
        case K::IntArray: {
            const SharedArray<int32_t>& a = *v.intArray();
            if (a.count() > kMaxTextListItems) {
                writeHexArray("ListIntHex", a, out);
            } else {
                writeTextList("ListInt", a, writeInt, out);
            }
            break;
        }
        case K::FloatArray: {
            const SharedArray<float>& a = *v.floatArray();
            if (a.count() > kMaxTextListItems || hasNaN(a.data(), a.count())) {
                writeHexArray("ListFloatHex", a, out);
            } else {
                writeTextList("ListFloat", a, writeFloat, out);
            }
            break;
        }
        case K::StringArray: {
            writeTextList(
                "ListString", *v.stringArray(),
                [](const CharString& text, std::string& to) { writeString(text.c_str(), to); }, out);
            break;
        }
        case K::VectorArray:
        case K::ColorArray: {
            bool isVector = v.kind() == K::VectorArray;
            int32_t n = isVector ? v.vectorArray()->count() : v.colorArray()->count();
            // Three floats an element; an empty array has no data to point into.
            const float* f = isVector ? reinterpret_cast<const float*>(v.vectorArray()->data())
                                      : reinterpret_cast<const float*>(v.colorArray()->data());
            if (n > kMaxTextListItems || hasNaN(f, 3 * n)) {
                if (isVector)
                    writeHexArray("ListVectorHex", *v.vectorArray(), out);
                else
                    writeHexArray("ListColorHex", *v.colorArray(), out);
            } else {
                out += isVector ? "ListVector(" : "ListColor(";
                for (int32_t i = 0; i < n; ++i) {
                    if (i) out += ", ";
                    out += isVector ? "Vector" : "Color";
                    writeVectorBody(f + 3 * i, 3, out);
                }
                out += ')';
            }
            break;
        }
    }
    return ErrorCode();
}

ErrorCode TsSceneWriter::writePluginBegin(const char* type, const char* name, std::string& out) const {
    out += type ? type : "";
    out += ' ';
    if (isBareName(name))
        out += name;
    else
        writeString(name, out);
    out += " {\n";
    return ErrorCode();
}

ErrorCode TsSceneWriter::writeParameter(const ZelkValueParam& p, std::string& out) const {
    if (!p.isAnimated() && p.value().isNone()) return ErrorCode();  // nothing to say
    out += "  ";
    out += p.name();
    out += '=';
    if (p.isAnimated()) {
        out += "interpolate(";
        for (int32_t i = 0; i < p.keyCount(); ++i) {
            if (i) out += ", ";
            out += '(';
            writeDouble(p.keyTime(i), out);
            out += ", ";
            if (ErrorCode e = writeValue(p.keyValue(i), out)) return e;
            out += ')';
        }
        out += ')';
    } else if (ErrorCode e = writeValue(p.value(), out)) {
        return e;
    }
    out += ";\n";
    return ErrorCode();
}

ErrorCode TsSceneWriter::write(const TsSceneDocument& doc, std::string& out) const {
    for (int32_t i = 0; i < doc.pluginCount(); ++i) {
        const TsScenePluginDef& def = *doc.plugin(i);
        if (i) out += '\n';
        if (ErrorCode e = writePluginBegin(def.type().c_str(), def.name().c_str(), out)) return e;
        for (int32_t k = 0; k < def.paramCount(); ++k)
            if (ErrorCode e = writeParameter(*def.param(k), out)) return e;
        writePluginEnd(out);
    }
    return ErrorCode();
}

ErrorCode TsSceneWriter::writeFile(const TsSceneDocument& doc, const char* path) const {
    std::string text;
    if (ErrorCode e = write(doc, text)) return e;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        const int err = errno;
        ErrorCode reason = makeSystemReason(err);
        return wrapError(reason, "TsUtils::TsSceneWriter::writeFile", kxos::winErrorForPath(err, path),
                         "cannot create '%s': %s", path, std::strerror(err));
    }
    size_t written = std::fwrite(text.data(), 1, text.size(), f);
    int err = written == text.size() ? 0 : errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    if (written != text.size() && err == 0) err = EIO;
    if (err) {
        ErrorCode reason = makeSystemReason(err);
        return wrapError(reason, "TsUtils::TsSceneWriter::writeFile", 29, "cannot write '%s': %s", path,
                         std::strerror(err));
    }
    return ErrorCode();
}

}  // namespace TsUtils
