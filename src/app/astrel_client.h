// What the application's import flows use of the asset-library client beyond its interface
// (src/astrel/astrel_client.h): the offline stand-in of the flows' tests, the reading of dragged
// requests and the imported-package key.
#pragma once

#include <memory>
#include <string>

#include "src/astrel/astrel_client.h"

namespace kestrix {

// A client without the asset-library service: offline, signed out, nothing to import or
// download; the flows' tests script it.
std::shared_ptr<AstrelClient> defaultAstrelClient();

// Reads a dragged request {"id": ..., "options": {"triplanarMapping": bool, "realWorldScale": bool}};
// false (and request cleared) for anything else: not an object, no string "id", other member
// types, more than 64 KiB.
bool parseAstrelImportRequest(const std::string& text, AstrelImportUserParameters& request);

// The imported-package key: the package id, with "T" appended for triplanar mapping.
QString astrelPackageKey(const AstrelImportUserParameters& request);

}  // namespace kestrix
