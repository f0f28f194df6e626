// The value types of the utility layer: opaque handles ("handle") and sample interpolations,
// and the group pairing an interpolation with its samples' paths.
#include "sources/VerrinLib/model/dataObjects/types/composite_value_types.h"
#include "sources/VerrinLib/model/dataObjects/types/type_operators.h"
#include "sources/VerrinLib/model/sample_interpolation_with_paths.h"
#include "sources/VerrinLib/utility/opaque_handle.h"
#include "sources/VerrinLib/utility/sample_interpolation.h"

namespace Verrin {

namespace DataObjects::Detail {

// The handles' own order; equal when equivalent in it.
template <>
struct ValueOperations<OpaqueHandle> {
    static constexpr bool hasLess = true;
    static constexpr bool hasInterpolate = false;
    static bool equal(const OpaqueHandle& a, const OpaqueHandle& b) { return !(a < b) && !(b < a); }
    static bool less(const OpaqueHandle& a, const OpaqueHandle& b) { return a < b; }
};

template <>
struct ValueOperations<SampleInterpolation> {
    static constexpr bool hasLess = false;
    static constexpr bool hasInterpolate = false;
    static bool equal(const SampleInterpolation& a, const SampleInterpolation& b) { return a == b; }
};

bool registerSampleInterpolationValueType() {
    return registerValueTypeByCanonicalName<SampleInterpolation>();
}

}  // namespace DataObjects::Detail

namespace {

const DataObjects::TypeRegistration<OpaqueHandle> s_handle(String(u"handle"));

}  // namespace

bool Detail::queueSampleInterpolationWithPathsGroup() {
    static const DataObjects::GroupRegistration<SampleInterpolationWithPaths> s_group;
    return s_group.isQueued();
}

}  // namespace Verrin
