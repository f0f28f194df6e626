// The rules for addresses coming from web content: which ones are the local asset service
// (whose self-signed certificate is accepted) and which ones may be handed to the desktop.
#pragma once

class QUrl;

namespace kestrix {

// https on exactly "localhost" or "127.0.0.1"; with a port > 0 given, only on that port.
bool isLocalServiceUrl(const QUrl& url, int servicePort = 0);
// Plain http on exactly "localhost" or "127.0.0.1": the service's own page without its
// certificate. Nowhere else does a page fall back from https, where anyone on the way could
// make the secure address fail and serve the plain one.
bool isLocalPlainServiceUrl(const QUrl& url);
// Only http and https addresses leave the program; anything else is refused (and logged).
bool mayOpenExternally(const QUrl& url);
// Opens the address in the system's browser when mayOpenExternally allows it.
bool openExternalUrl(const QUrl& url);

}  // namespace kestrix
