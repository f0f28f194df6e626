// The folders the system relies on: the machine's well-known folders, the installation root
// with its data bundles, and the development workspace named by environment variables.
#pragma once

#include "sources/VerrinLib/common/expected.h"
#include "sources/VerrinLib/io/path.h"

namespace Verrin::Io::StandardPaths {

enum class Type : int { Installed = 0, Relative = 1 };

using Result = Expected<Path, String>;

VERRIN_API Result desktop();
VERRIN_API Result home();
// An absolute Windows path, or a POSIX one ("/" not followed by a second "/").
VERRIN_API Result programFiles32Bit();
VERRIN_API Result programFiles64Bit();
VERRIN_API Result systemApplicationData();
VERRIN_API Result userApplicationData();
VERRIN_API Result temporary();

VERRIN_API Result morvekInstallationRoot();
VERRIN_API Result brevikInstallationRoot(Type type = Type::Installed);
VERRIN_API Result brevikData();
VERRIN_API Result iesBundle(Type type = Type::Installed);
VERRIN_API Result lutBundle(Type type = Type::Installed);
VERRIN_API Result materialBundle(Type type = Type::Installed);
VERRIN_API Result optixData(Type type = Type::Installed);
VERRIN_API Result prgSkyModelData(Type type = Type::Installed);
VERRIN_API Result toneMappingPresetsBundle(Type type = Type::Installed);

VERRIN_API Path verrinRootDir();
VERRIN_API Path verrinDependenciesDir();
VERRIN_API Path verrinWorkspaceDir();
VERRIN_API Path verrinBuildDir();
VERRIN_API Path verrinProjectDir();
VERRIN_API Path verrinRunDir();

}  // namespace Verrin::Io::StandardPaths
