// Fuzzes the SDK stand-in's parameter-value decoder: the first four bytes are the type, the
// rest the value bytes. A decoded value must encode to bytes that decode to an equal value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/zelk/param_value_layout.h"
#include "platform/zelk/value.h"

using namespace TsUtils;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    int32_t type;
    std::memcpy(&type, data, 4);
    // The value bytes in a block of their own size, so that a read past them is caught.
    const size_t n = size - 4;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n ? n : 1]);
    if (n) std::memcpy(bytes.get(), data + 4, n);
    ZelkValue value;
    if (!decodeParamValue(bytes.get(), n, ZelkParameterType(type), value)) return 0;
    std::string again;
    ZelkParameterType written;
    if (!encodeParamValue(value, again, written)) std::abort();
    ZelkValue back;
    if (!decodeParamValue(again.data(), again.size(), written, back)) std::abort();
    // NaNs compare unequal: compare the bytes of what the two write.
    std::string twice;
    ZelkParameterType writtenTwice;
    if (!encodeParamValue(back, twice, writtenTwice) || twice != again || writtenTwice != written)
        std::abort();
    return 0;
}
