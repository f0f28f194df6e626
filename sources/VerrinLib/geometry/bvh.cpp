#include "sources/VerrinLib/geometry/bvh.h"

#include <algorithm>

#include "sources/VerrinLib/thread/scheduler.h"

namespace Verrin {

namespace {

template <class Vec>
struct BvhBuild {
    using D = BvhDimension<Vec>;
    using Node = typename Bvh<Vec>::Node;
    struct Reference {
        uint32_t record;
        BoundingBox<Vec> box;
    };
    struct Range {
        int32_t node, begin, end;
    };

    Stack<Reference> refs;
    int32_t maxLeaf;

    BoundingBox<Vec> unite(int32_t a, int32_t b) const {
        BoundingBox<Vec> box = D::empty();
        for (int32_t i = a; i < b; ++i)
            box = {D::min(box.min, refs[i].box.min), D::max(box.max, refs[i].box.max)};
        return box;
    }

    // Makes node r.node a leaf, or appends its two children to nodes and returns their ranges.
    bool split(Stack<Node>& nodes, const Range& r, Range out[2]) {
        Node& node = nodes[r.node];
        if (r.end - r.begin <= maxLeaf) {
            node.child = uint32_t(r.begin) | Bvh<Vec>::kLeaf;
            if (r.end > r.begin) refs[r.end - 1].record |= Bvh<Vec>::kLeaf;
            return false;
        }
        const int axis = D::splitAxis(node.box);
        const int32_t mid = (r.begin + r.end) / 2;
        std::nth_element(refs.begin() + r.begin, refs.begin() + mid, refs.begin() + r.end,
                         [axis](const Reference& a, const Reference& b) {
                             return D::at(a.box.min, axis) + D::at(a.box.max, axis) <
                                    D::at(b.box.min, axis) + D::at(b.box.max, axis);
                         });
        const int32_t first = nodes.size();
        node.child = uint32_t(first);
        nodes.add(Node{0, unite(r.begin, mid)});
        nodes.add(Node{0, unite(mid, r.end)});
        out[0] = {first, r.begin, mid};
        out[1] = {first + 1, mid, r.end};
        return true;
    }
};

}  // namespace

template <class Vec>
void Bvh<Vec>::build(const Stack<Box>& boxes, int32_t maxLeafSize) {
    BvhBuild<Vec> b{{}, std::max(maxLeafSize, 1)};
    b.refs.reserve(boxes.size());
    for (int32_t i = 0; i < boxes.size(); ++i) b.refs.add({uint32_t(i), boxes[i]});
    nodes = {};
    order = {};
    nodes.add(Node{0, b.unite(0, b.refs.size())});

    // The top, breadth-first, until every worker can take a subtree.
    Scheduler* worker = Scheduler::getWorkerThreadScheduler();
    Scheduler& scheduler = worker ? *worker : Scheduler::highPriorityInstance();
    const int32_t workers = std::max(1, scheduler.parallelWorkerThreadsCount());
    using Range = typename BvhBuild<Vec>::Range;
    Stack<Range> queue;
    queue.add({0, 0, b.refs.size()});
    int32_t head = 0;
    Range children[2];
    while (queue.size() - head < workers && queue.size() > head)
        if (b.split(nodes, queue[head++], children)) {
            queue.add(children[0]);
            queue.add(children[1]);
        }

    // The subtrees, depth-first, each into a private array that starts with its queued node.
    const int32_t subtrees = queue.size() - head;
    Stack<Stack<Node>> parts;
    for (int32_t i = 0; i < subtrees; ++i) parts.add(Stack<Node>{nodes[queue[head + i].node]});
    Verrin::Detail::parallelFor(0, subtrees, 1, TaskPriority::Normal, scheduler, {}, [&](int32_t i) {
        Stack<Node>& part = parts[i];
        Stack<Range> stack;
        stack.add({0, queue[head + i].begin, queue[head + i].end});
        Range next[2];
        while (!stack.empty()) {
            const Range r = stack.last();
            stack.removeAt(stack.size() - 1);
            if (b.split(part, r, next)) {
                stack.add(next[0]);
                stack.add(next[1]);
            }
        }
    });
    for (int32_t i = 0; i < subtrees; ++i) {
        Stack<Node>& part = parts[i];
        const uint32_t shift = uint32_t(nodes.size() - 1);
        for (Node& n : part)
            if (!(n.child & kLeaf)) n.child += shift;
        nodes[queue[head + i].node] = part[0];
        for (int32_t k = 1; k < part.size(); ++k) nodes.add(part[k]);
    }
    order.reserve(b.refs.size());
    for (const auto& r : b.refs) order.add(r.record);
}

template class VERRIN_API Bvh<Vector2>;

}  // namespace Verrin
