// The asset-library client and its worker.
#include "src/astrel/astrel_async_worker.h"
#include "src/astrel/astrel_client.h"
#include "tests/metaobject_conformance/conformance_registry.h"

namespace kestrix::conformance {
namespace {

// No instances: a client starts its worker and connects to the service. The request's type is
// registered as the program's start-up and the client's construction do.
const ConformanceRegistrar kAstrelClient("AstrelClient", &AstrelClient::staticMetaObject, nullptr,
                                         [] { astrelImportUserParametersTypeId(); });
const ConformanceRegistrar kAstrelWorker("detail::AstrelAsyncWorker",
                                         &detail::AstrelAsyncWorker::staticMetaObject);

}  // namespace
}  // namespace kestrix::conformance
