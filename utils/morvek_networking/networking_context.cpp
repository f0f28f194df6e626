// The library's process context: start-up and shutdown, the resource folder, the allocation
// hooks of libevent and libevhtp, the folders the library works in, and the detection of
// process exit versus unload.
#include "utils/morvek_networking/include/morvek_networking/networking_context.h"

#include <errno.h>
#include <event2/event.h>
#include <evhtp/evhtp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/os/critical_section.h"
#include "platform/os/environment.h"
#include "platform/os/process_exit.h"
#include "platform/os/sockets.h"
#include "platform/os/user_folders.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/files.h"
#include "sdkutils/base/paths.h"
#include "sdkutils/base/sysinfo.h"
#include "utils/morvek_networking/include/morvek_networking/debug.h"
#include "utils/morvek_networking/include/morvek_networking/ssl.h"
#include "utils/morvek_networking/include/morvek_networking/threads.h"
#include "utils/morvek_networking/include/morvek_networking/utils.h"
#include "utils/morvek_networking/include/morvek_networking_private/http_server_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/client_workers_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/context_private.h"
#include "utils/morvek_networking/include/morvek_networking_private/crt_string.h"
#include "utils/morvek_networking/include/morvek_networking_private/event_setup.h"
#include "utils/morvek_networking/include/morvek_networking_private/utils_private.h"

namespace Morvek::Networking {

namespace {

// A node of the shutdown queue. The context owns the node, while what data points to belongs to
// the action: eraseTemporaryResourceDirectory, for example, frees the path it is given.
struct CleanupAction {
    void (*action)(void*);
    void* data;
    CleanupAction* next;
};

// Made afresh by initializeProcess and deleted by deinitializeProcess, so pointers into it do not
// outlive one start of the library. The lock is initialized and destroyed with the object.
struct ClientWaiters {
    void* head = nullptr;
    void* tail = nullptr;
    kxos::CriticalSection lock;
    ClientWaiters() { lock.initialize(); }
    ~ClientWaiters() { lock.destroy(); }
};

// State behind the methods of NetworkingContext. Some of it is reset by deinitializeProcess
// (sockets flag, resource folder, cleanup queue), and some lasts for the process (OpenSSL state,
// hook flags, default TLS settings, request counter), which is what lets the library be stopped
// and started again.
struct ContextState {
    std::atomic<uint32_t> flags{0};
    // 0 means not tried, 1 ready, -1 failed. A shutdown leaves it alone, so a restart skips
    // OPENSSL_init_ssl, and a failure is final for the process.
    int32_t opensslState = 0;
    // Made once and kept across shutdowns; onLibraryDetach is what deletes it, and then only when
    // the process is not exiting.
    ClientSSLConfiguration* defaultClientSSL = nullptr;
    // A strdup copy owned by the context, or null while no folder is known. deinitializeProcess
    // frees it, which ends the life of pointers handed out by getNetworkingResourceDirectory.
    std::atomic<char*> resourceDirectory{nullptr};
    // Held while the temporary folder is made and while the stored path is released.
    kxos::CriticalSection lock;
    void* (*terminateHandler)(void*, const char*) = nullptr;
    void* terminateHandlerData = nullptr;
    // First-in, first-out queue: head and tail are both null when it is empty.
    CleanupAction* cleanupHead = nullptr;
    CleanupAction* cleanupTail = nullptr;
    // nextRequestId adds one before it answers, so the first id is 16. Shutdown does not reset the
    // counter, which keeps ids distinct across restarts.
    std::atomic<int64_t> requestIdCounter{15};
    ClientWaiters* clientWaiters = nullptr;
    // initializeProcess works only while this is kRunning. deinitialize(true) moves it to
    // kProcessEnding, and onLibraryDetach to kProcessExitSeen or kUnloadSeen; the last two turn
    // deinitializeProcess into a no-op.
    std::atomic<int32_t> terminationState{0};

