/*
 * Exercises transform splitting and the object tree on small hand-built scenes whose indices and
 * positions can be worked out by hand. The helpers at the top build column-wise transforms,
 * compare them with a tolerance and read child lists and link types back from the graph. Plain
 * tests build a tree of their own, while tests that need TLAS instances use the shared scene
 * fixture. Many checks look at two places at once, because an edit has to keep the record, the
 * graph link, the path map and the instance map in step. The last tests feed in looping links and
 * a very deep chain to show that the walks end.
 */
#include "src/scene/scene_object_tree.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sdkutils/log/log.h"
#include "src/scene/scene_graph.h"
#include "src/scene/scene_objects_fixture_test.h"

using namespace nebx;
using TsUtils::CharString;
using TsUtils::Matrix;
using TsUtils::Table;
using TsUtils::Vector;

namespace {

// Absolute for values up to 1. The transform comparison below scales it with larger expected
// values.
constexpr float kEps = 1e-4f;

Transform make(const Matrix& m, Vector offs = {}) {
    Transform t;
    t.m = m;
    t.offs = offs;
    return t;
}
Transform translation(float x, float y, float z) { return make(Matrix::identity(), {x, y, z}); }
// The braces list columns, so a positive angle turns x towards y: rotationZ(pi/2) takes (1,0,0) to
// (0,1,0).
Matrix rotationZ(float a) { return Matrix{{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}}; }
// Column-wise like rotationZ, so a positive angle turns y towards z.
Matrix rotationX(float a) { return Matrix{{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}}; }
Matrix scale(float x, float y, float z) { return Matrix{{{x, 0, 0}, {0, y, 0}, {0, 0, z}}}; }
// Goes through multiplyTransforms with zero offsets, so expected values use the same "a after b"
// order as the tree: b acts on a point first.
Matrix mmul(const Matrix& a, const Matrix& b) { return multiplyTransforms(make(a), make(b)).m; }
// Written out by hand rather than through the tree's own functions, so point checks do not depend
// on the code they test.
Vector apply(const Transform& t, Vector p) {
    const Vector* c = t.m.col;
    return Vector{c[0].x * p.x + c[1].x * p.y + c[2].x * p.z + t.offs.x,
                  c[0].y * p.x + c[1].y * p.y + c[2].y * p.z + t.offs.y,
                  c[0].z * p.x + c[1].z * p.y + c[2].z * p.z + t.offs.z};
}

// Reads twelve floats in a row from the first column, so it relies on Transform holding its three
// columns and then the offset without gaps. Elements 0 to 8 are the matrix, column by column, and
// 9 to 11 the offset.
void expectNear(const Transform& a, const Transform& b, float eps = kEps) {
    const float* x = &a.m.col[0].x;
    const float* y = &b.m.col[0].x;
    for (int i = 0; i < 12; ++i) {
        // The second argument is the expected value and sets the scale: at 100 and eps 1e-4 a
        // difference of 0.01 passes, while below 1 the plain eps applies.
        const float scale = std::max(1.0f, std::fabs(y[i]));
        EXPECT_NEAR(x[i], y[i], eps * scale) << "element " << i;
    }
}
void expectNear(Vector a, Vector b, float eps = kEps) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Worked in double so that the sign, which tells a mirror from a proper transform, stays reliable
// for small determinants.
double det(const Matrix& m) {
    const Vector* c = m.col;
    return double(c[0].x) * (double(c[1].y) * c[2].z - double(c[2].y) * c[1].z) -
           double(c[1].x) * (double(c[0].y) * c[2].z - double(c[2].y) * c[0].z) +
           double(c[2].x) * (double(c[0].y) * c[1].z - double(c[1].y) * c[0].z);
}

Table<int32_t> ids(std::initializer_list<int32_t> list) { return nebx::testing::ids(list); }

// Copies the table into a vector so that a test can compare the whole list, order included, in one
// check.
std::vector<int32_t> children(const SceneObjectTree& tree, int32_t index) {
    Table<int32_t> out;
    tree.childIndices(index, out);
    return std::vector<int32_t>(out.begin(), out.end());
}

// The link type of the object's parent link, -1 when it has none.
int32_t parentLinkType(SceneObjectTree& tree, int32_t index) {
    // Only the first connection on the "parent" slot is read, so an object with several parent
    // links reports the type of the first one met.
    Graph::ConnectionIterator it(tree.graph(), Graph::SlotSpec{{Graph::kMovable, index}, "parent"}, false, false);
    const Graph::ConnectionRecord* r = it.next();
    return r ? r->key.type : -1;
}

// A null name addresses the object's node itself rather than one of its slots. Membership of the
// new-objects list is linked that way.
Graph::SlotSpec slotOf(int32_t index, const char* name) { return Graph::SlotSpec{{Graph::kMovable, index}, name}; }
// The new-objects list is a graph node too: an object belongs to it when its own node is connected
// to this one.
const Graph::SlotSpec kNewObjects{{Graph::kNewObjects, 0}, nullptr};

// ---- Decomposition

TEST(DecomposeTransform, ComposesBackOverRandomTransformsMirroredOnesIncluded) {
    // A fixed seed gives the same sequence on each run, so a failure at a given n can be
    // reproduced.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> u(-1, 1);
    for (int n = 0; n < 2000; ++n) {
        Transform t;
        for (int c = 0; c < 3; ++c) t.m.col[c] = Vector{u(rng) * 3, u(rng) * 3, u(rng) * 3};
        t.offs = Vector{u(rng) * 100, u(rng) * 100, u(rng) * 100};
        const double d = det(t.m);
        if (std::fabs(d) < 1e-2) continue;  // near-singular: no meaningful split
        const DecomposedTransform dt = decomposeTransform(t);
        expectNear(dt.compose(), t, 1e-4f);
        // The rotation has to be proper even for mirrored input, because the reflection is kept in
        // the scale-shear part.
        EXPECT_NEAR(det(dt.rotation), 1.0, 1e-4) << n;
        const Vector* s = dt.scaleShear.col;
        // Compared exactly: the entries below the diagonal have to be true zeros, not small
        // leftovers of the split.
        EXPECT_EQ(s[0].y, 0.0f);
        EXPECT_EQ(s[0].z, 0.0f);
        EXPECT_EQ(s[1].z, 0.0f);
        // With det(rotation) at +1, the sign of the whole determinant has to sit in the
        // scale-shear, and it is expected in sz alone.
        EXPECT_EQ(s[2].z < 0, d < 0) << "a mirror shows as a negative sz";
    }
}

// Uses exact comparison on purpose. If clean input came back with rounding noise, repeated
// splitting and composing would let an untouched rotation or scale drift.
TEST(DecomposeTransform, PureRotationsAndScalesAreKeptExactly) {
    const Transform rotation = make(mmul(rotationZ(0.7f), rotationX(-1.1f)), {1, 2, 3});
    const DecomposedTransform r = decomposeTransform(rotation);
    EXPECT_EQ(r.rotation, rotation.m);
    EXPECT_EQ(r.scaleShear, Matrix::identity());
    const Transform scaled = make(scale(2, 3, 0.5f));
    const DecomposedTransform s = decomposeTransform(scaled);
    EXPECT_EQ(s.rotation, Matrix::identity());
    EXPECT_EQ(s.scaleShear, scaled.m);
    EXPECT_EQ(decomposeTransform(scaled).compose(), scaled);
}

TEST(DecomposeTransform, AMirrorGivesAProperRotationAndNegativeSz) {
    // The determinant is 1 x 2 x -3 = -6, so one axis has to be flipped for the rotation part to
    // stay proper.
    const Transform mirrored = make(mmul(rotationZ(0.4f), scale(1, 2, -3)), {5, 0, 0});
    const DecomposedTransform d = decomposeTransform(mirrored);
    EXPECT_NEAR(det(d.rotation), 1.0, 1e-6);
    EXPECT_LT(d.scaleShear.col[2].z, 0);
    expectNear(d.compose(), mirrored);
}

TEST(DecomposeTransform, ADegenerateTransformComposesBack) {
    // The zero y scale makes the second column zero, so it cannot be normalised and the matrix has
    // no inverse. The split still has to compose back to the input, and the inverse falls back to
    // the identity.
    const Transform flat = make(scale(1, 0, 2), {1, 1, 1});
    expectNear(decomposeTransform(flat).compose(), flat);
    expectNear(inverseTransform(flat), Transform::identity());
}

// ---- Building and looking up

TEST(SceneObjectTree, AChildBelowARotatedScaledParentKeepsItsWorldTransform) {
    SceneObjectTree tree;
    // Rotation and uneven scale in the parent mean that the child's relative transform generally
    // holds shear, which only the full scale-shear part can carry.
    const Transform parentWorld = make(mmul(rotationZ(0.6f), scale(2, 0.5f, 3)), {1, -2, 4});
    const int32_t p = tree.addObject(parentWorld, nullptr, "P", -1, false, -1, kSceneLink);
    const Transform world = make(mmul(rotationX(0.3f), scale(1, 4, 1)), {7, 8, 9});
    const int32_t c = tree.addObject(world, nullptr, "C", p, false, -1, kSceneLink);
    expectNear(tree.worldTransform(c), world);
    // The child gets a world slot and its record holds the relative transform. The parent sits at
    // the root, so it has no slot and its record holds the world transform itself.
    EXPECT_GE(tree.objects[c].worldSlot, 0);
    EXPECT_EQ(tree.objects[p].worldSlot, -1);
    // Checks the stored part directly: parent world times relative transform has to give the
    // child's world transform.
    expectNear(multiplyTransforms(parentWorld, tree.objects[c].stored.compose()), world);
    // Out of range: the identity, an empty name, a null path, no instance, a group.
    EXPECT_EQ(tree.worldTransform(9), Transform::identity());
    EXPECT_TRUE(tree.objectName(9).empty());
    EXPECT_EQ(tree.objectPath(-1).ptr(), nullptr);
    EXPECT_EQ(tree.instanceOf(9), -1);
    EXPECT_TRUE(tree.isGroup(-5));
}

TEST(SceneObjectTree, FindOrCreateByPathMakesMissingGroupsOnce) {
    SceneObjectTree tree;
    // Groups are appended from the top down: A gets index 0, B gets 1, C gets 2, and the call
    // returns the last.
    const int32_t c = tree.findOrCreateByPath("A/B/C", "");
    ASSERT_EQ(tree.count(), 3);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(tree.objectName(0), "A");
    EXPECT_EQ(tree.objects[0].parent, -1);
    EXPECT_EQ(tree.objects[1].parent, 0);
    EXPECT_EQ(tree.objects[2].parent, 1);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(tree.isGroup(i));
        // Index 0 is included, so an object at the scene root also carries a parent link and not
        // just a parent field of -1.
        EXPECT_EQ(parentLinkType(tree, i), kSceneLink);
    }
    EXPECT_EQ(std::string(tree.objectPath(c).c_str()), "A/B/C");
    bool exists = false;
    EXPECT_EQ(tree.findOrCreateByPath("A/B", "C", &exists), 1);
    EXPECT_TRUE(exists);
    // Cleared by hand because the flag is described only as being set when the child exists. A
    // leftover true from the call before would spoil the next check.
    exists = false;
    EXPECT_EQ(tree.findOrCreateByPath("A/B/C", "D", &exists), c);
    EXPECT_FALSE(exists);
    EXPECT_EQ(tree.count(), 3);
}

