// The text a BadAlloc carries for a failed request.
#pragma once

#include <cstdint>

namespace Verrin {
class String;
namespace Detail {

// The headline, then the wanted size. Each section is its own step so that the memory figures
// and the stack can join later without touching the rest.
String composeBadAllocReport(uint64_t bytes);

}  // namespace Detail
}  // namespace Verrin
