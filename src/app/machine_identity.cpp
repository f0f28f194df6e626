#include "src/app/machine_identity.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QCryptographicHash>
#include <QFile>
#include <QUuid>

#include "platform/os/machine_facts.h"
#include "platform/os/user_folders.h"
#include "platform/os/windows_facts.h"
#include "sdkutils/base/system_reason.h"
#include "src/app/app_services.h"
#include "src/app/build_info.h"
#include "src/telemetry/tamiro_telemetry.h"
#include "src/telemetry/usage_opt_in.h"
#include "tamiro.pb.h"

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
    const int reason = errno;
    const QByteArray trimmed = QByteArray::fromStdString(text).trimmed();
    uuid = TsUtils::CharString(trimmed.constData(), static_cast<size_t>(trimmed.size()));
    if (error != 0) {
        TsUtils::ErrorCode cause = TsUtils::makeSystemReason(reason);
        return TsUtils::wrapError(cause, "getWMISystemUUID", error, "%s: %s", uuidFile,
                                  std::strerror(reason));
    }
    return {};
}

std::string telemetryFolder() { return usageStatisticsFolder(); }

QString hashedMachineId(const QByteArray& uuidText) {
    const QByteArray digest = QCryptographicHash::hash(uuidText, QCryptographicHash::Sha256);
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.toBase64());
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
    if (vendor == "GenuineIntel") return morvekgroup::telemetrics::tamiro::HardwareInfo::INTEL;
    if (vendor == "AuthenticAMD") return morvekgroup::telemetrics::tamiro::HardwareInfo::AMD;
    return morvekgroup::telemetrics::tamiro::HardwareInfo::UNKNOWN;
}

float ramGigabytes(uint64_t totalBytes) {
    uint64_t megabytes = totalBytes / (1024u * 1024u);
    megabytes = (megabytes + 15u) / 16u * 16u;
    return static_cast<float>(megabytes) / 1024.0f;
}

void fillSessionStart(TamiroTelemetry& telemetry, PresentationRenderer* renderer, bool success,
                      float initSeconds) {
    namespace tt = morvekgroup::telemetrics::tamiro;
    tt::EventSessionStart& e = telemetry.sessionStart();
    e.Clear();
    e.set_init_failed(!success);
    e.set_init_time_sec(initSeconds);
    e.set_session_id(newUuidText().toStdString());

    const BuildInfo& build = buildInfo();
    tt::Version& version = *e.mutable_version();
    version.set_major(uint32_t(build.versionMajor));
    version.set_minor(uint32_t(build.versionMinor));
    version.set_patch(uint32_t(build.versionPatch));
    version.set_as_text(QString("%1.%2.%3")
                            .arg(build.versionMajor)
                            .arg(build.versionMinor)
                            .arg(build.versionPatch)
                            .toStdString());
    version.set_build(uint32_t(build.buildNumber));
    version.set_hash(build.hashDigits());

    const kxos::LinuxFacts facts = kxos::linuxFacts();
    tt::SoftwareInfo& software = *e.mutable_software();
    software.set_os_ver("Linux " + facts.kernel);
    tt::HardwareInfo& hardware = *e.mutable_hardware();
    hardware.set_cpu_ram_gb(ramGigabytes(totalMemoryBytes()));
    const kxos::CpuIdentity cpu = kxos::cpuIdentity();
    hardware.set_cpu_vendor(tt::HardwareInfo::Vendor(cpuVendorCode(cpu.vendor)));
    hardware.set_cpu_name(cpu.hasBrand ? QString::fromLatin1(cpu.brand.c_str()).trimmed().toStdString()
                                       : std::string("Unknown"));
    const long threads = ::sysconf(_SC_NPROCESSORS_ONLN);
    hardware.set_cpu_threads(threads > 0 ? uint32_t(threads) : 1u);
    if (renderer) {
        software.set_nv_driver_ver(renderer->nvidiaDriverVersion().toStdString());
        software.set_amd_driver_ver(renderer->amdDriverVersion().toStdString());
        for (const DeviceInfo& d : renderer->deviceInfos()) {
            tt::HardwareInfo::GPU& gpu = *hardware.add_gpus();
            gpu.set_vendor(tt::HardwareInfo::Vendor(d.vendor));
            gpu.set_name(d.name);
            gpu.set_vram_gb(d.memoryGB);
            gpu.set_compatible(d.compatible);
            gpu.set_enabled(d.used);
        }
    }
    TsUtils::CharString id;
    machineIdentifier(id);
    e.set_machine_id(id.c_str());
}

}  // namespace kestrix
