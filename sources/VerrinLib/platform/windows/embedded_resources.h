// The resources built into a module (verrin_embed_resources in CMake generates the table and
// registers it while the module loads). A "FILE" resource is found by name in any case,
// RCDATA by number, a string by its identifier (its bytes are UTF-8).
#pragma once

#include <cstdint>

#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi::Detail {

enum EmbeddedResourceKind : uint32_t { kFileResource = 1, kRcDataResource = 2, kStringResource = 3 };

struct EmbeddedResource {
    EmbeddedResourceKind kind;
    const char16_t* name;  // kFileResource
    int32_t id;            // kRcDataResource, kStringResource
    const uint8_t* data;
    int64_t size;
};

// The module is the one holding inModule; its table must outlive the registration. Unregistering
// takes the same address and removes that registration only.
VERRIN_API void registerEmbeddedResources(const void* inModule, const EmbeddedResource* table, int32_t count);
VERRIN_API void unregisterEmbeddedResources(const void* inModule);

}  // namespace Verrin::WinApi::Detail
