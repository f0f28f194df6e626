// One usage-statistics event in its envelope: the serialised upload body and the text the
// message log receives. The generated messages stay out of this header.
#pragma once

#include <cstdint>
#include <string>

namespace google::protobuf {
class Message;
}

namespace kestrix {

struct PackedTelemetry {
    std::string body;  // one serialised TelemetricsMessage
    std::string text;  // its text form, the record inside the Any expanded
};

// The record packed as the details of one event sent at unixSeconds (whole seconds, no nanos).
PackedTelemetry packTelemetryEvent(const google::protobuf::Message& record, int64_t unixSeconds);

// The upload's X-Content-Hash: XXH64 of the body with the shared seed, unsigned decimal.
inline constexpr uint64_t kTelemetryHashSeed = 0x6b657374726978ull;
uint64_t telemetryContentHash(const char* data, size_t size);
std::string telemetryContentHashText(const char* data, size_t size);

}  // namespace kestrix
