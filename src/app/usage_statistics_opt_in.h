// The user's consent to usage statistics, kept as a per-user environment value.
#pragma once

namespace kestrix {

// True only when "MORVEK_KESTRIX_SEND_FEEDBACK" under the per-user "Environment" key is a
// string starting with '1'.
bool readUsageStatisticsOptIn();

// Stores the consent ("1" or "0"), updates this process's inherited copy of the value when it
// has one (the per-user environment is read from there first) and creates the statistics
// folder. Returns false when the value could not be stored.
bool setUsageStatisticsOptIn(bool on);

}  // namespace kestrix
