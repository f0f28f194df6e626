// The readers of the .cube and .3dl table files. Both read lines of at most 1023 bytes, one
// byte per character, skip empty lines and "#" comments, and answer 0 or 3 (the table file does
// not have the standard format); the number parsers' messages go nowhere. Tables are built only
// once their rows are in, so a declared size never allocates more than the file holds, and a
// table of fewer than two points per side is refused.
#pragma once

#include <cstdint>
#include <string_view>

#include "sources/Tintwork/colorMappingOperators/lut_tables.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/stream.h"
#include "sources/VerrinLib/math/value_types.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

enum class FormatMatchResult : int32_t {
    Match = 0,
    ValueError = 1,
    Mismatch = 2,
    TrailingInput = 3,
    InputEnded = 4
};

// A parsed value and the text after it, or the parser's message.
template <class T>
struct LutParse {
    T value{};
    std::u16string_view rest;
    const char* error = nullptr;
    bool negative = false;
    explicit operator bool() const noexcept { return error == nullptr; }
};

TINTWORK_API LutParse<int32_t> parseInteger(std::u16string_view text);
TINTWORK_API LutParse<float> parseFloat(std::u16string_view text);
TINTWORK_API LutParse<int32_t> parseExponent(std::u16string_view text);
TINTWORK_API LutParse<Rgb> parseRgb(std::u16string_view text);
TINTWORK_API LutParse<String> parseString(std::u16string_view text);

// One output per placeholder: "%d" int32_t, "%f" float, "%r" Rgb, "%s" String.
TINTWORK_API FormatMatchResult matchFormat(std::u16string_view pattern, std::u16string_view line,
                                           void* const* outputs);

// Scale 1 / (maximum - minimum) per channel, refreshed after every DOMAIN line.
struct CubeReaderState {
    Rgb domainMin{0, 0, 0, 0};
    Rgb domainMax{1, 1, 1, 0};
    Rgb scale{1, 1, 1, 0};
};

TINTWORK_API int32_t readCubeFile(Io::BinaryInputStream& stream, CubeReaderState& state,
                                  Optional<Lut1D>& table1D, Optional<Lut3D>& table3D, String& title);
TINTWORK_API int32_t read3dlFile(Io::BinaryInputStream& stream, Optional<Lut1D>& table1D,
                                 Optional<Lut3D>& table3D);

}  // namespace Verrin
