// Walks over the directed graph that entities form through the references in their data: the
// direct references of one entity, node and path walks from a root, cycle checks and a deep copy
// that keeps sharing and cycles. The walks keep their pending children in per-depth levels of
// their own, so a deep graph never deepens the call stack.
#pragma once

#include <cstdint>

#include "sources/VerrinLib/common/array_view.h"
#include "sources/VerrinLib/common/function.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/verrin_api.h"

namespace Verrin {

enum class VisitEntityGraphAction : int32_t {
    Continue = 0,      // descend into this entity's references
    SkipChildren = 1,  // go on with the next pending entity
    Stop = 2,          // end the walk
};

using EntityPath = Stack<EntityHolder<Entity>>;

// The non-null references in the entity's data object in the order its definition writes them,
// duplicates kept; internal data kept outside the data object is not seen.
VERRIN_API Stack<EntityHolder<Entity>> getDirectEntityReferences(const EntityHolder<Entity>& entity);
// Every entity reachable from the roots, roots included, each once, in depth-first pre-order.
VERRIN_API Stack<EntityHolder<Entity>> getAllEntityReferences(ArrayView<const EntityHolder<Entity>> roots);
// Depth first, each entity once: the visited mark is set before the callback runs.
VERRIN_API void visitEntityGraphNodes(
    const EntityHolder<Entity>& root,
    const Function<VisitEntityGraphAction(const EntityHolder<Entity>&)>& callback);
// Every path from the root, root first; throws "Entity graph cycle encountered!" before the
// callback would see a path that closes a cycle.
VERRIN_API void visitEntityGraphPaths(const EntityHolder<Entity>& root,
                                      const Function<VisitEntityGraphAction(const EntityPath&)>& callback);
// Throws naming the UI names of the first cycle met. Visits every path: for small graphs.
VERRIN_API void detectEntityGraphCycles(const EntityHolder<Entity>& root);
// Whether a reference from parent to child would close no cycle.
VERRIN_API bool canAddChildrenWithoutCycles(const EntityHolder<Entity>& parent,
                                            const EntityHolder<Entity>& child);

namespace Detail {
// The copy of the root in a copy of everything reachable from it; no copy refers to a source.
VERRIN_API EntityHolder<Entity> duplicateEntityGraphImpl(const EntityHolder<Entity>& root);
}  // namespace Detail

template <class T>
EntityHolder<T> duplicateEntityGraph(const EntityHolder<T>& root) {
    EntityHolder<Entity> copy = Detail::duplicateEntityGraphImpl(EntityHolder<Entity>(root));
    T* typed = static_cast<T*>(copy.get());
    return EntityHolder<T>(SharedPtr<T>(copy, typed));
}

}  // namespace Verrin
