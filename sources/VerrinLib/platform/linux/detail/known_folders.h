// The machine folders that stand for the Windows known folders on Linux. Tests switch the
// layer off, so that only the environment variables decide.
#pragma once

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::Linux {

// Temporary stands for the system's temporary-path query.
enum class KnownFolderId {
    Profile,
    Desktop,
    LocalAppData,
    ProgramData,
    ProgramFilesX64,
    ProgramFilesX86,
    Temporary
};

// The folder's text with a trailing '/'; empty when the machine has none. Program files are
// always refused: installers name them through "ProgramFiles" and "ProgramFiles(X86)".
Optional<String> knownFolder(KnownFolderId id);
// The machine-wide data folder that stands for ProgramData.
inline constexpr const char* kSystemDataFolder = "/var/lib/";

VERRIN_API void setKnownFoldersEnabledForTests(bool enabled);

}  // namespace Verrin::Linux
