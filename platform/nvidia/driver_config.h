// What the NVIDIA driver stand-in reports: a current driver on the software GPU's NVIDIA
// adapters by default; tests and experiments change it through setDriverConfig or the
// JSON file NEBX_NVIDIA_CONFIG names:
//   {"driverVersion": 43599, "tccGpus": ["Tesla T4"], "cuda": true, "cudaMissing": ["cuDeviceGetUuid"],
//    "cudaFailing": ["cuMemAlloc_v2"], "optix": false,
//    "nvenc": true, "nvencVersion": 145}
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kxnv {

struct DriverConfig {
    // ---- NVAPI
    bool nvapiPresent = true;
    int32_t initializeStatus = 0;    // a non-zero status makes initialisation fail with it
    uint32_t driverVersion = 57216;  // major * 100 + minor
    std::string branch = "r572_00";
    int32_t versionStatus = 0;         // a non-zero status makes the version query fail with it
    uint32_t shaderSubPipeCount = 32;  // per GPU; the renderer counts two SMs per unit
    std::vector<std::string> tccGpus;  // compute-only GPUs: seen by NVAPI, no display adapter
    // ---- CUDA driver ("nvcuda.dll")
    bool cudaPresent = false;
    std::vector<std::string> cudaMissing;  // entry points the modules do not export
    // Entry points of the CUDA driver and OptiX denoiser that fail (CUDA memory: out of
    // memory; others an unknown or internal error).
    std::vector<std::string> cudaFailing;
    // Indices (in the adapter list) of NVIDIA adapters that have no CUDA device.
    std::vector<uint32_t> adaptersWithoutCuda;
    // ---- The OptiX denoiser ("nvoptix.dll", in the driver's folder); its function table
    // needs a driver of at least kOptixMinimumDriverVersion.
    bool optixPresent = true;
    // ---- The video encoder ("nvEncodeAPI64.dll") and the highest API version it reports
    // (major * 16 + minor).
    bool nvencPresent = true;
    uint32_t nvencMaxVersion = 12 * 16 + 2;
};

inline constexpr uint32_t kOptixMinimumDriverVersion = 53000;

// The configuration in force: the last one set, else NEBX_NVIDIA_CONFIG's, else the default.
DriverConfig driverConfig();
void setDriverConfig(const DriverConfig& config);
// Forgets a configuration set before, so that the next use reads the environment again.
void resetDriverConfig();

// Whether the configuration makes the named entry point fail.
bool driverCallFails(const char* name);

// Reads the JSON form; false with a reason for bad JSON, unknown settings and bad values.
bool parseDriverConfig(const std::string& json, DriverConfig& out, std::string& error);

}  // namespace kxnv
