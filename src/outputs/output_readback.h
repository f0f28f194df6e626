// The main device's outputs of one parity read back into CPU memory: render elements, whole
// or laid out as the channels of an EXR or multi-channel save, and the final image.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"

namespace softgpu {
class Resource;
}

namespace nebx {

class Device;
class RenderOutputs;

// The post-processed image as the read-back copies it.
struct FinalImage {
    softgpu::Ref<softgpu::Resource> texture;
    // The size post-processing renders the image at.
    int32_t width = 0;
    int32_t height = 0;
    // Four half floats per pixel, else RGBA bytes.
    bool half = false;
    // The image carries no alpha of its own (the Intel denoiser's output): the beauty
    // output's is taken.
    bool alphaFromBeauty = false;
};

class OutputReadback {
public:
    // Reads device 0's outputs of parity at the render size; borrows what it is given.
    OutputReadback(Device* main, const RenderOutputs& outputs, int32_t parity, int32_t width, int32_t height)
        : m_main(main), m_outputs(outputs), m_parity(parity), m_width(width), m_height(height) {}

    // One output kind into destination through the read-back buffer; false (destination
    // zeroed) when it could not be read.
    bool read(uint16_t* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind) const;
    bool read(float* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind) const;
    // The kind as an element channel (bit of the element flags): three components per pixel,
    // one for the depth, two for the velocity; scaled (each colour component by its own scale),
    // and sRGB-encoded for eightBit. The depth of "Normal & Depth" comes from its float plane,
    // unscaled.
    bool readHalfChannel(uint32_t bit, float* channel, const softgpu::Ref<softgpu::Resource>& buffer,
                         int32_t kind, bool eightBit, const float scale[3]) const;
    bool readFloatChannel(uint32_t bit, float* channel, const softgpu::Ref<softgpu::Resource>& buffer,
                          int32_t kind, bool eightBit, const float scale[3]) const;

    // image into destination (output size, packed rows, 4 bytes per pixel or four half floats
    // with hdr); false when it could not be read (destination zeroed).
    bool copyImage(void* destination, int32_t outputWidth, int32_t outputHeight, const FinalImage& image,
                   bool hdr, bool swapRedBlue, bool keepAlpha) const;

private:
    // The kind's records, or with whole its buffer's every byte (the depth plane too).
    bool readBytes(void* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind,
                   bool whole = false) const;

    Device* m_main = nullptr;
    const RenderOutputs& m_outputs;
    int32_t m_parity = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace nebx
