// BRDFConverter: the part of the material manager that fills BRDF slots. BRDF plugins, the
// textures that lights show and the records importers write become BRDF records with their
// bump and normal-map fields and graphs; the slots whose textures follow an image sequence
// are kept so that a time change reaches them.
#pragma once

#include <cstdint>

#include "Data/hlsl_shared_base.h"
#include "sdkutils/base/hash_containers.h"
#include "sdkutils/base/table.h"

namespace TsUtils {
class ZelkPlugin;
}

namespace nebx {

class MaterialManager;
struct AnimationContext;
struct MaterialLoadContext;
struct TextureRef;

class BRDFConverter {
public:
    // The slots, records and keys live in the manager.
    explicit BRDFConverter(MaterialManager& manager) : m_manager(manager) {}
    BRDFConverter(const BRDFConverter&) = delete;
    BRDFConverter& operator=(const BRDFConverter&) = delete;

    // The BRDF slot of a BRDF plugin, converting it on first use; kNoMaterial for none.
    int32_t loadBRDF(TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                     const AnimationContext* animation);
    // Fills the record of slot from the plugin, allocating the slot when it is kNoMaterial.
    void convertBRDF(int32_t& slot, TsUtils::ZelkPlugin* plugin, const MaterialLoadContext& context,
                     const AnimationContext* animation);
    // The bump and normal-map fields of the BRDF slot from the plugin (allocating the slot
    // when it is kNoMaterial): mode kBumpMode*; owner and ownerParam name the parameter
    // through which a triplanar texture was reached; material is the BRDF whose bump it is,
    // named by its maps' warnings (null: plugin itself).
    enum BumpMode : int32_t {
        kBumpModeBRDFBump = 0,
        kBumpModeNormalBump = 1,
        kBumpModeTriPlanar = 2,
        kBumpModeZelkMtl = 3
    };
    void convertBump(int32_t& slot, TsUtils::ZelkPlugin* plugin, int32_t mode,
                     const MaterialLoadContext& context, const AnimationContext* animation,
                     TsUtils::ZelkPlugin* owner = nullptr, const char* ownerParam = nullptr,
                     int32_t depth = 0, TsUtils::ZelkPlugin* material = nullptr);
    // The normal-map and bump graphs of a BRDF slot from the plugin's texture parameter;
    // a graph that cannot run is dropped and its result slots stay -1. The material is named
    // by the warnings of the graphs' maps.
    void buildNormalGraph(int32_t slot, TsUtils::ZelkPlugin* plugin, const char* name,
                          const MaterialLoadContext& context, const AnimationContext* animation,
                          TsUtils::ZelkPlugin* material);
    void buildBumpGraph(int32_t slot, TsUtils::ZelkPlugin* plugin, const char* name,
                        const MaterialLoadContext& context, const AnimationContext* animation,
                        TsUtils::ZelkPlugin* material);

    // The BRDF slot of a BRDF that shows the texture connected to the plugin's parameter
    // (emission the texture, diffuse its alpha), made once per texture, scene and source;
    // kNoMaterial, not cached, without a texture or when none can be made.
    int32_t loadTextureMaterial(TsUtils::ZelkPlugin* plugin, const char* name,
                                const MaterialLoadContext& context, const AnimationContext* animation);
    // Fills the slot from the texture's output (null: its default one), allocating the slot
    // when it is kNoMaterial.
    void buildTextureBRDF(int32_t& slot, TsUtils::ZelkPlugin* texture, const char* output,
                          const MaterialLoadContext& context, const AnimationContext* animation);

    // A BRDF material that an importer fills: its index, and its record through record.
    int32_t createImportedMaterial(const char* name, const MaterialLoadContext& context,
                                   HLSLBRDFData*& record);
    // Takes copies of the textures and builds the graphs that sample the record's bitmap
    // slots; nothing for an index that is no BRDF material.
    void finishImportedMaterial(int32_t index, const TsUtils::Table<TextureRef>& textures);

    // The BRDF slot follows an image sequence from frame to frame.
    bool hasAnimatedTextures(int32_t slot) const;
    // Brings the image sequences of the animated BRDF slots to the time: the bitmaps of
    // their graphs and the texture slots whose file follows the frame, each at the frame of
    // its source (sources: source id -> that source's load context). The textures of the new
    // frame are referenced before the previous frame's go. True, with the manager's
    // recordsDirty set, when a texture index changed.
    bool updateAnimatedTextures(double time, const TsUtils::IntHashMap<const MaterialLoadContext*>& sources);
    // The slot is freed or rebuilt: it follows no sequence until a conversion says so again.
    void forgetAnimated(int32_t slot) { m_animated.erase(static_cast<uint32_t>(slot)); }

private:
    MaterialManager& m_manager;
    // The BRDF slots whose textures follow an image sequence (none for live-linked sources).
    TsUtils::IntHashSet m_animated{10, 0.8f, 0.25f};
};

}  // namespace nebx
