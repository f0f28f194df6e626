// The tests' second module: it makes and releases the library's values on its own side.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/common/flat_map.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/shared_ptr.h"
#include "sources/VerrinLib/string/string.h"
#include "sources/VerrinLib/utility/type_index.h"

#define VERRIN_TEST_PEER_API __attribute__((visibility("default")))

namespace Verrin::TestPeer {

// A class of the peer on the library's polymorphic base.
class VERRIN_TEST_PEER_API PeerObject : public Polymorphic {
public:
    ~PeerObject() override;
    int value = 7;
};

// A type without exported type information: each module has its own record of it.
struct PeerShape {
    int corners = 4;
};

VERRIN_TEST_PEER_API String makeString(StringView text);
VERRIN_TEST_PEER_API Stack<String> makeStrings(int count);
VERRIN_TEST_PEER_API FlatMap<String, String> makeMap(int count);
VERRIN_TEST_PEER_API void release(String&& s);
VERRIN_TEST_PEER_API void release(Stack<String>&& strings);
VERRIN_TEST_PEER_API void release(FlatMap<String, String>&& map);
VERRIN_TEST_PEER_API Polymorphic* makeObject();
VERRIN_TEST_PEER_API SharedPtr<String> makeSharedString(StringView text);
VERRIN_TEST_PEER_API SharedPtr<Polymorphic> makeSharedObject();
VERRIN_TEST_PEER_API void release(SharedPtr<String>&& s);
// A function over a lambda of the peer that adds its argument to a running total.
VERRIN_TEST_PEER_API Function<int(int)> makeAccumulator(int start);
VERRIN_TEST_PEER_API TypeIndex typeOfPeerShape();
// Types named (anonymous namespace)::Anon in two files of the peer.
VERRIN_TEST_PEER_API TypeIndex typeOfAnonymous();
VERRIN_TEST_PEER_API TypeIndex typeOfAnonymousInSecondFile();
// Calls the function with the argument, then releases it.
VERRIN_TEST_PEER_API int callAndRelease(Function<int(int)>&& f, int argument);
VERRIN_TEST_PEER_API void destroy(Polymorphic* object);

[[noreturn]] VERRIN_TEST_PEER_API void throwException(const String& message);
[[noreturn]] VERRIN_TEST_PEER_API void throwBadAlloc(uint64_t bytes);
// Runs the thrower, catches what it throws as the library's type, copies it and throws the copy.
[[noreturn]] VERRIN_TEST_PEER_API void catchCopyRethrow(void (*thrower)());

}  // namespace Verrin::TestPeer
