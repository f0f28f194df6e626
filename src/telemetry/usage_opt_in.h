// The user's consent to usage statistics, kept as a per-user environment value so that it
// outlives a run and other processes of the user see it.
#pragma once

#include <string>

namespace kestrix {

// True only when "MORVEK_KESTRIX_SEND_FEEDBACK" under the per-user "Environment" key is a
// string starting with '1'.
bool readUsageStatisticsOptIn();

// Stores the consent ("1" or "0") when it differs from the stored one, updating this process's
// inherited copy of the value when it has one (the per-user environment is read from there
// first), and creates the statistics folder when on. Returns false when a needed write failed.
bool setUsageStatisticsOptIn(bool on);

// "<local application data>/MorvekGroup/telemetry": the "systemid" file and the message log.
std::string usageStatisticsFolder();

}  // namespace kestrix
