// What every benchmark process sets up the same way: a console log that stays out of the
// figures, where its temporary files go and how its files are written.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace kxbench {

// Only errors reach stderr, or with `everyLine` every entry with the seconds since this call;
// no message boxes.
void quietLog(bool everyLine = false);

// $TMPDIR when set, else /tmp.
std::string tempFolder();

// The file at `path` as `write` writes it: written beside the path (path + ".part") and renamed
// into place once whole, so that a failed write leaves nothing under the path. False when the
// write or the rename failed.
bool writeFileWhole(const std::string& path, const std::function<void(std::ostream&)>& write);

// The process's processor seconds: on a shared machine a steadier measure of the work than
// the wall clock, which also counts the time the threads waited for a core.
double processorSeconds();

// The process's peak resident memory so far, in KiB (0 when it cannot be read).
long peakResidentKiB();

// Polls `done` every half millisecond until it holds or `seconds` have passed; its last answer.
bool waitUntil(const std::function<bool()>& done, double seconds);

// Runs this program again with the arguments (the first is the program's own path) and the
// whole environment given, its standard output collected and its standard error written to
// errorFile (kept on the console when empty). False with `why` when it cannot start; else
// status holds its wait status.
bool runChild(std::vector<std::string> args, std::vector<std::string> env, const std::string& errorFile,
              std::string& output, int& status, std::string& why);

}  // namespace kxbench
