// Morvek::OneShotEvent: the library's manual-reset event. Copies share one event; a notify
// handler may intercept every operation. While the library runs, the system events behind
// them come from a process-wide cache, so that short-lived waits cost no event creation.
#pragma once

#include <cstdint>

#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {

class OneShotEvent;

enum OneShotEventNotifyType : int32_t {
    kOneShotSet = 1,
    kOneShotReset = 2,
    kOneShotCheck = 3,
    kOneShotWait = 4,
    kOneShotWaitAndReset = 5,
    kOneShotDestroy = 6,
};

// What a notify handler answers: carry the operation out, or skip it reporting false; any
// other value skips it reporting true. The answer to kOneShotDestroy is not used.
enum OneShotEventNotifyResult : int32_t {
    kOneShotProceed = 1,
    kOneShotSkipFalse = 3,
};

using OneShotEventNotifyHandler = int32_t (*)(const OneShotEvent* event, OneShotEventNotifyType type,
                                              void* userData);

class MORVEK_API OneShotEvent {
public:
    OneShotEvent();
    // Shares the other's event.
    OneShotEvent(const OneShotEvent& other);
    OneShotEvent& operator=(const OneShotEvent&) = delete;
    ~OneShotEvent();

    mvbool set();
    mvbool reset();
    // Signalled, without waiting.
    mvbool check();
    // Waits without a time limit.
    mvbool wait() const;
    mvbool waitAndReset();

    // Makes this object use the other's event; nothing when this one already shares one.
    void setReferenceOf(const OneShotEvent& other);
    // -814 when a handler is installed already.
    mvbool installNotifyHandler(Err& err, OneShotEventNotifyHandler handler, void* userData);
    // False without a notify record; else its handler (maybe null) and user data.
    mvbool getInstalledNotifyHandler(OneShotEventNotifyHandler* handler, void** userData) const;

    static void constructMultiple(OneShotEvent* events, int count);
    static void destructMultiple(OneShotEvent* events, int count);
    // Waits for each in array order.
    static void waitMultiple(OneShotEvent* events, int count);

private:
    friend struct OneShotEventAccess;

    // The event record, or the notify record when kNotifyRecord is set.
    void* m_record = nullptr;
    uint8_t m_flags = 0;
};

}  // namespace Morvek
