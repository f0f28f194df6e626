/*
 * Replays a list of connection changes on the scene graph: redo walks it forwards, undo walks it
 * backwards with additions and removals swapped. Records have to be added before the first redo,
 * and merge lets a later action on the same graph extend the list.
 */
#include "src/editing/graph_connection_action.h"

#include "platform/os/tick_count.h"

namespace nebx {

GraphAddRemoveConnAction::GraphAddRemoveConnAction(Graph* graph, const QByteArray& name)
    : graph(graph), tick(kxos::tickCountMs()), m_name(name) {}

void GraphAddRemoveConnAction::addChange(const Graph::SlotRef& source, const Graph::SlotRef& destination,
                                         int32_t linkType, int64_t linkData, bool remove) {
    ConnectionChange c;
    c.source = source;
    c.destination = destination;
    c.linkType = linkType;
    c.linkData = linkData;
    c.remove = remove ? 1 : 0;
    changes.push_back(std::move(c));
}

void GraphAddRemoveConnAction::apply(const ConnectionChange& c, bool remove) {
    Graph::Connection connection;
    connection.source = c.source;
    connection.destination = c.destination;
    connection.type = c.linkType;
    if (remove)
        graph->removeConnection(connection);
    else
        graph->addConnection(connection, c.linkData);
}

int GraphAddRemoveConnAction::redo() {
    for (const ConnectionChange& c : changes) apply(c, c.remove != 0);
    return 0;
}

int GraphAddRemoveConnAction::undo() {
    for (auto c = changes.rbegin(); c != changes.rend(); ++c) apply(*c, c->remove == 0);
    return 0;
}

// Returns 0 once the newer records are taken over, 1 when refused. The unsigned difference
// survives a wrapping tick: 0x00000100 - 0xFFFFFF00 gives 512 ms. As tick advances with each
// merge, a chain of quick edits may span more than a second.
int GraphAddRemoveConnAction::merge(const Action* newer) {
    const auto* n = dynamic_cast<const GraphAddRemoveConnAction*>(newer);
    if (!n || n->graph != graph || uint32_t(n->tick - tick) > 1000) return 1;
    changes.insert(changes.end(), n->changes.begin(), n->changes.end());
    tick = n->tick;
    return 0;
}

}  // namespace nebx
