#pragma once
// The plug-in's process-wide state and what its four exports do: the one render server, the
// render clients (one per renderer) and the one API object the SDK drives them through.
#include <cstdint>

namespace TsUtils {
class DRAssetPathResolver;
class ErrorCode;
class ProgressCallback;
class ZelkDR1API;
class ZelkDistributedRenderer;
class ZelkRenderer;
}  // namespace TsUtils

namespace zdr {

class RenderClient;
class RenderServer;

void drInitServer(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed,
                  TsUtils::ZelkDR1API** api, int32_t controlPort, TsUtils::ProgressCallback* log,
                  int32_t udpPort, TsUtils::ErrorCode* error);
void drDoneServer(TsUtils::ZelkDR1API** api, TsUtils::ErrorCode* error);
void drInitClient(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDistributedRenderer* distributed,
                  TsUtils::ZelkDR1API** api, int32_t serverPort, TsUtils::ProgressCallback* log,
                  TsUtils::DRAssetPathResolver* resolver, int32_t udpPort, int32_t listen,
                  TsUtils::ErrorCode* error);
void drDoneClient(TsUtils::ZelkRenderer* renderer, TsUtils::ZelkDR1API** api, TsUtils::ErrorCode* error);

// The control port a server start listens on: the given one, else ZELK_DR_CONTROLPORT, else 20204.
int32_t effectiveControlPort(int32_t given);
// The send time-out: ZELK_DR_SOCKET_SEND_TIMEOUT when it reads as a number that is not
// negative, else the default; a negative value is reported with the text of the side.
int32_t effectiveSendTimeout(TsUtils::ProgressCallback* log, const char* side);

RenderServer& processRenderServer();
// The render client of the renderer (null: the first), made when there is none.
RenderClient* clientFor(TsUtils::ZelkRenderer* renderer);
int clientCount();
TsUtils::ZelkDR1API* currentApi();

}  // namespace zdr
