#include "platform/os/inet_text.h"

#include <arpa/inet.h>

#include <cstring>

namespace kxos {

bool parseIPv4Text(const char* text, uint8_t out[4]) {
    if (!text) return false;
    uint8_t octets[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *p++ != '.') return false;
        if (*p < '0' || *p > '9') return false;
        if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // a leading zero reads as octal elsewhere
        unsigned value = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 3) return false;
            value = value * 10 + unsigned(*p++ - '0');
        }
        if (value > 255) return false;
        octets[i] = uint8_t(value);
    }
    if (*p != '\0') return false;
    std::memcpy(out, octets, 4);
    return true;
}

bool parseIPv6Text(const char* text, uint8_t out[16]) {
    if (!text) return false;
    in6_addr addr{};
    if (inet_pton(AF_INET6, text, &addr) != 1) return false;
    std::memcpy(out, &addr, 16);
    return true;
}

namespace {

bool formatText(int family, const void* bytes, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    char text[kInetTextSize];
    if (!inet_ntop(family, bytes, text, sizeof text)) return false;
    const size_t length = std::strlen(text);
    if (length >= size) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

}  // namespace

bool formatIPv4Text(const uint8_t octets[4], char* buffer, size_t size) {
    return formatText(AF_INET, octets, buffer, size);
}

bool formatIPv6Text(const uint8_t bytes[16], char* buffer, size_t size) {
    return formatText(AF_INET6, bytes, buffer, size);
}

}  // namespace kxos
