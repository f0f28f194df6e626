// The Intel denoiser's C interface as the renderer calls it, on the CPU denoiser of this
// folder: devices, the ray-tracing filter "RT" with its parameters "hdr", "cleanAux" and
// "quality", images shared with the caller's memory, synchronous execution. There is no GPU
// device here: oidnNewCUDADevice fails with an error.
//
// Errors are reported only through the device's error callback (which may run on any thread)
// and oidnGetDeviceError; a failed call leaves its object as it was.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxoidn {

using OIDNDevice = struct OIDNDeviceTag*;
using OIDNFilter = struct OIDNFilterTag*;

enum class DeviceType : int32_t { Default = 0, Cpu = 1, Cuda = 4 };

// Error codes.
enum class ErrorCode : int32_t {
    None = 0,
    Unknown = 1,
    InvalidArgument = 2,
    InvalidOperation = 3,
    OutOfMemory = 4,
    UnsupportedHardware = 5,
};

// Pixel formats of shared images.
inline constexpr int32_t kFormatFloat2 = 2;
inline constexpr int32_t kFormatFloat3 = 3;
inline constexpr int32_t kFormatHalf3 = 259;

using ErrorFunction = void (*)(void* userPtr, ErrorCode code, const char* message);
// The CUDA stream a GPU device would run on (opaque here).
using CudaStreamHandle = void*;

OIDNDevice oidnNewDevice(DeviceType type);
// Always null: no GPU device exists. The error is kept for oidnGetDeviceError(nullptr).
OIDNDevice oidnNewCUDADevice(const int* deviceIds, const CudaStreamHandle* streams, int count);
void oidnSetDeviceErrorFunction(OIDNDevice device, ErrorFunction function, void* userPtr);
// The first error since the last call (None when there was none), and its message (valid
// until the next call on the device); a null device answers for device creation on the
// calling thread.
ErrorCode oidnGetDeviceError(OIDNDevice device, const char** message);
void oidnCommitDevice(OIDNDevice device);
void oidnReleaseDevice(OIDNDevice device);

// Only the type "RT" exists.
OIDNFilter oidnNewFilter(OIDNDevice device, const char* type);
// "hdr", "cleanAux".
void oidnSetFilterBool(OIDNFilter filter, const char* name, bool value);
// "quality": 0 (default, balanced), 4 fast, 5 balanced, 6 high.
void oidnSetFilterInt(OIDNFilter filter, const char* name, int value);
// "color", "albedo", "normal", "output" (three channels) and "samples" (Float2: each pixel's
// relative standard error of its mean luminance and its sample count, see FilterInputs): memory
// of the caller, byteOffset into it; a pixel stride of 0 is the format's size, a row stride of 0
// the pixel stride times the width.
void oidnSetSharedFilterImage(OIDNFilter filter, const char* name, void* pointer, int32_t format,
                              size_t width, size_t height, size_t byteOffset, size_t pixelByteStride,
                              size_t rowByteStride);
void oidnUnsetFilterImage(OIDNFilter filter, const char* name);
// Checks the images: "color" and "output" set, all of one size, "normal" only with "albedo".
void oidnCommitFilter(OIDNFilter filter);
void oidnExecuteFilter(OIDNFilter filter);
// On the CPU device the same as oidnExecuteFilter.
void oidnExecuteFilterAsync(OIDNFilter filter);
void oidnReleaseFilter(OIDNFilter filter);

// ---- Tests: the parameters and image size of the last execution that ran the filter.
struct FilterRunRecord {
    bool hdr = false;
    bool cleanAux = false;
    int quality = 0;
    size_t width = 0, height = 0;
    int runs = 0;
};
FilterRunRecord lastFilterRunForTesting();

}  // namespace kxoidn
