/*
 * Forwards the material code's graph calls to the shading-graph classes and answers a null graph
 * with neutral values: offset -1, flags 0, no animated bitmaps. A graph must be destroyed with the
 * manager, or the null, it was created with, since that choice picks destroyGraph or delete.
 */
#include "src/materials/material_seams.h"

#include "src/materials/graph_upload.h"
#include "src/materials/shading_graph.h"

namespace nebx {

ShadingGraph* createShadingGraph(ShadingGraphManager* manager) {
    return manager ? manager->createGraph() : new ShadingGraph(nullptr, nullptr);
}
void destroyShadingGraph(ShadingGraphManager* manager, ShadingGraph*& graph) {
    if (graph) {
        if (manager)
            manager->destroyGraph(graph);
        else
            delete graph;
    }
    // A repeated call then finds null and does nothing.
    graph = nullptr;
}
ShadingGraph* recreateShadingGraph(ShadingGraphManager* manager, ShadingGraph*& graph) {
    destroyShadingGraph(manager, graph);
    return graph = createShadingGraph(manager);
}
int32_t shadingGraphOffset(const ShadingGraph* graph) { return graph ? graph->startWord : -1; }
uint32_t shadingGraphFlags(const ShadingGraph* graph) { return graph ? graph->prepareFlags : 0; }
bool shadingGraphHasAnimatedBitmaps(const ShadingGraph* graph) { return graph && graph->hasImageSequence; }
void setShadingGraphTexturesInUse(ShadingGraph* graph, bool used) {
    if (graph) graph->setTexturesInUse(used);
}

}  // namespace nebx
