// The shading library's life. A program brackets its use with startup and shutdown; the calls
// are counted, so that the host and its plug-ins can each hold the library: the first startup
// starts the general-purpose library (which runs the type registrations queued at load) and then
// the library's own modules, the last shutdown stops the modules, last first, and then the
// general-purpose library.
//
// The count is a plain integer without a lock: callers must not start or stop the library from
// two threads at once. The first startup belongs on the GUI thread, which then owns the
// general-purpose library's main-thread executor.
#pragma once

#include <cstdint>

#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/string/string_view.h"

namespace Verrin::Tintwork {

// Counted. The first call starts everything; when a module's start throws, the modules started
// before it are stopped again (last first), the general-purpose library is shut down again and
// the exception leaves, with the count still 0, so that the next call starts from the beginning.
TINTWORK_API void startup();
// Counted; the call that brings the count to 0 stops every module, last first, and then the
// general-purpose library. A call without a matching startup is ignored (and logged): the count
// never goes below 0. A stop operation that throws ends the process.
TINTWORK_API void shutdown() noexcept;
TINTWORK_API bool isStarted();

// A start and a stop operation under a name (over static text, kept as the view). Either
// operation may be empty.
struct LibraryModule {
    Function<void()> start;
    Function<void()> stop;
    StringView name;
};

// Only from the initialisers that run while the library (or a program's tests) load: the list
// is read without a lock afterwards.
TINTWORK_API void registerLibraryModule(Function<void()> start, Function<void()> stop,
                                        StringView name) noexcept;

namespace Detail {

// The registered modules in registration order, and the count (tests).
TINTWORK_API int32_t libraryModuleCount() noexcept;
TINTWORK_API const LibraryModule& libraryModule(int32_t index) noexcept;
TINTWORK_API int32_t startCount() noexcept;

// The names the entity database answered to this library's registrations of the
// general-purpose library's data-source classes.
struct DataSourceClassNames {
    StringView dataSource, file, memory;
};
TINTWORK_API DataSourceClassNames dataSourceClassNames() noexcept;

}  // namespace Detail

}  // namespace Verrin::Tintwork
