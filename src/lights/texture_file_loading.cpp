#include "src/lights/texture_file_loading.h"

namespace nebx {

// Texture files are not decoded yet: every load reports so and leaves the slot empty.
TsUtils::CharString loadTextureFile(TextureData& data, const TextureLoadRequest& request) {
    return "texture files cannot be read yet";
}

}  // namespace nebx
