// The usage-statistics sender and its upload worker.
#include "src/telemetry/tamiro_telemetry.h"
#include "tests/metaobject_conformance/conformance_registry.h"

namespace kestrix::conformance {
namespace {

const ConformanceRegistrar kSender("TamiroTelemetry", &TamiroTelemetry::staticMetaObject);
const ConformanceRegistrar kWorker("detail::TelemetryWorker", &TamiroTelemetry::workerMetaObject());

}  // namespace
}  // namespace kestrix::conformance
