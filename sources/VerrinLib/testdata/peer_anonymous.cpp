// A second file of the peer with a type of the same mangled name as one in test_peer.cpp.
#include "sources/VerrinLib/testdata/test_peer.h"

namespace {
struct Anon {
    int differs = 1;
};
}  // namespace

namespace Verrin::TestPeer {

TypeIndex typeOfAnonymousInSecondFile() { return TypeIndex::of<Anon>(); }

}  // namespace Verrin::TestPeer
