// Render elements of the main device's outputs of one parity read back into CPU memory,
// whole or laid out as the channels of an EXR or multi-channel save.
#pragma once

#include <cstdint>

#include "platform/softgpu/object.h"

namespace softgpu {
class Resource;
}

namespace nebx {

class Device;
class RenderOutputs;

class ElementReadback {
public:
    // Reads device 0's outputs of parity at the render size; borrows what it is given.
    ElementReadback(Device* main, const RenderOutputs& outputs, int32_t parity, int32_t width, int32_t height)
        : m_main(main), m_outputs(outputs), m_parity(parity), m_width(width), m_height(height) {}

    // One output kind into destination through the read-back buffer; false (destination
    // zeroed) when it could not be read.
    bool read(uint16_t* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind) const;
    bool read(float* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind) const;
    // The kind as an element channel (bit of the element flags): three components per pixel,
    // one for the depth, two for the velocity; scaled, and sRGB-encoded for eightBit.
    bool readHalfChannel(uint32_t bit, float* channel, const softgpu::Ref<softgpu::Resource>& buffer,
                         int32_t kind, bool eightBit, float scale) const;
    bool readFloatChannel(uint32_t bit, float* channel, const softgpu::Ref<softgpu::Resource>& buffer,
                          int32_t kind, bool eightBit, float scale) const;

private:
    bool readBytes(void* destination, const softgpu::Ref<softgpu::Resource>& buffer, int32_t kind) const;

    Device* m_main = nullptr;
    const RenderOutputs& m_outputs;
    int32_t m_parity = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

}  // namespace nebx
