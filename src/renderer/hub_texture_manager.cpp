#include "src/renderer/hub_texture_manager.h"

namespace nebx {

TextureManager::TextureManager(const TsUtils::Table<Device*>& devices_,
                               TsUtils::ThreadManager* threadManager_)
    : threadManager(threadManager_) {
    for (Device* d : devices_) devices.add(d);
}

TextureManager::~TextureManager() {
    std::lock_guard<std::mutex> guard(lock);
    m_pins.clear();
}

TextureRef TextureManager::requestTexture(const char* path, int32_t nonLinear, float gamma) {
    TextureRef ref;
    ref.manager = this;
    ref.index = -1;
    return ref;
}

TextureRef TextureManager::requestTexture(const char*, const PathResolver*, const TextureColorSettings&,
                                          const TextureVariant*) {
    return TextureRef{this, -1, 1};
}

TextureRef TextureManager::requestTextureFromPlugin(TsUtils::ZelkPlugin*, const TextureConversionContext&,
                                                    const TextureColorSettings&) {
    return TextureRef{this, -1, 1};
}

void TextureManager::waitForLoads(bool log, int (*progress)(void*, const char*, int, int), void* userData) {}

bool TextureManager::uploadTexturesToGPU(bool dynamicTextures, bool firstSampleFrame, bool& restart) {
    restart = false;
    return false;
}

bool TextureManager::hasTexture(int32_t index) const { return false; }

int32_t TextureManager::addPins(int32_t index, int32_t delta) {
    std::lock_guard<std::mutex> guard(lock);
    return m_pins[index] += delta;
}

void TextureManager::releaseTexture(int32_t index, bool pinned) {
    if (pinned && index >= 0) addPins(index, -1);
}

PhotometricFileManager::PhotometricFileManager(TsUtils::ThreadManager* threadManager_,
                                               TextureManager* textures_)
    : threadManager(threadManager_), textures(textures_) {}

PhotometricFileManager::~PhotometricFileManager() {
    for (Entry* e : entries) delete e;
    entries.freeMem();
    names.clear();
    freeIndices.freeMem();
    releaseTextureRef(embedded.texture);
    embedded.name = TsUtils::CharString();
}

}  // namespace nebx
