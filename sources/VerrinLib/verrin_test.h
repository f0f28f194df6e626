// What the tests of the library, and of the libraries over it, share: the text of a view as
// comparable units, the message of a thrown exception, and a heap that refuses on request.
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/string/string.h"

namespace kestrix::testing {

inline std::u16string units(Verrin::StringView v) { return std::u16string(v.begin(), v.end()); }
inline std::string utf8(const Verrin::String& s) { return s.toUtf8().text(); }
// The library string of the units, every one of them (an embedded zero too).
inline Verrin::String text(const std::u16string& s) {
    return Verrin::String(s.c_str(), static_cast<int>(s.size()));
}

// The message of the library exception that the call throws; empty when it throws none.
template <class F>
std::u16string messageOf(F&& call) {
    try {
        call();
    } catch (const Verrin::Exception& e) {
        return units(e.whatString());
    }
    return u"";
}

// The heap call while installed: refuses the next `refuseNext` requests, counts every call and
// remembers the last block it handed out.
struct RefusingHeap {
    static inline std::atomic<int> refuseNext{0};
    static inline std::atomic<int> calls{0};
    static inline std::atomic<void*> lastBlock{nullptr};
    static inline std::atomic<std::size_t> lastBytes{0};

    static void* call(std::size_t bytes) {
        calls++;
        lastBytes = bytes;
        if (refuseNext > 0) {
            refuseNext--;
            return nullptr;
        }
        void* block = std::malloc(bytes);
        lastBlock = block;
        return block;
    }
};

class ScopedRefusingHeap {
public:
    explicit ScopedRefusingHeap(int refuse = 0) {
        RefusingHeap::refuseNext = refuse;
        RefusingHeap::calls = 0;
        m_previous = Verrin::Detail::setHeapCallForTests(&RefusingHeap::call);
    }
    ~ScopedRefusingHeap() {
        Verrin::Detail::setHeapCallForTests(m_previous);
        RefusingHeap::refuseNext = 0;
    }
    ScopedRefusingHeap(const ScopedRefusingHeap&) = delete;
    ScopedRefusingHeap& operator=(const ScopedRefusingHeap&) = delete;

private:
    Verrin::Detail::HeapCall m_previous;
};

// Why a test of what happens before the library starts skips: an earlier test of this process
// started it and keeps it so (the shared test types do); run alone, as ctest runs each test, it
// checks.
inline constexpr const char* kLibraryStartedEarlier =
    "needs the general-purpose library not started; an earlier test of this process keeps it started";

}  // namespace kestrix::testing

// For a test of what happens once in a process (a first registration, a first use): run again in
// the same process (--gtest_repeat) it skips, as there is no first time left to see.
#define KX_SKIP_WHEN_RUN_BEFORE_IN_THIS_PROCESS()                                           \
    do {                                                                                    \
        static bool ranBefore = false;                                                      \
        if (std::exchange(ranBefore, true))                                                 \
            GTEST_SKIP() << "checks a first use in the process; it ran before in this one"; \
    } while (false)
