// The module list and the counted start-up and shut-down.
#include "sources/VerrinLib/lib.h"

#include <algorithm>
#include <new>
#include <utility>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/platform/linux/detail/message_queues.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/thread/thread_utils.h"
#include "sources/VerrinLib/utility/profiling.h"

namespace Verrin::Lib {

namespace {

// Grown by half, records moved; freed when the library unloads.
class ModuleList {
public:
    ~ModuleList() {
        for (int32_t i = 0; i < m_count; ++i) m_data[i].~Module();
        if (m_data) Verrin::Detail::verrinFreeNonNull(m_data);
    }
    void append(Module module) {
        if (m_count == m_capacity) {
            const int32_t capacity = std::max(m_count + 1, m_capacity + m_capacity / 2);
            auto* data =
                static_cast<Module*>(verrinMalloc(sizeof(Module) * static_cast<uint64_t>(capacity), 8));
            for (int32_t i = 0; i < m_count; ++i) {
                new (data + i) Module(std::move(m_data[i]));
                m_data[i].~Module();
            }
            if (m_data) Verrin::Detail::verrinFreeNonNull(m_data);
            m_data = data;
            m_capacity = capacity;
        }
        new (m_data + m_count) Module(std::move(module));
        ++m_count;
    }
    int32_t count() const { return m_count; }
    const Module& operator[](int32_t i) const { return m_data[i]; }

private:
    Module* m_data = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

ModuleList& modules() {
    static ModuleList list;
    return list;
}

StartCount g_startCount;

// A module whose start or stop takes this long is reported.
constexpr int64_t kSlowModuleMs = 1000;
constexpr const char* kFile = "sources/VerrinLib/VerrinLib";

void logRecord(int32_t line, const char16_t* function, const char16_t* text, StringView name) {
    if (!isDevelopmentEnviro()) return;
    DebugLogger(String(u"sources/VerrinLib/VerrinLib"), line, String(function), String())
        << String(text) << String(name);
}

void run(const Function<void()>& function) {
    if (function) function();
}

}  // namespace

bool StartCount::beginStartup() noexcept {
    if (m_count == 0) return true;
    ++m_count;
    return false;
}

bool StartCount::beginShutdown(const char16_t* file, int32_t line, const char16_t* function) noexcept {
    if (m_count <= 0) {
        DebugLogger(String(file), line, String(function), String())
            << String(u"Shutdown without a matching startup ignored");
        return false;
    }
    return --m_count == 0;
}

void registerModule(const Function<void()>& start, const Function<void()>& stop, StringView name) {
    modules().append(Module{start, stop, name});
}

void startup() {
    if (!g_startCount.beginStartup()) return;
    const ModuleList& list = modules();
    for (int32_t i = 0; i < list.count(); ++i) {
        const Verrin::Detail::TraceElapsedTime trace(kFile, "Verrin::Lib::startup::<lambda_1>::operator ()",
                                                     nullptr, kSlowModuleMs);
        logRecord(91, u"Verrin::Lib::startup::<lambda_1>::operator ()", u"Initializing", list[i].name);
        run(list[i].start);
    }
    g_startCount.started();
}

void shutdown() noexcept {
    if (!g_startCount.beginShutdown(u"sources/VerrinLib/VerrinLib", __LINE__, u"Verrin::Lib::shutdown"))
        return;
    const ModuleList& list = modules();
    for (int32_t i = list.count() - 1; i >= 0; --i) {
        const Verrin::Detail::TraceElapsedTime trace(kFile, "Verrin::Lib::shutdown::<lambda_1>::operator ()",
                                                     nullptr, kSlowModuleMs);
        logRecord(104, u"Verrin::Lib::shutdown::<lambda_1>::operator ()", u"Shutting down", list[i].name);
        run(list[i].stop);
    }
}

bool isStarted() { return g_startCount.count() > 0; }

// Only the messages waiting now: the executor's normal queue, entered again from a nested
// loop, posts its message anew, which would keep a loop "until none is waiting" going forever.
void processPendingEvents() { Verrin::Detail::dispatchPendingMessages(); }

bool runSingleEventLoopIteration(Flags<EventLoopFlag> flags) {
    Linux::Message message;
    if (flags.has(EventLoopFlag::Wait)) {
        Linux::getMessage(message, nullptr);  // the quit message counts as one
    } else if (!Linux::peekMessage(message, nullptr, true)) {
        return false;
    }
    Linux::dispatchMessage(message);
    return true;
}

namespace Detail {

int32_t moduleCount() { return modules().count(); }
const Module& module(int32_t index) { return modules()[index]; }
int32_t startCount() { return g_startCount.count(); }

}  // namespace Detail

}  // namespace Verrin::Lib
