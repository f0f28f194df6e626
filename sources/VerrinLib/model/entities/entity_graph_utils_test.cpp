/*
 * Checks the walks, the cycle tests and the duplication of entity graphs on small graphs whose
 * visit order can be worked out by hand. nodeWalk and pathWalk turn a walk into a list of names,
 * so a test compares the whole order at once. Graphs are wired through setTestTargets, which
 * replaces an entity's references; the holders are strong, so a test that closes a cycle has to
 * cut it again before it ends. The last test walks a long chain on a thread with a small stack
 * instead.
 */
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "sources/VerrinLib/model/entities/entity_graph_test.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/verrin_test.h"

namespace entity_graph_utils_test {

using kestrix::testing::makeNamedScene;
using kestrix::testing::messageOf;
using kestrix::testing::registerTestEntities;
using kestrix::testing::setTestTargets;
using kestrix::testing::units;
using Verrin::Entity;
using Verrin::EntityHolder;
using Verrin::EntityPath;
using Verrin::VisitEntityGraphAction;
using Action = VisitEntityGraphAction;

class EntityGraphUtilsTest : public ::testing::Test {
protected:
    // GoogleTest runs this once, ahead of the suite's first test, so the classes are registered
    // before a test makes an entity.
    static void SetUpTestSuite() { registerTestEntities(); }
};

std::u16string nameOf(const EntityHolder<Entity>& e) {
    return units(Verrin::getEntityInstanceUiName(e).view());
}

// A node reached by several references is listed once, at its first visit: in the diamond, D comes
// under B and is not repeated under C.
std::vector<std::u16string> nodeWalk(const EntityHolder<Entity>& root) {
    std::vector<std::u16string> seen;
    Verrin::visitEntityGraphNodes(root, [&](const EntityHolder<Entity>& e) {
        seen.push_back(nameOf(e));
        return Action::Continue;
    });
    return seen;
}

// Gives one text per path from the root, so a shared node shows up once for each way to it. The
// path A, B, D becomes "A-B-D": the dash goes in only when text already holds a name.
std::vector<std::u16string> pathWalk(const EntityHolder<Entity>& root) {
    std::vector<std::u16string> seen;
    Verrin::visitEntityGraphPaths(root, [&](const EntityPath& path) {
        std::u16string text;
        for (const auto& e : path) text += (text.empty() ? u"" : u"-") + nameOf(e);
        seen.push_back(text);
        return Action::Continue;
    });
    return seen;
}

using Diamond = kestrix::testing::TestDiamond;

TEST_F(EntityGraphUtilsTest, WalksOfADiamond) {
    Diamond g;
    EXPECT_EQ(nodeWalk(g.a), (std::vector<std::u16string>{u"A", u"B", u"D", u"C"}));
    EXPECT_EQ(pathWalk(g.a), (std::vector<std::u16string>{u"A", u"A-B", u"A-B-D", u"A-C", u"A-C-D"}));
    // The empty root is skipped, and the roots share one record of what was seen: C gives C and D,
    // then A adds itself and B, while D and C are not listed again.
    const EntityHolder<Entity> roots[] = {g.c, EntityHolder<Entity>(), g.a};
    const auto all = Verrin::getAllEntityReferences(roots);
    std::vector<std::u16string> names;
    for (const auto& e : all) names.push_back(nameOf(e));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"C", u"D", u"A", u"B"}));
    // Needs no expectation: an exception for this acyclic graph would fail the test.
    Verrin::detectEntityGraphCycles(g.a);
    // The parent comes first, the child second. B may take C, since C leads only to D; D may not
    // take A, since A already reaches D. An entity is refused as its own child, and an empty child
    // closes no cycle.
    EXPECT_TRUE(Verrin::canAddChildrenWithoutCycles(g.b, g.c));
    EXPECT_FALSE(Verrin::canAddChildrenWithoutCycles(g.d, g.a));
    EXPECT_FALSE(Verrin::canAddChildrenWithoutCycles(g.a, g.a));
    EXPECT_TRUE(Verrin::canAddChildrenWithoutCycles(g.a, EntityHolder<Entity>()));
}

TEST_F(EntityGraphUtilsTest, TwoReferencesToOneChild) {
    const auto a = makeNamedScene(u"A"), b = makeNamedScene(u"B");
    // The direct references keep the duplicate, the node walk visits B once, and the path walk
    // follows both references and so yields "A-B" twice.
    setTestTargets(*a, {b, b});
    EXPECT_EQ(Verrin::getDirectEntityReferences(a).size(), 2);
    EXPECT_EQ(nodeWalk(a), (std::vector<std::u16string>{u"A", u"B"}));
    EXPECT_EQ(pathWalk(a), (std::vector<std::u16string>{u"A", u"A-B", u"A-B"}));
}

