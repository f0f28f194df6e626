#include "Data/path_tracer_stages.h"
#include "Data/path_tracing_kernels.h"

namespace nebx::kernels {

// Shadow rays: unoccluded when the miss kernel runs.
void missShadow(RayContext&, void* payload) { static_cast<ShadowPayload*>(payload)->visible = 1; }
void closestHitShadow(RayContext&, void* payload, const void*) {
    static_cast<ShadowPayload*>(payload)->visible = 0;
}

}  // namespace nebx::kernels
