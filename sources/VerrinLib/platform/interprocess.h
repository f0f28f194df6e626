// Named objects shared between the processes of one user. The mutex is a lock on a file in the
// user's runtime folder that the system drops when its holder ends in any way, so it is never
// "abandoned" here: the next process simply takes it. The auto-reset event lives in shared
// memory with the ids of its users; the last user removes it, and one whose users all died is
// set up afresh, so a crashed process never makes it "already exist". Names keep the letters,
// digits and "_.-"; any other character is replaced, with a hash of the whole name appended.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/optional.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

class VERRIN_API InterprocessMutex {
public:
    // Throws "Creating mutex <name> failed!" for an empty name.
    explicit InterprocessMutex(const String& name);
    ~InterprocessMutex();
    InterprocessMutex(const InterprocessMutex&) = delete;
    InterprocessMutex& operator=(const InterprocessMutex&) = delete;

    // Waits at most the time-out (0 or less: one try; none: no limit). Another holder in this
    // process also excludes: the lock is not recursive.
    bool lock(Optional<int64_t> timeoutMs = {});
    void unlock();

private:
    void* m_block;
    String m_key;
};

class VERRIN_API InterprocessEvent {
public:
    enum class Mode : int32_t { OpenOrCreate = 0, Create = 1, Open = 2 };

    // Names of 1 to 30 characters; throws when the name is refused, when Create finds the event
    // or Open does not.
    InterprocessEvent(const String& name, Mode mode);
    ~InterprocessEvent();
    InterprocessEvent(const InterprocessEvent&) = delete;
    InterprocessEvent& operator=(const InterprocessEvent&) = delete;

    void set();
    // True when the event was signalled within the time-out (0 or less: a look; none: no limit);
    // the wait takes the signal.
    bool wait(const Optional<int64_t>& timeoutMs = {});

private:
    void* m_event;
};

namespace Detail {
// The system object's name for a caller's name.
VERRIN_API String interprocessKey(const String& name);
}  // namespace Detail

}  // namespace Verrin
