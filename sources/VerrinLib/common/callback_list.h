// Registered callbacks with growing ids, called in id order under the list's own lock, and
// the handles that remove them again. A callback must not add to or remove from the list that
// is calling it: that would wait for the lock it is called under, so it is caught and ends the
// process with a message instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

// Runs its function once when reset or destroyed; release() keeps the registration instead.
class CallbackLifetime {
public:
    CallbackLifetime() = default;
    explicit CallbackLifetime(Function<void()> onEnd) : m_onEnd(std::move(onEnd)) {}
    CallbackLifetime(CallbackLifetime&& o) noexcept : m_onEnd(std::move(o.m_onEnd)) { o.m_onEnd = nullptr; }
    CallbackLifetime& operator=(CallbackLifetime&& o) noexcept {
        if (this != &o) {
            reset();
            m_onEnd = std::move(o.m_onEnd);
            o.m_onEnd = nullptr;
        }
        return *this;
    }
    CallbackLifetime(const CallbackLifetime&) = delete;
    CallbackLifetime& operator=(const CallbackLifetime&) = delete;
    ~CallbackLifetime() { reset(); }

    void reset() {
        Function<void()> onEnd = std::move(m_onEnd);
        m_onEnd = nullptr;
        if (onEnd) onEnd();
    }
    void release() { m_onEnd = nullptr; }
    bool isActive() const { return bool(m_onEnd); }

private:
    Function<void()> m_onEnd;
};

template <class... Args>
class CallbackList {
public:
    using Callback = Function<void(Args...)>;

    CallbackList() : m_data(makeSharedPtr<Data>()) {}

    CallbackLifetime add(const Callback& callback) {
        std::lock_guard<Mutex> lock(m_data->checkedLock());
        const int64_t id = m_data->nextId++;
        m_data->entries.push_back({id, callback});
        WeakPtr<Data> weak(m_data);
        return CallbackLifetime([weak, id] {
            if (SharedPtr<Data> data = weak.lock()) data->remove(id);
        });
    }

    // A callback's exception leaves the list usable again (it travels on to the caller).
    void notify(Args... args) const {
        std::lock_guard<Mutex> lock(m_data->checkedLock());
        struct Notifying {
            Data& data;
            explicit Notifying(Data& d) : data(d) { data.notifyingThread = getThreadId(); }
            ~Notifying() { data.notifyingThread = 0; }
        } notifying(*m_data);
        for (const Entry& entry : m_data->entries) entry.callback(args...);
    }

    bool empty() const {
        std::lock_guard<Mutex> lock(m_data->checkedLock());
        return m_data->entries.empty();
    }

private:
    struct Entry {
        int64_t id;
        Callback callback;
    };
    struct Data {
        Mutex mutex;
        std::vector<Entry> entries;  // sorted by id, as ids only grow
        int64_t nextId = 1;
        std::atomic<uint32_t> notifyingThread{0};

        Mutex& checkedLock() {
            if (notifyingThread != 0 && notifyingThread == getThreadId()) {
                std::fputs("Verrin::CallbackList: a callback used the list that is calling it\n", stderr);
                std::abort();
            }
            return mutex;
        }
        void remove(int64_t id) {
            std::lock_guard<Mutex> lock(checkedLock());
            for (auto it = entries.begin(); it != entries.end(); ++it)
                if (it->id == id) {
                    entries.erase(it);
                    return;
                }
        }
    };
    SharedPtr<Data> m_data;
};

}  // namespace Verrin
