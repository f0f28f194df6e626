// Shader "bytecode": a small tagged record naming registered C++ kernels. A compute blob
// names one compute kernel and its thread-group size; a library blob stands for the
// ray-tracing shaders, whose exports resolve by name in the shader registry; a vertex or
// pixel blob names the kernel of one stage of a graphics pipeline. Every blob carries
// the function that registers what it names, so that creating a pipeline from a blob
// never finds its kernels missing because nothing had registered them yet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace softgpu {

enum class ShaderKind : uint32_t {
    RayGeneration = 1,
    Miss = 2,
    ClosestHit = 3,
    AnyHit = 4,
    Intersection = 5,
    Callable = 6,
    Compute = 7,
    Vertex = 8,
    Pixel = 9,
};

enum class BlobKind : uint32_t { Compute = 1, Library = 2, Vertex = 3, Pixel = 4 };

inline constexpr uint32_t kKernelBlobMagic = 0x4853584Bu;  // "KXSH"
inline constexpr uint32_t kKernelBlobVersion = 1;
inline constexpr uint32_t kKernelNameCapacity = 64;

struct KernelBlob {
    uint32_t magic;
    uint32_t version;
    BlobKind kind;
    uint32_t threads[3];             // compute: the thread-group size
    char name[kKernelNameCapacity];  // compute: the kernel's export name; library: its name
    void (*registerKernels)();       // may be null when the kernels register themselves
};

constexpr KernelBlob makeKernelBlob(BlobKind kind, const char* name, uint32_t x, uint32_t y, uint32_t z,
                                    void (*registerKernels)()) {
    KernelBlob b{kKernelBlobMagic, kKernelBlobVersion, kind, {x, y, z}, {}, registerKernels};
    for (uint32_t i = 0; i + 1 < kKernelNameCapacity && name[i]; ++i) b.name[i] = name[i];
    return b;
}

constexpr KernelBlob computeKernelBlob(const char* name, uint32_t x, uint32_t y, uint32_t z,
                                       void (*registerKernels)() = nullptr) {
    return makeKernelBlob(BlobKind::Compute, name, x, y, z, registerKernels);
}

constexpr KernelBlob vertexShaderBlob(const char* name, void (*registerKernels)() = nullptr) {
    return makeKernelBlob(BlobKind::Vertex, name, 0, 0, 0, registerKernels);
}

constexpr KernelBlob pixelShaderBlob(const char* name, void (*registerKernels)() = nullptr) {
    return makeKernelBlob(BlobKind::Pixel, name, 0, 0, 0, registerKernels);
}

constexpr KernelBlob shaderLibraryBlob(const char* name, void (*registerKernels)() = nullptr) {
    return makeKernelBlob(BlobKind::Library, name, 0, 0, 0, registerKernels);
}

// The blob at data when it is one of ours (size, magic, version and a terminated name),
// else null.
const KernelBlob* readKernelBlob(const void* data, size_t size);

}  // namespace softgpu
