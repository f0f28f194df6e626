#include "sdkutils/bitmaps/exr/exr_attribute_text.h"

#include <ImfBoxAttribute.h>
#include <ImfFloatAttribute.h>
#include <ImfIntAttribute.h>
#include <ImfMatrixAttribute.h>
#include <ImfStringAttribute.h>
#include <ImfVecAttribute.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdkutils/base/string_format.h"
#include "sdkutils/base/string_split.h"
#include "sdkutils/base/text_convert.h"
#include "sdkutils/bitmaps/exr/exr_streams.h"

namespace TsUtils {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int32_t readInteger(const std::string& v) {
    errno = 0;
    const long long n = std::strtoll(v.c_str(), nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

float readNumber(const std::string& v) { return static_cast<float>(std::strtod(v.c_str(), nullptr)); }

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && isSpace(s[a])) ++a;
    while (b > a && isSpace(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The attributes every OpenEXR header defines for itself: replacing them would describe
// pixels other than the ones written.
bool isStandardAttribute(const std::string& name) {
    static const char* const kNames[] = {"channels",
                                         "compression",
                                         "dataWindow",
                                         "displayWindow",
                                         "lineOrder",
                                         "pixelAspectRatio",
                                         "screenWindowCenter",
                                         "screenWindowWidth",
                                         "tiles",
                                         "type",
                                         "name",
                                         "version",
                                         "chunkCount",
                                         "maxSamplesPerPixel",
                                         "view",
                                         "multiView"};
    for (const char* n : kNames)
        if (name == n) return true;
    return false;
}

// Inserts, replacing an attribute of the same name whatever its type.
template <class Attribute>
void put(Imf::Header& header, const std::string& name, const Attribute& attribute) {
    if (isStandardAttribute(name)) return;
    header.erase(name);
    header.insert(name, attribute);
}

// One to four elements as T, its 2- or 3-vector, or (any other count) its 2D box.
template <class T>
void putShortTuple(Imf::Header& header, const char* name, const T* v, int32_t count) {
    using Imath::Vec2;
    using Imath::Vec3;
    switch (count) {
        case 1:
            put(header, name, Imf::TypedAttribute<T>(v[0]));
            break;
        case 2:
            put(header, name, Imf::TypedAttribute<Vec2<T>>(Vec2<T>(v[0], v[1])));
            break;
        case 3:
            put(header, name, Imf::TypedAttribute<Vec3<T>>(Vec3<T>(v[0], v[1], v[2])));
            break;
        default:
            put(header, name,
                Imf::TypedAttribute<Imath::Box<Vec2<T>>>(
                    Imath::Box<Vec2<T>>(Vec2<T>(v[0], v[1]), Vec2<T>(v[2], v[3]))));
            break;
    }
}

}  // namespace

bool parseAttributeTuple(const std::string& value, AttributeTuple& tuple) {
    if (value.empty() || value[0] != '(') return false;
    const size_t close = value.find(')');
    if (close == std::string::npos) return false;
    for (size_t i = close + 1; i < value.size(); ++i)
        if (!isSpace(value[i])) return false;
    std::string elements[16];
    int32_t count = 0;
    size_t start = 1;
    for (size_t i = 1; i <= close; ++i) {
        if (value[i] == ',' || i == close) {
            if (count == 16) return false;
            elements[count++] = trimmed(value.substr(start, i - start));
            start = i + 1;
        }
    }
    if (!(count >= 1 && count <= 4) && count != 9 && count != 16) return false;
    tuple.count = count;
    tuple.integers = count <= 4;
    for (int32_t i = 0; i < count && tuple.integers; ++i) tuple.integers = isIntegerText(elements[i].c_str());
    for (int32_t i = 0; i < count; ++i) {
        if (tuple.integers) {
            tuple.ints[i] = readInteger(elements[i]);
        } else {
            if (!isDecimalText(elements[i].c_str())) return false;
            tuple.floats[i] = readNumber(elements[i]);
        }
    }
    return true;
}

void insertTupleAttribute(Imf::Header& header, const char* name, const AttributeTuple& t) {
    using namespace Imath;
    if (t.integers) {
        putShortTuple(header, name, t.ints, t.count);
        return;
    }
    const float* f = t.floats;
    if (t.count >= 1 && t.count <= 4)
        putShortTuple(header, name, f, t.count);
    else if (t.count == 9)
        put(header, name, Imf::M33fAttribute(M33f(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8])));
    else
        put(header, name,
            Imf::M44fAttribute(M44f(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                                    f[12], f[13], f[14], f[15])));
}

// ---- Filters ---------------------------------------------------------------------------------

void ExrHeaderWrapper::addInteger(const std::string& name, int32_t value) {
    if (!isStandardAttribute(name)) addIntAttribute(header, name.c_str(), value);
}

void ExrHeaderWrapper::addNumber(const std::string& name, float value) {
    if (!isStandardAttribute(name)) addFloatAttribute(header, name.c_str(), value);
}

bool ExrHeaderWrapper::addTuple(const std::string& name, const std::string& value) {
    AttributeTuple tuple;
    if (!parseAttributeTuple(value, tuple)) return false;
    insertTupleAttribute(header, name.c_str(), tuple);
    return true;
}

void ExrHeaderWrapper::addString(const std::string& name, const std::string& value) {
    put(header, name, Imf::StringAttribute(value));
}

void CryptomatteAttrFilter::addString(const std::string& name, const std::string& value) {
    const char* layer = findCryptomatteLayer(layers, name.c_str());
    if (layer && (layerName.empty() || !(layerName == layer))) return;
    ExrHeaderWrapper::addString(name, value);
}

bool CryptomatteChannelLookup::addTuple(const std::string&, const std::string& value) {
    AttributeTuple tuple;
    return parseAttributeTuple(value, tuple);
}

void CryptomatteChannelLookup::addString(const std::string& name, const std::string& value) {
    Table<CharString> parts;
    if (splitString(name.c_str(), '/', parts, kSplitKeepEmpty | kSplitRealEmpty) != 3) return;
    for (const CharString& p : parts)
        if (p.empty()) return;
    if (!(parts[0] == "cryptomatte") || !(parts[2] == "name")) return;
    unsigned int hex = 0;
    if (std::sscanf(parts[1].c_str(), "%X", &hex) != 1) return;
    layers.entries.add({CharString(value.c_str()), parts[1]});
}

const char* findCryptomatteLayer(const CryptomatteLayerList& list, const char* attributeName) {
    if (!attributeName) return nullptr;
    for (const CryptomatteLayerList::Entry& e : list.entries) {
        const std::string prefix = std::string("cryptomatte/") + e.key.c_str() + "/";
        if (std::strncmp(attributeName, prefix.c_str(), prefix.size()) == 0) return e.name.c_str();
    }
    return nullptr;
}

// ---- Parser ----------------------------------------------------------------------------------

template <class Filter>
ErrorCode AttrParser<Filter>::WriteEXRExtraAttributes(ErrorCode& error, Filter& filter,
                                                      const CharString& text) {
    const std::string s(text.c_str());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n && isSpace(s[i])) ++i;
    const size_t base = i;
    auto fail = [&](int32_t code, const char* format, auto... args) -> ErrorCode {
        error = makeError(Filter::kLocation, code, format, args...);
        return error;
    };
    auto hand = [&](const std::string& name, const std::string& value) {
        try {
            if (isIntegerText(value.c_str())) {
                filter.addInteger(name, readInteger(value));
            } else if (isDecimalText(value.c_str())) {
                filter.addNumber(name, readNumber(value));
            } else if (!filter.addTuple(name, value)) {
                std::string v = value;
                if (!v.empty() && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
                    v = v.size() >= 2 ? v.substr(1, v.size() - 2) : std::string();
                filter.addString(name, v);
            }
        } catch (const std::exception&) {
            // A value the header refuses is left out; the others still go in.
        }
    };
    error.clear();
    for (;;) {
        const size_t nameStart = i;
        bool haveEquals = false;
        size_t valueStart = 0;
        std::string name;
        for (;; ++i) {
            if (i == n || s[i] == ';') {
                if (!haveEquals) {
                    if (i == n) return fail(-3, "Unexpected end of stream at position %d", int(i - base));
                    return fail(-4, "Unexpected token '%c' at position %d", ';', int(i - base));
                }
                size_t end = i;
                while (end > valueStart && isSpace(s[end - 1])) --end;
                if (end <= valueStart)
                    return fail(-2, "attribute value expected at position %d", int(valueStart - base));
                hand(name, s.substr(valueStart, end - valueStart));
                break;
            }
            if (s[i] == '=') {
                if (haveEquals) return fail(-4, "Unexpected token '%c' at position %d", '=', int(i - base));
                size_t end = i;
                while (end > nameStart && isSpace(s[end - 1])) --end;
                if (end == nameStart)
                    return fail(-1, "attribute name expected at position %d", int(nameStart - base));
                name = s.substr(nameStart, end - nameStart);
                haveEquals = true;
                size_t j = i + 1;
                while (j < n && isSpace(s[j])) ++j;
                valueStart = j;
                i = j - 1;
            }
        }
        if (i == n) return error;
        while (i < n && (isSpace(s[i]) || s[i] == ';')) ++i;
        if (i == n) return error;
    }
}

template class AttrParser<ExrHeaderWrapper>;
template class AttrParser<CryptomatteAttrFilter>;
template class AttrParser<CryptomatteChannelLookup>;

ErrorCode writeEXRAttributeText(ErrorCode& error, Imf::Header& header, const char* text) {
    CLocaleScope locale;
    ExrHeaderWrapper wrapper(header);
    return AttrParser<ExrHeaderWrapper>::WriteEXRExtraAttributes(error, wrapper, CharString(text));
}

ErrorCode collectCryptomatteLayers(const CharString& text, CryptomatteLayerList& list) {
    CLocaleScope locale;
    CryptomatteChannelLookup lookup(list);
    ErrorCode error;
    return AttrParser<CryptomatteChannelLookup>::WriteEXRExtraAttributes(error, lookup, text);
}

}  // namespace TsUtils