// A new group takes the flag from the object it is created under: Sub lies below the Y-up Top and
// gets it, while Other starts at the root and does not.
TEST(SceneObjectTree, GroupsMadeForAPathInheritTheYUpFlag) {
    SceneObjectTree tree;
    const int32_t top = tree.addObject(Transform::identity(), nullptr, "Top", -1, true, -1, kSceneLink);
    const int32_t below = tree.findOrCreateByPath("Top/Sub", "");
    EXPECT_EQ(tree.objects[below].parent, top);
    EXPECT_EQ(tree.objects[below].flags & kObjectUpIsY, kObjectUpIsY);
    EXPECT_EQ(tree.objects[tree.findOrCreateByPath("Other", "")].flags & kObjectUpIsY, 0u);
}

TEST(SceneObjectTree, PathsOfRootEmptyAndDuplicateNames) {
    SceneObjectTree tree;
    const int32_t a = tree.addObject(Transform::identity(), nullptr, "A", -1, false, -1, kSceneLink);
    // An empty name adds no segment to the path: this object reads as "A", the same as its parent,
    // and X below it reads as "A/X".
    const int32_t unnamed = tree.addObject(Transform::identity(), nullptr, "", a, false, -1, kSceneLink);
    const int32_t x = tree.addObject(Transform::identity(), nullptr, "X", unnamed, false, -1, kSceneLink);
    EXPECT_EQ(std::string(tree.objectPath(a).c_str()), "A");
    EXPECT_EQ(std::string(tree.objectPath(unnamed).c_str()), "A");
    EXPECT_EQ(std::string(tree.objectPath(x).c_str()), "A/X");
    EXPECT_EQ(tree.findByPath("A"), a) << "the first registration wins";
    const int32_t second = tree.addObject(Transform::identity(), nullptr, "A", -1, false, -1, kSceneLink);
    EXPECT_EQ(tree.findByPath("A"), a);
    EXPECT_NE(second, a);
    // A name holding "/" reads like a path: the object registered first under it is found.
    const int32_t b = tree.addObject(Transform::identity(), nullptr, "B", a, false, -1, kSceneLink);
    const int32_t bc = tree.addObject(Transform::identity(), nullptr, "C", b, false, -1, kSceneLink);
    // Its path "A/B/C" equals that of the C below B, which was registered first, so the look-up
    // keeps returning that one.
    const int32_t slashed = tree.addObject(Transform::identity(), nullptr, "B/C", a, false, -1, kSceneLink);
    EXPECT_EQ(std::string(tree.objectPath(slashed).c_str()), "A/B/C");
    EXPECT_EQ(tree.findByPath("A/B/C"), bc);
    // Detached objects have no path entry.
    tree.addObject(Transform::identity(), nullptr, "Loose", kNotInHierarchy, false, -1, kSceneLink);
    EXPECT_EQ(tree.findByPath("Loose"), -1);
}

