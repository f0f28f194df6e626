// The undoable addition and removal of connections of the scene graph (for example the objects
// of a scatter object's list): changes within 1000 ms of each other become one entry.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "src/editing/action.h"
#include "src/scene/scene_graph.h"

namespace nebx {

class GraphAddRemoveConnAction final : public Action {
public:
    struct ConnectionChange {
        Graph::SlotRef source, destination;
        int32_t linkType = 0;
        // The connection's creation order: a removal undone re-adds it in its old place.
        int64_t linkData = 0;
        int32_t remove = 0;  // non-zero: the record removes the connection
    };

    // name: the caption ("Modify object list"); empty for none.
    GraphAddRemoveConnAction(Graph* graph, const QByteArray& name);
    // Records in order; redo applies them first to last, undo reverses them last to first.
    void addChange(const Graph::SlotRef& source, const Graph::SlotRef& destination, int32_t linkType,
                   int64_t linkData, bool remove);
    int redo() override;
    int undo() override;
    int merge(const Action* newer) override;
    const char* name() const override { return m_name.isEmpty() ? nullptr : m_name.constData(); }

    Graph* graph;
    std::vector<ConnectionChange> changes;
    uint32_t tick;

private:
    void apply(const ConnectionChange& c, bool remove);
    QByteArray m_name;
};

}  // namespace nebx
