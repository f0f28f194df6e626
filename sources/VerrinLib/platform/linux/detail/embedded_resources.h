// The modules' resource tables, found by module (load base).
#pragma once

#include "sources/VerrinLib/platform/windows/embedded_resources.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin::Linux {

using WinApi::Detail::EmbeddedResource;
using WinApi::Detail::kFileResource;
using WinApi::Detail::kRcDataResource;
using WinApi::Detail::kStringResource;

// Null (last error 1813, resource type not found, or 1814, name not found) when missing.
const EmbeddedResource* findEmbeddedResource(const void* module, WinApi::Detail::EmbeddedResourceKind kind,
                                             const String& name, int32_t id);

}  // namespace Verrin::Linux