TEST(SceneObjectTree, InstanceIdsFindTheFirstObject) {
    SceneObjectTree tree;
    tree.addObject(Transform::identity(), nullptr, "a", -1, false, 7, kSceneLink);
    // Both records hold instance 7, but the map keeps index 0. The second object is still no
    // group, since that test reads its own record.
    tree.addObject(Transform::identity(), nullptr, "b", -1, false, 7, kSceneLink);
    EXPECT_EQ(tree.instanceMap.find(7), 0);
    EXPECT_EQ(tree.instanceMap.find(8), -1);
    EXPECT_FALSE(tree.isGroup(1));
}

TEST(SceneObjectTree, ChildrenComeInCreationOrderAlsoAfterRelinking) {
    SceneObjectTree tree;
    const int32_t p = tree.addObject(Transform::identity(), nullptr, "P", -1, false, -1, kSceneLink);
    for (const char* n : {"a", "b", "c"}) tree.addObject(Transform::identity(), nullptr, n, p, false, -1, kSceneLink);
    EXPECT_EQ(children(tree, p), (std::vector<int32_t>{1, 2, 3}));
    // Cuts the link in the graph directly. The child list follows at once, as it is read from the
    // links and not from the records' parent fields.
    tree.graph().disconnect(slotOf(1, "parent"), slotOf(p, "children"), kSceneLink);
    EXPECT_EQ(children(tree, p), (std::vector<int32_t>{2, 3}));
    tree.connectToParent(p, 1, kSavedLink);
    // Order follows the links, not the indices: object 1 was linked again last and moves to the
    // end, even though its link type now differs.
    EXPECT_EQ(children(tree, p), (std::vector<int32_t>{2, 3, 1}));
    Table<int32_t> without;
    // The third argument leaves one child out: of 2, 3, 1 only 2 and 1 remain.
    tree.childIndices(p, without, 3);
    EXPECT_EQ(std::vector<int32_t>(without.begin(), without.end()), (std::vector<int32_t>{2, 1}));
}

