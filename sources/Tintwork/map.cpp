#include "sources/Tintwork/map.h"

#include <mutex>
#include <unordered_map>
#include <vector>

#include "sources/Tintwork/entity_registration.h"
#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/model/entities/entity_graph_utils.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace {

// The maps this thread is preparing, innermost first: one node on the stack of each
// callPrepareForRendering, so the guard allocates nothing.
struct PreparingMap {
    const IMap* map;
    const PreparingMap* outer;
};
thread_local const PreparingMap* t_preparing = nullptr;

// Hosts and stored data name maps by this base; it cannot be created by name.
const AbstractEntityRegistration<IMap> s_mapClass;

}  // namespace

IMap::~IMap() = default;

Optional<IMap::OptimizedResult> IMap::tryToOptimize() const { return nullOptional; }

Optional<int> IMap::getUsedMapChannel() const { return nullOptional; }

void IMap::callPrepareForRendering() const {
    // A preparation that reaches its own map again would wait on its own lock for ever.
    for (const PreparingMap* p = t_preparing; p; p = p->outer)
        if (p->map == this)
            throw Exception(u"Cyclic map reference: the preparation of a map reached the same map again");
    const PreparingMap node{this, t_preparing};
    t_preparing = &node;
    struct Pop {
        const PreparingMap* outer;
        ~Pop() { t_preparing = outer; }
    } pop{node.outer};
    // A throwing preparation leaves the map unprepared and unlocked.
    std::lock_guard<Mutex> lock(m_prepareMutex);
    if (prepared.load(std::memory_order_relaxed)) return;
    prepareForRendering();
    prepared.store(true, std::memory_order_release);
}

void checkMapGraphForCycles(const EntityHolder<Entity>& root) {
    if (!root) return;
    // Iterative depth-first walk with three colours: a reference to an entity still on the
    // walk's path is a back edge, so a cycle.
    enum State : uint8_t { OnPath = 1, Done = 2 };
    std::unordered_map<const Entity*, State> state;
    struct Frame {
        EntityHolder<Entity> entity;
        Stack<EntityHolder<Entity>> children;
        int32_t next;
    };
    std::vector<Frame> path;
    path.push_back(Frame{root, getDirectEntityReferences(root), 0});
    state[root.get()] = OnPath;
    while (!path.empty()) {
        Frame& top = path.back();
        if (top.next >= top.children.size()) {
            state[top.entity.get()] = Done;
            path.pop_back();
            continue;
        }
        EntityHolder<Entity> child = top.children[top.next++];
        const auto found = state.find(child.get());
        if (found != state.end()) {
            if (found->second == OnPath) {
                String message(
                    u"Cyclic map reference: the map graph refers to itself through an entity of class ");
                message.append(child->getClassName());
                throw Exception(message);
            }
            continue;
        }
        state[child.get()] = OnPath;
        Stack<EntityHolder<Entity>> grandChildren = getDirectEntityReferences(child);
        path.push_back(Frame{std::move(child), std::move(grandChildren), 0});
    }
}

}  // namespace Verrin
