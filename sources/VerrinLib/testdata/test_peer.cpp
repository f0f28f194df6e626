/*
 * Creates, takes over and destroys library values inside this module, so that a test can let them
 * cross the module boundary in both directions. The make functions return values built here, and
 * the release functions end values that the caller built. The throwing functions do the same for
 * exceptions.
 */
#include "sources/VerrinLib/testdata/test_peer.h"

namespace {
// Empty, unlike the type of the same name in the second file; the unnamed namespaces make them two
// distinct types.
struct Anon {};
}  // namespace

namespace Verrin::TestPeer {

// Defined out of line so that the class's virtual table is emitted in this module.
PeerObject::~PeerObject() = default;

String makeString(StringView text) { return String(text) + u" (peer)"; }

Stack<String> makeStrings(int count) {
    Stack<String> strings;
    for (int i = 0; i < count; ++i) strings.add(String(u'a' + i % 26, i + 1));
    return strings;
}

FlatMap<String, String> makeMap(int count) {
    FlatMap<String, String> map;
    for (int i = count - 1; i >= 0; --i) map.insert(String(u'k', i + 1), String(u'v', i + 1));
    return map;
}

// An rvalue reference alone would release nothing; moving into a local makes the destructor run
// here.
void release(String&& s) { String gone(std::move(s)); }
void release(Stack<String>&& strings) { Stack<String> gone(std::move(strings)); }
void release(FlatMap<String, String>&& map) { FlatMap<String, String> gone(std::move(map)); }

Polymorphic* makeObject() { return new PeerObject; }
void destroy(Polymorphic* object) { delete object; }

SharedPtr<String> makeSharedString(StringView text) { return makeSharedPtr<String>(text); }
SharedPtr<Polymorphic> makeSharedObject() { return makeSharedPtr<PeerObject>(); }
void release(SharedPtr<String>&& s) { SharedPtr<String> gone(std::move(s)); }

TypeIndex typeOfPeerShape() { return TypeIndex::of<PeerShape>(); }
TypeIndex typeOfAnonymous() { return TypeIndex::of<Anon>(); }

Function<int(int)> makeAccumulator(int start) {
    // The total lives in the closure: started at 10, calls with 5 and 1 return 15 and 16.
    return [total = start](int x) mutable { return total += x; };
}

int callAndRelease(Function<int(int)>&& f, int argument) {
    Function<int(int)> gone(std::move(f));
    return gone(argument);
}

void throwException(const String& message) { throw Exception(message); }
void throwBadAlloc(uint64_t bytes) { throw BadAlloc(bytes); }

void catchCopyRethrow(void (*thrower)()) {
    try {
        thrower();
    } catch (const BadAlloc& e) {
        // The copy's static type decides what is thrown, so each handler rethrows its own type.
        BadAlloc copy(e);
        throw copy;
    } catch (const Exception& e) {
        Exception copy(e);
        throw copy;
    }
    // Reached only if the thrower returns; this function must not.
    throw Exception(u"nothing was thrown");
}

}  // namespace Verrin::TestPeer