TEST(SceneObjectTree, CollectSubtreeVisitsEachObjectOnceDepthFirst) {
    SceneObjectTree tree;
    const int32_t g = tree.addObject(Transform::identity(), nullptr, "g", -1, false, -1, kSceneLink);
    const int32_t a = tree.addObject(Transform::identity(), nullptr, "a", g, false, 5, kSceneLink);
    const int32_t sub = tree.addObject(Transform::identity(), nullptr, "sub", g, false, -1, kSceneLink);
    const int32_t b = tree.addObject(Transform::identity(), nullptr, "b", sub, false, 6, kSceneLink);
    const int32_t c = tree.addObject(Transform::identity(), nullptr, "c", a, false, 8, kSceneLink);
    std::vector<uint8_t> marks(size_t(tree.count()), 0);
    Table<int32_t> all;
    tree.collectSubtree(g, all, false, marks.data(), tree.count());
    // The whole branch of a comes before its sibling sub, although sub was created before c.
    EXPECT_EQ(std::vector<int32_t>(all.begin(), all.end()), (std::vector<int32_t>{g, a, c, sub, b}));
    Table<int32_t> again;
    // The marks of the first walk are still set, so a caller can collect several overlapping
    // subtrees into one list without duplicates.
    tree.collectSubtree(a, again, false, marks.data(), tree.count());
    EXPECT_EQ(again.count(), 0) << "marked objects are not collected twice";
    std::fill(marks.begin(), marks.end(), 0);
    Table<int32_t> meshes;
    // Groups are left out of the result but still walked through: sub is missing, yet b below it
    // is found.
    tree.collectSubtree(g, meshes, true, marks.data(), tree.count());
    EXPECT_EQ(std::vector<int32_t>(meshes.begin(), meshes.end()), (std::vector<int32_t>{a, c, b}));
}

// Records a clone operation's arguments; the scene owns (and deletes) both.
class TestMovable : public MovableObject {
public:
    TestMovable() : MovableObject(2) {}
    // The returned copy starts with an empty call list, so the counts checked in the tests belong
    // to the source object alone.
    MovableObject* clone(int32_t index, int32_t instanceId, int32_t flag) override {
        calls.push_back({index, instanceId, flag});
        return new TestMovable;
    }
    std::vector<std::array<int32_t, 3>> calls;
};

// Redirects log output to itself for its lifetime and puts the earlier handler back at the end.
// The handler keeps a pointer to this object, so it has to stay at one address while installed.
struct LogCapture {
    LogCapture() : previous(kestrix::setLogHandler({&LogCapture::take, this})) {}
    ~LogCapture() { kestrix::setLogHandler(previous); }
    static void take(int level, const char* text, void* self) {
        if (level == kestrix::kLogWarning) static_cast<LogCapture*>(self)->warnings.push_back(text);
    }
    kestrix::LogHandler previous;
    std::vector<std::string> warnings;
};

class SceneObjectTreeScene : public nebx::testing::SceneObjectsTest {};

TEST_F(SceneObjectTreeScene, RestoringLinksPlacesNewObjectsAndRebuildsClones) {
    const int32_t source = mesh("Source");
    tree().objects[source].pivot[1] = 2;
    auto* movable = new TestMovable;
    tree().objects[source].movable = movable;
    tlas().updateInstanceMask(tree().instanceOf(source), 0x80, 1);
    const int32_t grp = group("Group");
    // Records of a read scene graph: world transforms stored, links made by the reader.
    const Transform orphanWorld = translation(1, 2, 3);
    // kNotInHierarchy keeps addObject from placing the object or registering its path, which
    // leaves that work to the restore call.
    const int32_t orphan = tree().addObject(orphanWorld, nullptr, "Orphan", kNotInHierarchy, false, -1, kSavedLink);
    const Transform cloneWorld = translation(4, 0, 0);
    const int32_t clone = tree().addObject(cloneWorld, nullptr, "Clone", kNotInHierarchy, false, -1, kSavedLink);
    Graph& g = tree().graph();
    g.connect(slotOf(orphan, nullptr), kNewObjects, kSavedLink);
    g.connect(slotOf(clone, nullptr), kNewObjects, kSavedLink);
    // The parent is known only to the graph here, since the record still says detached. The
    // restore has to read it from the link and write it into the record.
    g.connect(slotOf(clone, "parent"), slotOf(grp, "children"), kSavedLink);
    g.connect(slotOf(clone, "src"), slotOf(source, "clones"), kSavedLink);
    LogCapture log;
    tree().restoreNewObjectLinks(&tlas());
    // Exactly one warning is expected: the orphan has no parent link, while the clone has one.
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "Object 'Orphan' is missing its parent, reparenting to the scene root.\n");
    EXPECT_EQ(tree().objects[orphan].parent, -1);
    // The orphan gets a real link to the root, of the saved type, and not merely a parent field of
    // -1.
    EXPECT_EQ(parentLinkType(tree(), orphan), kSavedLink);
    expectNear(tree().worldTransform(orphan), orphanWorld);
    EXPECT_EQ(tree().findByPath("Orphan"), orphan);
    // The clone: below its group, with a duplicated instance, its source's pivot and a copy of
    // its movable object.
    EXPECT_EQ(tree().objects[clone].parent, grp);
    EXPECT_EQ(tree().findByPath("Group/Clone"), clone);
    expectNear(tree().worldTransform(clone), cloneWorld);
    const int32_t instance = tree().instanceOf(clone);
    ASSERT_GE(instance, 0);
    // Sharing the source's instance would tie the two objects together, and the instance map could
    // find only one of them.
    EXPECT_NE(instance, tree().instanceOf(source));
    EXPECT_EQ(tree().instanceMap.find(instance), clone);
    // The copied instance must not carry the 0x80 mask bit that was passed for the source's
    // instance above.
    EXPECT_EQ(tlas().findInstance(instance)->instanceMask & 0x80, 0u);
    EXPECT_FLOAT_EQ(tree().objects[clone].pivot[1], 2.0f);
    ASSERT_EQ(movable->calls.size(), 1u);
    // The movable object is copied with the clone's own index and new instance. The flag is 0 for
    // a restore, against 1 for a copy made by the user.
    EXPECT_EQ(movable->calls[0], (std::array<int32_t, 3>{clone, instance, 0}));
}

