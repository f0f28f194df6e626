/*
 * Keeps the two manager pointers without deleting them, and frees the entry records itself.
 */
#include "src/renderer/hub_texture_manager.h"

namespace nebx {

PhotometricFileManager::PhotometricFileManager(TsUtils::ThreadManager* threadManager_,
                                               TextureManager* textures_)
    : threadManager(threadManager_), textures(textures_) {}

PhotometricFileManager::~PhotometricFileManager() {
    // The table holds plain pointers, so the entries go before it does.
    for (Entry* e : entries) delete e;
    entries.freeMem();
    names.clear();
    freeIndices.freeMem();
    releaseTextureRef(embedded.texture);
    embedded.name = TsUtils::CharString();
}

}  // namespace nebx