TEST_F(EntityGraphUtilsTest, NullRootsStopAndSkipChildren) {
    int calls = 0;
    // Stopping at the first node makes calls tell how far a walk got: 0 for the null root, then 1
    // for the diamond, where Continue would have given 4.
    const auto count = [&](const EntityHolder<Entity>&) {
        ++calls;
        return Action::Stop;
    };
    Verrin::visitEntityGraphNodes(EntityHolder<Entity>(), count);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(Verrin::Detail::duplicateEntityGraphImpl(EntityHolder<Entity>()));
    Diamond g;
    Verrin::visitEntityGraphNodes(g.a, count);
    EXPECT_EQ(calls, 1);
    std::vector<std::u16string> seen;
    Verrin::visitEntityGraphNodes(g.a, [&](const EntityHolder<Entity>& e) {
        seen.push_back(nameOf(e));
        // Skipping the children of B must not mark D as seen: D is then still reached through C,
        // which turns the order A, B, D, C into A, B, C, D.
        return e.get() == g.b.get() ? Action::SkipChildren : Action::Continue;
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    EXPECT_EQ(messageOf([&] {
                  Verrin::visitEntityGraphNodes(g.a, [](const EntityHolder<Entity>&) { return Action(7); });
              }),
              u"VERRIN_STOP @ sources/VerrinLib/model/entities/EntityGraphUtils(94)");
}

TEST_F(EntityGraphUtilsTest, CyclesAreReported) {
    const auto a = makeNamedScene(u"A");
    setTestTargets(*a, {a});
    // The path walk would follow A to A without end, so it reports the cycle; the node walk
    // further down ends by itself because A has been seen.
    EXPECT_EQ(messageOf([&] { pathWalk(a); }), u"Entity graph cycle encountered!");
    EXPECT_EQ(messageOf([&] { Verrin::detectEntityGraphCycles(a); }),
              u"Entity graph cycle encountered: A -> A");
    EXPECT_FALSE(Verrin::canAddChildrenWithoutCycles(a, a));
    EXPECT_EQ(nodeWalk(a), (std::vector<std::u16string>{u"A"}));
    setTestTargets(*a, {});

    std::vector<EntityHolder<Entity>> ring;
    for (char16_t i = 0; i < 8; ++i)
        ring.push_back(makeNamedScene((u"E" + std::u16string(1, u'0' + i)).c_str()));
    // The remainder leads the last entity back to the first: (7 + 1) % 8 = 0.
    for (size_t i = 0; i < ring.size(); ++i) setTestTargets(*ring[i], {ring[(i + 1) % ring.size()]});
    // The cycle has nine names, E0 to E7 and E0 again. The message keeps the first three and the
    // last three, so E3, E4 and E5 give way to the dots.
    EXPECT_EQ(messageOf([&] { Verrin::detectEntityGraphCycles(ring[0]); }),
              u"Entity graph cycle encountered: E0 -> E1 -> E2 -> ... -> E6 -> E7 -> E0");
    EXPECT_EQ(nodeWalk(ring[3]).size(), 8u);
    // Broken, so that the ring dies with the test.
    setTestTargets(*ring[7], {});
}

TEST_F(EntityGraphUtilsTest, ADuplicateKeepsSharingAndCycles) {
    Diamond g;
    // D refers back to A: a cycle through both sides.
    setTestTargets(*g.d, {g.a});
    const EntityHolder<Entity> copy = Verrin::Detail::duplicateEntityGraphImpl(g.a);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), g.a.get());
    const auto copies =
        Verrin::getAllEntityReferences(Verrin::ArrayView<const EntityHolder<Entity>>(&copy, 1));
    // Copying D once for B and once for C would give five entities. The assertion also guards the
    // indexing below.
    ASSERT_EQ(copies.size(), 4);
    for (const auto& e : copies)
        for (const Entity* source : {g.a.get(), g.b.get(), g.c.get(), g.d.get()}) EXPECT_NE(e.get(), source);
    const auto copyB = Verrin::getDirectEntityReferences(copy)[0],
               copyC = Verrin::getDirectEntityReferences(copy)[1];
    const auto copyD = Verrin::getDirectEntityReferences(copyB)[0];
    // Both sides must lead to the same copy of D, and D's back reference must close on the copied
    // root, not on the source A.
    EXPECT_EQ(Verrin::getDirectEntityReferences(copyC)[0].get(), copyD.get());
    EXPECT_EQ(Verrin::getDirectEntityReferences(copyD)[0].get(), copy.get());
    EXPECT_EQ(nameOf(copyD), u"D");
    // The sources are untouched.
    EXPECT_EQ(nodeWalk(g.a), (std::vector<std::u16string>{u"A", u"B", u"D", u"C"}));
    EXPECT_EQ(Verrin::getDirectEntityReferences(g.d)[0].get(), g.a.get());
    // Source and copy hold separate cycles, so both are cut.
    setTestTargets(*g.d, {});
    setTestTargets(*copyD, {});
}

TEST_F(EntityGraphUtilsTest, ALongChainWalksOnASmallStack) {
    // On a stack of 512 KiB, ten bytes per level would overflow it: the walk must not recurse.
    constexpr int kLength = 50000;
    std::vector<EntityHolder<Entity>> chain;
    chain.reserve(kLength);
    for (int i = 0; i < kLength; ++i)
        chain.push_back(EntityHolder<Entity>(kestrix::testing::TestSceneEntity::make()));
    for (int i = 0; i + 1 < kLength; ++i)
        chain[i]->getData()->mutateProperty(Verrin::String(u"target"),
                                            [&](Verrin::GenericProperty& p) { p.setValue(chain[i + 1]); });
    struct Walk {
        const EntityHolder<Entity>* root;
        int visited = 0;
        static void* run(void* self) {
            Walk& walk = *static_cast<Walk*>(self);
            Verrin::visitEntityGraphNodes(*walk.root, [&](const EntityHolder<Entity>&) {
                ++walk.visited;
                return Action::Continue;
            });
            return nullptr;
        }
    } walk{&chain[0]};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 512 * 1024);
    pthread_t thread;
    // pthread is used because std::thread cannot choose a stack size. The join has to precede the
    // read of walk.visited, and walk lives in this frame while the thread uses it.
    ASSERT_EQ(pthread_create(&thread, &attributes, &Walk::run, &walk), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(walk.visited, kLength);
    // Released from the front, so that no release cascades down the chain.
    for (auto& e : chain) e = nullptr;
}

}  // namespace entity_graph_utils_test