// ---- Moves and pivots

TEST(SceneObjectTreeEdit, MovingAParentMovesItsSubtreeRigidlyParentFirst) {
    SceneObjectTree tree;
    const int32_t p = tree.addObject(translation(1, 0, 0), nullptr, "P", -1, false, 10, kSceneLink);
    const int32_t g = tree.addObject(translation(1, 1, 0), nullptr, "G", p, false, -1, kSceneLink);
    const int32_t c = tree.addObject(make(rotationZ(0.5f), {2, 1, 0}), nullptr, "C", g, false, 11, kSceneLink);
    const Transform before = tree.worldTransform(c);
    std::vector<int32_t> calls;
    const TransformCallback record = [&](int32_t i, const Transform&) { calls.push_back(i); };
    const Transform moved = make(rotationZ(1.0f), {5, 5, 5});
    // A null list stands for the tree's selection, which is empty here.
    tree.setWorldTransforms(nullptr, moved, record, true);
    EXPECT_TRUE(calls.empty()) << "an empty set moves nothing";
    // The list names p twice and also its descendant g. Only the topmost objects are moved, once
    // each. Otherwise g and the mesh below it would be placed a second time on top of following p.
    const Table<int32_t> set = ids({g, p, p});
    tree.setWorldTransforms(&set, moved, record, true);
    EXPECT_EQ(calls, (std::vector<int32_t>{p, c})) << "groups change silently; the child moves only with its parent";
    expectNear(tree.worldTransform(p), moved);
    // Rigid: the child's place relative to the parent is unchanged.
    expectNear(tree.worldTransform(c), multiplyTransforms(moved, multiplyTransforms(inverseTransform(translation(1, 0, 0)), before)));
    // Without propagation the children keep their world transforms.
    const Transform cWorld = tree.worldTransform(c);
    const Table<int32_t> parentOnly = ids({p});
    // An empty callback is allowed. The parent returns to the origin here while the child two
    // levels down stays where it was.
    tree.setWorldTransforms(&parentOnly, translation(0, 0, 0), TransformCallback(), false);
    expectNear(tree.worldTransform(c), cWorld);
}

TEST(SceneObjectTreeEdit, RotationDeltasTurnAboutThePivot) {
    for (int32_t mode : {0, 1}) {
        // A fresh tree for each mode, so that the second pass does not start from the first one's
        // result.
        SceneObjectTree tree;
        const Transform world = make(mmul(rotationX(0.4f), scale(2, 1, 1)), {3, 0, 1});
        const int32_t o = tree.addObject(world, nullptr, "o", -1, false, 1, kSceneLink);
        const float pivot[3] = {1, 2, 0.5f};
        std::memcpy(tree.objects[o].pivot, pivot, sizeof pivot);
        // The pivot is in the object's own coordinates, so its world position comes from applying
        // the world transform to it. A rotation has to leave that point in place.
        const Vector before = apply(world, Vector{1, 2, 0.5f});
        const Table<int32_t> set = ids({o});
        tree.applyDeltaTransform(&set, make(rotationZ(0.8f)), mode, TransformCallback());
        expectNear(apply(tree.worldTransform(o), Vector{1, 2, 0.5f}), before);
        // The offset is dropped because it changes as the object turns about its pivot. The point
        // check above already covers it.
        const Transform linear = make(tree.worldTransform(o).m);
        // Object axes turn the rotation part, before the scale: R x Dr x S.
        const DecomposedTransform d = decomposeTransform(world);
        // Multiplying on the right of the whole matrix would let the x scale of 2 act after the
        // turn and shear the object. Turning between the two parts leaves the scale-shear as it
        // was.
        const Matrix expected =
            mode == 1 ? mmul(mmul(d.rotation, rotationZ(0.8f)), d.scaleShear) : mmul(rotationZ(0.8f), world.m);
        expectNear(linear, make(expected));
    }
}

TEST(SceneObjectTreeEdit, ScaleDeltasActAlongTheChosenAxes) {
    const Transform world = make(rotationZ(float(M_PI / 2)));
    for (int32_t mode : {0, 1}) {
        SceneObjectTree tree;
        const int32_t o = tree.addObject(world, nullptr, "o", -1, false, 1, kSceneLink);
        const Table<int32_t> set = ids({o});
        tree.applyDeltaTransform(&set, make(scale(3, 1, 1)), mode, TransformCallback());
        // The object's x axis points along world y.
        const Vector x = apply(make(tree.worldTransform(o).m), Vector{1, 0, 0});
        // In object axes the x axis itself grows to length 3 and still points along world y. In
        // world axes the stretch runs along world x, so an axis lying on world y keeps its length.
        if (mode == 1)
            expectNear(x, Vector{0, 3, 0});
        else
            expectNear(x, Vector{0, 1, 0});
    }
}

TEST(SceneObjectTreeEdit, ChildrenFollowDeltasAndKeepTheirLocalTransforms) {
    SceneObjectTree tree;
    const int32_t p = tree.addObject(translation(1, 0, 0), nullptr, "P", -1, false, 1, kSceneLink);
    const int32_t c = tree.addObject(translation(1, 2, 0), nullptr, "C", p, false, 2, kSceneLink);
    std::vector<int32_t> calls;
    const Table<int32_t> set = ids({p});
    tree.applyDeltaTransform(&set, translation(0, 0, 4), 0, [&](int32_t i, const Transform&) { calls.push_back(i); });
    // The parent is reported before its child, and the child is reported although it was not in
    // the list.
    EXPECT_EQ(calls, (std::vector<int32_t>{p, c}));
    expectNear(tree.worldTransform(c), translation(1, 2, 4));
    // The child's offset from its parent is (1,2,0) - (1,0,0) = (0,2,0) and stays so, while its
    // world position gains the parent's 4 in z.
    expectNear(tree.objects[c].stored.compose(), translation(0, 2, 0));
}

