// The text a BadAlloc carries for a failed request.
#pragma once

#include <cstdint>

namespace Verrin {
class String;
namespace Detail {

// The headline, the wanted size, the memory figures and, when one could be captured, the stack.
String composeBadAllocReport(uint64_t bytes);

}  // namespace Detail
}  // namespace Verrin
