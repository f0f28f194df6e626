#include "sources/VerrinLib/model/entities/entity_graph_utils.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "sources/VerrinLib/common/exception.h"
#include "sources/VerrinLib/io/serialization.h"
#include "sources/VerrinLib/model/entities/entity.h"
#include "sources/VerrinLib/model/entities/entity_names.h"
#include "sources/VerrinLib/model/entities/entity_visitor.h"
#include "sources/VerrinLib/model/generic_data_object.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

namespace {

constexpr const char* kGraphSource = "sources/VerrinLib/model/entities/EntityGraphUtils";
constexpr int32_t kBadActionLine = 94;

using Level = Stack<EntityHolder<Entity>>;

// The copy-state hook is protected: reached through a derived class's member pointer.
struct StateCopy : Entity {
    static void copy(Entity& to, const Entity& from) { (to.*(&StateCopy::copyStateFrom))(from); }
};

// The one walk behind both faces. With a visited set it is the node walk; without, the path walk,
// which hands a path closing a cycle to onCycle (with the index of the repeated entity) instead.
template <class Callback, class OnCycle>
void walkGraph(const EntityHolder<Entity>& root, std::unordered_set<const Entity*>* visited,
               Callback&& callback, OnCycle&& onCycle) {
    if (!root) return;
    Stack<Level> levels;
    levels.add(Level{root});
    EntityPath path;
    while (!levels.empty()) {
        if (levels.last().empty()) {
            levels.removeLast();
            if (levels.empty()) return;
            // The entity whose children are done.
            levels.last().removeLast();
            continue;
        }
        const int32_t depth = levels.size() - 1;
        const EntityHolder<Entity> current = levels.last().last();
        while (path.size() > depth) path.removeLast();
        path.add(current);
        if (visited) {
            if (!visited->insert(current.get()).second) {
                levels.last().removeLast();
                continue;
            }
        } else {
            for (int32_t i = 0; i < depth; ++i)
                if (path[i].get() == current.get()) onCycle(path, i);
        }
        const VisitEntityGraphAction action = callback(current, path);
        switch (action) {
            case VisitEntityGraphAction::Continue: {
                Stack<EntityHolder<Entity>> references = getDirectEntityReferences(current);
                Level children;
                for (int32_t i = references.size() - 1; i >= 0; --i)
                    if (!visited || !visited->count(references[i].get()))
                        children.add(std::move(references[i]));
                if (children.empty())
                    levels.last().removeLast();
                else
                    levels.add(std::move(children));
                break;
            }
            case VisitEntityGraphAction::SkipChildren:
                levels.last().removeLast();
                break;
            case VisitEntityGraphAction::Stop:
                return;
            default:
                Detail::throwStopException(kGraphSource, kBadActionLine);
        }
    }
}

void visitNodes(const EntityHolder<Entity>& root,
                const Function<VisitEntityGraphAction(const EntityHolder<Entity>&)>& callback) {
    std::unordered_set<const Entity*> visited;
    walkGraph(
        root, &visited,
        [&](const EntityHolder<Entity>& entity, const EntityPath&) { return callback(entity); },
        [](const EntityPath&, int32_t) {});
}

}  // namespace

Stack<EntityHolder<Entity>> getDirectEntityReferences(const EntityHolder<Entity>& entity) {
    Stack<EntityHolder<Entity>> references;
    if (!entity || !entity->getData()) return references;
    EntityVisitor visitor([&](const EntityHolder<Entity>& reference) {
        if (reference) references.add(reference);
    });
    visitor.getSerializer().serialize(nullptr, *entity->getData());
    return references;
}

Stack<EntityHolder<Entity>> getAllEntityReferences(ArrayView<const EntityHolder<Entity>> roots) {
    Stack<EntityHolder<Entity>> all;
    std::unordered_set<const Entity*> seen;
    for (const EntityHolder<Entity>& root : roots)
        visitNodes(root, [&](const EntityHolder<Entity>& entity) {
            if (!seen.insert(entity.get()).second) return VisitEntityGraphAction::SkipChildren;
            all.add(entity);
            return VisitEntityGraphAction::Continue;
        });
    return all;
}

void visitEntityGraphNodes(const EntityHolder<Entity>& root,
                           const Function<VisitEntityGraphAction(const EntityHolder<Entity>&)>& callback) {
    visitNodes(root, callback);
}

void visitEntityGraphPaths(const EntityHolder<Entity>& root,
                           const Function<VisitEntityGraphAction(const EntityPath&)>& callback) {
    walkGraph(
        root, nullptr, [&](const EntityHolder<Entity>&, const EntityPath& path) { return callback(path); },
        [](const EntityPath&, int32_t) { throw Exception(String(u"Entity graph cycle encountered!")); });
}

void detectEntityGraphCycles(const EntityHolder<Entity>& root) {
    walkGraph(
        root, nullptr,
        [](const EntityHolder<Entity>&, const EntityPath&) { return VisitEntityGraphAction::Continue; },
        [](const EntityPath& path, int32_t first) {
            // A long cycle keeps its first three and last three entities.
            const int32_t n = path.size();
            String message(u"Entity graph cycle encountered: ");
            for (int32_t i = first; i < n;) {
                if (i > first) message = std::move(message) + " -> ";
                if (i >= first + 3 && i < n - 3) {
                    message = std::move(message) + "...";
                    i = n - 3;
                    continue;
                }
                message = std::move(message) + getEntityInstanceUiName(path[i]).view();
                ++i;
            }
            throw Exception(message);
        });
}

bool canAddChildrenWithoutCycles(const EntityHolder<Entity>& parent, const EntityHolder<Entity>& child) {
    bool reached = false;
    visitNodes(child, [&](const EntityHolder<Entity>& entity) {
        if (entity.get() != parent.get()) return VisitEntityGraphAction::Continue;
        reached = true;
        return VisitEntityGraphAction::Stop;
    });
    return !reached;
}

namespace Detail {

EntityHolder<Entity> duplicateEntityGraphImpl(const EntityHolder<Entity>& root) {
    std::unordered_map<const Entity*, EntityHolder<Entity>> copies;
    Stack<EntityHolder<Entity>> pending;
    const auto copyOf = [&](const EntityHolder<Entity>& source) -> EntityHolder<Entity> {
        if (!source) return {};
        const auto found = copies.find(source.get());
        if (found != copies.end()) return found->second;
        EntityHolder<Entity> copy = source->createInstance();
        StateCopy::copy(*copy, *source);
        copies.emplace(source.get(), copy);
        pending.add(copy);
        return copy;
    };
    EntityHolder<Entity> result = copyOf(root);
    EntityMutator redirect([&](EntityHolder<Entity>& reference) { reference = copyOf(reference); });
    while (!pending.empty()) {
        EntityHolder<Entity> copy = std::move(pending.last());
        pending.removeLast();
        redirect.getSerializer().serialize(nullptr, *copy);
        if (IDeserializer* back = redirect.getDeserializer()) back->deserialize(nullptr, *copy);
    }
    return result;
}

}  // namespace Detail

}  // namespace Verrin
