// What every benchmark process sets up the same way: a console log that stays out of the
// figures, and where its temporary files go.
#pragma once

#include <string>

namespace kxbench {

// Only errors reach stderr, or with `everyLine` every entry with the seconds since this call;
// no message boxes.
void quietLog(bool everyLine = false);

// $TMPDIR when set, else /tmp.
std::string tempFolder();

// The process's processor seconds: on a shared machine a steadier measure of the work than
// the wall clock, which also counts the time the threads waited for a core.
double processorSeconds();

}  // namespace kxbench
