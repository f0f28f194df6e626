#include "src/telemetry/usage_opt_in.h"

#include <stdlib.h>

#include <QDir>
#include <QString>

#include "platform/os/registry.h"
#include "platform/os/user_folders.h"

namespace kestrix {

namespace {

const char* const kKey = "Environment";
const char* const kValue = "MORVEK_KESTRIX_SEND_FEEDBACK";

}  // namespace

bool readUsageStatisticsOptIn() {
    kxos::RegistryValue value;
    if (kxos::readUserRegistryValue(kKey, kValue, value) != 0) return false;
    // The value is read into 256 bytes; a longer one does not fit and does not count.
    if (value.type != kxos::kRegString || value.text.size() >= 256) return false;
    return !value.text.empty() && value.text[0] == '1';
}

bool setUsageStatisticsOptIn(bool on) {
    bool stored = true;
    // The start-up announces the stored value again; an equal one is not rewritten.
    if (on != readUsageStatisticsOptIn()) {
        const char* text = on ? "1" : "0";
        stored = kxos::writeUserRegistryString(kKey, kValue, text) == 0;
        // A value this process inherited would hide the stored one from its later reads; one it
        // did not inherit is left unset, so the stored value stays what counts.
        if (stored && ::getenv(kValue)) ::setenv(kValue, text, 1);
    }
    // A user who declines gets no folder of ours.
    if (on) QDir().mkpath(QString::fromStdString(usageStatisticsFolder()));
    return stored;
}

std::string usageStatisticsFolder() { return kxos::localAppDataFolder() + "/MorvekGroup/telemetry"; }

}  // namespace kestrix
