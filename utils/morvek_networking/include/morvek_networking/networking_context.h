// The networking library's process-wide context: start-up and shutdown, the resource folder,
// the default TLS client settings, the HTTP client workers and the clean-up run at shutdown.
// A host starts it once before making any networking object and stops it after the last.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "utils/morvek_networking/include/morvek_networking/address_and_port.h"
#include "utils/morvek_networking/include/morvek_networking/err.h"

namespace Morvek {
class ClientSSLConfiguration;
}

namespace Morvek::Networking {

class MORVEK_API NetworkingContext {
public:
    // Look-up flags.
    static constexpr unsigned kLookupIPv4Only = 0x1;
    static constexpr unsigned kLookupIPv6Only = 0x2;

    // Context flags.
    static constexpr uint32_t kEventHooksInstalled = 0x1;
    static constexpr uint32_t kSocketsStarted = 0x2;
    static constexpr uint32_t kEvhtpHooksInstalled = 0x4;
    static constexpr uint32_t kProcessInitialized = 0x8;
    static constexpr uint32_t kTemporaryResourceDirectory = 0x400;

    // Termination states.
    static constexpr int32_t kRunning = 0;
    static constexpr int32_t kProcessEnding = 1;
    static constexpr int32_t kProcessExitSeen = 2;
    static constexpr int32_t kUnloadSeen = 4;

    // The addresses of a host name, in the resolver's order, without repeats, at most 32.
    // Empty without an error for a null name, for both flags at once and when no address of
    // the asked family came back; resolver failures raise -806 .. -810.
    IPs DNSLookup(Err& err, const char* name, unsigned flags);

    // OpenSSL (tried once per process), the socket layer, libevent's and libevhtp's hooks.
    // -814 without a message when it ran already; -804 once the process is ending.
    mvbool initializeProcess(Err& err);
    // Stops the servers and workers, runs the clean-up actions, releases the resource folder.
    // Nothing once the system unloads the library.
    void deinitializeProcess();
    void initializeDefaultSSLConfig(Err& err);
    // Grows the worker pool to count threads; false when a worker could not start (-803).
    mvbool establishClientRequestPool(Err& err, int count);
    void shutdownHttpClientThreadPool();

    // Once: a folder that exists ('/' and '\' both separate), or "$$temp" for a new temporary
    // folder made on first use and removed at shutdown.
    mvbool setNetworkingResourceDirectory(Err& err, const char* directory);
    // The folder or null; temporary (may be null) tells whether it is the temporary one.
    const char* getNetworkingResourceDirectory(mvbool* temporary);
    // Run once, in the order added, at shutdown.
    void addShutdownCleanupAction(void (*action)(void*), void* data);
    // Told the text of a fatal libevent error before the process aborts.
    void installTerminateHandler(void* (*handler)(void* data, const char* text), void* data);

    ClientSSLConfiguration* defaultClientSSL() const;
    uint32_t flags() const;
    int32_t terminationState() const;
    // The next HTTP request id (the first is 16).
    int64_t nextRequestId();
};

// Starts the library for a host and stops it again.
class MORVEK_API NetworkingContextInitializerRAII {
public:
    static constexpr uint32_t kLeaveRunning = 0x1;
    static constexpr uint32_t kProcessEndsOnDestroy = 0x2;
    static constexpr uint32_t kStartedLibrary = 0x80;
    static constexpr uint32_t kDestroying = 0x10000;

    explicit NetworkingContextInitializerRAII(uint32_t flags = 0) : m_flags(flags) {}
    ~NetworkingContextInitializerRAII();
    NetworkingContextInitializerRAII(const NetworkingContextInitializerRAII&) = delete;
    NetworkingContextInitializerRAII& operator=(const NetworkingContextInitializerRAII&) = delete;

    // Process start-up, the resource folder, the default TLS settings and one client worker.
    // On failure the library is stopped again and errorText holds one line ending in '\n'.
    mvbool initializeDefault(const char* resourceDirectory, TsUtils::CharString& errorText);
    // Stops the library when this initializer started it.
    void deinitialize(mvbool processEnding);

    uint32_t flags() const { return m_flags; }

private:
    uint32_t m_flags;
};

// The work folder: MORVEK_GROUP_WORK_DIR when set, else the per-user local application-data
// folder joined with "MorvekGroup"; "" when neither can be had.
MORVEK_API TsUtils::CharString getWorkDirectory();
// The temporary folder, ending in '/'.
MORVEK_API const char* getTempPath();
// Makes a new folder prefix + "<seconds>_<n>" (prefix: getTempPath() + "morvek_tmp_" when null
// or empty), mode 0700, never one that existed; 0 and its path, or -1 and out empty.
MORVEK_API int createUniqueTempDirectory(TsUtils::CharString& out, const char* prefix);
// Removes an empty folder.
MORVEK_API TsUtils::ErrorCode removeDirectory(const char* path);

}  // namespace Morvek::Networking

extern "C" {
MORVEK_API uint32_t getMorvekNetworkingABIVersion();
MORVEK_API Morvek::Networking::NetworkingContext* getMorvekNetworkingContext();
}
