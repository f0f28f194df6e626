// The scalar and string value types every program has without registering anything.
#include <cstdint>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::DataObjects {

namespace Detail {

void throwUnknownOperation() {
    Verrin::Detail::throwStopException("sources/VerrinLib/model/dataObjects/types/TypeOperations", 141);
}
void throwLessNotSupported() { throw Exception(u"Operator '<' not supported!"); }
void throwInterpolationNotSupported() { throw Exception(u"Interpolation not supported!"); }

}  // namespace Detail

namespace {

const TypeRegistration<bool> s_bool(String(u"bool"));
const TypeRegistration<int8_t> s_int8(String(u"int8"));
const TypeRegistration<uint8_t> s_uint8(String(u"uint8"));
const TypeRegistration<int16_t> s_int16(String(u"int16"));
const TypeRegistration<uint16_t> s_uint16(String(u"uint16"));
const TypeRegistration<int32_t> s_int32(String(u"int32"));
const TypeRegistration<uint32_t> s_uint32(String(u"uint32"));
const TypeRegistration<int64_t> s_int64(String(u"int64"));
const TypeRegistration<uint64_t> s_uint64(String(u"uint64"));
const TypeRegistration<float> s_flt32(String(u"flt32"));
const TypeRegistration<double> s_flt64(String(u"flt64"));
const TypeRegistration<String> s_string(String(u"string"));

}  // namespace

}  // namespace Verrin::DataObjects
