// The per-user folders: application data, settings, the temporary folder and the private
// per-user part of it. Paths have no trailing separator.
#pragma once

#include <cstdint>
#include <string>

namespace kxos {

// $XDG_DATA_HOME/Kestrix, by default ~/.local/share/Kestrix.
std::string applicationDataFolder();
// $XDG_CONFIG_HOME/Kestrix, by default ~/.config/Kestrix.
std::string configFolder();
// The per-user local application-data root that the Windows folder LOCALAPPDATA stands for:
// $XDG_DATA_HOME, by default ~/.local/share (the machine's shared folders live under it).
std::string localAppDataFolder();
// $TMPDIR, else /tmp.
std::string tempFolder();
// $XDG_RUNTIME_DIR when it is set to an absolute path, else "".
std::string runtimeFolder();

// The calling user's private sub-folder of the temporary folder ("kestrix-<uid>", mode
// 0700), created when missing. Files that must not be planted or read by other local
// users go there. The folder's path is stored even when it is unusable (it exists as
// something else, belongs to another user, or cannot be made); the result is then the
// Windows error number (5 access denied for a foreign or unsafe entry), else 0.
int32_t privateTempFolder(std::string& folder);
// The same with the system's words for why the folder is unusable in reason ("No such file
// or directory"); empty when it is usable.
int32_t privateTempFolder(std::string& folder, std::string& reason);

// Creates a folder and its missing parents; new folders get the given mode. 0 or the
// Windows error number.
int32_t createFolderPath(const std::string& path, unsigned mode = 0700);

}  // namespace kxos