TEST(SceneObjectTreeEdit, MovingThePivotInWorldAxesOfAScaledObject) {
    SceneObjectTree tree;
    const Transform world = make(scale(2, 2, 2), {1, 1, 1});
    const int32_t o = tree.addObject(world, nullptr, "o", -1, false, 1, kSceneLink);
    const float v[3] = {1, 0, 0};
    tree.movePivot(o, v, 0);
    // One world unit is half a unit in the coordinates of an object scaled by 2. The pivot then
    // lies at 1 + 2 x 0.5 = 2 in world x, as the next check shows.
    EXPECT_NEAR(tree.objects[o].pivot[0], 0.5f, 1e-6f);
    expectNear(apply(world, Vector{tree.objects[o].pivot[0], 0, 0}), Vector{2, 1, 1});
    expectNear(tree.worldTransform(o), world);  // the object itself does not move
    // The object has no rotation, so this mode also adds 1 / 2, taking the pivot from 0.5 to 1.
    tree.movePivot(o, v, 1);  // along its own axes: the scale part alone
    EXPECT_NEAR(tree.objects[o].pivot[0], 1.0f, 1e-6f);
}

TEST(SceneObjectTreeEdit, LoadedTransformsRefreshTheLocalOnesOnRequest) {
    SceneObjectTree tree;
    const int32_t g = tree.addObject(Transform::identity(), nullptr, "g", -1, false, -1, kSceneLink);
    const int32_t c = tree.addObject(translation(3, 0, 0), nullptr, "c", g, false, 5, kSceneLink);
    const float pivot[3] = {0, 0, 1};
    // Also registers instance 9 for the group. The child's world transform must not change,
    // because loading sets world transforms object by object.
    tree.setTransformAndPivot(g, translation(1, 0, 0), pivot, 9);
    EXPECT_EQ(tree.instanceMap.find(9), g);
    EXPECT_FLOAT_EQ(tree.objects[g].pivot[2], 1.0f);
    expectNear(tree.worldTransform(c), translation(3, 0, 0));
    // Rebuilds the children's relative transforms from the world ones: 3 - 1 = 2 along x. Needed
    // after loading, or later moves of the group would start from an outdated offset.
    tree.recomputeLocalTransforms(g);
    expectNear(tree.objects[c].stored.compose(), translation(2, 0, 0));
}

// ---- Names, clones, renames and deletes

TEST(SceneObjectTreeNames, UniqueChildCopyAndCloneNames) {
    SceneObjectTree tree;
    const int32_t p = tree.addObject(Transform::identity(), nullptr, "P", -1, false, -1, kSceneLink);
    for (const char* n : {"Light", "Light (2)", "Light (5)", "Lamp", "Lamp (2)", "@1", "@2"})
        tree.addObject(Transform::identity(), nullptr, n, p, false, -1, kSceneLink);
    // Counts on from the highest number in use, 5, and does not fill the gaps at 3 and 4.
    EXPECT_EQ(tree.makeUniqueChildName(p, "Light", " (%d)"), "Light (6)");
    // A base name that no child has is used as it is, without a number.
    EXPECT_EQ(tree.makeUniqueChildName(p, "Chair", " (%d)"), "Chair");
    // With an empty base the result is a number in any case, here the one after @2.
    EXPECT_EQ(tree.makeUniqueChildName(p, "", "@%d"), "@3");
    // Parent -1 compares with the objects at the root. The plain name counts as the first, so
    // numbering starts at 2.
    EXPECT_EQ(tree.makeUniqueChildName(-1, "P", " (%d)"), "P (2)");
    // A trailing number is taken off first, so copying "Lamp (2)" does not give "Lamp (2) (2)".
    EXPECT_EQ(tree.makeCopyName("Lamp (2)", p), "Lamp (3)");
    EXPECT_EQ(tree.makeCopyName("Lamp", p), "Lamp (3)");
    // The brackets hold no number, so the text is part of the name, and as nobody else has that
    // name it is kept whole.
    EXPECT_EQ(tree.makeCopyName("Desk (x)", p), "Desk (x)");
}

TEST_F(SceneObjectTreeScene, ClonesGetUniqueNamesInstancesAndSourceLinks) {
    const int32_t chair = mesh("Chair");
    const int32_t leg = mesh("Leg", chair);
    Table<ClonePair> pairs;
    const int32_t first = tree().cloneObject(chair, -1, true, &tlas(), pairs);
    const int32_t second = tree().cloneObject(chair, -1, true, &tlas(), pairs);
    EXPECT_EQ(tree().objectName(first), "Chair clone1");
    EXPECT_EQ(tree().objectName(second), "Chair clone2");
    // Cloning a clone goes back to the first source: the name counts on from "Chair" rather than
    // becoming "Chair clone2 clone1", and the src link leads to the chair itself.
    const int32_t third = tree().cloneObject(second, -1, true, &tlas(), pairs);
    EXPECT_EQ(tree().objectName(third), "Chair clone3");
    EXPECT_TRUE(tree().graph().isConnected(slotOf(third, "src"), slotOf(chair, "clones")));
    EXPECT_TRUE(tree().graph().isConnected(slotOf(third, nullptr), kNewObjects));
    // Each clone copied the leg below it, keeping its name, with an instance of its own.
    const std::vector<int32_t> legs = children(tree(), first);
    ASSERT_EQ(legs.size(), 1u);
    EXPECT_EQ(tree().objectName(legs[0]), "Leg");
    EXPECT_NE(tree().instanceOf(legs[0]), tree().instanceOf(leg));
    EXPECT_GE(tree().instanceOf(legs[0]), 0);
    // The calls append to the same table: three clones of two objects give six pairs, with the
    // chair before its leg in each group of two.
    EXPECT_EQ(pairs.count(), 6);
    EXPECT_EQ(pairs[1].clone, legs[0]);
    EXPECT_EQ(pairs[1].source, leg);
    EXPECT_EQ(tree().findByPath("Chair clone1/Leg"), legs[0]);
}

