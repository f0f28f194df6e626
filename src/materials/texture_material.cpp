// BRDF materials whose inputs are textures rather than a BRDF plugin's parameters.
//
// BRDF materials that show a texture: the textured mesh and rectangle lights emit their
// texture, and its alpha is their diffuse colour (what shadow rays see through).
//
// BRDF materials that an importer fills itself: the manager hands out the slot and its
// record, the importer writes the record's inputs and texture slots, and the manager then
// takes the textures over and builds the graphs that sample the slots' bitmaps.
#include <cmath>

#include "platform/zelk/zelk_plugin.h"
#include "src/materials/brdf_conversion.h"
#include "src/materials/graph_builders.h"
#include "src/materials/graph_upload.h"
#include "src/materials/material_manager.h"
#include "src/materials/material_util.h"
#include "src/materials/node_layouts.h"
#include "src/materials/shading_graph.h"
#include "src/plugin_params/plugin_param_access.h"

namespace nebx {

using TsUtils::ZelkPlugin;

// ---- Texture materials -------------------------------------------------------------------

int32_t BRDFConverter::loadTextureMaterial(ZelkPlugin* plugin, const char* name,
                                           const MaterialLoadContext& context,
                                           const AnimationContext* animation) {
    if (!plugin || !name || !*name || findPluginParamIndex(plugin, name) < 0) return kNoMaterial;
    const char* output = nullptr;
    ZelkPlugin* texture = getPluginParamPluginByName(plugin, name, &output);
    if (!texture) return kNoMaterial;
    // Lights that show one texture share its material.
    const MaterialKey key = m_manager.makeKey(texture, context);
    const uint32_t found = m_manager.keyToIndex.find(key);
    if (found != m_manager.keyToIndex.capacity()) return indexToBRDFSlot(m_manager.keyToIndex.valueAt(found));
    m_manager.recordsDirty = true;
    int32_t slot = kNoMaterial;
    buildTextureBRDF(slot, texture, output, context, animation);
    // A failure is not remembered: the next light asks again.
    if (slot == kNoMaterial) return kNoMaterial;
    m_manager.mapKey(key, brdfSlotToIndex(slot));
    MaterialEx* material = m_manager.brdfMaterials[slot];
    material->fromTexture = true;
    material->textureOutput = TsUtils::CharString(output ? output : "");
    recordLiveLinkMaterial(context.liveLink, texture, brdfSlotToIndex(slot));
    return slot;
}

void BRDFConverter::buildTextureBRDF(int32_t& slot, ZelkPlugin* texture, const char* output,
                                     const MaterialLoadContext& context, const AnimationContext* animation) {
    if (output && !*output) output = nullptr;
    BRDFConversionContext conversion;
    conversion.init(&m_manager, context, animation, slot, texture);
    if (slot == kNoMaterial) return;
    MaterialEx* material = conversion.material();
    if (!material->inputGraph) material->inputGraph = createShadingGraph(m_manager.shadingGraphManager);
    ShadingGraph* graph = material->inputGraph;
    graph->fromTexture = 1;
    graph->ownerIndex = slot;
    ShadingGraphBuildContext build =
        material_util::graphBuildContext(m_manager, *material, context, animation);
    conversion.bindings[kBindEmission].result =
        graph->getOrCreateTextureNode(texture, output, kValueAColorTexture, true, build);
    conversion.bindings[kBindDiffuse].result = buildOpacityFromAlpha(*graph, texture, output, build);
    conversion.finish();
    if (!context.liveLink && shadingGraphHasAnimatedBitmaps(material->inputGraph))
        m_animated.insert(static_cast<uint32_t>(slot));
}

bool BRDFConverter::updateAnimatedTextures(double time,
                                           const TsUtils::IntHashMap<const MaterialLoadContext*>& sources) {
    bool changed = false;
    for (auto e : m_animated) {
        const int32_t slot = int32_t(e.key);
        if (slot < 0 || slot >= m_manager.brdfMaterials.count() || slot >= m_manager.brdfRecords.count())
            continue;
        MaterialEx* m = m_manager.brdfMaterials[slot];
        if (!m || m->index == kNoMaterial || m->slotSourceId == -1) continue;
        const uint32_t at = sources.find(uint32_t(m->slotSourceId));
        if (at == sources.capacity() || !sources.valueAt(at)) continue;
        const MaterialLoadContext& context = *sources.valueAt(at);
        const int32_t frame = int32_t(std::floor(double(context.framesPerSecond) * time + 0.5));
        for (ShadingGraph* graph : {m->inputGraph, m->bumpGraph, m->normalGraph})
            if (graph && graph->updateImageSequences(context.pathResolver, frame, m_manager.textureManager))
                changed = true;

        // The previous frame's textures stay referenced until the new ones are.
        TsUtils::Table<TextureRef> previous;
        for (TextureRef& ref : m->frameTextures) previous.add(ref);
        m->frameTextures.clear();
        for (FrameTextureSource& source : m->frameTextureSources) {
            if (source.slot < 0 || source.slot >= kTextureSlotCount) continue;
            source.sequence.currentFrame = frame;
            TsUtils::CharString file = source.file;
            TextureRef ref;
            if (m_manager.textureManager) {
                m_manager.textureManager->resolveSequenceFrame(context.pathResolver, file,
                                                               sequenceParamsOf(source.sequence));
                if (!file.empty())
                    ref = m_manager.textureManager->requestTexture(
                        file.c_str(), context.pathResolver, source.settings,
                        source.hasVariant ? &source.variant : nullptr);
            }
            const int32_t index = ref.index >= 0 ? ref.index : -1;
            MaterialTextureSlot& target = m_manager.brdfRecords[slot].slots[source.slot];
            if (target.textureIndex != index) {
                target.textureIndex = index;
                changed = true;
            }
            if (index < 0) {
                releaseTextureRef(ref);
                continue;
            }
            // Requests come pinned; the reference follows the material's use.
            const uint8_t want = m->used ? 1 : 0;
            if (ref.pinned != want && ref.manager && ref.manager->hasTexture(ref.index)) {
                const int32_t count = ref.manager->addPins(ref.index, want ? 1 : -1);
                if (count == (want ? 1 : 0)) ref.manager->markPinsChanged();
            }
            ref.pinned = want;
            m->frameTextures.add(ref);
        }
        for (TextureRef& ref : previous) releaseTextureRef(ref);
    }
    if (changed) m_manager.recordsDirty = true;
    return changed;
}

bool BRDFConverter::hasAnimatedTextures(int32_t slot) const {
    return slot >= 0 && slot != kNoMaterial &&
           m_animated.find(static_cast<uint32_t>(slot)) != m_animated.capacity();
}

// ---- Imported materials ------------------------------------------------------------------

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

using material_util::usable;

}  // namespace

