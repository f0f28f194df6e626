// One GPU buffer of a geometry, with an upload-heap copy on every GPU. The copies live as
// long as the geometry: they feed the structure's group buffers and are the CPU-readable
// copy of the mesh.
#pragma once

#include <cstdint>

#include "sdkutils/base/char_string.h"
#include "sdkutils/base/table.h"
#include "src/gpu/resource_ref.h"

namespace nebx {

class Device;

struct GeometryBufferDevice {
    ResourceRef upload;             // its own buffer or a range of a shared one (mesh_buffers.h)
    uint64_t gpuAddress = 0;        // the buffer's place in its group buffer; 0 while it has none
    uint8_t withoutUploadCopy = 0;  // the GPU fills it (subdivided vertices)
};

class GeometryBuffer {
public:
    // (Re)creates one upload copy per device holding count x stride bytes of data; the
    // constant block is sized in multiples of 256. False when a copy could not be had
    // (the memory manager has logged it); the buffer is then empty.
    bool upload(const TsUtils::Table<Device*>& devices, const void* data, int32_t count, int32_t stride,
                const TsUtils::CharString& name, const char* suffix, bool constantBlock = false);
    // Empty with the given stride: no elements, no place, no copies.
    void clear(int32_t elementStride);

    // The address a build reads: its place in the group buffer, else its upload copy.
    uint64_t readAddress(int32_t device) const;

    int32_t count = 0;
    int32_t stride = 0;
    int64_t size = 0;
    int64_t alignedSize = 0;
    int64_t offset = -1;
    TsUtils::Table<GeometryBufferDevice> devices{-1};
};

}  // namespace nebx
