// An image decoded once, held in memory with its whole mip chain in the pixel format it came in.
// The constructor does all the work and never throws for the image's sake: a texture that could
// not be built carries the error text. Once built a texture never changes, so any number of
// threads read its levels without locks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/verrin_image/image.h"
#include "sources/Tintwork/tintwork_api.h"
#include "sources/VerrinLib/common/memory.h"
#include "sources/VerrinLib/common/stack.h"
#include "sources/VerrinLib/model/entities/entity_reference.h"
#include "sources/VerrinLib/string/string.h"

namespace Verrin {

class IDataSource;

// What the texture maps ask of an image texture.
class TINTWORK_API IImageTexture : public Polymorphic {
public:
    ~IImageTexture() override;
    virtual bool isLoaded() const = 0;
    virtual String getLoadError() const = 0;
    virtual Pixel getResolution() const = 0;
    virtual String getFilePath() const = 0;
};

class TINTWORK_API ImageTexture : public IImageTexture {
public:
    // One mip level: packed rows of the texture's pixel format.
    struct Level {
        std::byte* pixelData = nullptr;  // from verrinMalloc, owned by the texture
        int64_t byteSize = 0;
        Pixel levelSize;
    };
    // Filters one level from the one before, row by row, computing in the float pixel type of
    // the same channels.
    template <class Stored, class Computed>
    struct MipLevelGenerationWorker;

    // The source may be empty.
    explicit ImageTexture(const EntityHolder<const IDataSource>& source);
    ~ImageTexture() override;
    ImageTexture(const ImageTexture&) = delete;
    ImageTexture& operator=(const ImageTexture&) = delete;

    // At least one level, level 0 not empty, and a valid descriptor.
    bool isLoaded() const override;
    String getLoadError() const override;
    // Level 0's size; 0 x 0 when nothing was decoded.
    Pixel getResolution() const override;
    // The real file behind a file source; empty for any other.
    String getFilePath() const override;
    // Level bytes, the level array's reserved records and the texture object; not the strings.
    int64_t getMemoryUsage() const;

    // What the maps sample. Level n + 1 is filtered from level n; sizes halve, rounding up and
    // down in turn (so 7 x 7 gives 7, 4, 2, 1), down to 1 x 1.
    const Stack<Level>& getMipLevels() const { return mipLevels; }
    const Image::Descriptor& getImageDescriptor() const { return imageDescriptor; }
    float getStoredGamma() const { return storedGamma; }
    float getStoredGammaInverse() const { return storedGammaInverse; }

private:
    void freeLevels() noexcept;
    void takeImage(Image image);
    void reduceToGrey();
    void generateMipLevels();
    template <class Stored, class Computed>
    void generateMipLevels();

    String physicalPath;
    Image::Descriptor imageDescriptor;
    Stack<Level> mipLevels;
    String errorMessage;
    float storedGamma = 1.0f;
    float storedGammaInverse = 1.0f;
};

}  // namespace Verrin
