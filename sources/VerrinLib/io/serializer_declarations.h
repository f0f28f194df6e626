// The two serialization interfaces, declared for headers that only name them.
#pragma once

namespace Verrin {
class ISerializer;
class IDeserializer;
}  // namespace Verrin
