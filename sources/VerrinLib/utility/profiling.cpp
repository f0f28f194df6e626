/*
 * Reports how long a traced scope took and keeps trees of begun scopes for flame graphs. The
 * report comes from the scope's destructor, while a tree node is added by a separate call that the
 * destructor does not depend on. Each thread has its own record in one shared map, and a
 * reader-writer lock guards that map. The dump function throws without touching the records.
 */
#include "sources/VerrinLib/utility/profiling.h"

#include <errno.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sources/VerrinLib/common/debug_logger.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/path.h"
#include "sources/VerrinLib/process_utils.h"
#include "sources/VerrinLib/string/formatting.h"
#include "sources/VerrinLib/string/string_view.h"
#include "sources/VerrinLib/thread/locks.h"
#include "sources/VerrinLib/thread/thread_utils.h"

namespace Verrin {

namespace Detail {

namespace {

// A node owns its children through pointers, so its address stays the same when a children vector
// grows; parent and the thread's current pointer rely on that. The texts and scope are borrowed,
// not copied.
struct TraceNode {
    const char* file = nullptr;
    const char* function = nullptr;
    const char* description = nullptr;
    int64_t start = 0;
    int64_t end = 0;  // 0 while open
    uint32_t threadId = 0;
    const TraceElapsedTime* scope = nullptr;
    TraceNode* parent = nullptr;
    std::vector<std::unique_ptr<TraceNode>> children;
};

// The current pointer starts at the record's own root, so a copied or moved record would point
// into the old one. The map therefore holds records by pointer.
struct ThreadRecord {
    String label;
    TraceNode root;
    TraceNode* current = &root;
};

struct FlameGraphRecords {
    ReaderWriterLock lock;
    std::map<uint32_t, std::unique_ptr<ThreadRecord>> threads;
};

FlameGraphRecords& records() {
    // A function-local static is built once, on the first call, even when threads race for it.
    static FlameGraphRecords instance;
    return instance;
}

// "MAIN", else the thread's own name, else its id. A name equal to the process's is the one
// the system gave every thread, not a description.
String threadLabel(uint32_t threadId) {
    // The main-thread and name queries take no id, so this must run on the thread being labelled;
    // threadId serves just as the fallback text.
    if (isMainThread()) return String(u"MAIN");
    const Optional<String> name = getThreadName();
    // Linux keeps at most 15 bytes of a thread name, so a longer process name must be cut to match
    // the name its threads inherit.
    const std::string processName = std::string(program_invocation_short_name).substr(0, 15);
    if (name && !name->empty() && name->toUtf8('?').text() != processName) return *name;
    return Str::toDecimal(threadId);
}

}  // namespace

uint32_t currentLinuxThreadId() { return static_cast<uint32_t>(::gettid()); }

String traceElapsedTimeText(const char* function, const char* description, int64_t elapsedMs) {
    String name = String::fromUtf8(function, '?');
    name.replaceAll(u"Verrin::", u"");
    if (description) name = name + String(u" (") + String::fromUtf8(description, '?') + String(u")");
    // A negative time is raised to 0 first, since the unsigned conversion would turn -1 into 2^64
    // - 1.
    return name + String(u" took ") + Str::getFormatted(static_cast<uint64_t>(elapsedMs < 0 ? 0 : elapsedMs));
}

TraceElapsedTime::~TraceElapsedTime() {
    const int64_t elapsed = m_timer.getElapsed();
    // A time equal to the threshold is still reported.
    if (elapsed < m_thresholdMs || !isDevelopmentEnviro()) return;
    DebugLogger(String(u"sources/VerrinLib/utility/Profiling"), 249,
                String(u"Verrin::Detail::TraceElapsedTime::~TraceElapsedTime"), String(u"functionProfiling"))
        << traceElapsedTimeText(m_function, m_description, elapsed) << String(u"ms.");
}

void TraceElapsedTime::recordBeginFlameGraphTrace() {
    FlameGraphRecords& r = records();
    const uint32_t threadId = currentLinuxThreadId();
    r.lock.lockRead();
    auto found = r.threads.find(threadId);
    if (found == r.threads.end()) {
        // The read lock is given up before the write lock is taken, as waiting for the write lock
        // while holding it would block forever. No other thread can add this key in the gap,
        // because the key is the caller's own thread id.
        r.lock.unlockRead();
        r.lock.lockWrite();
        auto record = std::make_unique<ThreadRecord>();
        record->label = threadLabel(threadId);
        r.threads[threadId] = std::move(record);
        r.lock.unlockWrite();
        r.lock.lockRead();
        // The earlier iterator was the end of the map, so the new entry has to be looked up again
        // under the read lock.
        found = r.threads.find(threadId);
    }
    // Only this thread changes its own record, so appending under the read lock is safe.
    ThreadRecord& thread = *found->second;
    auto node = std::make_unique<TraceNode>();
    node->file = m_file;
    node->function = m_function;
    node->description = m_description;
    node->start = monotonicNanoseconds();
    node->threadId = threadId;
    node->scope = this;
    node->parent = thread.current;
    // The raw pointer is taken before the move below empties node. From here on current is the new
    // node, so the append has to go through node->parent.
    thread.current = node.get();
    node->parent->children.push_back(std::move(node));
    r.lock.unlockRead();
}

void prepareFlameGraphRecords() { records(); }

void recordBeginFlameGraphTraceForTests(TraceElapsedTime& scope) { scope.recordBeginFlameGraphTrace(); }

String flameGraphThreadLabel(uint32_t threadId) {
    FlameGraphRecords& r = records();
    r.lock.lockRead();
    const auto found = r.threads.find(threadId);
    // The label is copied while the lock is held; an unknown id gives an empty string.
    const String label = found == r.threads.end() ? String() : found->second->label;
    r.lock.unlockRead();
    return label;
}

}  // namespace Detail

void dumpFunctionTraces(const Io::Path&, StringView) {
    throw Exception(String(u"TRACE_WITH_FLAME_GRAPHS must be enabled to use this"));
}

}  // namespace Verrin
