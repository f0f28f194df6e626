// Typed attributes to and from OpenEXR header attributes. Counts of numbers map to OpenEXR
// types by one rule: 1 scalar, 2 and 3 vectors, 4 a box, 9 and 16 matrices (integers in
// double matrices; doubles in a float box).
#pragma once

#include <OpenEXR/ImfForward.h>

#include <cstdint>

#include "sdkutils/base/error_code.h"

namespace TsUtils {

class RITypedAttribute;

// The scalar, vector or matrix into the header under the attribute's name, its values as T
// (int32_t, float or double). OpenEXR's exceptions (a name taken by another type) pass.
template <class T>
ErrorCode addTypedAttribute(Imf::Header& header, const RITypedAttribute& attribute);
template <class T>
ErrorCode addVectorAttribute(Imf::Header& header, const RITypedAttribute& attribute);
template <class T>
ErrorCode addMatrixAttribute(Imf::Header& header, const RITypedAttribute& attribute);

// A new typed attribute for a header attribute of one of the mapped types, else null.
RITypedAttribute* makeRIAttribute(const char* name, const Imf::Attribute& attribute);

// At most 16 number texts into one attribute by the count rule. False (nothing added) when a
// text is not a number; true, adding nothing, for a count the rule does not list.
bool addIntValuesAttribute(int32_t count, Imf::Header& header, const char* name, const char* const* texts);
bool addFloatValuesAttribute(int32_t count, Imf::Header& header, const char* name, const char* const* texts);

}  // namespace TsUtils
