// The machine's anonymous identifier and the facts the session-start event carries. The
// identifier is a digest of the firmware's product UUID, else a random id kept in the
// per-user telemetry folder; the UUID itself never leaves this file.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"

namespace kestrix {

class PresentationRenderer;
class TamiroTelemetry;

// The machine's hardware UUID, trimmed. An error ("getWMISystemUUID", the Windows error
// number) when it cannot be read, which for a user other than root is the rule.
TsUtils::ErrorCode getWMISystemUUID(TsUtils::CharString& uuid);
TsUtils::ErrorCode getWMISystemUUID(TsUtils::CharString& uuid, const char* uuidFile);

// "<local application data>/MorvekGroup/telemetry"; the user's opt-in creates it.
std::string telemetryFolder();

// "sha256:" and the standard Base64 text of the SHA-256 digest of the bytes: 51 characters.
QString hashedMachineId(const QByteArray& uuidText);

// Where the identifier comes from; the defaults are the machine's.
struct MachineIdentitySources {
    std::string uuidFile;         // empty: the firmware's file
    std::string telemetryFolder;  // empty: telemetryFolder()
};

// The identifier; never fails, but may stay empty (an unreadable "systemid" file).
void machineIdentifier(TsUtils::CharString& id);
void machineIdentifier(TsUtils::CharString& id, const MachineIdentitySources& sources);

// 1 for "GenuineIntel", 2 for "AuthenticAMD", 0 for any other vendor string.
int32_t cpuVendorCode(const std::string& vendor);
// Total memory in megabytes rounded up to a multiple of 16, in units of 1024 MB.
float ramGigabytes(uint64_t totalBytes);

// Fills the session-start record: the outcome, a new session id, the build, the software and
// hardware (the devices of the renderer, when there is one) and the machine identifier.
void fillSessionStart(TamiroTelemetry& telemetry, PresentationRenderer* renderer, bool success,
                      float initSeconds);

}  // namespace kestrix