TEST_F(SceneObjectTreeScene, CopiesOfNewObjectsAreNumberedAndNotLinkedToTheirSource) {
    const int32_t parent = group("Room");
    mesh("Lamp", parent);
    const int32_t lamp2 = mesh("Lamp (2)", parent);
    // The lamp is on the new-objects list and has no src link, so there is no source to name a
    // clone after. Its copy is numbered like a plain duplicate and gets no src link either.
    tree().graph().connect(slotOf(lamp2, nullptr), kNewObjects, kSavedLink);
    auto* movable = new TestMovable;
    tree().objects[lamp2].movable = movable;
    Table<ClonePair> pairs;
    const int32_t copy = tree().cloneObject(lamp2, parent, true, &tlas(), pairs);
    EXPECT_EQ(tree().objectName(copy), "Lamp (3)");
    EXPECT_FALSE(tree().graph().isConnected(slotOf(copy, "src"), slotOf(lamp2, "clones")));
    ASSERT_EQ(movable->calls.size(), 1u);
    EXPECT_EQ(movable->calls[0][2], 1) << "a user's clone";
}

TEST(SceneObjectTreeNames, RenamingMovesTheObjectsPathEntry) {
    SceneObjectTree tree;
    const int32_t a = tree.addObject(Transform::identity(), nullptr, "A", -1, false, -1, kSceneLink);
    EXPECT_TRUE(tree.renameObject(a, "B"));
    EXPECT_EQ(tree.findByPath("A"), -1);
    EXPECT_EQ(tree.findByPath("B"), a);
    EXPECT_FALSE(tree.renameObject(4, "C"));
}

TEST(SceneObjectTreeDelete, OutOfRangeReportsNothing) {
    SceneObjectTree tree;
    // Both outputs start with values other than the expected ones, which proves that the call
    // writes them. The pointer only has to be non-null and is not followed.
    int32_t instance = 5;
    MovableObject* movable = reinterpret_cast<MovableObject*>(&instance);
    tree.deleteObject(3, instance, movable);
    EXPECT_EQ(instance, -1);
    EXPECT_EQ(movable, nullptr);
    EXPECT_EQ(tree.count(), 0);
}

TEST(SceneObjectTreeDelete, AGroupsChildrenMoveUpWithTheirOwnLinkTypes) {
    SceneObjectTree tree;
    const int32_t top = tree.addObject(translation(10, 0, 0), nullptr, "Top", -1, false, -1, kSceneLink);
    const int32_t g = tree.addObject(translation(11, 0, 0), nullptr, "G", top, false, -1, kSceneLink);
    const int32_t a = tree.addObject(translation(12, 0, 0), nullptr, "a", g, false, 4, kSceneLink);
    const int32_t b = tree.addObject(translation(13, 0, 0), nullptr, "b", g, false, -1, kSavedLink);
    int32_t instance = 0;
    MovableObject* movable = nullptr;
    tree.deleteObject(g, instance, movable);
    EXPECT_EQ(instance, -1);
    // The record stays in the table with its flag set, so the indices of the other objects remain
    // valid.
    EXPECT_TRUE(tree.objects[g].deleted());
    EXPECT_EQ(tree.findByPath("Top/G"), -1);
    // Both children move up one level in their old order. Their links keep their own types, so a
    // link made by editing is still saved and one from loading is still rebuilt.
    EXPECT_EQ(children(tree, top), (std::vector<int32_t>{a, b}));
    EXPECT_TRUE(children(tree, g).empty());
    EXPECT_EQ(parentLinkType(tree, a), kSceneLink);
    EXPECT_EQ(parentLinkType(tree, b), kSavedLink);
    EXPECT_EQ(tree.objects[a].parent, top);
    // Children that moved to another object keep their place, and follow it from now on.
    expectNear(tree.worldTransform(a), translation(12, 0, 0));
    const Table<int32_t> set = ids({top});
    tree.setWorldTransforms(&set, translation(0, 0, 0), TransformCallback(), true);
    // Top moves from 10 to 0 in x. Object a stood at 12, two units from it, and so ends at 2.
    expectNear(tree.worldTransform(a), translation(2, 0, 0));
    // Deleting the top object moves its children to the root: their local offset becomes
    // their world offset.
    tree.deleteObject(top, instance, movable);
    EXPECT_EQ(tree.objects[a].parent, -1);
    // At the root there is no parent to be relative to, so the slot is given up and the record
    // holds the world transform. Top stood at the origin, so both offsets are (2,0,0).
    EXPECT_EQ(tree.objects[a].worldSlot, -1);
    expectNear(tree.worldTransform(a), translation(2, 0, 0));
    // A deleted object's instance leaves the map.
    tree.deleteObject(a, instance, movable);
    // The instance id is handed back to the caller even though the map no longer knows it.
    EXPECT_EQ(instance, 4);
    EXPECT_EQ(tree.instanceMap.find(4), -1);
}

