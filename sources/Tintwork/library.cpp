#include "sources/Tintwork/library.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "sources/VerrinLib/lib.h"

namespace Verrin::Tintwork {

namespace {

// Behind a function-local static, so that initialisers of any unit may append to it whatever
// the order in which the units are initialised. Records keep their order; the storage grows by
// half.
std::vector<LibraryModule>& libraryModules() {
    static std::vector<LibraryModule> s_modules;
    return s_modules;
}

Lib::StartCount g_libraryStartCount;

void runOperation(const Function<void()>& operation) {
    if (operation) operation();
}

// The first `count` modules, last first. A stop that throws ends the process.
void stopModules(int32_t count) noexcept {
    const std::vector<LibraryModule>& modules = libraryModules();
    for (int32_t i = count - 1; i >= 0; --i) runOperation(modules[static_cast<size_t>(i)].stop);
}

}  // namespace

void startup() {
    if (!g_libraryStartCount.beginStartup()) return;
    Lib::startup();
    const std::vector<LibraryModule>& modules = libraryModules();
    int32_t started = 0;
    try {
        for (const LibraryModule& module : modules) {
            runOperation(module.start);
            ++started;
        }
    } catch (...) {
        // Left half started, the general-purpose library would keep its count (and threads)
        // raised, and the next attempt would start the first modules a second time.
        stopModules(started);
        Lib::shutdown();
        throw;
    }
    g_libraryStartCount.started();
}

void shutdown() noexcept {
    if (!g_libraryStartCount.beginShutdown(u"sources/Tintwork/Tintwork", __LINE__,
                                           u"Verrin::Tintwork::shutdown"))
        return;
    stopModules(static_cast<int32_t>(libraryModules().size()));
    Lib::shutdown();
}

bool isStarted() { return g_libraryStartCount.count() > 0; }

void registerLibraryModule(Function<void()> start, Function<void()> stop, StringView name) noexcept {
    std::vector<LibraryModule>& modules = libraryModules();
    if (modules.size() == modules.capacity())
        modules.reserve(std::max(modules.size() + 1, modules.capacity() + modules.capacity() / 2));
    modules.push_back(LibraryModule{std::move(start), std::move(stop), name});
}

namespace Detail {

int32_t libraryModuleCount() noexcept { return static_cast<int32_t>(libraryModules().size()); }
const LibraryModule& libraryModule(int32_t index) noexcept {
    return libraryModules()[static_cast<size_t>(index)];
}
int32_t startCount() noexcept { return g_libraryStartCount.count(); }

}  // namespace Detail

}  // namespace Verrin::Tintwork