void BRDFConverter::finishImportedMaterial(int32_t index, const TsUtils::Table<TextureRef>& textures) {
    if (index == kNoMaterial || index >= 0) return;
    const int32_t slot = indexToBRDFSlot(index);
    if (slot < 0 || slot >= m_manager.brdfRecords.count() || slot >= m_manager.brdfMaterials.count()) return;
    m_manager.recordsDirty = true;
    MaterialEx* material = m_manager.brdfMaterials[slot];
    for (const TextureRef& ref : textures) material->textures.add(copyTextureRef(ref));

    // The slots' constants are the inputs wherever no graph computes them.
    HLSLBRDFData& r = m_manager.brdfRecords[slot];
    const struct {
        BRDFInputValue HLSLBRDFData::*input;
        int32_t slot;
    } kInputs[] = {{&HLSLBRDFData::emission, 2},      {&HLSLBRDFData::diffuse, 0},
                   {&HLSLBRDFData::reflection, 4},    {&HLSLBRDFData::reflectionGlossiness, 6},
                   {&HLSLBRDFData::metalness, 8},     {&HLSLBRDFData::refractionColor, 13},
                   {&HLSLBRDFData::refractionIOR, 15}};
    for (const auto& i : kInputs)
        for (int k = 0; k < 3; ++k) (r.*i.input).value[k] = r.slots[i.slot].value[k];

    // The bitmaps of the input slots.
    ShadingGraph* graph = recreateShadingGraph(m_manager.shadingGraphManager, material->inputGraph);
    graph->ownerIndex = slot;
    const struct {
        BRDFInputValue HLSLBRDFData::*input;
        int32_t slot;
    } kGraphInputs[] = {{&HLSLBRDFData::diffuse, 0},
                        {&HLSLBRDFData::reflection, 4},
                        {&HLSLBRDFData::reflectionGlossiness, 6},
                        {&HLSLBRDFData::emission, 2},
                        {&HLSLBRDFData::metalness, 8},
                        {&HLSLBRDFData::refractionColor, 13}};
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
        for (int i = 0; i < 6; ++i) (r.*kGraphInputs[i].input).resultSlot = nodes[i] ? nodes[i]->slot : -1;
    }

    // The normal map.
    ShadingGraph* normals = recreateShadingGraph(m_manager.shadingGraphManager, material->normalGraph);
    normals->ownerIndex = slot;
    ShadingNode* normal = buildBitmapTextureGraph(*normals, r.slots[kNormalMapSlot], -1, true);
    if (normal) normals->finalize("", false);
    if (!normal || !usable(normals) || normal->slot < 0)
        destroyShadingGraph(m_manager.shadingGraphManager, material->normalGraph);
    else
        r.normalResultSlot = normal->slot;

    // The geometry and material flags the kernels read.
    // A refraction that affects shadows is read by the shadow rays' any-hit kernel, as opacity is.
    if (r.slots[kOpacitySlot].textureIndex >= 0 || refractionAffectsShadows(r.flags))
        material->geometry.flags |= kGeometryOpacity;
    if (r.flags & kBRDFRefraction) material->geometry.flags |= kGeometryRefraction;
    const uint32_t graphFlags =
        shadingGraphFlags(material->inputGraph) | shadingGraphFlags(material->normalGraph);
    r.flags |= graphFlags;
    material->geometry.flags |= graphFlags;
    material->updateTextureUsage();
}

}  // namespace nebx
