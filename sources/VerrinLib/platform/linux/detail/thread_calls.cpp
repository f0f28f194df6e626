#include "sources/VerrinLib/platform/linux/detail/thread_calls.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/os/threads.h"
#include "sources/VerrinLib/platform/linux/detail/system_errors.h"

namespace Verrin::Linux {

struct ThreadRecord {
    pthread_t thread{};
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
    std::atomic<uint32_t> id{0};
    std::mutex mutex;
    std::condition_variable endedSignal;
    bool ended = false;
    std::atomic<int> users{2};  // the owner and the thread
    std::atomic<bool> placed{false};
    std::atomic<uint16_t> group{0};
    std::atomic<uint32_t> idealProcessor{0};
};

namespace {

constexpr uint32_t kNotEnoughMemory = 8;

std::atomic<int> g_failCreations{0};

void release(ThreadRecord* record) {
    if (record->users.fetch_sub(1) == 1) delete record;
}

// Names by thread id; each thread takes its entry out when it ends, so ids used again start clean.
std::mutex g_namesMutex;
std::map<uint32_t, std::u16string>& names() {
    static auto* map = new std::map<uint32_t, std::u16string>();  // outlives threads ending at exit
    return *map;
}

struct NameEntry {
    bool set = false;
    ~NameEntry() {
        if (!set) return;
        std::lock_guard<std::mutex> lock(g_namesMutex);
        names().erase(currentThreadId());
    }
};
thread_local NameEntry t_nameEntry;

void* threadMain(void* argument) {
    auto* record = static_cast<ThreadRecord*>(argument);
    record->id = currentThreadId();
    record->entry(record->argument);
    {
        std::lock_guard<std::mutex> lock(record->mutex);
        record->ended = true;
    }
    record->endedSignal.notify_all();
    release(record);
    return nullptr;
}

}  // namespace

ThreadRecord* createThread(size_t stackSize, ThreadEntry entry, void* argument) {
    if (g_failCreations > 0 && g_failCreations.fetch_sub(1) > 0) {
        setLastError(kNotEnoughMemory);
        return nullptr;
    }
    auto* record = new ThreadRecord;
    record->entry = entry;
    record->argument = argument;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize > 0) {
        const size_t least = static_cast<size_t>(PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, stackSize < least ? least : stackSize);
    }
    const int error = pthread_create(&record->thread, &attributes, threadMain, record);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete record;
        setLastError(kNotEnoughMemory, error);
        return nullptr;
    }
    setLastError(0);
    return record;
}

uint32_t waitForThread(ThreadRecord* thread, uint32_t milliseconds) {
    std::unique_lock<std::mutex> lock(thread->mutex);
    if (milliseconds == kInfinite) {
        thread->endedSignal.wait(lock, [&] { return thread->ended; });
        return kWaitObject0;
    }
    const bool ended = thread->endedSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                                    [&] { return thread->ended; });
    return ended ? kWaitObject0 : kWaitTimeout;
}

void closeThread(ThreadRecord* thread) {
    if (!thread) return;
    bool ended;
    {
        std::lock_guard<std::mutex> lock(thread->mutex);
        ended = thread->ended;
    }
    if (ended)
        pthread_join(thread->thread, nullptr);  // it only has its return left to do
    else
        pthread_detach(thread->thread);
    release(thread);
}

uint32_t currentThreadId() { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

uint32_t threadIdOf(const ThreadRecord* thread) { return thread ? thread->id.load() : 0; }

void setThreadGroupAffinity(ThreadRecord* thread, uint16_t group, uint64_t) {
    thread->group = group;
    thread->placed = true;
}

void setThreadIdealProcessor(ThreadRecord* thread, uint32_t processor) {
    thread->idealProcessor = processor;
    thread->placed = true;
}

bool threadPlacement(const ThreadRecord* thread, uint16_t& group, uint32_t& processor) {
    if (!thread || !thread->placed) return false;
    group = thread->group;
    processor = thread->idealProcessor;
    return true;
}

namespace {
std::atomic<int> g_backgroundSwitches{0};
constexpr int kIoPriorityClassShift = 13;
constexpr int kIoPriorityClassBestEffort = 2;
constexpr int kIoPriorityClassIdle = 3;
constexpr int kIoPriorityWhoProcess = 1;  // a thread id names one thread
}  // namespace

void setCurrentThreadBackgroundMode(bool background) {
    ++g_backgroundSwitches;
    const pid_t self = static_cast<pid_t>(currentThreadId());
    sched_param none{};
    pthread_setschedparam(pthread_self(), background ? SCHED_IDLE : SCHED_OTHER, &none);
    ::syscall(SYS_ioprio_set, kIoPriorityWhoProcess, self,
              (background ? kIoPriorityClassIdle : kIoPriorityClassBestEffort) << kIoPriorityClassShift |
                  (background ? 0 : 4));
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), background ? 19 : 0);
}

int backgroundModeSwitches() { return g_backgroundSwitches; }

void failNextThreadCreationsForTesting(int count) { g_failCreations = count; }

void setCurrentThreadName(const String& name) {
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        names()[currentThreadId()] = std::u16string(name.text(), static_cast<size_t>(name.length()));
    }
    t_nameEntry.set = true;
    std::string text = name.toUtf8('?').text();
    if (text.size() > 15) {
        size_t cut = 15;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // whole characters
        text.resize(cut);
    }
    kxos::setCurrentThreadName(text.c_str());
}

std::optional<String> currentThreadName() {
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        const auto it = names().find(currentThreadId());
        if (it != names().end()) return String(it->second.c_str(), static_cast<int32_t>(it->second.size()));
    }
    char system[16] = {0};
    kxos::getCurrentThreadName(system, sizeof system);
    if (!system[0]) return std::nullopt;
    return String::fromUtf8(system, '?');
}

}  // namespace Verrin::Linux
