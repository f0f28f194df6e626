// The one object through which the SDK drives the distributed-rendering plug-in once an init
// export has handed it over. Both sides are built together: the slot order only has to stay as
// it is. Where two slots share a name, the first has no renderer and means the first client.
#pragma once

#include <cstdint>

#include "platform/zelk/dr_thread_message.h"
#include "sdkutils/base/char_string.h"
#include "sdkutils/base/error_code.h"
#include "sdkutils/base/table.h"

namespace TsUtils {

class DRAssetPathResolver;
class PStream;
class DRAssetsListProvider;
class DRTransferObserver;
class DRWaitObserver;
class ProgressCallback;
class ZelkDistributedRenderer;
class ZelkRenderer;

// Four octets, first octet first, and room for the dotted text.
struct DRHostAddress {
    int32_t octets[4];
    char text[20];
};

struct DRHost {
    DRHostAddress address;
    int32_t port;
};

class ZelkDR1API {
public:
    virtual ~ZelkDR1API() = default;
    virtual int32_t findHosts(Table<DRHost>& found) = 0;
    virtual int32_t findHosts(ZelkRenderer* renderer, Table<DRHost>& found) = 0;
    virtual void sendToHosts(ZelkRenderer* renderer, int32_t code, int32_t param1, int32_t param2) = 0;
    virtual int32_t startDRWithAddresses(ZelkRenderer* renderer, const Table<DRHostAddress>& addresses,
                                         int32_t wanted, ProgressCallback* log) = 0;
    virtual int32_t startDR(ZelkRenderer* renderer, const Table<DRHost>& hosts, int32_t wanted,
                            ProgressCallback* log) = 0;
    virtual int32_t waitForRequest(ZelkRenderer* renderer, int32_t a, int32_t b,
                                   DRWaitObserver* observer) = 0;
    virtual int32_t stopDR(ZelkRenderer* renderer) = 0;
    virtual void getHosts(Table<DRHost>& hosts) = 0;
    virtual void getHosts(ZelkRenderer* renderer, Table<DRHost>& hosts) = 0;
    virtual void getActiveHosts(Table<DRHost>& hosts) = 0;
    virtual void getActiveHosts(ZelkRenderer* renderer, Table<DRHost>& hosts) = 0;
    virtual void getInactiveHosts(Table<DRHost>& hosts) = 0;
    virtual void getInactiveHosts(ZelkRenderer* renderer, Table<DRHost>& hosts) = 0;
    virtual int32_t addHost(const DRHost& host) = 0;
    virtual int32_t addHost(ZelkRenderer* renderer, const DRHost& host) = 0;
    virtual int32_t removeHost(const DRHost& host) = 0;
    virtual int32_t removeHost(ZelkRenderer* renderer, const DRHost& host) = 0;
    virtual void setHosts(const Table<DRHost>& hosts, int32_t wanted) = 0;
    virtual void setHosts(ZelkRenderer* renderer, const Table<DRHost>& hosts, int32_t wanted) = 0;
    virtual void abortServer() = 0;
    virtual void sendStatusText(const char* text, int32_t param1) = 0;
    virtual void sendStatusText(const char* text) = 0;
    virtual int32_t requestClientStream(const void* data, int32_t length, PStream* sink) = 0;
    virtual void setSendTimeout(int32_t milliseconds) = 0;
    virtual int32_t getSendTimeout() = 0;
    virtual int32_t receiveAsset(CharString& path, const char* target, int32_t quiet,
                                 DRTransferObserver* observer) = 0;
    virtual void setAssetsListProvider(ZelkRenderer* renderer, DRAssetsListProvider* provider,
                                       const char* name) = 0;
    virtual int32_t getAssetsList(CharString& list, const char* name, int32_t unused) = 0;
    virtual int32_t getFileListInDirWildcard(Table<CharString>& list, const char* pattern,
                                             int32_t unused) = 0;
    virtual ErrorCode& sendMessageToClient(ErrorCode& error, zdr::ThreadMessage& reply, int32_t code,
                                           int32_t param1, int32_t param2, int32_t param3, const void* data,
                                           int32_t length, int32_t wait) = 0;
    virtual ErrorCode& postMessageToClient(ErrorCode& error, int32_t code, int32_t param1, int32_t param2,
                                           int32_t param3, const void* data, int32_t length) = 0;
    virtual uint32_t getHostIP(ZelkRenderer* renderer, const void* record) = 0;
    virtual int32_t getHostName(ZelkRenderer* renderer, const void* record, char* buffer, int32_t length) = 0;
    struct Octets {
        int32_t octets[4];
    };
    virtual Octets getClientAddress() = 0;
    virtual bool isLocalHost(const DRHostAddress& address) = 0;
    virtual int32_t isServerRunning() = 0;
};

}  // namespace TsUtils
