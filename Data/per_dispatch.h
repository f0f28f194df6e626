// What a worker sets up from a ray dispatch's bindings and keeps while the dispatch runs:
// bindings, shader records and descriptor heaps stay as they are under a dispatch, so the
// kernels look them up once per worker and dispatch rather than once per tile, pixel or hit.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/softgpu/ray_context.h"

namespace nebx::kernels {

// One worker's T (thread_local), made as T(ctx) on the first call of each dispatch; a
// dispatch whose serial is not known makes it on every call.
template <class T>
class PerDispatch {
public:
    template <class Context>  // softgpu::RayContext, const or not, as T takes it
    T& get(Context& ctx) {
        const uint64_t serial = ctx.dispatch().serial;
        if (serial == 0 || serial != m_serial) [[unlikely]] {
            m_value.emplace(ctx);
            m_serial = serial;
        }
        return *m_value;
    }

private:
    uint64_t m_serial = 0;  // non-zero only once m_value is made
    std::optional<T> m_value;
};

}  // namespace nebx::kernels
