// The library's own thread object: one owned system thread running a function object, named
// and with a stack size of its own. Join or detach before destroying it.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

// Names a system thread without owning it.
class ThreadHandle {
public:
    ThreadHandle() = default;
    explicit ThreadHandle(void* handle) : m_handle(handle) {}
    void* native() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    bool operator==(const ThreadHandle& o) const { return m_handle == o.m_handle; }

private:
    void* m_handle = nullptr;
};

class VERRIN_API Thread {
public:
    struct Params {
        String name;  // empty: the thread keeps the name the system gave it
        uint64_t stackSize = 1 << 20;
    };

    Thread() noexcept = default;
    // Returns once the new thread has taken the function over; throws Verrin::Exception when
    // the system cannot start a thread.
    Thread(Params params, Function<void()> function);
    explicit Thread(Function<void()> function);
    Thread(Thread&& o) noexcept;
    // Ending the process (std::terminate) when this object still owns a thread.
    Thread& operator=(Thread&& o) noexcept;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Waits for the thread's end: without limit for an empty time-out; a time-out of 0 or less
    // does not wait, one beyond the system's longest wait waits that longest. False while the
    // thread runs on (the object keeps it) and for an object that owns no thread.
    bool join(const Optional<int64_t>& timeoutMilliseconds = {});
    void detach();
    bool isJoinable() const { return m_handle != nullptr; }
    ThreadHandle handle() const { return ThreadHandle(m_handle); }

private:
    void* m_handle = nullptr;
};

namespace Detail {

// The system wait of a time-out in milliseconds: clamped to 0 .. 0xFFFFFFFE, never its low
// 32 bits (-1 would be "no limit", 2^32 would be 0); an empty one is no limit (0xFFFFFFFF).
VERRIN_API uint32_t systemWaitMilliseconds(const Optional<int64_t>& timeout);
// Tests: the next count thread starts fail as if the system were out of memory.
VERRIN_API void failNextThreadStartsForTesting(int count);

}  // namespace Detail

}  // namespace Verrin
