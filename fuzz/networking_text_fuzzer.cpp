// Fuzzes the networking library's parsers of outside text: the address forms, host-and-port
// text, percent-escapes, whole decimal numbers of both kinds and, from the raw bytes, address
// values of every form. The bounded parsers get exactly
// the input's bytes (so a read past them is caught); the terminated ones a terminated copy.
// An address that parses or is made from bytes prints as text that parses back to itself.
#include <netinet/in.h>
#include <sys/socket.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "sdkutils/base/string_format.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"

using Morvek::Networking::IP;

// The library keeps its percent-decoder out of its public headers; the fuzzer compiles the
// library's sources, so it reaches the function by its declaration.
namespace Morvek::Networking {
TsUtils::CharString unescapeString(const char* text);
}

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string print(const IP& ip) {
    char buffer[IP::kTextSize];
    std::memset(buffer, 'x', sizeof buffer);
    const std::string text = ip.toString(buffer);
    check(text.size() < IP::kTextSize);
    return text;
}

void checkRoundTrip(const IP& ip) {
    const std::string text = print(ip);
    IP again;
    check(again.set(text.c_str()));
    check(again == ip);
    check(IP(text.c_str()) == ip);
}

bool isV4Zero(const IP& ip) { return ip == IP(); }

bool isAllZero(const IP& ip) {
    for (int i = 0; i < 8; ++i)
        if (ip.group(i) != 0) return false;
    return true;
}

void fuzzAddressText(const char* text) {
    IP ip;
    if (ip.set(text))
        checkRoundTrip(ip);
    else
        check(isV4Zero(ip) || isAllZero(ip));
    if (ip.setV4(text)) {
        check(ip.isV4());
        checkRoundTrip(ip);
    } else {
        check(isV4Zero(ip));
    }
    if (ip.setV6(text))
        checkRoundTrip(ip);
    else
        check(isAllZero(ip));
    const IP constructed(text);
    if (!IP().set(text)) check(isV4Zero(constructed));
}

void fuzzAddressBytes(const uint8_t* data, size_t size) {
    if (size >= 16) {
        sockaddr_in6 v6{};
        v6.sin6_family = AF_INET6;
        std::memcpy(&v6.sin6_addr, data, 16);
        IP ip;
        check(ip.setFromSA(reinterpret_cast<const sockaddr*>(&v6)));
        checkRoundTrip(ip);
    }
    if (size >= 4) {
        IP ip;
        ip.setV4Octets(data);
        check(ip.isV4());
        checkRoundTrip(ip);
    }
}

// A terminated copy in a block of exactly its size: a decoder reading past the terminator (a
// "%" or "%h" at the end) is caught. Decoding never lengthens the text.
void fuzzUnescape(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> text(new char[size + 1]);
    std::memcpy(text.get(), data, size);
    text[size] = 0;
    const TsUtils::CharString decoded = Morvek::Networking::unescapeString(text.get());
    check(std::strlen(decoded.c_str()) <= size);
}

void fuzzServerText(const uint8_t* data, size_t size) {
    // Exactly the input's bytes, with nothing after them.
    std::unique_ptr<char[]> exact(new char[size ? size : 1]);
    std::memcpy(exact.get(), data, size);
    TsUtils::CharString host;
    int port = 7;
    const bool ok = Morvek::Networking::parseServerWithPort(exact.get(), exact.get() + size, host, port);
    if (!ok) {
        check(host.empty() && port == -1);
        return;
    }
    check(!host.empty() && host.length() <= size);
    check(std::memcmp(host.c_str(), exact.get(), host.length()) == 0);
    // The terminated form reads the same text.
    const std::string terminated(reinterpret_cast<const char*>(data), size);
    TsUtils::CharString host2;
    int port2 = 0;
    check(Morvek::Networking::parseServerWithPort(terminated.c_str(), nullptr, host2, port2));
    check(host2 == host && port2 == port);
}

// Whole decimal numbers: accepted exactly when the text is an optional sign and digits whose
// value fits an int, and then with that value; a refused text leaves the output alone.
void fuzzDecimalInt(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    bool valid = *p != '\0';
    int64_t value = 0;
    for (; *p && valid; ++p) {
        valid = *p >= '0' && *p <= '9';
        value = value * 10 + (*p - '0');
        valid = valid && value <= int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    valid = valid && value >= INT32_MIN && value <= INT32_MAX;
    int out = 12345;
    const bool ok = TsUtils::parseDecimalInt(out, text);
    check(ok == valid);
    check(ok ? out == int(value) : out == 12345);
}

// Unsigned decimal digits only, nothing left over, within int64.
void fuzzInt64(const char* text) {
    bool valid = *text >= '0' && *text <= '9';
    uint64_t value = 0;
    for (const char* p = text; *p && valid; ++p) {
        valid = *p >= '0' && *p <= '9' && value <= (uint64_t(INT64_MAX) - uint64_t(*p - '0')) / 10;
        value = value * 10 + uint64_t(*p - '0');
    }
    int64_t out = 0;
    const bool ok = Morvek::Networking::MiscUtils::int64FromString(out, text);
    check(ok == valid);
    if (ok) check(out == int64_t(value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzzAddressText(text.c_str());
    fuzzAddressBytes(data, size);
    fuzzServerText(data, size);
    fuzzUnescape(data, size);
    fuzzDecimalInt(text.c_str());
    fuzzInt64(text.c_str());
    return 0;
}