TEST(SceneObjectTree, ClearEmptiesEverything) {
    SceneObjectTree tree;
    tree.findOrCreateByPath("A/B", "");
    tree.selection.insert(1);
    tree.lastSelected = 1;
    tree.clear();
    EXPECT_EQ(tree.count(), 0);
    EXPECT_EQ(tree.worldSlots.count(), 0);
    EXPECT_EQ(tree.pathMap.count(), 0u);
    EXPECT_EQ(tree.selection.count(), 0u);
    EXPECT_EQ(tree.lastSelected, -1);
    // The graph belongs to the cleared state as well: links left behind would attach themselves to
    // new objects that reuse the same indices.
    EXPECT_EQ(tree.graph().connectionCount(), 0);
}

// ---- Hostile graphs: links that loop must not hang or overflow the stack

TEST_F(SceneObjectTreeScene, LoopingParentAndSourceLinksEnd) {
    // A self-linked object and a cycle of three, as a hostile scene graph may make them.
    const int32_t self = mesh("Self");
    const int32_t a = mesh("A"), b = mesh("B"), c = mesh("C");
    Graph& g = tree().graph();
    // Sets the graph link and the record's parent field alike, so walks down the links and walks
    // up the records both run into the loop.
    auto link = [&](int32_t child, int32_t parent) {
        g.connect(slotOf(child, "parent"), slotOf(parent, "children"), kSavedLink);
        tree().objects[child].parent = parent;
    };
    link(self, self);
    link(a, b);
    link(b, c);
    link(c, a);
    for (int32_t i : {self, a, b, c}) g.connect(slotOf(i, nullptr), kNewObjects, kSavedLink);
    g.connect(slotOf(self, "src"), slotOf(self, "clones"), kSavedLink);
    // The src links form a ring of their own, a to b to c to a, so the search for the first source
    // of a clone has to stop by itself too.
    g.connect(slotOf(a, "src"), slotOf(b, "clones"), kSavedLink);
    g.connect(slotOf(b, "src"), slotOf(c, "clones"), kSavedLink);
    g.connect(slotOf(c, "src"), slotOf(a, "clones"), kSavedLink);
    EXPECT_FALSE(tree().objectPath(a).empty());
    EXPECT_FALSE(tree().objectPath(self).empty());
    std::vector<uint8_t> marks(size_t(tree().count()), 0);
    Table<int32_t> subtree;
    tree().collectSubtree(a, subtree, false, marks.data(), tree().count());
    // From a the walk reaches c, then b, and then a again, which is already marked, so the result
    // holds each of the three once.
    EXPECT_EQ(subtree.count(), 3);
    int calls = 0;
    const Table<int32_t> set = ids({a, self});
    tree().setWorldTransforms(&set, translation(1, 0, 0), [&](int32_t, const Transform&) { ++calls; }, true);
    tree().applyDeltaTransform(&set, translation(1, 0, 0), 0, TransformCallback());
    // Only a lower bound: which objects of a ring are reported is left open, but the two named
    // moves have to show up.
    EXPECT_GE(calls, 2);
    tree().recomputeLocalTransforms(a);
    Table<ClonePair> pairs;
    const int32_t before = tree().count();
    tree().cloneObject(a, -1, true, &tlas(), pairs);
    tree().cloneObject(self, -1, true, &tlas(), pairs);
    // Cloning a copies the three objects of its ring once each, and the self-linked object adds
    // one more.
    EXPECT_EQ(tree().count(), before + 4);
    tree().restoreNewObjectLinks(&tlas());
    // Left unset, because deleteObject writes both outputs.
    int32_t instance;
    MovableObject* movable;
    tree().deleteObject(self, instance, movable);
    tree().deleteObject(b, instance, movable);
    EXPECT_TRUE(tree().isDeleted(b));
}

TEST(SceneObjectTree, ADeepChainIsWalkedWithoutRecursion) {
    SceneObjectTree tree;
    int32_t parent = -1;
    // Deep enough that one stack frame per level could exhaust a usual thread stack, so the walks
    // have to keep their own list of pending objects.
    constexpr int32_t kDepth = 200000;
    // Linked by hand: registering 200,000 nested paths would take long for nothing here.
    for (int32_t i = 0; i < kDepth; ++i) {
        // Added detached, the object stores (1,0,0) as it is. Once linked, that value counts as
        // its offset from the parent, so each level adds 1 in x.
        const int32_t o = tree.addObject(translation(1, 0, 0), nullptr, "n", kNotInHierarchy, false, -1, kSceneLink);
        if (parent >= 0) tree.connectToParent(parent, o, kSceneLink);
        parent = o;
    }
    std::vector<uint8_t> marks(size_t(tree.count()), 0);
    Table<int32_t> all;
    tree.collectSubtree(0, all, false, marks.data(), tree.count());
    EXPECT_EQ(all.count(), kDepth);
    const Table<int32_t> set = ids({0});
    tree.setWorldTransforms(&set, translation(2, 0, 0), TransformCallback(), true);
    // The first object now stands at 2 and 199,999 levels below add 1 each, which puts the last
    // one at x = 200,001.
    expectNear(tree.worldTransform(kDepth - 1), translation(2 + float(kDepth - 1), 0, 0));
    // Building a path climbs the same chain upwards, so it has to manage the depth without
    // recursion as well.
    EXPECT_FALSE(tree.objectPath(kDepth - 1).empty());
}

}  // namespace
