// The kernels of post-processing, as the blobs its passes are created from: the full-screen
// vertex kernel every raster pass shares, the pixel kernels of the chain and the
// auto-exposure reduction. Their inputs are in register order t0, t1, ... as each pass binds
// them; their constants are the records of Data/records/post_process.h.
#pragma once

#include "platform/softgpu/shader_bytecode.h"

namespace nebx::kernels {

// Forwards POSITION and TEXCOORD unchanged and binds nothing.
extern const softgpu::KernelBlob kFullScreenVS;

// Resolve: tex, texChecker, texAlbedo, texAdditional, texCurrColor, texBlend, texAiDenoiser, texSvgfID.
extern const softgpu::KernelBlob kResolvePS;
// Temporal anti-aliasing: colorTex, prevTex, velocity, checkerVelocity; samplers point, linear.
extern const softgpu::KernelBlob kTaaPS;
// The same a quad at a time, as the one above takes the quads it cannot take in runs: the
// reference the tests hold its runs to.
extern const softgpu::KernelBlob kTaaQuadsPS;
// Motion blur: tile maximum (velocity, checkerVelocity), neighbour maximum (tileMax) and
// gather (velocity, checkerVelocity, neighborMax, color, nrmDepth).
extern const softgpu::KernelBlob kMotionBlurTilePS;
extern const softgpu::KernelBlob kMotionBlurNeighbourPS;
extern const softgpu::KernelBlob kMotionBlurGatherPS;

// Bloom: downscale (tex) and upscale (largeTex, smallTex); samplers point, linear.
extern const softgpu::KernelBlob kBloomDownscalePS;
extern const softgpu::KernelBlob kBloomUpscalePS;
// Auto exposure: tex, then tempResults (u0) and results (u1); 8 x 4 groups.
extern const softgpu::KernelBlob kAutoExposureCS;

// Temporal filter: colorHistory, momentsHistory, historyCounter, texVelocity, currColor,
// prevNormDepth, currNormDepth, prevSvgfID, currSvgfID, texAlbedo, and kFilterIdsCS's words of
// the history's frame and of this one; three targets.
extern const softgpu::KernelBlob kTemporalFilterPS;
// The same filter a quad at a time, as the one above takes the quads it cannot take in runs:
// the reference the tests hold its runs to.
extern const softgpu::KernelBlob kTemporalFilterQuadsPS;
// Wavelet filter: colorVar, normDepth, filterIds (kFilterIdsCS's), historyCounter, texAlbedo,
// texAlbedoReflection, texAdditional.
extern const softgpu::KernelBlob kWaveletFilterPS;
// The same filter a quad at a time, as the one above takes the quads it cannot take in runs:
// the reference the tests hold its runs to.
extern const softgpu::KernelBlob kWaveletFilterQuadsPS;
// The wavelet filter's ids of a frame: svgfID, texAlbedo, texAlbedoReflection into u0;
// FilterIdConstants; groups of kFilterIdGroupX x kFilterIdGroupY pixels.
extern const softgpu::KernelBlob kFilterIdsCS;

// Composite: the 24 inputs of the composite pass (the last one the look-up table).
extern const softgpu::KernelBlob kCompositePS;
// Final blit: tex, texOverlay, texNoiseLevel, texRasterGizmos, texCheckeredRgba, texSvgfID.
extern const softgpu::KernelBlob kFinalBlitPS;

}  // namespace nebx::kernels
