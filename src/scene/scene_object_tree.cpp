/*
 * Keeps a scene's objects in a parent and child hierarchy and edits their transforms, names and
 * links. Links live in a connection graph and each record also holds its parent's index: children
 * are found through the graph, paths and transforms through the record, so the two must change
 * together. An object under the scene root stores its world transform; one under another object
 * stores a local transform and keeps its world transform in a separate slot. Moves start at the
 * topmost chosen objects and run down the children, while path and instance maps serve lookups.
 * Deleting flags a record instead of removing it, which keeps other indices valid.
 */
#include "src/scene/scene_object_tree.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sdkutils/base/text_convert.h"
#include "sdkutils/log/log.h"
#include "src/scene/movable_object.h"
#include "src/scene/object_names.h"
#include "src/scene/scene_graph.h"
#include "src/scene/tlas_wrapper.h"

namespace nebx {

using TsUtils::CharString;
using TsUtils::Matrix;
using TsUtils::Table;
using TsUtils::Vector;

namespace {

// Matrices are stored by column, so element (row, col) is the row-th float counted from the x of
// that column. This relies on x, y and z lying next to each other in Vector.
float& at(Matrix& m, int row, int col) { return (&m.col[col].x)[row]; }
float at(const Matrix& m, int row, int col) { return (&m.col[col].x)[row]; }
float& at(Vector& v, int i) { return (&v.x)[i]; }
float at(const Vector& v, int i) { return (&v.x)[i]; }

// Each element is summed in double and rounded to float once. The product goes into a new matrix,
// so an argument may also be the variable that receives the result.
Matrix mmul(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += double(at(a, row, k)) * at(b, k, c);
            at(r, row, c) = float(s);
        }
    return r;
}

Vector mmul(const Matrix& a, const Vector& v) {
    Vector r;
    for (int row = 0; row < 3; ++row) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += double(at(a, row, k)) * at(v, k);
        at(r, row) = float(s);
    }
    return r;
}

Matrix transposed(const Matrix& m) {
    Matrix r;
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) at(r, row, c) = at(m, c, row);
    return r;
}

