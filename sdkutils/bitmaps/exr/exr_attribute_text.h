// The extra EXR attributes of a write, given as one text of name=value pairs separated by
// ';', turned into typed header attributes. One parser reads the text; a filter decides
// what becomes of each attribute. Only the EXR sources include this header.
//
// Values are typed by their text: digits (with a leading sign) an int, digits with '.',
// 'e' or signs a float, "(a, b, ...)" of 1 to 4, 9 or 16 elements an int or float tuple,
// anything else a string (one pair of enclosing quotes removed). A value can hold neither
// '=' nor ';'.
#pragma once

#include <ImfHeader.h>

#include <string>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/bitmaps/exr/cryptomatte_layers.h"

namespace TsUtils {

// A tuple value as parsed: count elements, integers or floats.
struct AttributeTuple {
    int32_t count = 0;
    bool integers = false;
    int32_t ints[4] = {};
    float floats[16] = {};
};

// Parses "(...)" by the tuple rules; false when the value is no tuple.
bool parseAttributeTuple(const std::string& value, AttributeTuple& tuple);

// Inserts a tuple into the header as int, V2i, V3i, Box2i, float, V2f, V3f, Box2f, M33f or M44f.
void insertTupleAttribute(Imf::Header& header, const char* name, const AttributeTuple& tuple);

// Every attribute into the header. The header's own attributes (windows, channels,
// compression and the rest that OpenEXR defines) are left as the writer set them.
class ExrHeaderWrapper {
public:
    static constexpr const char* kLocation = "AttrParser<ExrHeaderWrapper>::WriteEXRExtraAttributes";
    explicit ExrHeaderWrapper(Imf::Header& h) : header(h) {}
    void addInteger(const std::string& name, int32_t value);
    void addNumber(const std::string& name, float value);
    bool addTuple(const std::string& name, const std::string& value);
    void addString(const std::string& name, const std::string& value);
    Imf::Header& header;
};

// As ExrHeaderWrapper, but the string attributes of listed cryptomatte layers go only into
// the file of their own layer; without a layer name every listed layer's strings are dropped.
class CryptomatteAttrFilter : public ExrHeaderWrapper {
public:
    static constexpr const char* kLocation = "AttrParser<CryptomatteAttrFilter>::WriteEXRExtraAttributes";
    CryptomatteAttrFilter(const CryptomatteLayerList& l, Imf::Header& h, const char* layer)
        : ExrHeaderWrapper(h), layers(l), layerName(layer) {}
    void addString(const std::string& name, const std::string& value);
    const CryptomatteLayerList& layers;
    CharString layerName;  // empty: none
};

// Adds nothing; collects "cryptomatte/<hex key>/name" attributes into the layer list.
class CryptomatteChannelLookup {
public:
    static constexpr const char* kLocation = "AttrParser<CryptomatteChannelLookup>::WriteEXRExtraAttributes";
    explicit CryptomatteChannelLookup(CryptomatteLayerList& l) : layers(l) {}
    void addInteger(const std::string&, int32_t) {}
    void addNumber(const std::string&, float) {}
    bool addTuple(const std::string&, const std::string& value);
    void addString(const std::string& name, const std::string& value);
    CryptomatteLayerList& layers;
};

template <class Filter>
class AttrParser {
public:
    // Works on its own copy of the text. Empty on success, else the first syntax error;
    // attributes handed over before it stay added. Numbers are read in the current locale:
    // callers hold a CLocaleScope.
    static ErrorCode WriteEXRExtraAttributes(ErrorCode& error, Filter& filter, const CharString& text);
};

extern template class AttrParser<ExrHeaderWrapper>;
extern template class AttrParser<CryptomatteAttrFilter>;
extern template class AttrParser<CryptomatteChannelLookup>;

// Parses the text into the header with '.' as decimal point whatever the process locale.
ErrorCode writeEXRAttributeText(ErrorCode& error, Imf::Header& header, const char* text);

}  // namespace TsUtils
