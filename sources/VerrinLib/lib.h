// The library's life: the process-wide services register as modules while the library loads;
// the first startup starts them in that order and the last shutdown stops them in reverse, so
// that several clients hold the library independently.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/flags.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin::Lib {

struct Module {
    Function<void()> start;  // may be empty
    Function<void()> stop;   // may be empty
    StringView name;         // over static text; for the log only
};

enum class EventLoopFlag : uint32_t {
    Wait = 1,  // block until a message comes
};

// Start-ups and shut-downs that nest: only the first start-up and the last shut-down do the
// work, so that several clients hold a library independently. Not locked: the callers start
// and stop on one thread.
class VERRIN_API StartCount {
public:
    // True for the first start-up, which calls started once its work succeeded; until then the
    // count stays 0, so a start-up that failed is tried again whole. The others only count.
    bool beginStartup() noexcept;
    void started() noexcept { m_count = 1; }
    // True for the shut-down that brings the count to 0. One without a matching start-up is
    // logged under the origin given and ignored: counting below 0 would make the next start-up
    // only count and start nothing.
    bool beginShutdown(const char16_t* file, int32_t line, const char16_t* function) noexcept;
    int32_t count() const noexcept { return m_count; }

private:
    int32_t m_count = 0;
};

// Only from the load-time set-up, never after load.
VERRIN_API void registerModule(const Function<void()>& start, const Function<void()>& stop, StringView name);

// Counted. The first call starts every module; if one throws, the count stays 0 and the next
// call starts them all again from the first.
VERRIN_API void startup();
// Counted; the call that brings the count to 0 stops every module, last first. A call without
// a matching startup is ignored. An exception from a stop function ends the process.
VERRIN_API void shutdown() noexcept;
VERRIN_API bool isStarted();

// The calling thread's messages: all waiting ones, never blocking; or one, waiting for it with
// EventLoopFlag::Wait. False when no message was taken.
VERRIN_API void processPendingEvents();
VERRIN_API bool runSingleEventLoopIteration(Flags<EventLoopFlag> flags = {});

namespace Detail {

// The registered modules in registration order (tests).
VERRIN_API int32_t moduleCount();
VERRIN_API const Module& module(int32_t index);
VERRIN_API int32_t startCount();

}  // namespace Detail

}  // namespace Verrin::Lib
