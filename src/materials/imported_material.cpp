// BRDF materials that an importer fills itself: the manager hands out the slot and its
// record, the importer writes the record's inputs and texture slots, and the manager then
// takes the textures over and builds the graphs that sample the slots' bitmaps.
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_builders.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_util.h"
#include "src/materials/shading_graph.h"

namespace nebx {

int32_t BRDFConverter::createImportedMaterial(const char* name, const MaterialLoadContext& context,
                                              HLSLBRDFData*& record) {
    m_manager.recordsDirty = true;
    int32_t slot = kNoMaterial;
    m_manager.allocateBRDFSlot(slot, context.sceneId, context.sourceId);
    MaterialEx* material = m_manager.brdfMaterials[slot];
    material->kind = kMaterialKindGeneric;
    material->identity.sourceId = context.sourceId;
    material->identity.name = TsUtils::CharString(name ? name : "");
    material->identity.pluginName = TsUtils::CharString();
    m_manager.registerMaterialName(material);
    m_manager.brdfRecords[slot].materialId = materialIdHash(name ? name : "", context.sourceId);
    record = &m_manager.brdfRecords[slot];
    return brdfSlotToIndex(slot);
}

namespace {

ShadingGraph* newGraph(ShadingGraphManager* graphs) {
    return graphs ? graphs->createGraph() : new ShadingGraph(nullptr, nullptr);
}

using material_util::usable;

}  // namespace

void BRDFConverter::finishImportedMaterial(int32_t index, const TsUtils::Table<TextureRef>& textures) {
    if (index == kNoMaterial || index >= 0) return;
    const int32_t slot = indexToBRDFSlot(index);
    if (slot < 0 || slot >= m_manager.brdfRecords.count() || slot >= m_manager.brdfMaterials.count()) return;
    m_manager.recordsDirty = true;
    MaterialEx* material = m_manager.brdfMaterials[slot];
    for (const TextureRef& ref : textures) material->textures.add(copyTextureRef(ref));

    // 2. The slots' constants are the inputs wherever no graph computes them.
    HLSLBRDFData& r = m_manager.brdfRecords[slot];
    const struct {
        BRDFInputValue HLSLBRDFData::*input;
        int32_t slot;
    } kInputs[] = {{&HLSLBRDFData::emission, 2},     {&HLSLBRDFData::diffuse, 0},
                   {&HLSLBRDFData::reflection, 4},   {&HLSLBRDFData::reflectionGlossiness, 6},
                   {&HLSLBRDFData::metalness, 8},    {&HLSLBRDFData::refractionColor, 13},
                   {&HLSLBRDFData::refractionIOR, 15}};
    for (const auto& i : kInputs)
        for (int k = 0; k < 3; ++k) (r.*i.input).value[k] = r.slots[i.slot].value[k];

    // 3. The bitmaps of the input slots.
    destroyShadingGraph(m_manager.shadingGraphManager, material->inputGraph);
    ShadingGraph* graph = material->inputGraph = newGraph(m_manager.shadingGraphManager);
    graph->ownerIndex = slot;
    const struct {
        BRDFInputValue HLSLBRDFData::*input;
        int32_t slot;
    } kGraphInputs[] = {{&HLSLBRDFData::diffuse, 0},   {&HLSLBRDFData::reflection, 4},
                        {&HLSLBRDFData::reflectionGlossiness, 6}, {&HLSLBRDFData::emission, 2},
                        {&HLSLBRDFData::metalness, 8}, {&HLSLBRDFData::refractionColor, 13}};
    ShadingNode* nodes[6] = {};
    for (int i = 0; i < 6; ++i) {
        const int32_t s = kGraphInputs[i].slot;
        int32_t channel = -1;
        if (s == 6 && (r.slots[s].flags & kSlotSingleChannel)) channel = 1;
        if (s == 8 && (r.slots[s].flags & kSlotSingleChannel)) channel = 2;
        nodes[i] = buildBitmapTextureGraph(*graph, r.slots[s], channel, false);
    }
    graph->finalize("", false);
    if (!usable(graph)) {
        destroyShadingGraph(m_manager.shadingGraphManager, material->inputGraph);
    } else {
        for (int i = 0; i < 6; ++i)
            (r.*kGraphInputs[i].input).resultSlot = nodes[i] ? nodes[i]->slot : -1;
    }

    // 4. The normal map.
    destroyShadingGraph(m_manager.shadingGraphManager, material->normalGraph);
    ShadingGraph* normals = material->normalGraph = newGraph(m_manager.shadingGraphManager);
    normals->ownerIndex = slot;
    ShadingNode* normal = buildBitmapTextureGraph(*normals, r.slots[kNormalMapSlot], -1, true);
    if (normal) normals->finalize("", false);
    if (!normal || !usable(normals) || normal->slot < 0)
        destroyShadingGraph(m_manager.shadingGraphManager, material->normalGraph);
    else
        r.normalResultSlot = normal->slot;

    // 5.
    if (r.slots[kOpacitySlot].textureIndex >= 0) material->geometry.flags |= kGeometryOpacity;
    if (r.flags & kBRDFRefraction) material->geometry.flags |= kGeometryRefraction;
    const uint32_t graphFlags = shadingGraphFlags(material->inputGraph) | shadingGraphFlags(material->normalGraph);
    r.flags |= graphFlags;
    material->geometry.flags |= graphFlags;
    material->updateTextureUsage();
}

}  // namespace nebx