Vector add(const Vector& a, const Vector& b) { return Vector{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector sub(const Vector& a, const Vector& b) { return Vector{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Cofactors over the determinant, in double; false (m unchanged) when singular.
bool invert3x3(Matrix& m) {
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = at(m, r, c);
    const double c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const double c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const double c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const double det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    if (det == 0 || !std::isfinite(det)) return false;
    // This is the transposed cofactor matrix, which divided by the determinant gives the inverse.
    // For a diagonal of 2, 4, 5 the determinant is 40 and c00 is 20, so the first element becomes
    // 20 / 40 = 0.5.
    const double inv[3][3] = {
        {c00, a[0][2] * a[2][1] - a[0][1] * a[2][2], a[0][1] * a[1][2] - a[0][2] * a[1][1]},
        {c01, a[0][0] * a[2][2] - a[0][2] * a[2][0], a[0][2] * a[1][0] - a[0][0] * a[1][2]},
        {c02, a[0][1] * a[2][0] - a[0][0] * a[2][1], a[0][0] * a[1][1] - a[0][1] * a[1][0]},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) at(m, r, c) = float(inv[r][c] / det);
    return true;
}

double determinant(const Matrix& m) {
    double a[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = at(m, r, c);
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
           a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

bool nearIdentity(const Matrix& m) {
    const Matrix id = Matrix::identity();
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (std::fabs(at(m, r, c) - at(id, r, c)) > 1e-6f) return false;
    return true;
}

// Names one connection point of an object. Index -1 stands for the scene root, whose "children"
// slot holds the top level objects, and a null name addresses the object's unnamed slot, which is
// what links it to the new objects list.
const Graph::SlotSpec slot(int32_t index, const char* name) {
    return Graph::SlotSpec{Graph::Node{Graph::kMovable, index}, name};
}
const Graph::SlotSpec kNewObjectsList{Graph::Node{Graph::kNewObjects, 0}, nullptr};

// The object ids at the other end of the links of a slot, in creation order.
void linkedObjects(Graph& graph, const Graph::SlotSpec& at, bool inbound, Table<int32_t>& out,
                   Table<int32_t>* types = nullptr) {
    // Inbound links are stored with this slot as destination, so the other object is the source;
    // for outbound links it is the reverse. When types is given it is filled in step with out, so
    // entry k of both describes the same link.
    Graph::ConnectionIterator it(graph, at, inbound, false);
    while (const Graph::ConnectionRecord* r = it.next()) {
        const Graph::Node& other = inbound ? r->key.source.node : r->key.destination.node;
        if (other.type != Graph::kMovable) continue;
        out.add(other.id);
        if (types) types->add(r->key.type);
    }
}

// A visited set over the object indices, grown on demand.
struct Visited {
    std::vector<uint8_t> marks;
    explicit Visited(int32_t n) : marks(size_t(std::max(n, 0)), 0) {}
    // True the first time an index is seen.
    bool first(int32_t i) {
        // Negative indices have no mark, so they count as unseen every time; callers that could
        // meet one repeatedly must filter it themselves.
        if (i < 0) return true;
        if (size_t(i) >= marks.size()) marks.resize(size_t(i) + 1, 0);
        if (marks[size_t(i)]) return false;
        marks[size_t(i)] = 1;
        return true;
    }
};

// Reads an integer with format from tail; true when printing it back gives exactly tail.
bool readsBack(const char* tail, const char* format, int& value) {
    // Printing the value back rejects what sscanf tolerates. With " (%d)", the tail " (3)" passes,
    // while " (03)" prints back as " (3)" and " (3) b" leaves text unread, so both fail.
    if (std::sscanf(tail, format, &value) != 1) return false;
    char printed[64];
    const int n = std::snprintf(printed, sizeof printed, format, value);
    return n > 0 && size_t(n) < sizeof printed && std::strcmp(printed, tail) == 0;
}

std::string formatted(const char* format, long long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, int(std::min<long long>(value, INT_MAX)));
    return text;
}

}  // namespace

CharString utf8ObjectName(const char* name) {
    // Text that is not valid UTF-8 is read as Latin-1, where each byte is its own code point.
    // Bytes from 0x80 up become two bytes: 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Two
    // bytes is also the most one input byte can need, hence the doubled reserve.
    const std::string text = name ? name : "";
    if (TsUtils::isUtf8(text)) return CharString(std::string_view(text));
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return CharString(std::string_view(out));
}

// ---- Transforms

Matrix DecomposedTransform::linearPart() const { return mmul(rotation, scaleShear); }

Transform DecomposedTransform::compose() const {
    Transform t;
    t.m = linearPart();
    t.offs = translation;
    return t;
}

// Besides testing, this snaps each part that is within tolerance to the exact identity, even when
// the other part is not. Translation plays no role in the answer.
bool DecomposedTransform::isIdentity() {
    const bool s = nearIdentity(scaleShear), r = nearIdentity(rotation);
    if (s) scaleShear = Matrix::identity();
    if (r) rotation = Matrix::identity();
    return s && r;
}

// Splits the matrix into rotation times scaleShear by Gram-Schmidt: the columns are made
// orthonormal one after the other, and the lengths and overlaps taken out on the way form an upper
// triangular scaleShear. Columns (2,0,0), (1,3,0), (0,0,4) give scales 2, 3, 4 and an xy shear of
// 1.
DecomposedTransform decomposeTransform(const Transform& t) {
    DecomposedTransform d;
    d.translation = t.offs;
    const Matrix& in = t.m;
    // The split runs in double: nearly parallel columns lose less to cancellation.
    double c[3][3], r[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) c[j][i] = r[j][i] = at(in, i, j);
    auto dotd = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    // Normalised unless its length is negligible against its largest component.
    auto normalised = [&](double* v) {
        const double e = std::sqrt(dotd(v, v));
        const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
        // The comparison is negated so that a NaN length fails too, along with zero and infinite
        // lengths.
        if (!(e * 1e18 > largest)) return false;
        for (int i = 0; i < 3; ++i) v[i] /= e;
        return true;
    };
    double kxy = 0, kxz = 0, kyz = 0;
    bool ok = normalised(r[0]);
    if (ok) {
        // The overlap with the first axis is the xy shear. It has to be subtracted before
        // normalising, or the second axis would not be perpendicular to the first.
        kxy = dotd(r[1], r[0]);
        for (int i = 0; i < 3; ++i) r[1][i] -= kxy * r[0][i];
        ok = normalised(r[1]);
    }
    if (ok) {
        kxz = dotd(r[2], r[0]);
        for (int i = 0; i < 3; ++i) r[2][i] -= kxz * r[0][i];
        kyz = dotd(r[2], r[1]);
        for (int i = 0; i < 3; ++i) r[2][i] -= kyz * r[1][i];
        ok = normalised(r[2]);
    }
    if (!ok) {
        // A collapsed axis has no rotation to split off: keep the matrix whole so that
        // composing gives it back.
        d.rotation = Matrix::identity();
        d.scaleShear = in;
        return d;
    }
    double sz = dotd(c[2], r[2]);
    // A negative determinant means the matrix mirrors. Flipping the third axis makes the rotation
    // part a proper one, and negating its scale as well leaves the product of the two unchanged.
    if (determinant(in) < 0) {
        for (int i = 0; i < 3; ++i) r[2][i] = -r[2][i];
        sz = -sz;
    }
    Matrix R, S{};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) at(R, i, j) = float(r[j][i]);
    at(S, 0, 0) = float(dotd(c[0], r[0]));
    at(S, 1, 1) = float(dotd(c[1], r[1]));
    at(S, 2, 2) = float(sz);
    at(S, 0, 1) = float(kxy);
    at(S, 0, 2) = float(kxz);
    at(S, 1, 2) = float(kyz);
    // When one part is the identity within tolerance, the other takes the input matrix unchanged,
    // so composing returns the original floats without rounding from the split.
    if (nearIdentity(S)) {
        S = Matrix::identity();
        R = in;
    } else if (nearIdentity(R)) {
        R = Matrix::identity();
        S = in;
    }
    d.rotation = R;
    d.scaleShear = S;
    return d;
}

// The inverse of p -> M p + o is p -> M⁻¹ p - M⁻¹ o. A scale of 2 with offset (4,0,0) gives a
// scale of 0.5 with offset (-2,0,0). A singular matrix yields the identity, in which case a local
// transform computed through it equals the world transform.
Transform inverseTransform(const Transform& t) {
    Transform r;
    r.m = t.m;
    if (!invert3x3(r.m)) return Transform::identity();
    const Vector o = mmul(r.m, t.offs);
    r.offs = Vector{-o.x, -o.y, -o.z};
    return r;
}

// The result applies b first and then a, so a parent's world transform goes on the left and a
// child's local transform on the right.
Transform multiplyTransforms(const Transform& a, const Transform& b) {
    Transform r;
    r.m = mmul(a.m, b.m);
    const Vector o = mmul(a.m, b.offs);
    r.offs =
        Vector{float(double(o.x) + a.offs.x), float(double(o.y) + a.offs.y), float(double(o.z) + a.offs.z)};
    return r;
}

// ---- Building and looking up

SceneObjectTree::SceneObjectTree() : m_ownGraph(std::make_unique<Graph>()), m_graph(m_ownGraph.get()) {}
SceneObjectTree::SceneObjectTree(Graph& graph) : m_graph(&graph) {}
SceneObjectTree::~SceneObjectTree() = default;

int32_t SceneObjectTree::addObject(const Transform& world, const float pivot[3], const CharString& name,
                                   int32_t parent, bool upIsY, int32_t instanceId, uint8_t linkType) {
    SceneObjectRecord r;
    r.parent = kNotInHierarchy;
    r.instanceId = instanceId;
    r.nameIndex = names.add(name);
    r.flags = upIsY ? kObjectUpIsY : 0;
    if (pivot) std::memcpy(r.pivot, pivot, sizeof r.pivot);
    const int32_t index = objects.add(r);
    // kNotInHierarchy and -1 are different cases. An object outside the hierarchy gets neither a
    // link nor a path entry, while -1 puts it directly under the scene root with both.
    if (parent == kNotInHierarchy) {
        objects[index].stored = decomposeTransform(world);
    } else {
        if (!inRange(parent) || parent == index) parent = -1;
        connectToParent(parent, index, linkType);
        if (parent == -1) {
            objects[index].stored = decomposeTransform(world);
        } else {
            // The world transform goes into a slot and stored becomes the inverse of the parent's
            // world times it. With unrotated, unscaled parent at (10,0,0) and a world position of
            // (12,0,0), the local offset is (2,0,0).
            const int32_t s = worldSlots.add(decomposeTransform(world));
            objects[index].worldSlot = s;
            objects[index].stored =
                decomposeTransform(multiplyTransforms(inverseTransform(worldTransform(parent)), world));
        }
        // The path is built by following the records' parent fields, so it can be registered only
        // after connectToParent has set this one.
        pathMap.insert(objectPath(index).c_str(), index);
    }
    if (instanceId != -1) instanceMap.insert(instanceId, index);
    return index;
}

void SceneObjectTree::connectToParent(int32_t parent, int32_t index, uint8_t linkType) {
    // The link runs from the child's "parent" slot to the parent's "children" slot, which is why a
    // parent reads its children as inbound links. The record's copy of the parent is written here
    // too, to keep both in agreement.
    m_graph->connect(slot(index, "parent"), slot(parent, "children"), linkType);
    objects[index].parent = parent;
}

// A valid world slot wins, because stored is then relative to the parent. Without a slot, stored
// is taken as the world transform. Indices out of range give the identity, so -1 works as a root
// parent.
Transform SceneObjectTree::worldTransform(int32_t index) const {
    if (!inRange(index)) return Transform::identity();
    const SceneObjectRecord& r = objects[index];
    if (r.worldSlot >= 0 && r.worldSlot < worldSlots.count()) return worldSlots[r.worldSlot].compose();
    return r.stored.compose();
}

const CharString& SceneObjectTree::objectName(int32_t index) const {
    static const CharString empty;
    if (!inRange(index)) return empty;
    const int32_t n = objects[index].nameIndex;
    return n >= 0 && n < names.count() ? names[n] : empty;
}

CharString SceneObjectTree::objectPath(int32_t index) const {
    if (index < 0) return CharString();
    if (!inRange(index)) return CharString("");
    // Up to the root; a parent chain that loops ends after every object was seen once.
    Table<int32_t> chain;
    for (int32_t i = index; chain.count() <= count();) {
        chain.add(i);
        const int32_t p = objects[i].parent;
        if (p < 0 || !inRange(p)) break;
        i = p;
    }
    if (chain.count() == 1) return objectName(index);
    // The chain runs from the object up to its topmost ancestor, so it is read backwards: a chain
    // of leaf, mid, top gives "top/mid/leaf". Empty names below the top are skipped and leave no
    // double slash.
    std::string path(objectName(chain[chain.count() - 1]).c_str());
    for (int32_t k = chain.count() - 2; k >= 0; --k) {
        const CharString& name = objectName(chain[k]);
        if (name.empty()) continue;
        path += '/';
        path += name.c_str();
    }
    return CharString(std::string_view(path));
}

int32_t SceneObjectTree::findByPath(const char* path) const {
    // The map returns a position, and a position equal to its capacity means the key is absent.
    const uint32_t at = pathMap.find(path ? path : "");
    return at == pathMap.capacity() ? -1 : pathMap.valueAt(at);
}

int32_t SceneObjectTree::instanceOf(int32_t index) const {
    return inRange(index) ? objects[index].instanceId : -1;
}

bool SceneObjectTree::isGroup(int32_t index) const {
    // A group has neither an instance nor a movable. Indices out of range count as groups too, so
    // code that acts on non-groups passes them over.
    return !inRange(index) || (objects[index].instanceId == -1 && !objects[index].movable);
}

void SceneObjectTree::childIndices(int32_t index, Table<int32_t>& out, int32_t excluded) const {
    Table<int32_t> children;
    linkedObjects(*m_graph, slot(index, "children"), true, children);
    for (int32_t c : children)
        if (c != excluded) out.add(c);
}

void SceneObjectTree::collectSubtree(int32_t index, Table<int32_t>& out, bool nonGroupsOnly, uint8_t* marks,
                                     int32_t markCount) const {
    // Depth first without recursion, so that a deep or looping graph cannot overflow the stack.
    std::vector<int32_t> stack{index};
    Table<int32_t> children;
    while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        // Marks belong to the caller and persist between calls, so subtrees that overlap are
        // reported once. An index at or beyond markCount is skipped together with whatever hangs
        // below it.
        if (!inRange(i) || i >= markCount || marks[i]) continue;
        marks[i] = 1;
        // Filtering affects the output alone: the children of a group left out here are still
        // visited.
        if (!(nonGroupsOnly && isGroup(i))) out.add(i);
        children.clear();
        childIndices(i, children);
        // Pushing in reverse makes the stack hand the children back in link order, each followed
        // by its own subtree.
        for (int32_t k = children.count() - 1; k >= 0; --k) stack.push_back(children[k]);
    }
}

int32_t SceneObjectTree::findOrCreateByPath(const CharString& path, const CharString& childName,
                                            bool* childExists) {
    int32_t found = findByPath(path.c_str());
    if (found >= 0) {
        // The flag is raised but never lowered here, and not touched when the path had to be
        // created, so the caller sets it to false beforehand.
        if (childExists) {
            Table<int32_t> children;
            childIndices(found, children);
            for (int32_t c : children)
                if (objectName(c) == childName) *childExists = true;
        }
        return found;
    }
    // The missing tail of the path, nearest first; then created from the top down.
    std::vector<std::string> missing;
    // Names are cut off the end until an existing ancestor is found. For "a/b/c" with "a" present,
    // missing becomes c, b and parent is the index of "a". If no ancestor exists, or a leading
    // slash leaves nothing to look up, parent stays -1 and creation begins at the root.
    std::string rest(path.c_str());
    int32_t parent = -1;
    while (true) {
        const size_t slash = rest.rfind('/');
        if (slash == std::string::npos) {
            missing.push_back(rest);
            break;
        }
        missing.push_back(rest.substr(slash + 1));
        rest.resize(slash);
        if (rest.empty()) break;
        const int32_t above = findByPath(rest.c_str());
        if (above >= 0) {
            parent = above;
            break;
        }
    }
    // Walking missing backwards creates the highest absent level first, since each new object is
    // the parent of the next. The new objects have no instance, sit at the world identity and take
    // the up axis flag from their parent.
    for (size_t k = missing.size(); k-- > 0;) {
        const bool upIsY = parent >= 0 && (objects[parent].flags & kObjectUpIsY) != 0;
        parent = addObject(Transform::identity(), nullptr, CharString(std::string_view(missing[k])), parent,
                           upIsY, -1, kSceneLink);
    }
    return parent;
}

int32_t SceneObjectTree::parentLinkOf(int32_t index, uint8_t* linkType) const {
    // Reads the parent from the graph instead of the record. -1 means linked to the scene root,
    // kNotInHierarchy means no parent link at all; linkType is left as it was in the latter case.
    Graph::ConnectionIterator it(*m_graph, slot(index, "parent"), false, false);
    while (const Graph::ConnectionRecord* r = it.next()) {
        if (r->key.destination.node.type != Graph::kMovable) continue;
        if (linkType) *linkType = uint8_t(r->key.type);
        return r->key.destination.node.id;
    }
    return kNotInHierarchy;
}

void SceneObjectTree::restoreNewObjectLinks(TLASWrapper* tlas) {
    // Rebuilds record fields, path entries and copied content for the objects on the new objects
    // list, using the graph links as the source. On entry stored is taken as a world transform for
    // each of them; those under another object have it turned into a local one by the second loop.
    Table<int32_t> added;
    linkedObjects(*m_graph, kNewObjectsList, true, added);
    Table<int32_t> remembered;
    for (int32_t index : added) {
        if (!inRange(index)) continue;
        int32_t parent = parentLinkOf(index, nullptr);
        // A link to -1 is a proper root link and is kept. A parent outside the table or equal to
        // the object itself is cut first, so that the link to the root made below does not become
        // a second one.
        if (parent != -1 && (!inRange(parent) || parent == index)) {
            if (parent != kNotInHierarchy) m_graph->disconnectSlot(slot(index, "parent"));
            parent = kNotInHierarchy;
        }
        if (parent == kNotInHierarchy) {
            ::logWarning("Object '%s' is missing its parent, reparenting to the scene root.",
                         objectName(index).c_str());
            m_graph->connect(slot(index, "parent"), slot(-1, "children"), kSavedLink);
            parent = -1;
        }
        objects[index].parent = parent;
        pathMap.insert(objectPath(index).c_str(), index);
        // The first "src" link names the object this one was copied from. An object without a
        // usable source keeps its own record content and gets no instance, movable or pivot from
        // elsewhere.
        Graph::ConnectionIterator src(*m_graph, slot(index, "src"), false, false);
        const Graph::ConnectionRecord* link = src.next();
        const int32_t source =
            link && link->key.destination.node.type == Graph::kMovable ? link->key.destination.node.id : -1;
        if (inRange(source) && source != index) {
            int32_t instance = -1;
            // The copy needs an instance of its own, which requires a TLAS wrapper. Without one,
            // or when duplication returns -1, the movable is still cloned, with -1 as its
            // instance.
            if (objects[source].instanceId != -1 && tlas) {
                instance = tlas->duplicateInstance(objects[source].instanceId);
                if (instance != -1) setInstance(index, instance);
            }
            if (MovableObject* m = objects[source].movable) {
                MovableObject* copy = m->clone(index, instance, 0);
                objects[index].movable = copy;
            }
            std::memcpy(objects[index].pivot, objects[source].pivot, sizeof objects[index].pivot);
        }
        if (parent != -1) {
            // The world transform is saved in the slot before the second loop overwrites stored
            // with the local one.
            objects[index].worldSlot = worldSlots.add(objects[index].stored);
            remembered.add(index);
        }
    }
    for (int32_t index : remembered) {
        SceneObjectRecord& r = objects[index];
        r.stored = decomposeTransform(multiplyTransforms(inverseTransform(worldTransform(r.parent)),
                                                         worldSlots[r.worldSlot].compose()));
    }
}

void SceneObjectTree::setInstance(int32_t index, int32_t instanceId) {
    if (!inRange(index)) return;
    // Passing -1 takes the instance away from the record without adding a map entry, as -1 is the
    // marker for having none.
    objects[index].instanceId = instanceId;
    if (instanceId != -1) instanceMap.insert(instanceId, index);
}

void SceneObjectTree::clear() {
    objects.clear();
    worldSlots.clear();
    names.clear();
    instanceMap.clear();
    pathMap.clear();
    selection.clear();
    lastSelected = -1;
    // A borrowed graph keeps its contents; emptying it is up to its owner.
    if (m_ownGraph) m_ownGraph->clear();
}

// ---- Editing

void SceneObjectTree::selectTopMost(const Table<int32_t>* ids, Table<int32_t>& out) const {
    // Reduces the given ids, or the current selection when ids is null, to those whose parent is
    // not chosen as well, because children follow their parent anyway. Duplicates collapse in the
    // set, and the output follows the set's order. Only the direct parent is tested, so an object
    // chosen with its grandparent but not its parent is still returned.
    TsUtils::IntHashSet unique{10, 0.8f, 0.25f};
    if (ids) {
        for (int32_t id : *ids) unique.insert(uint32_t(id));
    } else {
        for (auto e : selection) unique.insert(e.key);
    }
    for (auto e : unique) {
        const int32_t id = int32_t(e.key);
        if (!inRange(id)) continue;
        const int32_t p = objects[id].parent;
        if (p >= 0 && p != id && unique.find(uint32_t(p)) != unique.capacity()) continue;
        out.add(id);
    }
}

// Keeps the two forms of a transform consistent: under the root the world value goes into stored,
// otherwise it goes into the slot and stored is derived from it and the parent. Children are not
// updated.
void SceneObjectTree::writeWorld(int32_t index, const DecomposedTransform& world) {
    SceneObjectRecord& r = objects[index];
    if (!inRange(r.parent)) {
        r.stored = world;
        return;
    }
    if (r.worldSlot < 0 || r.worldSlot >= worldSlots.count()) r.worldSlot = worldSlots.add(world);
    worldSlots[r.worldSlot] = world;
    objects[index].stored =
        decomposeTransform(multiplyTransforms(inverseTransform(worldTransform(r.parent)), world.compose()));
}

void SceneObjectTree::setWorldTransforms(const Table<int32_t>* ids, const Transform& world,
                                         const TransformCallback& callback, bool propagate) {
    Table<int32_t> tops;
    // Every topmost object receives the same world transform, not an offset from where it was.
    // With propagate set, children keep their local transforms and move along; without it, their
    // world slots are left alone.
    selectTopMost(ids, tops);
    const DecomposedTransform d = decomposeTransform(world);
    Table<int32_t> children;
    std::vector<uint8_t> marks;  // shared: each object follows once
    for (int32_t id : tops) {
        SceneObjectRecord& r = objects[id];
        if (!inRange(r.parent)) {
            r.stored = d;
        } else {
            if (r.worldSlot < 0 || r.worldSlot >= worldSlots.count()) r.worldSlot = worldSlots.add(d);
            worldSlots[r.worldSlot] = d;
            r.stored =
                decomposeTransform(multiplyTransforms(inverseTransform(worldTransform(r.parent)), world));
        }
        if (callback && !isGroup(id)) callback(id, world);
        if (!propagate) continue;
        children.clear();
        childIndices(id, children);
        for (int32_t c : children) propagateWith(c, world, callback, marks);
    }
}

void SceneObjectTree::applyDeltaTransform(const Table<int32_t>* ids, const Transform& delta, int32_t mode,
                                          const TransformCallback& callback) {
    Table<int32_t> tops;
    selectTopMost(ids, tops);
    const DecomposedTransform dd = decomposeTransform(delta);
    const Matrix& Dr = dd.rotation;
    const Matrix& Ds = dd.scaleShear;
    const Matrix& Dl = delta.m;
    Table<int32_t> children;
    std::vector<uint8_t> marks;  // shared: each object follows once
    for (int32_t id : tops) {
        SceneObjectRecord& r = objects[id];
        const bool hasSlot = inRange(r.parent) && r.worldSlot >= 0 && r.worldSlot < worldSlots.count();
        // The old transform is copied, because both the slot and stored are overwritten further
        // down while the formulas need the old values.
        const DecomposedTransform w = hasSlot ? worldSlots[r.worldSlot] : r.stored;
        const Vector p{r.pivot[0], r.pivot[1], r.pivot[2]};
        DecomposedTransform n;
        // Modes other than 1 apply the delta along the world axes, mode 1 along the object's own
        // rotated axes. For a pure rotation or a pure scale in world axes, the pivot moves by
        // exactly delta.offs.
        if (mode != 1) {
            const Vector pw = mmul(w.rotation, mmul(w.scaleShear, p));
            n.rotation = mmul(Dr, w.rotation);
            // The world scale is moved behind the new rotation by conjugation, the transpose
            // serving as the rotation's inverse. Composed, the rotation cancels and the linear
            // part is Ds times Dr times the old one.
            n.scaleShear = mmul(mmul(mmul(transposed(n.rotation), Ds), n.rotation), w.scaleShear);
            // The last term compensates for the pivot's displacement. With an unrotated, unscaled
            // object at the origin, pivot (1,0,0) and a delta scale of 2, it is 1 - 2 = -1, and
            // the pivot lands at 2 * 1 - 1 = 1, where it was.
            n.translation = add(add(w.translation, delta.offs), sub(pw, mmul(Dl, pw)));
        } else {
            const Vector s = mmul(w.scaleShear, p);
            n.rotation = mmul(w.rotation, Dr);
            n.scaleShear = mmul(w.scaleShear, Ds);
            // The same compensation in the object's own axes: the offset and the pivot term are
            // worked out before rotation and then turned into world space by the old rotation.
            n.translation =
                add(add(w.translation, mmul(w.rotation, delta.offs)), mmul(w.rotation, sub(s, mmul(Dl, s))));
        }
        const Transform nw = n.compose();
        if (!inRange(r.parent)) {
            r.stored = n;
        } else {
            if (!hasSlot) r.worldSlot = worldSlots.add(n);
            worldSlots[r.worldSlot] = n;
            objects[id].stored =
                decomposeTransform(multiplyTransforms(inverseTransform(worldTransform(r.parent)), nw));
        }
        if (callback && !isGroup(id)) callback(id, nw);
        children.clear();
        childIndices(id, children);
        for (int32_t c : children) propagateWith(c, nw, callback, marks);
    }
}

void SceneObjectTree::propagateToChild(int32_t index, const Transform& parentWorld,
                                       const TransformCallback& callback) {
    std::vector<uint8_t> marks;
    propagateWith(index, parentWorld, callback, marks);
}

void SceneObjectTree::propagateWith(int32_t index, const Transform& parentWorld,
                                    const TransformCallback& callback, std::vector<uint8_t>& marks) {
    struct Step {
        int32_t index;
        Transform parentWorld;
    };
    std::vector<Step> stack{{index, parentWorld}};
    Visited seen(0);
    // The caller's marks are swapped in and swapped back at the end, which shares them between
    // calls without copying. Leaving this function early would lose them.
    seen.marks.swap(marks);
    Table<int32_t> children;
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (!inRange(step.index) || !seen.first(step.index)) continue;
        SceneObjectRecord& r = objects[step.index];
        // Local transforms stay as they are; the world transform is derived anew from the
        // parent's.
        const Transform world = multiplyTransforms(step.parentWorld, r.stored.compose());
        const DecomposedTransform d = decomposeTransform(world);
        if (r.worldSlot < 0 || r.worldSlot >= worldSlots.count()) {
            // A child always has a slot; one that lost it (a hostile graph) gets one back.
            r.worldSlot = worldSlots.add(d);
        } else {
            worldSlots[r.worldSlot] = d;
        }
        // Children and the callback get the recomposed value, not the raw product, so they see the
        // same transform that worldTransform later returns for this object.
        const Transform composed = d.compose();
        if (callback && !isGroup(step.index)) callback(step.index, composed);
        children.clear();
        childIndices(step.index, children);
        for (int32_t k = children.count() - 1; k >= 0; --k) stack.push_back(Step{children[k], composed});
    }
    seen.marks.swap(marks);
}

void SceneObjectTree::movePivot(int32_t index, const float vector[3], int32_t mode) {
    if (!inRange(index)) return;
    SceneObjectRecord& r = objects[index];
    const bool hasSlot = inRange(r.parent) && r.worldSlot >= 0 && r.worldSlot < worldSlots.count();
    const DecomposedTransform& w = hasSlot ? worldSlots[r.worldSlot] : r.stored;
    // The vector is a displacement in world axes, or in mode 1 in the object's rotated axes, and
    // the pivot is held before scaling. At scale 2 a vector of (4,0,0) therefore moves the pivot
    // by (2,0,0). A matrix that cannot be inverted leaves the pivot unchanged.
    Matrix M = mode == 1 ? w.scaleShear : w.linearPart();
    if (!invert3x3(M)) return;
    const Vector d = mmul(M, Vector{vector[0], vector[1], vector[2]});
    r.pivot[0] += d.x, r.pivot[1] += d.y, r.pivot[2] += d.z;
}

void SceneObjectTree::setTransformAndPivot(int32_t index, const Transform& world, const float pivot[3],
                                           int32_t instanceId) {
    if (!inRange(index)) return;
    SceneObjectRecord& r = objects[index];
    if (pivot) std::memcpy(r.pivot, pivot, sizeof r.pivot);
    // Writes the world transform alone. For an object with a slot, stored still holds the former
    // local transform until recomputeLocalTransforms runs, which updateObject does next.
    if (r.worldSlot >= 0 && r.worldSlot < worldSlots.count())
        worldSlots[r.worldSlot] = decomposeTransform(world);
    else
        r.stored = decomposeTransform(world);
    if (instanceId != -1) setInstance(index, instanceId);
}

// The counterpart of propagation: world slots are kept and local transforms are derived from them,
// so descendants stay in place after an ancestor has moved. Objects directly under the root have
// no separate local form and are passed over.
void SceneObjectTree::recomputeLocalTransforms(int32_t index) {
    std::vector<int32_t> stack{index};
    Visited seen(count());
    Table<int32_t> children;
    while (!stack.empty()) {
        const int32_t i = stack.back();
        stack.pop_back();
        if (!inRange(i) || !seen.first(i)) continue;
        SceneObjectRecord& r = objects[i];
        if (r.worldSlot >= 0 && r.worldSlot < worldSlots.count() && inRange(r.parent))
            r.stored = decomposeTransform(multiplyTransforms(inverseTransform(worldTransform(r.parent)),
                                                             worldSlots[r.worldSlot].compose()));
        children.clear();
        childIndices(i, children);
        for (int32_t k = children.count() - 1; k >= 0; --k) stack.push_back(children[k]);
    }
}

// ---- Names

CharString SceneObjectTree::makeUniqueChildName(int32_t parent, const char* base, const char* format) const {
    const std::string b(base ? base : "");
    Table<int32_t> children;
    childIndices(parent, children);
    std::vector<const char*> matching;
    long long counter = 0;
    for (int32_t c : children) {
        const char* name = objectName(c).c_str();
        // Names that start with base are collected as possible clashes, though they raise the
        // counter only if the rest is empty or a number in the given format. "Boxer" is collected
        // for "Box" but does not count.
        if (!b.empty() && std::strncmp(name, b.c_str(), b.size()) != 0) continue;
        matching.push_back(name);
        const char* tail = name + b.size();
        int value = 0;
        // The bare base name counts as number 1, so the next is at least 2. With children "Box"
        // and "Box (4)" the counter goes to 2 and then 5, giving "Box (5)"; gaps are not filled.
        if (*tail == 0)
            counter = std::max(counter, 2LL);
        else if (readsBack(tail, format, value))
            counter = std::max(counter, (long long)value + 1);
    }
    while (true) {
        std::string candidate = b;
        // A counter of 0 means no child has the bare name, so base is used without a number.
        if (counter > 0) {
            candidate += formatted(format, counter);
            ++counter;
        } else {
            counter = 2;
        }
        bool taken = false;
        for (const char* name : matching)
            if (candidate == name) taken = true;
        if (!taken) return CharString(std::string_view(candidate));
    }
}

CharString SceneObjectTree::makeCopyName(const char* name, int32_t parent) const {
    const std::string n(name ? name : "");
    size_t cut = n.size();
    // Strips one trailing number before searching for a free name, so copying "Box (3)" continues
    // the "Box" series instead of giving "Box (3) (2)". From "Box (1) (2)" only the last part
    // goes.
    for (size_t pos = n.size(); pos-- > 0;) {
        int value = 0;
        if (n[pos] == ' ' && readsBack(n.c_str() + pos, " (%d)", value)) {
            cut = pos;
            break;
        }
    }
    // Reached when the name is empty or consists of nothing but a number suffix, leaving no base
    // text.
    if (cut == 0) return makeUniqueChildName(parent, nullptr, " (%d)");
    return makeUniqueChildName(parent, n.substr(0, cut).c_str(), " (%d)");
}

CharString SceneObjectTree::makeCloneName(const char* name, int32_t source, int32_t parent) const {
    long long number = 1;
    Table<int32_t> clones;
    linkedObjects(*m_graph, slot(source, "clones"), true, clones);
    if (clones.count() > 0) {
        // The next number follows the last clone in link order, whatever its size; the count is
        // the fallback when that clone's name has no digits.
        number = clones.count() + 1;
        const CharString& last = objectName(clones[clones.count() - 1]);
        // Finds the last run of digits, even with other text behind it. If the last clone is "Box
        // clone4", number becomes 5. Capping before the increment keeps it within INT_MAX even for
        // very long digit runs.
        const char* s = last.c_str();
        size_t end = last.length();
        while (end > 0 && !(s[end - 1] >= '0' && s[end - 1] <= '9')) --end;
        size_t start = end;
        while (start > 0 && s[start - 1] >= '0' && s[start - 1] <= '9') --start;
        if (end > start) {
            const std::string digits(s + start, end - start);
            number = std::min(std::strtoll(digits.c_str(), nullptr, 10), (long long)INT_MAX - 1) + 1;
        }
    }
    // Clashes are tested on full paths, so the same clone name may exist under a different parent.
    const std::string prefix = parent >= 0 ? std::string(objectPath(parent).c_str()) + "/" : std::string();
    const std::string base = std::string(name ? name : "") + " clone";
    while (findByPath((prefix + base + std::to_string(number)).c_str()) >= 0) ++number;
    return CharString(std::string_view(base + std::to_string(number)));
}

// ---- Clones, renames and deletes

int32_t SceneObjectTree::rootSourceOf(int32_t index) const {
    // Follows "src" links up to the object that has none, so clones of clones all refer to the
    // same root instead of forming a chain.
    Visited seen(count());
    int32_t root = index;
    while (seen.first(root)) {
        Graph::ConnectionIterator it(*m_graph, slot(root, "src"), false, false);
        const Graph::ConnectionRecord* r = it.next();
        if (!r || r->key.destination.node.type != Graph::kMovable || !inRange(r->key.destination.node.id))
            break;
        root = r->key.destination.node.id;
    }
    // A loop of src links ends at the object where it closed.
    return root;
}

int32_t SceneObjectTree::cloneOne(int32_t source, int32_t parent, bool rename, TLASWrapper* tlas,
                                  Table<ClonePair>& pairs) {
    const int32_t root = rootSourceOf(source);
    // Values are read out before addObject appends to the tables, and objects is indexed again
    // afterwards, so no reference into them is held across that call.
    const Transform world = worldTransform(source);
    float pivot[3];
    std::memcpy(pivot, objects[source].pivot, sizeof pivot);
    const int32_t instance =
        objects[source].instanceId != -1 && tlas ? tlas->duplicateInstance(objects[source].instanceId) : -1;
    const bool rootIsNew = m_graph->isConnected(slot(root, nullptr), kNewObjectsList);
    // The name comes from the root source, not from the object being copied, which may itself
    // carry a clone name.
    CharString name = objectName(root);
    // A root still on the new objects list is treated as an ordinary copy: it gets a name like
    // "Box (2)" and no "src" link. Otherwise the clone is numbered among the root's clones and
    // linked to it.
    if (rename)
        name = rootIsNew ? makeCopyName(name.c_str(), parent) : makeCloneName(name.c_str(), root, parent);
    const bool upIsY = (objects[source].flags & kObjectUpIsY) != 0;
    const int32_t index = addObject(world, pivot, name, parent, upIsY, instance, kSavedLink);
    if (MovableObject* m = objects[source].movable) objects[index].movable = m->clone(index, instance, 1);
    pairs.add(ClonePair{index, source});
    if (!rootIsNew) m_graph->connect(slot(index, "src"), slot(root, "clones"), kSavedLink);
    m_graph->connect(slot(index, nullptr), kNewObjectsList, kSavedLink);
    return index;
}

int32_t SceneObjectTree::cloneObject(int32_t source, int32_t parent, bool rename, TLASWrapper* tlas,
                                     Table<ClonePair>& pairs) {
    if (!inRange(source)) return -1;
    // Only objects that existed before the call are sources: a clone placed inside its own
    // source subtree, or a looping graph, is not copied again.
    const int32_t existing = count();
    Visited seen(existing);
    seen.first(source);
    struct Step {
        int32_t source, parent;
    };
    // Only the top object may be renamed; its descendants keep their root source's name, as they
    // sit under a new parent. Its pair is added first, and each parent is cloned before its
    // children because they need its new index.
    const int32_t top = cloneOne(source, parent, rename, tlas, pairs);
    std::vector<Step> stack;
    Table<int32_t> children;
    auto pushChildren = [&](int32_t of, int32_t newParent) {
        children.clear();
        childIndices(of, children);
        for (int32_t k = children.count() - 1; k >= 0; --k)
            if (children[k] >= 0 && children[k] < existing) stack.push_back(Step{children[k], newParent});
    };
    pushChildren(source, top);
    while (!stack.empty()) {
        const Step step = stack.back();
        stack.pop_back();
        if (!seen.first(step.source)) continue;
        const int32_t made = cloneOne(step.source, step.parent, false, tlas, pairs);
        pushChildren(step.source, made);
    }
    return top;
}

bool SceneObjectTree::renameObject(int32_t index, const CharString& name) {
    if (!inRange(index)) return false;
    // The old path must be taken before the name changes, as it is computed from the current names
    // and is the key to erase.
    const CharString old = objectPath(index);
    const int32_t n = objects[index].nameIndex;
    if (n >= 0 && n < names.count()) names[n] = name;
    // Another object registered first under the old path keeps it.
    if (findByPath(old.c_str()) == index) pathMap.erase(old.c_str());
    pathMap.insert(objectPath(index).c_str(), index);
    return true;
}

// Hands the instance and movable back to the caller, since nothing here releases them, and moves
// the children up to the deleted object's parent, or to the root if that parent is unusable.
void SceneObjectTree::deleteObject(int32_t index, int32_t& instanceId, MovableObject*& movable) {
    instanceId = -1;
    movable = nullptr;
    if (!inRange(index)) return;
    instanceId = objects[index].instanceId;
    movable = objects[index].movable;
    const int32_t p = objects[index].parent;
    const int32_t newParent = inRange(p) && p != index ? p : -1;
    m_graph->disconnectSlot(slot(index, "parent"));
    Table<int32_t> children, types;
    // The links are copied into lists first because the loop below removes them from the graph.
    // The types are kept so that each child is linked to its new parent with the type it had.
    linkedObjects(*m_graph, slot(index, "children"), true, children, &types);
    const Transform parentInverse = inverseTransform(worldTransform(newParent));
    for (int32_t k = 0; k < children.count(); ++k) {
        const int32_t c = children[k];
        if (!inRange(c) || c == index) continue;
        m_graph->disconnect(slot(c, "parent"), slot(index, "children"), types[k]);
        m_graph->connect(slot(c, "parent"), slot(newParent, "children"), uint8_t(types[k]));
        SceneObjectRecord& r = objects[c];
        r.parent = newParent;
        const bool hasSlot = r.worldSlot >= 0 && r.worldSlot < worldSlots.count();
        if (newParent == -1) {
            // The local transform becomes the world transform; callers re-apply the deleted
            // object's transform when the child must stay in place.
            r.worldSlot = -1;
        } else {
            // Keep the child where it is, with its local transform now relative to the new parent.
            if (!hasSlot) r.worldSlot = worldSlots.add(r.stored);
            r.stored =
                decomposeTransform(multiplyTransforms(parentInverse, worldSlots[r.worldSlot].compose()));
        }
    }
    // Drops links the loop skipped, such as one from the object to itself.
    m_graph->disconnectSlot(slot(index, "children"));
    // This comes last but can still work out the path, since disconnecting links does not change
    // the record's parent field.
    markDeleted(index);
}

void SceneObjectTree::markDeleted(int32_t index) {
    if (!inRange(index)) return;
    SceneObjectRecord& r = objects[index];
    if (r.instanceId != -1) {
        // Several objects may have been registered under one instance or path. An entry is erased
        // only if it points to this object, so another's lookup keeps working.
        if (instanceMap.find(r.instanceId) == index) instanceMap.erase(r.instanceId);
        r.instanceId = -1;
    }
    r.movable = nullptr;
    const CharString path = objectPath(index);
    if (findByPath(path.c_str()) == index) pathMap.erase(path.c_str());
    r.flags |= kObjectDeleted;
}

void SceneObjectTree::unlinkFromParent(int32_t index) {
    // Removes the graph link alone; the record's parent field keeps its value, and with it the
    // object's path.
    if (inRange(index)) m_graph->disconnectSlot(slot(index, "parent"));
}

// Merges a group with its single child, provided the child is the very last object and has no
// children. Being last, it can be cut off the end of the table without any index shifting. The
// group keeps its own name, path and place in the hierarchy.
bool SceneObjectTree::collapseOnlyChild(int32_t group) {
    const int32_t child = group + 1;
    if (!inRange(group) || child != count() - 1 || objects[child].parent != group) return false;
    Table<int32_t> list;
    childIndices(group, list);
    if (list.count() != 1 || list[0] != child) return false;
    list.clear();
    childIndices(child, list);
    if (list.count() != 0) return false;
    // The record, world transform and path are copied while the child still exists; the group
    // takes them over after the tables are shortened.
    const SceneObjectRecord c = objects[child];
    const Transform world = worldTransform(child);
    const CharString path = objectPath(child);
    if (findByPath(path.c_str()) == child) pathMap.erase(path.c_str());
    if (c.instanceId != -1 && instanceMap.find(c.instanceId) == child) instanceMap.erase(c.instanceId);
    m_graph->disconnectSlot(slot(child, "parent"));
    m_graph->disconnectSlot(slot(child, nullptr));
    // Slot and name entries are given back only if they are last in their table, because removing
    // one from the middle would shift the indices held by other records.
    if (c.worldSlot >= 0 && c.worldSlot == worldSlots.count() - 1) worldSlots.setCount(c.worldSlot);
    if (c.nameIndex >= 0 && c.nameIndex == names.count() - 1) names.setCount(c.nameIndex);
    objects.setCount(child);
    SceneObjectRecord& g = objects[group];
    g.flags = c.flags & ~kObjectDeleted;
    std::memcpy(g.pivot, c.pivot, sizeof g.pivot);
    g.movable = c.movable;
    // The child's world transform is written through writeWorld so that it becomes local to the
    // group's parent where there is one, and what was visible stays in place.
    writeWorld(group, decomposeTransform(world));
    setInstance(group, c.instanceId);
    return true;
}

// ---- Forms of the scene's own callers

namespace {
// The twelve floats are three matrix columns followed by the offset, so w[3] to w[5] form the
// second column and w[9] to w[11] the translation.
Transform fromRecord(const float w[12]) {
    Transform t;
    if (!w) return t;
    for (int c = 0; c < 3; ++c) t.m.col[c] = Vector{w[3 * c], w[3 * c + 1], w[3 * c + 2]};
    t.offs = Vector{w[9], w[10], w[11]};
    return t;
}
}  // namespace

int32_t SceneObjectTree::addObject(const float world[12], const char* name, int32_t parent,
                                   int32_t instanceId, uint32_t flags, const float pivot[3]) {
    return addObject(fromRecord(world), pivot, CharString(name), parent, (flags & kObjectUpIsY) != 0,
                     instanceId, kSceneLink);
}

void SceneObjectTree::updateObject(int32_t index, const float world[12], const float pivot[3],
                                   int32_t instanceId) {
    if (!inRange(index)) return;
    // A null world keeps the current transform, which allows changing just the pivot or instance.
    // Recomputing local transforms afterwards leaves the children where they are in the world,
    // unlike setWorldTransform, which carries them along.
    setTransformAndPivot(index, world ? fromRecord(world) : worldTransform(index), pivot, instanceId);
    recomputeLocalTransforms(index);
}

void SceneObjectTree::setWorldTransform(int32_t index, const float world[12]) {
    if (!inRange(index) || !world) return;
    Table<int32_t> ids;
    ids.add(index);
    setWorldTransforms(&ids, fromRecord(world), TransformCallback(), true);
}

void SceneObjectTree::worldRecord(int32_t index, float world[12]) const {
    // Writes the layout that fromRecord reads. An index out of range gives the identity.
    const Transform t = worldTransform(index);
    for (int c = 0; c < 3; ++c) {
        world[3 * c] = t.m.col[c].x;
        world[3 * c + 1] = t.m.col[c].y;
        world[3 * c + 2] = t.m.col[c].z;
    }
    world[9] = t.offs.x, world[10] = t.offs.y, world[11] = t.offs.z;
}

void SceneObjectTree::collectSubtree(int32_t index, std::vector<uint8_t>& marks, Table<int32_t>& out,
                                     bool nonGroupsOnly) const {
    if (isDeleted(index)) return;
    // The marks may date from before objects were added. They are enlarged, not reset, so repeated
    // calls with the same vector do not report an object twice.
    if (marks.size() < size_t(count())) marks.resize(size_t(count()), 0);
    Table<int32_t> all;
    collectSubtree(index, all, nonGroupsOnly, marks.data(), int32_t(marks.size()));
    // Deleted objects are filtered after the walk, not during it, so one that still has links does
    // not hide the objects below it. A deleted starting object, however, returns nothing.
    for (int32_t i : all)
        if (!objects[i].deleted()) out.add(i);
}

}  // namespace nebx
