#include "src/app/usage_statistics_opt_in.h"

#include <stdlib.h>

#include <QDir>
#include <QString>

#include "platform/os/registry.h"
#include "platform/os/user_folders.h"

namespace kestrix {

bool readUsageStatisticsOptIn() {
    kxos::RegistryValue value;
    if (kxos::readUserRegistryValue("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", value) != 0) return false;
    // The value is read into 256 bytes; a longer one does not fit and does not count.
    if (value.type != kxos::kRegString || value.text.size() >= 256) return false;
    return !value.text.empty() && value.text[0] == '1';
}

bool setUsageStatisticsOptIn(bool on) {
    const char* text = on ? "1" : "0";
    const bool stored = kxos::writeUserRegistryString("Environment", "MORVEK_KESTRIX_SEND_FEEDBACK", text) == 0;
    // A value this process inherited would hide the stored one from its later reads; one it did
    // not inherit is left unset, so the stored value stays what counts.
    if (::getenv("MORVEK_KESTRIX_SEND_FEEDBACK")) ::setenv("MORVEK_KESTRIX_SEND_FEEDBACK", text, 1);
    QDir().mkpath(QString::fromStdString(kxos::localAppDataFolder() + "/MorvekGroup/telemetry"));
    return stored;
}

}  // namespace kestrix
