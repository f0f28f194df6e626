// Small services over the system: error texts, module handles and resources, version
// information, known folders, privileges, GUID texts, window-message names, unique
// window-class names and the install folders of two Autodesk products. Nothing throws.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::WinApi {

// A module is a loaded program or library, named by its load base.
using ModuleHandle = void*;
using WindowHandle = void*;

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};
    constexpr bool operator==(const Guid& o) const {
        for (int i = 0; i < 8; ++i)
            if (data4[i] != o.data4[i]) return false;
        return data1 == o.data1 && data2 == o.data2 && data3 == o.data3;
    }
};

struct FileVersionInfo {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
};

// The system's text without white space at its ends, or "Error code N".
VERRIN_API String getErrorMessage(uint32_t code);
VERRIN_API String getLastErrorMessage();
// A view of the module's embedded "FILE" resource of that name (any case), valid while the
// module stays loaded.
VERRIN_API Optional<ArrayView<const uint8_t>> getFileResourceData(ModuleHandle module, const String& name);
// At most 2047 characters.
VERRIN_API Optional<String> getStringResource(ModuleHandle module, int32_t id);
VERRIN_API Optional<FileVersionInfo> getFileVersionInfo(const Io::Path& file);
// The folder with a separator at its end; empty when the machine has no such folder.
VERRIN_API Optional<Io::Path> getKnownFolder(const Guid& folder);
VERRIN_API bool canUacElevate();
VERRIN_API bool isUacElevated();
VERRIN_API bool hasAdminPrivileges();
// 36 lower-case characters without braces; stringToGuid accepts only that form (any case).
VERRIN_API String guidToString(const Guid& guid);
VERRIN_API Optional<Guid> stringToGuid(const String& text);
VERRIN_API String messageIdToString(uint32_t message);
VERRIN_API bool isKeyDown(int32_t virtualKey);
// False for a window that does not exist.
VERRIN_API bool setWindowTitle(WindowHandle window, const String& title);
VERRIN_API ModuleHandle getModuleHandle(const void* address);
// The module of the caller (not necessarily this library).
VERRIN_API ModuleHandle getMyModuleHandle();
VERRIN_API Optional<Io::Path> backburnerInstallPath(int32_t version);
VERRIN_API Optional<Io::Path> maxInstallPath(int32_t year);

// Known folders answered here (the others are absent).
namespace KnownFolder {
constexpr Guid kRoamingAppData{0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
constexpr Guid kLocalAppData{0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
constexpr Guid kProfile{0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
constexpr Guid kDocuments{0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
constexpr Guid kDesktop{0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
}  // namespace KnownFolder

namespace Detail {

// A class name not registered for the module: base, then base0, base1, ...
VERRIN_API String makeUniqueWindowClassName(ModuleHandle module, const String& base);
// The module's window classes (the window model's class table).
VERRIN_API bool registerWindowClass(ModuleHandle module, const String& name);
VERRIN_API bool unregisterWindowClass(ModuleHandle module, const String& name);
// Tests: a window's title; empty for a window that does not exist.
VERRIN_API Optional<String> windowTitle(WindowHandle window);

}  // namespace Detail

}  // namespace Verrin::WinApi