    ContextState() {
        // Exit watching begins with the state itself, because onLibraryDetach later relies on
        // processExitStarted() to tell an exit from an unload.
        lock.initialize();
        kxos::watchProcessExit();
    }
};

// Built on first use, so it is there for callers that run before this file's own statics are
// constructed. The language runs the initialization once even when threads race to it.
ContextState& contextState() {
    // Never destroyed: the library's last destructor below decides what its teardown may do.
    static ContextState* s = new ContextState;
    return *s;
}

NetworkingContext g_context;

std::string textf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string textf(const char* format, ...) {
    // Longer text is cut: 2047 characters and the terminator fit.
    char buffer[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Counts non-empty requests that reach libMalloc, including a realloc of a null block. Resizing an
// existing block is not counted. Relaxed order is enough because no other data depends on the
// number.
std::atomic<int64_t> g_hookAllocations{0};

void* libMalloc(size_t size) {
    if (size == 0) return nullptr;
    g_hookAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size);
}

// Zero size is handled here because std::realloc leaves that case to the implementation: the block
// is freed and null returned. If std::realloc itself fails it returns null and the old block still
// belongs to the caller.
void* libRealloc(void* block, size_t size) {
    if (!block) return libMalloc(size);
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void libFree(void* block) {
    if (block) std::free(block);
}

// libevent does not expect this callback to return, so the process is aborted even when an
// installed handler comes back. The text lives on this stack frame: a handler that wants to keep
// it must copy it.
void onLibeventFatal(int code) {
    char text[80];
    std::snprintf(text, sizeof text, "libevent reported fatal error 0x%08x", unsigned(code));
    ContextState& s = contextState();
    if (s.terminateHandler) s.terminateHandler(s.terminateHandlerData, text);
    std::abort();
}

void onLibeventLog(int severity, const char* text) {
    static const char* const kNames[] = {"debug", "msg", "warn", "error"};
    // libevent's severities run from 0 (debug) to 3 (error) and index the table directly; a value
    // outside it, such as 4, is printed as "?".
    const char* name = severity >= 0 && severity <= 3 ? kNames[severity] : "?";
    Debug::traceIt("{%s libevent %s} %s\n",
                   textf("%llx", static_cast<unsigned long long>(::gettid())).c_str(), name,
                   text ? text : "");
}

// Installed at shutdown in place of onLibeventLog. Passing null to event_set_log_callback instead
// would bring back libevent's own output to stderr.
void ignoreLibeventLog(int, const char*) {}

// Shutdown action for the folder made by getNetworkingResourceDirectory. It owns its copy of the
// path and frees it at the end, independently of the copy in resourceDirectory. Failures are only
// logged, so the rest of the shutdown goes on.
void eraseTemporaryResourceDirectory(void* data) {
    char* path = static_cast<char*>(data);
    Err err;
    // The contents go first because rmdir takes only an empty folder. If they cannot all be
    // erased, removing the folder is not tried.
    if (!MiscUtils::eraseSubdirectoryContents(err, path)) {
        TsUtils::debugPrintf("Could not remove contents of temporary resources dir %s: %s\n", path,
                             err.getErrMsg());
    } else {
        TsUtils::ErrorCode removed = removeDirectory(path);
        if (removed)
            TsUtils::debugPrintf("Could not remove temporary resources dir %s: %s\n", path,
                                 removed.first()->message);
    }
    std::free(path);
}

// Tests only: the clock of createUniqueTempDirectory's names.
time_t (*g_secondsNow)() = [] { return std::time(nullptr); };

}  // namespace

// ---------------------------------------------------------------- hooks

void installEventLibraryHooks() {
    // libevent requires this before it has allocated anything; otherwise a block from the earlier
    // allocator could end up in libFree.
    event_set_mem_functions(libMalloc, libRealloc, libFree);
    event_set_fatal_callback(onLibeventFatal);
    // Stays set after a shutdown. deinitializeProcess reads it to decide whether libevent has to
    // be touched at all.
    contextState().flags.fetch_or(NetworkingContext::kEventHooksInstalled);
}

int64_t libeventHookAllocationsForTesting() { return g_hookAllocations.load(); }

void setTerminationStateForTesting(int32_t value) { contextState().terminationState.store(value); }

// A null argument puts the real clock back.
void setSecondsClockForTesting(time_t (*now)()) {
    g_secondsNow = now ? now : [] { return std::time(nullptr); };
}

// ---------------------------------------------------------------- the context

mvbool NetworkingContext::initializeProcess(Err& err) {
    // The refusals come before any set-up. kProcessInitialized is set after the steps that can
    // fail, so a failed start is not taken for a running library.
    ContextState& s = contextState();
    // An error left in err from an earlier call blocks the start, so callers that go on after an
    // error must clear it first.
    if (err.isError()) return false;
    if (s.terminationState.load() != kRunning)
        return MV_SET_ERROR(err, ErrCode::kShuttingDown, "Initialization after process termination");
    // This code is separate from the failures because initializeDefault treats it as success: the
    // library is already running.
    if (s.flags.load() & kProcessInitialized) return MV_SET_ERROR(err, ErrCode::kAlreadyDone, "%s", "");
    if (s.opensslState == -1)
        return MV_SET_ERROR(err, ErrCode::kNotReady,
                            "OpenSSL initialization failed on a previous call; cannot continue");
    if (s.opensslState == 0) {
        // The flag keeps OpenSSL from reading its configuration file, so a machine-wide
        // openssl.cnf does not alter the library's settings. The call returns 1 on success.
        if (OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_ENGINE_RDRAND, nullptr) != 1) {
            s.opensslState = -1;
            return MV_SET_ERROR(err, ErrCode::kSslFailed, "OPENSSL_init_ssl failed with code %u",
                                unsigned(ERR_get_error()));
        }
        s.opensslState = 1;
    }
    const int32_t sockets = kxos::startSockets(0x0202);
    if (sockets != 0)
        return MV_SET_ERROR(err, ErrCode::kSystemCallFailed, "WSAStartup failed with error code %d", sockets);
    // Set only after a successful start, so that cleanupSockets is paired with it. When the start
    // fails, opensslState stays 1 and a later attempt resumes from the sockets.
    s.flags.fetch_or(kSocketsStarted);
    // The allocator hooks go in before libevent's first allocation (thread set-up included).
    prepareEventLibrary();
    // Needed at every start, since a shutdown leaves ignoreLibeventLog installed.
    event_set_log_callback(onLibeventLog);
    // Done once per process: shutdown keeps the flag, so a restart does not set the hooks again.
    if (!(s.flags.load() & kEvhtpHooksInstalled)) {
        evhtp_set_mem_functions(libMalloc, libRealloc, libFree);
        evhtp_ssl_use_threads();
        s.flags.fetch_or(kEvhtpHooksInstalled);
    }
    delete s.clientWaiters;
    s.clientWaiters = new ClientWaiters;
    s.flags.fetch_or(kProcessInitialized);
    changeLibraryState(0, 1);
    return true;
}

void NetworkingContext::deinitializeProcess() {
    ContextState& s = contextState();
    const int32_t termination = s.terminationState.load();
    // After exit or unload has been seen nothing is torn down. kProcessEnding passes this check,
    // so deinitialize(true) still gets the full shutdown.
    if (termination == kProcessExitSeen || termination == kUnloadSeen) return;
    // Servers and client workers are stopped before the waiter list, the cleanup queue and the
    // sockets go.
    stopAllRunningHttpServers();
    shutdownHttpClientThreadPool();
    // From here establishClientRequestPool refuses with kNotReady.
    s.flags.fetch_and(~kProcessInitialized);
    delete s.clientWaiters;
    s.clientWaiters = nullptr;
    // The node leaves the queue before its action runs, so an action may queue another one and
    // this loop still reaches it. Clearing the tail with the last node matters: otherwise the next
    // addShutdownCleanupAction would write into a deleted node.
    while (CleanupAction* a = s.cleanupHead) {
        s.cleanupHead = a->next;
        if (!s.cleanupHead) s.cleanupTail = nullptr;
        a->action(a->data);
        delete a;
    }
    LongLivedThread::releaseUnusedStandaloneThreads();
    // Clearing the flag makes a second shutdown skip the sockets.
    if (s.flags.load() & kSocketsStarted) {
        s.flags.fetch_and(~kSocketsStarted);
        kxos::cleanupSockets();
    }
    if (s.flags.load() & kEventHooksInstalled) {
        event_set_log_callback(ignoreLibeventLog);
        // libevent cannot be used after its global shutdown, so this is kept for kProcessEnding,
        // the state in which initializeProcess refuses to start again. An ordinary stop may be
        // followed by a restart.
        if (s.terminationState.load() == kProcessEnding) libevent_global_shutdown();
    }
    s.lock.enter();
    // With both the path and the temporary mode gone, the next start may choose a folder anew. The
    // removal of a temporary folder has already run above, on its own copy of the path.
    std::free(s.resourceDirectory.exchange(nullptr));
    s.flags.fetch_and(~kTemporaryResourceDirectory);
    s.lock.leave();
}

void NetworkingContext::initializeDefaultSSLConfig(Err& err) {
    ContextState& s = contextState();
    // The first settings stay for the process: a restart with another resource folder keeps the
    // earlier CA choice.
    if (s.defaultClientSSL) return;
    auto* config = new ClientSSLConfiguration(
        err, ClientSSLConfiguration::kRemoteTLS | ClientSSLConfiguration::kVerifyServer);
    mvbool temporary = false;
    // In temporary mode this call already creates the folder, so "$$temp" makes one during
    // initializeDefault. Such a folder is new and holds no bundle, hence it is not searched.
    const char* directory = getNetworkingResourceDirectory(&temporary);
    bool haveBundle = false;
    if (directory && !temporary) {
        TsUtils::CharString bundle = TsUtils::joinPath(directory, "morvek_cacert.pem");
        if (TsUtils::fileExists(bundle.c_str())) {
            // Set before loading, so a bundle that exists but cannot be loaded does not fall back
            // to the system store. The error stays in err and initializeDefault gives up.
            haveBundle = true;
            config->setCALocations(err, bundle.c_str(), nullptr);
        }
    }
    // The library carries no copy of the bundle (no embedded file is registered): without the
    // folder's file the system's CA store stands in for it.
    if (!haveBundle) config->useSystemCAStore();
    s.defaultClientSSL = config;
}

mvbool NetworkingContext::establishClientRequestPool(Err& err, int count) {
    // Zero or a negative count succeeds without work, even when the library is not running.
    if (count <= 0) return true;
    if (!(contextState().flags.load() & kProcessInitialized))
        return MV_SET_ERROR(err, ErrCode::kNotReady, "NetworkingContext not properly initialized");
    return growClientWorkerPool(err, count);
}

void NetworkingContext::shutdownHttpClientThreadPool() {
    // Same guard as in deinitializeProcess. On the way through deinitialize the pool is stopped
    // twice, here and again inside deinitializeProcess, so stopClientWorkerPool has to accept an
    // already stopped pool.
    const int32_t termination = contextState().terminationState.load();
    if (termination == kProcessExitSeen || termination == kUnloadSeen) return;
    stopClientWorkerPool();
}

mvbool NetworkingContext::setNetworkingResourceDirectory(Err& err, const char* directory) {
    ContextState& s = contextState();
    if (err.isError()) return false;
    if (!directory) return MV_SET_ERROR(err, ErrCode::kInvalidArgument, "%s", "");
    // Holds until deinitializeProcess clears the path; naming the same folder again is refused as
    // well.
    if (s.resourceDirectory.load())
        return MV_SET_ERROR(err, ErrCode::kNotAllowed,
                            "setNetworkingResourceDirectory can only be called once");
    // Only the mode is recorded. The path stays null until getNetworkingResourceDirectory needs
    // it, which is why "$$temp" may be given twice before that.
    if (std::strcmp(directory, "$$temp") == 0) {
        s.flags.fetch_or(kTemporaryResourceDirectory);
        return true;
    }
    TsUtils::CharString path = TsUtils::normalizePath(MiscUtils::pathToNativeForm(directory).c_str());
    if (!isDirectory(path.c_str()))
        return MV_SET_ERROR(err, ErrCode::kFileFailed, "%s is not a valid directory", path.c_str());
    // strdup allocates with malloc, so the copy must be released with std::free, as
    // deinitializeProcess does.
    std::free(s.resourceDirectory.exchange(strdup(path.c_str())));
    return true;
}

// The pointer belongs to the context and is good until deinitializeProcess; callers must not free
// it. Null means that no folder was set and temporary mode is off.
const char* NetworkingContext::getNetworkingResourceDirectory(mvbool* temporary) {
    ContextState& s = contextState();
    const bool temporaryMode = s.flags.load() & kTemporaryResourceDirectory;
    if (temporary) *temporary = temporaryMode;
    const char* directory = s.resourceDirectory.load();
    if (directory || !temporaryMode) return directory;
    s.lock.enter();
    // Checked again under the lock: two threads may both have found null above, and the later one
    // must take the first one's folder instead of making another.
    if (!s.resourceDirectory.load()) {
        TsUtils::CharString made;
        if (createUniqueTempDirectory(made, nullptr) == 0) {
            TsUtils::CharString path = TsUtils::normalizePath(made.c_str());
            // Two copies with two owners: deinitializeProcess frees this one, the cleanup action
            // frees the other.
            s.resourceDirectory.store(strdup(path.c_str()));
            addShutdownCleanupAction(eraseTemporaryResourceDirectory, strdup(path.c_str()));
        } else {
            // Fallback when no unique folder could be made. No cleanup action is queued, because
            // this is the shared temporary folder and its contents must not be erased.
            s.resourceDirectory.store(strdup(getTempPath()));
        }
    }
    directory = s.resourceDirectory.load();
    s.lock.leave();
    return directory;
}

// Actions run once, in the order they were added, at the next deinitializeProcess. data must stay
// valid until then.
void NetworkingContext::addShutdownCleanupAction(void (*action)(void*), void* data) {
    ContextState& s = contextState();
    auto* a = new CleanupAction{action, data, nullptr};
    if (s.cleanupTail)
        s.cleanupTail->next = a;
    else
        s.cleanupHead = a;
    s.cleanupTail = a;
}

// One handler at a time: a new one replaces the old, and null leaves onLibeventFatal with the
// abort alone.
void NetworkingContext::installTerminateHandler(void* (*handler)(void*, const char*), void* data) {
    contextState().terminateHandler = handler;
    contextState().terminateHandlerData = data;
}

ClientSSLConfiguration* NetworkingContext::defaultClientSSL() const {
    return contextState().defaultClientSSL;
}

uint32_t NetworkingContext::flags() const { return contextState().flags.load(); }

int32_t NetworkingContext::terminationState() const { return contextState().terminationState.load(); }

// fetch_add returns the old value, so adding one gives the caller the new one, and concurrent
// callers get different ids.
int64_t NetworkingContext::nextRequestId() { return contextState().requestIdCounter.fetch_add(1) + 1; }

// ---------------------------------------------------------------- the initializer

NetworkingContextInitializerRAII::~NetworkingContextInitializerRAII() {
    // Marks destruction before the shared path runs, because kLeaveRunning applies to the
    // destructor but not to an explicit deinitialize call.
    m_flags |= kDestroying;
    deinitialize((m_flags & kProcessEndsOnDestroy) != 0);
}

mvbool NetworkingContextInitializerRAII::initializeDefault(const char* resourceDirectory,
                                                           TsUtils::CharString& errorText) {
    if (m_flags & kStartedLibrary) return true;
    NetworkingContext& context = g_context;
    Err err;
    if (!context.initializeProcess(err)) {
        if (err.getCode() != ErrCode::kAlreadyDone) {
            errorText = crtString(
                textf("morvek_networking: initializeProcess() failed: %s\n", err.getErrMsg()).c_str());
            return false;
        }
        // The accepted error has to be cleared, or setNetworkingResourceDirectory would refuse at
        // its first check.
        err.setError(0, nullptr, 0, nullptr);
    }
    // A folder or temporary mode already chosen wins: the argument is then ignored without being
    // checked, even if it names no existing folder.
    if (resourceDirectory && !contextState().resourceDirectory.load() &&
        !(contextState().flags.load() & NetworkingContext::kTemporaryResourceDirectory) &&
        !context.setNetworkingResourceDirectory(err, resourceDirectory)) {
        errorText = crtString(textf("morvek_networking: %s\n", err.getErrMsg()).c_str());
        context.deinitializeProcess();
        return false;
    }
    context.initializeDefaultSSLConfig(err);
    // initializeDefaultSSLConfig returns nothing, so err is its only report of failure.
    if (err.isError()) {
        errorText = crtString(
            textf("morvek_networking: initializeDefaultSSLConfig() failed: %s\n", err.getErrMsg()).c_str());
        context.deinitializeProcess();
        return false;
    }
    if (!context.establishClientRequestPool(err, 1)) {
        errorText = crtString(
            textf("morvek_networking: initClientRequestPool() failed: %s\n", err.getErrMsg()).c_str());
        context.deinitializeProcess();
        return false;
    }
    // Set at the end, so after a failed start the destructor's deinitialize has nothing to do.
    m_flags |= kStartedLibrary;
    return true;
}

// Users are not counted: the first initializer to get past these checks stops the library for the
// others too.
void NetworkingContextInitializerRAII::deinitialize(mvbool processEnding) {
    if (!(m_flags & kStartedLibrary)) return;
    // Cleared first, so a later call, including the one from the destructor, returns at once.
    m_flags &= ~kStartedLibrary;
    if ((m_flags & kLeaveRunning) && (m_flags & kDestroying)) return;
    ContextState& s = contextState();
    if (processEnding) {
        // The exchange replaces only kRunning and thus cannot overwrite an exit or unload already
        // seen. It must precede the shutdown, which reads the state to decide on
        // libevent_global_shutdown.
        int32_t expected = NetworkingContext::kRunning;
        s.terminationState.compare_exchange_strong(expected, NetworkingContext::kProcessEnding);
    }
    g_context.shutdownHttpClientThreadPool();
    g_context.deinitializeProcess();
}

// ---------------------------------------------------------------- folders

TsUtils::CharString getWorkDirectory() {
    // Read once, at the first call; later changes to the variable go unnoticed. An empty value
    // counts as unset.
    static const std::string fromEnvironment = [] {
        std::string value;
        kxos::getEnvironmentVariable("MORVEK_GROUP_WORK_DIR", value);
        return value;
    }();
    if (!fromEnvironment.empty()) return crtString(fromEnvironment.c_str());
    const std::string local = kxos::localAppDataFolder();
    // Creates the local data folder but not the "MorvekGroup" folder inside it. An empty result
    // means that no folder could be had.
    if (local.empty() || kxos::createFolderPath(local) != 0) return crtString("");
    return crtString(TsUtils::joinPath(local.c_str(), "MorvekGroup").c_str());
}

const char* getTempPath() {
    // The static string keeps the returned pointer valid for later callers. An empty or overlong
    // folder becomes "/tmp", and the result ends in '/', so names can be appended directly.
    static const std::string path = [] {
        std::string folder = kxos::tempFolder();
        if (folder.empty() || folder.size() >= 1039) folder = "/tmp";
        if (folder.back() != '/') folder += '/';
        return folder;
    }();
    return path.c_str();
}

int createUniqueTempDirectory(TsUtils::CharString& out, const char* prefix) {
    // Emptied first, so a failed call leaves "" and not an old path.
    out = crtString("");
    std::string base =
        prefix && *prefix ? std::string(prefix).substr(0, 259) : std::string(getTempPath()) + "morvek_tmp_";
    // The process id and a random value keep two processes started in the same second apart.
    uint64_t seed = uint64_t(g_secondsNow()) ^ 0x9E3779B97F4A7C15ull ^ (uint64_t(::getpid()) << 32) ^
                    (uint64_t(std::random_device{}()) << 16);
    // Setting the lowest bit and multiplying by an odd number keeps the seed from being zero, a
    // value the shifts below could not leave.
    seed = (seed | 1) * 0xD1342543DE82EF95ull;
    for (int attempt = 0; attempt < 10; ++attempt) {
        seed ^= seed >> 12;
        seed ^= seed << 25;
        seed ^= seed >> 27;
        // Gives 0 to 7792. With the attempt added, the suffix is at most 7801, as in
        // "morvek_tmp_1700000000_7801".
        const uint32_t pick = uint32_t((uint32_t(seed) * 2654435761u) % 7793u);
        std::string name = base + textf("%d_%d", int(g_secondsNow()), int(attempt + pick)).c_str();
        if (name.size() > 259) name.resize(259);
        // The folder must be made here: one that exists already may be another process's.
        int made = ::mkdir(name.c_str(), 0700);
        // A missing parent is created and the same name tried once more: for "/a/b/morvek_tmp_1_2"
        // the parent is "/a/b".
        if (made != 0 && errno == ENOENT) {
            const std::string parent = name.substr(0, name.find_last_of('/'));
            if (!parent.empty() && kxos::createFolderPath(parent) == 0) made = ::mkdir(name.c_str(), 0700);
        }
        if (made == 0) {
            out = crtString(name.c_str());
            return 0;
        }
        // A taken name calls for another name, not for waiting. Other errors pause for 0, 10, up
        // to 90 ms, 450 ms over ten failed attempts.
        if (errno == EEXIST) continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(10 * attempt));
    }
    return -1;
}

TsUtils::ErrorCode removeDirectory(const char* path) {
    if (!path || !*path) return TsUtils::makeError("TsUtils::removeDirectory", -1, "Empty string argument");
    if (::rmdir(path) == 0) return TsUtils::ErrorCode();
    // Saved at once, since later calls may change errno. A folder that still has entries gives 39
    // on Linux.
    const int err = errno;
    return TsUtils::makeError("TsUtils::removeDirectory", err, "(%i) %s", err, std::strerror(err));
}

// ---------------------------------------------------------------- process exit and unload

namespace {
// The system's notice in place of an entry point: at exit the exit handlers have run by now,
// at unload they have not.
__attribute__((destructor)) void onLibraryDetach() {
    // The state is still alive here because it is never destroyed. Recording exit or unload makes
    // any later deinitializeProcess return at once; with no flag set the library was not started
    // and the state is left as it is.
    ContextState& s = contextState();
    const int32_t termination = s.terminationState.load();
    if (s.flags.load() != 0 && termination != NetworkingContext::kProcessExitSeen &&
        termination != NetworkingContext::kUnloadSeen)
        s.terminationState.store(kxos::processExitStarted() ? NetworkingContext::kProcessExitSeen
                                                            : NetworkingContext::kUnloadSeen);
    // Static teardown: only at unload may the default TLS settings go.
    if (s.terminationState.load() != NetworkingContext::kProcessExitSeen)
        ClientSSLConfiguration::Delete(s.defaultClientSSL);
    changeLibraryState(1, 2);
}
}  // namespace

}  // namespace Morvek::Networking

extern "C" {
uint32_t getMorvekNetworkingABIVersion() { return 0x10000; }
// The same static object on every call; the caller does not own it. C linkage keeps the exported
// name unmangled.
Morvek::Networking::NetworkingContext* getMorvekNetworkingContext() { return &Morvek::Networking::g_context; }
}
