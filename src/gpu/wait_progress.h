// A long operation on one thread (a scene load) that wants to hear of its waits: while a scope
// is open, the thread's waits for the devices and for texture loads call its hook about every
// kWaitProgressStepMs, so that the operation can tell how far it is and its window keeps
// painting. Per thread: the waits of worker threads call nothing; a wait inside the hook calls
// nothing again.
#pragma once

#include <cstdint>

namespace nebx {

constexpr uint32_t kWaitProgressStepMs = 20;

class WaitProgressScope {
public:
    WaitProgressScope(void (*hook)(void* user), void* user) : m_hook(hook), m_user(user), m_outer(t_current) {
        t_current = this;
    }
    ~WaitProgressScope() { t_current = m_outer; }
    WaitProgressScope(const WaitProgressScope&) = delete;
    WaitProgressScope& operator=(const WaitProgressScope&) = delete;

    // Whether a wait of this thread is to call tell() while it waits.
    static bool open() { return t_current && t_current->m_hook && !t_current->m_calling; }
    // Calls the innermost scope's hook, unless it is already running.
    static void tell() {
        WaitProgressScope* scope = t_current;
        if (!scope || scope->m_calling || !scope->m_hook) return;
        scope->m_calling = true;
        scope->m_hook(scope->m_user);
        scope->m_calling = false;
    }

private:
    void (*m_hook)(void*);
    void* m_user;
    WaitProgressScope* m_outer;
    bool m_calling = false;
    static inline thread_local WaitProgressScope* t_current = nullptr;
};

}  // namespace nebx
