#include "src/app/machine_identity.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <QFile>
#include <QUuid>

#include "platform/os/machine_facts.h"
#include "platform/os/user_folders.h"
#include "platform/os/win_errors.h"
#include "platform/os/windows_facts.h"
#include "src/app/app_services.h"
#include "src/app/build_info.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/sha256.h"
#include "src/telemetry/usage_opt_in.h"

namespace kestrix {

namespace {

QString newUuidText() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

uint64_t totalMemoryBytes() {
    struct sysinfo info {};
    if (::sysinfo(&info) != 0) return 0;
    return static_cast<uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace

TsUtils::ErrorCode getWMISystemUUID(TsUtils::CharString& uuid) {
    return getWMISystemUUID(uuid, kxos::kProductUuidFile);
}

TsUtils::ErrorCode getWMISystemUUID(TsUtils::CharString& uuid, const char* uuidFile) {
    std::string text;
    const int32_t error = kxos::readProductUuid(text, uuidFile);
    const QByteArray trimmed = QByteArray::fromStdString(text).trimmed();
    uuid = TsUtils::CharString(trimmed.constData(), static_cast<size_t>(trimmed.size()));
    if (error != 0)
        return TsUtils::makeError("getWMISystemUUID", error, "%s: %s", uuidFile,
                                  kxos::winErrorText(error).c_str());
    return {};
}

std::string telemetryFolder() { return usageStatisticsFolder(); }

QString hashedMachineId(const QByteArray& uuidText) {
    Sha256Context sha;
    sha.update(uuidText.constData(), static_cast<size_t>(uuidText.size()));
    const auto digest = sha.finish();
    const QByteArray bytes(reinterpret_cast<const char*>(digest.data()), static_cast<int>(digest.size()));
    return QStringLiteral("sha256:") + QString::fromLatin1(bytes.toBase64());
}

void machineIdentifier(TsUtils::CharString& id) { machineIdentifier(id, MachineIdentitySources{}); }

void machineIdentifier(TsUtils::CharString& id, const MachineIdentitySources& sources) {
    id = TsUtils::CharString();
    TsUtils::CharString uuid;
    const std::string uuidFile =
        sources.uuidFile.empty() ? std::string(kxos::kProductUuidFile) : sources.uuidFile;
    // A failure is the ordinary case for a normal user: no message, no log line.
    const bool read = getWMISystemUUID(uuid, uuidFile.c_str()).isOk();
    const QByteArray uuidText(uuid.c_str(), static_cast<int>(uuid.length()));
    // Firmware fills an unset UUID with zeros or placeholder text; those would merge machines.
    if (read && !QUuid::fromString(QLatin1String(uuidText)).isNull()) {
        const QByteArray text = hashedMachineId(uuidText).toLatin1();
        id = TsUtils::CharString(text.constData(), static_cast<size_t>(text.size()));
        return;
    }
    const std::string folder = sources.telemetryFolder.empty() ? telemetryFolder() : sources.telemetryFolder;
    QFile file(QString::fromStdString(folder + "/systemid"));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return;
        // One line is all it holds; a huge file is not ours.
        const QByteArray text = file.read(4096).trimmed();
        id = TsUtils::CharString(text.constData(), static_cast<size_t>(text.size()));
        return;
    }
    const QByteArray text = newUuidText().toLatin1();
    id = TsUtils::CharString(text.constData(), static_cast<size_t>(text.size()));
    // The folder is not made here: it exists once the user opted in. Without it the next run
    // makes a new id.
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) file.write(text + "\n");
}

int32_t cpuVendorCode(const std::string& vendor) {
    if (vendor == "GenuineIntel") return kUsageCpuIntel;
    if (vendor == "AuthenticAMD") return kUsageCpuAmd;
    return kUsageCpuUnknown;
}

float ramGigabytes(uint64_t totalBytes) {
    uint64_t megabytes = totalBytes / (1024u * 1024u);
    megabytes = (megabytes + 15u) / 16u * 16u;
    return static_cast<float>(megabytes) / 1024.0f;
}

void fillSessionStart(TamiroTelemetry& telemetry, PresentationRenderer* renderer, bool success,
                      float initSeconds) {
    EventSessionStart& e = telemetry.sessionStart;
    e = EventSessionStart();
    e.init_failed = !success;
    e.init_time_sec = initSeconds;
    e.session_id = newUuidText();

    const BuildInfo& build = buildInfo();
    e.version.major = build.versionMajor;
    e.version.minor = build.versionMinor;
    e.version.patch = build.versionPatch;
    e.version.as_text =
        QString("%1.%2.%3").arg(build.versionMajor).arg(build.versionMinor).arg(build.versionPatch);
    e.version.build = build.buildNumber;
    QString hash = QString::fromLatin1(build.sourceHash);
    if (hash.startsWith('x')) hash.remove(0, 1);
    e.version.hash = hash;

    const kxos::LinuxFacts facts = kxos::linuxFacts();
    e.software.os_ver = QStringLiteral("Linux ") + QString::fromStdString(facts.kernel);
    e.hardware.cpu_ram_gb = ramGigabytes(totalMemoryBytes());
    const kxos::CpuIdentity cpu = kxos::cpuIdentity();
    e.hardware.cpu_vendor = cpuVendorCode(cpu.vendor);
    e.hardware.cpu_name =
        cpu.hasBrand ? QString::fromLatin1(cpu.brand.c_str()).trimmed() : QStringLiteral("Unknown");
    const long threads = ::sysconf(_SC_NPROCESSORS_ONLN);
    e.hardware.cpu_threads = threads > 0 ? static_cast<int32_t>(threads) : 1;
    if (renderer) {
        e.software.nv_driver_ver = renderer->nvidiaDriverVersion();
        e.software.amd_driver_ver = renderer->amdDriverVersion();
        for (const DeviceInfo& d : renderer->deviceInfos()) {
            UsageGpu gpu;
            gpu.vendor = d.vendor;
            gpu.name = QString::fromStdString(d.name);
            gpu.vram_gb = d.memoryGB;
            gpu.compatible = d.compatible;
            gpu.enabled = d.used;
            e.hardware.gpus.push_back(gpu);
        }
    }
    TsUtils::CharString id;
    machineIdentifier(id);
    e.machine_id = QString::fromLatin1(id.c_str());
}

}  // namespace kestrix
