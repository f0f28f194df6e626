/*
 * Wraps one record in a message holding a single event and returns it both as the bytes to upload
 * and as readable text; bodies are hashed with a fixed seed.
 */
#include "src/telemetry/telemetry_envelope.h"

#include <google/protobuf/text_format.h>
#include <xxhash.h>

#include "telemetrics_message.pb.h"

namespace kestrix {

PackedTelemetry packTelemetryEvent(const google::protobuf::Message& record, int64_t unixSeconds) {
    morvekgroup::telemetrics::TelemetricsMessage message;
    morvekgroup::telemetrics::Event* event = message.add_events();
    // Built by hand: the library's clock would fill the nanoseconds.
    event->mutable_timestamp()->set_seconds(unixSeconds);
    event->mutable_timestamp()->set_nanos(0);
    // PackFrom stores the record's type URL beside its bytes, so a reader can tell which event it
    // holds.
    event->mutable_details()->PackFrom(record);
    PackedTelemetry packed;
    message.SerializeToString(&packed.body);
    google::protobuf::TextFormat::Printer printer;
    // Without this the record would print as escaped bytes.
    printer.SetExpandAny(true);
    printer.PrintToString(message, &packed.text);
    return packed;
}

uint64_t telemetryContentHash(const char* data, size_t size) { return XXH64(data, size, kTelemetryHashSeed); }

std::string telemetryContentHashText(const char* data, size_t size) {
    return std::to_string(telemetryContentHash(data, size));
}

}  // namespace kestrix
