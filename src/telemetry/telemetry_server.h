// Where usage statistics go: one base address, the setting "WebServices/TelemetryServer" of the
// settings file, replaced by KESTRIX_TELEMETRY_SERVER when set (tests point it at a loopback
// sink or a refusing port).
#pragma once

#include <QUrl>

namespace kestrix {

// The base address; "https://telemetry.morvek.example" unless set.
QUrl telemetryServerUrl();
// Its "/sink", where every message is posted.
QUrl telemetrySinkUrl();

}  // namespace kestrix
