// Forward declarations of the RapidJSON value and allocator types that the property
// system's interfaces take, so that headers need not include RapidJSON itself.
#pragma once

namespace rapidjson {
class CrtAllocator;
template <typename BaseAllocator>
class MemoryPoolAllocator;
template <typename CharType>
struct UTF8;
template <typename Encoding, typename Allocator>
class GenericValue;
}  // namespace rapidjson

namespace nebx {
using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<char>, JsonAllocator>;
}  // namespace nebx
