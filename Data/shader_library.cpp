#include "Data/shader_library.h"

#include "Data/path_tracing_kernels.h"

namespace nebx::kernels {

namespace {
// Registers the ray-generation, miss, hit and callable kernels of the library; a pipeline
// naming an export that is not registered fails to be created.
void registerRayTracingKernels() { registerPathTracingKernels(); }
}  // namespace

const softgpu::KernelBlob kRayTracingLibrary =
    softgpu::shaderLibraryBlob("kestrix", registerRayTracingKernels);

}  // namespace nebx::kernels
