// The service's HTTP side: the user-information answer the client's sign-in check asks for, and
// the web page that lists the catalogue with an Import button and a draggable item per package.
#pragma once

#include "tools/asset_service/front.h"

namespace kxasset {

class Hub;

HttpResponse answerHttp(Hub& hub, const HttpRequest& request);

// The text a package's item carries when dragged onto the application.
std::string dragText(const std::string& packageId, const std::string& name, uint32_t revision,
                     bool triplanarMapping, bool realWorldScale);

}  // namespace kxasset
