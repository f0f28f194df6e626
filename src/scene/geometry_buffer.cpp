/*
 * Keeps one piece of geometry data as an upload copy on each device, together with the element
 * count, stride and byte size that describe it. upload() replaces what was there, and
 * readAddress() later chooses between the place in a group buffer and the upload copy. An offset
 * of -1 means no group buffer place, so both clear() and upload() reset it.
 */
#include "src/scene/geometry_buffer.h"

#include <string>

#include "src/gpu/device.h"
#include "src/gpu/gpu_resources.h"
#include "src/scene/mesh_buffers.h"

namespace nebx {

void GeometryBuffer::clear(int32_t elementStride) {
    devices.clear();
    count = 0;
    stride = elementStride;
    size = alignedSize = 0;
    offset = -1;
}

bool GeometryBuffer::upload(const TsUtils::Table<Device*>& deviceList, const void* data, int32_t elementCount,
                            int32_t elementStride, const TsUtils::CharString& name, const char* suffix,
                            bool constantBlock) {
    devices.clear();
    offset = -1;
    devices.setCount(deviceList.count());
    count = elementCount;
    stride = elementStride;
    size = int64_t(elementCount) * elementStride;
    // Rounds up to whole 256-byte units: 300 bytes give (300 + 255) / 256 * 256 = 512, while 256
    // stays 256.
    alignedSize = constantBlock ? (size + 255) / 256 * 256 : size;
    // Zero bytes count as success, and the device entries then exist with null copies.
    if (size == 0) return true;
    std::string copyName = std::string(suffix ? suffix : "") + " - Upload";
    for (int32_t d = 0; d < deviceList.count(); ++d) {
        ResourceRef& copy = devices[d].upload;
        copy = newMeshBuffer(*deviceList[d], MeshBufferKind::UploadCopy, uint64_t(alignedSize));
        if (!copy) {
            // One failed device empties the buffer for the others too, so no partly filled set
            // remains.
            clear(elementStride);
            return false;
        }
        // A range of a shared block keeps the block's name.
        if (!copy.isRange()) setResourceName(asD3D12Object(copy), name, copyName.c_str());
        // Passes the unrounded size, because data holds just that many bytes; the padding of a
        // constant block is not filled from it.
        fillMeshBuffer(copy, data, uint64_t(size));
    }
    return true;
}

uint64_t GeometryBuffer::readAddress(int32_t device) const {
    if (device < 0 || device >= devices.count()) return 0;
    const GeometryBufferDevice& d = devices[device];
    if (d.gpuAddress) return d.gpuAddress;
    return d.upload.gpuAddress();
}

}  // namespace nebx
