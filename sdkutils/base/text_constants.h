// Texts that several parts of the program share, each defined once: the forms for the utility
// code (C strings, which CharString and std::string take as they are). The Qt forms of the
// interface texts live beside the interface code.
#pragma once

namespace TsUtils {

// The unit suffix of angle properties: a blank and the degree sign, in UTF-8.
inline constexpr char kDegreeSuffixUtf8[] = " \xC2\xB0";

}  // namespace TsUtils
