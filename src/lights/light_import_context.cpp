/*
 * Keeps a light's ties to its animation and projector texture in a record made on first use, and
 * supplies the import context's default steps. linksOf makes the record and gives the light the
 * functions that delete it and share it with a duplicate. LightAnimBinding::link lists each
 * sequence it connects in that record, so that destroying the record can release the destinations.
 */
#include "src/lights/light_import_context.h"

#include "platform/zelk/zelk_plugin.h"
#include "sdkutils/base/transform_math.h"
#include "src/materials/animated_param.h"
#include "src/scene/light_object.h"
#include "src/scene/material_services.h"

namespace nebx {

LightLinks::~LightLinks() {
    // Sequences of an animation the scene has dropped went with it.
    if (auto manager = sequences.lock()) manager->releaseDestinations(destinations);
    releaseTextureRef(projector);
}

namespace {
void deleteLightLinks(LightLinks* links) { delete links; }

// A duplicate's animation stays with the light it was made from; the projector texture is
// shared, with a reference of the duplicate's own.
void shareLightLinks(const LightLinks& from, LightEx& to) {
    LightLinks& links = linksOf(to);
    // The new reference is taken before the old one is released, so a texture both records hold
    // keeps a reference throughout.
    TextureRef projector = copyTextureRef(from.projector);
    releaseTextureRef(links.projector);
    links.projector = projector;
    to.projectorTexture = projector.index;
}
}  // namespace

LightLinks& linksOf(LightEx& light) {
    if (!light.links) {
        light.links = LightLinksRecord(new LightLinks, deleteLightLinks);
        light.shareLinks = shareLightLinks;
    }
    return *light.links;
}

TextureRef& projectorTextureOf(LightEx& light) { return linksOf(light).projector; }

bool LightAnimBinding::link(LightEx& light, TsUtils::ZelkPlugin* plugin, const char* name, int32_t kind,
                            const Transform* post, AnimDestinationBase* destination) const {
    TsUtils::Transform precise;
    if (post) {
        precise.matrix = TsUtils::toMatrix3f(post->m);
        precise.offset[0] = post->offs.x, precise.offset[1] = post->offs.y, precise.offset[2] = post->offs.z;
    }
    // When records() is false nothing is registered, and the null entry takes the same exit as a
    // parameter without a sequence.
    AnimatedParamLink* entry = records() ? params->addParam(plugin, name, sequences.get(), *settings, kind,
                                                            post ? &precise : nullptr, nullptr)
                                         : nullptr;
    if (!entry || !entry->sequence) {
        // The caller hands the destination over, so it is released here on failure and must not be
        // used after false.
        destination->release();
        return false;
    }
    entry->sequence->setDestination(destination);
    LightLinks& links = linksOf(light);
    // Sequences listed under an animation the scene replaced are gone with it.
    if (links.sequences.lock() != sequences) {
        if (auto old = links.sequences.lock()) old->releaseDestinations(links.destinations);
        links.destinations = nullptr;
        links.sequences = sequences;
    }
    sequences->linkDestination(links.destinations, entry->sequence);
    return true;
}

void LightImportContext::objectPlacement(TsUtils::ZelkPlugin* plugin, TsUtils::CharString& name,
                                         int32_t& parent) {
    name = plugin && plugin->getPluginName() ? plugin->getPluginName() : "";
    parent = -1;
}

// With this default loadLights warns, printing the empty error as "(null)", and returns false for
// a mesh light.
int32_t LightImportContext::placeMeshLight(TsUtils::ZelkPlugin*, int32_t, int32_t& objectIndex,
                                           BLASWrapper*& mesh, TsUtils::CharString& error) {
    objectIndex = -1;
    mesh = nullptr;
    error = "";
    return -1;
}

int32_t LightImportContext::lightTextureMaterial(TsUtils::ZelkPlugin*, const char*) {
    return INVALID_MATERIAL;
}

bool LightImportContext::isAnimatedMaterial(int32_t) { return false; }

}  // namespace nebx
