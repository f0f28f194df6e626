// Whether the AI denoisers can run on this machine, as the application's start-up checks ask
// before offering them: the Intel denoiser's CPU device with its ray-tracing filter, and the
// NVIDIA driver's CUDA module with the OptiX denoiser's function table on a CUDA device.
#pragma once

namespace nebx {

bool intelDenoiserReady();
bool nvidiaDenoiserReady();

}  // namespace nebx
