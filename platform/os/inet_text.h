// Address text in the platform's strict forms: an IPv4 address is exactly four dotted decimal
// octets, an IPv6 address the usual colon form (with an optional dotted IPv4 tail).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxos {

// Parses a zero-terminated strict dotted quad ("1.2.3" and "1.2.3.4x" are refused; an octet
// has one to three digits, no leading zero, at most 255) into four octets in network order.
// out is written only on success.
bool parseIPv4Text(const char* text, uint8_t out[4]);

// Parses a zero-terminated IPv6 address (no brackets, no scope) into sixteen bytes in
// network order. out is written only on success.
bool parseIPv6Text(const char* text, uint8_t out[16]);

// Writes the text of four octets / sixteen bytes in network order into buffer; false, and
// the buffer untouched, when it cannot hold the text and its terminator.
bool formatIPv4Text(const uint8_t octets[4], char* buffer, size_t size);
bool formatIPv6Text(const uint8_t bytes[16], char* buffer, size_t size);

// Room for the longest text of either form, with its terminator.
inline constexpr size_t kInetTextSize = 46;

}  // namespace kxos
