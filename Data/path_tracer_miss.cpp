#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_kernels.h"

namespace nebx::kernels {

// The forward ray left the scene: the path tracer takes the environment.
void missForward(RayContext&, void* payload) { static_cast<ForwardPayload*>(payload)->hit = 0; }

}  // namespace nebx::kernels
